#include "engine/ui/Text.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/Material.h"
#include "engine/core/Texture2D.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasUpdateRegistry.h"
#include "engine/ui/RectTransform.h"

namespace engine {

namespace {

// The enabled labels of every font, told when the font's atlas is rebuilt.
class FontUpdateTracker {
public:
    static void Track(const Font* font, Text* text) { Instance().m_texts[font].push_back(text); }
    static void Untrack(const Font* font, Text* text) {
        auto& texts = Instance().m_texts;
        auto it = texts.find(font);
        if (it == texts.end()) {
            return;
        }
        auto& list = it->second;
        list.erase(std::remove(list.begin(), list.end(), text), list.end());
        if (list.empty()) {
            texts.erase(it);
        }
    }

private:
    FontUpdateTracker() {
        Font::AddTextureRebuiltListener([this](Font& font) {
            auto it = m_texts.find(&font);
            if (it == m_texts.end()) {
                return;
            }
            // A copy: a label may go or change its font meanwhile; those still tracked
            // are told.
            const std::vector<Text*> texts = it->second;
            for (Text* text : texts) {
                auto now = m_texts.find(&font);
                if (now != m_texts.end() &&
                    std::find(now->second.begin(), now->second.end(), text) != now->second.end()) {
                    text->FontTextureChanged();
                }
            }
        });
    }
    static FontUpdateTracker& Instance() {
        static FontUpdateTracker tracker;
        return tracker;
    }

    std::unordered_map<const Font*, std::vector<Text*>> m_texts;
};

// Clears a flag when the scope ends, also by an exception.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;
    ~FlagScope() { m_flag = false; }

private:
    bool& m_flag;
};

}  // namespace

Text::Text() = default;

Text::~Text() {
    Untrack();
}

void Text::Changed(bool layout) {
    SetVerticesDirty();
    if (layout) {
        SetLayoutDirty();
    }
}

void Text::SetText(const std::string& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    Changed(true);
}

std::shared_ptr<Font> Text::GetFont() const {
    if (m_useDefaultFont && !m_font) {
        try {
            m_font = Font::GetDefault();
        } catch (const Error& e) {
            static bool warned = false;
            if (!warned) {
                warned = true;
                Log::ErrorFormat("text labels have no font: {0}", e.what());
            }
        }
    }
    return m_font;
}

void Text::SetFont(std::shared_ptr<Font> font) {
    if (!m_useDefaultFont && font == m_font) {
        return;
    }
    Untrack();
    m_useDefaultFont = false;
    m_font = std::move(font);
    if (IsActive()) {
        Track();
    }
    Changed(true);
}

void Text::SetFontName(const std::string& name) {
    SetFont(Font::Load(name));
}

void Text::SetFontSize(int size) {
    if (size != m_fontSize) {
        m_fontSize = size;
        Changed(true);
    }
}

void Text::SetFontStyle(FontStyle style) {
    if (style != m_fontStyle) {
        m_fontStyle = style;
        Changed(true);
    }
}

void Text::SetLineSpacing(float spacing) {
    if (spacing != m_lineSpacing) {
        m_lineSpacing = spacing;
        Changed(true);
    }
}

void Text::SetSupportRichText(bool richText) {
    if (richText != m_richText) {
        m_richText = richText;
        Changed(true);
    }
}

void Text::SetAlignment(TextAnchor alignment) {
    if (alignment != m_alignment) {
        m_alignment = alignment;
        Changed(false);
    }
}

void Text::SetAlignByGeometry(bool byGeometry) {
    if (byGeometry != m_alignByGeometry) {
        m_alignByGeometry = byGeometry;
        Changed(true);
    }
}

void Text::SetResizeTextForBestFit(bool bestFit) {
    if (bestFit != m_bestFit) {
        m_bestFit = bestFit;
        Changed(true);
    }
}

void Text::SetResizeTextMinSize(int size) {
    if (size != m_minSize) {
        m_minSize = size;
        Changed(true);
    }
}

void Text::SetResizeTextMaxSize(int size) {
    if (size != m_maxSize) {
        m_maxSize = size;
        Changed(true);
    }
}

void Text::SetHorizontalOverflow(HorizontalWrapMode mode) {
    if (mode != m_horizontalOverflow) {
        m_horizontalOverflow = mode;
        Changed(true);
    }
}

void Text::SetVerticalOverflow(VerticalWrapMode mode) {
    if (mode != m_verticalOverflow) {
        m_verticalOverflow = mode;
        Changed(true);
    }
}

float Text::PixelsPerUnit() const {
    Canvas* canvas = GetCanvas();
    if (canvas == nullptr) {
        return 1.0f;
    }
    const float scale = canvas->RootCanvas()->ScaleFactor();
    return scale > 0.0f ? scale : 1.0f;
}

