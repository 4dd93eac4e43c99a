// FontFace: one FreeType face (a font file, or one face of a font collection) and the
// fontconfig lookups that find installed fonts. Fonts (Font) hold a chain of faces and ask
// them for glyph indices, glyphs at a pixel size, line metrics and kerning; faces of
// installed fonts are shared by every font that uses the same file.
//
// A face is always a scalable font with a Unicode character map: FromFile and FromMemory
// raise FormatError (naming the source and FreeType's reason) for anything else, and
// FromFile raises IOError for a file it cannot open. The fontconfig lookups answer
// nothing rather than raise when no installed font fits.
//
// Only Font.cpp includes this header (it brings in FreeType's). Frame thread only:
// FreeType faces are not safe to share between threads.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

class FontFace {
public:
    // An installed font that fontconfig found.
    struct Match {
        std::string path;
        int index = 0;            // face index inside a collection
        std::string family;       // the family name the font gives itself (its first one)
        bool sameFamily = false;  // one of the font's family names is the one asked for
    };
    // Line metrics of the face at one pixel size, in whole pixels (FreeType's rounded
    // size metrics): ascent above the baseline, descent below it (positive), and the
    // distance between two baselines.
    struct LineMetrics {
        int ascent = 0;
        int descent = 0;
        int lineHeight = 0;
    };

    // The largest font file read (CJK fonts run to some tens of megabytes).
    static constexpr std::uint64_t MAX_FILE_BYTES = 128u << 20;

    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;
    ~FontFace();

    // The face `index` of the font file at `path`, shared with earlier calls for the same
    // file and index.
    static std::shared_ptr<FontFace> FromFile(const std::string& path, int index = 0);
    // A face of its own over the bytes of a font file; `source` names it in errors.
    static std::shared_ptr<FontFace> FromMemory(std::vector<std::uint8_t> bytes,
                                                const std::string& source, int index = 0);

    // The installed font that fontconfig picks for a family name (it always picks one
    // when any font is installed; `sameFamily` says whether it is that family).
    static std::optional<Match> FindFamily(const std::string& family);
    // An installed font that has a glyph for `cp`, or nothing. Answers are cached.
    static std::optional<Match> FindForCharacter(char32_t cp);
    // The family names of the installed fonts, sorted, each once.
    static std::vector<std::string> InstalledFamilies();

    FT_Face Face() const { return m_face; }
    const std::string& Source() const { return m_source; }
    const std::string& FamilyName() const { return m_family; }
    // The glyph of `cp`, or 0 when the face has none.
    unsigned GlyphIndex(char32_t cp) const {
        return static_cast<unsigned>(FT_Get_Char_Index(m_face, static_cast<FT_ULong>(cp)));
    }
    bool HasKerning() const { return m_hasKerning; }

    // Makes `pixelSize` the face's current size (for loading glyphs and for kerning).
    void SetPixelSize(int pixelSize);
    LineMetrics Metrics(int pixelSize);
    // Kerning between two glyphs at `pixelSize`, in whole pixels (FreeType's grid-fitted
    // kerning); 0 for a face without a kerning table.
    int Kerning(unsigned left, unsigned right, int pixelSize);

private:
    FontFace() = default;
    static void Open(FontFace& face, int index);

    FT_Face m_face = nullptr;
    std::vector<std::uint8_t> m_bytes;  // the file, for a face made from memory
    std::string m_source;
    std::string m_family;
    bool m_hasKerning = false;
    int m_currentSize = 0;
    std::unordered_map<int, LineMetrics> m_metrics;
    std::unordered_map<std::uint64_t, int> m_kerning;
};

}  // namespace engine
