/*
 * Bakes the lighting of a group's children during the frame. RenderChildren collects them into
 * m_bakeLayer and queues jobs on the render manager; the mask job has to see the elements in that
 * layer before Bake runs, because Bake ends by handing them to m_parentLayer. In between, an
 * element gets a lit texture or a buffer of vertex colours, reused from m_bakeResults if its owner
 * has one there, else computed and stored. Elements receive raw pointers, so the leases in
 * m_bakeResults must outlast their use. Without a usable effect the children render as in an
 * ordinary group.
 */
#include "Fwd/GlobalIllumination/BakeLightingNode.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/GlobalIllumination/SkyLightNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Scenegraph/Objects/LightDescription.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kBakeLightingShader;
extern const size_t kBakeLightingShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

constexpr int32_t kLayerOrder = -100;
// Bytes of a lighting result (four halves) and of a baked colour.
constexpr uint32_t kLightingResultSize = 8;
// One colour is stored per mesh index, so 240 indices take 960 bytes.
constexpr uint32_t kColourSize = 4;

// What the bake changes in the context and puts back: the camera, the
// view set and the current layer.
class SavedView
{
public:
    // The view set and layer are copied here, before the caller changes them. The context is held
    // by reference and must outlive this object.
    explicit SavedView(RenderContext& ctx) : m_ctx(ctx), m_viewSet(ctx.m_viewSet), m_layer(ctx.m_currentRenderLayer)
    {
        ctx.SaveCameraState(m_camera);
    }
    // The two updates come after the restore, so that they work on the caller's camera and not on
    // the one used for the bake.
    ~SavedView()
    {
        m_ctx.m_viewSet = m_viewSet;
        m_ctx.m_currentRenderLayer = m_layer;
        m_ctx.RestoreCameraState(m_camera);
        m_ctx.UpdateViewProjection();
        m_ctx.UpdateWorldMatrices();
    }
    // A copy would put the state back a second time, possibly over changes made since the first
    // restore.
    SavedView(const SavedView&) = delete;
    SavedView& operator=(const SavedView&) = delete;

private:
    RenderContext& m_ctx;
    Scenegraph::CameraState m_camera;
    CameraViewSet m_viewSet;
    RenderLayer* m_layer;
};

} // namespace

// ---- Jobs ------------------------------------------------------------------------------------

void BakeLightingSetMasksJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The node's destructor sets m_node to null, so a job still referenced elsewhere after the
    // node is gone does nothing.
    if (m_node)
        m_node->SetStaticMasks(ctx, renderManager);
}

void BakeLightingJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->Bake(ctx, renderManager);
}

void BakeLightingPreviewJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->DrawPreview(ctx, renderManager);
}

// ---- The node -------------------------------------------------------------------------------------

int32_t BakeLightingNode::ClampTextureSize(int32_t size)
{
    // A size of 0 becomes 4 and 10000 becomes 8192, so the layer and the lighting texture never
    // get an empty or oversized extent.
    return std::clamp(size, kMinTextureSize, kMaxTextureSize);
}

uint32_t BakeLightingNode::ClampSamples(int32_t samples)
{
    // Clamping happens while the value is still signed: -1 becomes 1, whereas converting first
    // would turn it into a huge number and then 32.
    return uint32_t(std::clamp(samples, kMinSamples, kMaxSamples));
}

// The node owns references to its jobs, while each job points back with a plain pointer. A counted
// pointer back would keep both alive in a cycle.
BakeLightingNode::BakeLightingNode()
    : m_bakeJob(Core::MakeRefAdopted(new BakeLightingJob(this))),
      m_setMasksJob(Core::MakeRefAdopted(new BakeLightingSetMasksJob(this))),
      m_previewJob(Core::MakeRefAdopted(new BakeLightingPreviewJob(this)))
{
    m_bakeLights.AddAllowedNodeType(Scenegraph::kLightPrime);
    m_bakeLights.AddAllowedNodeType(kSkyLightPrime);
    // The border left around the texture-space layout matches the number of spread passes that
    // later fill it.
    m_uvCamera.m_uvBorderPixels = kGutterSpreadPasses;
    m_bakeLayer.m_ownerNode = this;
    TakeSharedResources();
}

