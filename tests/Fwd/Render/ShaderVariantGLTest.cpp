/*
 * Compiles variants of one small HLSL effect on a real device and checks each by running it. A
 * test asks a Shader for a variant by key, then Run dispatches the technique the variant picks for
 * a pass and reads back two words: the features its defines switched on and the number of the
 * entry point. Comparing those words shows which code was compiled and which technique was chosen.
 * Captured reports show when a compile took place, and a stream round trip covers stored variants.
 * Without a device the tests skip.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/File/MemStream.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/InputLayout.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Shader.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

// A small uber-shader: every technique writes the features its defines
// switched on and its own number.
constexpr const char* kUberSource = R"(
bool CompileSwitches < string Switch0 = "OUTLINE"; string Switch1 = "NO_ALPHA"; string Switch2 = "BROKEN"; > = false;
RWStructuredBuffer<uint> Out : PROBEOUT;
#ifdef USE_SHADING_NODES
#include "GeneratedProceduralShaderCode.h"
#endif
#ifdef BROKEN
this does not compile
#endif
uint Features()
{
    uint f = 0;
#ifdef USE_LIGHTING
    f |= 1;
#endif
#ifdef INSTANCED_COLOUR
    f |= 2;
#endif
#ifdef OUTLINE
    f |= 4;
#endif
#ifdef NUM_MULTI_VIEWPORTS
    f |= NUM_MULTI_VIEWPORTS << 8;
#endif
#ifdef USE_SHADING_NODES
    f |= ProceduralValue() << 16;
#endif
    return f;
}
[numthreads(1, 1, 1)] void CSColour() { Out[0] = Features(); Out[1] = 100; }
[numthreads(1, 1, 1)] void CSAlpha() { Out[0] = Features(); Out[1] = 101; }
[numthreads(1, 1, 1)] void CSShadow() { Out[0] = Features(); Out[1] = 102; }
[numthreads(1, 1, 1)] void CSPicking() { Out[0] = Features(); Out[1] = 120; }
technique11 ColorNormal { pass { SetComputeShader(CompileShader(cs_5_0, CSColour())); } }
#ifndef NO_ALPHA
technique11 Alpha { pass { SetComputeShader(CompileShader(cs_5_0, CSAlpha())); } }
#endif
technique11 Shadow { pass { SetComputeShader(CompileShader(cs_5_0, CSShadow())); } }
technique11 PickingMain { pass { SetComputeShader(CompileShader(cs_5_0, CSPicking())); } }
technique11 RenderToVolume { pass { SetComputeShader(CompileShader(cs_5_0, CSColour())); } }
)";

// A report counts once however often the text occurs in it, so the result is a number of reports,
// not of matches.
size_t CountOf(const std::vector<TestSupport::CapturedReport>& reports, const std::string& text)
{
    size_t count = 0;
    for (const TestSupport::CapturedReport& report : reports)
        count += report.text.find(text) != std::string::npos ? 1 : 0;
    return count;
}

class ShaderVariantGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // The local string dies on return, while variants compile later when a test asks for them, so
    // this relies on Shader keeping the text it was given.
    Core::Ref<Shader> MakeUberShader()
    {
        const std::string source = kUberSource;
        return Core::MakeRefAdopted(new Shader(source.c_str(), source.size()));
    }

    // Runs the variant's technique of a pass once; the two words it wrote.
    std::vector<uint32_t> Run(ShaderVariant* variant, int passId)
    {
        // An empty result stands for "nothing to run", which lets the pass table expect {} instead
        // of testing for null first.
        if (!variant || !variant->m_shader)
            return {};
        D3D11::ShaderTechnique* technique = variant->GetTechniqueForPass(passId);
        if (!technique)
            return {};
        // Neither word is a value the tests expect, so a dispatch that writes nothing fails the
        // comparison instead of passing on leftover data.
        const uint32_t initial[2] = {0xDEADBEEFu, 0xDEADBEEFu};
        auto out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        EXPECT_TRUE(out->Create(2, 4, false, true, initial));
        BaseShader& shader = *variant->m_shader;
        shader.GetParamBySemantic("PROBEOUT")->Set(out->m_unorderedAccessView.Get());
        // Dispatch takes no technique argument, so the one for this pass has to be set on the
        // shader beforehand.
        shader.SetTechnique(technique);
        RenderContext ctx;
        shader.Dispatch(ctx, 1, 1, 1);
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, out->m_buffer.Get());
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        return words;
    }
};

TEST_F(ShaderVariantGLTest, EachKeyCompilesItsOwnVariantOnce)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<Shader> shader = MakeUberShader();
    const uint32_t outline = shader->GetCustomDefineBit("OUTLINE");
    // OUTLINE is Switch0 in the effect's annotation, so it owns bit 0 of the value word.
    ASSERT_EQ(outline, 1u);
    const char* codeA = "uint ProceduralValue() { return 7; }\n";
    const char* codeB = "uint ProceduralValue() { return 9; }\n";
    struct Case
    {
        const char* what;
        ShaderVariantKey key;
        uint32_t features;
    };
    // The numbers follow Features(): three viewports give 3 << 8 = 768, and code A gives 7 << 16.
    // Instanced colours give just 2, because the effect has no branch for the transform define.
    // Codes A and B differ in nothing but their text, so they get separate variants only if the
    // text is part of the key.
    const std::vector<Case> cases = {
        {"no features", {}, 0},
        {"lighting", {kFeatureUseLighting, 0, 0, {}}, 1},
        {"instanced colours", {kFeatureInstancedColour | kFeatureInstancedTransform, 0, 0, {}}, 2},
        {"custom define", {0, outline, 0, {}}, 4},
        {"three viewports", {0, 0, 3, {}}, 3u << 8},
        {"code A", {kFeatureShadingNodes, 0, 0, codeA}, 7u << 16},
        {"code B", {kFeatureShadingNodes, 0, 0, codeB}, 9u << 16},
    };
    std::vector<ShaderVariant*> made;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ShaderVariant* variant = shader->GetVariant(c.key);
        ASSERT_NE(variant, nullptr);
        EXPECT_EQ(variant->m_key, c.key);
        EXPECT_EQ(Run(variant, 0), (std::vector<uint32_t>{c.features, 100}));
        made.push_back(variant);
    }
    ASSERT_EQ(shader->GetNumVariants(), static_cast<int>(cases.size()));

    // Asking again finds the same variants in creation order, compiling nothing.
    TestSupport::ReportCapture reports;
    // The capture begins after the first round, so the seven expected compiles are not in it and a
    // single "Creating shader" here would mean a repeated one.
    for (size_t i = 0; i < cases.size(); ++i)
    {
        EXPECT_EQ(shader->GetVariant(cases[i].key), made[i]);
        EXPECT_EQ(shader->GetVariants()[static_cast<int32_t>(i)], made[i]);
    }
    EXPECT_FALSE(reports.Contains("Creating shader"));
    EXPECT_EQ(shader->GetNumVariants(), static_cast<int>(cases.size()));

    shader->ClearVariants();
    EXPECT_EQ(shader->GetNumVariants(), 0);
}

TEST_F(ShaderVariantGLTest, PassesPickTheirTechniques)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<Shader> shader = MakeUberShader();
    ShaderVariant* full = shader->GetVariant({});
    // NO_ALPHA removes the Alpha technique from the effect but adds nothing to Features(), so both
    // variants write 0 as their first word.
    ShaderVariant* noAlpha = shader->GetVariant({0, shader->GetCustomDefineBit("NO_ALPHA"), 0, {}});
    ASSERT_NE(full, nullptr);
    ASSERT_NE(noAlpha, nullptr);

    // Techniques are resolved by name once; absent ones stay null.
    EXPECT_NE(full->m_techniques[0], nullptr);
    EXPECT_NE(full->m_techniques[1], nullptr);
    EXPECT_EQ(noAlpha->m_techniques[1], nullptr);
    EXPECT_NE(full->m_techniques[5], nullptr); // "RenderToVolume": kept, though no pass draws with it
    // Slots are not pass ids: slot 3 is empty because the effect lacks that technique, yet pass 3
    // below runs Shadow and writes 102.
    EXPECT_EQ(full->m_techniques[3], nullptr);

    struct Case
    {
        int passId;
        ShaderVariant* variant;
        std::vector<uint32_t> expected; // empty: no technique
    };
    // The second word tells the entry point. Pass 1 writes 101 with the Alpha technique and falls
    // back to 100 when the variant has none. Pass -25 reaches PickingMain, 120. Passes -5, -23 and
    // 4 get no technique at all, while the unlisted 99 still draws as colour.
    const std::vector<Case> cases = {
        {0, full, {0, 100}},       {1, full, {0, 101}},      {1, noAlpha, {0, 100}}, {2, full, {0, 100}},
        {3, full, {0, 102}},       {-25, full, {0, 120}},    {-13, full, {0, 100}},  {-16, full, {0, 100}},
        {-17, full, {0, 100}},     {-6, full, {0, 100}},     {-5, full, {}},         {-23, full, {}},
        {4, full, {}},             {99, full, {0, 100}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.passId);
        EXPECT_EQ(Run(c.variant, c.passId), c.expected);
    }

    // A variant without an effect has no technique for any pass.
    ShaderVariant empty(nullptr, {});
    EXPECT_EQ(empty.GetTechniqueForPass(0), nullptr);
}

TEST_F(ShaderVariantGLTest, AFailedKeyCompilesOnceUntilTheVariantsAreCleared)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<Shader> shader = MakeUberShader();
    const ShaderVariantKey broken{0, shader->GetCustomDefineBit("BROKEN"), 0, {}};
    TestSupport::ReportCapture reports;
    // Three requests stand for three frames drawing with the same bad key. The failure has to be
    // remembered, or each frame would compile and report again, giving counts of 3 below.
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(shader->GetVariant(broken), nullptr);
    const std::vector<TestSupport::CapturedReport> first = reports.Take();
    EXPECT_EQ(CountOf(first, "shader error"), 1u);
    EXPECT_EQ(CountOf(first, "Creating shader"), 1u);
    // A failed key is kept apart from the variants, so it leaves no null entry in their list.
    EXPECT_EQ(shader->GetNumVariants(), 0);
    EXPECT_EQ(shader->GetNumFailedKeys(), 1);

    // Other keys still compile.
    EXPECT_NE(shader->GetVariant({}), nullptr);

    shader->ClearVariants();
    EXPECT_EQ(shader->GetNumFailedKeys(), 0);
    // Discards what the successful compile and the clearing reported, so the count below covers
    // only the retry.
    reports.Take();
    EXPECT_EQ(shader->GetVariant(broken), nullptr);
    EXPECT_EQ(CountOf(reports.Take(), "shader error"), 1u);
}

TEST_F(ShaderVariantGLTest, SelectVariantDrawsWithTheDrawsFeatures)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<Shader> shader = MakeUberShader();
    RenderContext ctx;
    ctx.m_surface.Reset();
    // Set after Reset so that it lasts. Source channel 2 with mapping type 0 means no mapping;
    // channel 0 would add kFeatureMappingEnabled to the mask checked below.
    ctx.m_surface.m_mappingSourceChannel = 2;
    const std::string code = "uint ProceduralValue() { return 5; }\n";
    // The surface holds a bare pointer, so the string must outlive the SelectVariant call. Setting
    // it is enough to ask for the shading-nodes feature.
    ctx.m_surface.m_shadingCode = code.c_str();
    RenderManager manager;
    // The true is the lighting flag, and the -1 is the instancing mode that asks for both
    // transform and colour.
    ShaderVariant* variant = shader->SelectVariant(ctx, manager, false, false, true, 0, 0, -1,
                                                   shader->GetCustomDefineBit("OUTLINE"), false, false, false, false,
                                                   false, false);
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(variant->m_key.m_featureMask,
              kFeatureUseLighting | kFeatureInstancedTransform | kFeatureInstancedColour | kFeatureShadingNodes);
    EXPECT_EQ(variant->m_key.m_proceduralCode, code);
    // Lighting 1, instanced colour 2, outline 4 and the procedural 5 << 16 add up to 327687, so
    // all four sources reached the compiled code.
    EXPECT_EQ(Run(variant, 0), (std::vector<uint32_t>{1u | 2u | 4u | (5u << 16), 100}));
}

TEST_F(ShaderVariantGLTest, StoredVariantsRoundTripAndBadEntriesCompileFromSource)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<Shader> shader = MakeUberShader();
    const ShaderVariantKey key{kFeatureUseLighting, 0, 2, {}};
    ShaderVariant* compiled = shader->GetVariant(key);
    ASSERT_NE(compiled, nullptr);
    const std::vector<uint8_t>* blob = compiled->m_shader->GetCompiledEffect();
    ASSERT_NE(blob, nullptr);

    // Pairs the key with the effect bytes compiled for that same key, so the reloaded variant can
    // be checked by running it.
    auto* stored = new Shader::StoredVariant{key, *blob};
    shader->AddStoredVariant(stored);
    // A code text of 16 characters has no room in the stored form.
    auto* tooLong = new Shader::StoredVariant{{kFeatureUseLighting, 0, 0, std::string(16, 'x')}, *blob};
    // Its effect bytes are good and only its code text is too long, so the text alone must be what
    // keeps it out of the file.
    shader->AddStoredVariant(tooLong);
    // Bytes that are no effect of ours, as a file made elsewhere would hold.
    auto* foreign = new Shader::StoredVariant{{kFeatureInstancedColour, 0, 0, {}}, {'D', 'X', 'B', 'C', 1, 2, 3, 4}};
    shader->AddStoredVariant(foreign);

    Core::MemStream written;
    TestSupport::ReportCapture reports;
    ASSERT_TRUE(shader->WriteVariantList(written));
    EXPECT_TRUE(reports.Contains("does not fit the stored form"));
    // The stream starts with a 32-bit entry count. Three entries were added and the long one was
    // skipped, which leaves two.
    uint32_t count = 0;
    std::memcpy(&count, written.GetData(), sizeof count);
    EXPECT_EQ(count, 2u);

    const std::string source = kUberSource;
    Core::MemStream input;
    input.Open(written.GetData(), written.GetSize(), 0);
    auto loaded = Core::MakeRefAdopted(new Shader(source.c_str(), source.size(), input));
    EXPECT_TRUE(reports.Contains("shader error"));
    // Two entries are read but only one becomes a variant: the foreign bytes are reported as an
    // error and dropped without failing the load.
    ASSERT_EQ(loaded->GetNumVariants(), 1);
    ShaderVariant* restored = loaded->GetVariants()[0];
    EXPECT_EQ(restored->m_key, key);
    // Lighting gives 1 and two viewports give 2 << 8, so the restored effect writes 513.
    EXPECT_EQ(Run(restored, 0), (std::vector<uint32_t>{1u | (2u << 8), 100}));
    EXPECT_EQ(loaded->GetVariant(key), restored);

    // The foreign entry's key compiles from source when asked.
    ShaderVariant* rebuilt = loaded->GetVariant({kFeatureInstancedColour, 0, 0, {}});
    // Loading must not record the foreign entry's key as failed, because a failed key returns null
    // until the variants are cleared.
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(Run(rebuilt, 0), (std::vector<uint32_t>{2, 100}));
}

} // namespace
} // namespace Halvenmark::Fwd
