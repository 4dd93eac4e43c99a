#include "engine/ui/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "engine/core/Color.h"
#include "engine/core/Errors.h"
#include "engine/core/GuardedCall.h"
#include "engine/core/Log.h"
#include "engine/core/Material.h"
#include "engine/core/Resources.h"
#include "engine/core/TextUtil.h"
#include "engine/core/Texture2D.h"
#include "engine/ui/FontFace.h"

namespace engine {

namespace {

constexpr Color32 EMPTY_TEXEL(255, 255, 255, 0);

std::uint64_t GlyphKey(char32_t ch, int size, FontStyle style) {
    return static_cast<std::uint64_t>(ch & 0x1FFFFF) | (static_cast<std::uint64_t>(size) << 24) |
           (static_cast<std::uint64_t>(style) << 40);
}

struct Settings {
    std::vector<std::string> fallbacks{"DejaVu Sans", "WenQuanYi Micro Hei"};
    bool searchInstalled = true;
    std::vector<std::pair<int, Font::TextureRebuiltListener>> listeners;
    int lastListenerId = 0;
    std::map<std::string, std::shared_ptr<Font>, std::less<>> byFamily;
    std::shared_ptr<Font> defaultFont;
    std::set<std::string> warned;
};

Settings& S() {
    static Settings settings;
    return settings;
}

void WarnOnce(const std::string& message) {
    if (S().warned.insert(message).second) {
        Log::Warning(message);
    }
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) {
        out += (out.empty() ? "'" : ", '") + n + "'";
    }
    return out;
}

// Loads the glyph into the face's slot at the face's current size, with the style drawn
// from the regular outline. Answers false when FreeType cannot load it.
bool LoadStyled(FT_Face face, unsigned glyphIndex, FontStyle style) {
    if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) {
        return false;
    }
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        return false;
    }
    if (IsBold(style)) {
        FT_GlyphSlot_Embolden(face->glyph);
    }
    if (IsItalic(style)) {
        FT_GlyphSlot_Oblique(face->glyph);
    }
    return true;
}

const bool DECODER_REGISTERED = (Font::RegisterAssetDecoder(), true);

}  // namespace

Font::Font(std::string name) : Asset(std::move(name)) {
    (void)DECODER_REGISTERED;
    m_fallbackNames = S().fallbacks;
    m_texture = Texture2D::Create(Name() + " Texture", 0, 0);
    m_material = Material::Create("UI/Default");
    m_material->SetName(Name() + " Material");
    m_material->SetMainTexture(m_texture);
    ResetAtlas(INITIAL_ATLAS_SIZE, INITIAL_ATLAS_SIZE);
}

Font::~Font() = default;

void Font::RegisterAssetDecoder() {
    Asset::SetDecoder(AssetKind::Font,
                      [](const std::string& name, std::vector<std::uint8_t> bytes,
                         const std::string& source) -> std::shared_ptr<Asset> {
                          return FromMemory(name, std::move(bytes), source);
                      });
}

std::shared_ptr<Font> Font::FromMemory(std::string name, std::vector<std::uint8_t> bytes,
                                       const std::string& source) {
    auto face = FontFace::FromMemory(std::move(bytes), source.empty() ? name : source);
    std::shared_ptr<Font> font(new Font(std::move(name)));
    font->AddFace(std::move(face));
    return font;
}

std::shared_ptr<Font> Font::FromFile(const std::string& path, int faceIndex) {
    auto face = FontFace::FromFile(path, faceIndex);
    std::shared_ptr<Font> font(new Font(Asset::StemOf(path)));
    font->AddFace(std::move(face));
    return font;
}

std::shared_ptr<Font> Font::CreateDynamicFontFromOSFont(const std::string& familyName, int size) {
    return CreateDynamicFontFromOSFont(std::vector<std::string>{familyName}, size);
}

