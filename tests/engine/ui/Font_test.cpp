// Fonts: glyph metrics, line metrics and kerning as FreeType gives them, the fallback
// chain (CJK from the CJK font), the atlas's content, growth and the texture-rebuilt
// listeners, loading from files, resources and bundles, and missing or broken fonts.
#include "engine/ui/Font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../resources/ResourceTestSupport.h"
#include "TextTestSupport.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/core/Engine.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/Material.h"
#include "engine/core/Resources.h"
#include "engine/core/Texture2D.h"
#include "support/TestFiles.h"

namespace engine::test {
namespace {

class FontTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        if (!DejaVuFile().empty()) {
            m_font = Font::FromFile(DejaVuFile());
        }
    }
    void TearDown() override {
        for (int id : m_listeners) {
            Font::RemoveTextureRebuiltListener(id);
        }
        Resources::Reset();
        AssetBundle::UnloadAllAssetBundles(true);
        Engine::Reset();
    }
    // Counts the texture-rebuilt calls for `font`.
    void CountRebuilds(const Font* font, int& count) {
        m_listeners.push_back(Font::AddTextureRebuiltListener([font, &count](Font& f) {
            if (&f == font) {
                ++count;
            }
        }));
    }
    // Whether the atlas holds exactly FreeType's coverage of the glyph where its uv
    // coordinates point, white in every pixel.
    static void ExpectGlyphInAtlas(const Font& font, const CharacterInfo& info,
                                   const FreeTypeOracle::Glyph& expected) {
        const Texture2D& atlas = *font.MaterialTexture();
        const int x0 =
            static_cast<int>(info.uvBottomLeft.x * static_cast<float>(atlas.Width()) + 0.5f);
        const int y0 =
            static_cast<int>(info.uvBottomLeft.y * static_cast<float>(atlas.Height()) + 0.5f);
        ASSERT_EQ(info.GlyphWidth(), expected.width);
        ASSERT_EQ(info.GlyphHeight(), expected.rows);
        EXPECT_FLOAT_EQ(info.uvTopRight.x, static_cast<float>(x0 + expected.width) /
                                               static_cast<float>(atlas.Width()));
        EXPECT_FLOAT_EQ(info.uvTopRight.y, static_cast<float>(y0 + expected.rows) /
                                               static_cast<float>(atlas.Height()));
        int mismatches = 0;
        for (int row = 0; row < expected.rows; ++row) {
            for (int col = 0; col < expected.width; ++col) {
                // Texture rows run bottom to top.
                const Color32 p = atlas.GetPixel32(x0 + col, y0 + expected.rows - 1 - row);
                const auto want =
                    expected.coverage[static_cast<std::size_t>(row * expected.width + col)];
                if (p.a != want || p.r != 255 || p.g != 255 || p.b != 255) {
                    ++mismatches;
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << "of " << expected.width * expected.rows << " pixels";
    }

    std::shared_ptr<Font> m_font;
    std::vector<int> m_listeners;
};

TEST_F(FontTest, GlyphAndLineMetricsAreFreeTypesAtEverySize) {
    REQUIRE_TEST_FONTS();
    FreeTypeOracle oracle(DejaVuFile());
    for (int px : {9, 12, 20, 48, 100}) {
        SCOPED_TRACE("size " + std::to_string(px));
        EXPECT_EQ(m_font->Ascent(px), oracle.Ascent(px));
        EXPECT_EQ(m_font->Descent(px), oracle.Descent(px));
        EXPECT_EQ(m_font->LineHeight(px), oracle.LineHeight(px));
        m_font->RequestCharactersInTexture("Agj .W%", px);
        for (char32_t ch : std::u32string(U"Agj .W%")) {
            SCOPED_TRACE(static_cast<char>(ch));
            CharacterInfo info;
            ASSERT_TRUE(m_font->GetCharacterInfo(ch, info, px));
            const auto g = oracle.At(ch, px);
            EXPECT_EQ(info.index, ch);
            EXPECT_EQ(info.size, px);
            EXPECT_EQ(info.advance, g.advance);
            if (ch == U' ') {
                EXPECT_EQ(info.GlyphWidth(), 0);  // no pixels, no place in the atlas
                continue;
            }
            EXPECT_EQ(info.minX, g.left);
            EXPECT_EQ(info.maxX, g.left + g.width);
            EXPECT_EQ(info.maxY, g.top);
            EXPECT_EQ(info.minY, g.top - g.rows);
        }
    }
    // Size 0 is the font's own size.
    m_font->SetFontSize(20);
    EXPECT_EQ(m_font->LineHeight(0), oracle.LineHeight(20));
}

TEST_F(FontTest, CharacterInfoIsThereOnlyOnceRequested) {
    REQUIRE_TEST_FONTS();
    CharacterInfo info;
    EXPECT_FALSE(m_font->GetCharacterInfo(U'Q', info, 24));
    m_font->RequestCharactersInTexture("Q", 24);
    EXPECT_TRUE(m_font->GetCharacterInfo(U'Q', info, 24));
    EXPECT_FALSE(m_font->GetCharacterInfo(U'Q', info, 25));  // another size
    EXPECT_FALSE(m_font->GetCharacterInfo(U'Q', info, 24, FontStyle::Bold));
}

TEST_F(FontTest, TheAtlasHoldsFreeTypesCoverageWhereTheUvCoordinatesPoint) {
    REQUIRE_TEST_FONTS();
    FreeTypeOracle oracle(DejaVuFile());
    m_font->RequestCharactersInTexture("Hello, gj@", 30);
    for (char32_t ch : std::u32string(U"Hello,gj@")) {
        CharacterInfo info;
        ASSERT_TRUE(m_font->GetCharacterInfo(ch, info, 30));
        ExpectGlyphInAtlas(*m_font, info, oracle.At(ch, 30));
    }
    // The corner texel stays empty (placeholders sample it) and the atlas is white.
    EXPECT_EQ(m_font->MaterialTexture()->GetPixel32(0, 0), Color32(255, 255, 255, 0));
    EXPECT_EQ(m_font->GetMaterial()->MainTexture(), m_font->MaterialTexture());
}

TEST_F(FontTest, KerningIsTheFontsOwnAndOnlyWithinOneFace) {
    REQUIRE_TEST_FONTS();
    FreeTypeOracle oracle(DejaVuFile());
    for (int px : {16, 32, 64}) {
        SCOPED_TRACE("size " + std::to_string(px));
        const int av = oracle.Kerning(U'A', U'V', px);
        EXPECT_LT(av, 0) << "DejaVu Sans kerns A and V together";
        EXPECT_EQ(m_font->GetKerning(U'A', U'V', px), av);
        EXPECT_EQ(m_font->GetKerning(U'T', U'o', px), oracle.Kerning(U'T', U'o', px));
        EXPECT_EQ(m_font->GetKerning(U'A', U'\u4E2D', px), 0);  // the CJK glyph is another face's
    }
}

TEST_F(FontTest, CjkCharactersComeFromTheFallbackFont) {
    REQUIRE_TEST_FONTS();
    FreeTypeOracle cjk(CjkFile());
    const std::u32string text = U"\u4E2D\u6587\u8D44\u6E90";  // 中文资源
    for (char32_t ch : text) {
        EXPECT_TRUE(m_font->HasCharacter(ch));
    }
    const auto families = m_font->FaceFamilies();
    ASSERT_GE(families.size(), 2u);
    EXPECT_EQ(families[0], "DejaVu Sans");
    EXPECT_NE(std::find(families.begin(), families.end(), "WenQuanYi Micro Hei"), families.end());
    m_font->RequestCharactersInTexture("\xE4\xB8\xAD\xE6\x96\x87\xE8\xB5\x84\xE6\xBA\x90", 24);
    for (char32_t ch : text) {
        CharacterInfo info;
        ASSERT_TRUE(m_font->GetCharacterInfo(ch, info, 24));
        const auto g = cjk.At(ch, 24);
        EXPECT_EQ(info.advance, g.advance);
        ExpectGlyphInAtlas(*m_font, info, g);
    }
}

TEST_F(FontTest, BoldAndItalicAreDrawnFromTheRegularOutlines) {
    REQUIRE_TEST_FONTS();
    m_font->RequestCharactersInTexture("H", 40);
    m_font->RequestCharactersInTexture("H", 40, FontStyle::Bold);
    m_font->RequestCharactersInTexture("H", 40, FontStyle::Italic);
    m_font->RequestCharactersInTexture("H", 40, FontStyle::BoldAndItalic);
    CharacterInfo normal, bold, italic, both;
    ASSERT_TRUE(m_font->GetCharacterInfo(U'H', normal, 40));
    ASSERT_TRUE(m_font->GetCharacterInfo(U'H', bold, 40, FontStyle::Bold));
    ASSERT_TRUE(m_font->GetCharacterInfo(U'H', italic, 40, FontStyle::Italic));
    ASSERT_TRUE(m_font->GetCharacterInfo(U'H', both, 40, FontStyle::BoldAndItalic));
    EXPECT_GT(bold.advance, normal.advance);
    EXPECT_GT(bold.GlyphWidth(), normal.GlyphWidth());
    EXPECT_EQ(italic.advance, normal.advance);
    EXPECT_GT(italic.GlyphWidth(), normal.GlyphWidth());  // slanted
    EXPECT_EQ(italic.GlyphHeight(), normal.GlyphHeight());
    EXPECT_GT(both.GlyphWidth(), italic.GlyphWidth());
}

TEST_F(FontTest, AFullAtlasGrowsMovesEveryGlyphAndTellsTheListeners) {
    REQUIRE_TEST_FONTS();
    FreeTypeOracle oracle(DejaVuFile());
    int rebuilt = 0;
    CountRebuilds(m_font.get(), rebuilt);
    int others = 0;
    auto other = Font::FromFile(DejaVuFile());
    CountRebuilds(other.get(), others);

    m_font->RequestCharactersInTexture("AB", 80);
    CharacterInfo before;
    ASSERT_TRUE(m_font->GetCharacterInfo(U'A', before, 80));
    EXPECT_EQ(rebuilt, 0);
    EXPECT_EQ(m_font->MaterialTexture()->Width(), Font::INITIAL_ATLAS_SIZE);

    const std::string many = "CDEFGHIJKLMNOPQRSTUVWXYZ";
    const unsigned version = m_font->MaterialTexture()->Version();
    m_font->RequestCharactersInTexture(many, 80);
    EXPECT_GT(m_font->MaterialTexture()->Version(), version);
    EXPECT_GE(rebuilt, 1);
    EXPECT_EQ(rebuilt, m_font->AtlasRebuildCount());
    EXPECT_EQ(others, 0);  // only this font's listeners' calls are about it
    const Texture2D& atlas = *m_font->MaterialTexture();
    EXPECT_GT(atlas.Width() * atlas.Height(), Font::INITIAL_ATLAS_SIZE * Font::INITIAL_ATLAS_SIZE);
    EXPECT_EQ(m_font->GlyphsInAtlas(), 26);

    // Every glyph, old and new, is where its (new) uv coordinates say.
    CharacterInfo after;
    ASSERT_TRUE(m_font->GetCharacterInfo(U'A', after, 80));
    EXPECT_FALSE(after.uvBottomLeft == before.uvBottomLeft &&
                 after.uvTopRight == before.uvTopRight);
    for (char32_t ch : std::u32string(U"ABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
        CharacterInfo info;
        ASSERT_TRUE(m_font->GetCharacterInfo(ch, info, 80));
        ExpectGlyphInAtlas(*m_font, info, oracle.At(ch, 80));
    }

    // A request of glyphs already there changes nothing.
    const int rebuilds = m_font->AtlasRebuildCount();
    m_font->RequestCharactersInTexture(many, 80);
    EXPECT_EQ(m_font->AtlasRebuildCount(), rebuilds);
    EXPECT_EQ(rebuilt, rebuilds);
}

TEST_F(FontTest, AtTheLargestAtlasARequestKeepsOnlyTheGlyphsItUses) {
    REQUIRE_TEST_FONTS();
    int rebuilt = 0;
    CountRebuilds(m_font.get(), rebuilt);
    ScopedLogCapture log;
    // CJK glyphs at the largest size: some 60 fill the largest atlas.
    std::u16string chars;
    for (char16_t ch = u'\u4E00'; chars.size() < 90; ++ch) {
        if (m_font->HasCharacter(ch)) {
            chars.push_back(ch);
        }
    }
    for (char16_t ch : chars) {
        m_font->RequestCharactersInTexture(std::u16string_view(&ch, 1), Font::MAX_PIXEL_SIZE);
        CharacterInfo info;
        ASSERT_TRUE(m_font->GetCharacterInfo(ch, info, Font::MAX_PIXEL_SIZE));  // the latest
    }
    EXPECT_EQ(m_font->MaterialTexture()->Width(), Font::MAX_ATLAS_SIZE);
    EXPECT_EQ(m_font->MaterialTexture()->Height(), Font::MAX_ATLAS_SIZE);
    CharacterInfo info;
    EXPECT_FALSE(m_font->GetCharacterInfo(chars.front(), info, Font::MAX_PIXEL_SIZE))
        << "the first glyph was dropped to make room";
    EXPECT_LT(m_font->GlyphsInAtlas(), static_cast<int>(chars.size()));
    EXPECT_EQ(rebuilt, m_font->AtlasRebuildCount());
    // Asked for again, it is drawn again.
    m_font->RequestCharactersInTexture(std::u16string_view(chars.data(), 1), Font::MAX_PIXEL_SIZE);
    EXPECT_TRUE(m_font->GetCharacterInfo(chars.front(), info, Font::MAX_PIXEL_SIZE));
    EXPECT_FALSE(log.Sink().Contains("is full"));  // every single request fitted
}

TEST_F(FontTest, FontsLoadFromTheBuiltInResourcesAndFromBundles) {
    REQUIRE_TEST_FONTS();
    const std::string bytes = testsupport::ReadText(DejaVuFile());
    ASSERT_FALSE(bytes.empty());
    TempDir dir;
    dir.Write("Fonts/Title.ttf", bytes);
    dir.Write("Fonts/Broken.ttf", "not a font at all");
    Resources::SetRootPath(dir.Path());
    auto font = Resources::Load<Font>("Fonts/Title");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->Name(), "Title");
    EXPECT_EQ(font->FaceFamilies().front(), "DejaVu Sans");
    EXPECT_EQ(Resources::Load<Font>("Fonts/Title"), font);  // cached
    EXPECT_EQ(Font::Load("Fonts/Title"), font);
    try {
        Resources::Load<Font>("Fonts/Broken");
        ADD_FAILURE() << "a broken font loaded";
    } catch (const FormatError& e) {
        EXPECT_NE(std::string(e.what()).find("Fonts/Broken.ttf"), std::string::npos) << e.what();
    }

    auto bundle = AssetBundle::LoadFromMemory(AssetBundle::Build(
        "fonts", {{"fonts/Body.otf", ToBytes(bytes)}, {"fonts/Bad.ttc", ToBytes("junk")}}));
    ASSERT_NE(bundle, nullptr);
    auto body = bundle->LoadAsset<Font>("Body");
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->HasCharacter(U'A'));
    EXPECT_EQ(bundle->LoadAsset<Font>("fonts/Body.otf"), body);
    EXPECT_THROW(bundle->LoadAsset<Font>("Bad"), FormatError);
}

TEST_F(FontTest, FontsByFamilyNameAndByPath) {
    REQUIRE_TEST_FONTS();
    auto a = Font::Load("DejaVu Sans");
    EXPECT_EQ(Font::Load("DejaVu Sans"), a);  // one shared font per family name
    EXPECT_EQ(a->FaceFamilies().front(), "DejaVu Sans");
    EXPECT_EQ(a->FontNames(), std::vector<std::string>{"DejaVu Sans"});
    auto b = Font::Load(DejaVuFile());
    EXPECT_NE(b, a);
    EXPECT_EQ(b->FaceFamilies().front(), "DejaVu Sans");

    auto cjk = Font::CreateDynamicFontFromOSFont(
        std::vector<std::string>{"No Such Family", "WenQuanYi Micro Hei"}, 18);
    EXPECT_EQ(cjk->FontSize(), 18);
    EXPECT_EQ(cjk->FaceFamilies().front(), "WenQuanYi Micro Hei");

    const auto installed = Font::GetOSInstalledFontNames();
    EXPECT_NE(std::find(installed.begin(), installed.end(), "DejaVu Sans"), installed.end());
    EXPECT_NE(std::find(installed.begin(), installed.end(), "WenQuanYi Micro Hei"),
              installed.end());

    auto fallback = Font::GetDefault();
    EXPECT_EQ(Font::GetDefault(), fallback);
    EXPECT_EQ(fallback->FaceFamilies(),
              (std::vector<std::string>{"DejaVu Sans", "WenQuanYi Micro Hei"}));
}

TEST_F(FontTest, MissingOrBrokenFontsAreClearErrorsOrDrawWithTheFallbacks) {
    REQUIRE_TEST_FONTS();
    // A file that is not there, or not a font: an error naming it.
    try {
        Font::FromFile("/no/such/dir/Missing.ttf");
        ADD_FAILURE() << "a missing file loaded";
    } catch (const IOError& e) {
        EXPECT_NE(std::string(e.what()).find("/no/such/dir/Missing.ttf"), std::string::npos);
    }
    EXPECT_THROW(Font::Load("/no/such/dir/Missing.ttf"), IOError);
    struct Bad {
        std::string bytes;
        const char* reason;
    };
    const std::string real = testsupport::ReadText(DejaVuFile());
    const Bad bad[] = {
        {"", "empty"},
        {"garbage garbage garbage", "FreeType"},
        {real.substr(0, 100), "FreeType"},  // cut off
    };
    for (const Bad& b : bad) {
        try {
            Font::FromMemory("x", std::vector<std::uint8_t>(b.bytes.begin(), b.bytes.end()),
                             "bundle:fonts/x.ttf");
            ADD_FAILURE() << "bad font data loaded";
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find("bundle:fonts/x.ttf"), std::string::npos);
            EXPECT_NE(std::string(e.what()).find(b.reason), std::string::npos) << e.what();
        }
    }
    // An installed family that is not there: a warning, and the fallbacks draw.
    ScopedLogCapture log;
    auto font = Font::CreateDynamicFontFromOSFont("No Such Family Anywhere", 16);
    EXPECT_TRUE(log.Sink().Contains("'No Such Family Anywhere' is not installed"));
    EXPECT_EQ(font->FaceFamilies(),
              (std::vector<std::string>{"DejaVu Sans", "WenQuanYi Micro Hei"}));
    EXPECT_TRUE(font->HasCharacter(U'A'));
    EXPECT_TRUE(font->HasCharacter(U'\u4E2D'));
}

TEST_F(FontTest, ACharacterNoFaceHasDrawsTheMissingGlyphBox) {
    REQUIRE_TEST_FONTS();
    Font::SetSearchInstalledFontsForMissingCharacters(false);
    const char32_t unassigned = 0x10FFFD;  // a private-use code point no font here has
    EXPECT_FALSE(m_font->HasCharacter(unassigned));
    const Font::Glyph* glyph = m_font->LookupGlyph(unassigned, 20, FontStyle::Normal);
    const Font::Glyph* notdef = m_font->LookupGlyph(0xFFFF, 20, FontStyle::Normal);
    Font::SetSearchInstalledFontsForMissingCharacters(true);
    EXPECT_EQ(glyph->face, 0);
    EXPECT_EQ(glyph->glyphIndex, 0u);
    EXPECT_TRUE(glyph->hasPixels);
    EXPECT_EQ(glyph->info.advance, notdef->info.advance);
}

}  // namespace
}  // namespace engine::test
