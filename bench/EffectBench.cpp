// Effect layer costs: compiling one entry point (first in the process and
// warm), the front end alone, and loading a ten-technique effect from its
// blob. Program creation and pass application need the GPU device.

#include "Platform/Effects/EffectBlob.h"
#include "Platform/Effects/EffectCompiler.h"
#include "Platform/Effects/EffectParser.h"

#include "HeapAccounting.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Halvenmark::Platform::Effects;

namespace {

// Measures effect source on its way from text to a loaded object: preprocessing and parsing alone,
// full compilation, and reading back a stored blob. Small fixed sources give the cost of one entry
// point, and a generated text with ten techniques gives the cost of a larger effect. A hostile
// macro text checks that preprocessing stops with an error and records its peak heap use.
// Registration order matters, because the first benchmark is meant to meet the compiler cold.
const char* const kOneEntry = R"(
cbuffer Frame { float4x4 WorldViewProj; float4 Tint; }
struct VSIn { float3 pos : POSITION; float2 uv : TEXCOORD0; };
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VSOut VS(VSIn i) { VSOut o; o.pos = mul(float4(i.pos, 1), WorldViewProj); o.uv = i.uv; return o; }
technique11 T { pass { SetVertexShader(CompileShader(vs_5_0, VS())); } }
)";

// A pixel shader that samples: it compiles twice (samplers are folded into
// the textures on the second run).
const char* const kSampling = R"(
Texture2D Image;
SamplerState Linear { Filter = MIN_MAG_MIP_LINEAR; };
float4 Tint;
float4 PS(float4 p : SV_Position, float2 uv : TEXCOORD0) : SV_Target { return Image.Sample(Linear, uv) * Tint; }
technique11 T { pass { SetPixelShader(CompileShader(ps_5_0, PS())); } }
)";

// Ten techniques over distinct vertex and pixel entry points.
std::string TenTechniques()
{
    std::string text = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4 Params[10] : PARAMS;
Texture2D Image : IMAGE;
SamplerState Linear { Filter = MIN_MAG_MIP_LINEAR; };
BlendState Add { BlendEnable[0] = TRUE; SrcBlend = ONE; DestBlend = ONE; };
DepthStencilState NoDepth { DepthEnable = FALSE; };
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
)";
    // The index goes into the names, the position scale and the Params subscript, so no two entry
    // points share a body. Params has 10 elements and i ends at 9; more techniques need a larger
    // array.
    for (int i = 0; i < 10; ++i)
    {
        const std::string n = std::to_string(i);
        text += "VSOut VS" + n + "(float3 p : POSITION, float2 uv : TEXCOORD0) { VSOut o; o.pos = mul(float4(p * " + n +
                ", 1), WorldViewProj); o.uv = uv; return o; }\n";
        text += "float4 PS" + n + "(VSOut i) : SV_Target { return Image.Sample(Linear, i.uv) * Params[" + n + "]; }\n";
        text += "technique11 T" + n + " { pass P0 { SetVertexShader(CompileShader(vs_5_0, VS" + n +
                "())); SetPixelShader(CompileShader(ps_5_0, PS" + n +
                "())); SetBlendState(Add, float4(0, 0, 0, 0), 0xFFFFFFFF); SetDepthStencilState(NoDepth, 0); } }\n";
    }
    return text;
}

EffectCompileOptions Options()
{
    // Static because the options keep only its address, which must stay valid after this function
    // returns. Nothing is added to it, so the sources here cannot rely on includes.
    static MemoryIncludeSource none;
    EffectCompileOptions options;
    options.includes = &none;
    return options;
}

// Must stay the first benchmark of the program: it measures the compiler's
// one-time start-up (built-in symbol tables) with the first entry point.
void BM_CompileFirstEntryPointInProcess(benchmark::State& state)
{
    for (auto _ : state)
    {
        CompiledEffect effect;
        std::string errors;
        if (!EffectCompiler::Compile("one.fx", kOneEntry, Options(), effect, errors))
            state.SkipWithError(errors.c_str());
    }
}
// Start-up happens once per process, so a single iteration is fixed; more would average it away
// among warm compiles.
BENCHMARK(BM_CompileFirstEntryPointInProcess)->Iterations(1)->Unit(benchmark::kMillisecond);

// Same source and options as the first benchmark, so the difference between the two is the
// start-up cost. If a filter leaves that one out, the first compile here pays for it instead.
void BM_CompileEntryPointWarm(benchmark::State& state)
{
    for (auto _ : state)
    {
        CompiledEffect effect;
        std::string errors;
        if (!EffectCompiler::Compile("one.fx", kOneEntry, Options(), effect, errors))
            state.SkipWithError(errors.c_str());
    }
}
BENCHMARK(BM_CompileEntryPointWarm)->Unit(benchmark::kMillisecond);

// Runs the same steps as the warm benchmark above on a source that takes the second compile run,
// and so shows what sampling adds.
void BM_CompileSamplingEntryPointWarm(benchmark::State& state)
{
    for (auto _ : state)
    {
        CompiledEffect effect;
        std::string errors;
        if (!EffectCompiler::Compile("sampling.fx", kSampling, Options(), effect, errors))
            state.SkipWithError(errors.c_str());
    }
}
BENCHMARK(BM_CompileSamplingEntryPointWarm)->Unit(benchmark::kMillisecond);

