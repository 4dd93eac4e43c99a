// Font: a dynamic font asset. It draws glyphs with FreeType at whatever pixel size and
// style the text asks for, from a chain of faces: its own (a font file of the built-in
// resources or a bundle, a file on disk, or an installed family found through
// fontconfig), then the fallback families (by default a Latin font, "DejaVu Sans", and a
// CJK one, "WenQuanYi Micro Hei"), then, for a character none of those has, any
// installed font that has it. A character no face has draws the first face's "missing
// glyph" box.
//
// Glyphs are drawn into one atlas texture (white, with the coverage in alpha, one pixel
// of space around each glyph; the texel at (0, 0) stays transparent). Text generators
// call RequestCharactersInTexture (or RequestGlyphs) before they read uv coordinates with
// GetCharacterInfo. When the atlas is full it grows (doubling a side, up to
// MAX_ATLAS_SIZE) and every glyph moves; at the largest size the glyphs the current
// request does not use are dropped. Either way the uv coordinates of glyphs already handed
// out change, and the texture-rebuilt listeners run (after the request is complete):
// labels that use the font generate their mesh again.
//
// Sizes are whole pixels, 1 to MAX_PIXEL_SIZE; 0 means the font's own FontSize(). Metrics
// are FreeType's hinted ones, in whole pixels, y up from the baseline. Bold and italic are
// drawn from the regular outlines (emboldened by 1/24 em, slanted by FreeType's oblique
// transform).
//
// Missing fonts: FromFile raises IOError for a file that cannot be read and FormatError
// for one FreeType cannot read; an installed family that is not there is not an error:
// CreateDynamicFontFromOSFont logs a warning and the font draws with its fallback chain.
//
// Fonts are shared assets (std::shared_ptr). Frame thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/Asset.h"
#include "engine/core/Vector.h"
#include "engine/ui/FontStyle.h"

namespace engine {

class FontFace;
class Material;
class Texture2D;

// What a font knows of one character at one size and style. Bounds are in pixels
// relative to the glyph's origin on the baseline (y up); uv coordinates locate the glyph
// in the font's atlas (valid after a request put it there).
struct CharacterInfo {
    char32_t index = 0;
    int size = 0;
    FontStyle style = FontStyle::Normal;
    int advance = 0;
    int minX = 0;
    int maxX = 0;
    int minY = 0;
    int maxY = 0;
    Vector2 uvBottomLeft;
    Vector2 uvBottomRight;
    Vector2 uvTopRight;
    Vector2 uvTopLeft;

    int GlyphWidth() const { return maxX - minX; }
    int GlyphHeight() const { return maxY - minY; }
    int Bearing() const { return minX; }
};

class Font : public Asset {
public:
    static constexpr AssetKind KIND = AssetKind::Font;
    static constexpr int MAX_PIXEL_SIZE = 512;
    static constexpr int DEFAULT_FONT_SIZE = 16;
    static constexpr int INITIAL_ATLAS_SIZE = 256;
    static constexpr int MAX_ATLAS_SIZE = 4096;
    // How many faces a chain may grow to (own faces, fallbacks and installed fonts found
    // for single characters).
    static constexpr int MAX_FACES = 32;

    // One glyph as the font keeps it: its character info and where it came from. Text
    // generators read these (through LookupGlyph) to lay out text without copying.
    struct Glyph {
        CharacterInfo info;
        unsigned glyphIndex = 0;
        int face = 0;            // position in the font's face chain
        bool hasPixels = false;  // false for spaces and glyphs without coverage
        bool inAtlas = false;
        bool rendered = false;  // bounds are those of the drawn bitmap
        int atlasX = 0;
        int atlasY = 0;
        std::uint64_t lastRequest = 0;
    };

    ~Font() override;

    // A font over the bytes of a .ttf, .otf or .ttc file (a collection: its first face);
    // FormatError naming `source` when FreeType cannot read them.
    static std::shared_ptr<Font> FromMemory(std::string name, std::vector<std::uint8_t> bytes,
                                            const std::string& source);
    // A font file on disk: IOError when it cannot be read, FormatError when it is no font.
    static std::shared_ptr<Font> FromFile(const std::string& path, int faceIndex = 0);
    // A font of installed families, the first that fontconfig has; with none of them
    // installed a warning is logged and the font draws with its fallback chain. `size` is
    // the font's FontSize().
    static std::shared_ptr<Font> CreateDynamicFontFromOSFont(const std::string& familyName,
                                                             int size);
    static std::shared_ptr<Font> CreateDynamicFontFromOSFont(
        const std::vector<std::string>& familyNames, int size);
    // A font by name: a path of a font file (absolute, or relative with a font extension),
    // else the font of the built-in resources at that path, else the installed family
    // (one shared font per family name). Raises as FromFile for a named file.
    static std::shared_ptr<Font> Load(std::string_view name);
    // The shared font of the fallback families alone (what labels use by default).
    // IOError when fontconfig finds no font at all.
    static std::shared_ptr<Font> GetDefault();
    static std::vector<std::string> GetOSInstalledFontNames();

