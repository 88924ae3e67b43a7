/*
 * Renders a material on a simple shape and draws the picture as its thumbnail. All material nodes
 * share one preview scene, built on first need and counted by users. When no picture is cached,
 * DrawThumbnail calls RenderThumbnail, which acquires the scene, links this material into it,
 * renders a frame into a leased target and keeps the lease in m_thumbnail. UpdateEngineNode drops
 * the picture so that the next draw renders afresh. The destructor drops it too and gives up the
 * node's share of the scene, which the last user destroys.
 */
#include "FwdFX/Materials/FwdMaterialNode.h"

#include "Core/Renderer/BaseRenderDevice.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawContext.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Cameras/CameraNode.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Scene.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::FwdFX {

namespace {

using Transform = Scenegraph::Node::TransformEnvelope;

constexpr float kCameraZ = -3.5f;
constexpr int32_t kShapeResolution = 60;
constexpr float kLightBrightness = 2.0f;

// The values the preview's nodes start from: their envelopes' constants.
void SetDefault(Scenegraph::Envelope& envelope, float value)
{
    // Both are written, so the constant and the current value agree before the envelope is first
    // evaluated.
    envelope.SetValue(value);
    envelope.m_currentValue = value;
}

void SetTransform(Scenegraph::Node& node, Transform which, float value)
{
    SetDefault(*node.GetTransformEnvelope(which), value);
}

template <typename T>
T* AddPreviewNode(Fwd::Scene& scene)
{
    // The root holds the raw pointer, and DestroyPreviewScene deletes the node. Its span, 0 to
    // kPreviewEndTime, ends with the root's.
    T* node = new T();
    node->SetStartTime(0);
    node->SetEndTime(FwdMaterialNode::kPreviewEndTime);
    scene.m_root.AddChild(node);
    return node;
}

Fwd::LightNode* AddAreaLight(Fwd::Scene& scene, float x, float y, float z, float heading)
{
    auto* light = AddPreviewNode<Fwd::LightNode>(scene);
    light->m_lightType = Scenegraph::LightNode::Area;
    SetDefault(light->m_brightness, kLightBrightness);
    SetTransform(*light, Scenegraph::Node::PositionX, x);
    SetTransform(*light, Scenegraph::Node::PositionY, y);
    SetTransform(*light, Scenegraph::Node::PositionZ, z);
    SetTransform(*light, Scenegraph::Node::RotationHeading, heading);
    return light;
}

// Keeps the material's "Displacement" constant at 0 for the preview and
// gives the material its own back on every way out: a thumbnail shows the
// surface, not the displaced shape.
class DisplacementOff
{
public:
    explicit DisplacementOff(Scenegraph::Envelope& envelope) : m_envelope(envelope), m_saved(envelope.GetValue())
    {
        m_envelope.SetValue(0.0f);
    }
    ~DisplacementOff() { m_envelope.SetValue(m_saved); }
    DisplacementOff(const DisplacementOff&) = delete;
    DisplacementOff& operator=(const DisplacementOff&) = delete;

private:
    Scenegraph::Envelope& m_envelope;
    float m_saved;
};

} // namespace

Fwd::Scene* FwdMaterialNode::s_previewScene = nullptr;
// Counts the material nodes holding the scene, not the calls: a node adds one on its first acquire
// and takes one off on release.
int32_t FwdMaterialNode::s_previewSceneUsers = 0;

FwdMaterialNode::FwdMaterialNode()
{
    SetName("Material");
}

FwdMaterialNode::~FwdMaterialNode()
{
    ReleaseThumbnail();
    // Has to run while m_engineNode still exists, since the release uses its address to unlink it
    // from the shared shapes.
    ReleasePreviewScene();
}

void FwdMaterialNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FXBase::MaterialNode::UpdateEngineNode(engineNode);
    ReleaseThumbnail();
}

void FwdMaterialNode::ReleaseThumbnail()
{
    m_thumbnail.Reset();
}

