/*
 * Submits an image plane node to a render manager and inspects the queued element instead of
 * drawing it. A test sets the node's current values, Submit resets the frame and returns the
 * single element, and the checks read its surface, world matrix and bound buffers. Buffer and
 * texture contents are read back from the device where the exact values matter. The fixture keeps
 * the manager, node and textures alive together and releases them in that dependency order. The
 * ImagePlaneNodeTest cases at the end run without a device.
 */
#include "Fwd/Geometry/ImagePlaneNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Core/System/Video.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Device/RenderDevice.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/TestNodes.h"

// The image plane: the material element it hands the render manager (its
// surface, its aspect-scaled world matrix, its flags), the texture it shows
// without an image, and its aspect, page and blend arithmetic.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;

// Unlike a drawn test this needs no render target: the manager collects the element and the
// context carries the per-frame state, such as the layer time and the object index.
class ImagePlaneNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // The members stay null on this path, and TearDown uses the null manager to skip its own
        // cleanup.
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_manager->ResetFrame();
        m_node = std::make_unique<ImagePlaneNode>();
        m_node->SetEndTime(kLongTime);
    }
    void TearDown() override
    {
        if (m_manager)
        {
            // Bindings on the device context are dropped before the node, so that they do not keep
            // its buffers alive.
            m_context->ClearState();
            m_node.reset();
            // Empties the queue while the textures named by its last element still exist.
            m_manager->ResetFrame();
            m_textures.clear();
            m_manager.reset();
        }
        D3D11GLTest::TearDown();
    }

    // Fills every byte with the same value, alpha included, so the default is a half-transparent
    // grey. The tests that use it care about the texture's identity and size, not its colour. The
    // pointer is borrowed from m_textures.
    D3D11::Texture* MakeTexture(uint32_t width, uint32_t height, uint8_t grey = 128)
    {
        m_textures.push_back(Core::MakeRefAdopted(new D3D11::Texture()));
        D3D11::Texture* texture = m_textures.back().Get();
        const std::vector<uint8_t> texels(size_t(width) * height * 4, grey);
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R8G8B8A8_Unorm, false, texels.data(), width * 4));
        return texture;
    }

    // Gives null unless the node queued exactly one element. The reset at the start discards the
    // previous element, so a test reads one result before asking for the next.
    EffectRenderElement* Submit()
    {
        m_manager->ResetFrame();
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        if (m_manager->m_effectElements.GetCount() != 1)
            return nullptr;
        return static_cast<EffectRenderElement*>(m_manager->m_effectElements[0]);
    }

    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
    std::unique_ptr<ImagePlaneNode> m_node;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
};

TEST_F(ImagePlaneNodeGLTest, MaterialElementCarriesTheSurface)
{
    if (NoDevice())
        GTEST_SKIP();
    // Four by two texels, so the aspect scale on x is 4 / 2 = 2.
    D3D11::Texture* image = MakeTexture(4, 2);
    m_node->m_defaultTexture = image;
    m_node->m_aspectMode = ImagePlaneNode::kAspectScaleX;
    m_node->m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    m_node->m_alphaSortBias.m_currentValue = 2.0f;
    m_node->m_castsShadows = 1;
    m_node->m_lit = 1;
    m_node->m_cropEnabled = 0;
    m_node->m_alpha.m_currentValue = 0.5f;
    m_node->m_colourR.m_currentValue = 0.8f;
    // Remembered because a submit takes an object index from the context; the three passes of the
    // loop must move it on by three.
    const int32_t objectsBefore = m_ctx.m_objectIndex;

    struct Case
    {
        int32_t function;
        float red;
        int32_t code;
    };
    // The last number is the blend code stored in the surface, which differs from the function's
    // own number. Screen also scales the colour by the alpha, 0.8 x 0.5 = 0.4, while blend and
    // invert keep 0.8.
    const Case cases[] = {{ImagePlaneNode::kFunctionBlend, 0.8f, 1},
                          {ImagePlaneNode::kFunctionScreen, 0.4f, 7},
                          {ImagePlaneNode::kFunctionInvert, 0.8f, 11}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.function);
        m_node->m_blendFunction = c.function;
        EffectRenderElement* element = Submit();
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->m_uberShader, DefaultShaderInstance::GetShared());
        EXPECT_EQ(element->m_node, m_node.get());
        EXPECT_EQ(element->m_transparent, 1);
        EXPECT_EQ(element->m_castsShadows, 1);
        EXPECT_TRUE(element->m_lit);
        EXPECT_FLOAT_EQ(element->m_sortLayer, 2.0f);
        const HalvenmarkResource::SurfaceProperties& surface = element->m_state.m_surface;
        EXPECT_EQ(surface.ColourTexture(), image);
        EXPECT_FLOAT_EQ(surface.m_colour.x, c.red);
        EXPECT_FLOAT_EQ(surface.m_colour.w, 0.5f);
        EXPECT_EQ(surface.m_blendMode, c.code);
        EXPECT_EQ(surface.m_alphaMode, ImagePlaneNode::kAlphaBlend);
        EXPECT_EQ(surface.m_lit, 1);
        EXPECT_FLOAT_EQ(surface.m_displacement, 0.5f);
        // With cropping off, the crop limit lies far outside the 0 to 1 range of image
        // coordinates, so it cuts nothing away.
        EXPECT_GT(surface.m_uvCrop.y, 1000.0f);
        // A 2:1 image doubles the square's width and keeps its place.
        const Core::Matrix& world = element->m_state.m_transformHead.m_transform.m_worldMatrix;
        EXPECT_FLOAT_EQ(world.m[0][0], 2.0f);
        EXPECT_FLOAT_EQ(world.m[1][1], 1.0f);
        // The translation set above must come through unscaled.
        EXPECT_FLOAT_EQ(world.m[3][1], 2.0f);
    }
    EXPECT_EQ(m_ctx.m_objectIndex, objectsBefore + 3);
    // The blend mode decides whether the element is transparent; the blend function left over from
    // the loop no longer matters.
    m_node->m_blendMode = ImagePlaneNode::kOpaque;
    EffectRenderElement* opaque = Submit();
    ASSERT_NE(opaque, nullptr);
    EXPECT_EQ(opaque->m_transparent, 0);
}

