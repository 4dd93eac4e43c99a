// Text labels: the mesh is the generator's quads in the rectangle's units, placeholders
// are drawn empty, idle frames and other labels' changes cost nothing, atlas rebuilds make
// the labels of that font (and only those) generate again, preferred sizes for layout,
// the default font, and labels made from object templates.
#include "engine/ui/Text.h"

#include <gtest/gtest.h>

#include <vector>

#include "../resources/ResourceTestSupport.h"
#include "TextTestSupport.h"
#include "UiTestSupport.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObjectTemplate.h"
#include "engine/core/Instantiate.h"
#include "engine/core/Resources.h"
#include "engine/core/Texture2D.h"
#include "engine/ui/CanvasUpdateRegistry.h"
#include "engine/ui/UiComponents.h"
#include "support/TestFiles.h"

namespace engine::test {
namespace {

constexpr float FRAME = 1.0f / 30.0f;

class TextTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        if (!DejaVuFile().empty()) {
            m_font = Font::FromFile(DejaVuFile());
        }
        m_canvas = MakeCanvas();
    }
    void TearDown() override {
        Resources::Reset();
        UiTest::TearDown();
    }
    Text* MakeLabel(const std::string& text, Vector2 size = {300, 60}) {
        RectTransform* rect = MakeRect("Label", m_canvas->GetTransform());
        rect->SetSizeDelta(size);
        Text* label = rect->GetGameObject()->AddComponent<Text>().get();
        label->SetFont(m_font);
        label->SetFontSize(20);
        label->SetText(text);
        return label;
    }
    static std::vector<Vector3> Positions(const UIMesh& mesh) {
        std::vector<Vector3> out;
        for (const auto& v : mesh.vertices) {
            out.push_back(v.position);
        }
        return out;
    }

    std::shared_ptr<Font> m_font;
    Canvas* m_canvas = nullptr;
};

TEST_F(TextTest, TheMeshIsTheGeneratorsQuadsInTheRectanglesUnits) {
    REQUIRE_TEST_FONTS();
    auto scaler = m_canvas->GetGameObject()->AddComponent<CanvasScaler>();
    scaler->SetScaleFactor(2.0f);
    scaler->Handle();
    Text* label = MakeLabel("AV <b>x</b>");
    Engine::Step(FRAME);
    ASSERT_FLOAT_EQ(label->PixelsPerUnit(), 2.0f);
    const TextGenerator& g = label->CachedTextGenerator();
    const UIMesh& mesh = label->Mesh();
    ASSERT_EQ(g.VertexCount(), 11 * 4);
    ASSERT_EQ(mesh.vertices.size(), g.Verts().size());
    ASSERT_EQ(mesh.indices.size(), 11u * 6u);
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        EXPECT_EQ(mesh.vertices[i].position, g.Verts()[i].position / 2.0f) << i;
        EXPECT_EQ(mesh.vertices[i].uv0, g.Verts()[i].uv0) << i;
    }
    // Two triangles per quad, over its own four vertices.
    for (int q = 0; q < 11; ++q) {
        const std::vector<std::int32_t> tri(mesh.indices.begin() + q * 6,
                                            mesh.indices.begin() + q * 6 + 6);
        EXPECT_EQ(tri, (std::vector<std::int32_t>{q * 4, q * 4 + 1, q * 4 + 2, q * 4 + 2, q * 4 + 3,
                                                  q * 4}));
    }
    // The glyphs were drawn at 40 pixels: the generator's A is FreeType's A at 40.
    FreeTypeOracle oracle(DejaVuFile());
    const auto a = oracle.At(U'A', 40);
    EXPECT_FLOAT_EQ(g.Verts()[1].position.x - g.Verts()[0].position.x, static_cast<float>(a.width));
    EXPECT_EQ(label->MainTexture(), m_font->MaterialTexture());
}

TEST_F(TextTest, ANewCanvasScaleDrawsTheTextAtTheNewPixelSize) {
    REQUIRE_TEST_FONTS();
    auto scaler = m_canvas->GetGameObject()->AddComponent<CanvasScaler>();
    Text* label = MakeLabel("Scaled");
    Engine::Step(FRAME);
    const TextGenerator& g = label->CachedTextGenerator();
    ASSERT_EQ(g.GenerationCount(), 1u);
    scaler->SetScaleFactor(1.5f);  // the scaler applies it in its next Update
    Engine::Step(FRAME);
    EXPECT_EQ(g.GenerationCount(), 2u);
    FreeTypeOracle oracle(DejaVuFile());
    EXPECT_FLOAT_EQ(g.Verts()[1].position.x - g.Verts()[0].position.x,
                    static_cast<float>(oracle.At(U'S', 30).width));
    Engine::Step(FRAME);  // the same scale every frame changes nothing
    EXPECT_EQ(g.GenerationCount(), 2u);
    EXPECT_EQ(label->GeometryRebuildCount(), 2u);
}