// Results go back to the cache first; then the jobs are detached, since the render manager may
// still hold them.
BakeLightingNode::~BakeLightingNode()
{
    ReleaseBakeResults();
    m_bakeJob->m_node = nullptr;
    m_setMasksJob->m_node = nullptr;
    m_previewJob->m_node = nullptr;
    m_bakeLayer.ReleaseTargets();
}

// A document loads without a device; the effect and the quad come with the
// first frame drawn with one.
void BakeLightingNode::TakeSharedResources()
{
    // Returning early leaves both members null. CanBake calls this again, and the null tests below
    // mean that a resource is requested only while it is still absent.
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return;
    if (!m_sharedShader)
        m_sharedShader = services->SharedBuiltInEffect("BakeLightingNode/bakeLightingShader",
                                                       EmbeddedEffectBlob::kBakeLightingShader,
                                                       EmbeddedEffectBlob::kBakeLightingShaderSize);
    if (!m_quadGeometry)
        m_quadGeometry = services->Shared<BaseGeometry>("BakeLightingNode/quad",
                                                        [] { return CreateQuadGeometry(false, false, false); });
}

int32_t BakeLightingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base class fills the front of the array, and this node's two envelopes follow it,
    // bounded by the same capacity.
    int32_t count = Scenegraph::BaseNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_continuousBaking);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_sampleSpreadArea);
    return count;
}

int32_t BakeLightingNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_bakeLights);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_geometryInput);
    // This node's inputs come first, so the base writes behind them into what is left: with a
    // capacity of 10 and two inputs written, it gets out + 2 and room for 8.
    return count + Scenegraph::BaseNode::GetInputs(out + count, capacity - count);
}

void BakeLightingNode::ReleaseBakeResults()
{
    // This pointer refers to a target lent to one of the results, so it is dropped before the
    // leases are.
    m_lastBakedTexture = nullptr;
    m_bakeResults.clear();
}

void BakeLightingNode::ResetState()
{
    Scenegraph::BaseNode::ResetState();
    ReleaseBakeResults();
}

void BakeLightingNode::FindActiveCamera(float time, Scenegraph::BaseCameraNode*& best, const void* owner)
{
    // A camera below a baking group draws into texture space, never the
    // scene: only the pass-through group lets the search go down.
    if (m_passThrough)
        Scenegraph::BaseNode::FindActiveCamera(time, best, owner);
    else
        ConsiderAsCamera(time, best, owner);
}

// A linear search by owner, which means that several elements of one node share a result: the
// first one bakes it and the following ones pick it up. The returned pointer lasts only until
// m_bakeResults grows or is cleared, as the vector may move its entries.
BakeLightingResult* BakeLightingNode::FindResult(const Scenegraph::BaseNode* owner)
{
    for (BakeLightingResult& result : m_bakeResults)
        if (result.m_owner == owner)
            return &result;
    return nullptr;
}

// More than a test: it also fetches the shared effect and makes it the active one if none is set.
// An effect already in m_activeShader is kept.
bool BakeLightingNode::CanBake(RenderManager* renderManager)
{
    TakeSharedResources();
    if (!m_activeShader)
        m_activeShader = m_sharedShader.Get();
    // The G-buffer pass is required because the texture bake draws the elements with it. The
    // manager is tested for null before it is asked for the pass.
    return HasActiveFlag() && !m_passThrough && m_bakeLights.GetNumNodes() > 0 && m_activeShader && renderManager &&
           renderManager->FindRenderPass(RenderPassId::kGBuffer);
}

void BakeLightingNode::ConfigureLayer(RenderContext& ctx)
{
    RenderLayer& layer = m_bakeLayer;
    layer.m_width = uint32_t(m_width);
    layer.m_height = uint32_t(m_height);
    layer.m_halfResolution = false;
    // A working layer in texture space: its objects are shown by the layer
    // they move back to, so it is never composed into the frame (at full
    // opacity, ordered first, it would replace the whole frame).
    layer.m_alpha = 0.0f;
    // Texture space has its own size: the scene's depth cannot serve.
    layer.m_ownDepthBuffer = true;
    // Highlights move with the viewer, while a baked value stays fixed to the surface.
    layer.m_specularScale = 0.0f;
    layer.m_deferred = true;
    // The group lights the layer itself, object by object.
    layer.m_lightingEnabled = 0;
    layer.m_camera = &m_uvCamera;
    // The layer draws through the texture-space camera but keeps the position of the scene's
    // camera.
    layer.SetCameraPosition(ctx.m_cameraPosition.x, ctx.m_cameraPosition.y, ctx.m_cameraPosition.z);
    layer.SetClearColour(0.0f, 0.0f, 0.0f, 0.0f);
    layer.m_compositionKey = float(kLayerOrder);
    layer.m_viewSet = ctx.m_viewSet;
    layer.m_ownerNode = this;
    layer.m_affectingLights.Clear();
    layer.m_excludedLights.Clear();
}