std::shared_ptr<Font> Font::CreateDynamicFontFromOSFont(const std::vector<std::string>& familyNames,
                                                        int size) {
    std::shared_ptr<Font> font(new Font(familyNames.empty() ? "Font" : familyNames.front()));
    font->m_fontNames = familyNames;
    font->SetFontSize(size);
    for (const auto& family : familyNames) {
        auto match = FontFace::FindFamily(family);
        if (!match || !match->sameFamily) {
            continue;
        }
        try {
            font->AddFace(FontFace::FromFile(match->path, match->index));
        } catch (const Error& e) {
            WarnOnce(std::string("font '") + family + "' cannot be read: " + e.what());
        }
    }
    if (font->m_faces.empty()) {
        WarnOnce("font " + JoinNames(familyNames) + " is not installed; text drawn with it uses " +
                 JoinNames(font->m_fallbackNames));
        font->ResolveFallbacks();
    }
    return font;
}

std::shared_ptr<Font> Font::Load(std::string_view name) {
    const std::string text(name);
    if (text.empty()) {
        throw ArgumentError("a font needs a name");
    }
    if (text.front() == '/' || text.rfind("./", 0) == 0 || text.rfind("../", 0) == 0) {
        return FromFile(text);
    }
    if (IsSafeRelativePath(text)) {
        if (auto font = Resources::Load<Font>(text)) {
            return font;
        }
    }
    auto& byFamily = S().byFamily;
    if (auto it = byFamily.find(text); it != byFamily.end()) {
        return it->second;
    }
    auto font = CreateDynamicFontFromOSFont(text, DEFAULT_FONT_SIZE);
    byFamily.emplace(text, font);
    return font;
}

std::shared_ptr<Font> Font::GetDefault() {
    auto& s = S();
    if (!s.defaultFont) {
        std::shared_ptr<Font> font(new Font("Default"));
        font->m_fontNames = font->m_fallbackNames;
        font->ResolveFallbacks();
        if (font->m_faces.empty()) {
            throw IOError(
                "no installed font was found through fontconfig (the default font falls back "
                "to " +
                JoinNames(font->m_fallbackNames) +
                ": install fonts-dejavu-core and "
                "fonts-wqy-microhei)");
        }
        s.defaultFont = std::move(font);
    }
    return s.defaultFont;
}

std::vector<std::string> Font::GetOSInstalledFontNames() {
    return FontFace::InstalledFamilies();
}

std::vector<std::string> Font::DefaultFallbackNames() {
    return S().fallbacks;
}

void Font::SetDefaultFallbackNames(std::vector<std::string> names) {
    S().fallbacks = std::move(names);
}

bool Font::SearchInstalledFontsForMissingCharacters() {
    return S().searchInstalled;
}

void Font::SetSearchInstalledFontsForMissingCharacters(bool search) {
    S().searchInstalled = search;
}

void Font::SetFontSize(int size) {
    m_fontSize = size <= 0 ? DEFAULT_FONT_SIZE : std::min(size, MAX_PIXEL_SIZE);
}

std::vector<std::string> Font::FaceFamilies() const {
    std::vector<std::string> out;
    out.reserve(m_faces.size());
    for (const auto& face : m_faces) {
        out.push_back(face->FamilyName());
    }
    return out;
}

int Font::ClampSize(int size) const {
    if (size <= 0) {
        return m_fontSize;
    }
    return std::min(size, MAX_PIXEL_SIZE);
}

int Font::AddFace(std::shared_ptr<FontFace> face) {
    for (std::size_t i = 0; i < m_faces.size(); ++i) {
        if (m_faces[i] == face) {
            return static_cast<int>(i);
        }
    }
    if (static_cast<int>(m_faces.size()) >= MAX_FACES) {
        return -1;
    }
    m_faces.push_back(std::move(face));
    return static_cast<int>(m_faces.size()) - 1;
}