Fwd::Scene* FwdMaterialNode::CreatePreviewScene()
{
    auto* scene = new Fwd::Scene();
    scene->m_root.SetEndTime(kPreviewEndTime);
    // A small still picture: forward lighting, one sample a pixel, no post
    // effects.
    scene->m_options.m_postProcessingEnabled = false;
    scene->m_options.m_antialiasing = false;
    scene->m_options.m_deferredRendering = false;

    auto* camera = AddPreviewNode<Fwd::CameraNode>(*scene);
    SetTransform(*camera, Scenegraph::Node::PositionZ, kCameraZ);
    auto* shape = AddPreviewNode<Fwd::Primitive3DNode>(*scene);
    shape->m_subdivisionsX = kShapeResolution;
    shape->m_subdivisionsY = kShapeResolution;
    // The two headings are pi/4 and pi/2, 45 and 90 degrees in radians. This light stands on the
    // camera's side of the origin (z -1.5, camera at -3.5), the wide one on the far side (z 4).
    AddAreaLight(*scene, -1.5f, 0.5f, -1.5f, 0.7853982f);
    Fwd::LightNode* wide = AddAreaLight(*scene, 4.0f, 2.5f, 4.0f, 1.5707964f);
    SetTransform(*wide, Scenegraph::Node::ScaleX, 4.0f);
    SetTransform(*wide, Scenegraph::Node::ScaleY, 2.0f);
    // The root's hierarchy is all the traversal walks; the material joins
    // the node list only while a thumbnail renders.
    scene->RebuildTransformPaths();
    return scene;
}

void FwdMaterialNode::DestroyPreviewScene()
{
    if (!s_previewScene)
        return;
    // The children are deleted while the root still lists them, as clearing first would lose the
    // pointers. ClearChildren then removes the dead pointers before the scene itself is deleted.
    Scenegraph::Node& root = s_previewScene->m_root;
    for (int32_t i = 0; i < root.GetNumChildren(); ++i)
        delete root.GetChild(i);
    root.ClearChildren();
    delete s_previewScene;
    s_previewScene = nullptr;
}

Fwd::Scene* FwdMaterialNode::AcquirePreviewScene()
{
    if (!s_previewScene)
        s_previewScene = CreatePreviewScene();
    // A set m_previewScene marks this node as counted, so repeated thumbnails add one user only.
    // Two materials make the count 2, and the scene lasts until both have released it.
    if (!m_previewScene)
    {
        m_previewScene = s_previewScene;
        ++s_previewSceneUsers;
    }
    return m_previewScene;
}

void FwdMaterialNode::ReleasePreviewScene()
{
    if (!m_previewScene)
        return;
    // The shared shapes must not keep a link to a material that is gone.
    UnlinkFromPreview(*m_previewScene);
    m_previewScene = nullptr;
    if (--s_previewSceneUsers <= 0)
    {
        s_previewSceneUsers = 0;
        DestroyPreviewScene();
    }
}

void FwdMaterialNode::LinkIntoPreview(Fwd::Scene& scene)
{
    scene.ClearNodes();
    Scenegraph::Node& root = scene.m_root;
    for (int32_t i = 0; i < root.GetNumChildren(); ++i)
    {
        if (auto* shape = Fwd::AsKind<Fwd::Primitive3DNode>(root.GetChild(i)))
        {
            // RenderThumbnail leaves the shapes linked to the last material drawn, so that link is
            // cleared before this one is added; otherwise the inputs would pile up.
            shape->m_materialInput.ClearNodes();
            shape->m_materialInput.AddNode(&m_engineNode);
        }
    }
    scene.AddNode(&m_engineNode);
}

void FwdMaterialNode::UnlinkFromPreview(Fwd::Scene& scene)
{
    Scenegraph::Node& root = scene.m_root;
    for (int32_t i = 0; i < root.GetNumChildren(); ++i)
    {
        if (auto* shape = Fwd::AsKind<Fwd::Primitive3DNode>(root.GetChild(i)))
            shape->m_materialInput.RemoveNode(&m_engineNode);
    }
    scene.ClearNodes();
}

