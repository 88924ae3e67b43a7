/*
 * Checks what RenderToTextureNode decides on the CPU: its size, where its jobs are queued, which
 * camera and lights its layer gets, and which nodes below receive the texture. Many tests build a
 * CameraFrame, call RenderChildren and read the layer, the manager's lists and the recording
 * children; others call a single method directly. The recording classes replace drawing by notes
 * of their arguments, so no device is needed. Where RenderChildren has queued work, ResetFrame
 * runs before the node is destroyed, because the node is declared after the manager and goes
 * first.
 */
#include "Fwd/Layers/RenderToTextureNode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "D3D11/RenderTarget.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/LiveNode.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Objects/LightNode.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

using Test::Live;

// A camera that notes the aspect ratios it was asked to build with; it
// stays where the test put it.
class RecordingCamera : public Live<Scenegraph::CameraNode>
{
public:
    // The empty body leaves the matrices as the test set them, so the eye position expected later
    // is known.
    void Render(Scenegraph::BaseNode*, Scenegraph::RenderContext&, Scenegraph::BaseRenderManager*) override {}
    // Notes the request without building anything, so an empty list proves that the node never
    // prepared this camera.
    void BuildProjection(float aspect) override { m_aspects.push_back(aspect); }
    std::vector<float> m_aspects;
};

// A child that notes the layer, camera and world matrix it rendered with.
class WorldRecordingChild : public Live<Scenegraph::Node>
{
public:
    void Render(Scenegraph::BaseNode*, Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*) override
    {
        m_layers.push_back(static_cast<RenderContext&>(ctx).m_currentRenderLayer);
        m_cameras.push_back(ctx.m_camera);
        // The matrix is copied because the context's own may change once the child returns. Layer
        // and camera are compared by address, so pointers are enough for them.
        m_worlds.push_back(ctx.m_worldMatrix);
    }
    std::vector<RenderLayer*> m_layers;
    std::vector<Scenegraph::BaseCameraNode*> m_cameras;
    std::vector<Core::Matrix> m_worlds;
};

class RecordingGenerator : public Live<BaseGeneratorNode>
{
public:
    // Notes the pointer and draws nothing, so the target need not be backed by a device.
    void Generate2D(RenderContext&, D3D11::RenderTarget*& target) override { m_targets.push_back(target); }
    std::vector<D3D11::RenderTarget*> m_targets;
};

class RecordingVideo : public Live<VideoProcessingBaseNode>
{
public:
    void Update(RenderContext&, D3D11::RenderTarget*&, D3D11::RenderTarget*&, D3D11::Texture* input,
                int32_t) override
    {
        // Of the arguments only the input texture matters here; it is how a video node receives
        // the image.
        m_inputs.push_back(input);
    }
    std::vector<D3D11::Texture*> m_inputs;
};

// The context points at the sceneCamera member beside it, so a frame has to stay where it was
// built: a copied context would still refer to the first frame's camera. The manager is not stored
// in the context but passed along by each test.
struct CameraFrame
{
    CameraFrame()
    {
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        // 1920 by 1080 gives the output aspect of 16 / 9 that the camera test expects.
        ctx.m_outputWidth = 1920;
        ctx.m_outputHeight = 1080;
        ctx.m_camera = &sceneCamera;
    }

    RenderContext ctx;
    RenderManager renderManager;
    Live<Scenegraph::CameraNode> sceneCamera;
};

// An output target as the first copy leaves it, without a device: the node
// only tests that one exists. Taken back before the node goes.
struct KeptTexture
{
    // Declare this after the node: locals go in reverse order, so the pointer is cleared while the
    // node still exists. Otherwise the layer would be left holding the address of a destroyed
    // member.
    explicit KeptTexture(RenderToTextureNode& node) : m_node(node) { node.GetRenderLayer().m_outputTarget = &m_target; }
    ~KeptTexture() { m_node.GetRenderLayer().m_outputTarget = nullptr; }
    RenderToTextureNode& m_node;
    D3D11::RenderTarget m_target;
};

