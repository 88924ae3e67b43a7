#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "D3D11/DrawingTestSupport.h"
#include "D3D11/RenderDevice.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Scene.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "TestSupport/ProjectGLTest.h"
#include "TestSupport/SceneFrameCamera.h"

// The noise effect and the two distortions as a project holds them: read
// from the text of a 3D layer whose background is (0.8, 0.6, 0.4) and drawn
// by the scene's own frame, as the player draws them.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::NoiseDistortionProjectGLTests {
namespace {

constexpr uint32_t kGrainFrameSize = 16;

std::string GrainProperty(const char* name, const char* value)
{
    return std::string("<PRP name=\"") + name + "\" propertyType=\"1\" numChannels=\"1\" value=\"" + value +
           "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
}

// A 3D layer whose root, with the background colour, holds one node of the
// class with the "Attributes" given.
std::string GrainLayer(const char* classId, const std::string& attributes)
{
    const std::string time =
        "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" "
           "rect=\"0 0 130 22\">\n" +
           time +
           "<CLS><ChildLink guid=\"C-1\" subNodeId=\"\"/></CLS>\n<PropertyManager><GRP name=\"Attributes\" "
           "expand=\"1\">\n<PRP name=\"Background Colour\" propertyType=\"1\" numChannels=\"4\" "
           "value=\"0.8,0.6,0.4,1\" locked=\"0\" groupVisible=\"0\"></PRP>\n</GRP>\n</PropertyManager>\n"
           "</Effect>\n<Effect classId=\"" +
           classId + "\" name=\"Effect\" guid=\"C-1\" rect=\"0 30 130 52\">\n" + time +
           "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + attributes +
           "</GRP>\n</PropertyManager>\n</Effect>\n</Layer>\n";
}

class NoiseDistortionProjectGLTest : public Testing::ProjectDrawingGLTest<kGrainFrameSize>
{
protected:
    // The root wrapper's render and post-render for three frames. False
    // when the layer, its root or its post effect did not come from the text.
    bool DrawLayer(const std::string& layerText)
    {
        FXBase::Layer* layer = FXBase::Testing::ReadLayer(m_document.get(), layerText);
        auto* root = layer ? dynamic_cast<FwdNodeHierarchy*>(layer->FindRootNode()) : nullptr;
        if (!root || !FindInScene<Fwd::BasePostProcessNode>(root->GetScene()))
            return false;
        static const float kClear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        BindTarget(kGrainFrameSize, kGrainFrameSize, kClear);
        D3D11::RenderTarget* frame = m_target.Get();
        if (!m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false))
            return false;
        Fwd::Test::StraightCamera camera;
        Fwd::Scene& scene = root->GetScene();
        scene.m_root.AddChild(&camera);
        scene.RebuildTransformPaths();
        for (float seconds : {0.1f, 0.2f, 0.3f})
        {
            FXBase::RenderContext request;
            request.SetTimes(double(seconds) * 100.0);
            request.deltaTime = 0.1;
            root->Render(request);
            root->PostRender(request);
        }
        ReadTarget();
        scene.m_root.RemoveChild(&camera);
        return m_renderDevice->m_renderTargetStack.Pop();
    }
};

TEST_F(NoiseDistortionProjectGLTest, StoredNoiseAndDistortionsRunInTheLayersFrame)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        const char* classId;
        std::string attributes;
        float expected[3];
    };
    const Case cases[] = {
        // Unlit grain is black: added, it leaves the background; blended at
        // full amount, it replaces it.
        {"noise, amount 0, additive", "E0E20C18-65FC-494D-BA75-67D95FCF63FB",
         GrainProperty("Amount", "0") + GrainProperty("Blend Mode (RGB)", "2"), {204, 153, 102}},
        {"noise, amount 0, blend", "E0E20C18-65FC-494D-BA75-67D95FCF63FB", GrainProperty("Amount", "0"), {0, 0, 0}},
        // Every cell lit, the speckle white over the background.
        {"noise, RGB speckle at amount 1", "E0E20C18-65FC-494D-BA75-67D95FCF63FB",
         GrainProperty("Amount", "1") + GrainProperty("RGB Noise", "1"), {255, 255, 255}},
        // A flat background sheared is the same background; added to itself
        // it doubles.
        {"RGB distortion, additive", "41FE7316-7FA2-411A-884E-2F5B9F503F0A", GrainProperty("Blend Mode (RGB)", "2"),
         {255, 255, 204}},
        {"distortion, additive", "5955509D-B17D-4655-AE7E-9BC8AB46185C", GrainProperty("Blend Mode (RGB)", "2"),
         {255, 255, 204}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(DrawLayer(GrainLayer(c.classId, c.attributes)));
        for (uint32_t y : {0u, kGrainFrameSize / 2, kGrainFrameSize - 1})
            for (uint32_t x : {0u, kGrainFrameSize - 1})
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(Channel(x, y, ch), c.expected[ch], 2.0f) << x << "," << y << " channel " << ch;
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::NoiseDistortionProjectGLTests
