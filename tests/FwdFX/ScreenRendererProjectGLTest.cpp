/*
 * Turns a layer written as text into a live scene, renders it for thirty frames and inspects the
 * resulting pixels. The fixture prepares the target, the class factories and the current document
 * before the text is read. The test then follows the scene from its root through the particle
 * system and emitter to the renderer, and adds its own camera for drawing. The render target and
 * camera are both attached by hand, so they are detached again at the end.
 */
#include "FwdFX/Particles/Renderers/FwdParticleGPUGradient2DRenderNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "D3D11/DrawingTestSupport.h"
#include "D3D11/RenderDevice.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/Particles/Renderers/ParticleGPUGradient2DRenderNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Scene.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "Scenegraph/TestNodes.h"

// A project whose particle system draws through a gradient 2D renderer,
// read from its text on a render device and drawn by the scene's own frame:
// the stored settings reach the engine renderer, and its colour field
// covers the frame.

namespace Halvenmark::FwdFX {
namespace {

// Used for the bound target and the context's output size alike. The pixel checks depend on it
// too: 31 is the last valid index and 16 lies at the centre.
constexpr uint32_t kSize = 32;

// The effects are written side by side, and the tree comes from the ChildLink guids: R-1 links to
// P-1, P-1 to E-1 and E-1 to G-1. Changing a guid means changing the link that refers to it, or
// the parent and child checks in the test no longer hold.
std::string GradientLayer()
{
    // The layer and all four effects share this segment, so they cover the same span of time.
    const std::string time = "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n" +
           time +
           "<CLS><ChildLink guid=\"P-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"F3197E1B-436C-4969-8582-963B220F77C7\" name=\"Sparks\" guid=\"P-1\" rect=\"0 30 130 52\">\n" +
           time +
           "<CLS><ChildLink guid=\"E-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"F9FDF181-E33C-442C-B90B-64F0DA4F4CC8\" name=\"Point\" guid=\"E-1\" rect=\"0 60 130 82\">\n" +
           time +
           "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
           "<PRP name=\"Emitter Type\" propertyType=\"1\" numChannels=\"1\" value=\"6\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "</GRP><GRP name=\"Emission\" expand=\"1\">\n"
           "<PRP name=\"Max Particle Count\" propertyType=\"0\" numChannels=\"1\" value=\"16\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "<PRP name=\"Emission Rate\" propertyType=\"0\" numChannels=\"1\" value=\"100\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "<PRP name=\"Life Randomness\" propertyType=\"0\" numChannels=\"1\" value=\"0\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "</GRP></PropertyManager>\n"
           "<CLS><ChildLink guid=\"G-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"E5FB93AA-616C-4E88-937E-C8A9585B3A99\" name=\"Field\" guid=\"G-1\" rect=\"0 90 130 112\">\n" +
           time +
           "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
           "<PRP name=\"Blend Mode\" propertyType=\"1\" numChannels=\"1\" value=\"1\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "<PRP name=\"Falloff Power\" propertyType=\"0\" numChannels=\"1\" value=\"2\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "</Layer>\n";
}

// Half a unit behind the origin, projecting straight: world x and y are the
// clip position.
class StraightCamera : public Scenegraph::Testing::TestCamera
{
public:
    // The float argument is ignored. A point at the origin gets a view depth of 0.5, and the
    // default matrix used as the projection leaves it there.
    void BuildProjection(float) override
    {
        m_view.SetTranslation(0.0f, 0.0f, 0.5f);
        m_projection = Core::Matrix();
    }
};

// Adds a factory manager and a current document to the drawing fixture, which supplies the device,
// the target and the pixel access.
class ScreenRendererProjectGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        // Returning here does not by itself stop the test body, so the body repeats this condition
        // before it uses the document.
        if (IsSkipped() || NoDevice())
            return;
        FXBase::FactoryManager::ResetInstance();
        m_factories = Core::MakeRefAdopted(new FXBase::FactoryManager());
        auto* factory = new FXBase::Factory();
        // The layer text identifies its effects by class id, so the classes are registered before
        // any test body reads a layer.
        RegisterFwdFXClasses(factory);
        m_factories->AddFactory(factory);
        m_document = std::make_unique<FXBase::Document>();
        // Only a raw pointer is handed over; m_document keeps ownership, and TearDown clears the
        // pointer.
        FXBase::Document::SetCurrent(m_document.get());
        BindTarget(kSize, kSize);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse. The current pointer is cleared before the document is destroyed
        // so that it never dangles, the document goes before the factories, and the base fixture
        // is torn down last. After an early return from SetUp the members are still null and
        // resetting them does nothing.
        FXBase::Document::SetCurrent(nullptr);
        m_document.reset();
        m_factories = nullptr;
        FXBase::FactoryManager::ResetInstance();
        DrawingGLTest::TearDown();
    }

