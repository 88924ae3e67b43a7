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

// The colour effects as a project holds them: each read from its text under
// the root of a 3D layer whose background is (0.8, 0.6, 0.4), and drawn by
// the scene's own frame, as the player draws it.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::ColourEffectProjectGLTests {
namespace {

constexpr uint32_t kColourFrameSize = 16;

std::string ColourProperty(const char* name, const char* channels, const char* value)
{
    return std::string("<PRP name=\"") + name + "\" propertyType=\"1\" numChannels=\"" + channels + "\" value=\"" +
           value + "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
}

std::string ColourGroup(const char* group, const std::string& properties)
{
    return std::string("<GRP name=\"") + group + "\" expand=\"1\">\n" + properties + "</GRP>\n";
}

// A 3D layer whose root, with the background colour, holds one node of the
// class with the groups given.
std::string ColourEffectLayer(const char* classId, const std::string& groups)
{
    const std::string time =
        "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" "
           "rect=\"0 0 130 22\">\n" +
           time + "<CLS><ChildLink guid=\"C-1\" subNodeId=\"\"/></CLS>\n<PropertyManager>" +
           ColourGroup("Attributes", ColourProperty("Background Colour", "4", "0.8,0.6,0.4,1")) +
           "</PropertyManager>\n</Effect>\n<Effect classId=\"" + classId +
           "\" name=\"Effect\" guid=\"C-1\" rect=\"0 30 130 52\">\n" + time + "<PropertyManager>" + groups +
           "</PropertyManager>\n</Effect>\n</Layer>\n";
}

class ColourEffectProjectGLTest : public Testing::ProjectDrawingGLTest<kColourFrameSize>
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
        BindTarget(kColourFrameSize, kColourFrameSize, kClear);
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

TEST_F(ColourEffectProjectGLTest, StoredColourEffectsRewriteTheLayersBackground)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // 0.3086 × 204 + 0.6094 × 153 + 0.082 × 102.
    const float grey = 164.6f;
    struct Case
    {
        const char* name;
        const char* classId;
        std::string groups;
        float expected[3];
    };
    const Case cases[] = {
        {"colour correction, saturation 0", "7A056790-29BF-446a-B14C-148C81D8741B",
         ColourGroup("Levels", ColourProperty("Saturation", "1", "0")), {grey, grey, grey}},
        {"colour grading, global tint 0", "E0907B20-FEF7-474E-8AC3-F16FE5F558F8",
         ColourGroup("Global", ColourProperty("Global Tint", "4", "0,0,0,0")), {0, 0, 0}},
        // Without a table the image passes.
        {"colour lookup table, none chosen", "70720BC2-5005-46EF-AA26-140A55961BA3", "", {204, 153, 102}},
        {"film grading, tone map gamma 0", "72B736FD-BA10-4187-99D6-EF4C9EB425D1",
         ColourGroup("Attributes", ColourProperty("Tone Map Gamma", "1", "0")), {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(DrawLayer(ColourEffectLayer(c.classId, c.groups)));
        for (uint32_t y : {0u, kColourFrameSize / 2, kColourFrameSize - 1})
            for (uint32_t x : {0u, kColourFrameSize - 1})
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(Channel(x, y, ch), c.expected[ch], 2.0f) << x << "," << y << " channel " << ch;
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::ColourEffectProjectGLTests