bool Listed(const Core::Array<RenderJob*>& jobs, RenderJob* job)
{
    for (RenderJob* listed : jobs)
    {
        if (listed == job)
            return true;
    }
    return false;
}

// Counts repeats, which Listed cannot tell from a single entry. The once-per-frame rule needs
// this.
int32_t CountListed(const Core::Array<RenderJob*>& jobs, RenderJob* job)
{
    int32_t count = 0;
    for (RenderJob* listed : jobs)
        count += listed == job ? 1 : 0;
    return count;
}

TEST(RenderToTextureNodeTest, SizesClampToFourAndEightThousandOneHundredNinetyTwo)
{
    struct Case
    {
        uint32_t width, height, clampedWidth, clampedHeight;
    };
    // Both limits belong to the valid range, so 4 x 8192 passes unchanged, while 640 x 8193 loses
    // one row.
    const Case cases[] = {{1, 100000, 4, 8192}, {0, 3, 4, 4}, {4, 8192, 4, 8192}, {640, 8193, 640, 8192}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        CameraFrame frame;
        RenderToTextureNode node;
        node.m_width = c.width;
        node.m_height = c.height;
        node.RenderChildren(nullptr, frame.ctx, &frame.renderManager);
        EXPECT_EQ(node.m_width, c.clampedWidth);
        EXPECT_EQ(node.m_height, c.clampedHeight);
        EXPECT_EQ(node.GetRenderLayer().m_width, c.clampedWidth);
        EXPECT_EQ(node.GetRenderLayer().m_height, c.clampedHeight);
        // The manager outlives the node of this case, so its lists must let go of the node's job
        // and layer first.
        frame.renderManager.ResetFrame();
    }
}

// Early mode puts the resolve among the manager's pre-render jobs, with order 2000, and leaves the
// layer unregistered. Layer mode registers the layer and hangs the resolve on pass 1 as a post
// job, with order 6001. Without pass 1 the layer still registers, but the resolve does not move to
// the pre-render list.
TEST(RenderToTextureNodeTest, ModeDecidesWhereTheResolveIsQueued)
{
    struct Case
    {
        const char* name;
        int32_t early;
        int32_t deferred;
        // Says whether pass 1 exists in the frame; onPassOne further down says whether the resolve
        // is expected there.
        bool passOne;
        bool preRender;
        bool onPassOne;
        bool registered;
        int32_t order;
    };
    const Case cases[] = {
        {"early", 1, 0, true, true, false, false, 2000},
        // Deferred lighting forces layer mode.
        {"early but deferred", 1, 1, true, false, true, true, 6001},
        {"layer", 0, 0, true, false, true, true, 6001},
        {"layer without pass 1", 0, 0, false, false, false, true, 6001},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CameraFrame frame;
        // Created before the node renders, so that the node finds the pass when it queues its
        // resolve.
        RenderPass* passOne = c.passOne ? frame.renderManager.GetOrCreateRenderPass(1) : nullptr;
        RenderToTextureNode node;
        node.m_earlyEvaluation = c.early;
        node.m_deferredLightingEnabled = c.deferred;
        WorldRecordingChild child;
        node.AddChild(&child);
        // A node rendered twice in a frame (an instance) queues its work once.
        for (int i = 0; i < 2; ++i)
            node.RenderChildren(nullptr, frame.ctx, &frame.renderManager);

        RenderJob* job = &node.GetResolveJob();
        EXPECT_EQ(CountListed(frame.renderManager.m_preRenderJobs, job), c.preRender ? 1 : 0);
        if (passOne)
        {
            EXPECT_EQ(CountListed(passOne->m_postJobs, job), c.onPassOne ? 1 : 0);
        }
        EXPECT_EQ(frame.renderManager.m_renderLayers.GetCount(), c.registered ? 1 : 0);
        EXPECT_EQ(job->GetOrder(), c.order);
        EXPECT_FLOAT_EQ(node.GetRenderLayer().m_compositionKey, RenderToTextureNode::kCompositionKey);
        EXPECT_EQ(node.GetRenderLayer().m_deferred, c.deferred != 0);
        // Both renders reach the child although the work was queued once.
        ASSERT_EQ(child.m_layers.size(), 2u);
        EXPECT_EQ(child.m_layers[0], &node.GetRenderLayer());
        // There was no outer layer, so the node has to put null back, not leave its own layer
        // behind.
        EXPECT_EQ(frame.ctx.m_currentRenderLayer, nullptr);

        // The next frame queues again.
        frame.renderManager.ResetFrame();
        // Fetched anew, since the earlier pointer belongs to the frame that was just reset.
        passOne = c.passOne ? frame.renderManager.GetOrCreateRenderPass(1) : nullptr;
        node.RenderChildren(nullptr, frame.ctx, &frame.renderManager);
        // In the early case this must be 1 again: what marks the node as queued may not survive
        // into the new frame.
        EXPECT_EQ(CountListed(frame.renderManager.m_preRenderJobs, job), c.preRender ? 1 : 0);
        frame.renderManager.ResetFrame();
    }
}

