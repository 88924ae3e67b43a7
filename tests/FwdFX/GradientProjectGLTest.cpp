#include "FwdFX/PostProcess/FwdGradient2DNode.h"
#include "FwdFX/PostProcess/FwdGradientBezierNode.h"

#include <gtest/gtest.h>

#include <string>

#include "D3D11/DrawingTestSupport.h"
#include "D3D11/RenderDevice.h"
#include "Fwd/PostProcess/Generators/Gradient2DNode.h"
#include "Fwd/PostProcess/Generators/GradientBezierNode.h"
#include "Fwd/Scene.h"
#include "TestSupport/ProjectGLTest.h"
#include "TestSupport/SceneFrameCamera.h"

// A project's Gradient 2D and gradient patch read from their text and drawn
// by the scene's own frame, as the player draws them: each is the
// background of an otherwise empty 3D layer.

namespace Halvenmark::FwdFX {
namespace {

constexpr uint32_t kGradientFrameSize = 32;

std::string GradientProperty(const char* name, const char* channels, const std::string& value)
{
    return std::string("<PRP name=\"") + name + "\" propertyType=\"1\" numChannels=\"" + channels +
           "\" value=\"" + value + "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
}

// A 3D layer whose root holds one node of the class with the groups given.
std::string GradientLayer(const char* classId, const std::string& groups)
{
    const std::string time =
        "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" "
           "rect=\"0 0 130 22\">\n" +
           time +
           "<CLS><ChildLink guid=\"G-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"" +
           classId + "\" name=\"Gradient\" guid=\"G-1\" rect=\"0 30 130 52\">\n" + time + "<PropertyManager>" +
           groups + "</PropertyManager>\n</Effect>\n</Layer>\n";
}

class GradientProjectGLTest : public Testing::ProjectDrawingGLTest<kGradientFrameSize>
{
protected:
    // The frame of the layer's scene: false when the scene or its node of
    // the class did not come from the text.
    template <typename Engine>
    bool DrawLayer(const std::string& layer)
    {
        Fwd::Scene* scene = ReadScene(layer);
        if (!scene || !FindInScene<Engine>(*scene))
            return false;
        static const float kClear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        BindTarget(kGradientFrameSize, kGradientFrameSize, kClear);
        D3D11::RenderTarget* frame = m_target.Get();
        if (!m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false))
            return false;
        Fwd::Test::StraightCamera camera;
        scene->m_root.AddChild(&camera);
        scene->RebuildTransformPaths();
        RenderFrames(*scene, 2);
        ReadTarget();
        scene->m_root.RemoveChild(&camera);
        return m_renderDevice->m_renderTargetStack.Pop();
    }
};

TEST_F(GradientProjectGLTest, ABackgroundGradientRunsDownAnEmptyLayer)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // The document's defaults: a linear background from black at the top
    // to white at the bottom, here from red to blue.
    const std::string attributes = "<GRP name=\"Attributes\" expand=\"1\">\n" +
                                   GradientProperty("Colour 0", "4", "1,0,0,1") +
                                   GradientProperty("Colour 1", "4", "0,0,1,1") + "</GRP>\n";
    ASSERT_TRUE(DrawLayer<Fwd::Gradient2DNode>(GradientLayer("FF1C2587-E204-41c6-AE6D-7D5FBF2A1380", attributes)));
    for (uint32_t y = 0; y < kGradientFrameSize; ++y)
    {
        const float t = (float(y) + 0.5f) / float(kGradientFrameSize);
        for (uint32_t x : {0u, kGradientFrameSize / 2, kGradientFrameSize - 1})
        {
            EXPECT_NEAR(Channel(x, y, 0), 255.0f * (1.0f - t), 2.0f) << x << "," << y;
            EXPECT_NEAR(Channel(x, y, 1), 0.0f, 1.0f) << x << "," << y;
            EXPECT_NEAR(Channel(x, y, 2), 255.0f * t, 2.0f) << x << "," << y;
        }
    }
}

TEST_F(GradientProjectGLTest, AStoredPatchDrawsItsColours)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // A 5 x 4 patch, white but for a green point at the right end of row 0
    // (the top right corner).
    const std::string groups = "<GRP name=\"Attributes\" expand=\"1\">\n" +
                               GradientProperty("Num Control Points X", "1", "5") + "</GRP>\n" +
                               "<GRP name=\"Colours\" expand=\"1\">\n" +
                               GradientProperty("Colour 4 : 0", "4", "0,1,0,1") + "</GRP>\n";
    ASSERT_TRUE(DrawLayer<Fwd::GradientBezierNode>(GradientLayer("4D0CD863-83EF-45FF-B558-A6D3D446A3B8", groups)));
    const uint32_t last = kGradientFrameSize - 1;
    EXPECT_NEAR(Channel(last, 0, 0), 0.0f, 2.0f) << "green at the top right";
    EXPECT_NEAR(Channel(last, 0, 1), 255.0f, 2.0f);
    EXPECT_NEAR(Channel(0, 0, 0), 255.0f, 2.0f) << "white at the top left";
    EXPECT_NEAR(Channel(last, last, 0), 255.0f, 2.0f) << "white at the bottom right";
}

} // namespace
} // namespace Halvenmark::FwdFX
