/*
 * Writes a three-frame particle sequence to a temporary folder, loads it as a resource and reads a
 * project layer whose node refers to that resource by id. One instance is then placed on the node
 * by hand and submitted once to a render manager, and the positions, ages and clock are compared
 * with values worked out from the frames. The order matters: the resource has to be in the
 * document before the layer is read, and the geometry is built before anything is submitted.
 */
#include "FwdFX/Particles/Core/FwdRealflowParticleNode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Particles/RealflowTestFiles.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/Resources/ParticleCacheResources.h"
#include "TestSupport/TempFolder.h"
#include "TestSupport/ProjectGLTest.h"

// A project's Realflow node on a resource loaded from a ".bin" sequence the
// test lays down, read on a render device and stepped: the points it draws
// sit where the frames put the particles, at the instance's clock.

namespace Halvenmark::FwdFX {
namespace {

using RealflowData::TestFiles::ComposeBin;

// The property value "6" must match the id the test gives its resource, and a use fraction of 1
// keeps both particles.
std::string Layer()
{
    const std::string time =
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" "
           "rect=\"0 0 130 22\">\n" +
           time +
           "<CLS><ChildLink guid=\"F-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"72E6B3A3-882D-42eb-BD6E-92672B172272\" name=\"Splash\" guid=\"F-1\" "
           "rect=\"0 30 130 52\">\n" +
           time +
           "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
           "<PRP name=\"Realflow Animation\" propertyType=\"2\" numChannels=\"1\" value=\"6\" locked=\"0\" "
           "groupVisible=\"0\"></PRP>\n"
           "<PRP name=\"Particle Use Fraction\" propertyType=\"1\" numChannels=\"1\" value=\"1\" locked=\"0\" "
           "groupVisible=\"0\"></PRP>\n"
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "</Layer>\n";
}

class RealflowParticleProjectGLTest : public Testing::ProjectGLTest
{
protected:
    void TearDown() override
    {
        // The context is null when no device could be made. Otherwise its bindings are dropped
        // first, then the render manager is released, and only then does the base class close the
        // project and the device.
        if (m_context)
            m_context->ClearState();
        m_manager.reset();
        Testing::ProjectGLTest::TearDown();
    }

    std::unique_ptr<Fwd::RenderManager> m_manager;
    TestSupport::TempFolder m_folder;
};

TEST_F(RealflowParticleProjectGLTest, AReadNodeDrawsTheLoadedSequenceAtItsInstanceClock)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Three frames: particle 1 at x = frame, particle 2 from frame 1 on at
    // y = 10 x frame.
    for (int f = 0; f < 3; ++f)
    {
        // The last number is the particle's id, which ties its positions together across frames.
        // Frame 2, for example, holds particle 1 at (2, 0, 0) and particle 2 at (0, 20, 0).
        std::vector<RealflowData::TestFiles::Particle> particles = {{float(f), 0.0f, 0.0f, 1}};
        if (f > 0)
            particles.push_back({0.0f, 10.0f * float(f), 0.0f, 2});
        char name[32];
        std::snprintf(name, sizeof name, "drops%03d.bin", f);
        m_folder.Write(name, ComposeBin(particles));
    }
    Core::Ref<FwdRealflowResource> realflow = Core::MakeRefAdopted(new FwdRealflowResource(nullptr));
    ASSERT_TRUE(realflow->Load(m_folder / "drops000.bin", false));
    ASSERT_EQ(realflow->GetParticles()->GetParticleCount(), 2u);
    realflow->SetId(6);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(realflow.Get()));

    Fwd::Scene* read = ReadScene(Layer());
    ASSERT_NE(read, nullptr);
    Fwd::Scene& scene = *read;
    Fwd::RealflowParticleNode* node = nullptr;
    for (int32_t i = 0; i < scene.m_root.GetNumChildren(); ++i)
        if (auto* found = dynamic_cast<Fwd::RealflowParticleNode*>(scene.m_root.GetChild(i)))
            node = found;
    ASSERT_NE(node, nullptr);
    // The node points at the resource's own set, so no second copy of the tracks is involved.
    ASSERT_EQ(node->m_realflowData, realflow->GetParticles());

    // The frames are 1/25 s apart; the instance plays from 0.06 s, half way
    // between frames 1 and 2, on the last interval, where the track is
    // linear.
    node->BuildTransformPaths(nullptr);
    ASSERT_NE(node->GetGeometry(), nullptr);
    // A step of 1 and two tracks give 1 + 2 / 1 = 3 places for each of 30 instances, 90 in all.
    EXPECT_EQ(node->GetCapacity(), (1u + 2u) * 30u);
    HalvenmarkResource::RealflowParticleNode::Instance instance;
    instance.m_time = 0.06f;
    node->m_instances = {instance};
    m_manager = std::make_unique<Fwd::RenderManager>();
    Fwd::RenderContext ctx;
    ctx.m_renderManager = m_manager.get();
    ctx.m_timeStep = 0.01f;
    // Starts from an empty list, so the single element counted below comes from this submission.
    m_manager->ResetFrame();
    node->SubmitRenderJobs(ctx, m_manager.get());
    ASSERT_EQ(m_manager->m_effectElements.GetCount(), 1);
    ASSERT_EQ(node->GetDrawCount(), 2u);
    // Positions are packed three floats to a particle, so p[3] to p[5] belong to particle 2. At
    // 0.06 s the clock is at frame 0.06 x 25 = 1.5, which gives x = 1.5 for the first and y = 15
    // for the second. The age is taken from the key at frame 1 and not from the clock: 0.04 / 0.08
    // = 0.5, where the clock would give 0.75.
    const float* p = node->GetPositions();
    EXPECT_NEAR(p[0], 1.5f, 1e-4f);
    EXPECT_NEAR(p[1], 0.0f, 1e-4f);
    EXPECT_NEAR(p[3], 0.0f, 1e-4f);
    EXPECT_NEAR(p[4], 15.0f, 1e-4f);
    // Age: the key's time over the last key's time.
    EXPECT_NEAR(node->GetAges()[0], 0.5f, 1e-5f);
    // Submitting also advances the instance by the context's time step of 0.01 s. The positions
    // above belong to the time before that step, since 0.07 s would have put particle 1 at 1.75.
    EXPECT_FLOAT_EQ(node->m_instances[0].m_time, 0.07f);
    m_manager->ResetFrame();
}

} // namespace
} // namespace Halvenmark::FwdFX