// Either renders the children as usual or diverts them into the bake layer and queues the jobs
// that light them later. No lighting happens here: the elements have to be gathered first.
void BakeLightingNode::RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& sceneCtx,
                                      Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* renderManager = static_cast<RenderManager*>(rm);
    // Read before the current layer is replaced, since Bake moves the elements to this layer once
    // they are lit.
    m_parentLayer = ctx.m_currentRenderLayer;
    if (!CanBake(renderManager))
    {
        ReleaseBakeResults();
        Scenegraph::BaseNode::RenderChildren(parent, ctx, rm);
        return;
    }
    // With the results gone, the search by owner finds nothing and the elements are baked again.
    // Otherwise they get last frame's results back.
    if (ContinuousBaking())
        ReleaseBakeResults();
    // The clamped sizes are written back to the members, so the layer set up below and the target
    // leased during the bake agree on their extent.
    m_width = ClampTextureSize(m_width);
    m_height = ClampTextureSize(m_height);
    // Lives to the end of the function, so the siblings rendered after this group get the old
    // layer and camera back.
    SavedView saved(ctx);
    m_bakeLayer.ReleaseTargets();
    // The children's transforms start from this group's world matrix.
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    ConfigureLayer(ctx);
    bool registered = false;
    // The layer and the two jobs are added together, so finding the layer in the list means that
    // the jobs are queued as well. A second call with the layer still listed therefore adds none
    // of them twice.
    for (RenderLayer* layer : renderManager->m_renderLayers)
        registered = registered || layer == &m_bakeLayer;
    if (!registered)
    {
        renderManager->AddRenderLayer(&m_bakeLayer);
        renderManager->AddPreRenderJob(m_bakeJob.Get());
        renderManager->AddPreRenderJob(m_setMasksJob.Get());
    }
    ctx.m_currentRenderLayer = &m_bakeLayer;
    Scenegraph::BaseNode::RenderChildren(parent, ctx, rm);
    // Emptied again after the children have rendered, so that no light left in these lists narrows
    // the set of lights the bake uses.
    m_bakeLayer.m_affectingLights.Clear();
    m_bakeLayer.m_excludedLights.Clear();
    if (m_showRenderedTexture)
        renderManager->AddPostRenderJob(m_previewJob.Get());
}

// Elements without a node are passed over because results are stored by owner. The visitor may
// change an element's layer, as Bake does, but it must not add to or remove from the two lists
// being walked.
template <typename Visit>
void BakeLightingNode::ForEachBakedElement(RenderManager& renderManager, Visit&& visit)
{
    for (Core::Array<RenderElement*>* list : {&renderManager.m_meshElements, &renderManager.m_effectElements})
        for (RenderElement* element : *list)
            if (element && element->m_renderLayer == &m_bakeLayer && element->m_node)
                visit(*element);
}

// Unlike ForEachBakedElement, this also counts elements without an owner. Objects 3 and 35 both
// set bit 3, since 35 mod 32 is 3, so a bit stands for a group of indices and not for one object.
uint32_t BakeLightingNode::BakedObjectMask(const RenderManager& renderManager) const
{
    uint32_t mask = 0;
    for (const Core::Array<RenderElement*>* list : {&renderManager.m_meshElements, &renderManager.m_effectElements})
        for (const RenderElement* element : *list)
            if (element && element->m_renderLayer == &m_bakeLayer)
                mask |= 1u << (uint32_t(element->GetObjectIndex()) % 32u);
    return mask;
}

// Marks the objects as static for the linked sky lights, which holds only while results are kept
// from frame to frame. It reads the bake layer's members, so it has to run before Bake empties
// that layer.
void BakeLightingNode::SetStaticMasks(RenderContext&, RenderManager* renderManager)
{
    if (!renderManager || ContinuousBaking())
        return;
    const uint32_t mask = BakedObjectMask(*renderManager);
    for (int32_t i = 0; i < m_bakeLights.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_bakeLights.GetNode(i);
        // A node that is a light is left out even if it is also a sky light, the same precedence
        // that Bake uses.
        if (!node || node->IsAKindOf(Scenegraph::kLightPrime) || !node->IsAKindOf(kSkyLightPrime))
            continue;
        if (auto* sky = dynamic_cast<SkyLightNode*>(node))
            sky->m_staticObjectMask |= mask;
    }
}