// The material shader fetches every corner from the bound buffers by its
// vertex number: the element draws six corners without streams or indices,
// and the context is left without the square's buffers.
TEST_F(ImagePlaneNodeGLTest, ElementDrawsTheSquareFromItsBuffers)
{
    if (NoDevice())
        GTEST_SKIP();
    EffectRenderElement* element = Submit();
    ASSERT_NE(element, nullptr);
    ASSERT_NE(element->m_geometry, nullptr);
    EXPECT_EQ(element->m_geometry->m_vertexCount, 6u);
    EXPECT_EQ(element->m_geometry->m_primitiveCount, 2u);
    // No index buffer is bound for the draw, because the corner numbers are turned into points
    // through the structured buffer m_indices checked below.
    EXPECT_EQ(element->m_geometry->m_indexBuffer, nullptr);
    EXPECT_EQ(element->m_geometry->m_streams.GetCount(), 0);
    const ObjectDeformContext& bound = element->m_state.m_deformContext;
    ASSERT_NE(bound.m_undeformedVertices, nullptr);
    ASSERT_NE(bound.m_indices, nullptr);
    ASSERT_NE(bound.m_normals, nullptr);
    ASSERT_NE(bound.m_uvs[0], nullptr);
    // Nothing deforms the square, so both names refer to the same buffer.
    EXPECT_EQ(bound.m_deformedVertices, bound.m_undeformedVertices);
    // Zero for both flags goes with normals and coordinates stored per corner, six of them, and
    // not per point, of which there are four.
    EXPECT_EQ(bound.m_hasVertexNormals, 0);
    EXPECT_EQ(bound.m_hasVertexUvs, 0);
    // The second argument is passed just for its type: uint32_t{} reads the buffer as integers and
    // float{} as floats.
    const auto read = [this](const D3D11::StructuredBuffer* buffer, auto element) {
        return Platform::Gpu::Test::ReadBufferAs<decltype(element)>(m_device, m_context, buffer->m_buffer.Get());
    };
    // Six corners index four points, two triangles sharing the edge between points 1 and 2. The
    // points below take four floats apiece: top left, bottom left, top right, bottom right.
    EXPECT_EQ(read(bound.m_indices, uint32_t{}), (std::vector<uint32_t>{2, 1, 0, 3, 1, 2}));
    EXPECT_EQ(read(bound.m_undeformedVertices, float{}),
              (std::vector<float>{-1, 1, 0, 0, -1, -1, 0, 0, 1, 1, 0, 0, 1, -1, 0, 0}));
    // Corner c takes the coordinate of its point: the image's top left at
    // the top left point.
    EXPECT_EQ(read(bound.m_uvs[0], float{}), (std::vector<float>{1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0}));
    const std::vector<float> normals = read(bound.m_normals, float{});
    // Six corners of four floats apiece; the normals face along negative z.
    ASSERT_EQ(normals.size(), 24u);
    for (size_t c = 0; c < 6; ++c)
        EXPECT_EQ(std::vector<float>(normals.begin() + 4 * c, normals.begin() + 4 * c + 4),
                  (std::vector<float>{0, 0, -1, 0}));
    // The element keeps its own copy of the bindings, so the shared context can be cleared. Left
    // bound, the square's buffers could reach whatever is submitted next.
    EXPECT_EQ(m_ctx.m_objectDeformContext.m_undeformedVertices, nullptr);
    EXPECT_EQ(m_ctx.m_objectDeformContext.m_indices, nullptr);
}

