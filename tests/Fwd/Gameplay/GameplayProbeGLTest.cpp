#include "Fwd/Gameplay/GameplayLightingNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/TextureArray.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/GpuTestDevice.h"

// The gameplay light baker's probe capture on the software rasteriser, of
// a scene drawn through a render manager.
namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

// A wall lit by one directional light: colour x max(N.L, 0), alpha 1.
const char* kLitWallEffect = R"(
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4 Colour : TESTCOLOUR;
float3 Normal : TESTNORMAL;
float3 ToLight : TESTTOLIGHT;
RasterizerState BothSides { CullMode = NONE; };

float4 WallVS(float3 pos : POSITION) : SV_Position { return mul(float4(pos, 1), WorldViewProjection); }
float4 WallPS(float4 pos : SV_Position) : SV_Target
{
    return float4(Colour.rgb * max(dot(normalize(Normal), normalize(ToLight)), 0.0), 1.0);
}

technique11 Lit
{
    pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, WallVS()));
           SetPixelShader(CompileShader(ps_5_0, WallPS())); }
}
)";

constexpr uint32_t kFace = 64;

struct Rgba
{
    float r, g, b, a;
};

class GameplayProbeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void TearDown() override
    {
        m_manager.reset();
        m_geometry = nullptr;
        m_effect = nullptr;
        D3D11GLTest::TearDown();
    }


    std::vector<float> ReadFace(D3D11::TextureArray& cube, uint32_t face)
    {
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, cube.m_texture.Get(), face);
        std::vector<float> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }

    // A two-triangle wall drawn by the lit effect as an effect element of
    // this frame (effect elements draw in the transparent pass).
    void AddWall(const float (&corners)[4][3], const Core::Vector4& colour, const Core::Vector3& normal,
                 const Core::Vector3& toLight)
    {
        m_effect = Core::MakeRefAdopted(new BaseShader);
        ASSERT_TRUE(m_effect->CreateFromMemory("wall.fx", kLitWallEffect, std::strlen(kLitWallEffect), nullptr,
                                               nullptr, 0))
            << m_effect->GetLastError();
        m_effect->SetParam("TESTCOLOUR", colour);
        m_effect->SetParam("TESTNORMAL", normal);
        m_effect->SetParam("TESTTOLIGHT", toLight);
        std::vector<float> positions;
        for (int v : {0, 1, 2, 2, 1, 3})
            positions.insert(positions.end(), corners[v], corners[v] + 3);
        auto buffer = Core::MakeRefAdopted(new D3D11::VertexBuffer);
        ASSERT_TRUE(buffer->Create(static_cast<uint32_t>(positions.size() * 4), false, positions.data()));
        m_geometry = Core::MakeRefAdopted(new BaseGeometry);
        BaseGeometry::StreamDescription stream;
        stream.element.semanticName = "POSITION";
        stream.element.format = Format::R32G32B32_Float;
        stream.element.alignedByteOffset = 0;
        stream.stride = 12;
        m_geometry->AddVertexStream(buffer.Get(), stream);
        m_geometry->m_primitiveCount = 2;
        m_geometry->m_vertexCount = 6;
        for (int axis = 0; axis < 3; ++axis)
        {
            m_geometry->m_bounds[axis] = std::min({corners[0][axis], corners[1][axis], corners[2][axis],
                                                   corners[3][axis]});
            m_geometry->m_bounds[axis + 3] = std::max({corners[0][axis], corners[1][axis], corners[2][axis],
                                                       corners[3][axis]});
        }
        m_manager = std::make_unique<RenderManager>();
        m_manager->ResetFrame();
        EffectRenderElement* element = m_manager->AddEffectRenderElement(m_ctx, m_geometry.Get(), m_effect.Get());
        ASSERT_NE(element, nullptr);
        element->m_technique = m_effect->GetTechniqueByName("Lit");
        element->m_frustumTest = 0;
        m_manager->PrepareFrame(m_ctx);
    }

    RenderContext m_ctx;
    std::unique_ptr<RenderManager> m_manager;
    Core::Ref<BaseShader> m_effect;
    Core::Ref<BaseGeometry> m_geometry;
};

