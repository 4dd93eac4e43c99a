// Helpers for the font and text tests: the installed fonts' files (found through
// fontconfig, as scripts/setup installs them), and a FreeType oracle that reads glyph
// metrics, kerning and line metrics straight from a font file, so that expected positions
// come from the font itself rather than from our own output.
#pragma once

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ui/Font.h"

namespace engine::test {

// The file of an installed family ("" when fontconfig has none of that family).
inline std::string InstalledFontFile(const std::string& family) {
    static const bool initialised = [] {
        FcInit();
        std::atexit(FcFini);  // leaves nothing for the leak checker
        return true;
    }();
    (void)initialised;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string path;
    FcChar8* name = nullptr;
    FcChar8* file = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch &&
        family == reinterpret_cast<const char*>(name) &&
        FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        path = reinterpret_cast<const char*>(file);
    }
    if (match != nullptr) {
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}

inline const std::string& DejaVuFile() {
    static const std::string path = InstalledFontFile("DejaVu Sans");
    return path;
}
inline const std::string& CjkFile() {
    static const std::string path = InstalledFontFile("WenQuanYi Micro Hei");
    return path;
}

// Glyph facts read with FreeType alone (hinted, as fonts draw them).
class FreeTypeOracle {
public:
    struct Glyph {
        int advance = 0;
        int left = 0;  // bitmap's left edge from the origin
        int top = 0;   // bitmap's top edge above the baseline
        int width = 0;
        int rows = 0;
        std::vector<std::uint8_t> coverage;  // rows top to bottom
    };

    explicit FreeTypeOracle(const std::string& path) {
        EXPECT_EQ(FT_Init_FreeType(&m_library), 0);
        EXPECT_EQ(FT_New_Face(m_library, path.c_str(), 0, &m_face), 0) << path;
    }
    ~FreeTypeOracle() {
        if (m_face != nullptr) {
            FT_Done_Face(m_face);
        }
        FT_Done_FreeType(m_library);
    }
    FreeTypeOracle(const FreeTypeOracle&) = delete;
    FreeTypeOracle& operator=(const FreeTypeOracle&) = delete;

    Glyph At(char32_t ch, int px) {
        FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(px));
        Glyph g;
        EXPECT_EQ(FT_Load_Char(m_face, ch, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP), 0);
        EXPECT_EQ(m_face->glyph->advance.x % 64, 0) << "hinted advances are whole pixels";
        g.advance = static_cast<int>(m_face->glyph->advance.x / 64);
        EXPECT_EQ(FT_Render_Glyph(m_face->glyph, FT_RENDER_MODE_NORMAL), 0);
        g.left = m_face->glyph->bitmap_left;
        g.top = m_face->glyph->bitmap_top;
        g.width = static_cast<int>(m_face->glyph->bitmap.width);
        g.rows = static_cast<int>(m_face->glyph->bitmap.rows);
        const FT_Bitmap& b = m_face->glyph->bitmap;
        for (int row = 0; row < g.rows; ++row) {
            for (int col = 0; col < g.width; ++col) {
                g.coverage.push_back(b.buffer[row * b.pitch + col]);
            }
        }
        return g;
    }
    int Advance(char32_t ch, int px) { return At(ch, px).advance; }
    int Kerning(char32_t a, char32_t b, int px) {
        FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(px));
        FT_Vector k{0, 0};
        FT_Get_Kerning(m_face, FT_Get_Char_Index(m_face, a), FT_Get_Char_Index(m_face, b),
                       FT_KERNING_DEFAULT, &k);
        EXPECT_EQ(k.x % 64, 0) << "grid-fitted kerning is whole pixels";
        return static_cast<int>(k.x / 64);
    }
    int Ascent(int px) {
        FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(px));
        return static_cast<int>(m_face->size->metrics.ascender / 64);
    }
    int Descent(int px) {
        FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(px));
        return static_cast<int>(-m_face->size->metrics.descender / 64);
    }
    int LineHeight(int px) {
        FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(px));
        return static_cast<int>(m_face->size->metrics.height / 64);
    }
    // Sum of advances and kerning over a string of ASCII or BMP characters.
    int Width(std::u32string_view text, int px) {
        int w = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            w += Advance(text[i], px);
            if (i + 1 < text.size()) {
                w += Kerning(text[i], text[i + 1], px);
            }
        }
        return w;
    }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

// Fails a test at once when the fonts scripts/setup installs are missing.
#define REQUIRE_TEST_FONTS()                                                                 \
    do {                                                                                     \
        if (DejaVuFile().empty() || CjkFile().empty()) {                                     \
            FAIL() << "fonts-dejavu-core and fonts-wqy-microhei are needed (scripts/setup)"; \
        }                                                                                    \
    } while (false)

}  // namespace engine::test