TEST_F(ImagePlaneNodeGLTest, VideoNodeOverridesTheImageAndSetsTheAspect)
{
    if (NoDevice())
        GTEST_SKIP();
    // A square image, whose aspect scale would be 1. The result of 2 further down can therefore
    // come only from the 1 x 2 video frame.
    m_node->m_defaultTexture = MakeTexture(2, 2);
    VideoProcessingBaseNode video;
    video.SetEndTime(kLongTime);
    D3D11::Texture* frame = MakeTexture(1, 2);
    video.m_outputTexture = frame;
    m_node->m_imageInput.AddNode(&video);
    m_node->m_aspectMode = ImagePlaneNode::kAspectScaleY;
    EXPECT_EQ(m_node->GetImageTexture(), frame);
    EXPECT_EQ(m_node->FindActiveVideoNode(0.0f), &video);
    EffectRenderElement* element = Submit();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_state.m_surface.ColourTexture(), frame);
    // The scale on y is height over width of the frame, 2 / 1.
    EXPECT_FLOAT_EQ(element->m_state.m_transformHead.m_transform.m_worldMatrix.m[1][1], 2.0f);
    // The video node is local and is destroyed before the fixture's node, so it is unlinked here.
    m_node->m_imageInput.RemoveNode(&video);
}