    // The families that fonts made from now on fall back to, in order.
    static std::vector<std::string> DefaultFallbackNames();
    static void SetDefaultFallbackNames(std::vector<std::string> names);
    // Whether a character that no face of the chain has is looked for in every installed
    // font (on by default; a fuzzer or a test may want a closed chain).
    static bool SearchInstalledFontsForMissingCharacters();
    static void SetSearchInstalledFontsForMissingCharacters(bool search);

    // Makes Resources and asset bundles read font files as fonts. The UI library's
    // component registration calls it; idempotent.
    static void RegisterAssetDecoder();

    // The size used for size 0.
    int FontSize() const { return m_fontSize; }
    void SetFontSize(int size);
    bool Dynamic() const { return true; }
    // The families this font was asked for (empty for a font made from a file).
    const std::vector<std::string>& FontNames() const { return m_fontNames; }
    // The family names of the faces in the chain so far, in order.
    std::vector<std::string> FaceFamilies() const;

    // Whether some face of the chain (installed fonts included, when searched) has `ch`.
    bool HasCharacter(char32_t ch);
    // Puts the glyphs of `text` (UTF-8, or UTF-16 units) at this size and style into the
    // atlas.
    void RequestCharactersInTexture(std::string_view text, int size = 0,
                                    FontStyle style = FontStyle::Normal);
    void RequestCharactersInTexture(std::u16string_view text, int size = 0,
                                    FontStyle style = FontStyle::Normal);
    // The info of `ch` once a request has put it into the atlas; false (and `info`
    // untouched) before.
    bool GetCharacterInfo(char32_t ch, CharacterInfo& info, int size = 0,
                          FontStyle style = FontStyle::Normal) const;
    // Kerning between two characters at a size and style, in pixels (0 between glyphs
    // of different faces, and for faces without a kerning table).
    int GetKerning(char32_t left, char32_t right, int size = 0,
                   FontStyle style = FontStyle::Normal);
    // Line metrics at a size, of the first face: ascent above the baseline, descent below
    // it (positive), the distance of two baselines.
    int Ascent(int size = 0);
    int Descent(int size = 0);
    int LineHeight(int size = 0);

    // For text generators: the glyph of `ch` with its metrics (loaded when missing; the
    // uv coordinates only once it is in the atlas). The pointer stays valid until the
    // font is destroyed. `size` is clamped to 1..MAX_PIXEL_SIZE.
    const Glyph* LookupGlyph(char32_t ch, int size, FontStyle style);
    int Kerning(const Glyph& left, const Glyph& right);
    // Puts these glyphs into the atlas (those without pixels need no place); the listeners
    // run when other glyphs had to move.
    void RequestGlyphs(std::span<const Glyph* const> glyphs);

    // The atlas and a material that samples it.
    const std::shared_ptr<Texture2D>& MaterialTexture() const { return m_texture; }
    const std::shared_ptr<Material>& GetMaterial() const { return m_material; }
    // How often the atlas was rebuilt (every glyph moved), and glyphs drawn into it.
    int AtlasRebuildCount() const { return m_rebuilds; }
    int GlyphsInAtlas() const { return m_glyphsInAtlas; }

    // Called with the font after its atlas was rebuilt; answers an id. The calls go
    // through the engine's guarded dispatch.
    using TextureRebuiltListener = std::function<void(Font&)>;
    static int AddTextureRebuiltListener(TextureRebuiltListener listener);
    static void RemoveTextureRebuiltListener(int id);

protected:
    void ReleaseData() override;

private:
    struct Shelf {
        int y = 0;
        int height = 0;
        int x = 0;
    };

    explicit Font(std::string name);
    int ClampSize(int size) const;
    // The face of the chain that has `ch` (after resolving fallbacks as needed), or -1.
    int FaceFor(char32_t ch);
    void ResolveFallbacks();
    int AddFace(std::shared_ptr<FontFace> face);
    void LoadMetrics(Glyph& glyph, char32_t ch, int size, FontStyle style);
    // Draws the glyph's coverage (rows top to bottom); updates its bounds to the bitmap's.
    std::vector<std::uint8_t> Render(Glyph& glyph);
    void ResetAtlas(int width, int height);
    bool Place(int w, int h, int& x, int& y);
    void SetUv(Glyph& glyph);
    // Repacks every glyph into a larger atlas, large enough for a glyph of
    // `extraWidth` x `extraHeight` to come; at the largest size, only the glyphs of the
    // request `keepRequest` stay.
    void Rebuild(int extraWidth, int extraHeight, std::uint64_t keepRequest);
    void NotifyRebuilt();

    int m_fontSize = DEFAULT_FONT_SIZE;
    std::vector<std::string> m_fontNames;
    std::vector<std::string> m_fallbackNames;
    bool m_fallbacksResolved = false;
    std::vector<std::shared_ptr<FontFace>> m_faces;
    std::unordered_map<char32_t, int> m_faceOf;
    std::unordered_map<std::uint64_t, Glyph> m_glyphs;
    std::shared_ptr<Texture2D> m_texture;
    std::shared_ptr<Material> m_material;
    std::vector<Shelf> m_shelves;
    int m_nextShelfY = 0;
    int m_rebuilds = 0;
    int m_glyphsInAtlas = 0;
    std::uint64_t m_request = 0;
    bool m_warnedFull = false;
};

}  // namespace engine