// The value must be strictly above 0.5 to render: 0.5 keeps the old texture and 0.51 draws a new
// one. Without a texture there is nothing to keep, so even 0 renders.
TEST(RenderToTextureNodeTest, RenderingEnabledAtOrBelowHalfKeepsTheTextureOnceThereIsOne)
{
    struct Case
    {
        const char* name;
        float enabled;
        bool hasTexture;
        bool renders;
    };
    const Case cases[] = {
        {"enabled", 1.0f, true, true},
        {"at the threshold", 0.5f, true, false},
        {"just above", 0.51f, true, true},
        {"first frame renders anyway", 0.0f, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CameraFrame frame;
        RenderToTextureNode node;
        node.m_renderingEnabled.m_currentValue = c.enabled;
        node.m_showTexture = 1;
        WorldRecordingChild child;
        node.AddChild(&child);
        // Optional, so that the case without a texture leaves the output target null. It is
        // declared after the node and therefore cleared before it.
        std::optional<KeptTexture> kept;
        if (c.hasTexture)
            kept.emplace(node);
        node.RenderChildren(nullptr, frame.ctx, &frame.renderManager);
        EXPECT_EQ(child.m_layers.size(), c.renders ? 1u : 0u);
        // The node stays in its default mode here, in which the resolve goes to the pre-render
        // list. Child and resolve must agree: either both happen or neither does.
        EXPECT_EQ(Listed(frame.renderManager.m_preRenderJobs, &node.GetResolveJob()), c.renders);
        // The preview shows the kept texture too.
        EXPECT_TRUE(Listed(frame.renderManager.m_postRenderJobs, &node.GetPreviewJob()));
        frame.renderManager.ResetFrame();
    }
}

// In pass-through the node acts as a plain group for its children. It keeps the outer layer and
// the scene's camera, queues no resolve, and ignores even the request for a preview.
TEST(RenderToTextureNodeTest, PassThroughRendersChildrenIntoTheSurroundingLayer)
{
    CameraFrame frame;
    RenderLayer outer;
    frame.ctx.m_currentRenderLayer = &outer;
    RenderToTextureNode node;
    node.m_passThrough = 1;
    node.m_showTexture = 1;
    node.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    const Core::Matrix world = node.m_worldMatrix;
    WorldRecordingChild child;
    RecordingCamera camera;
    node.AddChild(&child);
    node.AddChild(&camera);
    node.RenderChildren(nullptr, frame.ctx, &frame.renderManager);

    ASSERT_EQ(child.m_layers.size(), 1u);
    EXPECT_EQ(child.m_layers[0], &outer);
    EXPECT_EQ(child.m_cameras[0], &frame.sceneCamera);
    // The child sees the identity that the context started with, so the node's own translation of
    // (1, 2, 3) is not applied to it.
    EXPECT_EQ(child.m_worlds[0], Core::Matrix());
    EXPECT_EQ(node.m_worldMatrix, world);
    EXPECT_EQ(frame.renderManager.m_preRenderJobs.GetCount(), 0);
    EXPECT_EQ(frame.renderManager.m_postRenderJobs.GetCount(), 0);
    // The camera child was not prepared as the node's own camera.
    EXPECT_TRUE(camera.m_aspects.empty());
}

// Outside pass-through a camera below belongs to the node's texture. The search must leave the
// result null there, or the scene could end up being viewed through it.
TEST(RenderToTextureNodeTest, CamerasBelowAreSearchedOnlyInPassThrough)
{
    for (int32_t passThrough : {0, 1})
    {
        SCOPED_TRACE(passThrough);
        Live<RenderToTextureNode> node;
        node.m_passThrough = passThrough;
        RecordingCamera camera;
        node.AddChild(&camera);
        Scenegraph::BaseCameraNode* best = nullptr;
        node.FindActiveCamera(1.0f, best, nullptr);
        EXPECT_EQ(best, passThrough ? &camera : nullptr);
    }
}

TEST(RenderToTextureNodeTest, AnOwnCameraRendersWithTheTextureOrOutputAspect)
{
    struct Case
    {
        const char* name;
        int32_t mainAspect;
        int32_t mainEye;
        float aspect;
        float eyeX;
    };
    // The texture is 512 x 256, hence the aspect 2. The eye x is 7 from the own camera's world
    // matrix, or 1 from the context's camera position when the main eye is asked for.
    const Case cases[] = {
        {"texture aspect, own eye", 0, 0, 2.0f, 7.0f},
        {"output aspect, main eye", 1, 1, 16.0f / 9.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CameraFrame frame;
        frame.ctx.m_cameraPosition = Core::Vector3(1.0f, 0.0f, 0.0f);
        // A marker value: the layer must end up with 0 from the own camera's setup, while the
        // context must have its 5 back afterwards.
        frame.ctx.m_cameraViewSet.m_viewCount = 5;
        const Core::Matrix sceneView = frame.ctx.m_view;
        Live<RenderToTextureNode> node;
        node.m_width = 512;
        node.m_height = 256;
        node.m_useMainOutputAspectRatio = c.mainAspect;
        node.m_useMainOutputEyePosition = c.mainEye;
        RecordingCamera camera;
        camera.m_worldMatrix.SetTranslation(7.0f, 0.0f, 0.0f);
        // Makes the own camera's view differ from the scene's, so a context that was not restored
        // would fail the comparison below.
        camera.m_view.SetTranslation(0.0f, 4.0f, 0.0f);
        node.AddChild(&camera);
        node.RenderChildren(nullptr, frame.ctx, &frame.renderManager);

        const RenderToTextureRenderLayer& layer = node.GetRenderLayer();
        EXPECT_EQ(layer.m_camera, &camera);
        ASSERT_EQ(camera.m_aspects.size(), 1u);
        EXPECT_FLOAT_EQ(camera.m_aspects[0], c.aspect);
        EXPECT_FLOAT_EQ(layer.m_cameraPosition[0], c.eyeX);
        // The camera set up its views afresh.
        EXPECT_EQ(layer.m_viewSet.m_viewCount, 0);
        // The scene's camera, matrices and views come back.
        EXPECT_EQ(frame.ctx.m_camera, &frame.sceneCamera);
        EXPECT_EQ(frame.ctx.m_view, sceneView);
        EXPECT_EQ(frame.ctx.m_cameraViewSet.m_viewCount, 5);
        frame.renderManager.ResetFrame();
    }
}

TEST(RenderToTextureNodeTest, WithoutAnOwnCameraTheLayerHasNone)
{
    CameraFrame frame;
    frame.ctx.m_cameraViewSet.m_viewCount = 2;
    RenderToTextureNode node;
    WorldRecordingChild child;
    node.AddChild(&child);
    node.RenderChildren(nullptr, frame.ctx, &frame.renderManager);
    EXPECT_EQ(node.GetRenderLayer().m_camera, nullptr);
    ASSERT_EQ(child.m_cameras.size(), 1u);
    EXPECT_EQ(child.m_cameras[0], &frame.sceneCamera);
    // With no camera of its own the layer takes over the context's views, here 2. With an own
    // camera the count starts again from 0, as the test above shows.
    EXPECT_EQ(node.GetRenderLayer().m_viewSet.m_viewCount, 2);
    frame.renderManager.ResetFrame();
}

TEST(RenderToTextureNodeTest, LightListsFollowTheRenderLayerRules)
{
    CameraFrame frame;
    RenderToTextureNode node;
    Live<Scenegraph::LightNode> light;
    Live<Scenegraph::LightNode> excluded;
    node.m_lights.m_affectingLights.AddNode(&light);
    node.m_lights.m_excludedLights.AddNode(&excluded);
    node.AddChild(&light);
    node.BuildTransformPaths(nullptr);
    node.RenderChildren(nullptr, frame.ctx, &frame.renderManager);
    // The same light is linked and also a child, and it is counted both ways, so duplicates are
    // not merged. RenderToSurfacesNode differs: it leaves child lights out.
    EXPECT_EQ(node.GetRenderLayer().m_affectingLights.GetCount(), 2);
    EXPECT_EQ(node.GetRenderLayer().m_excludedLights.GetCount(), 1);
    frame.renderManager.ResetFrame();
}

// The axis on which the texture would look too wide or too tall shrinks, and the other stays at 1.
// For a square texture on 1920 x 1080 that is x = 1080 / 1920 = 0.5625. On 1080 x 1920 the same
// factor moves to y, and equal aspects, as with 2048 x 1024 on 1024 x 512, give 1 for both.
TEST(RenderToTextureNodeTest, PreviewScaleKeepsTheTextureAspect)
{
    struct Case
    {
        uint32_t outputWidth, outputHeight, textureWidth, textureHeight;
        float x, y;
    };
    const Case cases[] = {
        {1920, 1080, 1024, 1024, 0.5625f, 1.0f},
        {1080, 1920, 1024, 1024, 1.0f, 0.5625f},
        {1024, 1024, 1024, 1024, 1.0f, 1.0f},
        {1024, 512, 2048, 1024, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.outputWidth) + " x " + std::to_string(c.outputHeight));
        float scale[2];
        RenderToTextureNode::ComputePreviewScale(c.outputWidth, c.outputHeight, c.textureWidth, c.textureHeight,
                                                 scale);
        EXPECT_FLOAT_EQ(scale[0], c.x);
        EXPECT_FLOAT_EQ(scale[1], c.y);
    }
}

// The walk goes through plain groups and through the camera the layer renders with. It stops at
// nodes that are inactive or outside their time window, at post-process and field nodes, and at
// any camera other than the layer's, because what lies below those must not receive this texture.
TEST(RenderToTextureNodeTest, TheTextureReachesTheImageConsumersBelowOnly)
{
    CameraFrame frame;
    RenderToTextureNode node;
    KeptTexture kept(node);
    RecordingGenerator direct;
    RecordingVideo video;
    Live<Scenegraph::Node> group;
    RecordingGenerator nested;
    RecordingGenerator ended; // outside its time window
    // The scene time is 1, so a window that ends at 0 is already over.
    ended.m_endTime = 0;
    RecordingGenerator inactive;
    inactive.SetActiveFlag(false);
    Live<BasePostProcessNode> postProcess;
    RecordingGenerator belowPostProcess;
    Live<FieldNode> field;
    RecordingGenerator belowField;
    Live<Scenegraph::CameraNode> ownCamera;
    Live<Scenegraph::CameraNode> otherCamera;
    RecordingGenerator belowOwnCamera;
    RecordingGenerator belowOtherCamera;

    group.AddChild(&nested);
    postProcess.AddChild(&belowPostProcess);
    field.AddChild(&belowField);
    ownCamera.AddChild(&belowOwnCamera);
    otherCamera.AddChild(&belowOtherCamera);
    // The children have different types, so the list names the common base type explicitly.
    for (Scenegraph::BaseNode* child : std::initializer_list<Scenegraph::BaseNode*>{
             &direct, &video, &group, &ended, &inactive, &postProcess, &field, &ownCamera, &otherCamera})
        node.AddChild(child);
    // Set by hand because RenderChildren, which would choose the camera, is not called here. This
    // pointer alone distinguishes the two camera children.
    node.GetRenderLayer().m_camera = &ownCamera;

    // The node hands in its children one by one, so each child is itself tested and not just what
    // lies below it.
    for (int32_t i = 0; i < node.GetNumChildren(); ++i)
        node.ApplyToSubtree(node.GetChild(i), frame.ctx, &frame.renderManager);
    EXPECT_EQ(direct.m_targets.size(), 1u);
    // The generator receives the layer's kept target itself, so it would draw straight into the
    // node's texture.
    EXPECT_EQ(direct.m_targets[0], &kept.m_target);
    EXPECT_EQ(nested.m_targets.size(), 1u);
    EXPECT_EQ(belowOwnCamera.m_targets.size(), 1u);
    ASSERT_EQ(video.m_inputs.size(), 1u);
    for (RecordingGenerator* skipped : {&ended, &inactive, &belowPostProcess, &belowField, &belowOtherCamera})
        EXPECT_TRUE(skipped->m_targets.empty());
}

// With no camera at all RenderForwardPasses returns false and the old texture stays. The report is
// made once per run of such frames, not once per call: three rounds of both calls give one.
TEST(RenderToTextureNodeTest, EarlyModeWithoutAnyCameraSkipsWithOneReport)
{
    CameraFrame frame;
    frame.ctx.m_camera = nullptr;
    RenderToTextureNode node;
    KeptTexture kept(node);
    TestSupport::ReportCapture capture;
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FALSE(node.RenderForwardPasses(frame.ctx, &frame.renderManager));
        node.ResolveToTexture(frame.ctx, &frame.renderManager);
    }
    // Take also empties the capture, so the count at the end of the test starts from zero.
    EXPECT_EQ(capture.Take().size(), 1u);
    EXPECT_EQ(node.GetRenderLayer().m_outputTarget, &kept.m_target);
    // A camera again, then none: said again.
    frame.ctx.m_camera = &frame.sceneCamera;
    // A successful render arms the report again, so the next missing camera is mentioned once
    // more.
    EXPECT_TRUE(node.RenderForwardPasses(frame.ctx, &frame.renderManager));
    frame.ctx.m_camera = nullptr;
    // This time the missing camera is met through ResolveToTexture alone, which has to report it
    // as well.
    node.ResolveToTexture(frame.ctx, &frame.renderManager);
    EXPECT_EQ(capture.Take().size(), 1u);
}

