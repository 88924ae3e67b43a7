#include "FwdFX/Particles/Emitters/FwdParticleGPUProceduralEmitterNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Meshing/MeshingParticleGeneratorNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUProceduralEmitterNode.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/ParticleBufferTestSupport.h"
#include "Platform/Gpu/DeviceContext.h"
#include "TestSupport/ProjectGLTest.h"

// A project's particle system with a procedural emitter, played deferred
// with motion blur through its 3D root as the player renders a frame: the
// emitter's shape is turned into emission cells once a frame, on the
// frame's first sub-frame, and the later sub-frames emit from that list.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Float4;

std::string ProceduralLayer()
{
    const std::string time = "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    auto prp = [](const char* name, const char* value) {
        return std::string("<PRP name=\"") + name + "\" propertyType=\"0\" numChannels=\"1\" value=\"" + value +
               "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
    };
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n" +
           time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + prp("Deferred Rendering", "1") +
           "</GRP></PropertyManager>\n"
           "<CLS><ChildLink guid=\"P-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"F3197E1B-436C-4969-8582-963B220F77C7\" name=\"System\" guid=\"P-1\" rect=\"0 30 130 52\">\n" +
           time +
           "<CLS><ChildLink guid=\"E-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"933CA495-CD02-4E07-926E-861E7DA45FA0\" name=\"Shape\" guid=\"E-1\" rect=\"0 60 130 82\">\n" +
           time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + prp("Max Particle Count", "256") +
           prp("Emission Rate", "2000") + prp("Randomness", "0") + prp("Life Randomness", "0") +
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "</Layer>\n";
}

// The emitter's meshing shape, a sphere primitive of radius 0.6 (its graph
// root is linked by hand, outside the scene's update, so its world
// transform is set here); it notes the sub-frame and time of every
// generation that asks it for its data.
class RecordingSphere : public Fwd::MeshingPrimitiveNode
{
public:
    struct Call
    {
        int32_t m_subFrame;
        float m_time;
    };

    RecordingSphere()
    {
        SetEndTime(100000);
        m_primitiveType = kSphere;
        m_worldMatrix.m[0][0] = m_worldMatrix.m[1][1] = m_worldMatrix.m[2][2] = 0.6f;
    }
    void PrepareGPUData(Fwd::RenderContext& ctx, const Core::Matrix& gridTransform, int32_t width, int32_t height,
                        int32_t depth, int32_t x, int32_t y) override
    {
        m_calls.push_back({ctx.m_accumulatedFrames, ctx.m_sceneTime});
        MeshingPrimitiveNode::PrepareGPUData(ctx, gridTransform, width, height, depth, x, y);
    }

    std::vector<Call> m_calls;
};

// The sphere under a graph root linked to the emitter, unlinked again when
// the test ends however it ends.
struct ShapeGraph
{
    explicit ShapeGraph(Fwd::ParticleGPUProceduralEmitterNode& emitter) : m_emitter(emitter)
    {
        m_root.SetEndTime(100000);
        m_root.AddChild(&m_sphere);
        m_emitter.m_proceduralRoot.AddNode(&m_root);
    }
    ~ShapeGraph()
    {
        m_emitter.m_proceduralRoot.ClearNodes();
        m_root.RemoveChild(&m_sphere);
    }

    Fwd::ParticleGPUProceduralEmitterNode& m_emitter;
    Fwd::MeshingBaseRootNode m_root;
    RecordingSphere m_sphere;
};

using ProceduralEmitterProjectGLTest = Testing::ProjectGLTest;

TEST_F(ProceduralEmitterProjectGLTest, AMotionBlurredFrameListsTheCellsOnceOnItsFirstSubFrame)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FXBase::Layer* layer = FXBase::Testing::ReadLayer(m_document.get(), ProceduralLayer());
    ASSERT_NE(layer, nullptr);
    auto* root = dynamic_cast<FwdNodeHierarchy*>(layer->FindRootNode());
    ASSERT_NE(root, nullptr);
    // Four samples over a shutter of 0.3 s ending at the frame's time.
    constexpr int32_t kSamples = 4;
    constexpr float kShutter = 0.3f;
    Fwd::Scene& scene = root->GetScene();
    auto* system = FindInScene<Fwd::ParticleGPUNode>(scene);
    ASSERT_NE(system, nullptr);
    ASSERT_GE(system->GetNumChildren(), 1);
    auto* emitter = dynamic_cast<Fwd::ParticleGPUProceduralEmitterNode*>(system->GetChild(0));
    ASSERT_NE(emitter, nullptr);
    auto play = [root](float seconds, bool blurred) {
        FXBase::RenderContext request;
        request.SetTimes(double(seconds) * 100.0);
        request.deltaTime = 0.5;
        request.accumulate = blurred;
        request.motionBlurSamples = kSamples;
        request.shutter = kShutter;
        root->Render(request);
        root->PostRender(request);
    };
    // The opening frames, in which the player builds the layer's scene
    // from the document's links; then the shape's graph is linked as the
    // emitter's "Procedural Root".
    for (float seconds : {0.1f, 0.2f, 0.3f})
        play(seconds, false);
    ShapeGraph graph(*emitter);
    const RecordingSphere& sphere = graph.m_sphere;
    const Fwd::MeshingParticleGeneratorNode& generator = emitter->GetGenerator();
    const uint32_t generatedBefore = generator.GetGenerationCount();

    // Motion-blurred frames: at frame time t the sub-frames sit at
    // t - 0.225, t - 0.15, t - 0.075 and t.
    const float frameTimes[] = {1.0f, 1.5f, 2.0f};
    for (size_t frame = 0; frame < std::size(frameTimes); ++frame)
    {
        SCOPED_TRACE(frame);
        play(frameTimes[frame], true);
        EXPECT_EQ(root->GetFwdRenderContext().m_accumulatedFrames, kSamples);
        EXPECT_EQ(generator.GetGenerationCount(), generatedBefore + frame + 1);
        ASSERT_EQ(sphere.m_calls.size(), frame + 1);
        EXPECT_EQ(sphere.m_calls.back().m_subFrame, 0);
        EXPECT_NEAR(sphere.m_calls.back().m_time, frameTimes[frame] - kShutter + kShutter / kSamples, 1e-4f);
    }

    // The one list served every sub-frame's emission: the sphere's cells
    // are there and particles were born from them.
    ASSERT_NE(generator.GetEmissionCellCount(), nullptr);
    const std::vector<uint32_t> count = Platform::Gpu::Test::ReadBufferAs<uint32_t>(
        m_device, m_context, generator.GetEmissionCellCount()->m_buffer.Get());
    ASSERT_FALSE(count.empty());
    EXPECT_GT(count[0], 0u);
    Fwd::ParticleBufferSet& buffers = system->m_preRenderJob->m_buffers;
    ASSERT_TRUE(buffers.IsCreated());
    int live = 0;
    for (const Float4& p :
         Platform::Gpu::Test::ReadBufferAs<Float4>(m_device, m_context, buffers.m_positionLife->m_buffer.Get()))
        live += p.w > 0.0f ? 1 : 0;
    EXPECT_GT(live, 0);
}

} // namespace
} // namespace Halvenmark::FwdFX
