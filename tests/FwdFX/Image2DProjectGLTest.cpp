#include "FwdFX/Geometry/FwdImage2DNode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Base/Ref.h"
#include "D3D11/DrawingTestSupport.h"
#include "D3D11/RenderDevice.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Geometry/Image2DNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Scene.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "TestSupport/ProjectGLTest.h"
#include "TestSupport/SceneFrameCamera.h"

// A project's Image 2D read from its text on a render device and drawn by
// the scene's own frame: without a "Shader" the shared effect paints the
// quad in the node's colour; with a shader resource its effect draws the
// quad instead, here one that swaps the red and blue of what it is given.

namespace Halvenmark::FwdFX {
namespace {

constexpr uint32_t kImageFrameSize = 32;
constexpr int32_t kImageShaderId = 3;

// The quad's corners straight from its world matrix, as the shared effect
// places them; the shaded colour leaves with red and blue swapped.
constexpr const char* kRedBlueSwappingEffect = R"(
float4x4 World : WORLD;
float4 MaterialColour : MATERIALCOLOUR = float4(1, 1, 1, 1);
struct In { float3 position : POSITION; float2 uv : TEXCOORD0; };
struct Out { float4 position : SV_Position; float2 uv : TEXCOORD0; };
Out VS(In i)
{
    Out o;
    o.position = float4(mul(float4(i.position, 1.0), World).xy, 0.0, 1.0);
    o.uv = i.uv;
    return o;
}
float4 PS(Out i) : SV_Target { return MaterialColour.bgra; }
// The render manager sets these two by the surface and the draw.
BlendState CurrentBlendState { BlendEnable[0] = FALSE; };
RasterizerState CurrentRasterState { FillMode = SOLID; CullMode = NONE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
technique11 Alpha
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, VS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(CurrentRasterState);
    }
}
)";

// One Image 2D over the middle half of the output in the colour
// (1, 0.5, 0.25), solid, with the given "Shader" resource id.
std::string Image2DLayer(int32_t shaderId)
{
    const std::string time =
        "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    auto property = [](const char* name, const char* type, const char* channels, const std::string& value) {
        return std::string("<PRP name=\"") + name + "\" propertyType=\"" + type + "\" numChannels=\"" + channels +
               "\" value=\"" + value + "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
    };
    return "<Layer name=\"2D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" "
           "rect=\"0 0 130 22\">\n" +
           time +
           "<CLS><ChildLink guid=\"I-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"8CCDD125-1F9A-34EF-6924-61B045646590\" name=\"Image 2D\" guid=\"I-1\" "
           "rect=\"0 30 130 52\">\n" +
           time + "<PropertyManager><GRP name=\"Transform\" expand=\"1\">\n" +
           property("Scale X", "1", "1", "0.5") + property("Scale Y", "1", "1", "0.5") +
           "</GRP><GRP name=\"Attributes\" expand=\"1\">\n" + property("Colour", "1", "4", "1,0.5,0.25,1") +
           property("Blend Mode", "1", "1", "0") + property("Shader", "2", "1", std::to_string(shaderId)) +
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "</Layer>\n";
}

class Image2DProjectGLTest : public Testing::ProjectDrawingGLTest<kImageFrameSize>
{
protected:
    // The frame of the layer's scene: false when the scene or its Image 2D
    // did not come from the text.
    bool DrawLayer(const std::string& layer, Fwd::Image2DNode*& image)
    {
        Fwd::Scene* scene = ReadScene(layer);
        image = scene ? FindInScene<Fwd::Image2DNode>(*scene) : nullptr;
        if (!image)
            return false;
        static const float kClear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        BindTarget(kImageFrameSize, kImageFrameSize, kClear);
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

TEST_F(Image2DProjectGLTest, TheShaderResourceDrawsTheQuadInPlaceOfTheSharedEffect)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Core::Ref<Fwd::BaseShader> effect = Core::MakeRefAdopted(new Fwd::BaseShader());
    ASSERT_TRUE(effect->CreateFromMemory("swap.fx", kRedBlueSwappingEffect, std::strlen(kRedBlueSwappingEffect),
                                         nullptr, nullptr, 0));
    ASSERT_NE(effect->GetTechniqueByName("Alpha"), nullptr);
    Core::Ref<ShaderResource> shader = Core::MakeRefAdopted(new ShaderResource());
    shader->SetShaderInstance(effect.Get());
    shader->SetId(kImageShaderId);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(shader.Get()));

    struct Case
    {
        int32_t shaderId;
        uint8_t inside[3];
    };
    // No image gives opaque white, so the quad shows the node's colour.
    const Case cases[] = {{0, {255, 128, 64}}, {kImageShaderId, {64, 128, 255}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.shaderId);
        Fwd::Image2DNode* image = nullptr;
        ASSERT_TRUE(DrawLayer(Image2DLayer(c.shaderId), image));
        EXPECT_EQ(image->m_effectShader, c.shaderId ? effect.Get() : nullptr);
        for (uint32_t ch = 0; ch < 3; ++ch)
        {
            EXPECT_NEAR(Channel(kImageFrameSize / 2, kImageFrameSize / 2, ch), c.inside[ch], 2) << "channel " << ch;
            // Outside the quad the cleared frame stays.
            EXPECT_EQ(Channel(1, 1, ch), 0) << "channel " << ch;
        }
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
