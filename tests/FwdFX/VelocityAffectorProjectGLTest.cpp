/*
 * Writes a small project layer as text, reads it into the document, renders six frames and fetches
 * the particle positions back from the GPU buffer. VelocityLayer produces the text and RunFrames
 * does the rest, returning only live particles. The two tests differ in the affector's amount, 5
 * against 0, so a shift along z can be put down to the affector. Both skip when there is no
 * device.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUVelocityAffectorNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/Particles/Affectors/ParticleGPUVelocityAffectorNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/ParticleBufferTestSupport.h"
#include "Platform/Gpu/DeviceContext.h"
#include "ProjectGLTestFixture.h"

// A project's particle system with a point emitter and a velocity affector
// beside it, read on a render device and run through the scene's frames:
// the particles leave the emitter's point along the affector's axis.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Float4;

// Effects are linked by guid: R-1 holds P-1, and P-1 holds E-1 and then A-1. The order of the last
// two matters, because RunFrames expects the affector as the second child.
std::string VelocityLayer(const char* amount)
{
    // The layer and all four effects share this segment, so they cover the same span of time.
    const std::string time = "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    // Values go into the markup unescaped. That suits the plain numbers passed here; a quote or an
    // angle bracket would break the text.
    auto prp = [](const char* name, const char* type, const char* value) {
        return std::string("<PRP name=\"") + name + "\" propertyType=\"" + type + "\" numChannels=\"1\" value=\"" +
               value + "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
    };
    // Both randomness values and the spread angle are 0, which keeps the particles on one line and
    // lets the tests compare coordinates directly.
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n" +
           time +
           "<CLS><ChildLink guid=\"P-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"F3197E1B-436C-4969-8582-963B220F77C7\" name=\"System\" guid=\"P-1\" rect=\"0 30 130 52\">\n" +
           time +
           "<CLS><ChildLink guid=\"E-1\" subNodeId=\"\"/><ChildLink guid=\"A-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"F9FDF181-E33C-442C-B90B-64F0DA4F4CC8\" name=\"Point\" guid=\"E-1\" rect=\"0 60 130 82\">\n" +
           time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + prp("Emitter Type", "1", "6") +
           "</GRP><GRP name=\"Emission\" expand=\"1\">\n" + prp("Max Particle Count", "0", "1024") +
           prp("Randomness", "0", "0") + prp("Life Randomness", "0", "0") + prp("Emission Rate", "0", "20") +
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "<Effect classId=\"959E701E-C589-49E9-A339-920E46F0B14C\" name=\"Push\" guid=\"A-1\" rect=\"0 90 130 112\">\n" +
           time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + prp("Velocity Scale", "0", amount) +
           prp("Spread Angle", "0", "0") + prp("Radius", "0", "100") +
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "</Layer>\n";
}

class VelocityAffectorProjectGLTest : public Testing::ProjectGLTest
{
protected:

    // The live particles after the read system's frames.
    std::vector<Float4> RunFrames(const char* amount)
    {
        // ASSERT macros return without a value and so cannot be used in this function. Each
        // failure is recorded with EXPECT and then yields an empty vector, which the callers
        // assert against.
        FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), VelocityLayer(amount));
        EXPECT_NE(read, nullptr);
        auto* root = read ? dynamic_cast<FwdNodeHierarchy*>(read->FindRootNode()) : nullptr;
        EXPECT_NE(root, nullptr);
        if (!root)
            return {};
        Fwd::Scene& scene = root->GetScene();
        Fwd::ParticleGPUNode* system = nullptr;
        // Only direct children of the root are searched, and the last match would win; the layer
        // text contains a single system.
        for (int32_t i = 0; i < scene.m_root.GetNumChildren(); ++i)
            if (auto* found = dynamic_cast<Fwd::ParticleGPUNode*>(scene.m_root.GetChild(i)))
                system = found;
        EXPECT_NE(system, nullptr);
        if (!system)
            return {};
        EXPECT_EQ(system->GetNumChildren(), 2);
        // Child 0 is the emitter and child 1 the affector, following the order of the links.
        auto* affector = dynamic_cast<Fwd::ParticleGPUVelocityAffectorNode*>(system->GetChild(1));
        EXPECT_NE(affector, nullptr);
        scene.RebuildTransformPaths();
        Fwd::RenderContext ctx;
        ctx.m_outputWidth = 16;
        ctx.m_outputHeight = 16;
        for (int frame = 0; frame < 6; ++frame)
        {
            // Time runs from 1.0 to 1.25 in steps of 0.05. It has to advance between frames, or
            // the particles would have no time to move.
            ctx.m_time = 1.0f + float(frame) * 0.05f;
            scene.RenderScene(ctx, false);
            scene.EndFrame(ctx);
        }
        // The buffers are checked after the frames and before the read-back, which dereferences
        // them.
        Fwd::ParticleBufferSet& buffers = system->m_preRenderJob->m_buffers;
        EXPECT_TRUE(buffers.IsCreated());
        if (!buffers.IsCreated())
            return {};
        // The buffer is read whole, including slots without a particle. Life sits in w, so slots
        // where it is not above 0 are dropped.
        std::vector<Float4> live;
        for (const Float4& p :
             Platform::Gpu::Test::ReadBufferAs<Float4>(m_device, m_context, buffers.m_positionLife->m_buffer.Get()))
            if (p.w > 0.0f)
                live.push_back(p);
        return live;
    }

};

TEST_F(VelocityAffectorProjectGLTest, ParticlesOfAReadSystemMoveAlongTheAffectorsAxis)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // The stored "Velocity Scale" is read as "Velocity Amount".
    const std::vector<Float4> pushed = RunFrames("5");
    // With an empty vector the loop below would check nothing.
    ASSERT_FALSE(pushed.empty());
    int moved = 0;
    for (const Float4& p : pushed)
    {
        EXPECT_NEAR(p.x, 0.0f, 1e-4f);
        EXPECT_NEAR(p.y, 0.0f, 1e-4f);
        // A particle just emitted may still be at the point, so z only has to be non-negative
        // within the tolerance.
        EXPECT_GE(p.z, -1e-4f);
        moved += p.z > 0.01f ? 1 : 0;
    }
    // One particle beyond 0.01 is enough, as their ages differ.
    EXPECT_GT(moved, 0);
}

TEST_F(VelocityAffectorProjectGLTest, WithoutAnAmountTheParticlesStayAtThePoint)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // The same scene with amount 0: z, the axis of the push above, must now stay at the emitter's
    // point.
    const std::vector<Float4> still = RunFrames("0");
    ASSERT_FALSE(still.empty());
    for (const Float4& p : still)
        EXPECT_NEAR(p.z, 0.0f, 1e-4f);
}

} // namespace
} // namespace Halvenmark::FwdFX
