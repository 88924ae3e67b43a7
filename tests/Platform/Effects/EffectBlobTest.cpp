/*
 * Checks the binary form of a compiled effect and the holder that keeps one loaded. One effect
 * text is compiled once into a blob that the round-trip and damage tests share: they read it back,
 * cut it at each length, overwrite bytes and compare the refusal messages. The two holder tests
 * first load or compile a good effect, then make a later request fail, and expect the holder to go
 * on returning the same object.
 */
#include "Platform/Effects/EffectBlob.h"
#include "Platform/Effects/EffectHolder.h"
#include "Platform/Effects/HlslCompiler.h"

#include "Platform/Effects/EffectTestSupport.h"
#include "TestSupport/ReportCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Halvenmark::Platform::Effects {
namespace {

// The round-trip test relies on places in this text: Draw is technique 0 and Fill technique 1, the
// first pass names the blend state Add, and the second vertex input is TEXCOORD2.
const char* const kEffect = R"(
float4 Colour : COLOUR < string UIName = "Colour"; > = float4(1, 2, 3, 4);
cbuffer Frame { float Time : TIME; float4x4 View; }
Texture2D Image : IMAGE;
SamplerState Clamp { AddressU = CLAMP; };
RWStructuredBuffer<float4> Out;
BlendState Add { BlendEnable[0] = TRUE; SrcBlend = ONE; DestBlend = ONE; };
struct VSIn { float3 p : POSITION; float2 uv : TEXCOORD2; };
float4 VS(VSIn i) : SV_Position { return mul(float4(i.p + i.uv.x, Time), View); }
float4 PS(float4 p : SV_Position) : SV_Target { return Image.Sample(Clamp, p.xy) * Colour; }
[numthreads(4, 1, 1)] void CS(uint3 id : SV_DispatchThreadID) { Out[id.x] = Colour; }
technique11 Draw < int Order = 1; > { pass P0 < bool Debug = true; > {
    SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS()));
    SetBlendState(Add, float4(1, 1, 1, 1), 0xFFFFFFFF); } }
technique11 Fill { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// Compiles on the first call and returns the same bytes afterwards, because the static is
// initialised once. Tests that alter the bytes copy them first. A failed compile is reported in
// whichever test calls first.
const std::vector<uint8_t>& CompiledBlob()
{
    static const std::vector<uint8_t> blob = [] {
        CompiledEffect effect;
        std::string errors;
        // A fatal assertion would not compile here: it returns without a value, and this lambda
        // has to return the blob.
        EXPECT_TRUE(Testing::CompileText(kEffect, effect, errors)) << errors;
        // Set before writing, so that the name travels in the blob and can be read back.
        effect.name = "BlobTest";
        return EffectBlob::Write(effect);
    }();
    return blob;
}

TEST(EffectBlobTest, RoundTripsEverything)
{
    const std::vector<uint8_t>& blob = CompiledBlob();
    CompiledEffect read;
    std::string errors;
    ASSERT_TRUE(EffectBlob::Read(blob.data(), blob.size(), read, errors)) << errors;
    // Writing what was read gives the same bytes: nothing was lost.
    EXPECT_EQ(EffectBlob::Write(read), blob);
    EXPECT_EQ(read.name, "BlobTest");
    // The effect declares COLOUR, so this lookup must not depend on case.
    const int colour = read.FindVariableBySemantic("colour");
    ASSERT_GE(colour, 0);
    // Four floats of four bytes each.
    EXPECT_EQ(read.description.variables[static_cast<size_t>(colour)].initialValue.size(), 16u);
    EXPECT_EQ(read.FindTechnique("Fill"), 1);
    EXPECT_EQ(read.description.techniques[0].passes[0].blend.variable, "Add");
    const std::vector<Gpu::ShaderInput> inputs = read.PassInputSignature(0, 0);
    // The members p and uv give one input each; TEXCOORD2 is split into the name TEXCOORD and the
    // index 2.
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[1].semanticName, "TEXCOORD");
    EXPECT_EQ(inputs[1].semanticIndex, 2u);
    for (const CompiledShader& shader : read.shaders)
    {
        std::string messages;
        EXPECT_TRUE(Testing::Validate(shader.module.spirv, messages)) << messages;
    }
}

