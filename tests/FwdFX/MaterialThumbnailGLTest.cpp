/*
 * Renders material previews on a real device and checks the image, the preview scene behind it and
 * how the thumbnail is drawn into a target. The preview scene is shared by all material wrappers
 * and counted by its users, so the tests read it through static calls and depend on each wrapper
 * being released in time. A thumbnail is made on request or by drawing, and a property edit drops
 * it. Tests skip themselves when no device is available.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Core/Renderer/BaseDrawContext.h"
#include "D3D11/DrawingTestSupport.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Cameras/CameraNode.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Scene.h"
#include "FwdFX/Materials/FwdMaterialNode.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Platform::Gpu::Format;
using Testing::Edit;

// The material is built with the fixture object, before SetUp; m_second stays null except in the
// test that shares the scene.
class MaterialThumbnailGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void TearDown() override
    {
        // Both wrappers go before the base fixture ends, because they hold the thumbnails and keep
        // the shared preview scene alive. This also brings the user count back to zero, which the
        // next test relies on when it expects 1.
        m_material = nullptr;
        m_second = nullptr;
        DrawingGLTest::TearDown();
    }

    // GetValue is the value set by the edit, while GetCurrentValue is what the last evaluation
    // produced. The first test needs both to tell a restored value from one that was never
    // changed.
    Scenegraph::Envelope& Displacement() { return m_material->GetNode().m_parameters.m_displacement; }

    Core::Ref<FwdMaterialNode> m_material = Core::MakeRefAdopted(new FwdMaterialNode());
    Core::Ref<FwdMaterialNode> m_second;
};

TEST_F(MaterialThumbnailGLTest, AThumbnailRendersWithoutDisplacementAndGivesItBack)
{
    if (NoDevice())
        GTEST_SKIP();
    Edit(*m_material, "Material", "Displacement", 1.0f);
    ASSERT_EQ(Displacement().GetValue(), 1.0f);

    ASSERT_TRUE(m_material->RenderThumbnail());

    D3D11::RenderTarget* thumbnail = m_material->GetThumbnail();
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->m_desc.width, 256u);
    EXPECT_EQ(thumbnail->m_desc.height, 256u);
    EXPECT_EQ(thumbnail->m_desc.format, Format::R8G8B8A8_Unorm);
    // Pins the enumerator to 28, the number DXGI gives this format.
    EXPECT_EQ(static_cast<int32_t>(thumbnail->m_desc.format), 28);
    EXPECT_EQ(thumbnail->m_desc.sampleDesc.count, 1u);
    // The material was evaluated with the frame at no displacement, and
    // holds its own value again.
    EXPECT_EQ(Displacement().GetCurrentValue(), 0.0f);
    EXPECT_EQ(Displacement().GetValue(), 1.0f);
    // The preview's node list is empty again; its shape still shows the
    // material.
    Fwd::Scene* scene = FwdMaterialNode::GetPreviewScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->m_nodes.GetCount(), 0);
    // One wrapper has rendered, so it is the one user.
    EXPECT_EQ(FwdMaterialNode::GetPreviewSceneUsers(), 1);
}

TEST_F(MaterialThumbnailGLTest, ThePreviewSceneHoldsACameraAShapeAndTwoAreaLights)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(m_material->RenderThumbnail());
    Fwd::Scene* scene = FwdMaterialNode::GetPreviewScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->m_root.m_endTime, 500);
    // The children are addressed by position from here on: 0 is the camera, 1 the shape, 2 and 3
    // the lights.
    ASSERT_EQ(scene->m_root.GetNumChildren(), 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(scene->m_root.GetChild(i)->m_endTime, 500) << i;

    auto* camera = dynamic_cast<Fwd::CameraNode*>(scene->m_root.GetChild(0));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetTransformEnvelope(Scenegraph::Node::PositionZ)->GetValue(), -3.5f);

    auto* shape = dynamic_cast<Fwd::Primitive3DNode*>(scene->m_root.GetChild(1));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->m_subdivisionsX, 60);
    EXPECT_EQ(shape->m_subdivisionsY, 60);
    ASSERT_EQ(shape->m_materialInput.GetNumNodes(), 1);
    // The link is to the wrapper's own engine node and not to a copy, so the address is compared.
    EXPECT_EQ(shape->m_materialInput.GetNode(0), &m_material->GetNode());

    const struct
    {
        // Headings are in radians: 0.7853982 is a quarter of pi and 1.5707964 half of it. The
        // values are compared exactly, without a tolerance.
        float x, y, z, heading, scaleX, scaleY;
    } lights[] = {{-1.5f, 0.5f, -1.5f, 0.7853982f, 1.0f, 1.0f}, {4.0f, 2.5f, 4.0f, 1.5707964f, 4.0f, 2.0f}};
    for (int32_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        auto* light = dynamic_cast<Fwd::LightNode*>(scene->m_root.GetChild(2 + i));
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->m_lightType, Scenegraph::LightNode::Area);
        EXPECT_EQ(light->m_brightness.GetValue(), 2.0f);
        using T = Scenegraph::Node;
        EXPECT_EQ(light->GetTransformEnvelope(T::PositionX)->GetValue(), lights[i].x);
        EXPECT_EQ(light->GetTransformEnvelope(T::PositionY)->GetValue(), lights[i].y);
        EXPECT_EQ(light->GetTransformEnvelope(T::PositionZ)->GetValue(), lights[i].z);
        EXPECT_EQ(light->GetTransformEnvelope(T::RotationHeading)->GetValue(), lights[i].heading);
        EXPECT_EQ(light->GetTransformEnvelope(T::ScaleX)->GetValue(), lights[i].scaleX);
        EXPECT_EQ(light->GetTransformEnvelope(T::ScaleY)->GetValue(), lights[i].scaleY);
    }
}

TEST_F(MaterialThumbnailGLTest, WrappersShareThePreviewSceneUntilTheLastOneGoes)
{
    if (NoDevice())
        GTEST_SKIP();
    m_second = Core::MakeRefAdopted(new FwdMaterialNode());
    ASSERT_TRUE(m_material->RenderThumbnail());
    // Kept as a plain pointer to prove that later renders reuse this same scene; it holds no
    // reference of its own.
    Fwd::Scene* scene = FwdMaterialNode::GetPreviewScene();
    // Rendering again keeps the one scene and the one count.
    ASSERT_TRUE(m_material->RenderThumbnail());
    // A wrapper counts once however often it renders, so its single release is enough to balance
    // the count.
    EXPECT_EQ(FwdMaterialNode::GetPreviewSceneUsers(), 1);
    ASSERT_TRUE(m_second->RenderThumbnail());
    EXPECT_EQ(FwdMaterialNode::GetPreviewScene(), scene);
    EXPECT_EQ(FwdMaterialNode::GetPreviewSceneUsers(), 2);
    // The shape shows the material rendered last.
    auto* shape = dynamic_cast<Fwd::Primitive3DNode*>(scene->m_root.GetChild(1));
    // Rendering the second material replaces the first one's link, so the input still holds one
    // node and not two.
    ASSERT_EQ(shape->m_materialInput.GetNumNodes(), 1);
    EXPECT_EQ(shape->m_materialInput.GetNode(0), &m_second->GetNode());

    // A wrapper that goes takes its link from the shared shape along.
    m_second = nullptr;
    // The first wrapper is still a user, so the scene and the shape pointer taken from it remain
    // valid for the checks here. They end with the next release.
    EXPECT_EQ(FwdMaterialNode::GetPreviewScene(), scene);
    EXPECT_EQ(FwdMaterialNode::GetPreviewSceneUsers(), 1);
    // The first material is not linked again by itself; the shape stays without one until a
    // wrapper renders.
    EXPECT_EQ(shape->m_materialInput.GetNumNodes(), 0);
    m_material = nullptr;
    EXPECT_EQ(FwdMaterialNode::GetPreviewScene(), nullptr);
    EXPECT_EQ(FwdMaterialNode::GetPreviewSceneUsers(), 0);
}

TEST_F(MaterialThumbnailGLTest, AnEditDropsTheThumbnailAndDrawingRendersItAgainFitted)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(m_material->RenderThumbnail());
    ASSERT_NE(m_material->GetThumbnail(), nullptr);
    Edit(*m_material, "Material", "Roughness", 0.5f);
    EXPECT_EQ(m_material->GetThumbnail(), nullptr);

    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    BindTarget(64, 32, grey);
    m_renderDevice->GetDrawContext()->SetScreenRect(0, 0, 64, 32);
    // The edit has dropped the thumbnail, so drawing has to render a new one first, and it must
    // still end up in the target bound above.
    m_material->DrawThumbnail(FXBase::Rect{0, 0, 64, 32});
    ASSERT_NE(m_material->GetThumbnail(), nullptr);
    // The thumbnail is read after the draw, so the comparison uses the very image that was drawn.
    const std::vector<uint8_t> thumbnail = Read(*m_material->GetThumbnail()->m_texture);
    ReadTarget();

    // The square thumbnail fills the middle 32 x 32; the sides keep the
    // background.
    for (uint32_t y : {0u, 15u, 31u})
    {
        // The margin on each side is (64 - 32) / 2 = 16 pixels, so 15 and 48 are the last
        // background columns next to the image. A grey of 0.5 is stored as 128.
        for (uint32_t x : {0u, 15u, 48u, 63u})
            EXPECT_EQ(Channel(x, y, 0), 128) << x << ", " << y;
    }
    // Inside, the thumbnail is blended over the background by its alpha.
    for (uint32_t y : {0u, 16u, 31u})
    {
        for (uint32_t x : {16u, 32u, 47u})
        {
            // Each target pixel covers 256 / 32 = 8 texels a side, and the middle one is taken: x
            // = 16 gives 4 and x = 47 gives 252.
            const uint32_t tx = (x - 16u) * 8u + 4u;
            const uint32_t ty = y * 8u + 4u;
            // Rows are 256 texels of four bytes with no padding between them.
            const uint8_t* texel = &thumbnail[(size_t(ty) * 256u + tx) * 4u];
            const float alpha = float(texel[3]) / 255.0f;
            for (uint32_t c = 0; c < 3; ++c)
            {
                // For a half-covered texel of 200 this gives about 200 * 0.5 + 128 * 0.5 = 164.
                // The tolerance of 3 levels leaves room for filtering, as the pixel centre falls
                // on the border between two texels.
                const float expected = float(texel[c]) * alpha + 128.0f * (1.0f - alpha);
                EXPECT_NEAR(Channel(x, y, c), expected, 3.0f) << x << ", " << y << " channel " << c;
            }
        }
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
