/*
 * Feeds a layer written as text through ReadLayer, then drives the resulting engine nodes by hand.
 * AffectorLayer supplies the text, and the test finds the nodes by type and child position, so the
 * link order in the text and the indices in the test must agree. Stored values and null active
 * shaders are checked before the job runs, which lets the later shader checks show that the run
 * set them. Transform paths, update shader and reset request are all in place before the first
 * Execute.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUClothAffectorNode.h"
#include "FwdFX/Particles/Affectors/FwdParticleGPUSpringAffectorNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "D3D11/D3D11TestDevice.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/Particles/Affectors/ParticleGPUClothAffectorNode.h"
#include "Fwd/Particles/Affectors/ParticleGPUSpringAffectorNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "ProjectGLTestFixture.h"

// A project's particle system with a spring and a cloth affector below its
// emitter, read on a render device and stepped: the system gathers both,
// runs each in its pass with its shared effect, and the values the project
// stores reach the engine nodes.

namespace Halvenmark::FwdFX {
namespace {

// The effects are siblings in the text; the tree comes from the ChildLink guids: R-1 holds P-1,
// P-1 holds E-1, and E-1 holds S-1 and K-1. A changed guid has to be changed in the link that
// names it too.
std::string AffectorLayer()
{
    // The layer and its five effects share this one segment, so they all cover the same 0 to 1000
    // span.
    const std::string time =
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    // Name and value are pasted in unescaped, so they must not contain quotes or other XML markup
    // characters. The iteration count is written in the same form as the floats.
    auto property = [](const char* name, const char* value) {
        return std::string("<PRP name=\"") + name + "\" propertyType=\"0\" numChannels=\"1\" value=\"" + value +
               "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
    };
    // S-1 is linked before K-1, which makes the spring child 0 and the cloth child 1 of the
    // emitter.
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" "
           "rect=\"0 0 130 22\">\n" +
           time +
           "<CLS><ChildLink guid=\"P-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"F3197E1B-436C-4969-8582-963B220F77C7\" name=\"Sheet\" guid=\"P-1\" "
           "rect=\"0 30 130 52\">\n" +
           time +
           "<CLS><ChildLink guid=\"E-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"F9FDF181-E33C-442C-B90B-64F0DA4F4CC8\" name=\"Emitter\" guid=\"E-1\" "
           "rect=\"0 60 130 82\">\n" +
           time +
           "<CLS><ChildLink guid=\"S-1\" subNodeId=\"\"/><ChildLink guid=\"K-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"E2986921-416A-464E-85CA-C0D7CE31C836\" name=\"Spring\" guid=\"S-1\" "
           "rect=\"0 90 130 112\">\n" +
           time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + property("Spring Strength", "5") +
           property("Spring Dampening", "0.25") +
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "<Effect classId=\"73A3FB74-24B5-4BC3-8F13-55CE6AC793FA\" name=\"Cloth\" guid=\"K-1\" "
           "rect=\"150 90 280 112\">\n" +
           time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + property("Stiffness", "0.5") +
           property("Solver Iterations", "7") +
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "</Layer>\n";
}

using ClothSpringAffectorProjectGLTest = Testing::ProjectGLTest;

TEST_F(ClothSpringAffectorProjectGLTest, AReadSystemGathersAndRunsBothAffectors)
{
    // GTEST_SKIP returns from the test body, so nothing below runs without a device.
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), AffectorLayer());
    ASSERT_NE(read, nullptr);
    auto* root = dynamic_cast<FwdNodeHierarchy*>(read->FindRootNode());
    ASSERT_NE(root, nullptr);
    Fwd::Scene& scene = root->GetScene();
    Fwd::ParticleGPUNode* system = nullptr;
    // Looks at direct children of the scene root and keeps the last match; the layer declares a
    // single system, so there is one to find.
    for (int32_t i = 0; i < scene.m_root.GetNumChildren(); ++i)
        if (auto* found = dynamic_cast<Fwd::ParticleGPUNode*>(scene.m_root.GetChild(i)))
            system = found;
    ASSERT_NE(system, nullptr);
    ASSERT_NE(system->m_preRenderJob, nullptr);
    ASSERT_EQ(system->GetNumChildren(), 1);
    Scenegraph::BaseNode* emitter = system->GetChild(0);
    ASSERT_EQ(emitter->GetNumChildren(), 2);
    auto* spring = dynamic_cast<Fwd::ParticleGPUSpringAffectorNode*>(emitter->GetChild(0));
    auto* cloth = dynamic_cast<Fwd::ParticleGPUClothAffectorNode*>(emitter->GetChild(1));
    ASSERT_NE(spring, nullptr);
    ASSERT_NE(cloth, nullptr);
    // The stored values differ from the declared defaults (1, 0, 1 and 20 for these four), so a
    // value lost on the way would show up here.
    EXPECT_FLOAT_EQ(spring->m_springStrength.GetValue(), 5.0f);
    EXPECT_FLOAT_EQ(spring->m_springDampening.GetValue(), 0.25f);
    EXPECT_FLOAT_EQ(cloth->m_stiffness.GetValue(), 0.5f);
    EXPECT_EQ(cloth->m_solverIterations, 7);
    // Baseline for the checks after the run: no shader is active until the job has executed.
    EXPECT_EQ(spring->m_activeShader, nullptr);
    EXPECT_EQ(cloth->m_activeShader, nullptr);

    Fwd::RenderContext ctx;
    ctx.m_timeStep = 0.1f;
    system->BuildTransformPaths(nullptr);
    // The job is given its update shader directly here, ahead of Execute.
    system->m_preRenderJob->m_updateShader = system->GetUpdateShader();
    system->RequestReset();
    system->m_preRenderJob->Execute(ctx, nullptr);
    system->m_preRenderJob->Execute(ctx, nullptr);
    // Both were gathered below the emitter, and each pass that ran them
    // took up its family's shared effect.
    bool gathered[2] = {false, false};
    // The flags are OR-ed over the whole list, so its order, further entries or repeats do not
    // matter. With spring then cloth, they go from {true, false} to {true, true}.
    for (Scenegraph::BaseNode* affector : system->m_affectors)
    {
        gathered[0] = gathered[0] || affector == spring;
        gathered[1] = gathered[1] || affector == cloth;
    }
    EXPECT_TRUE(gathered[0]);
    EXPECT_TRUE(gathered[1]);
    // Asserted first because two null pointers would also compare equal below.
    ASSERT_NE(spring->GetDefaultShader(), nullptr);
    ASSERT_NE(cloth->GetDefaultShader(), nullptr);
    EXPECT_EQ(spring->m_activeShader, spring->GetDefaultShader());
    EXPECT_EQ(cloth->m_activeShader, cloth->GetDefaultShader());
    // Running the passes must leave the project's iteration count as it was.
    EXPECT_EQ(cloth->m_solverIterations, 7);
}

} // namespace
} // namespace Halvenmark::FwdFX