TEST(RenderToTextureNodeTest, InactiveNodeDoesNothingAndListsItsInputsAndEnvelope)
{
    CameraFrame frame;
    RenderToTextureNode node;
    node.SetActiveFlag(false);
    node.m_showTexture = 1;
    WorldRecordingChild child;
    node.AddChild(&child);
    node.RenderChildren(nullptr, frame.ctx, &frame.renderManager);
    EXPECT_TRUE(child.m_layers.empty());
    // Neither the resolve nor the preview is queued, although showing the texture was switched on.
    EXPECT_EQ(frame.renderManager.m_preRenderJobs.GetCount() + frame.renderManager.m_postRenderJobs.GetCount(), 0);

    EXPECT_EQ(node.GetNodeTypeId(), 1483u);
    Core::NodeInput* inputs[8];
    // At least two, since other inputs may follow. The order counts, because the names are checked
    // by index.
    ASSERT_GE(node.GetInputs(inputs, 8), 2);
    EXPECT_STREQ(inputs[0]->GetName(), "Affecting Lights");
    EXPECT_STREQ(inputs[1]->GetName(), "Excluded Lights");
    Core::Envelope* envelopes[4];
    // Exactly one envelope: the one that freezes the texture at or below one half.
    ASSERT_EQ(node.GetEnvelopes(envelopes, 4), 1);
    EXPECT_STREQ(envelopes[0]->m_name, "Rendering Enabled");
    // Without a device there is no fallback texture to answer.
    EXPECT_EQ(node.GetOutputTexture(), nullptr);
    EXPECT_EQ(node.GetPreviewJob().GetOrder(), 5000);
}

} // namespace
} // namespace Halvenmark::Fwd
