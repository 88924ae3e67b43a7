/*
 * Runs generated distance code in a one-thread compute shader and reads the result back from a
 * one-element buffer. The fixture makes the template and the buffer; the test has the generator
 * compile its nodes into that template, binds their parameters once, then calls Evaluate for each
 * point. Evaluate sets the buffer and the point by semantic, dispatches, and returns the distance
 * in x and the colour in y, z and w. Without a device the fixture makes neither object and the
 * test is skipped.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingMeltNode.h"
#include "Fwd/Meshing/MeshingReactionDiffusionNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/GpuTestDevice.h"

// The simulated volumes' generated code compiled with a graph on the
// software rasteriser and evaluated at points: the two texture globals of
// each share one semantic and still compile, and a melted volume is sampled
// where it lies and grows with the distance to its box outside.

namespace Halvenmark::Fwd {
namespace {

const char* const kSampledVolumeTemplate = R"(// Distance at one point.
RWStructuredBuffer<float4> SampledVolumeOut : SAMPLEDVOLUMEOUT;
float4 SampledVolumePoint : SAMPLEDVOLUMEPOINT;
[numthreads(1, 1, 1)]
void CS()
{
    float4 colour = float4(0, 0, 0, 0);
    float d = EvaluateDistanceFieldLinear(SampledVolumePoint.xyz, colour);
    SampledVolumeOut[0] = float4(d, colour.xyz);
}
technique11 Evaluate { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

template <typename T>
struct LiveVolumeNode : T
{
    // The latest possible end time, so that the node's time window does not close during the test.
    // m_endTime belongs to a dependent base, so it is only found through this->.
    LiveVolumeNode() { this->m_endTime = std::numeric_limits<int32_t>::max(); }
};

class SampledVolumeCodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        m_template = GeneratedProceduralShader::CreateTemplate("SampledVolumeTemplate", kSampledVolumeTemplate);
        m_out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        // One element of 16 bytes, the size of the float4 that the shader writes.
        ASSERT_TRUE(m_out->Create(1, 16, false, true, nullptr));
    }
    void TearDown() override
    {
        m_template = nullptr;
        m_out = nullptr;
        D3D11GLTest::TearDown();
    }

    Core::Vector4 Evaluate(BaseShader& shader, const Core::Vector4& point)
    {
        Core::Vector4 row;
        D3D11::ShaderParam* out = shader.GetParamBySemantic("SAMPLEDVOLUMEOUT");
        D3D11::ShaderParam* probe = shader.GetParamBySemantic("SAMPLEDVOLUMEPOINT");
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value, which this
        // function cannot do.
        EXPECT_NE(out, nullptr) << shader.GetLastError();
        if (!out || !probe)
            return row;
        out->Set(m_out->m_unorderedAccessView.Get());
        probe->Set(point);
        shader.SetTechnique(shader.GetTechnique(0));
        shader.Dispatch(m_ctx, 1, 1, 1);
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, m_out->m_buffer.Get());
        EXPECT_EQ(bytes.size(), sizeof(row));
        // Copies no more than was read back, so a short buffer fails the check above without being
        // read past its end.
        std::memcpy(&row, bytes.data(), std::min(bytes.size(), sizeof(row)));
        return row;
    }

    Core::Ref<BaseShader> m_template;
    Core::Ref<D3D11::StructuredBuffer> m_out;
    RenderContext m_ctx;
};

TEST_F(SampledVolumeCodeGLTest, AGraphOfReactionDiffusionAndMeltCompilesAndSamplesTheMeltedVolume)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_NE(m_template, nullptr);
    // A smoothed reaction-diffusion node without its state, then a melt
    // whose volume holds 0.3 everywhere in the cube -1..1.
    LiveVolumeNode<MeshingReactionDiffusionNode> rd;
    rd.m_smoothen = 1;
    LiveVolumeNode<MeshingMeltNode> melt;
    melt.m_csgMode = MeshingBaseNode::kUnion;
    melt.m_materialColour[1] = 0.5f;
    auto volume = Core::MakeRefAdopted(new D3D11::VolumeTexture());
    // With one value in all eight cells, filtering gives 0.3 wherever the volume is sampled, so
    // the expected distances do not depend on texel positions.
    const float cells[8] = {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f};
    ASSERT_TRUE(volume->Create(2, 2, 2, 1, Platform::Gpu::Format::R32_Float, cells, 8,
                               Platform::Gpu::Format::R32_Float, false));
    melt.m_meltVolume = D3D11::VolumeTextureLease::Unpooled(volume.Get());

    GeneratedProceduralShader generated;
    GeneratedProceduralShader::NodeList nodes;
    nodes.Add(&rd);
    nodes.Add(&melt);
    generated.Compile(m_template.Get(), nodes, false, true);
    BaseShader* shader = generated.GetCompiledShader();
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->GetEffect(), nullptr) << shader->GetLastError();
    ASSERT_EQ(generated.GetParams().GetCount(), 2);
    EXPECT_EQ(generated.GetParams()[0].m_kind, kProceduralReactionDiffusion);
    EXPECT_EQ(generated.GetParams()[1].m_kind, kProceduralMelt);

    generated.BindParams(m_ctx, nullptr, false);
    // The box -1..1 maps to 0..1 in the volume, so x = 2 lands at 1.5. The sample is taken at the
    // clamped 1 and the 0.5 left over is added: 0.3 + 0.5 = 0.8.
    const struct
    {
        Core::Vector4 point;
        float distance;
    } cases[] = {
        {{0.0f, 0.0f, 0.0f, 1.0f}, 0.3f},
        {{0.5f, -0.5f, 0.25f, 1.0f}, 0.3f},
        // Half a box unit beyond the face at x = 1.
        {{2.0f, 0.0f, 0.0f, 1.0f}, 0.8f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.point.x);
        const Core::Vector4 row = Evaluate(*shader, c.point);
        EXPECT_NEAR(row.x, c.distance, 1e-5f);
        // The melt writes its colour as the closest one.
        EXPECT_FLOAT_EQ(row.y, 1.0f);
        EXPECT_FLOAT_EQ(row.z, 0.5f);
    }
    // Locals are destroyed in reverse order, so volume goes before melt. The lease is emptied
    // while the texture is still held.
    melt.m_meltVolume.Reset();
}

} // namespace
} // namespace Halvenmark::Fwd
