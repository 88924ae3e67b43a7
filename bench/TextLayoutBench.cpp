/*
 * Times two walks over the same text, each on its own Fixture built before the timed loop. The
 * fixture reads a font file, hands its bytes to a font cache and gives a text node that cache and
 * the sample text. If the file can't be read the node is never set up, so both benchmarks test
 * GetFontInstance first and skip with an error.
 */
#include "Core/Font/Font.h"
#include "Core/Font/FontCache.h"
#include "Core/Font/Glyph.h"
#include "Scenegraph/Text/TextNode.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// The text node's CPU layout of 10,000 characters beside a plain loop that
// sums the same glyphs' advances and kerning.

namespace {

using namespace Halvenmark;

constexpr size_t kCharacters = 10000;

std::vector<uint8_t> ReadFont()
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Words of varied length on lines of about 80 characters.
std::wstring SampleText()
{
    const std::wstring words[] = {L"Quick", L"brown", L"foxes", L"jump", L"over", L"the", L"lazy", L"dog,",
                                  L"AVA", L"Wy", L"typography"};
    std::wstring text;
    size_t line = 0;
    // The last word may overshoot kCharacters, so the resize below trims the text to the exact
    // length, possibly in mid-word.
    for (size_t i = 0; text.size() < kCharacters; ++i)
    {
        const std::wstring& word = words[i % std::size(words)];
        text += word;
        // The count includes the separator, and the break follows the word that passes 80: 80 plus
        // "typography" and its newline gives 91 at most.
        line += word.size() + 1;
        text += line > 80 ? L'\n' : L' ';
        if (line > 80)
            line = 0;
    }
    text.resize(kCharacters);
    return text;
}

struct Fixture
{
    Fixture()
    {
        const std::vector<uint8_t> bytes = ReadFont();
        if (bytes.empty())
            return;
        auto copy = std::make_unique<uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), copy.get());
        cache.SetData(std::move(copy), bytes.size());
        node.SetFontAndText(&cache, 32, 0, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, SampleText());
    }
    // Declared before the node, which is given its address, so the cache is destroyed after the
    // node.
    Core::FontCache cache;
    Scenegraph::TextNode node;
};

void BM_TextNodeLayout(benchmark::State& state)
{
    Fixture f;
    if (!f.node.GetFontInstance())
    {
        state.SkipWithError("test font missing");
        return;
    }
    Scenegraph::TextLayout layout;
    for (auto _ : state)
    {
        f.node.LayoutText(layout, nullptr);
        benchmark::DoNotOptimize(layout.m_records.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kCharacters));
}
BENCHMARK(BM_TextNodeLayout)->Unit(benchmark::kMicrosecond);

// The yardstick: per character a kerning look-up and a glyph's advance,
// nothing else.
void BM_PlainAdvanceLoop(benchmark::State& state)
{
    Fixture f;
    Core::Font* font = f.node.GetFontInstance();
    if (!font)
    {
        state.SkipWithError("test font missing");
        return;
    }
    const std::wstring& text = f.node.GetText();
    for (auto _ : state)
    {
        float x = 0.0f;
        for (size_t i = 0; i < text.size(); ++i)
        {
            const uint32_t c = static_cast<uint32_t>(text[i]);
            if (i > 0)
                x += font->GetKerning(static_cast<uint32_t>(text[i - 1]), c).x;
            // A null glyph adds nothing. Newlines are looked up like other characters and never
            // reset x, so the sum runs on across lines.
            if (const Core::Glyph* glyph = font->GetGlyph(c, false))
                x += static_cast<float>(glyph->GetAdvanceX());
        }
        benchmark::DoNotOptimize(x);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kCharacters));
}
BENCHMARK(BM_PlainAdvanceLoop)->Unit(benchmark::kMicrosecond);

} // namespace
