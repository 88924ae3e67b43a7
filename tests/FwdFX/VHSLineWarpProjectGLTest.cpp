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

// The VHS blur and scanlines, the line distortion, the screen warp and the
// mirror as a project holds them: each read from its text under the root of
// a 3D layer whose background is (0.8, 0.6, 0.4), and drawn by the scene's
// own frame, as the player draws it.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::VHSLineWarpProjectGLTests {
namespace {

constexpr uint32_t kWarpFrameSize = 16;

std::string WarpProperty(const char* name, const char* channels, const char* value)
{
    return std::string("<PRP name=\"") + name + "\" propertyType=\"1\" numChannels=\"" + channels + "\" value=\"" +
           value + "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
}

std::string WarpGroup(const char* group, const std::string& properties)
{
    return std::string("<GRP name=\"") + group + "\" expand=\"1\">\n" + properties + "</GRP>\n";
}

// A 3D layer whose root, with the background colour, holds one node of the
// class with the groups given.
std::string WarpEffectLayer(const char* classId, const std::string& groups)
{
    const std::string time =
        "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" "
           "rect=\"0 0 130 22\">\n" +
           time + "<CLS><ChildLink guid=\"C-1\" subNodeId=\"\"/></CLS>\n<PropertyManager>" +
           WarpGroup("Attributes", WarpProperty("Background Colour", "4", "0.8,0.6,0.4,1")) +
           "</PropertyManager>\n</Effect>\n<Effect classId=\"" + classId +
           "\" name=\"Effect\" guid=\"C-1\" rect=\"0 30 130 52\">\n" + time + "<PropertyManager>" + groups +
           "</PropertyManager>\n</Effect>\n</Layer>\n";
}

class VHSLineWarpProjectGLTest : public Testing::ProjectDrawingGLTest<kWarpFrameSize>
{
protected:
    // The frame of the layer as the player plays it: the root wrapper's
    // render and post-render, three frames. False when the layer, its root
    // or its post effect did not come from the text.
    bool DrawLayer(const std::string& layerText)
    {
        FXBase::Layer* layer = FXBase::Testing::ReadLayer(m_document.get(), layerText);
        auto* root = layer ? dynamic_cast<FwdNodeHierarchy*>(layer->FindRootNode()) : nullptr;
        if (!root || !FindInScene<Fwd::BasePostProcessNode>(root->GetScene()))
            return false;
        static const float kClear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        BindTarget(kWarpFrameSize, kWarpFrameSize, kClear);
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

TEST_F(VHSLineWarpProjectGLTest, StoredWarpsAndTapeEffectsRunInTheLayersChain)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        const char* classId;
        std::string groups;
        float expected[3];
        // At the top left pixel, where the border fade may act.
        float corner[3];
    };
    const Case cases[] = {
        // A flat image stays flat under any blur; the gains are 1.4, 1 and
        // 1.2 with the defaults (red saturates).
        {"VHS blur, defaults", "2EFAD670-DB6E-4F80-B5BD-A3ACE4EC904B", "", {255, 153, 122.4f}, {255, 153, 122.4f}},
        // Without an amount only the brightening by 1 + intensity is left.
        {"VHS scanlines, amount 0", "3BA04E89-5099-49AC-AED7-6A97F322A042",
         WarpGroup("Attributes", WarpProperty("Amount", "1", "0") + WarpProperty("Intensity", "1", "0.25")),
         {255, 191.25f, 127.5f},
         {255, 191.25f, 127.5f}},
        // No cell passes the threshold: only transparent black is left.
        {"line distortion, threshold 1", "86B5E9CA-E2C2-4CB5-A22E-122B97BF0262",
         WarpGroup("Attributes", WarpProperty("Threshold", "1", "1")), {0, 0, 0}, {0, 0, 0}},
        // The flat image stays flat near the centre; the corner lies past
        // the outer radius, is pushed out of the image and fades to black.
        {"screen warp, defaults", "0A6E9049-D843-42A4-BFD3-9F9D9ACEB12C", "", {204, 153, 102}, {0, 0, 0}},
        // Wedges of a flat image are flat; added to the layer they double
        // it.
        {"mirror, full kaleidoscope", "2DD977EE-68B5-4902-A5F4-5CC5C7F21E68",
         WarpGroup("Attributes", WarpProperty("Mode", "1", "2") + WarpProperty("Num Mirrors", "1", "3") +
                                     WarpProperty("Blend Mode (RGB)", "1", "2")),
         {255, 255, 204},
         {255, 255, 204}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(DrawLayer(WarpEffectLayer(c.classId, c.groups)));
        for (uint32_t y : {kWarpFrameSize / 2 - 1, kWarpFrameSize / 2})
            for (uint32_t x : {kWarpFrameSize / 2 - 1, kWarpFrameSize / 2})
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(Channel(x, y, ch), c.expected[ch], 2.0f) << x << "," << y << " channel " << ch;
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(Channel(0, 0, ch), c.corner[ch], 2.0f) << "corner channel " << ch;
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::VHSLineWarpProjectGLTests
