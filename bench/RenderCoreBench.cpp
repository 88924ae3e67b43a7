// The engine effect class's per-draw costs: finding a parameter by semantic
// and by name (allocation-free map lookups), resolving a semantic to its id,
// and binding twenty context values before a draw.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Base/Ref.h"
#include "D3D11/RenderDevice.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

namespace {

using namespace Halvenmark;

// Twenty context semantics and forty variables of the effect's own.
const char* const kSemantics[20] = {
    "world",      "view",        "projection",   "worldviewprojection", "viewprojection", "worldinverse",
    "eyeposition", "time",       "fognear",      "fogfar",              "fogcolour",      "materialcolour",
    "objectindex", "CAMERANEAR", "CAMERAFAR",    "CAMERABACKPROJECT",   "CLONETRANSFORM", "OBJECTLINETHICKNESS",
    "UVCROP",     "CURRENTEYEINDEX"};

// Builds the effect source in memory: C0 to C19 carry the semantics of kSemantics in order, Own0
// to Own39 carry OWNPARAMETER0 to OWNPARAMETER39, and one compute pass reads a few of them.
std::string EffectText()
{
    std::string text = "RWStructuredBuffer<float4> Out : PROBEOUT;\n";
    // Runs parallel to kSemantics, so an entry moved in one array must move in the other. Index 12
    // pairs int with objectindex, and index 19 pairs uint with CURRENTEYEINDEX.
    const char* types[20] = {"float4x4", "float4x4", "float4x4", "float4x4", "float4x4", "float4x4", "float3",
                             "float",    "float",    "float",    "float4",   "float4",   "int",      "float",
                             "float",    "float4",   "float4x4", "float",    "float4",   "uint"};
    for (int i = 0; i < 20; ++i)
        text += std::string(types[i]) + " C" + std::to_string(i) + " : " + kSemantics[i] + ";\n";
    for (int i = 0; i < 40; ++i)
        text += "float4 Own" + std::to_string(i) + " : OWNPARAMETER" + std::to_string(i) + ";\n";
    text += "[numthreads(1, 1, 1)] void CS() { Out[0] = float4(C0[0][0] + C7 + Own0.x + Own39.x, 0, 0, 0); }\n";
    text += "technique11 T { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }\n";
    return text;
}

struct Fixture
{
    Core::Ref<Platform::Gpu::Device> device;
    Core::Ref<Platform::Gpu::DeviceContext> context;
    std::unique_ptr<D3D11::RenderDevice> renderDevice;
    Core::Ref<Fwd::BaseShader> shader;

    // Does the setup once and reports whether an effect exists. A setup that stops before the
    // shader is made leaves shader null, so the next benchmark tries again; a shader without an
    // effect is kept, and later calls return false without compiling again.
    bool Open()
    {
        if (shader)
            return shader->GetEffect() != nullptr;
        Platform::Gpu::CreateDevice(nullptr, nullptr, &device, nullptr, &context);
        if (!device)
            return false;
        renderDevice = std::make_unique<D3D11::RenderDevice>();
        if (!renderDevice->OpenWithDevice(device.Get(), context.Get()))
            return false;
        shader = Core::MakeRefAdopted(new Fwd::BaseShader());
        const std::string text = EffectText();
        shader->CreateFromMemory("bench.fx", text.data(), text.size(), nullptr, nullptr, 0);
        return shader->GetEffect() != nullptr;
    }
};

Fixture& Shared()
{
    // Constructed on the first call, so the benchmarks that need an effect share one compiled
    // copy.
    static Fixture fixture;
    return fixture;
}

void BM_GetParamBySemantic(benchmark::State& state)
{
    if (!Shared().Open())
        return state.SkipWithError("no GPU device or effect");
    Fwd::BaseShader& shader = *Shared().shader;
    int i = 0;
    // The strings are built before the loop, which keeps their construction out of the timing. i &
    // 3 cycles through the four: i = 5 picks index 1, CAMERABACKPROJECT.
    const std::string keys[4] = {"OWNPARAMETER17", "CAMERABACKPROJECT", "OWNPARAMETER3", "UVCROP"};
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(shader.GetParamBySemantic(keys[i & 3]));
        ++i;
    }
}
BENCHMARK(BM_GetParamBySemantic);

void BM_GetParamByName(benchmark::State& state)
{
    if (!Shared().Open())
        return state.SkipWithError("no GPU device or effect");
    Fwd::BaseShader& shader = *Shared().shader;
    int i = 0;
    // These are the variables that carry the four semantics looked up above, in the same order:
    // C15 has CAMERABACKPROJECT and C18 has UVCROP.
    const char* keys[4] = {"Own17", "C15", "Own3", "C18"};
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(shader.GetParamByName(keys[i & 3]));
        ++i;
    }
}
BENCHMARK(BM_GetParamByName);

// GetSemanticId is static, so this benchmark needs neither device nor effect.
void BM_GetSemanticId(benchmark::State& state)
{
    int i = 0;
    const char* keys[4] = {"WorldViewProjection", "OBJECTLINESILHOUETTEFADE", "campos", "NOTINTHETABLE"};
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(Fwd::BaseShader::GetSemanticId(keys[i & 3]));
        ++i;
    }
}
BENCHMARK(BM_GetSemanticId);

void BM_BindTwentyContextSemantics(benchmark::State& state)
{
    if (!Shared().Open())
        return state.SkipWithError("no GPU device or effect");
    Fwd::BaseShader& shader = *Shared().shader;
    Fwd::RenderContext ctx;
    ctx.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    ctx.UpdateViewProjection();
    ctx.UpdateWorldMatrices();
    for (auto _ : state)
    {
        shader.BindContextParameters(ctx, shader.GetSemanticBindings());
        // Alters one context value after each bind, so successive iterations do not start from an
        // identical context.
        ctx.m_time += 0.01f;
    }
    // Shows how many bindings the effect really yielded, to be held against the twenty in the
    // benchmark's name.
    state.counters["bindings"] = shader.GetSemanticBindings().GetCount();
}
BENCHMARK(BM_BindTwentyContextSemantics);

} // namespace