TextGenerationSettings Text::GetGenerationSettings(Vector2 extents) const {
    TextGenerationSettings s;
    s.font = GetFont();
    s.generationExtents = extents;
    s.fontSize = m_fontSize;
    s.fontStyle = m_fontStyle;
    s.lineSpacing = m_lineSpacing;
    s.richText = m_richText;
    s.scaleFactor = PixelsPerUnit();
    s.color = GetColor();
    s.textAnchor = m_alignment;
    s.alignByGeometry = m_alignByGeometry;
    s.resizeTextForBestFit = m_bestFit;
    s.resizeTextMinSize = m_minSize;
    s.resizeTextMaxSize = m_maxSize;
    s.horizontalOverflow = m_horizontalOverflow;
    s.verticalOverflow = m_verticalOverflow;
    s.updateBounds = false;
    s.generateOutOfBounds = false;
    if (const RectTransform* rect = GetRectTransform()) {
        s.pivot = rect->Pivot();
    }
    return s;
}

std::shared_ptr<Texture2D> Text::MainTexture() const {
    if (auto own = GetMaterial(); own && own != DefaultGraphicMaterial() && own->MainTexture()) {
        return own->MainTexture();
    }
    if (auto font = GetFont()) {
        return font->MaterialTexture();
    }
    return Graphic::MainTexture();
}

void Text::FontTextureChanged() {
    if (!IsAlive() || m_ignoreFontRebuilt) {
        return;
    }
    m_generator.Invalidate();
    if (!IsActive()) {
        return;
    }
    if (CanvasUpdateRegistry::IsRebuildingGraphics() ||
        CanvasUpdateRegistry::IsRebuildingLayout()) {
        // The update may have rebuilt this label already: make the mesh now.
        UpdateGeometry();
    } else {
        SetVerticesDirty();
    }
}

float Text::PreferredWidth() const {
    const auto settings = GetGenerationSettings(Vector2{0.0f, 0.0f});
    if (!settings.font) {
        return 0.0f;
    }
    return m_layoutGenerator.GetPreferredWidth(m_text, settings) / PixelsPerUnit();
}

float Text::PreferredHeight() const {
    const RectTransform* rect = GetRectTransform();
    const float width = rect != nullptr ? rect->GetRect().width : 0.0f;
    const auto settings = GetGenerationSettings(Vector2{width, 0.0f});
    if (!settings.font) {
        return 0.0f;
    }
    return m_layoutGenerator.GetPreferredHeight(m_text, settings) / PixelsPerUnit();
}

void Text::OnPopulateMesh(VertexHelper& vh) {
    vh.Clear();
    const RectTransform* rect = GetRectTransform();
    const TextGenerationSettings settings =
        GetGenerationSettings(rect != nullptr ? rect->GetRect().Size() : Vector2{});
    if (!settings.font) {
        return;
    }
    if (settings.font->AtlasRebuildCount() != m_atlasRebuilds) {
        // The atlas was rebuilt while this label was not listening (disabled).
        m_generator.Invalidate();
    }
    {
        // This label's own request may rebuild the atlas; its output is current anyway.
        FlagScope ignore(m_ignoreFontRebuilt);
        m_generator.Populate(m_text, settings);
    }
    m_atlasRebuilds = settings.font->AtlasRebuildCount();
    const std::vector<UIVertex>& verts = m_generator.Verts();
    if (verts.empty()) {
        return;
    }
    const float unitsPerPixel = 1.0f / settings.scaleFactor;
    const Vector2 first{verts[0].position.x * unitsPerPixel, verts[0].position.y * unitsPerPixel};
    const Vector2 offset = PixelAdjustPoint(first) - first;
    const auto& quads = m_generator.Markup().Quads();
    std::size_t nextQuad = 0;
    UIVertex quad[4];
    for (std::size_t i = 0; i < verts.size(); ++i) {
        UIVertex& v = quad[i & 3];
        v = verts[i];
        v.position.x = v.position.x * unitsPerPixel + offset.x;
        v.position.y = v.position.y * unitsPerPixel + offset.y;
        v.position.z *= unitsPerPixel;
        if ((i & 3) != 3) {
            continue;
        }
        const int unit = static_cast<int>(i / 4);
        if (nextQuad < quads.size() && quads[nextQuad].unit == unit) {
            ++nextQuad;
            for (UIVertex& corner : quad) {
                corner.uv0 = {0.0f, 0.0f, 0.0f, 0.0f};  // a gap: the atlas's empty texel
            }
        }
        vh.AddUIVertexQuad(quad);
    }
}

void Text::Track() {
    Untrack();
    if (auto font = GetFont()) {
        m_trackedFont = font.get();
        FontUpdateTracker::Track(m_trackedFont, this);
    }
}

void Text::Untrack() {
    if (m_trackedFont != nullptr) {
        FontUpdateTracker::Untrack(m_trackedFont, this);
        m_trackedFont = nullptr;
    }
}

void Text::OnEnable() {
    MaskableGraphic::OnEnable();
    Track();
}

void Text::OnDisable() {
    Untrack();
    MaskableGraphic::OnDisable();
}

void Text::OnDestroy() {
    Untrack();
    MaskableGraphic::OnDestroy();
}

}  // namespace engine
