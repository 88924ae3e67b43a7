// The text node regenerating 1,000 characters a frame on the GPU: the CPU
// layout, the character upload and the generator's dispatches, up to the
// GPU having finished.

#include "BenchRenderDevice.h"
#include "DirectGl.h"

#include "Core/Font/FontCache.h"
#include "Fwd/Geometry/TextNode.h"
#include "Fwd/Render/RenderContext.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;

constexpr size_t kCharacters = 1000;

std::wstring SampleText()
{
    const std::wstring pattern = L"The quick brown fox jumps over the lazy dog 0123456789 ";
    std::wstring text;
    while (text.size() < kCharacters)
        text += pattern;
    text.resize(kCharacters);
    return text;
}

void BM_TextRegenerate1000(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        return state.SkipWithError("test font missing");
    Core::FontCache font;
    auto copy = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    font.SetData(std::move(copy), bytes.size());
    {
        Fwd::TextNode node;
        node.m_sizeScale = 0.01f;
        node.m_extrudeAmount.SetValue(0.5f);
        node.m_extrudeAmount.m_currentValue = 0.5f;
        node.SetFontAndText(&font, 32, 0, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, SampleText());
        Fwd::RenderContext ctx;
        // Two warm-up frames bring the effect and the cached buffers in.
        for (int i = 0; i < 2; ++i)
        {
            node.ReleaseGeneratedBuffers();
            if (!node.GenerateTextGeometry(ctx))
                return state.SkipWithError("no geometry");
        }
        glFinish();
        for (auto _ : state)
        {
            node.ReleaseGeneratedBuffers();
            node.GenerateTextGeometry(ctx);
            glFinish();
        }
        state.counters["vertices"] = double(node.m_layout.m_totalVertices);
        state.counters["faces"] = double(node.m_layout.m_totalFaces);
    }
}
BENCHMARK(BM_TextRegenerate1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