    // Declared before the document, so the document is also destroyed first if the members are
    // released by the destructor.
    Core::Ref<FXBase::FactoryManager> m_factories;
    std::unique_ptr<FXBase::Document> m_document;
};

TEST_F(ScreenRendererProjectGLTest, AReadGradientRendererFillsTheSceneFrame)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), GradientLayer());
    ASSERT_NE(read, nullptr);
    // The cast gives null for a root of another type, so the assertion below covers both a missing
    // and an unexpected root.
    auto* root = dynamic_cast<FwdNodeHierarchy*>(read->FindRootNode());
    ASSERT_NE(root, nullptr);
    Fwd::Scene& scene = root->GetScene();
    Fwd::ParticleGPUNode* system = nullptr;
    // Searches by type instead of assuming an index, as the scene root may hold other children.
    // With several matches the last would win.
    for (int32_t i = 0; i < scene.m_root.GetNumChildren(); ++i)
    {
        if (auto* found = dynamic_cast<Fwd::ParticleGPUNode*>(scene.m_root.GetChild(i)))
            system = found;
    }
    ASSERT_NE(system, nullptr);
    // The count checks guard each GetChild(0) and also confirm that the guid links became parent
    // and child nodes.
    ASSERT_EQ(system->GetNumChildren(), 1);
    Scenegraph::BaseNode* emitter = system->GetChild(0);
    ASSERT_EQ(emitter->GetNumChildren(), 1);
    auto* renderer = dynamic_cast<Fwd::ParticleGPUGradient2DRenderNode*>(emitter->GetChild(0));
    ASSERT_NE(renderer, nullptr);
    // The stored settings, and the built-in effect for the empty "Shader".
    EXPECT_EQ(renderer->m_blendMode, 1);
    EXPECT_EQ(renderer->m_shader, renderer->GetBuiltInShader());

    D3D11::RenderTarget* frame = m_target.Get();
    // Directs the scene's drawing at the target that is read back later; the Pop near the end
    // balances it.
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
    StraightCamera camera;
    // The camera is a local object, and the scene is given its address. The transform paths are
    // rebuilt after it joins the tree and before the first frame.
    scene.m_root.AddChild(&camera);
    scene.RebuildTransformPaths();
    Fwd::RenderContext ctx;
    ctx.m_outputWidth = kSize;
    ctx.m_outputHeight = kSize;
    // Time runs from 1.0 to about 1.967 in steps of 1/30, so the particle system sees time pass
    // between frames. Each RenderScene is paired with an EndFrame.
    for (int frameIndex = 0; frameIndex < 30; ++frameIndex)
    {
        ctx.m_time = 1.0f + float(frameIndex) / 30.0f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
    }
    ReadTarget();
    // This is an envelope's current value, so it is compared after the frames have run, unlike the
    // blend mode, which is checked straight after loading.
    EXPECT_FLOAT_EQ(renderer->m_falloffPower.m_currentValue, 2.0f);
    // The centre and three corners are sampled, since a field that faded out or fell short of the
    // edges would fail at the corners. Only channels 0 to 2 are tested, and the bound of 200
    // leaves room for shading differences.
    for (const auto& [x, y] : {std::pair{16u, 16u}, std::pair{0u, 0u}, std::pair{31u, 31u}, std::pair{0u, 31u}})
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_GT(Channel(x, y, c), 200) << x << "," << y << " channel " << c;
    EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    // Detached before the local camera goes out of scope, or the scene would be left holding a
    // pointer to a destroyed object.
    scene.m_root.RemoveChild(&camera);
}

} // namespace
} // namespace Halvenmark::FwdFX
