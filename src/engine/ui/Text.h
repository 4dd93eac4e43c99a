// Text: a UI label. It lays its text out in its rectangle with a TextGenerator and draws
// the generator's quads (two triangles each, quad n for unit n of the text) with its
// font's atlas as the main texture; layout groups read its preferred size.
//
// The mesh is made again only when something it depends on changed: the text, a setting
// (font, size, style, spacing, markup, alignment, overflow, best fit, colour), the
// rectangle's size or pivot, the canvas scale — and when the font's atlas was rebuilt,
// since every uv coordinate moved then. A frame in which nothing changed costs a label
// nothing, and changing one label regenerates only that one.
//
// Positions: the generator works in pixels (layout units x the root canvas's scale
// factor, PixelsPerUnit()); the label scales them back to its rectangle's units and, on a
// pixel-perfect canvas, moves the whole text so that its first vertex lies on a screen
// pixel. Quad placeholders (<quad>) are drawn empty (uv0 at the atlas's empty texel);
// widgets that show something there lay the text out themselves.
//
// A new label draws with Font::GetDefault() (the fallback families: DejaVu Sans and
// WenQuanYi Micro Hei); SetFont(nullptr) makes it draw nothing. SetFontName looks a
// font up by name (Font::Load: a file, a built-in resource, or an installed family; an
// installed family that is missing draws with the fallbacks after a warning).
//
// Frame thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/ui/Font.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "engine/ui/TextGenerationSettings.h"
#include "engine/ui/TextGenerator.h"

namespace engine {

class Text : public MaskableGraphic, public ILayoutElement {
public:
    Text();
    ~Text() override;

    const std::string& GetText() const { return m_text; }
    void SetText(const std::string& text);

    // The font drawn with (the default font until one is set); null when none can be had.
    std::shared_ptr<Font> GetFont() const;
    void SetFont(std::shared_ptr<Font> font);
    // Font::Load(name); errors are raised as Font::Load raises them.
    void SetFontName(const std::string& name);

    int FontSize() const { return m_fontSize; }
    void SetFontSize(int size);
    FontStyle GetFontStyle() const { return m_fontStyle; }
    void SetFontStyle(FontStyle style);
    float LineSpacing() const { return m_lineSpacing; }
    void SetLineSpacing(float spacing);
    bool SupportRichText() const { return m_richText; }
    void SetSupportRichText(bool richText);
    TextAnchor Alignment() const { return m_alignment; }
    void SetAlignment(TextAnchor alignment);
    bool AlignByGeometry() const { return m_alignByGeometry; }
    void SetAlignByGeometry(bool byGeometry);
    bool ResizeTextForBestFit() const { return m_bestFit; }
    void SetResizeTextForBestFit(bool bestFit);
    int ResizeTextMinSize() const { return m_minSize; }
    void SetResizeTextMinSize(int size);
    int ResizeTextMaxSize() const { return m_maxSize; }
    void SetResizeTextMaxSize(int size);
    HorizontalWrapMode HorizontalOverflow() const { return m_horizontalOverflow; }
    void SetHorizontalOverflow(HorizontalWrapMode mode);
    VerticalWrapMode VerticalOverflow() const { return m_verticalOverflow; }
    void SetVerticalOverflow(VerticalWrapMode mode);

    // Pixels per layout unit: the root canvas's scale factor (1 without a canvas).
    float PixelsPerUnit() const;
    // The settings the label lays its text out with in a rectangle of `extents`.
    TextGenerationSettings GetGenerationSettings(Vector2 extents) const;
    // The generator of the mesh (its output is that of the last mesh build) and the one
    // the preferred sizes are measured with.
    TextGenerator& CachedTextGenerator() { return m_generator; }
    TextGenerator& CachedTextGeneratorForLayout() const { return m_layoutGenerator; }

    // The font's atlas (or the material's own main texture, when it has one).
    std::shared_ptr<Texture2D> MainTexture() const override;

    // The font's atlas was rebuilt: the mesh is made again (at once when the canvas update
    // is running, else at the next one).
    void FontTextureChanged();

    // ILayoutElement: the preferred width is the longest line's, the preferred height the
    // text's at the rectangle's width, in layout units.
    void CalculateLayoutInputHorizontal() override {}
    void CalculateLayoutInputVertical() override {}
    float MinWidth() const override { return 0.0f; }
    float PreferredWidth() const override;
    float FlexibleWidth() const override { return -1.0f; }
    float MinHeight() const override { return 0.0f; }
    float PreferredHeight() const override;
    float FlexibleHeight() const override { return -1.0f; }
    int LayoutPriority() const override { return 0; }

protected:
    void OnPopulateMesh(VertexHelper& vh) override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void Changed(bool layout);
    void Track();
    void Untrack();

    std::string m_text;
    mutable std::shared_ptr<Font> m_font;
    mutable bool m_useDefaultFont = true;
    int m_fontSize = 14;
    FontStyle m_fontStyle = FontStyle::Normal;
    float m_lineSpacing = 1.0f;
    bool m_richText = true;
    TextAnchor m_alignment = TextAnchor::UpperLeft;
    bool m_alignByGeometry = false;
    bool m_bestFit = false;
    int m_minSize = 10;
    int m_maxSize = 40;
    HorizontalWrapMode m_horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode m_verticalOverflow = VerticalWrapMode::Truncate;

    TextGenerator m_generator;
    mutable TextGenerator m_layoutGenerator;
    const Font* m_trackedFont = nullptr;
    int m_atlasRebuilds = 0;  // the font's atlas rebuilds when the mesh was made
    bool m_ignoreFontRebuilt = false;
};

}  // namespace engine