TEST_F(ImagePlaneNodeGLTest, NoImageTextureFollowsTheBehaviour)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t behaviour;
        uint8_t texel[4];
    };
    // Behaviour 0 gives opaque white, 1 opaque black and 2 fully transparent black. The
    // out-of-range 7 gives the same texels as 2.
    const Case cases[] = {{0, {255, 255, 255, 255}}, {1, {0, 0, 0, 255}}, {2, {0, 0, 0, 0}}, {7, {0, 0, 0, 0}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.behaviour);
        m_node->m_noImageBehaviour = c.behaviour;
        EffectRenderElement* element = Submit();
        ASSERT_NE(element, nullptr);
        D3D11::Texture* shown = element->m_state.m_surface.ColourTexture();
        ASSERT_NE(shown, nullptr);
        const std::vector<uint8_t> bytes = Read(*shown);
        // Four bytes mean a single RGBA texel, which is compared exactly because no shader or
        // blending comes between.
        ASSERT_EQ(bytes.size(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(bytes[i], c.texel[i]) << i;
    }
}

TEST_F(ImagePlaneNodeGLTest, VideoStepsToTheLayerTime)
{
    if (NoDevice())
        GTEST_SKIP();
    // A video with one texture that records the last frame and loop flag it was given. The frame
    // starts at -1, so a missing call cannot be mistaken for the expected 50.
    struct OneFrameVideo : Core::Video
    {
        bool SetFrame(float frame, float, float, bool loop) override
        {
            m_frame = frame;
            m_loop = loop;
            return true;
        }
        D3D11::Texture* GetTexture() override { return m_texture; }
        D3D11::Texture* GetPreviousTexture() override { return nullptr; }
        const void* GetFrameData(int32_t) override { return nullptr; }
        D3D11::Texture* m_texture = nullptr;
        float m_frame = -1.0f;
        bool m_loop = false;
    } video;
    video.m_texture = MakeTexture(1, 1);
    m_node->SetVideo(&video);
    // SetVideo takes the video's current texture at once, before any frame has been requested.
    EXPECT_EQ(m_node->m_defaultTexture, video.m_texture);
    m_ctx.m_time = 2.0f;
    EffectRenderElement* element = Submit();
    ASSERT_NE(element, nullptr);
    // The frame rate is left at its default of 25, so two seconds give frame 50.
    EXPECT_FLOAT_EQ(video.m_frame, 50.0f);
    EXPECT_TRUE(video.m_loop);
    EXPECT_EQ(element->m_state.m_surface.ColourTexture(), video.m_texture);
    // Detached because the video is local and the node outlives it.
    m_node->SetVideo(nullptr);
}

TEST(ImagePlaneNodeTest, AspectScaleOfTheTexture)
{
    struct Case
    {
        int32_t mode;
        uint32_t w, h;
        float x, y;
    };
    // The scale depends on the image alone, against a square. Mode 1 widens x by 1920 / 1080 =
    // 1.7778 and mode 2 shrinks y by the inverse, 0.5625. Mode 3 stretches the longer side and
    // mode 4 shrinks the shorter one, so their axis changes between the landscape and portrait
    // rows. Modes 0 and 6 give the identity.
    const Case cases[] = {
        {3, 1920, 1080, 1.7777778f, 1.0f}, {4, 1920, 1080, 1.0f, 0.5625f}, {1, 1920, 1080, 1.7777778f, 1.0f},
        {2, 1920, 1080, 1.0f, 0.5625f},    {3, 1080, 1920, 1.0f, 1.7777778f}, {4, 1080, 1920, 0.5625f, 1.0f},
        {0, 1920, 1080, 1.0f, 1.0f},       {6, 1920, 1080, 1.0f, 1.0f},
        // A height of 0 gives the identity.
        {1, 1920, 0, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.w << "x" << c.h);
        const Core::Matrix m = ImagePlaneNode::AspectScaleFor(c.mode, c.w, c.h);
        EXPECT_NEAR(m.m[0][0], c.x, 1e-5f);
        EXPECT_NEAR(m.m[1][1], c.y, 1e-5f);
        EXPECT_FLOAT_EQ(m.m[2][2], 1.0f);
    }
}

TEST(ImagePlaneNodeTest, BlendCodesOfTheBlendFunctions)
{
    // The position is the blend function and the value is its code. The two are not in step:
    // function 3 maps to 0 and function 8 to 11, so a function number must not be stored as a
    // code.
    const int32_t expected[] = {1, 2, 3, 0, 4, 5, 6, 7, 11};
    for (int32_t function = 0; function < 9; ++function)
        EXPECT_EQ(ImagePlaneNode::BlendCode(function), expected[function]) << function;
    // Numbers just outside the table on both sides fall back to 1, the code of function 0.
    EXPECT_EQ(ImagePlaneNode::BlendCode(-1), 1);
    EXPECT_EQ(ImagePlaneNode::BlendCode(9), 1);
}

TEST(ImagePlaneNodeTest, AnimationPageCellTakesTheOffsetInCells)
{
    ImagePlaneNode node;
    node.m_isTextureAnimationPage = 1;
    node.m_numFramesX = 4;
    node.m_numFramesY = 2;
    node.m_loopEndFrame.m_currentValue = 5.0f;
    // 0.3 x 25 = 7.5 truncates to frame 7, and the loop end of 5 wraps it to frame 2: column 2 of
    // row 0, at x = 0.5. Without the wrap it would be column 3 of row 1.
    ImageFrame::UvTransform uv = node.ComputeUvTransform(0.3f);
    EXPECT_FLOAT_EQ(uv.offset.x, 0.5f);
    EXPECT_FLOAT_EQ(uv.offset.y, 0.0f);
    EXPECT_FLOAT_EQ(uv.scale.x, 0.25f);
    EXPECT_FLOAT_EQ(uv.scale.y, 0.5f);
    node.m_uvOffsetX.m_currentValue = 1.0f;
    node.m_uvScaleY.m_currentValue = 2.0f;
    // An offset of 1 moves by one whole cell, 0.5 + 1 x 0.25 = 0.75, and the scale multiplies the
    // cell's own height, 2 x 0.5 = 1.
    uv = node.ComputeUvTransform(0.3f);
    EXPECT_FLOAT_EQ(uv.offset.x, 0.75f);
    EXPECT_FLOAT_EQ(uv.scale.y, 1.0f);
}

TEST(ImagePlaneNodeTest, InputsAndEnvelopesInTheirOrder)
{
    ImagePlaneNode node;
    Core::NodeInput* inputs[16] = {};
    ASSERT_GE(node.GetInputs(inputs, 16), 3);
    EXPECT_STREQ(inputs[0]->GetName(), "Video Node");
    EXPECT_STREQ(inputs[1]->GetName(), "Alpha Image");
    EXPECT_STREQ(inputs[2]->GetName(), "UV Remap Image");
    Core::Envelope* all[64] = {};
    const int32_t count = node.GetEnvelopes(all, 64);
    // The node's own 25 envelopes end the list, so positions are counted back from the total. Four
    // of them are checked, including the first and the last, which catches one added or removed in
    // between.
    constexpr int32_t kOwn = 25;
    ASSERT_GE(count, kOwn);
    EXPECT_STREQ(all[count - kOwn]->m_name, "Colour R");
    EXPECT_STREQ(all[count - kOwn + 4]->m_name, "Colour");
    EXPECT_STREQ(all[count - kOwn + 13]->m_name, "Displacement");
    EXPECT_STREQ(all[count - 1]->m_name, "Crop Bottom");
}

} // namespace
} // namespace Halvenmark::Fwd
