// The main material shader's variants: compiling one from its preprocessed
// text against reading the same variant back from its compiled blob, which
// is what the blob cache and the variant sets save.

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Fwd/Shader.h"
#include "Platform/Effects/EffectBlob.h"
#include "Platform/Effects/EffectCompiler.h"

namespace {

using namespace Halvenmark;

// The preprocessed text of a variant: the plain one, or a lit one with
// textures, normal maps and clones.
std::string PreprocessedVariant(uint32_t mask)
{
    Fwd::DefaultShaderInstance instance;
    Fwd::ShaderVariantKey key;
    key.m_featureMask = mask;
    D3D11::ShaderMacro defines[Fwd::kMaxShaderDefines];
    instance.Get().BuildDefines(key, defines);
    Fwd::ShaderInclude includes;
    auto shader = Core::MakeRefAdopted(new Fwd::BaseShader);
    // The view owns no characters, so the text behind it must stay valid until Preprocess has
    // returned.
    const std::string_view source = instance.Get().GetSource();
    // Failure is reported as an empty string, with no error text of its own.
    if (!shader->Preprocess("UnknownShader", source.data(), source.size(), &includes, defines))
        return {};
    return shader->GetPreprocessedSource();
}

const uint32_t kLitMask = Fwd::kFeatureUseLighting | Fwd::kFeatureColourTexture | Fwd::kFeatureNormalMapping |
                          Fwd::kFeatureInstancedTransform | Fwd::kFeatureInstancedColour;

bool Compile(const std::string& text, Platform::Effects::CompiledEffect& effect)
{
    Platform::Effects::EffectCompileOptions options;
    // The text has already been through PreprocessedVariant, so an include source with nothing in
    // it is enough. The options hold only its address, so it has to outlive the Compile call
    // below.
    Platform::Effects::MemoryIncludeSource none;
    options.includes = &none;
    std::string errors;
    return Platform::Effects::EffectCompiler::Compile("UnknownShader", text, options, effect, errors);
}

void BM_MaterialVariantCompile(benchmark::State& state)
{
    // Argument 0 selects mask 0 and argument 1 selects kLitMask. The text is made before the loop,
    // so preprocessing stays out of the timing.
    const std::string text = PreprocessedVariant(state.range(0) ? kLitMask : 0);
    for (auto _ : state)
    {
        // A new result for each pass keeps one compile from reusing another's output; its
        // construction and destruction are timed too.
        Platform::Effects::CompiledEffect effect;
        if (!Compile(text, effect))
        {
            // SkipWithError does not leave the loop by itself, so the return must follow it.
            state.SkipWithError("the variant does not compile");
            return;
        }
        benchmark::DoNotOptimize(effect.shaders.size());
    }
}
// The fixed count of three replaces the library's own search for an iteration count.
BENCHMARK(BM_MaterialVariantCompile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MaterialVariantFromBlob(benchmark::State& state)
{
    Platform::Effects::CompiledEffect compiled;
    // The compile runs once as setup; the loop times only the read from memory, with no file
    // access.
    if (!Compile(PreprocessedVariant(state.range(0) ? kLitMask : 0), compiled))
    {
        state.SkipWithError("the variant does not compile");
        return;
    }
    const std::vector<uint8_t> blob = Platform::Effects::EffectBlob::Write(compiled);
    for (auto _ : state)
    {
        Platform::Effects::CompiledEffect effect;
        std::string errors;
        benchmark::DoNotOptimize(Platform::Effects::EffectBlob::Read(blob.data(), blob.size(), effect, errors));
    }
    state.counters["blob_bytes"] = double(blob.size());
}
BENCHMARK(BM_MaterialVariantFromBlob)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