void BM_FrontEndTenTechniques(benchmark::State& state)
{
    // Built outside the loop, so that joining the strings is not timed.
    const std::string text = TenTechniques();
    for (auto _ : state)
    {
        PreprocessedSource source;
        ParsedEffect parsed;
        std::string errors;
        // Parse runs only if Preprocess succeeded, since it reads the source that step fills;
        // either failure leaves its message in errors.
        if (!EffectCompiler::Preprocess("ten.fx", text, Options(), source, errors) ||
            !EffectParser::Parse(source, parsed, errors))
            state.SkipWithError(errors.c_str());
        benchmark::DoNotOptimize(parsed);
    }
    // The rate is in bytes of the original text, before any macro or include is expanded.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FrontEndTenTechniques)->Unit(benchmark::kMicrosecond);

// Self-referencing macros that multiply their argument at every level, then
// invocations that never close (the effect-source fuzz corpus holds the same
// text): the front end must give up at its bound, quickly and small.
const char* const kSelfMultiplying = R"(// Self-referencing macros whose every level multiplies its argument, used
// nested, then invocations whose arguments never close. Preprocessing must
// stop at a bound, quickly, with an error that names it.
cbuffer Frame { float4x4 WorldViewProjection; float Time; };
#define A(x) A(x x x x x x x x x x x x x x x x)
#define B(x) A(x) B(x) A(
#define C(x) C(x C(
float4 Shade(float4 p : POSITION) : SV_Position
{
    return mul(p, WorldViewProjection) * B(B(B(B(B(A(A(A(A(A(Time))))))))));
}
C(C(C(C(C(1)))))
A(B(C(A(B(C(A(B(C(A(B(C(
A(B(C(A(B(C(A(B(C(A(B(C(
A(B(C(A(B(C(A(B(C(A(B(C(
A(B(C(A(B(C(A(B(C(A(B(C(
A(B(C(A(B(C(A(B(C(A(B(C(
A(B(C(A(B(C(A(B(C(A(B(C(
A(B(C(A(B(C(A(B(C(A(B(C(
A(B(C(A(B(C(A(B(C(A(B(C(
)";

// Success is reversed here: Preprocess must return false, and a true result is reported as the
// error. The time is therefore the cost of reaching the bound and giving up.
void BM_FrontEndSelfMultiplyingMacros(benchmark::State& state)
{
    const std::string text = kSelfMultiplying;
    int64_t peak = 0;
    for (auto _ : state)
    {
        // Reset in every iteration, with the baseline read before source and errors exist, so the
        // difference covers what this one call adds.
        Halvenmark::Bench::ResetPeakHeapBytes();
        const int64_t before = Halvenmark::Bench::LiveHeapBytes();
        PreprocessedSource source;
        std::string errors;
        if (EffectCompiler::Preprocess("self.fx", text, Options(), source, errors))
            state.SkipWithError("the macros expanded without limit");
        // Keeps the worst iteration rather than the last or the mean.
        peak = std::max(peak, Halvenmark::Bench::PeakHeapBytes() - before);
        benchmark::DoNotOptimize(errors);
    }
    // The unit is 1 << 20 bytes, so a peak of 3145728 is shown as 3.
    state.counters["peak_heap_MB"] = double(peak) / (1 << 20);
}
BENCHMARK(BM_FrontEndSelfMultiplyingMacros)->Unit(benchmark::kMillisecond);

// Each iteration compiles ten vertex and ten pixel entry points. BM_FrontEndTenTechniques uses the
// same text, so subtracting its time leaves roughly what follows parsing.
void BM_CompileTenTechniques(benchmark::State& state)
{
    const std::string text = TenTechniques();
    for (auto _ : state)
    {
        CompiledEffect effect;
        std::string errors;
        if (!EffectCompiler::Compile("ten.fx", text, Options(), effect, errors))
            state.SkipWithError(errors.c_str());
    }
}
BENCHMARK(BM_CompileTenTechniques)->Unit(benchmark::kMillisecond);

void BM_BlobLoadTenTechniques(benchmark::State& state)
{
    CompiledEffect effect;
    std::string errors;
    // Compiling and writing the blob are preparation and stay outside the timed loop. The return
    // on failure keeps an incomplete effect from being written and then measured.
    if (!EffectCompiler::Compile("ten.fx", TenTechniques(), Options(), effect, errors))
    {
        state.SkipWithError(errors.c_str());
        return;
    }
    const std::vector<uint8_t> blob = EffectBlob::Write(effect);
    // Reuse one effect object, as the warm path of a loader would.
    CompiledEffect loaded;
    for (auto _ : state)
    {
        if (!EffectBlob::Read(blob.data(), blob.size(), loaded, errors))
            state.SkipWithError(errors.c_str());
        benchmark::DoNotOptimize(loaded);
    }
    // Here the rate is in blob bytes, not source text, so it does not compare directly with the
    // front-end rate.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * blob.size()));
    state.counters["blob_bytes"] = static_cast<double>(blob.size());
}
BENCHMARK(BM_BlobLoadTenTechniques)->Unit(benchmark::kMicrosecond);

} // namespace