D3D11::RenderTargetLease FwdMaterialNode::RenderPreviewFrame(Fwd::Scene& scene)
{
    D3D11::RenderDevice* device = D3D11::g_renderDevice;
    D3D11::RenderTargetCache* cache = Fwd::RenderCache();
    D3D11::RenderTargetLease target =
        cache ? cache->LeaseRenderTarget(kThumbnailSize, kThumbnailSize, Platform::Gpu::Format::R8G8B8A8_Unorm, 1)
              : D3D11::RenderTargetLease();
    if (!target)
        return {};
    // Alpha starts at 0, so where nothing is rendered DrawThumbnail's alpha blend lets the
    // background through.
    target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    D3D11::RenderTarget* targets[1] = {target};
    // A failed push returns an empty lease, as a missing target does above, and RenderThumbnail
    // then reports false. Nothing is popped on these paths because nothing was pushed.
    if (!device->PushRenderTargets(targets, 1, nullptr, false))
        return {};
    Fwd::RenderContext ctx;
    ctx.Reset();
    ctx.m_outputWidth = kThumbnailSize;
    ctx.m_outputHeight = kThumbnailSize;
    scene.RenderScene(ctx, false);
    scene.EndFrame(ctx);
    (void)device->PopRenderTargets();
    return target;
}

bool FwdMaterialNode::RenderThumbnail()
{
    // Dropping the old picture first means a failed attempt leaves m_thumbnail empty, not stale.
    ReleaseThumbnail();
    if (!D3D11::g_renderDevice || !Fwd::RenderCache())
        return false;
    Fwd::Scene* scene = AcquirePreviewScene();
    if (!scene)
        return false;
    // Lives to the end of the function, so the constant is 0 for the whole render and comes back
    // afterwards even when the render fails.
    const DisplacementOff noDisplacement(m_engineNode.m_parameters.m_displacement);
    LinkIntoPreview(*scene);
    m_thumbnail = RenderPreviewFrame(*scene);
    scene->ClearNodes();
    return m_thumbnail != nullptr;
}

void FwdMaterialNode::DrawThumbnail(const FXBase::Rect& rect)
{
    // A failed render caches nothing, so the next draw tries again.
    if (!m_thumbnail)
    {
        // The preview frame binds targets and viewports of its own; the
        // thumbnail is then drawn into the caller's.
        Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
        constexpr uint32_t kViewportSlots = 16;
        constexpr uint32_t kTargetSlots = 8;
        Platform::Gpu::Viewport viewports[kViewportSlots] = {};
        // Goes in as the number of slots offered and comes back as the number of viewports bound:
        // with one bound it becomes 1, and only that one is set again below.
        uint32_t viewportCount = kViewportSlots;
        Platform::Gpu::RenderTargetView* targets[kTargetSlots] = {};
        Platform::Gpu::DepthStencilView* depth = nullptr;
        if (context)
        {
            context->RSGetViewports(&viewportCount, viewports);
            context->OMGetRenderTargets(kTargetSlots, targets, &depth);
        }
        RenderThumbnail();
        if (context)
        {
            // OMGetRenderTargets added a reference to each view it returned. The views are bound
            // again before those references are released; empty slots are null and are skipped.
            context->OMSetRenderTargets(kTargetSlots, targets, depth);
            context->RSSetViewports(viewportCount, viewports);
            for (Platform::Gpu::RenderTargetView* target : targets)
                if (target)
                    target->Release();
            if (depth)
                depth->Release();
        }
    }
    Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance();
    auto* draw = device ? dynamic_cast<D3D11::DrawContext*>(device->GetDrawContext()) : nullptr;
    if (!m_thumbnail || !draw || !m_thumbnail->m_texture)
        return;
    FXBase::Rect fitted;
    if (!FwdBaseVideoProcessingNode::FitThumbnail(m_thumbnail->m_desc.width, m_thumbnail->m_desc.height, rect,
                                                  fitted))
        return;
    draw->DrawTexturedRectangle(Core::Vector2(float(fitted.left), float(fitted.top)),
                                Core::Vector2(float(fitted.right), float(fitted.bottom)), m_thumbnail->m_texture.Get(),
                                D3D11::DrawContext::kAlphaBlend);
}

} // namespace Halvenmark::FwdFX