// A probe beside a lit orange wall on its +x side, above its horizon: the
// capture replays the frame's draw calls into the +x face only, the upper
// half of it, in the wall's lit colour. The coefficients then carry the
// wall's colour and say that the light comes from +x and from above.
TEST_F(GameplayProbeGLTest, ACaptureOfALitWallBesideTheProbeShowsItOnTheFacingFace)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    GameplayLightingNode baker;
    baker.SubmitRenderJobs(m_ctx, nullptr);
    ASSERT_NE(baker.m_shader, nullptr);
    Gameplay::LightProbe probe;
    probe.m_position = Core::Vector3(1, 2, 3);
    baker.m_probes.Add(probe);
    // Two units out along +x, from the probe's height up 1.5, 1 either side
    // in z: in the +x face that is the columns 16-47 of the upper half.
    const float wall[4][3] = {{3, 2, 2}, {3, 3.5f, 2}, {3, 2, 4}, {3, 3.5f, 4}};
    const Core::Vector3 toLight(-0.6f, 0.8f, 0.0f);
    AddWall(wall, Core::Vector4(0.8f, 0.4f, 0.2f, 1.0f), Core::Vector3(-1, 0, 0), toLight);
    const Rgba lit{0.8f * 0.6f, 0.4f * 0.6f, 0.2f * 0.6f, 1.0f};

    baker.BakeProbe(m_ctx, m_manager.get(), 0);
    D3D11::TextureArray* capture = baker.GetProbeCubeMap();
    ASSERT_NE(capture, nullptr);
    for (uint32_t face = 0; face < 6; ++face)
    {
        SCOPED_TRACE(testing::Message() << "face " << face);
        const std::vector<float> texels = ReadFace(*capture, face);
        ASSERT_EQ(texels.size(), size_t(kFace) * kFace * 4);
        uint32_t covered = 0;
        for (size_t t = 0; t < size_t(kFace) * kFace; ++t)
        {
            if (texels[t * 4] == 0.0f && texels[t * 4 + 1] == 0.0f && texels[t * 4 + 2] == 0.0f)
                continue;
            ++covered;
            EXPECT_NEAR(texels[t * 4], lit.r, 1e-3f) << t;
            EXPECT_NEAR(texels[t * 4 + 1], lit.g, 1e-3f) << t;
            EXPECT_NEAR(texels[t * 4 + 2], lit.b, 1e-3f) << t;
        }
        if (face != 0)
        {
            EXPECT_EQ(covered, 0u);
            continue;
        }
        // 32 columns of the 24 rows between 8 and 32, edges within a texel.
        EXPECT_NEAR(double(covered), 32.0 * 24.0, 64.0);
        const float* above = &texels[(size_t(20) * kFace + 32) * 4];
        const float* below = &texels[(size_t(44) * kFace + 32) * 4];
        EXPECT_NEAR(above[0], lit.r, 1e-3f);
        EXPECT_EQ(below[0], 0.0f);
        // Outside the wall's columns.
        EXPECT_EQ(texels[(size_t(20) * kFace + 8) * 4], 0.0f);
    }

    const Gameplay::LightProbe& baked = baker.m_probes[0];
    const Core::Vector4& c0 = baked.m_coefficients[0];
    EXPECT_GT(c0.x, 0.0f);
    EXPECT_NEAR(c0.y / c0.x, 0.5f, 1e-3f);
    EXPECT_NEAR(c0.z / c0.x, 0.25f, 1e-3f);
    // Basis 1 is -0.488603 y and basis 3 is -0.488603 x: light from above
    // and from +x makes both negative; basis 2 (z) sees both sides alike.
    EXPECT_LT(baked.m_coefficients[1].x, -0.05f * c0.x);
    EXPECT_LT(baked.m_coefficients[3].x, -0.05f * c0.x);
    EXPECT_LT(std::abs(baked.m_coefficients[2].x), std::abs(baked.m_coefficients[3].x));
}

} // namespace
} // namespace Halvenmark::Fwd