TEST_F(TextTest, PlaceholdersAreDrawnEmpty) {
    REQUIRE_TEST_FONTS();
    Text* label = MakeLabel("a<quad size=20 width=2>b");
    Engine::Step(FRAME);
    const UIMesh& mesh = label->Mesh();
    ASSERT_EQ(mesh.vertices.size(), 24u * 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(mesh.vertices[static_cast<std::size_t>(4 + k)].uv0, Vector4(0, 0, 0, 0));
    }
    EXPECT_EQ(label->CachedTextGenerator().Verts()[5].uv0, Vector4(2, 1, 0, 0));
    // The placeholder keeps its place and size.
    EXPECT_FLOAT_EQ(mesh.vertices[5].position.x - mesh.vertices[4].position.x, 40.0f);
}

TEST_F(TextTest, AnIdleFrameDoesNothingAndOneChangedLabelOfAThousandRegeneratesAlone) {
    REQUIRE_TEST_FONTS();
    std::vector<Text*> labels;
    for (int i = 0; i < 1000; ++i) {
        labels.push_back(MakeLabel("Label " + std::to_string(i), {200, 40}));
    }
    Engine::Step(FRAME);
    for (Text* label : labels) {
        ASSERT_EQ(label->GeometryRebuildCount(), 1u);
        ASSERT_EQ(label->CachedTextGenerator().GenerationCount(), 1u);
    }
    const auto graphics = CanvasUpdateRegistry::GraphicRebuildCount();
    const int atlasRebuilds = m_font->AtlasRebuildCount();

    for (int frame = 0; frame < 3; ++frame) {
        Engine::Step(FRAME);
    }
    EXPECT_EQ(CanvasUpdateRegistry::GraphicRebuildCount(), graphics);
    for (Text* label : labels) {
        ASSERT_EQ(label->GeometryRebuildCount(), 1u);
        ASSERT_EQ(label->CachedTextGenerator().GenerationCount(), 1u);
    }

    labels[500]->SetText("Label 1000");  // glyphs the atlas has
    Engine::Step(FRAME);
    EXPECT_EQ(CanvasUpdateRegistry::GraphicRebuildCount(), graphics + 1);
    EXPECT_EQ(m_font->AtlasRebuildCount(), atlasRebuilds);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const std::uint64_t expected = i == 500 ? 2u : 1u;
        ASSERT_EQ(labels[i]->GeometryRebuildCount(), expected) << i;
        ASSERT_EQ(labels[i]->CachedTextGenerator().GenerationCount(), expected) << i;
    }
}

TEST_F(TextTest, OnlyWhatChangesTheLayoutGeneratesAgain) {
    REQUIRE_TEST_FONTS();
    Text* label = MakeLabel("Moving label");
    Engine::Step(FRAME);
    const TextGenerator& g = label->CachedTextGenerator();
    ASSERT_EQ(g.GenerationCount(), 1u);
    struct Change {
        const char* what;
        std::function<void()> apply;
        bool generates;
    };
    RectTransform* rect = label->GetRectTransform();
    const Change changes[] = {
        {"same text", [&] { label->SetText("Moving label"); }, false},
        {"moved",
         [&] {
             rect->SetAnchoredPosition({30, 40});
         },
         false},
        {"resized",
         [&] {
             rect->SetSizeDelta({310, 60});
         },
         true},
        {"pivot",
         [&] {
             rect->SetPivot({0, 0});
         },
         true},
        {"colour", [&] { label->SetColor(Color::Red()); }, true},
        {"alignment", [&] { label->SetAlignment(TextAnchor::MiddleCenter); }, true},
        {"size", [&] { label->SetFontSize(22); }, true},
        {"spacing", [&] { label->SetLineSpacing(1.2f); }, true},
        {"style", [&] { label->SetFontStyle(FontStyle::Italic); }, true},
        {"markup off", [&] { label->SetSupportRichText(false); }, true},
        {"overflow", [&] { label->SetHorizontalOverflow(HorizontalWrapMode::Overflow); }, true},
        {"best fit", [&] { label->SetResizeTextForBestFit(true); }, true},
        {"text", [&] { label->SetText("Other"); }, true},
    };
    std::uint64_t count = g.GenerationCount();
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.apply();
        Engine::Step(FRAME);
        if (c.generates) {
            ++count;
        }
        EXPECT_EQ(g.GenerationCount(), count);
    }
}