void BakeLightingNode::Bake(RenderContext& ctx, RenderManager* renderManager)
{
    // The work is done while the accumulated frame count is 0; later accumulated frames return
    // here.
    if (!m_activeShader || !renderManager || ctx.m_accumulatedFrames != 0)
        return;
    {
        Scenegraph::CameraState camera;
        ctx.SaveCameraState(camera);
        // The layer's G-buffer counts as valid for the length of the bake only; the flag is
        // cleared again at the end.
        m_bakeLayer.m_gbufferValid = true;
        // Zero bakes textures, any other value bakes vertex colours.
        if (m_bakeTarget != 0)
            BakeVertexColourPass(ctx, renderManager);
        else
            BakeTextures(ctx, renderManager);
        ctx.RestoreCameraState(camera);
        ctx.UpdateViewProjection();
        ctx.UpdateWorldMatrices();
    }
    // Taken while the elements are still in the bake layer. After the move below it would come out
    // as 0, and the lights would not learn of the baked objects.
    const uint32_t mask = BakedObjectMask(*renderManager);
    for (int32_t i = 0; i < m_bakeLights.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_bakeLights.GetNode(i);
        if (!node)
            continue;
        // The tiled evaluation leaves the baked objects unlit by the light:
        // their baked lighting holds its share already.
        if (node->IsAKindOf(Scenegraph::kLightPrime))
        {
            // The light's mask is a signed field; the cast keeps the bit pattern, bit 31 included.
            if (auto* light = dynamic_cast<LightNode*>(node))
                light->m_excludedObjectsMask |= int32_t(mask);
        }
        else if (node->IsAKindOf(kSkyLightPrime))
        {
            if (auto* sky = dynamic_cast<SkyLightNode*>(node))
                sky->m_bakedObjectMask |= mask;
        }
    }
    // Comes last because both the mask and the visits select elements by their layer. From here
    // on, the parent layer shows the objects with their baked lighting attached.
    ForEachBakedElement(*renderManager, [&](RenderElement& element) { element.m_renderLayer = m_parentLayer; });
    m_bakeLayer.m_gbufferValid = false;
    m_bakeLayer.m_affectingLights.Clear();
    m_bakeLayer.m_excludedLights.Clear();
}

// ---- Texture bake ---------------------------------------------------------------------------------

void BakeLightingNode::BakeTextures(RenderContext& ctx, RenderManager* renderManager)
{
    SavedView saved(ctx);
    // The texture-space camera takes the scene camera's position, and its views are set up before
    // the context switches to it.
    m_uvCamera.m_worldMatrix.SetTranslation(ctx.m_cameraPosition.x, ctx.m_cameraPosition.y, ctx.m_cameraPosition.z);
    m_uvCamera.m_uvBorderPixels = kGutterSpreadPasses;
    m_uvCamera.SetUpViews(ctx);
    // Neither the mip generation nor the instance culling may change what
    // the elements draw into texture space.
    const bool generateMips = renderManager->m_generateMips;
    // Both settings belong to the whole renderer, so their values are kept and put back after the
    // last element. An early return inside BakeElementTexture ends just that element and still
    // reaches the restore.
    const bool cullInstances = renderManager->m_cullInstances;
    renderManager->m_generateMips = false;
    renderManager->m_cullInstances = false;
    ctx.m_camera = &m_uvCamera;
    ctx.UpdateViewProjection();
    ctx.UpdateWorldMatrices();
    {
        ComputeProfileLabel label("BakeLighting", this);
        // The layer's light lists are empty, so every light of the frame
        // reaches it.
        ForEachBakedElement(*renderManager, [&](RenderElement& element) {
            BakeElementTexture(ctx, renderManager, element);
        });
    }
    renderManager->m_generateMips = generateMips;
    renderManager->m_cullInstances = cullInstances;
}

