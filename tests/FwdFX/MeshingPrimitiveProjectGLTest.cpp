/*
 * Writes a small layer as project text, has the project reader turn it into nodes, and renders it
 * on a graphics device to see where the particles are born. The text links root, particle system,
 * emitter and sphere by guid, and reading it yields the hierarchy whose Render and PostRender the
 * test calls in pairs. After four such frames the test goes down the engine scene from system to
 * emitter to sphere and compares the stored settings. The positions are then read back from the
 * GPU buffer, so playing must come before the checks on particles.
 */
#include "FwdFX/Meshing/FwdMeshingPrimitiveNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/Meshing/MeshingParticleGeneratorNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUProceduralEmitterNode.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/ParticleBufferTestSupport.h"
#include "Platform/Gpu/DeviceContext.h"
#include "TestSupport/ProjectGLTest.h"

// A project whose procedural emitter is shaped by a "3D Primitive" node
// below it, read and played as the player plays it: the particles are born
// inside the stored sphere.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Float4;

// Has to match the "Sphere Radius" text written in PrimitiveEmitterLayer, because the distance
// limits at the end of the test are computed from it. Change both together.
constexpr float kPrimitiveProjectRadius = 0.4f;

// The effects are written side by side, not nested: the tree comes from the ChildLink guids, R-1
// to P-1 to E-1 to S-1. Renaming a guid in one place breaks the chain at that point.
std::string PrimitiveEmitterLayer()
{
    const std::string time = "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    auto prp = [](const char* name, const char* value) {
        return std::string("<PRP name=\"") + name + "\" propertyType=\"0\" numChannels=\"1\" value=\"" + value +
               "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
    };
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n" +
           time +
           "<CLS><ChildLink guid=\"P-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"F3197E1B-436C-4969-8582-963B220F77C7\" name=\"System\" guid=\"P-1\" rect=\"0 30 130 52\">\n" +
           time +
           "<CLS><ChildLink guid=\"E-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"933CA495-CD02-4E07-926E-861E7DA45FA0\" name=\"Shape\" guid=\"E-1\" rect=\"0 60 130 82\">\n" +
           time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + prp("Max Particle Count", "512") +
           prp("Emission Rate", "4000") + prp("Randomness", "0") + prp("Life Randomness", "0") +
           "</GRP></PropertyManager>\n"
           "<CLS><ChildLink guid=\"S-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"A09C00B7-A12F-46a4-8DD6-E14C74197E7B\" name=\"Sphere\" guid=\"S-1\" rect=\"0 90 130 112\">\n" +
           time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + prp("Sphere Radius", "0.4") +
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "</Layer>\n";
}

using MeshingPrimitiveProjectGLTest = Testing::ProjectGLTest;

TEST_F(MeshingPrimitiveProjectGLTest, AStoredSphereShapesTheEmittersParticles)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FXBase::Layer* layer = FXBase::Testing::ReadLayer(m_document.get(), PrimitiveEmitterLayer());
    ASSERT_NE(layer, nullptr);
    auto* root = dynamic_cast<FwdNodeHierarchy*>(layer->FindRootNode());
    ASSERT_NE(root, nullptr);
    // SetTimes is given hundredths of a second while deltaTime stays in seconds, so 0.1f arrives
    // as time 10 with a step of 0.1.
    auto play = [root](float seconds) {
        FXBase::RenderContext request;
        request.SetTimes(double(seconds) * 100.0);
        request.deltaTime = 0.1;
        root->Render(request);
        root->PostRender(request);
    };
    // The times rise by the same 0.1 that is passed as deltaTime, so the frames follow on from one
    // another without a gap.
    for (float seconds : {0.1f, 0.2f, 0.3f, 0.4f})
        play(seconds);

    Fwd::Scene& scene = root->GetScene();
    auto* system = FindInScene<Fwd::ParticleGPUNode>(scene);
    ASSERT_NE(system, nullptr);
    ASSERT_GE(system->GetNumChildren(), 1);
    auto* emitter = dynamic_cast<Fwd::ParticleGPUProceduralEmitterNode*>(system->GetChild(0));
    ASSERT_NE(emitter, nullptr);
    // The document's node is the emitter's shape, as it was stored.
    Fwd::MeshingPrimitiveNode* sphere = nullptr;
    int32_t primitives = 0;
    // Counting instead of stopping at the first match also catches a shape that was added twice.
    // The assertion after the loop guards the use of sphere, which stays null when nothing is
    // found.
    for (int32_t i = 0; i < emitter->GetNumChildren(); ++i)
    {
        if (auto* found = dynamic_cast<Fwd::MeshingPrimitiveNode*>(emitter->GetChild(i)))
        {
            sphere = found;
            ++primitives;
        }
    }
    ASSERT_EQ(primitives, 1);
    EXPECT_EQ(sphere->m_primitiveType, Fwd::MeshingPrimitiveNode::kSphere);
    EXPECT_FLOAT_EQ(sphere->m_sphereRadius.GetCurrentValue(), kPrimitiveProjectRadius);
    const Fwd::MeshingParticleGeneratorNode& generator = emitter->GetGenerator();
    EXPECT_GT(generator.GetGenerationCount(), 0u);

    // Particles were born, and every one inside the sphere (within the
    // finest cell's size).
    Fwd::ParticleBufferSet& buffers = system->m_preRenderJob->m_buffers;
    ASSERT_TRUE(buffers.IsCreated());
    int live = 0;
    float farthest = 0.0f;
    for (const Float4& p :
         Platform::Gpu::Test::ReadBufferAs<Float4>(m_device, m_context, buffers.m_positionLife->m_buffer.Get()))
    {
        // The fourth component is the life. A slot without life left is passed over, since its
        // position would otherwise distort the farthest distance.
        if (p.w <= 0.0f)
            continue;
        ++live;
        farthest = std::max(farthest, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
    }
    EXPECT_GT(live, 20);
    // With a radius of 0.4 the farthest particle has to lie above 0.3 and at most at 0.42. One at
    // (0.3, 0.2, 0.1) is about 0.374 from the origin and would satisfy both limits.
    EXPECT_LE(farthest, kPrimitiveProjectRadius + 0.02f);
    // Not a point: the particles fill the ball.
    EXPECT_GT(farthest, kPrimitiveProjectRadius * 0.75f);
}

} // namespace
} // namespace Halvenmark::FwdFX