TEST_F(TextTest, AnAtlasRebuildRegeneratesTheLabelsOfThatFontOnly) {
    REQUIRE_TEST_FONTS();
    auto otherFont = Font::FromFile(DejaVuFile());
    Text* first = MakeLabel("first");
    Text* second = MakeLabel("second");
    Text* other = MakeLabel("other");
    other->SetFont(otherFont);
    Text* disabled = MakeLabel("disabled");
    Engine::Step(FRAME);
    disabled->SetEnabled(false);
    Engine::Step(FRAME);
    const auto before = [](Text* t) { return t->CachedTextGenerator().GenerationCount(); };
    const std::uint64_t f0 = before(first), s0 = before(second), o0 = before(other),
                        d0 = before(disabled);

    // A label whose text needs many large glyphs grows the atlas during the canvas
    // update, after the labels above may have been rebuilt in the same update.
    first->SetText("first!");  // rebuilt before the big label in the same update
    Text* big = MakeLabel("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", {4000, 200});
    big->SetFontSize(90);
    const int rebuilds = m_font->AtlasRebuildCount();
    Engine::Step(FRAME);
    ASSERT_GT(m_font->AtlasRebuildCount(), rebuilds);
    EXPECT_GT(before(first), f0);
    EXPECT_GT(before(second), s0);
    EXPECT_EQ(before(other), o0);
    EXPECT_EQ(before(disabled), d0);
    // Every label's mesh samples the glyphs where they are now, and holds its own glyphs
    // only: the big label's mesh, made while the others were regenerated, too.
    for (Text* label : {first, second, big}) {
        const std::string& text = label->GetText();
        const UIMesh& mesh = label->Mesh();
        ASSERT_EQ(mesh.vertices.size(), text.size() * 4);
        for (std::size_t i = 0; i < text.size(); ++i) {
            CharacterInfo info;
            ASSERT_TRUE(
                m_font->GetCharacterInfo(static_cast<char32_t>(text[i]), info, label->FontSize()));
            EXPECT_EQ(Vector2(mesh.vertices[i * 4].uv0.x, mesh.vertices[i * 4].uv0.y),
                      info.uvTopLeft)
                << label->GetText() << " " << i;
        }
    }
    // Enabled again, the disabled label builds with the new atlas.
    disabled->SetEnabled(true);
    Engine::Step(FRAME);
    EXPECT_GT(before(disabled), d0);
    CharacterInfo d;
    ASSERT_TRUE(m_font->GetCharacterInfo(U'd', d, 20));
    EXPECT_EQ(Vector2(disabled->Mesh().vertices[0].uv0.x, disabled->Mesh().vertices[0].uv0.y),
              d.uvTopLeft);
}

TEST_F(TextTest, PreferredSizesForLayoutAreInLayoutUnits) {
    REQUIRE_TEST_FONTS();
    auto scaler = m_canvas->GetGameObject()->AddComponent<CanvasScaler>();
    scaler->SetScaleFactor(2.0f);
    scaler->Handle();
    FreeTypeOracle oracle(DejaVuFile());
    Text* label = MakeLabel("Hello Hello", {0, 0});
    const ILayoutElement& element = *label;
    EXPECT_FLOAT_EQ(element.PreferredWidth(),
                    static_cast<float>(oracle.Width(U"Hello Hello", 40)) / 2);
    const int lh = std::max(oracle.LineHeight(40), oracle.Ascent(40) + oracle.Descent(40));
    label->GetRectTransform()->SetSizeDelta({1000, 0});
    EXPECT_FLOAT_EQ(element.PreferredHeight(), static_cast<float>(lh) / 2);
    label->GetRectTransform()->SetSizeDelta(
        {static_cast<float>(oracle.Width(U"Hello ", 40)) / 2 + 1, 0});
    EXPECT_FLOAT_EQ(element.PreferredHeight(), static_cast<float>(lh));  // two lines
    EXPECT_EQ(element.FlexibleWidth(), -1.0f);
    EXPECT_EQ(element.MinWidth(), 0.0f);
    // The layout generator is not the mesh's.
    EXPECT_EQ(label->CachedTextGenerator().GenerationCount(), 0u);
    label->SetFont(nullptr);
    EXPECT_EQ(element.PreferredWidth(), 0.0f);
}