// Draws one element into texture space, lights the resulting G-buffer and attaches the outcome as
// its lightmap. If a step cannot go ahead, the element keeps the lightmap state it had and nothing
// is stored, so the next bake tries again.
void BakeLightingNode::BakeElementTexture(RenderContext& ctx, RenderManager* renderManager, RenderElement& element)
{
    auto* mesh = element.GetKind() == RenderElement::kMesh ? static_cast<MeshRenderElement*>(&element) : nullptr;
    auto* effect = element.GetKind() == RenderElement::kEffect ? static_cast<EffectRenderElement*>(&element) : nullptr;
    // The kind is checked before each cast. An element that is neither a mesh nor an effect has no
    // state to attach a result to and is left alone.
    RenderElementState* state = mesh ? &mesh->m_state : effect ? &effect->m_state : nullptr;
    if (!state)
        return;
    // A kept texture is simply attached again, because the element's state has to be given its
    // pointer each time.
    if (BakeLightingResult* kept = FindResult(element.m_node); kept && kept->m_lightingTexture)
    {
        state->m_lightmapTexture = kept->m_lightingTexture->m_texture.Get();
        state->m_lightmapIsLight = true;
        m_lastBakedTexture = kept->m_lightingTexture.Get();
        return;
    }
    DeferredRenderer* renderer = renderManager->GetDeferredRenderer();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!renderer || !cache)
        return;
    {
        ComputeProfileLabel label("RenderObjectToUvs", this);
        // The elements take turns in the same layer targets, so each one starts from zero;
        // otherwise texels of the previous object would be lit as part of this one.
        m_bakeLayer.SetClearColour(0.0f, 0.0f, 0.0f, 0.0f);
        m_bakeLayer.Begin(ctx, renderManager, RenderPassId::kGBuffer, RenderLayer::kClearToColour);
        element.Draw(ctx, renderManager, RenderPassId::kGBuffer);
        m_bakeLayer.End(ctx, renderManager, RenderPassId::kGBuffer);
        renderer->GenerateTileMSAAList(ctx, &m_bakeLayer);
    }
    // The evaluation works on the G-buffer and the tile list made just above, and the output step
    // below then writes its result to the leased target.
    renderer->EvaluateLightTiles(ctx, renderManager, &m_bakeLayer);
    // At 8 bytes a texel, a 1024 x 1024 bake takes 8 MiB for each owner, held until the results
    // are released.
    D3D11::RenderTargetLease target =
        cache->LeaseRenderTarget(uint32_t(m_width), uint32_t(m_height), Format::R16G16B16A16_Float, 1);
    if (!target)
        return;
    renderer->OutputLightingBuffer(target.Get(), ctx, renderManager, &m_bakeLayer);
    // Extends the lit texels past the edges of the layout, so that filtered lookups there do not
    // blend in the black background. If no spread texture comes back, the unspread one is used.
    if (D3D11::RenderTargetLease spread =
            m_bakeLayer.m_imageUtils.SpreadGutterPixels(target->m_texture.Get(), kGutterSpreadPasses, ctx))
        target = std::move(spread);
    // The texture holds the light leaving the surface: the scene adds it to
    // what the object gives off, while the linked lights leave it out.
    state->m_lightmapTexture = target->m_texture.Get();
    state->m_lightmapIsLight = true;
    // Read before the lease is moved into the result. The move changes who holds the target and
    // not its address, so this pointer stays good.
    m_lastBakedTexture = target.Get();
    BakeLightingResult result;
    result.m_owner = element.m_node;
    result.m_lightingTexture = std::move(target);
    m_bakeResults.push_back(std::move(result));
}

// ---- Vertex bake ----------------------------------------------------------------------------------

