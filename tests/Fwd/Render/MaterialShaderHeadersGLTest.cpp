/*
 * Compiles a small compute shader around the material shader's headers, runs one thread of it on
 * the GPU and checks the answers on the CPU. Scalar results travel through Out as raw 32-bit
 * words, floats by way of asuint, while the captured triangle goes to a second structured buffer.
 * Both buffers, the light constants and the render context have to be in place before Dispatch,
 * and the read-backs follow it. An index into Out in the shader and the same index into w in the
 * test mean one answer, so the two must change together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "D3D11/ConstantBuffer.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Fwd/Render/ShaderStructures.h"
#include "Platform/Gpu/GpuTestDevice.h"

namespace Halvenmark::Fwd {
namespace {

// Calls the functions of the material shader's own headers with inputs
// whose answers are worked out below, and writes the answers as words.
const char* kHeaderKernel = R"(
#include "ProceduralShaderHelpers.h"
#include "CameraProjectionHelpers.h"
#include "TriangleOctreeCapture.h"
#include "ForwardLighting.h"
RWStructuredBuffer<uint> Out : PROBEOUT;

CaptureCorner Corner(float3 p)
{
    CaptureCorner c;
    c.worldPosition = p;
    c.worldNormal = float3(0, 1, 0);
    c.uv = p.xy;
    c.colour = float4(1, 0, 0, 1);
    return c;
}

[numthreads(1, 1, 1)]
void CS()
{
    Out[0] = asuint(EvaluateGradientFunc(0.25, 0.0, 1.0, 2.0));
    Out[1] = asuint(EvaluateGradientFunc(1.5, 1.0, 2.0, 1.0));
    Out[2] = asuint(EvaluateGradientFunc(-1.0, 0.0, 1.0, 3.0));
    // Blocks of a half: (0.3, 0.7, 0.2) snaps to (0.5, 0.5, 0).
    Out[3] = asuint(EvaluateNoiseFunc(float4(0.3, 0.7, 0.2, 1), 1.0, 0.5, 2.0));
    Out[4] = asuint(HashNoise(0.5 * 11.7 + 0.5 * 27.0 + 0.0 * 47.0));
    Out[5] = asuint(EvaluateNoiseFunc(float4(0.3, 0.7, 0.2, 1), 0.0, 0.5, 2.0));
    // One octave with no threshold is the signed noise's size.
    Out[6] = asuint(EvaluateFractalNoiseFbm(float4(0.4, 0.1, 0.9, 1), 0.0, 1.0, 1.0, 1));
    Out[7] = asuint(abs(HashNoise(float3(0.4, 0.1, 0.9)) * 2.0 - 1.0));
    Out[8] = asuint(EvaluateFractalNoiseMarble(float4(0.1, 0.2, 0.3, 1), 0.0, 1.0, 1.0, 0.0, 3));
    Out[9] = asuint(EvaluateFractalNoiseTurbulence(float4(0.4, 0.1, 0.9, 1), 0.0, 1.0, 1.0, 4));
    Out[10] = asuint(EvaluateFractalNoiseRidgedMf(float4(0.4, 0.1, 0.9, 1), 0.0, 1.0, 1.0, 1.0, 4));
    float4 c = EvaluateCylindricalProjection(float3(1, 0.5, 1), float2(1.5707963, 1.0), float2(0.1, 10.0));
    Out[11] = asuint(c.x);
    Out[12] = asuint(c.y);
    Out[13] = asuint(c.z);
    float3 eye = float3(0, 0, 1);
    ApplyInteroccular360(eye, float4(0.065, 2.0, 0.1, 1.0));
    Out[14] = asuint(eye.x);
    Out[15] = asuint(eye.z);
    // Outside a panorama camera's second eye the projection is the matrix's.
    float4 projected = EvaluateProjection(float3(0.25, 0, 1), float4x4(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0));
    Out[16] = asuint(projected.x);
    Out[17] = asuint(projected.w);
    Out[18] = PackUnorm4(float4(1, 0.5, 0, 0.2));
    Out[19] = PackCaptureNormal(float3(0, 0, -2));
    // Triangle 1 of a draw whose triangles start at 2 lands on slot 3.
    CaptureTriangle(1, Corner(float3(1, 2, 3)), Corner(float3(4, 5, 6)), Corner(float3(7, 8, 9)), 11, 12);
    ForwardSurface s;
    s.worldPosition = float3(0, 0, 0);
    s.normal = float3(0, 1, 0);
    s.view = float3(0, 1, 0);
    s.albedo = float3(0.5, 0.5, 0.5);
    s.specularColour = float3(0, 0, 0);
    s.metallic = 0.0;
    s.roughness = 0.5;
    s.objectIndex = 3;
    Out[20] = asuint(EvaluateForwardLighting(s).r);
}
technique11 Headers { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// One more than the highest Out index the kernel writes; it sizes the buffer, the read-back check
// and w, so a new answer means raising it.
constexpr uint32_t kWords = 21;
constexpr uint32_t kTriangleWords = 24; // TriangleData: 96 bytes

// Undoes the shader's asuint by copying bits. A cast would convert the number instead: 0x3F800000
// has to come back as 1.0, not as 1065353216.
float AsFloat(uint32_t word)
{
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

class MaterialShaderHeadersGLTest : public D3D11::Test::D3D11GLTest
{
};

TEST_F(MaterialShaderHeadersGLTest, EveryHeaderFunctionAnswersAsWorkedOut)
{
    if (NoDevice())
        GTEST_SKIP();
    // The include handler lets the kernel's #include lines resolve during compilation, so it must
    // be alive for the CreateFromMemory call.
    auto shader = Core::MakeRefAdopted(new BaseShader());
    ShaderInclude include;
    ASSERT_TRUE(shader->CreateFromMemory("UnknownShader", kHeaderKernel, std::strlen(kHeaderKernel), &include,
                                         nullptr, 0))
        << shader->GetLastError();
    // Sized for the larger buffer, four triangle records or 96 words, and shared by both; the
    // 21-word buffer takes just the front of it. Starting from zero is what lets the untouched
    // triangle slots be recognised later.
    const std::vector<uint32_t> zeros(4 * kTriangleWords, 0);
    auto out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(out->Create(kWords, 4, false, true, zeros.data()));
    auto triangles = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(triangles->Create(4, kTriangleWords * 4, false, true, zeros.data()));
    ASSERT_TRUE(shader->SetTechnique(shader->GetTechniqueByName("Headers")));
    shader->GetParamBySemantic("PROBEOUT")->Set(out->m_unorderedAccessView.Get());
    auto lights = Core::MakeRefAdopted(new D3D11::ConstantBuffer);
    ASSERT_TRUE(lights->Create(sizeof(ShaderStructures::ForwardLightingConstantBufferStruct)));
    // The lighting answer depends on these constants, so they are cleared explicitly: zero
    // everywhere means neither light nor ambient reaches the surface.
    std::memset(lights->Lock(), 0, sizeof(ShaderStructures::ForwardLightingConstantBufferStruct));
    lights->Unlock();
    shader->GetParamByName("ForwardRenderLightBuffer")->Set(lights.Get());
    RenderContext ctx;
    // A non-zero start proves the offset is applied: without it, triangle 1 would land in slot 1
    // rather than in slot 3, the last of the four.
    ctx.m_sceneTriangleIndexOffset = 2;
    ctx.m_sceneTriangleBuffer = triangles.Get();
    shader->Dispatch(ctx, 1, 1, 1);

    const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, out->m_buffer.Get());
    // Has to stop the test on a mismatch, because the memcpy below trusts the size to fit w.
    ASSERT_EQ(bytes.size(), kWords * 4u);
    std::vector<uint32_t> w(kWords);
    std::memcpy(w.data(), bytes.data(), bytes.size());

    // 0.25 lies a quarter of the way from 0 to 1, and squared gives 0.0625.
    EXPECT_NEAR(AsFloat(w[0]), 0.0625f, 1e-6f);
    // 1.5 is halfway between 1 and 2, and the exponent 1 leaves it at 0.5.
    EXPECT_NEAR(AsFloat(w[1]), 0.5f, 1e-6f);
    // An input below the range clamps to exactly 0; cubing -1 unclamped would give -1.
    EXPECT_EQ(AsFloat(w[2]), 0.0f);
    // With every block on, the block's brightness hash sets the value.
    EXPECT_NEAR(AsFloat(w[3]), (AsFloat(w[4]) * 0.9f + 0.1f) * 0.5f, 1e-6f);
    EXPECT_EQ(AsFloat(w[5]), 0.0f) << "no block is on";
    // Both sides come from the shader, so the hash need not be reproduced in C++.
    EXPECT_NEAR(AsFloat(w[6]), AsFloat(w[7]), 1e-6f);
    // sin(6) is about -0.279, so the absolute value matters here: the expected answer is about
    // 0.279.
    EXPECT_NEAR(AsFloat(w[8]), std::fabs(std::sin(6.0f)), 1e-5f);
    // These two sum several octaves, so only their range is checked, not a worked value.
    for (int i : {9, 10})
    {
        EXPECT_GE(AsFloat(w[i]), 0.0f) << i;
        EXPECT_LE(AsFloat(w[i]), 1.0f) << i;
    }
    // Cylindrical: a quarter turn's field of view, a point 45 degrees off
    // axis at the edge, half a unit up over a distance of the root of 2.
    EXPECT_NEAR(AsFloat(w[11]), 1.0f, 1e-5f);
    EXPECT_NEAR(AsFloat(w[12]), 0.5f / std::sqrt(2.0f), 1e-5f);
    // Depth is the distance from the vertical axis, not z, rescaled from near 0.1 and far 10:
    // (1.4142 - 0.1) / 9.9 is about 0.133.
    EXPECT_NEAR(AsFloat(w[13]), (std::sqrt(2.0f) - 0.1f) / 9.9f, 1e-5f);
    // The second eye moves a point a unit ahead sideways by 0.065 times
    // (convergence 2 - distance 1) x 0.1.
    EXPECT_NEAR(AsFloat(w[14]), -0.0065f, 1e-6f);
    EXPECT_NEAR(AsFloat(w[15]), 1.0f, 1e-6f);
    EXPECT_NEAR(AsFloat(w[16]), 0.5f, 1e-6f);
    // w picks up z through the 1 in the matrix's third row, which holds only when the point
    // multiplies as a row vector; as a column it would meet the all-zero fourth row and give 0.
    EXPECT_NEAR(AsFloat(w[17]), 1.0f, 1e-6f);
    // x takes the lowest byte. 0.5 * 255 is 127.5 and rounds up to 128, and 0.2 * 255 is 51.
    EXPECT_EQ(w[18], 255u | 128u << 8 | 51u << 24);
    // Components map from -1..1 onto a byte, so 0 becomes 128 while the negative z ends at 0 and
    // leaves the upper bytes clear.
    EXPECT_EQ(w[19], 128u | 128u << 8);
    EXPECT_EQ(w[20], 0u) << "no light, no ambient: black";

    const std::vector<uint8_t> slots = Platform::Gpu::Test::ReadBuffer(m_device, m_context, triangles->m_buffer.Get());
    ASSERT_EQ(slots.size(), 4u * kTriangleWords * 4);
    std::vector<uint32_t> t(4 * kTriangleWords);
    std::memcpy(t.data(), slots.data(), slots.size());
    for (uint32_t slot = 0; slot < 4; ++slot)
    {
        SCOPED_TRACE(slot);
        const uint32_t* record = &t[slot * kTriangleWords];
        if (slot != 3)
        {
            EXPECT_EQ(record[0], 0u);
            continue;
        }
        // Words 0 to 8 hold the three positions and the texture coordinates start at word 9.
        // Corner copies p.xy into uv, which is why word 9 repeats the first corner's x.
        EXPECT_EQ(AsFloat(record[0]), 1.0f);  // m_v0, world = grid by default
        EXPECT_EQ(AsFloat(record[8]), 9.0f);  // m_v2.z
        EXPECT_EQ(AsFloat(record[9]), 1.0f);  // m_uv0.x
        EXPECT_EQ(record[15], 11u);           // m_materialIndex
        // Only the low 20 bits carry the triangle number, so the mask keeps the upper 12 out of
        // the comparison.
        EXPECT_EQ(record[16] & 0xFFFFFu, 1u); // the triangle within its geometry
        // Colour (1, 0, 0, 1): red in the lowest byte and alpha in the highest, both full.
        EXPECT_EQ(record[17], 255u | 255u << 24);
        // Normal (0, 1, 0) in the same packing as w[19]: 0 gives 128 and 1 gives 255.
        EXPECT_EQ(record[20], 128u | 255u << 8 | 128u << 16);
        EXPECT_EQ(record[23], 12u); // m_objectIndex
    }
}

} // namespace
} // namespace Halvenmark::Fwd
