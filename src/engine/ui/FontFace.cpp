#include "engine/ui/FontFace.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/TextUtil.h"

namespace engine {

namespace {

FT_Library Library() {
    // One library for the process; faces are made and freed on the frame thread. It is
    // never freed: faces that outlive static destruction would need it.
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0) {
            throw InvalidOperationError("FreeType could not be initialised");
        }
        return lib;
    }();
    return library;
}

std::string FreeTypeReason(FT_Error error) {
    const char* text = FT_Error_String(error);
    return text != nullptr ? std::string(text) + " (FreeType error " + std::to_string(error) + ")"
                           : "FreeType error " + std::to_string(error);
}

std::map<std::pair<std::string, int>, std::weak_ptr<FontFace>>& SharedFaces() {
    static std::map<std::pair<std::string, int>, std::weak_ptr<FontFace>> faces;
    return faces;
}

FcConfig* Config() {
    static FcConfig* config = [] {
        if (FcInit() == FcFalse) {
            return static_cast<FcConfig*>(nullptr);
        }
        // Frees fontconfig's configuration at exit (nothing of ours holds on to it).
        std::atexit(FcFini);
        return FcConfigGetCurrent();
    }();
    return config;
}

// A pattern that frees itself.
struct Pattern {
    FcPattern* p;
    explicit Pattern(FcPattern* pattern) : p(pattern) {}
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;
    ~Pattern() {
        if (p != nullptr) {
            FcPatternDestroy(p);
        }
    }
};

std::optional<FontFace::Match> Resolve(FcPattern* pattern, const std::string& family) {
    FcConfig* config = Config();
    if (config == nullptr) {
        return std::nullopt;
    }
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(config, pattern, &result));
    if (match.p == nullptr) {
        return std::nullopt;
    }
    FcChar8* file = nullptr;
    if (FcPatternGetString(match.p, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) {
        return std::nullopt;
    }
    FontFace::Match out;
    out.path = reinterpret_cast<const char*>(file);
    int index = 0;
    if (FcPatternGetInteger(match.p, FC_INDEX, 0, &index) == FcResultMatch) {
        out.index = index;
    }
    FcChar8* name = nullptr;
    for (int n = 0; FcPatternGetString(match.p, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
        const std::string text = reinterpret_cast<const char*>(name);
        if (n == 0) {
            out.family = text;
        }
        if (!family.empty() && EqualsIgnoreCase(text, family)) {
            out.sameFamily = true;
        }
    }
    return out;
}

}  // namespace

FontFace::~FontFace() {
    if (m_face != nullptr) {
        FT_Done_Face(m_face);
    }
}

void FontFace::Open(FontFace& face, int index) {
    if (index < 0 || index > 0xFFFF) {
        throw FormatError(face.m_source + ": no face " + std::to_string(index) + " in the font");
    }
    const FT_Error error =
        FT_New_Memory_Face(Library(), face.m_bytes.data(),
                           static_cast<FT_Long>(face.m_bytes.size()), index, &face.m_face);
    if (error != 0) {
        face.m_face = nullptr;
        throw FormatError(face.m_source +
                          ": not a font FreeType can read: " + FreeTypeReason(error));
    }
    if (!FT_IS_SCALABLE(face.m_face)) {
        throw FormatError(face.m_source + ": not a scalable (outline) font");
    }
    if (FT_Select_Charmap(face.m_face, FT_ENCODING_UNICODE) != 0) {
        throw FormatError(face.m_source + ": the font has no Unicode character map");
    }
    if (face.m_face->units_per_EM == 0) {
        throw FormatError(face.m_source + ": the font has no units per em");
    }
    face.m_family = face.m_face->family_name != nullptr ? face.m_face->family_name : "";
    face.m_hasKerning = FT_HAS_KERNING(face.m_face);
}

std::shared_ptr<FontFace> FontFace::FromFile(const std::string& path, int index) {
    auto key = std::make_pair(path, index);
    auto& shared = SharedFaces();
    if (auto it = shared.find(key); it != shared.end()) {
        if (auto face = it->second.lock()) {
            return face;
        }
    }
    // Reading the whole file first gives a plain IOError for a missing or unreadable file
    // and keeps FreeType away from the file system.
    std::shared_ptr<FontFace> face(new FontFace());
    face->m_source = path;
    {
        UniqueFd fd = OpenForReading(path);
        const std::uint64_t size = RegularFileSize(fd.Get(), path);
        if (size > MAX_FILE_BYTES) {
            throw FormatError(path + ": " + std::to_string(size) +
                              " bytes is more than a font file may have");
        }
        face->m_bytes.resize(static_cast<std::size_t>(size));
        face->m_bytes.resize(ReadFully(fd.Get(), face->m_bytes.data(), face->m_bytes.size(), path));
    }
    Open(*face, index);
    shared[key] = face;
    return face;
}