void BakeLightingNode::BakeVertexColourPass(RenderContext& ctx, RenderManager* renderManager)
{
    SavedView saved(ctx);
    ctx.UpdateWorldMatrices();
    ComputeProfileLabel label("BakeLighting", this);
    ForEachBakedElement(*renderManager, [&](RenderElement& element) {
        auto* mesh = element.GetKind() == RenderElement::kMesh ? static_cast<MeshRenderElement*>(&element) : nullptr;
        auto* effect =
            element.GetKind() == RenderElement::kEffect ? static_cast<EffectRenderElement*>(&element) : nullptr;
        RenderElementState* state = mesh ? &mesh->m_state : effect ? &effect->m_state : nullptr;
        if (!state)
            return;
        // A buffer baked earlier for this owner is attached again, which skips both the geometry
        // lookup and the compute passes.
        if (BakeLightingResult* kept = FindResult(element.m_node); kept && kept->m_vertexColours)
        {
            state->m_deformContext.m_bakeColours = kept->m_vertexColours.Get();
            return;
        }
        // The input serves as a scratch link for resolving geometry: it is emptied before the
        // element's node goes in and again right after the lookup, so no baked node stays
        // connected.
        m_geometryInput.ClearNodes();
        m_geometryInput.AddNode(element.m_node);
        ObjectGeometryDesc desc;
        bool resolved = false;
        // Stops at the first link that yields geometry; an element with none gets no vertex
        // colours.
        for (int32_t i = 0; i < m_geometryInput.GetNumNodes() && !resolved; ++i)
            resolved = m_geometryInput.ResolveGeometry(desc, ctx, true, i);
        m_geometryInput.ClearNodes();
        if (!resolved)
            return;
        D3D11::StructuredBufferLease colours =
            BakeVertexColours(ctx, renderManager, desc, uint32_t(state->m_objectState.GetMaterialIndex()),
                              element.GetObjectIndex());
        if (!colours)
            return;
        // The deform context gets a plain pointer, and the lease moved into m_bakeResults below
        // keeps the buffer alive behind it.
        state->m_deformContext.m_bakeColours = colours.Get();
        BakeLightingResult result;
        result.m_owner = element.m_node;
        result.m_vertexColours = std::move(colours);
        m_bakeResults.push_back(std::move(result));
    });
}

// Works in three steps: a compute pass writes surface samples for each mesh index, the deferred
// renderer lights them, and a second compute pass turns the lit samples into one colour per index.
// Each step reads what the one before it wrote, so the order is fixed.
D3D11::StructuredBufferLease BakeLightingNode::BakeVertexColours(RenderContext& ctx, RenderManager* renderManager,
                                                                 const ObjectGeometryDesc& desc,
                                                                 uint32_t materialIndex, int32_t objectIndex)
{
    BaseShader* shader = m_activeShader ? m_activeShader : m_sharedShader.Get();
    D3D11::StructuredBuffer* positions = desc.m_buffers[ObjectGeometryDesc::kPositionSlot];
    D3D11::StructuredBuffer* indices = desc.m_buffers[ObjectGeometryDesc::kIndexSlot];
    // The per-vertex normals (the deform context's role after the normal
    // stream's), else the normal stream; the description keeps role r in
    // slot kFirstRoleSlot + r - 1.
    constexpr int32_t kVertexNormalRole = ObjectDeformContext::kNormalRole + 1;
    // With the offset of one in the role, this is slot kFirstRoleSlot + kNormalRole; the fallback
    // below reads the slot just before it.
    D3D11::StructuredBuffer* normals = desc.m_buffers[ObjectGeometryDesc::kFirstRoleSlot + kVertexNormalRole - 1];
    if (!normals)
        normals = desc.m_buffers[ObjectGeometryDesc::kFirstRoleSlot + ObjectDeformContext::kNormalRole - 1];
    DeferredRenderer* renderer = renderManager ? renderManager->GetDeferredRenderer() : nullptr;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    // Limited by the index buffer: 100 stated triangles with 240 indices give 80, so the shader is
    // never told of more indices than exist. A missing index buffer gives 0 and ends the bake
    // below.
    const uint32_t triangles = indices ? std::min(desc.m_triangleCount, indices->m_elementCount / 3) : 0;
    if (!shader || !positions || !indices || !normals || triangles == 0 || !renderer || !cache)
        return {};
    // Counts mesh indices and not distinct vertices: a quad of two triangles gets 6 colours even
    // if it has 4 vertices. With 4 samples per index, the G-buffer and lighting buffers hold 24
    // entries.
    const uint32_t n = triangles * 3;
    const uint32_t c = ClampSamples(m_samplesPerVertex);
    D3D11::StructuredBufferLease count = cache->LeaseStructuredBuffer(4, 4, false, false);
    D3D11::StructuredBufferLease gbuffer =
        cache->LeaseStructuredBuffer(n * c, sizeof(DeferredRenderer::DeferredGBufferSample), false, false);
    D3D11::StructuredBufferLease lighting = cache->LeaseStructuredBuffer(n * c, kLightingResultSize, false, false);
    D3D11::StructuredBufferLease colours = cache->LeaseStructuredBuffer(n, kColourSize, false, false);
    if (!count || !gbuffer || !lighting || !colours)
        return {};
    // Leased buffers can carry earlier contents. The counter has to start at 0, and samples that
    // receive no light have to read as black.
    count->ClearUAVUint(0);
    lighting->ClearUAVUint(0);
    shader->SetWritable("RWGBUFFER", gbuffer.Get());
    shader->SetWritable("RWCOUNTGBUFFER", count.Get());
    shader->SetStructuredBufferParam("POSITIONBUFFER", positions);
    shader->SetStructuredBufferParam("VERTEXNORMALBUFFER", normals);
    shader->SetStructuredBufferParam("INDEXBUFFER", indices);
    shader->SetMatrixParam("OBJECTWORLD", desc.m_worldMatrix);
    shader->SetUIntParam("OBJECTMATERIALIDX", materialIndex);
    shader->SetUIntParam("NUMOVERSAMPLES", c);
    shader->SetUIntParam("NUMMESHINDICES", n);
    shader->SetUIntParam("BAKEDOBJECTID", objectIndex >= 0 ? uint32_t(objectIndex) : 0xffffffffu);
    shader->SetFloatParam("SAMPLESPREADAREA", m_sampleSpreadArea.m_currentValue);
    if (!SelectTechnique(*shader, "GenerateGBuffer"))
        return {};
    // The dispatch is sized by the indices alone; the number of samples for each reaches the
    // shader as NUMOVERSAMPLES.
    shader->Dispatch(ctx, ComputeGroups(n), 1, 1);
    // Direct3D 11 does not allow a buffer to be bound for writing and reading at once, so both are
    // unbound before the renderer reads them as input.
    shader->SetWritable<D3D11::StructuredBuffer>("RWGBUFFER", nullptr);
    shader->SetWritable<D3D11::StructuredBuffer>("RWCOUNTGBUFFER", nullptr);

    renderer->GenerateLightingBuffer(lighting.Get(), ctx, renderManager, gbuffer.Get(), count.Get(), &m_bakeLayer, 0);

    shader->SetWritable("RWCOLOURBUFFER", colours.Get());
    shader->SetStructuredBufferParam("LIGHTINGRESULTBUFFER", lighting.Get());
    if (!SelectTechnique(*shader, "GenerateVertexColours"))
        return {};
    shader->Dispatch(ctx, ComputeGroups(n), 1, 1);
    // Unbound so that the colours can be read when the object is drawn, and so that the shared
    // effect does not hold on to leased buffers.
    shader->SetWritable<D3D11::StructuredBuffer>("RWCOLOURBUFFER", nullptr);
    shader->SetStructuredBufferParam("LIGHTINGRESULTBUFFER", nullptr);
    // The colours leave with the caller, while the counter, G-buffer and lighting leases end here
    // and return to the cache.
    return colours;
}

