#include <gtest/gtest.h>

#include <cmath>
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

// Tone mapping, local contrast, tint, invert and strobe as a project holds
// them: each read from its text under the root of a 3D layer whose
// background is (0.8, 0.6, 0.4), and drawn by the scene's own frame, as
// the player draws it.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::ToneMapTintProjectGLTests {
namespace {

constexpr uint32_t kToneTintFrameSize = 16;

std::string StoredProperty(const char* name, const char* channels, const char* value)
{
    return std::string("<PRP name=\"") + name + "\" propertyType=\"1\" numChannels=\"" + channels + "\" value=\"" +
           value + "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
}

std::string Attributes(const std::string& properties)
{
    return "<GRP name=\"Attributes\" expand=\"1\">\n" + properties + "</GRP>\n";
}

// A 3D layer whose root, with the background colour (and deferred
// rendering when asked), holds one node of the class with the attributes
// given.
std::string EffectLayer(const char* classId, const std::string& groups, bool deferred)
{
    const std::string time =
        "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" "
           "rect=\"0 0 130 22\">\n" +
           time + "<CLS><ChildLink guid=\"C-1\" subNodeId=\"\"/></CLS>\n<PropertyManager>" +
           Attributes(StoredProperty("Background Colour", "4", "0.8,0.6,0.4,1") +
                      (deferred ? StoredProperty("Deferred Rendering", "1", "1") : std::string())) +
           "</PropertyManager>\n</Effect>\n<Effect classId=\"" + classId +
           "\" name=\"Effect\" guid=\"C-1\" rect=\"0 30 130 52\">\n" + time + "<PropertyManager>" + groups +
           "</PropertyManager>\n</Effect>\n</Layer>\n";
}

class ToneMapTintProjectGLTest : public Testing::ProjectDrawingGLTest<kToneTintFrameSize>
{
protected:
    // Three frames of the layer as the player plays them, at 0.1, 0.2 and
    // 0.3 s. False when the layer, its root or its post effect did not come
    // from the text.
    bool DrawLayer(const std::string& layerText)
    {
        FXBase::Layer* layer = FXBase::Testing::ReadLayer(m_document.get(), layerText);
        auto* root = layer ? dynamic_cast<FwdNodeHierarchy*>(layer->FindRootNode()) : nullptr;
        if (!root || !FindInScene<Fwd::BasePostProcessNode>(root->GetScene()))
            return false;
        static const float kClear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        BindTarget(kToneTintFrameSize, kToneTintFrameSize, kClear);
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

TEST_F(ToneMapTintProjectGLTest, StoredToneMapLocalContrastTintInvertAndStrobeRewriteTheLayersBackground)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const auto linear = [](float c) { return 255.0f * std::pow(c, 2.2f); };
    struct Case
    {
        const char* name;
        const char* classId;
        std::string groups;
        float expected[3];
        bool deferred = false;
    };
    const Case cases[] = {
        // The pass-through linearises a scene lit in gamma space. Tone
        // mapping runs where the frame has the deferred geometry pass.
        {"tone map, pass-through", "7AE83B6F-4B36-4BE2-9BFB-5BBF8A9C4E70",
         Attributes(StoredProperty("Tone Map Mode", "1", "0")),
         {linear(0.8f), linear(0.6f), linear(0.4f)},
         true},
        // A flat background has no detail to raise.
        {"local contrast, flat", "FF87CF4F-1A13-4DBB-AAE3-26E071657012",
         Attributes(StoredProperty("Contrast", "1", "3") + StoredProperty("Local Area Size", "1", "100")),
         {204, 153, 102}},
        {"tint, half red", "B575CA0F-EED6-4E95-B4D0-659C41B85713",
         Attributes(StoredProperty("Colour", "4", "0.5,1,1,1")), {102, 153, 102}},
        {"invert", "00AF17FE-0CC4-4867-92BF-E5BA21C222D4", "", {51, 102, 153}},
        // Four strobes a second: showing at 0.3 s, half way to white.
        {"strobe", "B3030729-95EE-44D5-961B-5EA51E0D439A",
         Attributes(StoredProperty("Blend Amount", "1", "0.5") + StoredProperty("Rate", "1", "4") +
                    StoredProperty("Time Mode", "1", "1")),
         {229.5f, 204, 178.5f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(DrawLayer(EffectLayer(c.classId, c.groups, c.deferred)));
        for (uint32_t y : {0u, kToneTintFrameSize / 2, kToneTintFrameSize - 1})
            for (uint32_t x : {0u, kToneTintFrameSize - 1})
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(Channel(x, y, ch), c.expected[ch], 2.0f) << x << "," << y << " channel " << ch;
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::ToneMapTintProjectGLTests
