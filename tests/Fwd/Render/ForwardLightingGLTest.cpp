/*
 * Runs compute probes on a test device to check that shaders read the forward-light constant
 * buffer and the material structured buffer exactly where the C++ side wrote them. The fixture
 * compiles one effect with two techniques and owns the output buffer; Run binds the inputs,
 * dispatches a single thread and returns the output words for comparison. One test fills both
 * buffers by hand to pin the layout, another lets RenderManager build them from registered
 * materials and a light list. The remaining tests dispatch nothing and look at what
 * UpdateForwardLighting leaves in the manager from one frame to the next.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "D3D11/ConstantBuffer.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/FloatBits.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderStructures.h"
#include "Platform/Effects/Preprocessor.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Fwd/Shader.h"
#include "Scenegraph/Objects/LightDescription.h"
#include "Scenegraph/Objects/LightNode.h"

namespace Halvenmark::Fwd {
namespace {

using ShaderStructures::ForwardLightingConstantBufferStruct;
using ShaderStructures::MATERIAL_FLAG_LIT;
using ShaderStructures::MATERIAL_FLAG_RIMLIGHTING_USE_MATERIAL_COLOUR;
using ShaderStructures::MaterialProperties;
using Test::Bits;

// Reads words of the forward-light buffer and of the material buffer, laid
// out by the shared header as the effect compiler sees it.
const char kProbeEffect[] = R"(
#include "ShaderSharedStructures.h"

cbuffer ForwardRenderLightBuffer { ForwardLightingConstantBufferStruct ForwardLighting; };
StructuredBuffer<MaterialProperties> Materials;
RWStructuredBuffer<uint> Out;
uint MaterialIndex;

[numthreads(1, 1, 1)]
void LayoutCS()
{
    Out[0] = asuint(ForwardLighting.m_directionalLights[0].m_colour.x);
    Out[1] = ForwardLighting.m_directionalLights[3].m_affectedObjectsMask;
    Out[2] = asuint(ForwardLighting.m_pointLights[0].m_colour.x);
    Out[3] = ForwardLighting.m_pointLights[15].m_affectedObjectsMask;
    Out[4] = asuint(ForwardLighting.m_spotLights[0].m_shadowMapTransform[0][0]);
    Out[5] = ForwardLighting.m_spotLights[15].m_affectedObjectsMask;
    Out[6] = ForwardLighting.m_spotLights[1].m_shadowMapIndex;
    Out[7] = asuint(ForwardLighting.m_areaLights[0].m_worldToLocal[0][0]);
    Out[8] = ForwardLighting.m_areaLights[15].m_pad1;
    Out[9] = asuint(ForwardLighting.m_areaLights[2].m_areaLightScale.y);
    Out[10] = asuint(ForwardLighting.m_ambientLights[0].m_colour.x);
    Out[11] = ForwardLighting.m_ambientLights[7].m_pad2;
    Out[12] = asuint(ForwardLighting.m_envmaps[0].m_world[0][0]);
    Out[13] = asuint(ForwardLighting.m_envmaps[3].m_pad0);
    Out[14] = asuint(ForwardLighting.m_ambientColour.x);
    Out[15] = ForwardLighting.m_numDirectionalLights;
    Out[16] = ForwardLighting.m_numPointLights;
    Out[17] = ForwardLighting.m_numSpotLights;
    Out[18] = ForwardLighting.m_numAreaLights;
    Out[19] = ForwardLighting.m_numAmbientLights;
    Out[20] = ForwardLighting.m_numEnvmaps;
    Out[21] = ForwardLighting.m_pad0;
    Out[22] = ForwardLighting.m_pad1;
    Out[23] = asuint(Materials[1].m_proceduralTransform[0][0]);
    Out[24] = asuint(Materials[1].m_colour.x);
    Out[25] = asuint(Materials[1].m_rimColour.w);
    Out[26] = asuint(Materials[1].m_metallicness);
    Out[27] = Materials[1].m_textureIndex;
    Out[28] = Materials[1].m_flag;
    Out[29] = asuint(Materials[1].m_bakedDiffuseIntensity);
}

// What a forward draw reads of the frame's lights and of one material.
[numthreads(1, 1, 1)]
void FrameCS()
{
    Out[0] = asuint(ForwardLighting.m_ambientColour.x);
    Out[1] = asuint(ForwardLighting.m_ambientColour.y);
    Out[2] = asuint(ForwardLighting.m_ambientColour.z);
    Out[3] = asuint(ForwardLighting.m_ambientColour.w);
    Out[4] = ForwardLighting.m_numAmbientLights;
    Out[5] = ForwardLighting.m_numSpotLights;
    Out[6] = asuint(ForwardLighting.m_spotLights[0].m_spotAngleOuter);
    Out[7] = ForwardLighting.m_spotLights[0].m_shadowMapIndex;
    Out[8] = asuint(Materials[MaterialIndex].m_luminosity);
    Out[9] = asuint(Materials[MaterialIndex].m_specularity);
    Out[10] = asuint(Materials[MaterialIndex].m_density);
    Out[11] = Materials[MaterialIndex].m_textureIndex;
    Out[12] = asuint(Materials[MaterialIndex + 1].m_colour.x);
}

technique11 Layout { pass { SetComputeShader(CompileShader(cs_5_0, LayoutCS())); } }
technique11 Frame { pass { SetComputeShader(CompileShader(cs_5_0, FrameCS())); } }
)";

// LayoutCS writes words 0 to 29, so a further probe word needs this count raised as well. FrameCS
// writes only words 0 to 12 and leaves the others as they were.
constexpr uint32_t kOutWords = 30;

// GoogleTest builds a new fixture for each test, so every test starts with its own compiled probe
// and a zeroed output buffer, and parameters set on the shader don't carry over.
class ForwardLightingGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // The early return leaves m_shader and m_out null, which is why each test body asks NoDevice()
    // again before it touches them. A failed ASSERT in here makes GoogleTest skip the test body,
    // so Run can rely on both being created.
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        Platform::Effects::MemoryIncludeSource includes;
        // The probe text includes the shared structure header by name, so the include source has
        // to hold the headers before the effect is compiled.
        AddSharedShaderHeaders(includes);
        m_shader = Core::MakeRefAdopted(new BaseShader);
        ASSERT_TRUE(m_shader->CreateFromMemory("ForwardLightingProbe.fx", kProbeEffect, sizeof(kProbeEffect),
                                               &includes, nullptr, 0))
            << m_shader->GetLastError();
        // One 4-byte element for each uint of the probe's RWStructuredBuffer. The zeros give the
        // words that a technique doesn't write a known value.
        const uint32_t zeros[kOutWords] = {};
        m_out = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        ASSERT_TRUE(m_out->Create(kOutWords, 4, false, true, zeros));
    }
    void TearDown() override
    {
        // The fixture lets go of its shader and buffer first, so that they don't outlive what the
        // base class takes down.
        m_shader = nullptr;
        m_out = nullptr;
        D3D11GLTest::TearDown();
    }

    // Runs one technique of the probe and returns the whole output buffer, whichever technique
    // ran: always 30 words, of which Frame sets the first 13. It binds only the two inputs and the
    // output, so a test that uses Frame must set MaterialIndex on m_shader beforehand.
    std::vector<uint32_t> Run(const char* technique, D3D11::ConstantBuffer* lights, D3D11::StructuredBuffer* materials)
    {
        m_shader->SetTechnique(m_shader->GetTechniqueByName(technique));
        m_shader->GetParamByName("ForwardRenderLightBuffer")->Set(lights);
        m_shader->GetParamByName("Materials")->Set(materials);
        m_shader->GetParamByName("Out")->Set(m_out->m_unorderedAccessView.Get());
        m_shader->Dispatch(m_ctx, 1, 1, 1);
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, m_out->m_buffer.Get());
        // The buffer comes back as raw bytes, four to a word: 120 bytes make 30 words. Copying
        // them avoids reading a byte array through a uint32_t pointer.
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        return words;
    }

    Core::Ref<BaseShader> m_shader;
    Core::Ref<D3D11::StructuredBuffer> m_out;
    RenderContext m_ctx;
};

// A round trip through memory: the struct is written by the C++ layout and read by the shader's. A
// value in element 0 pins where an array starts, and one near the end of its last element pins
// stride and length together. Everything not set stays zero, so a wrong offset tends to read 0 or
// another member's marker.
TEST_F(ForwardLightingGLTest, EffectsReadTheRecordsAtTheOffsetsTheEngineWrites)
{
    if (NoDevice())
        GTEST_SKIP();
    // Distinct values in the first and last members of each array, so that
    // any disagreement on an offset or a stride reads a different word.
    ForwardLightingConstantBufferStruct lights{};
    lights.m_directionalLights[0].m_colour.x = 1.5f;
    lights.m_directionalLights[3].m_affectedObjectsMask = 0xD3;
    lights.m_pointLights[0].m_colour.x = 2.5f;
    lights.m_pointLights[15].m_affectedObjectsMask = 0xF15;
    lights.m_spotLights[0].m_shadowMapTransform.m[0][0] = 3.5f;
    lights.m_spotLights[15].m_affectedObjectsMask = 0x515;
    lights.m_spotLights[1].m_shadowMapIndex = 0x5111;
    lights.m_areaLights[0].m_worldToLocal.m[0][0] = 4.5f;
    lights.m_areaLights[15].m_pad1 = 0xA15;
    lights.m_areaLights[2].m_areaLightScale.y = 5.5f;
    lights.m_ambientLights[0].m_colour.x = 6.5f;
    lights.m_ambientLights[7].m_pad2 = 0xB7;
    lights.m_envmaps[0].m_world.m[0][0] = 7.5f;
    lights.m_envmaps[3].m_pad0 = 8.5f;
    lights.m_ambientColour.x = 9.5f;
    const uint32_t counts[8] = {101, 102, 103, 104, 105, 106, 107, 108};
    // Writes eight consecutive words from the first count onwards: the six light and environment
    // map counts, then m_pad0 and m_pad1. This relies on them lying next to each other in that
    // order; the probe must read 101 to 108 back as words 15 to 22.
    std::memcpy(&lights.m_numDirectionalLights, counts, sizeof(counts));

    // Only record 1 is filled and read, so each material word also depends on the stride of the
    // structured buffer.
    MaterialProperties materials[2]{};
    materials[1].m_proceduralTransform.m[0][0] = 10.5f;
    materials[1].m_colour.x = 11.5f;
    materials[1].m_rimColour.w = 12.5f;
    materials[1].m_metallicness = 13.5f;
    materials[1].m_textureIndex = 0x77;
    // The expected word for this is the literal 0x81, which pins the numeric values of the two
    // flags and not just their position.
    materials[1].m_flag = MATERIAL_FLAG_LIT | MATERIAL_FLAG_RIMLIGHTING_USE_MATERIAL_COLOUR;
    materials[1].m_bakedDiffuseIntensity = 14.5f;

    auto lightBuffer = Core::MakeRefAdopted(new D3D11::ConstantBuffer);
    ASSERT_TRUE(lightBuffer->Create(sizeof(lights)));
    std::memcpy(lightBuffer->Lock(), &lights, sizeof(lights));
    lightBuffer->Unlock();
    auto materialBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    ASSERT_TRUE(materialBuffer->Create(2, sizeof(MaterialProperties), false, false, materials));

    // Entry i is what LayoutCS stores in Out[i], so the two lists have to change together. Floats
    // are kept as bit patterns, which lets them share one exact comparison with the integers.
    const std::vector<uint32_t> expected = {
        Bits(1.5f), 0xD3,  Bits(2.5f), 0xF15, Bits(3.5f), 0x515, 0x5111, Bits(4.5f), 0xA15, Bits(5.5f),
        Bits(6.5f), 0xB7,  Bits(7.5f), Bits(8.5f), Bits(9.5f), 101, 102, 103, 104, 105,
        106,        107,   108,        Bits(10.5f), Bits(11.5f), Bits(12.5f), Bits(13.5f), 0x77, 0x81, Bits(14.5f)};
    EXPECT_EQ(Run("Layout", lightBuffer.Get(), materialBuffer.Get()), expected);
}

// Follows a frame from the light list and the registered materials through RenderManager into a
// shader. The manager converts some values on the way, so several expectations differ from what is
// put in here.
TEST_F(ForwardLightingGLTest, TheFramesLightsAndEveryMaterialReachTheShaders)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderManager manager;
    RenderContext ctx;
    // Two ambient lights that reach everything, and a spot light.
    const float colours[2][4] = {{0.1f, 0.1f, 0.1f, 1.0f}, {0.2f, 0.0f, 0.0f, 1.0f}};
    for (const auto& colour : colours)
    {
        Scenegraph::LightDescription ambient;
        // No light node is set, so both lights reach every object and are added into the one
        // ambient colour: x is 0.1 + 0.2 = 0.3, y and z stay 0.1, and w is 1 + 1 = 2.
        ambient.m_lightType = 4;
        std::memcpy(ambient.m_colour, colour, sizeof(ambient.m_colour));
        ctx.m_lightList.Add(ambient);
    }
    Scenegraph::LightDescription spot;
    spot.m_lightType = 2;
    // The shader gets the cosine of half this angle, cos(0.5).
    spot.m_coneAngle = 1.0f;
    ctx.m_lightList.Add(spot);

    // More distinct materials than the buffer's first size: every draw's
    // index must still find its own record.
    constexpr int32_t kRecords = 130;
    // The luminosity makes each record different. Equal records would be merged and the returned
    // index would fall behind i.
    for (int32_t i = 0; i < kRecords; ++i)
    {
        RenderMaterialRecord record;
        record.m_luminosity = float(i);
        record.m_specularity = 0.5f;
        // Just record 129, the one the probe reads, has a negative density; it must arrive in the
        // shader as 0.
        record.m_density = i == kRecords - 1 ? -1.0f : 2.0f;
        EXPECT_EQ(manager.RegisterMaterial(record), uint32_t(i));
    }
    // The material buffer is built from the records registered so far, so the upload has to follow
    // the loop above.
    manager.UploadMaterialBuffer();
    manager.UpdateForwardLighting(ctx);
    ASSERT_NE(manager.m_materialBuffer, nullptr);
    ASSERT_NE(manager.m_forwardLightBuffer, nullptr);
    // 130 records end up in a buffer of 256 elements, so elements 130 to 255 belong to no record.
    EXPECT_EQ(manager.m_materialBuffer->m_elementCount, 256u);

    // The probe reads record 129 and, at MaterialIndex + 1, element 130, the first one past the
    // records.
    m_shader->GetParamByName("MaterialIndex")->Set(uint32_t(kRecords - 1));
    const std::vector<uint32_t> words =
        Run("Frame", manager.m_forwardLightBuffer.Get(), manager.m_materialBuffer.Get());
    ASSERT_GE(words.size(), 13u);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(words[0]), 0.3f);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(words[1]), 0.1f);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(words[2]), 0.1f);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(words[3]), 2.0f);
    // Both ambient lights went into the summed colour, so none is left for the shader to loop
    // over.
    EXPECT_EQ(words[4], 0u);
    EXPECT_EQ(words[5], 1u);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(words[6]), std::cos(0.5f));
    // This frame isn't deferred, so the spot light has no shadow slice and its index is all ones.
    EXPECT_EQ(words[7], 0xFFFFFFFFu);
    EXPECT_EQ(std::bit_cast<float>(words[8]), float(kRecords - 1));
    // Luminosity arrives unchanged as 129, but the specularity registered as 0.5 reads as 0.25:
    // the upload converts it.
    EXPECT_EQ(std::bit_cast<float>(words[9]), 0.25f);
    EXPECT_EQ(std::bit_cast<float>(words[10]), 0.0f);
    // Every record here has no colour texture: they share entry 0.
    EXPECT_EQ(words[11], 0u);
    // Past the records the buffer is zero.
    EXPECT_EQ(words[12], 0u);
}

// Takes one manager through two deferred frames and then one that isn't, and watches the pointer
// it holds.
TEST_F(ForwardLightingGLTest, OnlyDeferredFramesHoldTheSpotShadowArray)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderManager manager;
    RenderContext ctx;
    manager.m_deferredRendering = true;
    manager.UpdateForwardLighting(ctx);
    D3D11::TextureArray* array = manager.m_forwardSpotShadowArray;
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->m_desc.width, 512u);
    EXPECT_EQ(array->m_desc.height, 512u);
    // One slice for each of the 16 spot lights the constant buffer has room for.
    EXPECT_EQ(array->m_desc.arraySize, 16u);
    EXPECT_EQ(array->m_desc.format, Platform::Gpu::Format::R32G32_Float);

    // The next frame gives it back before taking one: the cache hands out
    // the same array instead of making a second.
    manager.UpdateForwardLighting(ctx);
    // The pointers are only compared here, so it doesn't matter that the first frame's array was
    // given back in between.
    EXPECT_EQ(manager.m_forwardSpotShadowArray, array);

    manager.m_deferredRendering = false;
    manager.UpdateForwardLighting(ctx);
    // Leaving deferred rendering must also drop the array taken by the last deferred frame.
    EXPECT_EQ(manager.m_forwardSpotShadowArray, nullptr);
}

// A set bit means that the frame holds no light of that kind. The bits are worked out afresh by
// each UpdateForwardLighting.
TEST_F(ForwardLightingGLTest, EachFrameRecordsTheLightKindsItsBufferHoldsNoneOf)
{
    if (NoDevice())
        GTEST_SKIP();
    using Key = ShaderVariantKey;
    RenderManager manager;
    RenderContext ctx;
    // Until a buffer has been filled, no kind is marked as missing.
    EXPECT_EQ(manager.m_forwardLightOmissions, 0u);
    Scenegraph::LightDescription directional;
    directional.m_lightType = Scenegraph::LightNode::Directional;
    ctx.m_lightList.Add(directional);
    manager.UpdateForwardLighting(ctx);
    EXPECT_EQ(manager.m_forwardLightOmissions, Key::kForwardLightOmissionsMask & ~Key::kNoDirectionalLightsExtra);

    // With the list empty again the directional bit must come back, which shows that nothing is
    // carried over from the frame before.
    ctx.m_lightList.Clear();
    manager.UpdateForwardLighting(ctx);
    EXPECT_EQ(manager.m_forwardLightOmissions, Key::kForwardLightOmissionsMask);
}

} // namespace
} // namespace Halvenmark::Fwd
