/*
 * Drives the deferred renderer on a real test device and checks what its shaders read and write.
 * One pair of tests follows the shared effects and full-screen quad through the lifetimes of
 * several renderers. Another packs light records on the CPU, has a small compute effect copy them
 * field by field into a buffer, and compares that buffer with the values put in. The last draws a
 * known depth pattern into a multisampled target, runs the tile-list pass over it, and checks the
 * output against the same lists worked out on the CPU. The pattern exists once in HLSL and once in
 * C++, and the two must stay equal for that comparison to mean anything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/ConstantBuffer.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Objects/LightNode.h"

namespace Halvenmark::EmbeddedEffectText {
// The array is declared without a size, so its length has to come from strlen in Compile and the
// text must end in a null. The extern is needed because a const array at namespace scope otherwise
// has internal linkage.
extern const char kDeferredLighting_CompositingShaderSource[];
}

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using ShaderStructures::DeferredLight;
using ShaderStructures::DeferredLightBuffer;
using ShaderStructures::DirectionalLightBuffer;

// gtest builds a new fixture for each test, so m_ctx and its light list start out fresh every
// time.
class DeferredRendererGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // Returns the shader even when compilation fails. A fatal ASSERT cannot be used in a function
    // that returns a value, so the failure is recorded with the compiler's message and the caller
    // carries on.
    Core::Ref<BaseShader> Compile(const char* name, const char* text)
    {
        ShaderInclude includes;
        auto shader = Core::MakeRefAdopted(new BaseShader);
        EXPECT_TRUE(shader->CreateFromMemory(name, text, std::strlen(text), &includes, nullptr, 0))
            << shader->GetLastError();
        return shader;
    }

    // Copies the bytes into a vector of T rather than casting the pointer, which avoids alignment
    // and aliasing trouble. T must be trivially copyable. Trailing bytes that do not fill a whole
    // T are dropped, and the result can be longer than the data asked for if the device padded the
    // buffer.
    template <typename T>
    std::vector<T> ReadAll(Platform::Gpu::Buffer* buffer)
    {
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, buffer);
        std::vector<T> out(bytes.size() / sizeof(T));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
        return out;
    }

    template <typename T>
    std::vector<T> ReadTexels(D3D11::Texture& texture)
    {
        const std::vector<uint8_t> bytes = Read(texture);
        std::vector<T> out(bytes.size() / sizeof(T));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
        return out;
    }

    // Totals the cache's structured buffers, raw buffers and textures. Comparing the total before
    // and after a call shows whether that call had to create anything or was served from returned
    // leases.
    int32_t CacheEntries()
    {
        D3D11::RenderTargetCache& cache = Cache();
        return cache.m_structuredBuffers.GetCount() + cache.m_rawBuffers.GetCount() + cache.m_textures.GetCount();
    }

    RenderContext m_ctx;
};

// ---- Shared objects --------------------------------------------------------------

TEST_F(DeferredRendererGLTest, RenderersShareTheEffectsAndQuadAndTheLastOneGoneClearsThem)
{
    if (NoDevice())
        GTEST_SKIP();
    auto first = std::make_unique<DeferredRenderer>();
    auto second = std::make_unique<DeferredRenderer>();
    // Nothing is compiled until a frame renders deferred.
    for (int i = 0; i < DeferredRenderer::kSharedShaderCount; ++i)
        EXPECT_EQ(DeferredRenderer::GetSharedShader(i), nullptr);
    ASSERT_TRUE(first->EnsureResources());
    ASSERT_TRUE(second->EnsureResources());

    // These hold the addresses of the members, not their values, so each later loop reads what the
    // renderer points at by then. The order has to follow the index of GetSharedShader, where 2 is
    // the compositing effect, and both arrays need an entry for every index below
    // kSharedShaderCount.
    BaseShader* const* firstSlots[] = {&first->m_defaultLightingShader, &first->m_defaultShadowsShader,
                                       &first->m_defaultCompositingShader, &first->m_defaultRaytracerShader,
                                       &first->m_csBuffersShader};
    BaseShader* const* secondSlots[] = {&second->m_defaultLightingShader, &second->m_defaultShadowsShader,
                                        &second->m_defaultCompositingShader, &second->m_defaultRaytracerShader,
                                        &second->m_csBuffersShader};
    for (int i = 0; i < DeferredRenderer::kSharedShaderCount; ++i)
    {
        ASSERT_NE(DeferredRenderer::GetSharedShader(i), nullptr);
        EXPECT_EQ(*firstSlots[i], DeferredRenderer::GetSharedShader(i));
        EXPECT_EQ(*secondSlots[i], DeferredRenderer::GetSharedShader(i));
    }
    ASSERT_NE(DeferredRenderer::GetSharedQuad(), nullptr);
    // Equal pointers show that the second renderer took the existing quad instead of building its
    // own.
    EXPECT_EQ(first->m_fullScreenQuad, second->m_fullScreenQuad);

    // Every tile-list technique compiles, those llvmpipe cannot run too.
    for (const char* name : {"GenerateTileMSAAList1Sample", "GenerateTileMSAAList4Samples",
                             "GenerateTileMSAAList8Samples", "GenerateTileMSAAList16Samples",
                             "GenerateTileMSAAListWorldPositions1Sample"})
        EXPECT_NE(first->m_defaultCompositingShader->GetTechniqueByName(name), nullptr) << name;
    EXPECT_NE(first->m_defaultRaytracerShader->GetTechniqueByName("RaytraceLighting"), nullptr);

    // The device layer may add room past what was asked.
    const std::pair<D3D11::ConstantBuffer*, uint32_t> kBuffers[] = {
        {first->m_pointSpotLightBuffer.Get(), 61456u}, {first->m_areaLightBuffer.Get(), 61456u},
        {first->m_scatteringLightBuffer.Get(), 61456u}, {first->m_directionalLightBuffer.Get(), 8208u},
        {first->m_gridSamples.Get(), 1024u},           {first->m_discSamples.Get(), 1024u},
    };
    for (const auto& [buffer, bytes] : kBuffers)
    {
        ASSERT_NE(buffer, nullptr);
        EXPECT_GE(buffer->GetSize(), bytes);
    }

    // With one of two users gone the shared objects must survive. From here on only secondSlots
    // may be read, since firstSlots points into the destroyed renderer.
    first.reset();
    for (int i = 0; i < DeferredRenderer::kSharedShaderCount; ++i)
        EXPECT_EQ(*secondSlots[i], DeferredRenderer::GetSharedShader(i));
    EXPECT_EQ(second->m_fullScreenQuad, DeferredRenderer::GetSharedQuad());
    second.reset();
    for (int i = 0; i < DeferredRenderer::kSharedShaderCount; ++i)
        EXPECT_EQ(DeferredRenderer::GetSharedShader(i), nullptr);
    EXPECT_EQ(DeferredRenderer::GetSharedQuad(), nullptr);

    // A renderer made after the shared objects were cleared must build them again, so the clearing
    // has to leave the slots in a state that a later EnsureResources treats as empty.
    auto third = std::make_unique<DeferredRenderer>();
    ASSERT_TRUE(third->EnsureResources());
    EXPECT_NE(DeferredRenderer::GetSharedShader(2), nullptr);
    EXPECT_EQ(third->m_defaultCompositingShader, DeferredRenderer::GetSharedShader(2));
    EXPECT_NE(DeferredRenderer::GetSharedQuad(), nullptr);
    third.reset();
}

// A forward frame's output copy needs only the compositing effect and the
// quad; the lighting effects wait for a frame that renders deferred.
TEST_F(DeferredRendererGLTest, OutputStepsTakeOnlyTheCompositingEffectAndQuad)
{
    if (NoDevice())
        GTEST_SKIP();
    auto renderer = std::make_unique<DeferredRenderer>();
    ASSERT_TRUE(renderer->EnsureOutputResources());
    BaseShader* output = renderer->GetCurrentCompositingShader();
    ASSERT_NE(output, nullptr);
    // Holding the output resources alone does not count as having resources. Otherwise a later
    // deferred frame could take the lighting effects as already loaded.
    EXPECT_FALSE(renderer->HasResources());
    // The comparison is between two booleans: a slot must be filled exactly when its index is 2,
    // so an effect loaded too early fails as surely as a missing one.
    for (int i = 0; i < DeferredRenderer::kSharedShaderCount; ++i)
        EXPECT_EQ(DeferredRenderer::GetSharedShader(i) != nullptr, i == 2) << "shared effect " << i;
    EXPECT_EQ(output, DeferredRenderer::GetSharedShader(2));
    EXPECT_NE(output->GetTechniqueByName("CopyToScreen"), nullptr);
    ASSERT_NE(DeferredRenderer::GetSharedQuad(), nullptr);
    EXPECT_EQ(renderer->m_fullScreenQuad, DeferredRenderer::GetSharedQuad());

    // A deferred frame later takes the rest and keeps the same compositing
    // effect; the quad is held once.
    ASSERT_TRUE(renderer->EnsureResources());
    for (int i = 0; i < DeferredRenderer::kSharedShaderCount; ++i)
        EXPECT_NE(DeferredRenderer::GetSharedShader(i), nullptr) << "shared effect " << i;
    EXPECT_EQ(renderer->m_defaultCompositingShader, output);
    EXPECT_EQ(renderer->GetCurrentCompositingShader(), output);
    // This renderer went through both ways of acquiring the compositing effect and the quad. Had
    // it counted either of them twice, a single destruction would leave the shared pointer set and
    // the checks below would fail.
    renderer.reset();
    for (int i = 0; i < DeferredRenderer::kSharedShaderCount; ++i)
        EXPECT_EQ(DeferredRenderer::GetSharedShader(i), nullptr) << "shared effect " << i;
    EXPECT_EQ(DeferredRenderer::GetSharedQuad(), nullptr);
}

// ---- Records ---------------------------------------------------------------------------

constexpr char kRecordProbe[] = R"(
#define DECLARE_DEFERRED_LIGHT_BUFFERS
#include "ShaderSharedStructures.h"

RWStructuredBuffer<float4> Out : RWRECORDPROBE;

[numthreads(1, 1, 1)]
void CSProbe()
{
    DeferredLight l = m_lights[1];
    Out[0] = l.m_colour;
    Out[1] = float4(l.m_position, l.m_attenuationInner);
    Out[2] = float4(l.m_direction, l.m_attenuationOuter);
    Out[3] = float4(l.m_coneAngleCosInner, l.m_coneAngleCosOuter, l.m_shadowAmount, l.m_shadowBluriness);
    Out[4] = float4(asfloat(l.m_lightType), l.m_tanConeAngle, l.m_scatterAmount, asfloat(l.m_flags));
    Out[5] = float4(l.m_areaLightScale, asfloat(l.m_areaLightType));
    Out[6] = float4(l.m_falloffPower, l.m_penumbraFalloffPower, asfloat(l.m_affectedObjectsMask), l.m_invProjXY);
    Out[7] = l.m_backProjectProperties;
    Out[8] = mul(float4(0, 0, 0, 1), l.m_worldTransform);
    Out[9] = mul(float4(0, 0, 0, 1), l.m_viewToLocalTransform);
    Out[10] = float4(asfloat(m_numLights), asfloat(m_numDirectionalLights), 0, 0);
    Out[11] = m_directionalLights[2].m_colour;
    Out[12] = float4(m_directionalLights[2].m_direction, asfloat(m_directionalLights[2].m_affectedObjectsMask));
    Out[13] = l.m_ambientColour;
}

technique11 Probe
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSProbe())); }
}
)";

// Guards the agreement between the C++ structures and the HLSL declarations of the same buffers.
// The probe writes one float4 per row, so row i lands in got[4 * i] to got[4 * i + 3]; a field
// moved on one side only shows up as a wrong value in its row.
TEST_F(DeferredRendererGLTest, EffectsReadTheLightRecordsWhereTheRendererWritesThem)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<BaseShader> probe = Compile("DeferredRecordProbe", kRecordProbe);
    auto lights = Core::MakeRefAdopted(new D3D11::ConstantBuffer);
    ASSERT_TRUE(lights->Create(DeferredRenderer::kLightBufferSize));
    auto directional = Core::MakeRefAdopted(new D3D11::ConstantBuffer);
    ASSERT_TRUE(directional->Create(DeferredRenderer::kDirectionalLightBufferSize));
    // Sixteen rows of four floats. The probe writes rows 0 to 13, and the last two keep their
    // zeros.
    std::vector<float> zeros(16 * 4, 0.0f);
    auto out = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    ASSERT_TRUE(out->Create(16, 16, false, true, zeros.data()));

    DeferredRenderer renderer;
    Scenegraph::LightDescription spot;
    spot.m_lightType = Scenegraph::LightNode::Spot;
    // The place is given twice, as a transform and as a position, because the record carries both:
    // row 1 reads the position and row 8 the translation of the world matrix.
    spot.m_transform.SetTranslation(1.0f, 2.0f, 3.0f);
    spot.m_colour[0] = 0.5f;
    spot.m_colour[3] = 2.0f;
    spot.m_ambientColour[2] = 0.125f;
    spot.m_position = Core::Vector3(1.0f, 2.0f, 3.0f);
    // The length is 3 on purpose. Row 2 expects (0, -1, 0), which shows that the direction is
    // normalised on its way into the record.
    spot.m_direction = Core::Vector3(0.0f, -3.0f, 0.0f);
    spot.m_innerAttenuation = 5.0f;
    spot.m_attenuation = 50.0f;
    // Cone angles are full angles and the record stores values of the half angle: 1.0 becomes
    // cos(0.5) and tan(0.5), and the inner 0.5 becomes cos(0.25).
    spot.m_coneAngle = 1.0f;
    spot.m_innerConeAngle = 0.5f;
    spot.m_scale = Core::Vector3(2.0f, 3.0f, 4.0f);
    spot.m_setting = 7;
    spot.m_falloffPower = 1.5f;
    spot.m_penumbraFalloffPower = 2.5f;
    spot.m_farDistance = 60.0f;
    spot.m_shadowSoftness = 0.75f;
    // The record is expected to hold the square of this, so 3 is read back as 9 in got[18].
    spot.m_scatteringIntensity = 3.0f;
    spot.m_falloffMode = 1;
    {
        auto* buffer = static_cast<DeferredLightBuffer*>(lights->Lock());
        ASSERT_NE(buffer, nullptr);
        // Locked memory need not hold anything defined, so it is cleared before one record and the
        // count are filled in.
        std::memset(static_cast<void*>(buffer), 0, sizeof(DeferredLightBuffer));
        // Uses record 1, not 0, so that the size of a record matters too: if the C++ and HLSL
        // strides differed, the probe's m_lights[1] would start at another offset.
        renderer.BuildDeferredLight(buffer->m_lights[1], spot, m_ctx);
        // Set by hand, as only one record was built here. The value need not match the number of
        // records; it only has to be recognisable when it comes back in got[40].
        buffer->m_numLights = 33;
        lights->Unlock();
    }
    // Three directional lights gathered into the renderer's buffer.
    renderer.m_directionalLightBuffer = directional;
    // The light type stays at its default, which GatherLights is expected to count as directional.
    // The probe reads entry 2, the last of the three, so the stride of this array is covered as
    // well.
    Scenegraph::LightDescription sun;
    sun.m_colour[1] = 0.25f;
    sun.m_direction = Core::Vector3(4.0f, 0.0f, 0.0f);
    for (int i = 0; i < 3; ++i)
        m_ctx.m_lightList.Add(sun);
    renderer.GatherLights(m_ctx);

    probe->GetParamByName("DeferredLightBuffer")->Set(lights.Get());
    probe->GetParamByName("DirectionalLightBuffer")->Set(directional.Get());
    probe->GetParamBySemantic("RWRECORDPROBE")->Set(out->m_unorderedAccessView.Get());
    probe->SetTechnique(probe->GetTechniqueByName("Probe"));
    probe->Dispatch(m_ctx, 1, 1, 1);
    const std::vector<float> got = ReadAll<float>(out->m_buffer.Get());
    auto row = [&](int i) { return std::vector<float>(got.begin() + i * 4, got.begin() + i * 4 + 4); };
    // The probe passes integers through asfloat, so they must be compared as bits. A mask of
    // 0xFFFFFFFF is a NaN as a float and would not even equal itself, and a small count such as 33
    // is a denormal.
    auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };

    EXPECT_EQ(row(0), (std::vector<float>{0.5f, 0.0f, 0.0f, 2.0f}));
    EXPECT_EQ(row(1), (std::vector<float>{1.0f, 2.0f, 3.0f, 5.0f}));
    EXPECT_EQ(row(2), (std::vector<float>{0.0f, -1.0f, 0.0f, 50.0f}));
    EXPECT_FLOAT_EQ(got[12], std::cos(0.25f));
    EXPECT_FLOAT_EQ(got[13], std::cos(0.5f));
    EXPECT_EQ(got[14], 0.0f);
    EXPECT_EQ(got[15], 0.75f);
    EXPECT_EQ(bits(got[16]), ShaderStructures::LIGHT_TYPE_SPOT);
    EXPECT_FLOAT_EQ(got[17], std::tan(0.5f));
    EXPECT_EQ(got[18], 9.0f);
    // The falloff mode of 1 set on the light arrives as this flag bit.
    EXPECT_EQ(bits(got[19]), ShaderStructures::LIGHTFLAGS_INVRSQRDATTENUATION);
    EXPECT_EQ(row(5)[0], 2.0f);
    EXPECT_EQ(row(5)[2], 4.0f);
    // The area light type comes from m_setting, which was set to 7.
    EXPECT_EQ(bits(got[23]), 7u);
    EXPECT_EQ(got[24], 1.5f);
    EXPECT_EQ(got[25], 2.5f);
    EXPECT_EQ(bits(got[26]), 0xFFFFFFFFu);
    EXPECT_EQ(got[27], 1.0f);
    // The first back-projection value equals far / (far - 0.01) with the light's far distance of
    // 60, about 1.00017. The last one is the far distance itself.
    EXPECT_FLOAT_EQ(got[28], 60.0f / 59.99f);
    EXPECT_EQ(got[31], 60.0f);
    // Matrices arrive as the engine multiplies them: row vector times matrix.
    EXPECT_EQ(row(8), (std::vector<float>{1.0f, 2.0f, 3.0f, 1.0f}));
    // Row 9 takes the view-space origin into the light's space. Undoing the translation alone
    // would give (-1, -2, -3); the expected (1, -2, 3) also has x and z reversed, a half turn
    // about the y axis.
    EXPECT_NEAR(got[36], 1.0f, 1e-5f);
    EXPECT_NEAR(got[37], -2.0f, 1e-5f);
    EXPECT_NEAR(got[38], 3.0f, 1e-5f);
    EXPECT_EQ(bits(got[40]), 33u);
    EXPECT_EQ(bits(got[41]), 3u);
    EXPECT_EQ(row(11), (std::vector<float>{0.0f, 0.25f, 0.0f, 0.0f}));
    EXPECT_EQ(row(12)[0], 1.0f);
    EXPECT_EQ(bits(got[51]), 0xFFFFFFFFu);
    EXPECT_EQ(row(13), (std::vector<float>{0.0f, 0.0f, 0.125f, 0.0f}));

    // No directional light: the count word reads 0.
    m_ctx.m_lightList.Clear();
    // The buffer still holds the 3 from the previous gather, so GatherLights has to write the
    // count even when the list is empty. Returning early would leave the old lights in force.
    renderer.GatherLights(m_ctx);
    probe->Dispatch(m_ctx, 1, 1, 1);
    EXPECT_EQ(ReadAll<uint32_t>(out->m_buffer.Get())[41], 0u);
    // Lets go of the buffer the test supplied before the renderer is destroyed.
    renderer.m_directionalLightBuffer = nullptr;
}

// ---- Tile lists ----------------------------------------------------------------------------

// Depth of sample s of pixel (x, y) in the test G-buffer: background (1) in
// a fifth of the pixels and in the whole tile at x >= 16, y < 8; some pixels
// have only their odd samples covered, some a different depth per sample.
constexpr char kDepthPatternHlsl[] = R"(
float PatternDepth(uint x, uint y, uint s)
{
    if (x >= 16 && y < 8)
        return 1.0;
    uint kind = (x * 7 + y * 13) % 5;
    if (kind == 0 || (kind == 1 && (s & 1) == 0))
        return 1.0;
    float depth = (16 + (x * 3 + y * 5) % 48) / 1024.0;
    if (kind == 2)
        depth += s / 1024.0;
    return depth;
}
)";

// The C++ twin of the HLSL above; change both together. The depths are small multiples of 1/1024,
// which floats hold exactly, so samples can be compared with ==. Pixel (1, 0) is kind 2 and runs
// from 19/1024 at sample 0 to 22/1024 at sample 3, while pixel (3, 0) is kind 1 and has only its
// odd samples covered.
float PatternDepth(uint32_t x, uint32_t y, uint32_t s)
{
    if (x >= 16 && y < 8)
        return 1.0f;
    const uint32_t kind = (x * 7 + y * 13) % 5;
    if (kind == 0 || (kind == 1 && (s & 1) == 0))
        return 1.0f;
    float depth = float(16 + (x * 3 + y * 5) % 48) / 1024.0f;
    if (kind == 2)
        depth += float(s) / 1024.0f;
    return depth;
}

// Taking SV_SampleIndex makes the pixel shader run once per sample, which is what lets each sample
// get its own depth. The depth test stays enabled because D3D11 writes no depth without it, and
// ALWAYS lets the pattern replace whatever the leased target held. With culling off the winding of
// the quad does not matter.
constexpr char kDepthWriterBody[] = R"(
struct VertexInput { float3 position : POSITION; };
float4 VSDepth(VertexInput input) : SV_Position { return float4(input.position, 1.0); }
struct DepthOutput { float4 colour : SV_Target0; float depth : SV_Depth; };
DepthOutput PSDepth(float4 position : SV_Position, uint s : SV_SampleIndex)
{
    DepthOutput output;
    output.colour = float4(1, 1, 1, 1);
    output.depth = PatternDepth(uint(position.x), uint(position.y), s);
    return output;
}
RasterizerState NoCulling { CullMode = NONE; };
DepthStencilState WriteAlways { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = ALWAYS; };
technique11 WriteDepth
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VSDepth()));
        SetPixelShader(CompileShader(ps_5_0, PSDepth()));
        SetRasterizerState(NoCulling);
        SetDepthStencilState(WriteAlways, 0);
    }
}
)";

// What the shader should produce for one 8 by 8 tile. The depth range starts inverted so that the
// first covered sample sets both ends.
struct ExpectedTile
{
    bool listed = false;
    float minDepth = 1.0f, maxDepth = 0.0f;
    float worldMin[3] = {1e30f, 1e30f, 1e30f};
    float worldMax[3] = {-1e30f, -1e30f, -1e30f};
    // Shading samples per pixel and, for each, (sample, coverage).
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> pixels = std::vector<std::vector<std::pair<uint32_t, uint32_t>>>(64);
    uint32_t total = 0;
};

// The tile lists as the CPU works them out from the same pattern.
std::vector<ExpectedTile> ExpectedTiles(uint32_t width, uint32_t height, uint32_t samples)
{
    // Rounds up so that partly covered tiles count: 20 by 12 pixels gives 3 by 2 tiles, stored row
    // by row.
    const uint32_t tilesX = (width + 7) / 8, tilesY = (height + 7) / 8;
    std::vector<ExpectedTile> tiles(tilesX * tilesY);
    for (uint32_t ty = 0; ty < tilesY; ++ty)
        for (uint32_t tx = 0; tx < tilesX; ++tx)
        {
            ExpectedTile& tile = tiles[ty * tilesX + tx];
            for (uint32_t p = 0; p < 64; ++p)
            {
                // Pixels are numbered row by row within the tile, so p = 10 is column 2 of row 1.
                // The shader's output is indexed the same way.
                const uint32_t x = tx * 8 + p % 8, y = ty * 8 + p / 8;
                // Pixels of an edge tile that lie outside the target keep an empty list and add
                // nothing to the total.
                if (x >= width || y >= height)
                    continue;
                uint32_t present = 0;
                bool same = true;
                for (uint32_t s = 0; s < samples; ++s)
                {
                    const float depth = PatternDepth(x, y, s);
                    // Compared before background samples are skipped, so a pixel that mixes
                    // background and geometry is never taken as uniform.
                    same = same && depth == PatternDepth(x, y, 0);
                    if (depth >= 1.0f)
                        continue;
                    present |= 1u << s;
                    tile.minDepth = std::min(tile.minDepth, depth);
                    tile.maxDepth = std::max(tile.maxDepth, depth);
                }
                const uint32_t all = (1u << samples) - 1u;
                // A fully covered pixel with one depth is shaded once for all its samples; others
                // get one entry per covered sample. With 4 samples a uniform pixel gives (0, 15),
                // while one with only odd samples covered gives (1, 2) and (3, 8). A pure
                // background pixel has no bits set and gives nothing.
                if (present == all && same)
                    tile.pixels[p].push_back({0, all});
                else
                    for (uint32_t s = 0; s < samples; ++s)
                        if (present & (1u << s))
                            tile.pixels[p].push_back({s, 1u << s});
                tile.total += uint32_t(tile.pixels[p].size());
            }
            tile.listed = tile.total > 0;
            // An empty tile reports the far plane for both ends instead of the inverted starting
            // range.
            if (!tile.listed)
                tile.minDepth = tile.maxDepth = 1.0f;
            // The world box: the tile's first and last pixel centres (the
            // view is the identity) between its depth range.
            const uint32_t lastX = std::min(tx * 8 + 7, width - 1), lastY = std::min(ty * 8 + 7, height - 1);
            auto ndcX = [&](uint32_t x) { return (x + 0.5f) / width * 2.0f - 1.0f; };
            // Pixel rows run downwards and NDC y upwards, so the lowest y of the box comes from
            // the last row. For 12 rows, row 0 maps to about 0.917 and row 11 to about -0.917.
            auto ndcY = [&](uint32_t y) { return 1.0f - (y + 0.5f) / height * 2.0f; };
            const float worldMin[3] = {ndcX(tx * 8), ndcY(lastY), tile.minDepth};
            const float worldMax[3] = {ndcX(lastX), ndcY(ty * 8), tile.maxDepth};
            std::copy(worldMin, worldMin + 3, tile.worldMin);
            std::copy(worldMax, worldMax + 3, tile.worldMax);
        }
    return tiles;
}

TEST_F(DeferredRendererGLTest, TileListsAndDepthRangesMatchACpuPassOverTheGBuffer)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<BaseShader> compositing =
        Compile("DeferredLighting_CompositingShader", EmbeddedEffectText::kDeferredLighting_CompositingShaderSource);
    // The pattern goes first because the writer's pixel shader calls PatternDepth.
    const std::string writerText = std::string(kDepthPatternHlsl) + kDepthWriterBody;
    Core::Ref<BaseShader> writer = Compile("DepthPatternWriter", writerText.c_str());
    Core::Ref<BaseGeometry> quad = Core::MakeRefAdopted(CreateQuadGeometry(false, false, false));
    ASSERT_TRUE(compositing->GetTechniqueByName("GenerateTileMSAAList1Sample"));

    // Neither size is a multiple of 8, so the right and bottom tiles are cut to 4 pixels and edge
    // handling is exercised.
    constexpr uint32_t kWidth = 20, kHeight = 12;
    for (uint32_t samples : {1u, 4u})
    {
        SCOPED_TRACE(samples);
        DeferredRenderer renderer;
        // Sets the effect directly, so the pass runs without EnsureResources. The reference
        // declared outside the loop keeps it alive longer than the renderer.
        renderer.m_compositingShader = compositing.Get();
        RenderLayer layer;
        layer.m_deferred = true;
        layer.m_colourTarget = Cache().LeaseRenderTarget(kWidth, kHeight, Format::R8G8B8A8_Unorm, samples);
        layer.m_normalTarget = Cache().LeaseRenderTarget(kWidth, kHeight, Format::R16G16B16A16_Float, samples);
        layer.m_depthStencil = Cache().LeaseDepthStencil(kWidth, kHeight, Format::D24_Unorm_S8_Uint, samples);
        ASSERT_TRUE(layer.m_colourTarget && layer.m_normalTarget && layer.m_depthStencil);

        D3D11::RenderTarget* const colour[1] = {layer.m_colourTarget};
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(colour, 1, layer.m_depthStencil, false));
        writer->SetTechnique(writer->GetTechniqueByName("WriteDepth"));
        ASSERT_TRUE(quad->Draw(m_ctx, writer.Get()));
        // The pop has to precede the tile pass: under D3D11 a texture bound for depth writes
        // cannot be read as a shader resource at the same time.
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Pop());

        // A second list of the same layer hands the first back and takes
        // the same resources again: nothing new is made.
        renderer.GenerateTileMSAAList(m_ctx, &layer);
        const int32_t entries = CacheEntries();
        renderer.GenerateTileMSAAList(m_ctx, &layer);
        EXPECT_EQ(CacheEntries(), entries);
        ASSERT_NE(layer.m_tileInfoBuffer, nullptr);
        ASSERT_NE(layer.m_tileCountBuffer, nullptr);
        ASSERT_NE(layer.m_tileDispatchArguments, nullptr);

        const std::vector<ExpectedTile> expected = ExpectedTiles(kWidth, kHeight, samples);
        const uint32_t listed = uint32_t(std::count_if(expected.begin(), expected.end(),
                                                       [](const ExpectedTile& t) { return t.listed; }));
        // Both outcomes must occur or half of the checks below would never run. The tile at x >=
        // 16, y < 8 is all background, and the other five contain geometry.
        ASSERT_GT(listed, 0u);
        ASSERT_LT(listed, expected.size());
        // The engine never reads the count back; the test does.
        EXPECT_EQ(ReadAll<uint32_t>(layer.m_tileCountBuffer->m_buffer.Get())[0], listed);

        const auto indices = ReadTexels<uint32_t>(*layer.m_tileIndexTexture);
        const auto ranges = ReadTexels<float>(*layer.m_tileMinMaxDepthTexture);
        const auto infos = ReadAll<DeferredRenderer::DeferredTileInfo>(layer.m_tileInfoBuffer->m_buffer.Get());
        const auto pixelInfo = ReadAll<uint32_t>(layer.m_pixelSampleInfoBuffer->m_buffer.Get());
        const auto msaaCounts = ReadAll<uint32_t>(layer.m_tileMsaaCounts->m_buffer.Get());
        ASSERT_EQ(indices.size(), expected.size());
        // Compute groups finish in no fixed order, so a tile's place in the list is not
        // predictable. The test requires each index to be below the listed count and unused so
        // far, which over all listed tiles means every place is filled exactly once.
        std::vector<bool> seen(listed, false);
        for (size_t t = 0; t < expected.size(); ++t)
        {
            SCOPED_TRACE("tile " + std::to_string(t));
            const ExpectedTile& want = expected[t];
            EXPECT_NEAR(ranges[2 * t], want.minDepth, 1e-6f);
            EXPECT_NEAR(ranges[2 * t + 1], want.maxDepth, 1e-6f);
            if (!want.listed)
            {
                // All bits set marks a tile that has no entry in the list, so there is nothing
                // more to check for it.
                EXPECT_EQ(indices[t], 0xFFFFFFFFu);
                continue;
            }
            const uint32_t index = indices[t];
            ASSERT_LT(index, listed);
            EXPECT_FALSE(seen[index]);
            seen[index] = true;
            const DeferredRenderer::DeferredTileInfo& info = infos[index];
            // The 3 is the number of tiles across a width of 20, so it has to change if kWidth
            // does.
            EXPECT_EQ(info.m_tilePixelPosition[0], uint32_t(t % 3) * 8);
            EXPECT_EQ(info.m_tilePixelPosition[1], uint32_t(t / 3) * 8);
            EXPECT_NEAR(info.m_minDepth, want.minDepth, 1e-6f);
            EXPECT_NEAR(info.m_maxDepth, want.maxDepth, 1e-6f);
            // Each tile owns room for the worst case, every sample of all 64 pixels shaded on its
            // own. At 4 samples the tile with index 2 starts at 512, however few entries the tiles
            // before it used.
            EXPECT_EQ(info.m_samplesOffset, index * 64 * samples);
            EXPECT_EQ(info.m_samplesCount, want.total);
            for (int c = 0; c < 3; ++c)
            {
                EXPECT_NEAR(info.m_worldMinPos[c], want.worldMin[c], 1e-5f);
                EXPECT_NEAR(info.m_worldMaxPos[c], want.worldMax[c], 1e-5f);
            }
            // Entries are packed from the start of the tile's room in pixel order. A pixel with
            // nothing to shade must still carry the running offset, with a count of zero.
            uint32_t next = info.m_samplesOffset;
            for (uint32_t p = 0; p < 64; ++p)
            {
                const auto& shaded = want.pixels[p];
                EXPECT_EQ(pixelInfo[2 * (index * 64 + p)], next) << "pixel " << p;
                EXPECT_EQ(pixelInfo[2 * (index * 64 + p) + 1], shaded.size()) << "pixel " << p;
                // An entry packs the pixel into the low byte, the sample into the next and the
                // coverage mask above them: pixel 5, sample 3 with coverage 8 is 0x00080305.
                for (const auto& [sample, coverage] : shaded)
                    EXPECT_EQ(msaaCounts[next++], p | (sample << 8) | (coverage << 16)) << "pixel " << p;
            }
        }
        // Hands the leased targets and tile resources back to the cache before the layer goes out
        // of scope and the next sample count takes its own.
        layer.ReleaseTargets();
    }
    // The context lets go of the quad's buffers before the quad goes.
    m_context->ClearState();
}

} // namespace
} // namespace Halvenmark::Fwd