std::shared_ptr<FontFace> FontFace::FromMemory(std::vector<std::uint8_t> bytes,
                                               const std::string& source, int index) {
    std::shared_ptr<FontFace> face(new FontFace());
    face->m_bytes = std::move(bytes);
    face->m_source = source.empty() ? "font data" : source;
    if (face->m_bytes.empty()) {
        throw FormatError(face->m_source + ": empty font file");
    }
    Open(*face, index);
    return face;
}

std::optional<FontFace::Match> FontFace::FindFamily(const std::string& family) {
    static std::map<std::string, std::optional<Match>> cache;
    if (auto it = cache.find(family); it != cache.end()) {
        return it->second;
    }
    Pattern pattern(FcPatternCreate());
    if (pattern.p == nullptr) {
        return std::nullopt;
    }
    FcPatternAddString(pattern.p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    auto match = Resolve(pattern.p, family);
    cache.emplace(family, match);
    return match;
}

std::optional<FontFace::Match> FontFace::FindForCharacter(char32_t cp) {
    static std::map<char32_t, std::optional<Match>> cache;
    if (auto it = cache.find(cp); it != cache.end()) {
        return it->second;
    }
    std::optional<Match> found;
    Pattern pattern(FcPatternCreate());
    FcCharSet* wanted = FcCharSetCreate();
    if (pattern.p != nullptr && wanted != nullptr) {
        FcCharSetAddChar(wanted, static_cast<FcChar32>(cp));
        FcPatternAddCharSet(pattern.p, FC_CHARSET, wanted);
        if (auto match = Resolve(pattern.p, "")) {
            // The best match need not have the character; check the file itself.
            try {
                auto face = FromFile(match->path, match->index);
                if (face->GlyphIndex(cp) != 0) {
                    found = match;
                }
            } catch (const Error&) {
                // An unreadable installed font counts as none.
            }
        }
    }
    if (wanted != nullptr) {
        FcCharSetDestroy(wanted);
    }
    cache.emplace(cp, found);
    return found;
}

std::vector<std::string> FontFace::InstalledFamilies() {
    std::set<std::string> names;
    FcConfig* config = Config();
    Pattern pattern(FcPatternCreate());
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, static_cast<char*>(nullptr));
    if (config != nullptr && pattern.p != nullptr && objects != nullptr) {
        if (FcFontSet* set = FcFontList(config, pattern.p, objects)) {
            for (int i = 0; i < set->nfont; ++i) {
                FcChar8* name = nullptr;
                if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch) {
                    names.insert(reinterpret_cast<const char*>(name));
                }
            }
            FcFontSetDestroy(set);
        }
    }
    if (objects != nullptr) {
        FcObjectSetDestroy(objects);
    }
    return {names.begin(), names.end()};
}

void FontFace::SetPixelSize(int pixelSize) {
    if (pixelSize == m_currentSize) {
        return;
    }
    const FT_Error error =
        FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(std::max(pixelSize, 1)));
    if (error != 0) {
        throw FormatError(m_source + ": cannot scale the font to " + std::to_string(pixelSize) +
                          " pixels: " + FreeTypeReason(error));
    }
    m_currentSize = pixelSize;
}

FontFace::LineMetrics FontFace::Metrics(int pixelSize) {
    if (auto it = m_metrics.find(pixelSize); it != m_metrics.end()) {
        return it->second;
    }
    SetPixelSize(pixelSize);
    const FT_Size_Metrics& m = m_face->size->metrics;
    LineMetrics out;
    out.ascent = static_cast<int>((m.ascender + 32) >> 6);
    out.descent = static_cast<int>((-m.descender + 32) >> 6);
    out.lineHeight = static_cast<int>((m.height + 32) >> 6);
    // Fonts with odd tables: keep the metrics usable for laying out lines.
    out.ascent = std::clamp(out.ascent, 0, pixelSize * 4);
    out.descent = std::clamp(out.descent, 0, pixelSize * 4);
    out.lineHeight = std::clamp(out.lineHeight, 0, pixelSize * 8);
    if (out.lineHeight <= 0) {
        out.lineHeight = std::max(out.ascent + out.descent, pixelSize);
    }
    m_metrics.emplace(pixelSize, out);
    return out;
}

int FontFace::Kerning(unsigned left, unsigned right, int pixelSize) {
    if (!m_hasKerning || left == 0 || right == 0) {
        return 0;
    }
    const std::uint64_t key = (static_cast<std::uint64_t>(pixelSize) << 48) |
                              (static_cast<std::uint64_t>(left) << 24) | right;
    if (auto it = m_kerning.find(key); it != m_kerning.end()) {
        return it->second;
    }
    SetPixelSize(pixelSize);
    FT_Vector delta{0, 0};
    int value = 0;
    if (FT_Get_Kerning(m_face, left, right, FT_KERNING_DEFAULT, &delta) == 0) {
        value = static_cast<int>(std::clamp<FT_Pos>((delta.x + 32) >> 6, -pixelSize, pixelSize));
    }
    m_kerning.emplace(key, value);
    return value;
}

}  // namespace engine
