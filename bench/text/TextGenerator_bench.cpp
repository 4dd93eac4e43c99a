// Per-character cost of the text generator with a warm glyph cache (every glyph already
// in the atlas), against the floor: FreeType's own FT_Load_Char and advance loop over the
// same characters at the same size (what any layout on FreeType must at least do once per
// character when it keeps nothing). Each generator run is checked: four vertices per
// UTF-16 unit, or the benchmark reports an error instead of a time.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/TextUtil.h"
#include "engine/ui/Font.h"
#include "engine/ui/TextGenerator.h"

namespace {

constexpr int PX = 20;

const std::string& Latin() {
    static const std::string text =
        "The shell starts the application, keeps its files up to date from the game's "
        "servers, hosts the Lua virtual machine and offers the scripts the services that "
        "they cannot provide themselves. It reads its configuration, asks the platform for "
        "permissions, extracts the resource packages shipped in the installer on first run "
        "and starts the Lua entry script. The scripts then ask the shell to compare the "
        "local versions with the server's, to download changed files or whole packages, "
        "and to extract what arrived. Kerning pairs: AVA To Ta LT Yo AT WA.";
    return text;
}

const std::string& Chinese() {
    // 资源解压中(不消耗流量)... and the loading screen's other labels, repeated.
    static const std::string text = [] {
        const std::string line =
            "\xE8\xB5\x84\xE6\xBA\x90\xE8\xA7\xA3\xE5\x8E\x8B\xE4\xB8\xAD\xEF\xBC\x88\xE4\xB8"
            "\x8D\xE6\xB6\x88\xE8\x80\x97\xE6\xB5\x81\xE9\x87\x8F\xEF\xBC\x89\xE6\xB8\xB8\xE6"
            "\x88\x8F\xE5\x8A\xA0\xE8\xBD\xBD\xE4\xB8\xAD\xE5\x88\x9D\xE5\xA7\x8B\xE8\xB5\x84"
            "\xE6\xBA\x90\xE6\xA3\x80\xE6\xB5\x8B\xE4\xB8\xAD\xE5\xA4\x84\xE7\x90\x86\xE4\xB8"
            "\xAA\xE6\x95\xB0\xE6\x93\x8D\xE4\xBD\x9C\xE8\xBF\x9B\xE5\xBA\xA6\xE3\x80\x82";
        std::string out;
        for (int i = 0; i < 8; ++i) {
            out += line;
        }
        return out;
    }();
    return text;
}

const std::string& Markup() {
    static const std::string text = [] {
        std::string out;
        for (int i = 0; i < 12; ++i) {
            out +=
                "Press <color=#ffcc00><b>Start</b></color> to <size=24>play</size> "
                "<quad size=20 width=1.5> now. ";
        }
        return out;
    }();
    return text;
}

std::string FontFile(const char* family) {
    static const bool initialised = [] {
        FcInit();
        std::atexit(FcFini);
        return true;
    }();
    (void)initialised;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string path;
    FcChar8* file = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        path = reinterpret_cast<const char*>(file);
    }
    if (match != nullptr) {
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}

std::u32string CodePoints(const std::string& utf8) {
    const std::u16string units = engine::Utf8ToUtf16(utf8);
    std::u32string out;
    for (char16_t u : units) {
        out.push_back(u);  // the texts are in the BMP
    }
    return out;
}

const std::string& TextOf(int which) {
    return which == 0 ? Latin() : (which == 1 ? Chinese() : Markup());
}

// FT_Load_Char and the advance, per character, each character from the face that has it.
void BM_FreeTypeLoadCharFloor(benchmark::State& state) {
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    FT_Face latin = nullptr;
    FT_Face cjk = nullptr;
    if (FT_New_Face(library, FontFile("DejaVu Sans").c_str(), 0, &latin) != 0 ||
        FT_New_Face(library, FontFile("WenQuanYi Micro Hei").c_str(), 0, &cjk) != 0) {
        state.SkipWithError("the fonts of scripts/setup are not installed");
        return;
    }
    FT_Set_Pixel_Sizes(latin, 0, PX);
    FT_Set_Pixel_Sizes(cjk, 0, PX);
    const std::u32string text = CodePoints(TextOf(static_cast<int>(state.range(0))));
    std::vector<FT_Face> faceOf;
    for (char32_t c : text) {
        faceOf.push_back(FT_Get_Char_Index(latin, c) != 0 ? latin : cjk);
    }
    for (auto _ : state) {
        FT_Pos pen = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            FT_Face face = faceOf[i];
            if (FT_Load_Char(face, text[i], FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0) {
                pen += face->glyph->advance.x;
            }
        }
        benchmark::DoNotOptimize(pen);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["ns_per_char"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(text.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    FT_Done_Face(latin);
    FT_Done_Face(cjk);
    FT_Done_FreeType(library);
}

// A full generation (markup, glyph lookups, kerning, wrapping at 400 pixels, alignment,
// quads) with every glyph already in the atlas.
void BM_GenerateWarm(benchmark::State& state) {
    const std::string path = FontFile("DejaVu Sans");
    if (path.empty()) {
        state.SkipWithError("the fonts of scripts/setup are not installed");
        return;
    }
    auto font = engine::Font::FromFile(path);
    const std::string& text = TextOf(static_cast<int>(state.range(0)));
    const std::size_t units = engine::Utf8ToUtf16(text).size();
    engine::TextGenerationSettings settings;
    settings.font = font;
    settings.fontSize = PX;
    settings.generationExtents = {400, 10000};
    settings.pivot = {0.5f, 0.5f};
    settings.textAnchor = engine::TextAnchor::MiddleCenter;
    engine::TextGenerator generator;
    generator.Populate(text, settings);  // warms the glyph cache and the atlas
    const int rebuilds = font->AtlasRebuildCount();
    for (auto _ : state) {
        generator.Invalidate();
        generator.Populate(text, settings);
        benchmark::DoNotOptimize(generator.Verts().data());
    }
    if (generator.VertexCount() != static_cast<int>(units * 4)) {
        state.SkipWithError("the generator did not make four vertices per unit");
        return;
    }
    if (font->AtlasRebuildCount() != rebuilds) {
        state.SkipWithError("the atlas was rebuilt while timing: the cache was not warm");
        return;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(units));
    state.counters["ns_per_char"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(units),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The layout generator's measure (preferred height at a width: no quads, no atlas).
void BM_PreferredHeightWarm(benchmark::State& state) {
    const std::string path = FontFile("DejaVu Sans");
    if (path.empty()) {
        state.SkipWithError("the fonts of scripts/setup are not installed");
        return;
    }
    auto font = engine::Font::FromFile(path);
    const std::string& text = TextOf(static_cast<int>(state.range(0)));
    const std::size_t units = engine::Utf8ToUtf16(text).size();
    engine::TextGenerationSettings settings;
    settings.font = font;
    settings.fontSize = PX;
    settings.generationExtents = {400, 0};
    engine::TextGenerator generator;
    generator.GetPreferredHeight(text, settings);
    for (auto _ : state) {
        generator.Invalidate();
        benchmark::DoNotOptimize(generator.GetPreferredHeight(text, settings));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(units));
    state.counters["ns_per_char"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(units),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 0: English prose, 1: Chinese, 2: rich-text markup with a quad.
BENCHMARK(BM_FreeTypeLoadCharFloor)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_GenerateWarm)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_PreferredHeightWarm)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
