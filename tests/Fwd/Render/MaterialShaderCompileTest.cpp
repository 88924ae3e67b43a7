/*
 * Compiles the main material shader under a list of variant keys and checks that each compiled
 * effect holds every technique in `kTechniques`. Each key goes through `Preprocess` in turn on the
 * main thread, then `Compile` on one of three workers, and finally `MissingTechniques` once all
 * workers have joined. A `Variant` carries the state between these steps, and its error text
 * doubles as the signal to skip the compile.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Fwd/Shader.h"
#include "Platform/Effects/EffectBlob.h"

namespace Halvenmark::Fwd {
namespace {

// Generated shading code as the shading nodes write it: the three stage
// functions, calling the procedural helpers.
const char* kShadingNodeCode = R"(float4x4 GridTransform0;
float GridWidth1;
float BlendAmount2;
void EvaluateVertexShadingNodes(inout float3 worldPosition, float3 localPosition, float3 viewPosition, inout float2 uv, inout float3 worldNormal, inout float4 colour) {
	colour.g = EvaluateGradientFunc(mul(float4(localPosition.xyz,1.0f),GridTransform0).y, 0.0f, 1.0f, 2.0f);
}
void EvaluateTessellationShadingNodes(inout float3 worldPosition, float3 localPosition, float3 viewPosition, inout float2 uv, inout float3 worldNormal, inout float4 colour) {
}
void EvaluatePixelShadingNodes(inout float3 worldPosition, float3 localPosition, float3 viewPosition, inout float2 uv, inout float3 worldNormal, inout float4 colour) {
	colour = lerp(colour, EvaluateGrid1(mul(float4(worldPosition.xyz,1.0f),GridTransform0), GridWidth1, 0.5f, 1.0f), BlendAmount2);
	colour.r *= EvaluateFractalNoiseMarble(float4(uv.xy,0,1.0f), 0.1f, 1.0f, 2.0f, 1.0f, 4);
}
)";

// Looked up by name in every variant, so a technique may not be compiled out under some feature:
// it has to exist under all the keys tested.
const char* const kTechniques[] = {"ColorNormal",
                                   "PickingMain",
                                   "LinesDefault",
                                   "LinesExpandedDefault",
                                   "PointsDefault",
                                   "ForwardZPrePass",
                                   "Alpha",
                                   "AlphaOIT",
                                   "Shadow",
                                   "PointShadow",
                                   "DeepOpaqueShadow",
                                   "DeferredGBufferPass",
                                   "DeferredZPrePass",
                                   "RenderPixelCountsPass",
                                   "RenderPixelSamplesPass",
                                   "RenderNormalDepthSamplesPass",
                                   "CopyTriangleOctreeGeometry",
                                   "RenderVoxelGeometry",
                                   "RenderVoxelGeometryWireframe",
                                   "RenderGeneratePoints",
                                   "RenderVoxelConeGeometry"};

// One variant on its way: preprocessed on the main thread, compiled on a
// worker as the precompile threads do, then checked on the main thread.
struct Variant
{
    // Created by `Preprocess` and used again by `Compile`, because the effect itself holds the
    // preprocessed text.
    Core::Ref<BaseShader> effect;
    // Empty while all is well. The first step that fails fills it, and the test prints it.
    std::string errors;
    // Stays empty if preprocessing failed or the compiler gave no result.
    std::optional<std::vector<uint8_t>> blob;
};

void Preprocess(const Shader& shader, const ShaderVariantKey& key, Variant& variant)
{
    D3D11::ShaderMacro defines[kMaxShaderDefines];
    shader.BuildDefines(key, defines);
    // A key without procedural code passes null rather than a pointer to an empty string.
    // Otherwise the pointer refers to the key's own string, so the key must outlive this call.
    ShaderInclude includes(key.m_proceduralCode.empty() ? nullptr : key.m_proceduralCode.c_str());
    variant.effect = Core::MakeRefAdopted(new BaseShader);
    const std::string_view source = shader.GetSource();
    // The prefix tells a preprocessing failure from a compiler error when the test prints the
    // text.
    if (!variant.effect->Preprocess("UnknownShader", source.data(), source.size(), &includes, defines))
        variant.errors = "preprocessing: " + variant.effect->GetLastError();
}

void Compile(Variant& variant)
{
    // Leaves the preprocessing error in place; compiling anyway would replace it with a less
    // useful one.
    if (!variant.errors.empty())
        return;
    const std::string& text = variant.effect->GetPreprocessedSource();
    variant.blob = variant.effect->CompileToBlob("UnknownShader", text.data(), text.size());
    if (!variant.blob)
        variant.errors = variant.effect->GetLastError();
}

// The techniques the compiled effect lacks.
std::vector<std::string> MissingTechniques(const Variant& variant)
{
    std::vector<std::string> missing;
    Platform::Effects::CompiledEffect compiled;
    std::string errors;
    // The blob is tested first, since reading it is only possible when there is one. A variant
    // that failed yields this single entry instead of the whole list of techniques.
    if (!variant.blob ||
        !Platform::Effects::EffectBlob::Read(variant.blob->data(), variant.blob->size(), compiled, errors))
        return {"(no effect)"};
    for (const char* technique : kTechniques)
        if (compiled.FindTechnique(technique) < 0)
            missing.push_back(technique);
    return missing;
}

// Every technique exists and compiles under each feature alone, under the
// multi-viewport count, and under the masks the element draws produce.
TEST(MaterialShaderCompileTest, EveryTechniqueCompilesUnderEachFeatureAndTheDrawsMasks)
{
    DefaultShaderInstance instance;
    const Shader& shader = instance.Get();

    struct Case
    {
        std::string what;
        ShaderVariantKey key;
    };
    std::vector<Case> cases;
    cases.push_back({"no feature", {}});
    // Walks all 32 bits of the feature mask, so a feature added later on a free bit is covered
    // without touching this loop.
    for (uint32_t bit = 0; bit < 32; ++bit)
    {
        const uint32_t mask = 1u << bit;
        // Only the shading-nodes feature needs generated functions to call; the other bits compile
        // with no procedural code.
        const std::string code = mask == kFeatureShadingNodes ? kShadingNodeCode : "";
        cases.push_back({GetFeatureDefineName(mask), {mask, 0, 0, code}});
    }
    // The key's third value carries the viewport count here, with no feature bit set.
    cases.push_back({"three viewports", {0, 0, 3, {}}});
    // What mesh draws ask for: a lit, normal-mapped, deformed mesh with
    // coloured clones; a tessellated displaced one; the voxel passes; a
    // dithered one under a UV camera with motion blur and every texture.
    cases.push_back({"lit deformed clones",
                     {kFeatureDeformers | kFeatureUseLighting | kFeatureNormalMapping | kFeatureInstancedTransform |
                          kFeatureInstancedColour | kFeatureSpecularMap | kFeatureDiffuseMap,
                      0, 0, {}}});
    cases.push_back({"tessellated displaced",
                     {kFeatureTessellation | kFeatureDisplacementMapping | kFeatureUseLighting |
                          kFeatureRoughnessTexture | kFeatureFertilizer,
                      0, 0, {}}});
    cases.push_back({"voxels", {kFeatureRenderToVoxels | kFeatureUseLighting | kFeatureColourTexture, 0, 0, {}}});
    cases.push_back({"everything textured under a UV camera",
                     {kFeatureAlphaDither | kFeatureUvCamera | kFeatureMotionBlur | kFeatureColourTexture |
                          kFeatureAlphaTexture | kFeatureUvRemapTexture | kFeatureMetallicnessTexture |
                          kFeatureEmissivenessMap | kFeatureObjectSpaceNormalMaps | kFeatureParallaxMapping |
                          kFeatureMappingEnabled | kFeatureMappingPerPixel | kFeatureUvCrop,
                      0, 0, {}}});
    cases.push_back({"tessellated across viewports with shading nodes",
                     {kFeatureTessellation | kFeatureShadingNodes | kFeatureInstancedTransform, 0, 2,
                      kShadingNodeCode}});

    // Sized before any thread starts. Workers write to separate elements by index, so the vector
    // must not grow while they run and needs no lock.
    std::vector<Variant> variants(cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        Preprocess(shader, cases[i].key, variants[i]);
    // Each variant compiles in a child process of its own; a few at a time.
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    // Three workers bound how many compiles run at once.
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&] {
            // The atomic increment hands each index to one worker. Every worker stops on its first
            // index past the end, so with 39 cases the counter finishes at 42.
            for (size_t i = next++; i < cases.size(); i = next++)
                Compile(variants[i]);
        });
    // Joining makes the workers' results visible to this thread, so the checks below must stay
    // after it.
    for (std::thread& worker : workers)
        worker.join();

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].what);
        // These are expectations rather than assertions, so one broken variant does not hide the
        // results of the rest.
        EXPECT_EQ(variants[i].errors, "");
        EXPECT_EQ(MissingTechniques(variants[i]), std::vector<std::string>{});
    }
}

} // namespace
} // namespace Halvenmark::Fwd