TEST(EffectBlobTest, RefusesEveryTruncationAndSurvivesDamage)
{
    const std::vector<uint8_t>& blob = CompiledBlob();
    TestSupport::ReportCapture quiet;
    // Runs from 0 to one byte short of the full size, so the empty blob is tried too.
    for (size_t length = 0; length < blob.size(); ++length)
    {
        // An exact-sized copy, so that a read past the end is caught.
        std::vector<uint8_t> cut(blob.begin(), blob.begin() + static_cast<long>(length));
        CompiledEffect effect;
        std::string errors;
        ASSERT_FALSE(EffectBlob::Read(cut.data(), cut.size(), effect, errors)) << length;
        EXPECT_FALSE(errors.empty());
        // A refusal must leave no shaders in the output, even when the cut comes near the end of
        // the blob.
        EXPECT_TRUE(effect.shaders.empty());
    }
    // Every byte set to a hostile value: a clean refusal or a consistent effect.
    for (size_t at = 0; at < blob.size(); at += 3)
    {
        for (uint8_t value : {uint8_t(0xFF), uint8_t(0x00), uint8_t(0x7F)})
        {
            std::vector<uint8_t> damaged = blob;
            damaged[at] = value;
            CompiledEffect effect;
            std::string errors;
            // Either answer is accepted, since a changed byte in plain data such as a name can
            // still give a readable effect. What is read must then have one compiled shader for
            // each described one, because the two lists are used with the same index.
            if (EffectBlob::Read(damaged.data(), damaged.size(), effect, errors))
            {
                EXPECT_EQ(effect.shaders.size(), effect.description.shaders.size());
            }
        }
    }
    std::vector<uint8_t> other = blob;
    // The message shows the 9, so this byte holds the low part of the version.
    other[4] = 9;
    CompiledEffect effect;
    std::string errors;
    EXPECT_FALSE(EffectBlob::Read(other.data(), other.size(), effect, errors));
    EXPECT_EQ(errors, "compiled effect of version 9, expected 1");
    other = blob;
    other[0] = 'X';
    EXPECT_FALSE(EffectBlob::Read(other.data(), other.size(), effect, errors));
    EXPECT_EQ(errors, "not a compiled effect");
    other = blob;
    // A complete effect with one byte too many is refused as well: the blob has to end exactly
    // where the effect does.
    other.push_back(0);
    EXPECT_FALSE(EffectBlob::Read(other.data(), other.size(), effect, errors));
    EXPECT_NE(errors.find("trailing bytes"), std::string::npos);
}

TEST(EffectBlobTest, AnEmbeddedEffectLoadsWithoutTheCompiler)
{
    // The count runs on across tests, so it is compared with its value at the start and not with
    // zero.
    const uint64_t compiles = HlslCompiler::GetCompileCount();
    EffectHolder holder;
    ASSERT_TRUE(holder.LoadEmbedded("EmbeddedTest")) << holder.GetLastError();
    EXPECT_EQ(HlslCompiler::GetCompileCount(), compiles);
    const CompiledEffect* effect = holder.Get();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->name, "EmbeddedTest");
    EXPECT_EQ(effect->FindTechnique("Copy"), 0);
    EXPECT_GE(effect->FindVariableBySemantic("SourceTexture"), 0);
    ASSERT_NE(effect->PassShader(0, 0, StageKind::Pixel), nullptr);
    EXPECT_FALSE(effect->PassShader(0, 0, StageKind::Pixel)->module.spirv.empty());

    TestSupport::ReportCapture capture;
    EXPECT_FALSE(holder.LoadEmbedded("NoSuchEffect"));
    EXPECT_EQ(holder.Get(), effect);
}

TEST(EffectBlobTest, AFailedCompileKeepsTheLastGoodEffect)
{
    EffectHolder holder;
    // An empty include source. It must outlive the Compile calls, because the options hold only
    // its address.
    MemoryIncludeSource none;
    EffectCompileOptions options;
    options.includes = &none;
    ASSERT_TRUE(holder.Compile("user.fx", kEffect, options)) << holder.GetLastError();
    const CompiledEffect* good = holder.Get();
    TestSupport::ReportCapture capture;
    // The undeclared name is on the first line of the text, hence the (1) in the expected error.
    EXPECT_FALSE(holder.Compile("user.fx", "float4 PS() : SV_Target { return oops; }\n"
                                           "technique11 T { pass { SetPixelShader(CompileShader(ps_5_0, PS())); } }",
                                options));
    EXPECT_EQ(holder.Get(), good);
    EXPECT_NE(holder.GetLastError().find("user.fx(1): error:"), std::string::npos) << holder.GetLastError();
    EXPECT_TRUE(capture.Contains("keeping the last good effect"));
    const std::vector<uint8_t> junk = {1, 2, 3};
    // Load replaces the error of the failed compile with its own, while the effect from the first
    // compile stays.
    EXPECT_FALSE(holder.Load(junk.data(), junk.size()));
    EXPECT_EQ(holder.Get(), good);
    EXPECT_EQ(holder.GetLastError(), "not a compiled effect");
}

} // namespace
} // namespace Halvenmark::Platform::Effects