void Font::ResolveFallbacks() {
    if (m_fallbacksResolved) {
        return;
    }
    m_fallbacksResolved = true;
    for (const auto& family : m_fallbackNames) {
        auto match = FontFace::FindFamily(family);
        if (!match || !match->sameFamily) {
            WarnOnce("the fallback font '" + family + "' is not installed");
            continue;
        }
        try {
            AddFace(FontFace::FromFile(match->path, match->index));
        } catch (const Error& e) {
            WarnOnce(std::string("the fallback font '") + family + "' cannot be read: " + e.what());
        }
    }
    if (m_faces.empty() && !m_fallbackNames.empty()) {
        // None of the named families: whatever fontconfig likes best for the first.
        if (auto match = FontFace::FindFamily(m_fallbackNames.front())) {
            try {
                AddFace(FontFace::FromFile(match->path, match->index));
            } catch (const Error&) {
            }
        }
    }
}

int Font::FaceFor(char32_t ch) {
    if (auto it = m_faceOf.find(ch); it != m_faceOf.end()) {
        return it->second;
    }
    auto search = [&](std::size_t from) {
        for (std::size_t i = from; i < m_faces.size(); ++i) {
            if (m_faces[i]->GlyphIndex(ch) != 0) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    int found = search(0);
    if (found < 0 && !m_fallbacksResolved) {
        const std::size_t before = m_faces.size();
        ResolveFallbacks();
        found = search(before);
    }
    if (found < 0 && S().searchInstalled && static_cast<int>(m_faces.size()) < MAX_FACES) {
        if (auto match = FontFace::FindForCharacter(ch)) {
            try {
                const int index = AddFace(FontFace::FromFile(match->path, match->index));
                if (index >= 0 && m_faces[static_cast<std::size_t>(index)]->GlyphIndex(ch) != 0) {
                    found = index;
                }
            } catch (const Error&) {
            }
        }
    }
    m_faceOf.emplace(ch, found);
    return found;
}

bool Font::HasCharacter(char32_t ch) {
    return FaceFor(ch) >= 0;
}

void Font::LoadMetrics(Glyph& glyph, char32_t ch, int size, FontStyle style) {
    glyph.info.index = ch;
    glyph.info.size = size;
    glyph.info.style = style;
    int face = FaceFor(ch);
    unsigned index = 0;
    if (face >= 0) {
        index = m_faces[static_cast<std::size_t>(face)]->GlyphIndex(ch);
    } else {
        ResolveFallbacks();
        if (m_faces.empty()) {
            return;  // nothing to draw with: an empty glyph
        }
        face = 0;  // the first face's missing-glyph box
    }
    glyph.face = face;
    glyph.glyphIndex = index;
    FontFace& f = *m_faces[static_cast<std::size_t>(face)];
    f.SetPixelSize(size);
    if (!LoadStyled(f.Face(), index, style)) {
        return;
    }
    const FT_GlyphSlot slot = f.Face()->glyph;
    glyph.info.advance =
        static_cast<int>(std::clamp<FT_Pos>((slot->advance.x + 32) >> 6, 0, size * 8));
    if (slot->outline.n_points == 0) {
        return;
    }
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    const FT_Pos limit = static_cast<FT_Pos>(MAX_ATLAS_SIZE - 2);
    const FT_Pos minX = box.xMin >> 6;  // floor
    const FT_Pos minY = box.yMin >> 6;
    const FT_Pos maxX = (box.xMax + 63) >> 6;  // ceiling
    const FT_Pos maxY = (box.yMax + 63) >> 6;
    if (maxX - minX <= 0 || maxY - minY <= 0 || maxX - minX > limit || maxY - minY > limit ||
        std::abs(minX) > limit || std::abs(maxY) > limit) {
        return;  // no coverage, or a glyph no atlas can hold
    }
    glyph.info.minX = static_cast<int>(minX);
    glyph.info.maxX = static_cast<int>(maxX);
    glyph.info.minY = static_cast<int>(minY);
    glyph.info.maxY = static_cast<int>(maxY);
    glyph.hasPixels = true;
}

const Font::Glyph* Font::LookupGlyph(char32_t ch, int size, FontStyle style) {
    size = ClampSize(size);
    const std::uint64_t key = GlyphKey(ch, size, style);
    auto it = m_glyphs.find(key);
    if (it != m_glyphs.end()) {
        return &it->second;
    }
    Glyph& glyph = m_glyphs[key];
    LoadMetrics(glyph, ch, size, style);
    return &glyph;
}

int Font::Kerning(const Glyph& left, const Glyph& right) {
    if (left.face != right.face || left.info.size != right.info.size ||
        static_cast<std::size_t>(left.face) >= m_faces.size()) {
        return 0;
    }
    return m_faces[static_cast<std::size_t>(left.face)]->Kerning(left.glyphIndex, right.glyphIndex,
                                                                 left.info.size);
}

int Font::GetKerning(char32_t left, char32_t right, int size, FontStyle style) {
    const Glyph* a = LookupGlyph(left, size, style);
    const Glyph* b = LookupGlyph(right, size, style);
    return Kerning(*a, *b);
}

int Font::Ascent(int size) {
    ResolveFallbacks();
    size = ClampSize(size);
    return m_faces.empty() ? size : m_faces.front()->Metrics(size).ascent;
}

int Font::Descent(int size) {
    ResolveFallbacks();
    size = ClampSize(size);
    return m_faces.empty() ? 0 : m_faces.front()->Metrics(size).descent;
}

int Font::LineHeight(int size) {
    ResolveFallbacks();
    size = ClampSize(size);
    return m_faces.empty() ? size : m_faces.front()->Metrics(size).lineHeight;
}

void Font::RequestCharactersInTexture(std::string_view text, int size, FontStyle style) {
    RequestCharactersInTexture(std::u16string_view(Utf8ToUtf16(text)), size, style);
}

void Font::RequestCharactersInTexture(std::u16string_view text, int size, FontStyle style) {
    std::vector<const Glyph*> glyphs;
    glyphs.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t ch = text[i];
        if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ch = 0x10000 + ((ch - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (ch >= 0xD800 && ch <= 0xDFFF) {
            ch = 0xFFFD;
        }
        glyphs.push_back(LookupGlyph(ch, size, style));
    }
    RequestGlyphs(glyphs);
}

bool Font::GetCharacterInfo(char32_t ch, CharacterInfo& info, int size, FontStyle style) const {
    auto it = m_glyphs.find(GlyphKey(ch, ClampSize(size), style));
    if (it == m_glyphs.end() || it->second.lastRequest == 0 ||
        (it->second.hasPixels && !it->second.inAtlas)) {
        return false;
    }
    info = it->second.info;
    return true;
}

std::vector<std::uint8_t> Font::Render(Glyph& glyph) {
    std::vector<std::uint8_t> pixels;
    glyph.rendered = true;
    FontFace& f = *m_faces[static_cast<std::size_t>(glyph.face)];
    f.SetPixelSize(glyph.info.size);
    if (!LoadStyled(f.Face(), glyph.glyphIndex, glyph.info.style) ||
        FT_Render_Glyph(f.Face()->glyph, FT_RENDER_MODE_NORMAL) != 0) {
        glyph.hasPixels = false;
        return pixels;
    }
    const FT_GlyphSlot slot = f.Face()->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    const int w = static_cast<int>(bitmap.width);
    const int h = static_cast<int>(bitmap.rows);
    if (w <= 0 || h <= 0 || w > MAX_ATLAS_SIZE - 2 || h > MAX_ATLAS_SIZE - 2 ||
        bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.buffer == nullptr) {
        glyph.hasPixels = false;
        return pixels;
    }
    pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    const int pitch = bitmap.pitch;
    for (int row = 0; row < h; ++row) {
        const unsigned char* src =
            pitch >= 0 ? bitmap.buffer + static_cast<std::ptrdiff_t>(row) * pitch
                       : bitmap.buffer + static_cast<std::ptrdiff_t>(h - 1 - row) * -pitch;
        std::copy(src, src + w, pixels.begin() + static_cast<std::ptrdiff_t>(row) * w);
    }
    glyph.info.minX = slot->bitmap_left;
    glyph.info.maxX = slot->bitmap_left + w;
    glyph.info.maxY = slot->bitmap_top;
    glyph.info.minY = slot->bitmap_top - h;
    return pixels;
}

void Font::ResetAtlas(int width, int height) {
    m_texture->Reinitialize(width, height);
    std::vector<Color32> empty(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                               EMPTY_TEXEL);
    m_texture->SetPixels32(empty);
    m_shelves.clear();
    m_nextShelfY = 0;
    m_glyphsInAtlas = 0;
}

bool Font::Place(int w, int h, int& x, int& y) {
    // Each glyph has a cell with one pixel of space on every side; the cell of the first
    // glyph starts at (0, 0), so that texel stays empty.
    const int cw = w + 2;
    const int ch = h + 2;
    const int atlasW = m_texture->Width();
    const int atlasH = m_texture->Height();
    Shelf* best = nullptr;
    for (Shelf& shelf : m_shelves) {
        if (shelf.height >= ch && shelf.x + cw <= atlasW &&
            (best == nullptr || shelf.height < best->height)) {
            best = &shelf;
        }
    }
    if (best == nullptr) {
        if (m_nextShelfY + ch > atlasH || cw > atlasW) {
            return false;
        }
        m_shelves.push_back(Shelf{m_nextShelfY, ch, 0});
        m_nextShelfY += ch;
        best = &m_shelves.back();
    }
    x = best->x + 1;
    y = best->y + 1;
    best->x += cw;
    return true;
}

void Font::SetUv(Glyph& glyph) {
    const auto w = static_cast<float>(m_texture->Width());
    const auto h = static_cast<float>(m_texture->Height());
    const float x0 = static_cast<float>(glyph.atlasX) / w;
    const float y0 = static_cast<float>(glyph.atlasY) / h;
    const float x1 = static_cast<float>(glyph.atlasX + glyph.info.GlyphWidth()) / w;
    const float y1 = static_cast<float>(glyph.atlasY + glyph.info.GlyphHeight()) / h;
    glyph.info.uvBottomLeft = {x0, y0};
    glyph.info.uvBottomRight = {x1, y0};
    glyph.info.uvTopRight = {x1, y1};
    glyph.info.uvTopLeft = {x0, y1};
}

void Font::Rebuild(int extraWidth, int extraHeight, std::uint64_t keepRequest) {
    int width = m_texture->Width();
    int height = m_texture->Height();
    const bool canGrow = width < MAX_ATLAS_SIZE || height < MAX_ATLAS_SIZE;
    if (canGrow) {
        // Grow until the glyph that did not fit could have a shelf of its own.
        do {
            if (width <= height && width < MAX_ATLAS_SIZE) {
                width *= 2;
            } else if (height < MAX_ATLAS_SIZE) {
                height *= 2;
            } else {
                width = std::min(width * 2, MAX_ATLAS_SIZE);
            }
        } while ((width < extraWidth + 2 || height < extraHeight + 2) &&
                 (width < MAX_ATLAS_SIZE || height < MAX_ATLAS_SIZE));
    }
    std::vector<Glyph*> keep;
    for (auto& [key, glyph] : m_glyphs) {
        if (!glyph.inAtlas) {
            continue;
        }
        if (!canGrow && glyph.lastRequest != keepRequest) {
            glyph.inAtlas = false;  // dropped: the next request draws it again
            continue;
        }
        keep.push_back(&glyph);
    }
    std::sort(keep.begin(), keep.end(), [](const Glyph* a, const Glyph* b) {
        if (a->info.GlyphHeight() != b->info.GlyphHeight()) {
            return a->info.GlyphHeight() > b->info.GlyphHeight();
        }
        return a->info.GlyphWidth() > b->info.GlyphWidth();
    });
    const std::vector<Color32> old = m_texture->GetPixels32();
    const int oldWidth = m_texture->Width();
    ResetAtlas(width, height);
    for (Glyph* glyph : keep) {
        const int w = glyph->info.GlyphWidth();
        const int h = glyph->info.GlyphHeight();
        int x = 0;
        int y = 0;
        if (!Place(w, h, x, y)) {
            glyph->inAtlas = false;
            continue;
        }
        for (int row = 0; row < h; ++row) {
            for (int col = 0; col < w; ++col) {
                const std::size_t from = static_cast<std::size_t>(glyph->atlasY + row) *
                                             static_cast<std::size_t>(oldWidth) +
                                         static_cast<std::size_t>(glyph->atlasX + col);
                m_texture->SetPixel(x + col, y + row, old[from]);
            }
        }
        glyph->atlasX = x;
        glyph->atlasY = y;
        SetUv(*glyph);
        ++m_glyphsInAtlas;
    }
}

void Font::RequestGlyphs(std::span<const Glyph* const> glyphs) {
    ++m_request;
    struct Drawn {
        Glyph* glyph;
        std::vector<std::uint8_t> pixels;
    };
    std::vector<Drawn> drawn;
    for (const Glyph* g : glyphs) {
        if (g == nullptr) {
            continue;
        }
        auto* glyph = const_cast<Glyph*>(g);
        const bool first = glyph->lastRequest != m_request;
        glyph->lastRequest = m_request;
        if (first && glyph->hasPixels && !glyph->inAtlas) {
            drawn.push_back({glyph, {}});
        }
    }
    if (drawn.empty()) {
        return;
    }
    for (Drawn& d : drawn) {
        d.pixels = Render(*d.glyph);
    }
    bool rebuilt = false;
    bool dropped = false;
    for (std::size_t i = 0; i < drawn.size();) {
        Glyph& glyph = *drawn[i].glyph;
        if (!glyph.hasPixels) {
            ++i;
            continue;
        }
        const int w = glyph.info.GlyphWidth();
        const int h = glyph.info.GlyphHeight();
        int x = 0;
        int y = 0;
        if (!Place(w, h, x, y)) {
            const bool canGrow =
                m_texture->Width() < MAX_ATLAS_SIZE || m_texture->Height() < MAX_ATLAS_SIZE;
            if (canGrow || !dropped) {
                dropped = dropped || !canGrow;
                Rebuild(w, h, m_request);
                rebuilt = true;
                continue;  // try this glyph again
            }
            if (!m_warnedFull) {
                m_warnedFull = true;
                Log::WarningFormat(
                    "the glyph atlas of font '{0}' is full at {1} x {1}: some characters of "
                    "a text are not drawn",
                    Name(), MAX_ATLAS_SIZE);
            }
            ++i;
            continue;
        }
        const std::vector<std::uint8_t>& pixels = drawn[i].pixels;
        for (int row = 0; row < h; ++row) {
            for (int col = 0; col < w; ++col) {
                const std::uint8_t a =
                    pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(w) +
                           static_cast<std::size_t>(col)];
                // Bitmap rows run top to bottom, texture rows bottom to top.
                m_texture->SetPixel(x + col, y + (h - 1 - row), Color32(255, 255, 255, a));
            }
        }
        glyph.atlasX = x;
        glyph.atlasY = y;
        glyph.inAtlas = true;
        SetUv(glyph);
        ++m_glyphsInAtlas;
        ++i;
    }
    m_texture->Apply();
    if (rebuilt) {
        ++m_rebuilds;
        NotifyRebuilt();
    }
}

int Font::AddTextureRebuiltListener(TextureRebuiltListener listener) {
    auto& s = S();
    s.listeners.emplace_back(++s.lastListenerId, std::move(listener));
    return s.lastListenerId;
}

void Font::RemoveTextureRebuiltListener(int id) {
    auto& listeners = S().listeners;
    listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                   [id](const auto& entry) { return entry.first == id; }),
                    listeners.end());
}

void Font::NotifyRebuilt() {
    // A copy: listeners may add or remove listeners.
    const auto listeners = S().listeners;
    for (const auto& entry : listeners) {
        const TextureRebuiltListener& listener = entry.second;
        GuardedCall([this] { return "texture-rebuilt listener of font '" + Name() + "'"; },
                    [&] { listener(*this); });
    }
}

void Font::ReleaseData() {
    m_glyphs.clear();
    m_faceOf.clear();
    m_faces.clear();
    m_texture->Reinitialize(0, 0);
    m_shelves.clear();
    m_nextShelfY = 0;
    m_glyphsInAtlas = 0;
}

}  // namespace engine