TEST_F(TextTest, ANewLabelDrawsWithTheDefaultFontAndWithoutAFontDrawsNothing) {
    REQUIRE_TEST_FONTS();
    RectTransform* rect = MakeRect("Plain", m_canvas->GetTransform());
    rect->SetSizeDelta({300, 60});
    Text* label = rect->GetGameObject()->AddComponent<Text>().get();
    label->SetText("\xE8\xB5\x84\xE6\xBA\x90 ok");  // 资源 ok
    EXPECT_EQ(label->GetFont(), Font::GetDefault());
    Engine::Step(FRAME);
    ASSERT_EQ(label->Mesh().vertices.size(), 5u * 4u);
    EXPECT_NE(label->Mesh().vertices[0].position, label->Mesh().vertices[2].position);
    label->SetFont(nullptr);
    Engine::Step(FRAME);
    EXPECT_TRUE(label->Mesh().vertices.empty());
    label->SetFontName("DejaVu Sans");
    EXPECT_EQ(label->GetFont(), Font::Load("DejaVu Sans"));
}

TEST_F(TextTest, LabelsFromObjectTemplates) {
    REQUIRE_TEST_FONTS();
    RegisterUiComponentTypes();
    TempDir dir;
    dir.Write("Fonts/Title.ttf", testsupport::ReadText(DejaVuFile()));
    Resources::SetRootPath(dir.Path());
    const char* json = R"({"template": 1, "root": {"children": [
      {"name": "Title", "components": [{"type": "RectTransform", "fields": {"sizeDelta": [400, 80]}},
        {"type": "Text", "fields": {"text": "<b>Hi</b>", "font": "Fonts/Title", "fontSize": 32,
          "fontStyle": 2, "lineSpacing": 1.5, "richText": false, "alignment": 4,
          "alignByGeometry": true, "resizeTextForBestFit": true, "resizeTextMinSize": 12,
          "resizeTextMaxSize": 48, "horizontalOverflow": 1, "verticalOverflow": 1,
          "color": "#FF000080", "raycastTarget": false, "maskable": false}}]},
      {"name": "Named", "components": [{"type": "RectTransform"},
        {"type": "Text", "fields": {"fontName": "DejaVu Sans", "text": "x"}}]}]}})";
    auto tpl = GameObjectTemplate::Parse(
        "Panel", json, "Panel.template", [](const std::string& path, AssetKind kind) {
            return std::static_pointer_cast<Object>(Resources::Load(path, kind));
        });
    auto root = Instantiate(tpl, m_canvas->GetTransform());
    auto title = root->GetTransform()->Find("Title")->GetGameObject()->GetComponent<Text>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->GetText(), "<b>Hi</b>");
    EXPECT_EQ(title->GetFont(), Resources::Load<Font>("Fonts/Title"));
    EXPECT_EQ(title->FontSize(), 32);
    EXPECT_EQ(title->GetFontStyle(), FontStyle::Italic);
    EXPECT_FLOAT_EQ(title->LineSpacing(), 1.5f);
    EXPECT_FALSE(title->SupportRichText());
    EXPECT_EQ(title->Alignment(), TextAnchor::MiddleCenter);
    EXPECT_TRUE(title->AlignByGeometry());
    EXPECT_TRUE(title->ResizeTextForBestFit());
    EXPECT_EQ(title->ResizeTextMinSize(), 12);
    EXPECT_EQ(title->ResizeTextMaxSize(), 48);
    EXPECT_EQ(title->HorizontalOverflow(), HorizontalWrapMode::Overflow);
    EXPECT_EQ(title->VerticalOverflow(), VerticalWrapMode::Overflow);
    EXPECT_EQ(title->GetColor(), Color(1, 0, 0, 128.0f / 255.0f));
    EXPECT_FALSE(title->RaycastTarget());
    EXPECT_FALSE(title->Maskable());
    auto named = root->GetTransform()->Find("Named")->GetGameObject()->GetComponent<Text>();
    EXPECT_EQ(named->GetFont(), Font::Load("DejaVu Sans"));
    Engine::Step(FRAME);
    EXPECT_EQ(title->Mesh().vertices.size(), 9u * 4u);  // markup off: every unit drawn
}

}  // namespace
}  // namespace engine::test