// ---- Preview ------------------------------------------------------------------------------------

void BakeLightingNode::DrawPreview(RenderContext& ctx, RenderManager*)
{
    BaseShader* shader = m_activeShader ? m_activeShader : m_sharedShader.Get();
    D3D11::RenderTarget* composite = m_bakeLayer.GetCompositionBuffer();
    // The last baked texture is null after a release and is not set by the vertex bake, so the
    // preview draws nothing until a texture has been baked or reused.
    if (!shader || !composite || !m_lastBakedTexture || !m_quadGeometry || !SelectTechnique(*shader, "ColorNormal"))
        return;
    const float outputAspect = ctx.m_outputHeight > 0 ? float(ctx.m_outputWidth) / float(ctx.m_outputHeight) : 1.0f;
    const float compositeAspect =
        composite->m_desc.height > 0 ? float(composite->m_desc.width) / float(composite->m_desc.height) : 1.0f;
    // Fits the picture into the output without stretching. An output of 1920 x 1080 and a square
    // layer give a = 1.78 and a scale of (0.5625, 1); an output of 1000 x 2000 gives a = 0.5 and
    // (1, 0.5). The larger component is always 1, so the quad never grows past the screen.
    const float a = outputAspect / compositeAspect;
    const float s = 1.0f / std::max(a, 1.0f);
    shader->SetParam("RTTTEXTURESCALE", Core::Vector2(s, s * a));
    D3D11::Texture* texture = m_lastBakedTexture->m_texture.Get();
    shader->SetTextureParam("RTTTEXTURE", &texture);
    m_quadGeometry->Draw(ctx, shader);
}

} // namespace Halvenmark::Fwd
