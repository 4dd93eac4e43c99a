// FontStyle: the style a text run is drawn in. Fonts draw bold and italic from the
// regular outlines (emboldened, slanted). Plain value; any thread.
#pragma once

namespace engine {

enum class FontStyle {
    Normal = 0,
    Bold = 1,
    Italic = 2,
    BoldAndItalic = 3,
};

inline FontStyle CombineStyles(FontStyle a, FontStyle b) {
    return static_cast<FontStyle>(static_cast<int>(a) | static_cast<int>(b));
}
inline bool IsBold(FontStyle style) {
    return (static_cast<int>(style) & 1) != 0;
}
inline bool IsItalic(FontStyle style) {
    return (static_cast<int>(style) & 2) != 0;
}

}  // namespace engine
