#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "D3D11/DrawingTestSupport.h"
#include "D3D11/RenderDevice.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/PostProcess/Stylisation/VoronoiPostProcess.h"
#include "Fwd/Scene.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "TestSupport/ProjectGLTest.h"
#include "TestSupport/SceneFrameCamera.h"

// The Voronoi post process as a project holds it: read from its text under
// the root of a 3D layer with a flat background, its "Particle Node" linked
// to a particle system of the same layer, and drawn by the document's own
// frames, as the player draws them.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::VoronoiPostProcessProjectGLTests {
namespace {

constexpr uint32_t kVoronoiFrameSize = 64;

std::string VoronoiProperty(const char* name, const char* type, const char* value)
{
    return std::string("<PRP name=\"") + name + "\" propertyType=\"" + type + "\" numChannels=\"1\" value=\"" + value +
           "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
}

// A root with a flat background holding a small particle system (a
// deterministic primitive emitter) and the effect, in "Cell Colour" without noise,
// linked to the system.
std::string VoronoiLayer()
{
    const std::string time =
        "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" "
           "rect=\"0 0 130 22\">\n" +
           time +
           "<CLS><ChildLink guid=\"P-1\" subNodeId=\"\"/><ChildLink guid=\"V-1\" subNodeId=\"\"/></CLS>\n"
           "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
           "<PRP name=\"Background Colour\" propertyType=\"1\" numChannels=\"4\" value=\"0.8,0.6,0.4,1\" "
           "locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "</GRP></PropertyManager>\n</Effect>\n"
           "<Effect classId=\"F3197E1B-436C-4969-8582-963B220F77C7\" name=\"Sparks\" guid=\"P-1\" "
           "rect=\"0 30 130 52\">\n" +
           time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" +
           VoronoiProperty("Deterministic", "1", "1") + VoronoiProperty("Num Particles", "0", "8") +
           "</GRP></PropertyManager>\n"
           "<CLS><ChildLink guid=\"E-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"F9FDF181-E33C-442C-B90B-64F0DA4F4CC8\" name=\"Point\" guid=\"E-1\" "
           "rect=\"0 60 130 82\">\n" +
           time + "<PropertyManager><GRP name=\"Emission\" expand=\"1\">\n" +
           VoronoiProperty("Max Particle Count", "0", "32") + VoronoiProperty("Emission Rate", "0", "200") +
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "<Effect classId=\"2024B0FA-B084-439E-BA77-639E71C8524E\" name=\"Cells\" guid=\"V-1\" "
           "rect=\"200 30 330 52\">\n" +
           time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + VoronoiProperty("Mode", "1", "1") +
           VoronoiProperty("Noise Distortion", "0", "0") +
           "</GRP></PropertyManager>\n"
           "<InputLinks><InputLink guid=\"P-1\" inputName=\"Particle Node\"/></InputLinks>\n"
           "</Effect>\n"
           "</Layer>\n";
}

using VoronoiPostProcessProjectGLTest = Testing::ProjectDrawingGLTest<kVoronoiFrameSize>;

// The stored settings and link reach the engine node, and the frames the
// document draws show the flat background in cells: nothing but the
// background, darkened along the borders and a little brighter at their
// rims.
TEST_F(VoronoiPostProcessProjectGLTest, AReadEffectDrawsCellsAroundItsLinkedParticles)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FXBase::Layer* layer = FXBase::Testing::ReadLayer(m_document.get(), VoronoiLayer());
    ASSERT_NE(layer, nullptr);
    auto* root = dynamic_cast<FwdNodeHierarchy*>(layer->FindRootNode());
    ASSERT_NE(root, nullptr);
    Fwd::Scene& scene = root->GetScene();
    auto* voronoi = FindInScene<Fwd::VoronoiPostProcess>(scene);
    auto* system = FindInScene<Fwd::ParticleGPUNode>(scene);
    ASSERT_NE(voronoi, nullptr);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(voronoi->m_particleNode.GetNumNodes(), 1);
    EXPECT_EQ(voronoi->m_particleNode.GetNode(0), system);
    EXPECT_EQ(voronoi->m_mode, Fwd::VoronoiPostProcess::kCellColour);

    static const float kClear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    BindTarget(kVoronoiFrameSize, kVoronoiFrameSize, kClear);
    D3D11::RenderTarget* frame = m_target.Get();
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
    Fwd::Test::StraightCamera camera;
    scene.m_root.AddChild(&camera);
    scene.RebuildTransformPaths();
    for (int step = 1; step <= 10; ++step)
    {
        FXBase::RenderContext request;
        request.SetTimes(double(step) * 10.0);
        request.deltaTime = 0.1;
        root->Render(request);
        root->PostRender(request);
    }
    ReadTarget();
    scene.m_root.RemoveChild(&camera);
    EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());

    EXPECT_FLOAT_EQ(voronoi->m_amount.m_currentValue, 1.0f);
    EXPECT_FLOAT_EQ(voronoi->m_noiseDistortion.m_currentValue, 0.0f);
    const float background[3] = {204.0f, 153.0f, 102.0f};
    int changed = 0;
    for (uint32_t y = 0; y < kVoronoiFrameSize; ++y)
        for (uint32_t x = 0; x < kVoronoiFrameSize; ++x)
        {
            // One factor for all three channels: the background scaled.
            const float scale = Channel(x, y, 0) / background[0];
            EXPECT_LE(scale, 1.2f + 2.0f / 204.0f) << x << ", " << y;
            for (int ch = 1; ch < 3; ++ch)
                EXPECT_NEAR(Channel(x, y, ch), std::min(255.0f, background[ch] * scale), 2.0f)
                    << x << ", " << y << " channel " << ch;
            changed += std::fabs(scale - 1.0f) > 3.0f / 204.0f ? 1 : 0;
        }
    EXPECT_GT(changed, 0);
    EXPECT_LT(changed, int(kVoronoiFrameSize * kVoronoiFrameSize / 2));
}

} // namespace
} // namespace Halvenmark::FwdFX::VoronoiPostProcessProjectGLTests
