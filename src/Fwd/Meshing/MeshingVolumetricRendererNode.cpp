/*
 * Renders a procedural distance graph as a translucent, self-shadowed volume with compute passes
 * that go from coarse cells to fine ones, so that the costly evaluation runs on the spans a
 * coarser pass has listed. SubmitRenderJobs compiles the graph into the template shader and queues
 * the jobs. PreRender prepares the children, stores the box in m_gridToWorld and builds the
 * light-space shadow volumes; RenderVolumeAlpha then evaluates the view grid into m_renderBuffer,
 * which CompositeToScreen draws over the layer. ApplyVolumeLighting uses the same shadow volumes
 * on the layer's tiles. These later steps read the box, volumes and light matrices that PreRender
 * left in the node, so it has to run before them.
 */
#include "Fwd/Meshing/MeshingVolumetricRendererNode.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Base/LogMessage.h"
#include "Core/Math/BoundingBox.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingVolumeSupport.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Objects/LightNode.h"

namespace Halvenmark::EmbeddedEffectText {
// Kept as source text because the shader has to be compiled again for each graph. The render
// shader below does not depend on the graph and is handed over as ready bytes with their size.
extern const char kMeshingVolumetricTracerShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kMeshingVolumetricTracerRenderShader;
extern const size_t kMeshingVolumetricTracerRenderShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace MeshingVolumetricRendererDetail {

constexpr const char* kTemplateKey = "MeshingVolumetricRendererNode/template";
constexpr const char* kTemplateName = "MeshingVolumetricTracerShader";
constexpr const char* kRenderShaderName = "MeshingVolumetricTracerRenderShader";
constexpr float kPi = 3.14159265358979f;
// Pass kinds that CompositeToScreen compares with its pass id when the node is hidden.
constexpr int32_t kOpaquePass = 0;
constexpr int32_t kShadowPass = 3;
constexpr int32_t kGBufferPass = -5;

// Division rounded up, so that a partly filled last group is still dispatched: 1081 items in
// groups of 8 give (1081 + 7) / 8 = 136, where plain division would give 135 and lose the last
// item. Zero items give zero groups. perGroup must not be zero.
uint32_t GroupsOver(uint32_t items, uint32_t perGroup)
{
    return (items + perGroup - 1) / perGroup;
}

// Null when the index is past the links or the linked object is not a scene node, so callers test
// a single result. The pointer is borrowed from the input and holds no reference.
Scenegraph::BaseNode* LinkedNode(Scenegraph::NodeInput& input, int32_t index = 0)
{
    return input.GetNumNodes() > index ? dynamic_cast<Scenegraph::BaseNode*>(input.GetNode(index)) : nullptr;
}

// A semantic the effect does not have is skipped silently. Passing a null view unbinds the slot,
// which callers do after a dispatch: Direct3D 11 does not let a resource be read through one view
// while it is still bound for writing through another.
void SetUav(BaseShader& shader, const char* semantic, Platform::Gpu::UnorderedAccessView* view)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(view, 0);
}

// A null texture becomes a null view, so the same call serves for binding and for unbinding.
void SetWritableTexture(BaseShader& shader, const char* semantic, D3D11::Texture* texture)
{
    SetUav(shader, semantic, texture ? texture->m_unorderedAccessView.Get() : nullptr);
}

void SetAppend(BaseShader& shader, const char* semantic, D3D11::StructuredBuffer* buffer)
{
    SetUav(shader, semantic, buffer ? buffer->m_unorderedAccessView.Get() : nullptr);
}

void SetVector3(BaseShader& shader, const char* semantic, const Core::Vector3& value)
{
    shader.SetParam(semantic, value);
}

// The colour a light gives the medium: its colour times its brightness,
// the brightness in alpha.
Core::Vector4 LightColour(const Scenegraph::LightNode& light, bool withBrightness)
{
    float rgba[4];
    light.GetColour(rgba);
    // Colour (1, 0.5, 0) at brightness 2 gives (2, 1, 0, 2) with brightness and (1, 0.5, 0, 1)
    // without. BindLightSlots asks for the first form, GenerateLightShadows for the second.
    const float b = withBrightness ? light.m_brightness.m_currentValue : 1.0f;
    return Core::Vector4(rgba[0] * b, rgba[1] * b, rgba[2] * b, withBrightness ? b : 1.0f);
}

} // namespace MeshingVolumetricRendererDetail

// ---- Jobs -----------------------------------------------------------------------------

void MeshingVolumetricRendererPreRender::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The node's destructor clears m_node, so a job still held by a frame's list does nothing once
    // its node is gone.
    if (m_node)
        m_node->PreRender(ctx, renderManager);
}

// Queued ahead of the main pass, so that the result buffer is filled before the render element in
// that pass composites it.
void MeshingVolumetricRendererAlphaRender::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->RenderVolumeAlpha(ctx, renderManager);
}

void MeshingVolumetricRendererPostRender::Execute(RenderContext& ctx, RenderManager*)
{
    // Sub-frames of a motion-blurred frame share the first one's data.
    if (!m_node || (ctx.m_accumulate && ctx.m_motionBlurSamples > 1))
        return;
    Scenegraph::BaseNode* root = m_node->GetProceduralRoot();
    if (!root)
        return;
    // The release goes to each MeshingBaseNode child, while PreRender prepares only those that are
    // active and inside their time window. A child that was not prepared this frame therefore gets
    // the call as well.
    for (int32_t i = 0; i < root->GetNumChildren(); ++i)
        if (auto* child = AsKind<MeshingBaseNode>(root->GetChild(i)))
            child->ReleaseGPUData();
}

MeshingVolumetricRendererLightingJob::MeshingVolumetricRendererLightingJob(MeshingVolumetricRendererNode* node)
    : LightingRenderJob(node)
{
}

void MeshingVolumetricRendererLightingJob::ApplyLighting(RenderContext& ctx, RenderManager* renderManager,
                                                         RenderLayer*)
{
    // The downcast holds because the constructor accepts no other kind of node than this one.
    if (m_node)
        static_cast<MeshingVolumetricRendererNode*>(m_node)->ApplyVolumeLighting(ctx, renderManager);
}

namespace {

// Bridges the element's plain function pointer to the member function. The void pointer must be
// the node pointer itself, as SubmitRenderJobs stores it in m_callbackData, since the cast back is
// unchecked.
bool CompositeCallback(void* data, EffectRenderElement*, RenderContext& ctx, RenderManager* renderManager,
                       int32_t passKind, BaseShader*)
{
    auto* node = static_cast<MeshingVolumetricRendererNode*>(data);
    return node ? node->CompositeToScreen(ctx, renderManager, passKind) : false;
}

} // namespace

// ---- Construction ---------------------------------------------------------------------

MeshingVolumetricRendererNode::MeshingVolumetricRendererNode()
    : m_preRender(new MeshingVolumetricRendererPreRender(this), Core::AdoptRef)
    , m_alphaRender(new MeshingVolumetricRendererAlphaRender(this), Core::AdoptRef)
    , m_postRender(new MeshingVolumetricRendererPostRender(this), Core::AdoptRef)
    , m_lightingJob(new MeshingVolumetricRendererLightingJob(this), Core::AdoptRef)
    , m_sharedTemplate(GeneratedProceduralShader::SharedTemplate(
          MeshingVolumetricRendererDetail::kTemplateKey, MeshingVolumetricRendererDetail::kTemplateName,
          EmbeddedEffectText::kMeshingVolumetricTracerShaderSource))
    , m_sharedRenderShader(RenderServices::CurrentBuiltInEffect(
          MeshingVolumetricRendererDetail::kRenderShaderName, EmbeddedEffectBlob::kMeshingVolumetricTracerRenderShader,
          EmbeddedEffectBlob::kMeshingVolumetricTracerRenderShaderSize))
{
    m_boundingBoxInput.AddAllowedNodeType(kAnyNodePrime);
    m_lightsInput.AddAllowedNodeType(kLightNodePrime);
    m_proceduralRootInput.AddAllowedNodeType(MeshingBaseRootNode::m_nodeTypeId);
    // These are further references to the effects the shared handles already hold. TemplateReady
    // and SubmitRenderJobs fall back to them when no other shader has been assigned.
    m_defaultShader = Core::Ref<BaseShader>(m_sharedTemplate.Get());
    m_defaultRenderShader = Core::Ref<BaseShader>(m_sharedRenderShader.Get());
    m_elementGeometry = Core::MakeRefAdopted(new BaseGeometry());
    // Without a device the argument buffer stays null. The methods that dispatch indirectly call
    // EnsureDispatchObjects first and give up when it reports failure.
    if (D3D11::GpuDevice())
        m_dispatchArgs = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
}

MeshingVolumetricRendererNode::~MeshingVolumetricRendererNode()
{
    // A frame's lists may still hold the jobs; they must not reach back.
    if (m_preRender)
        m_preRender->m_node = nullptr;
    if (m_alphaRender)
        m_alphaRender->m_node = nullptr;
    if (m_postRender)
        m_postRender->m_node = nullptr;
    if (m_lightingJob)
        m_lightingJob->m_node = nullptr;
    // The shader pointers are cleared while the defaults are still held, so that neither is left
    // pointing at an effect released a few lines below. An effect assigned from outside is left
    // alone.
    if (m_shader == m_defaultShader.Get())
        m_shader = nullptr;
    if (m_renderShader == m_defaultRenderShader.Get())
        m_renderShader = nullptr;
    m_renderBuffer.Reset();
    ReleaseShadows();
    m_defaultShader.Reset();
    m_defaultRenderShader.Reset();
    m_sharedTemplate.Reset();
    m_sharedRenderShader.Reset();
}

int32_t MeshingVolumetricRendererNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    // The mask input has a more derived type than the others. The cast gives the braced list the
    // single element type it needs.
    for (Scenegraph::NodeInput* input : {&m_proceduralRootInput, &m_boundingBoxInput, &m_lightsInput,
                                         static_cast<Scenegraph::NodeInput*>(&m_maskInput)})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    // The node's own inputs come first and the base class appends behind them in the space left:
    // with room for 6 and four written, it gets out + 4 and a capacity of 2. Changing this order
    // changes the index of each input.
    return count + MeshingBaseRootNode::GetInputs(out + count, capacity - count);
}

int32_t MeshingVolumetricRendererNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base class fills the array first here, the reverse of GetInputs, so the node's own
    // envelopes start at the base's count.
    int32_t count = MeshingBaseRootNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_visible, &m_maxDepth, &m_alpha, &m_depthAlphaScale, &m_shadowAbsorb, &m_ambientAbsorb,
          &m_ambientIntensity, &m_shadowScatter, &m_directIlluminationIntensity, &m_shadowArea,
          &m_shadowMaxDistance, &m_errorTolerance, &m_coarseAlphaThreshold, &m_fineAlphaThreshold})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// Empties both volumes of each slot. An empty slot 0 is also what makes GenerateLightShadows build
// again when static shadows are on.
void MeshingVolumetricRendererNode::ReleaseShadows()
{
    for (int32_t slot = 0; slot < kLightSlots; ++slot)
    {
        m_shadowAccum[slot].Reset();
        m_shadowBlur[slot].Reset();
    }
}

void MeshingVolumetricRendererNode::ResetState()
{
    // Dropping the volumes here is the way to refresh static shadows after a reset, because
    // otherwise they are kept from frame to frame.
    MeshingBaseRootNode::ResetState();
    ReleaseShadows();
}

void MeshingVolumetricRendererNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    // Draws the box as the last PreRender stored it, so a box moved since then shows its old place
    // until that job runs again.
    m_boundsRenderer.Draw(ctx, BoundingBoxRenderer::kBoxLines, m_gridToWorld, Core::Vector4(1.0f, 1.0f, 1.0f, 0.8f));
}

// ---- Small answers --------------------------------------------------------------------

void MeshingVolumetricRendererNode::GetBoundsMatrix(Core::Matrix& out) const
{
    // The input's accessors are not const, hence the cast; nothing is modified through it.
    auto* self = const_cast<MeshingVolumetricRendererNode*>(this);
    const Scenegraph::BaseNode* box = MeshingVolumetricRendererDetail::LinkedNode(self->m_boundingBoxInput);
    // The matrix carries the cube from -1 to 1 on each axis into the world. A linked box replaces
    // the node's own transform entirely; the two are not multiplied.
    out = box ? box->m_worldMatrix : m_worldMatrix;
}

Scenegraph::BaseNode* MeshingVolumetricRendererNode::GetProceduralRoot() const
{
    auto* self = const_cast<MeshingVolumetricRendererNode*>(this);
    Scenegraph::BaseNode* linked = MeshingVolumetricRendererDetail::LinkedNode(self->m_proceduralRootInput);
    // A linked root counts only while it is active and is a meshing root. Otherwise the node's own
    // graph root is used, so switching the link off changes the root, and with it the shader
    // SubmitRenderJobs asks for.
    if (linked && linked->HasActiveFlag() && AsKind<MeshingBaseRootNode>(linked))
        return linked;
    return GetGraphRoot();
}

float MeshingVolumetricRendererNode::AlphaScale() const
{
    // The lower limit keeps a zero or negative envelope value from reaching the shader as a scale.
    return std::max(m_depthAlphaScale.m_currentValue, kMinimumClamped);
}

float MeshingVolumetricRendererNode::ClampedMaxDepth() const
{
    return std::max(m_maxDepth.m_currentValue, kMinimumClamped);
}

MeshingVolumetricRendererNode::ViewGrid MeshingVolumetricRendererNode::ComputeViewGrid(uint32_t viewWidth,
                                                                                       uint32_t viewHeight,
                                                                                       int32_t slices)
{
    using MeshingVolumetricRendererDetail::GroupsOver;
    // For a view of 1920 x 1080 and a depth of 64 this gives 240 x 135 x 64 coarse cells, 60 x 34
    // x 16 level 0 groups and 30 x 17 x 1 span groups. The fine grid is 960 x 540 with 120 x 68 x
    // 1 groups. A coarse cell is thus 8 pixels wide and a fine one 2.
    ViewGrid grid;
    grid.m_width = GroupsOver(viewWidth, 8);
    grid.m_height = GroupsOver(viewHeight, 8);
    // The limit is applied while the count is still signed, so a negative value is raised to the
    // minimum instead of wrapping to a huge unsigned depth.
    grid.m_depth = uint32_t(std::max(slices, kMinimumSlices));
    grid.m_level0Groups[0] = GroupsOver(grid.m_width, 4);
    grid.m_level0Groups[1] = GroupsOver(grid.m_height, 4);
    grid.m_level0Groups[2] = GroupsOver(grid.m_depth, 4);
    grid.m_spanGroups[0] = GroupsOver(grid.m_width, 8);
    grid.m_spanGroups[1] = GroupsOver(grid.m_height, 8);
    // One group in depth, because the span passes are dispatched per column of cells and not per
    // cell.
    grid.m_spanGroups[2] = 1;
    grid.m_fineWidth = 4 * grid.m_width;
    grid.m_fineHeight = 4 * grid.m_height;
    grid.m_fineSpanGroups[0] = GroupsOver(grid.m_fineWidth, 8);
    // Half the coarse height is an eighth of the fine height, since the fine height is four times
    // the coarse one: 135 rows give 68 groups, the same as 540 rows in groups of 8.
    grid.m_fineSpanGroups[1] = GroupsOver(grid.m_height, 2);
    grid.m_fineSpanGroups[2] = 1;
    return grid;
}

MeshingVolumetricRendererNode::LightGrid MeshingVolumetricRendererNode::ComputeLightGrid(uint32_t shadowMapSize,
                                                                                         uint32_t shadowMapSlices)
{
    using MeshingVolumetricRendererDetail::GroupsOver;
    LightGrid grid;
    // At least 4, so that the quarter-size coarse grid below has at least one cell. A size of 128
    // with 32 slices gives 32 coarse cells across, 8 x 8 x 8 level 0 groups, 4 x 4 x 1 span groups
    // and 16 x 16 x 1 accumulation groups.
    grid.m_size = std::max(shadowMapSize, 4u);
    grid.m_slices = std::max(shadowMapSlices, 1u);
    grid.m_coarse = grid.m_size / 4;
    grid.m_level0Groups[0] = grid.m_level0Groups[1] = GroupsOver(grid.m_coarse, 4);
    grid.m_level0Groups[2] = GroupsOver(grid.m_slices, 4);
    grid.m_spanGroups[0] = grid.m_spanGroups[1] = GroupsOver(grid.m_coarse, 8);
    grid.m_spanGroups[2] = 1;
    grid.m_accumulateGroups[0] = grid.m_accumulateGroups[1] = GroupsOver(4 * grid.m_coarse, 8);
    grid.m_accumulateGroups[2] = 1;
    return grid;
}

Core::Matrix MeshingVolumetricRendererNode::ComputeLightProjection(int32_t lightType, float shadowArea,
                                                                   float coneAngleDegrees, float farDistance)
{
    const float n = kLightNear;
    // The far plane is kept beyond the near one, because both branches divide by f - n.
    const float f = std::max(farDistance, n + kMinimumClamped);
    Core::Matrix p;
    for (auto& row : p.m)
        for (float& value : row)
            value = 0.0f;
    if (lightType == Scenegraph::LightNode::Directional)
    {
        const float area = std::max(shadowArea, kMinimumShadowArea);
        // The area is half the width of the lit square: with 5, a point at x = 5 lands on 1 and
        // one at x = -5 on -1. Depth is linear, (z - n) / (f - n), so the near plane maps to 0 and
        // the far plane to 1.
        p.m[0][0] = p.m[1][1] = 1.0f / area;
        p.m[2][2] = 1.0f / (f - n);
        p.m[3][2] = -n / (f - n);
        p.m[3][3] = 1.0f;
        return p;
    }
    // Each type other than directional takes this branch, omni lights included. The cone is the
    // full angle, hence the half in the tangent: 90 degrees give a scale of 1 and 60 degrees about
    // 1.73. A cone of 0 would divide by tan 0, which the clamp's lower limit prevents.
    const float cone = std::clamp(coneAngleDegrees, kMinimumConeAngle, kMaximumConeAngle);
    p.m[0][0] = p.m[1][1] = 1.0f / std::tan(cone * MeshingVolumetricRendererDetail::kPi / 180.0f * 0.5f);
    p.m[2][2] = f / (f - n);
    p.m[3][2] = -n * f / (f - n);
    // Copies view depth into w for the perspective divide, while m[3][3] stays 0. After the
    // divide, z = n gives 0 and z = f gives 1.
    p.m[2][3] = 1.0f;
    return p;
}

// Takes the first lights in link order. A linked node that is not a light uses up no slot, and the
// slots left over are set to null. Shadow generation and binding both number their slots through
// this method, so a change to its order or filter must suit both.
int32_t MeshingVolumetricRendererNode::GetShadowLights(Scenegraph::LightNode* (&out)[kLightSlots]) const
{
    auto* self = const_cast<MeshingVolumetricRendererNode*>(this);
    int32_t count = 0;
    for (int32_t i = 0; i < self->m_lightsInput.GetNumNodes() && count < kLightSlots; ++i)
        if (auto* light = dynamic_cast<Scenegraph::LightNode*>(self->m_lightsInput.GetNode(i)))
            out[count++] = light;
    for (int32_t i = count; i < kLightSlots; ++i)
        out[i] = nullptr;
    return count;
}

bool MeshingVolumetricRendererNode::IsMotionBlurSubFrame(const RenderContext& ctx)
{
    // True from the second sample on. With 8 samples, accumulated frame 0 gives false and does the
    // shared work, and frames 1 to 7 give true and reuse it.
    return ctx.m_accumulate && ctx.m_motionBlurSamples > 1 && ctx.m_accumulatedFrames != 0;
}

RenderLayer* MeshingVolumetricRendererNode::CurrentLayer(const RenderContext& ctx, RenderManager* renderManager) const
{
    // The layer being rendered wins; outside one, the manager's first layer stands in. The result
    // is null when there is no layer at all, and callers have to test for that.
    if (ctx.m_currentRenderLayer)
        return ctx.m_currentRenderLayer;
    if (!renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return nullptr;
    return renderManager->m_renderLayers[0];
}

bool MeshingVolumetricRendererNode::TemplateReady()
{
    // Restores the default template if no shader is set but compiles nothing. The compiled shader
    // has to come from an earlier SubmitRenderJobs.
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    return m_shader && CompiledShader();
}

// ---- Frame submission -----------------------------------------------------------------

void MeshingVolumetricRendererNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx,
                                                     Scenegraph::BaseRenderManager* rm)
{
    // 1.
    if (!HasActiveFlag() || !IsActiveNow(sceneCtx))
        return;
    if (!m_preRender)
    {
        HM_ASSERT(m_preRender);
        return;
    }
    auto* manager = static_cast<RenderManager*>(rm);
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    // 2.
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    if (!m_renderShader)
        m_renderShader = m_defaultRenderShader.Get();
    if (!m_shader || !m_renderShader || !manager)
        return;
    // 3.
    Scenegraph::BaseNode* root = GetProceduralRoot();
    // Compilation is tied to a change of template or graph and happens before anything is queued.
    // When no compiled shader results, the node submits neither jobs nor an element.
    if (m_generatedShader.NeedsRebuild(m_shader, root))
        m_generatedShader.CompileForInput(m_shader, root, false, true);
    if (!CompiledShader())
        return;
    // 4.
    if (m_preRender->m_usageRefCount == 0)
    {
        // The use count of the pre-render job stands for all four jobs, so the others have to be
        // queued together with it and under the same test. The render element further down is
        // added on each call, whatever the count.
        manager->AddPreRenderJob(m_preRender.Get());
        if (RenderPass* main = manager->FindRenderPass(kMainPass))
        {
            // The alpha job goes before the pass because the element drawn in the pass needs its
            // result. The post job goes after it because the children's GPU data is in use until
            // then.
            main->AddPreJob(m_alphaRender.Get());
            main->AddPostJob(m_postRender.Get());
        }
        if (m_applyShadowsToSolid)
            manager->AddLightingJob(m_lightingJob.Get());
    }
    // 5.
    Core::Matrix bounds;
    // The context carries the box while the element is added, so the element belongs to the
    // volume's box rather than to the node's own transform when a box is linked.
    GetBoundsMatrix(bounds);
    ctx.m_worldMatrix = bounds;
    ctx.UpdateWorldMatrices();
    ctx.m_objectDeformContext.Reset();
    if (EffectRenderElement* element = manager->AddEffectRenderElement(ctx, m_elementGeometry.Get(), m_renderShader))
    {
        const float unit[6] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
        std::copy(unit, unit + 6, element->m_localBounds);
        Core::BoundingBox world;
        Core::TransformBoundingBox(world, Core::BoundingBox(Core::Vector3(-1.0f, -1.0f, -1.0f),
                                                            Core::Vector3(1.0f, 1.0f, 1.0f)),
                                   m_worldMatrix);
        const float worldBounds[6] = {world.min.x, world.min.y, world.min.z, world.max.x, world.max.y, world.max.z};
        std::copy(worldBounds, worldBounds + 6, element->m_worldBounds);
        // The callback does the drawing. The element's geometry is a bare placeholder object, and
        // CompositeToScreen draws a shared full-screen quad instead.
        element->m_callback = &CompositeCallback;
        element->m_callbackData = this;
        // Frustum test and shadow casting are off because the element ends up as a quad over the
        // whole target, not as an object at its bounds.
        element->m_frustumTest = 0;
        element->m_castsShadows = 0;
        element->m_node = this;
    }
    ++ctx.m_objectIndex;
}

// ---- Bindings -------------------------------------------------------------------------

void MeshingVolumetricRendererNode::BindCommon(BaseShader& shader) const
{
    SetFloat(shader, "ALPHADISTANCESCALE", AlphaScale());
    SetFloat(shader, "MAXDEPTH", ClampedMaxDepth());
    // The full tolerance, meant for the coarse passes. The fine passes overwrite this same
    // parameter with a twentieth of it, so BindCommon has to run again before the next coarse
    // pass, for the second light as well as for the camera.
    SetFloat(shader, "ERRORTOLERANCE", m_errorTolerance.m_currentValue);
    const float absorb = m_shadowAbsorb.m_currentValue, ambient = m_ambientAbsorb.m_currentValue;
    // Absorption is the complement of the colour, scaled per channel: shadow colour (1, 0.5, 0)
    // with an absorb of 0.5 gives (0, 0.25, 0.5). White therefore absorbs nothing, and a darker
    // channel loses its light sooner.
    MeshingVolumetricRendererDetail::SetVector3(shader, "SHADOWABSORB",
                                                Core::Vector3((1.0f - m_shadowColour.x) * absorb,
                                                              (1.0f - m_shadowColour.y) * absorb,
                                                              (1.0f - m_shadowColour.z) * absorb));
    MeshingVolumetricRendererDetail::SetVector3(shader, "AMBIENTABSORB",
                                                Core::Vector3((1.0f - m_ambientColour.x) * ambient,
                                                              (1.0f - m_ambientColour.y) * ambient,
                                                              (1.0f - m_ambientColour.z) * ambient));
    SetFloat(shader, "AMBIENTINTENSITY", m_ambientIntensity.m_currentValue);
}

void MeshingVolumetricRendererNode::BindLightSlots(BaseShader& shader) const
{
    static constexpr const char* kColour[kLightSlots] = {"SHADOWLIGHTCOLOUR0", "SHADOWLIGHTCOLOUR1"};
    static constexpr const char* kAccum[kLightSlots] = {"SHADOWACCUMTEXTURE0", "SHADOWACCUMTEXTURE1"};
    static constexpr const char* kBlur[kLightSlots] = {"SHADOWBLURTEXTURE0", "SHADOWBLURTEXTURE1"};
    static constexpr const char* kTransform[kLightSlots] = {"SHADOWTRANSFORM0", "SHADOWTRANSFORM1"};
    static constexpr const char* kPointView[kLightSlots] = {"SHADOWPOINTVIEW0", "SHADOWPOINTVIEW1"};
    Scenegraph::LightNode* lights[kLightSlots];
    // The slot numbers must be those used when the volumes were made, so that each light's colour,
    // textures and matrices belong together.
    const int32_t count = GetShadowLights(lights);
    for (int32_t slot = 0; slot < count; ++slot)
    {
        shader.SetParam(kColour[slot], MeshingVolumetricRendererDetail::LightColour(*lights[slot], true));
        SetReadableVolume(shader, kAccum[slot], m_shadowAccum[slot].Get());
        SetReadableVolume(shader, kBlur[slot], m_shadowBlur[slot].Get());
        // With row vectors the view comes first and the projection second. The view alone is bound
        // too, which gives the position relative to the light without any projection.
        shader.SetMatrixParam(kTransform[slot], m_lightView[slot] * m_lightProjection[slot]);
        shader.SetMatrixParam(kPointView[slot], m_lightView[slot]);
    }
}

void MeshingVolumetricRendererNode::BindGrid(RenderContext& ctx, BaseShader& shader, uint32_t width, uint32_t height,
                                             uint32_t depth, float cellsX, float cellsY, float cellsZ) const
{
    SetInt(shader, "GRIDWIDTH", int32_t(width));
    SetInt(shader, "GRIDHEIGHT", int32_t(height));
    SetInt(shader, "GRIDDEPTH", int32_t(depth));
    const float w = float(std::max(width, 1u)), h = float(std::max(height, 1u)), d = float(std::max(depth, 1u));
    shader.SetParam("GRIDSIZE", Core::Vector3(w, h, d));
    // The cell counts are separate floats because the grid is rounded up while the view is not. A
    // view 1084 pixels high has 136 coarse rows but spans 135.5 cells; dividing by 136 would shift
    // the cells against the pixels. None of the three may be zero.
    shader.SetParam("INVGRIDSIZE", Core::Vector3(1.0f / cellsX, 1.0f / cellsY, 1.0f / cellsZ));
    // A cell's reach in world units, so that a coarse cell near a surface
    // is never taken for empty.
    const Core::Matrix& world = ctx.m_worldMatrix;
    // The box is 2 units wide, so 1 / cells is half a cell and 1.2 adds a margin of a fifth. With
    // an identity world matrix and 16 cells per axis each part is 0.075, and the length comes to
    // about 0.13 before the tolerance is added. The context's world matrix must already be the
    // box.
    const float rx = 1.2f / cellsX, ry = 1.2f / cellsY, rz = 1.2f / cellsZ;
    const float x = rx * world.m[0][0] + ry * world.m[1][0] + rz * world.m[2][0];
    const float y = rx * world.m[0][1] + ry * world.m[1][1] + rz * world.m[2][1];
    const float z = rx * world.m[0][2] + ry * world.m[1][2] + rz * world.m[2][2];
    SetFloat(shader, "GRIDCELLRADIUS", std::sqrt(x * x + y * y + z * z) + m_errorTolerance.m_currentValue);
}

bool MeshingVolumetricRendererNode::EnsureDispatchObjects()
{
    // Reports whether the argument buffer, the generator and the count buffer can be used.
    // DispatchPerElement dereferences them unchecked, so its callers must have had true from here.
    return MeshingVolumeSupport::EnsureIndirectDispatch(m_dispatchArgs.Get(), m_drawCallGenerator, m_countBuffer);
}

void MeshingVolumetricRendererNode::DispatchPerElement(RenderContext& ctx, BaseShader& shader,
                                                       D3D11::StructuredBuffer& list, uint32_t capacity)
{
    // The number of appended elements exists only on the GPU. It is copied into the count buffer
    // and turned into dispatch arguments there, which avoids waiting for a readback. The capacity
    // must be the one the list was leased with, because it bounds the count.
    list.CopyCountTo(m_countBuffer.Get());
    m_drawCallGenerator->GenerateFoldedDispatchRaw(m_dispatchArgs.Get(), m_countBuffer.Get(), 1, capacity);
    SetRaw(shader, "SPANCOUNT", m_countBuffer.Get());
    shader.DispatchIndirect(ctx, *m_dispatchArgs);
    // Unbound because the next use of this method writes to the count buffer again.
    SetRaw(shader, "SPANCOUNT", nullptr);
}

// ---- The pre-render job ---------------------------------------------------------------

void MeshingVolumetricRendererNode::PreRender(RenderContext& ctx, RenderManager* renderManager)
{
    // 1.
    if (IsMotionBlurSubFrame(ctx) || !TemplateReady())
        return;
    // Later samples of a motion-blurred frame have already returned, and they go on using the
    // shadows and child data of the first. The post job keeps from releasing that data for the
    // same reason.
    BaseShader& shader = *CompiledShader();
    ++m_record.m_preparedFrames;
    // 2.
    const Core::Matrix saved = ctx.m_worldMatrix;
    // The context holds two matrices in turn: the node's own while the children prepare their
    // data, then the box for the shader parameters and the shadow passes, whose cell size BindGrid
    // derives from the context.
    SetContextWorld(ctx, m_worldMatrix);
    Core::Matrix bounds;
    GetBoundsMatrix(bounds);
    // 3.
    if (Scenegraph::BaseNode* root = GetProceduralRoot())
        for (int32_t i = 0; i < root->GetNumChildren(); ++i)
        {
            auto* child = AsKind<MeshingBaseNode>(root->GetChild(i));
            // Children outside their time window are skipped, so they cost no preparation in
            // frames where they do not take part.
            if (child && child->HasActiveFlag() && Scenegraph::IsInWindowAt(*child, ctx.m_sceneTime))
                child->PrepareGPUData(ctx, bounds, 256, 256, 256, 0, 1);
        }
    // 4.
    m_noiseTextures.Bind(shader);
    SetContextWorld(ctx, bounds);
    m_generatedShader.BindParams(ctx, &shader, false);
    // From here on the stored box is what the alpha job, the composite and the lighting use, so
    // that they agree with the shadows even if the linked box changes within the frame.
    m_gridToWorld = bounds;
    // 5.
    GenerateLightShadows(ctx, renderManager);
    // Restored because the context is shared with whatever the frame runs next.
    SetContextWorld(ctx, saved);
}

// Rebuilds the shadow volume of each light slot. With static shadows the work stops as soon as
// slot 0 holds a volume, so moved lights have no effect until ReleaseShadows empties it; if slot 0
// got no volume, the next frame tries again.
void MeshingVolumetricRendererNode::GenerateLightShadows(RenderContext& ctx, RenderManager* renderManager)
{
    // 1.
    if (m_staticShadows && m_shadowAccum[0])
        return;
    // 2.
    ReleaseShadows();
    m_record.m_shadowLevel0[0] = m_record.m_shadowLevel0[1] = false;
    m_record.m_shadowSpans[0] = m_record.m_shadowSpans[1] = false;
    // 3.
    Scenegraph::LightNode* lights[kLightSlots];
    const int32_t count = GetShadowLights(lights);
    // The old volumes are already released at this point, so a node whose lights were unlinked
    // ends up with empty slots rather than outdated shadows.
    if (count == 0 || !m_renderShader)
        return;
    const Core::Matrix savedProjection = ctx.m_projection, savedView = ctx.m_view;
    // 4.
    const float farDistance = m_maxDepth.m_currentValue;
    for (int32_t slot = 0; slot < count; ++slot)
    {
        const Scenegraph::LightNode& light = *lights[slot];
        Core::Matrix view;
        // A light looks along its own axes, so its view is the inverse of its world matrix.
        Core::MatrixInverse(view, nullptr, light.m_worldMatrix);
        const Core::Matrix projection = ComputeLightProjection(light.m_lightType, m_shadowArea.m_currentValue,
                                                               light.m_coneAngle.m_currentValue, farDistance);
        m_renderShader->SetParam("SHADOWLIGHTCOLOUR", MeshingVolumetricRendererDetail::LightColour(light, false));
        ctx.m_projection = projection;
        ctx.m_view = view;
        // The passes below see the light as if it were the camera. The combined matrices have to
        // be refreshed after both parts are set, or they would still describe the previous view.
        ctx.UpdateViewProjection();
        m_lightTypes[slot] = light.m_lightType;
        m_shadowAccum[slot] = GenerateVolumeShadow(ctx, renderManager, slot, light.m_lightType, farDistance);
        // Stored beside the volume because BindLightSlots must look it up with the matrices it was
        // made with. With static shadows both stay frozen together, even if the light moves.
        m_lightView[slot] = view;
        m_lightProjection[slot] = projection;
        // The blurred copy is made from the volume just built. If that one is empty, this call
        // returns an empty lease too, and the loop goes on with the next light.
        m_shadowBlur[slot] = DownsampleBlurShadows(ctx, m_shadowAccum[slot].Get());
    }
    ++m_record.m_shadowGenerations;
    // 5.
    ctx.m_projection = savedProjection;
    // The camera's matrices come back only after the last light, since each light sets its own
    // pair.
    ctx.m_view = savedView;
    ctx.UpdateViewProjection();
}

// Builds one light's accumulated volume in stages: coarse distances, a list of spans that matter,
// distances at four times the resolution inside those spans, then a sum along the light. The
// caller must have put the light's view and projection into the context. An empty lease means that
// a service or a resource was not to be had.
D3D11::VolumeTextureLease MeshingVolumetricRendererNode::GenerateVolumeShadow(RenderContext& ctx,
                                                                              RenderManager* renderManager,
                                                                              int32_t slot, int32_t lightType,
                                                                              float farDistance)
{
    using Platform::Gpu::Format;
    ComputeProfileLabel label("GenerateDistanceFieldVolumeShadow");
    BaseShader* compiled = CompiledShader();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!compiled || !cache || !EnsureDispatchObjects())
        return {};
    BaseShader& shader = *compiled;
    const LightGrid grid = ComputeLightGrid(uint32_t(m_shadowMapSize), uint32_t(m_shadowMapSlices));
    m_record.m_light = grid;
    const uint32_t a = grid.m_coarse, s = grid.m_size, z = grid.m_slices;

    // 1. The opaque scene's depth from the light.
    D3D11::DepthStencilLease solid;
    // An omni light is left out because it shines in all directions and a single depth map covers
    // one projection. With no draw calls for the pass, no map is leased either.
    if (m_applyShadowsFromSolid && lightType != Scenegraph::LightNode::Omni && renderManager && services &&
        renderManager->BufferDrawcallsForPass(ctx, kSolidShadowPass) > 0)
    {
        solid = cache->LeaseDepthStencil(s, s, Format::D32_Float, 1);
        if (solid)
        {
            // Depth 1 is the far plane, so a texel that no solid object covers blocks nothing.
            solid->Clear(1.0f);
            D3D11::RenderTargetStack& stack = services->TargetStack();
            if (stack.Push(nullptr, 0, solid.Get(), false))
            {
                Platform::Gpu::Viewport viewport;
                viewport.width = viewport.height = float(s);
                stack.SetViewport(viewport);
                stack.Apply();
                renderManager->RenderBufferedDrawcalls(ctx, kSolidShadowPass);
                stack.Pop();
            }
        }
    }
    // 2.
    BindCommon(shader);
    // Set after BindCommon, which has just written the same parameter, so that the depth range
    // passed in is the one that counts.
    SetFloat(shader, "MAXDEPTH", std::max(farDistance, kMinimumClamped));
    SetTexture(shader, "SOLIDSHADOWMAP", solid ? solid->m_texture.Get() : nullptr);
    // The flag goes with the texture: without a map it is 0, so the shader can tell that there is
    // nothing to read.
    SetInt(shader, "USESOLIDSHADOWMAP", solid ? 1 : 0);

    // 3. Level 0.
    D3D11::VolumeTextureLease level0 = cache->LeaseVolumeTexture(a, a, z, Format::R16_Float, Format::R16_Float, 1, true);
    // A light type outside these three leaves both technique names null. The distance volumes then
    // keep their cleared, empty value, and the sum still runs over an empty medium. The spot light
    // shares its level 0 technique with the camera, as both use a perspective projection.
    const char* level0Technique = lightType == Scenegraph::LightNode::Directional ? "GenerateDistanceFieldLevel0Ortho"
                                  : lightType == Scenegraph::LightNode::Omni      ? "GenerateDistanceFieldLevel0Point"
                                  : lightType == Scenegraph::LightNode::Spot      ? "GenerateDistanceFieldLevel0"
                                                                                  : nullptr;
    const char* spanTechnique = lightType == Scenegraph::LightNode::Directional ? "EvaluateDistanceFieldSpanOrtho"
                                : lightType == Scenegraph::LightNode::Omni      ? "EvaluateDistanceFieldSpanPoint"
                                : lightType == Scenegraph::LightNode::Spot      ? "EvaluateDistanceFieldSpanSpot"
                                                                                : nullptr;
    if (level0)
    {
        ComputeProfileLabel step("GenerateDistanceFieldLevel0");
        // Cleared beforehand so that the cells read as empty if the technique is missing and the
        // dispatch is skipped.
        level0->ClearUAVFloat(kEmptyDistance);
        if (level0Technique && SelectTechnique(shader, level0Technique))
        {
            BindGrid(ctx, shader, a, a, z, float(a), float(a), float(z));
            SetWritableVolume(shader, "RWDISTANCELEVEL0TEXTURE", level0.Get());
            shader.Dispatch(ctx, grid.m_level0Groups[0], grid.m_level0Groups[1], grid.m_level0Groups[2]);
            // Unbound from writing because the next pass reads this volume under its readable
            // semantic.
            SetWritableVolume(shader, "RWDISTANCELEVEL0TEXTURE", nullptr);
            m_record.m_shadowLevel0[slot] = true;
        }
    }
    // 4. Coarse spans.
    D3D11::StructuredBufferLease spans = cache->LeaseStructuredBuffer(a * a * kSpansPerColumn, kSpanBytes, true, false);
    D3D11::VolumeTextureLease fine =
        cache->LeaseVolumeTexture(4 * a, 4 * a, z, Format::R16_Float, Format::R16_Float, 1, true);
    D3D11::VolumeTextureLease accum = cache->LeaseVolumeTexture(s, s, z, Format::R16_Float, Format::R16_Float, 1, true);
    // The four resources depend on each other, so one failed lease gives up the whole shadow;
    // those already taken are returned on leaving.
    if (!level0 || !spans || !fine || !accum)
        return {};
    spans->ClearUAVUint(0);
    if (level0Technique && SelectTechnique(shader, "GenerateShadowSpans"))
    {
        ComputeProfileLabel step("GenerateSpans0");
        MeshingVolumetricRendererDetail::SetAppend(shader, "RWSPANBUFFER", spans.Get());
        SetReadableVolume(shader, "DISTANCELEVEL0TEXTURE", level0.Get());
        shader.Dispatch(ctx, grid.m_spanGroups[0], grid.m_spanGroups[1], grid.m_spanGroups[2]);
        MeshingVolumetricRendererDetail::SetAppend(shader, "RWSPANBUFFER", nullptr);
        SetReadableVolume(shader, "DISTANCELEVEL0TEXTURE", nullptr);
    }
    // 5, 6. The spans at full resolution.
    fine->ClearUAVFloat(kEmptyDistance);
    // The fine volume has just been cleared to the empty distance and only listed spans are
    // evaluated, so cells outside them go on counting as empty.
    if (spanTechnique && SelectTechnique(shader, spanTechnique))
    {
        ComputeProfileLabel step("EvaluateDistanceFieldSpans");
        // Four times the cells across but the same number of slices, so the cell radius shrinks
        // across the light and stays the same along it.
        BindGrid(ctx, shader, 4 * a, 4 * a, z, float(4 * a), float(4 * a), float(z));
        // A finer pass needs a tighter limit: a tolerance of 0.1 becomes 0.005. BindGrid still
        // adds the full tolerance to the cell radius, since it reads the envelope and not this
        // parameter.
        SetFloat(shader, "ERRORTOLERANCE", m_errorTolerance.m_currentValue * 0.05f);
        SetReadable(shader, "SPANBUFFER", spans.Get());
        // The fine volume goes in under the level 0 semantic, because the span technique writes
        // through the same name as the coarse one.
        SetWritableVolume(shader, "RWDISTANCELEVEL0TEXTURE", fine.Get());
        DispatchPerElement(ctx, shader, *spans, a * a * kSpansPerColumn);
        SetWritableVolume(shader, "RWDISTANCELEVEL0TEXTURE", nullptr);
        SetReadable(shader, "SPANBUFFER", nullptr);
        m_record.m_shadowSpans[slot] = true;
    }
    // 7. The sum along the light.
    if (SelectTechnique(shader, "CompositeShadowSpans"))
    {
        ComputeProfileLabel step("AccumulateShadowMap");
        BindGrid(ctx, shader, s, s, z, float(s), float(s), float(z));
        SetReadableVolume(shader, "DISTANCELEVEL0TEXTURE", fine.Get());
        SetWritableVolume(shader, "RWSHADOWACCUMTEXTURE", accum.Get());
        // One group in depth: a running sum needs the slices before it, so a column is handled as
        // a whole and not cut into separate groups.
        shader.Dispatch(ctx, grid.m_accumulateGroups[0], grid.m_accumulateGroups[1], grid.m_accumulateGroups[2]);
        SetWritableVolume(shader, "RWSHADOWACCUMTEXTURE", nullptr);
        SetReadableVolume(shader, "DISTANCELEVEL0TEXTURE", nullptr);
    }
    // The depth map's lease ends on return and the cache may hand the texture out again as a
    // target, so it must not stay bound for reading.
    SetTexture(shader, "SOLIDSHADOWMAP", nullptr);
    // 8. The scratch leases end here; the shadow volume stays.
    return accum;
}

// Makes a small, smooth copy of a shadow volume: two halvings, then two rounds of blurring along
// x, y and z. A volume of 128 x 128 x 32 becomes 64 x 64 x 16 and then 32 x 32 x 8. A missing
// technique or a failed lease while halving gives an empty result.
D3D11::VolumeTextureLease MeshingVolumetricRendererNode::DownsampleBlurShadows(RenderContext& ctx,
                                                                               D3D11::VolumeTexture* volume)
{
    using Platform::Gpu::Format;
    ComputeProfileLabel label("DownsampleBlurShadows");
    BaseShader* shader = m_renderShader;
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!shader || !volume || !cache || !SelectTechnique(*shader, "DownsampleShadowMap"))
        return {};
    uint32_t w = volume->m_desc.width, h = volume->m_desc.height, d = volume->m_desc.depth;
    D3D11::VolumeTextureLease current;
    for (int32_t step = 0; step < 2; ++step)
    {
        // At least 1, so that a thin volume, for example one with a single slice, can still be
        // halved across.
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
        d = std::max(d / 2, 1u);
        D3D11::VolumeTextureLease next = cache->LeaseVolumeTexture(w, h, d, Format::R16_Float, Format::R16_Float, 1, true);
        if (!next)
            return {};
        SelectTechnique(*shader, "DownsampleShadowMap");
        // The first step reads the caller's volume, the second the result of the first. The
        // caller's volume is only read and stays valid.
        SetReadableVolume(*shader, "SHADOWACCUMTEXTURE", current ? current.Get() : volume);
        SetWritableVolume(*shader, "RWSHADOWACCUMTEXTURE", next.Get());
        shader->Dispatch(ctx, std::max(w / 4, 1u), std::max(h / 4, 1u), std::max(d / 4, 1u));
        SetWritableVolume(*shader, "RWSHADOWACCUMTEXTURE", nullptr);
        // The move ends the lease on the previous intermediate volume, so at most two are held at
        // a time.
        current = std::move(next);
    }
    static constexpr const char* kBlurs[3] = {"BlurShadowMapX", "BlurShadowMapY", "BlurShadowMapZ"};
    // The blur is optional but needs all three axes: if one technique is missing, the halved
    // volume is returned without blurring, which is better than a smear along some axes only.
    if (shader->GetTechniqueByName(kBlurs[0]) && shader->GetTechniqueByName(kBlurs[1]) &&
        shader->GetTechniqueByName(kBlurs[2]))
    {
        SetInt(*shader, "GRIDWIDTH", int32_t(w));
        SetInt(*shader, "GRIDHEIGHT", int32_t(h));
        SetInt(*shader, "GRIDDEPTH", int32_t(d));
        for (int32_t round = 0; round < 2; ++round)
            for (const char* blur : kBlurs)
            {
                D3D11::VolumeTextureLease next =
                    cache->LeaseVolumeTexture(w, h, d, Format::R16_Float, Format::R16_Float, 1, true);
                // The volume keeps the passes done so far, so a failed lease costs smoothness and
                // not the result.
                if (!next)
                    break;
                SelectTechnique(*shader, blur);
                SetReadableVolume(*shader, "SHADOWACCUMTEXTURE", current.Get());
                SetWritableVolume(*shader, "RWSHADOWACCUMTEXTURE", next.Get());
                shader->Dispatch(ctx, (w + 3) / 4, (h + 3) / 4, (d + 3) / 4);
                SetWritableVolume(*shader, "RWSHADOWACCUMTEXTURE", nullptr);
                // Each pass writes to a new volume, as it cannot read and write the same one.
                // After six passes the last one written is returned.
                current = std::move(next);
                ++m_record.m_blurPasses;
            }
    }
    SetReadableVolume(*shader, "SHADOWACCUMTEXTURE", nullptr);
    return current;
}

// ---- The alpha job --------------------------------------------------------------------

void MeshingVolumetricRendererNode::RenderVolumeAlpha(RenderContext& ctx, RenderManager* renderManager)
{
    // There is no test for sub-frames here, unlike in PreRender: the view may differ from sample
    // to sample, so the camera grid is evaluated for each of them, while the shadows are shared.
    if (!TemplateReady())
        return;
    const Core::Matrix saved = ctx.m_worldMatrix;
    // The stored box, not a newly fetched one, so that the medium lines up with shadow volumes
    // made for that box.
    SetContextWorld(ctx, m_gridToWorld);
    m_generatedShader.BindParams(ctx, CompiledShader(), false);
    GenerateDistanceFieldVolume(ctx, renderManager);
    SetContextWorld(ctx, saved);
}

// Evaluates the medium along the camera and leaves colour and alpha in m_renderBuffer. The old
// buffer is dropped before anything can fail, so an early return makes the composite draw nothing
// instead of the previous image.
void MeshingVolumetricRendererNode::GenerateDistanceFieldVolume(RenderContext& ctx, RenderManager* renderManager)
{
    using Platform::Gpu::Format;
    ComputeProfileLabel label("GenerateDistanceFieldVolume");
    // 1.
    m_renderBuffer.Reset();
    BaseShader* compiled = CompiledShader();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    RenderLayer* layer = CurrentLayer(ctx, renderManager);
    D3D11::Texture* depth = layer ? layer->GetDepthTexture(ctx) : nullptr;
    // The scene's depth is needed as an input, so without a layer or a depth texture there is
    // nothing to evaluate against.
    if (!compiled || !cache || !depth || !EnsureDispatchObjects())
        return;
    BaseShader& shader = *compiled;
    // The context's view size; a context made outside a frame falls back
    // to the layer's.
    const uint32_t viewWidth = ctx.m_outputWidth ? ctx.m_outputWidth : layer->GetWidth(ctx);
    const uint32_t viewHeight = ctx.m_outputHeight ? ctx.m_outputHeight : layer->GetHeight(ctx);
    const ViewGrid grid = ComputeViewGrid(viewWidth, viewHeight, m_volumeSlices);
    m_record.m_view = grid;
    const uint32_t w8 = grid.m_width, h8 = grid.m_height, d = grid.m_depth;
    const float W = float(viewWidth), H = float(viewHeight);
    // The multisampled view is preferred when the depth texture has one; otherwise the plain view
    // is bound under the same semantic.
    shader.SetParam("DEPTHBUFFERMS",
                    depth->m_multisampleView ? depth->m_multisampleView.Get() : depth->m_textureView.Get());
    // 2.
    BindCommon(shader);
    SetFloat(shader, "COMPOSITEALPHA", std::max(m_alpha.m_currentValue, 0.0f));
    SetFloat(shader, "DIRECTILLUMINATIONINTENSITY", m_directIlluminationIntensity.m_currentValue);
    D3D11::Texture* mask = m_maskInput.GetTexture(ctx, nullptr, nullptr);
    SetTexture(shader, "MASKTEXTURE", mask);
    // The mask is optional, and the flag tells the shader whether the texture just bound is there.
    SetInt(shader, "USEMASKTEXTURE", mask ? 1 : 0);
    BindLightSlots(shader);

    // 3. Level 0 along the camera.
    D3D11::VolumeTextureLease level0 = cache->LeaseVolumeTexture(w8, h8, d, Format::R16_Float, Format::R16_Float, 1, true);
    // Room for kSpansPerColumn spans in each coarse column: 240 x 135 cells make 32400 columns.
    // The dispatch further down must pass this same product as its capacity.
    D3D11::StructuredBufferLease spans = cache->LeaseStructuredBuffer(w8 * h8 * kSpansPerColumn, kSpanBytes, true, false);
    D3D11::VolumeTextureLease fine =
        cache->LeaseVolumeTexture(grid.m_fineWidth, grid.m_fineHeight, d, Format::R16_Float, Format::R16_Float, 1, true);
    D3D11::TextureLease spanStart = cache->LeaseTexture(grid.m_fineWidth, grid.m_fineHeight, Format::R32_Uint,
                                                        Format::R32_Uint, 1, true, Format::R32_Uint);
    if (!level0 || !spans || !fine || !spanStart)
        return;
    {
        ComputeProfileLabel step("GenerateDistanceFieldLevel0");
        if (SelectTechnique(shader, "GenerateDistanceFieldLevel0"))
        {
            // The unrounded view size over 8 gives the cell count, so that the cells stay aligned
            // with the pixels when the view is not a multiple of 8.
            BindGrid(ctx, shader, w8, h8, d, W / 8.0f, H / 8.0f, float(d));
            SetWritableVolume(shader, "RWDISTANCELEVEL0TEXTURE", level0.Get());
            shader.Dispatch(ctx, grid.m_level0Groups[0], grid.m_level0Groups[1], grid.m_level0Groups[2]);
            SetWritableVolume(shader, "RWDISTANCELEVEL0TEXTURE", nullptr);
        }
    }
    // 4. Coarse spans.
    spans->ClearUAVUint(0);
    if (SelectTechnique(shader, "GenerateSpans"))
    {
        ComputeProfileLabel step("GenerateSpans0");
        // The coarse pass uses its own threshold. The same parameter is set again to the fine one
        // before the second span pass, so neither pass may rely on what the other left.
        SetFloat(shader, "TOTALALPHATHRESHOLD", m_coarseAlphaThreshold.m_currentValue);
        MeshingVolumetricRendererDetail::SetAppend(shader, "RWSPANBUFFER", spans.Get());
        SetReadableVolume(shader, "DISTANCELEVEL0TEXTURE", level0.Get());
        shader.Dispatch(ctx, grid.m_spanGroups[0], grid.m_spanGroups[1], grid.m_spanGroups[2]);
        MeshingVolumetricRendererDetail::SetAppend(shader, "RWSPANBUFFER", nullptr);
        SetReadableVolume(shader, "DISTANCELEVEL0TEXTURE", nullptr);
    }
    // 5. The spans at four times the resolution across.
    fine->ClearUAVFloat(kEmptyDistance);
    // The largest value marks a fine column that no span has written to. The second span pass
    // reads this buffer.
    spanStart->ClearUAVUint(0xFFFFFFFFu);
    if (SelectTechnique(shader, "EvaluateDistanceFieldSpan"))
    {
        ComputeProfileLabel step("EvaluateDistanceFieldSpans");
        // A fine cell covers 2 pixels, so 1920 pixels give 960 cells across. The number of slices
        // stays the same until the final pass.
        BindGrid(ctx, shader, grid.m_fineWidth, grid.m_fineHeight, d, W / 2.0f, H / 2.0f, float(d));
        SetFloat(shader, "ERRORTOLERANCE", m_errorTolerance.m_currentValue * 0.05f);
        SetReadable(shader, "SPANBUFFER", spans.Get());
        SetWritableVolume(shader, "RWDISTANCELEVEL0TEXTURE", fine.Get());
        MeshingVolumetricRendererDetail::SetWritableTexture(shader, "RWSPANSTARTBUFFER", spanStart.Get());
        DispatchPerElement(ctx, shader, *spans, w8 * h8 * kSpansPerColumn);
        MeshingVolumetricRendererDetail::SetWritableTexture(shader, "RWSPANSTARTBUFFER", nullptr);
        SetWritableVolume(shader, "RWDISTANCELEVEL0TEXTURE", nullptr);
        SetReadable(shader, "SPANBUFFER", nullptr);
    }
    // 6. Records of short spans per fine column.
    spans.Reset();
    // The coarse list and volume are not read again. Returning them before the next leases lets
    // the cache reuse their memory and keeps the peak lower.
    level0.Reset();
    // The capacity is still counted per coarse column, although these records come from fine
    // columns, of which there are sixteen times as many. The dispatch below has to use the same
    // figure.
    D3D11::StructuredBufferLease records =
        cache->LeaseStructuredBuffer(w8 * h8 * kSpansPerColumn, kRecordBytes, true, false);
    D3D11::TextureLease result = cache->LeaseTexture(grid.m_fineWidth, grid.m_fineHeight, Format::R16G16B16A16_Float,
                                                     Format::R16G16B16A16_Float, 1, true, Format::R16G16B16A16_Float);
    if (!records || !result)
        return;
    records->ClearUAVUint(0);
    if (SelectTechnique(shader, "GenerateSpans2"))
    {
        ComputeProfileLabel step("GenerateSpans1");
        SetFloat(shader, "TOTALALPHATHRESHOLD", m_fineAlphaThreshold.m_currentValue);
        // The start buffer and the fine volume were both written by the pass before, which is why
        // that pass unbinds them from writing first.
        SetTexture(shader, "SPANSTARTBUFFER", spanStart.Get());
        SetReadableVolume(shader, "DISTANCELEVEL0TEXTURE", fine.Get());
        MeshingVolumetricRendererDetail::SetAppend(shader, "RWSPANBUFFER2", records.Get());
        shader.Dispatch(ctx, grid.m_fineSpanGroups[0], grid.m_fineSpanGroups[1], grid.m_fineSpanGroups[2]);
        MeshingVolumetricRendererDetail::SetAppend(shader, "RWSPANBUFFER2", nullptr);
        SetReadableVolume(shader, "DISTANCELEVEL0TEXTURE", nullptr);
        SetTexture(shader, "SPANSTARTBUFFER", nullptr);
    }
    // 7. Eight sub-slices a slice, front to back into the result.
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Columns without a record are not touched by the final pass, so they have to start out with
    // zero colour and alpha.
    result->ClearUAVFloat(zero);
    Scenegraph::LightNode* lights[kLightSlots];
    const int32_t lightCount = GetShadowLights(lights);
    // The count is tested first, because without any light the index would be -1.
    const bool lastIsPoint = lightCount > 0 && lights[lightCount - 1]->m_lightType == Scenegraph::LightNode::Omni;
    const char* finalTechnique = lastIsPoint ? "EvaluateDistanceFieldSpanFinalPoints" : "EvaluateDistanceFieldSpanFinal";
    if (SelectTechnique(shader, finalTechnique))
    {
        ComputeProfileLabel step("EvaluateDistanceFieldSpans2");
        // The final pass divides each slice into eight: 64 slices become 512, with the grid across
        // unchanged. The cell radius shrinks in depth accordingly.
        BindGrid(ctx, shader, grid.m_fineWidth, grid.m_fineHeight, 8 * d, W / 2.0f, H / 2.0f, float(8 * d));
        SetFloat(shader, "ERRORTOLERANCE", m_errorTolerance.m_currentValue * 0.05f);
        SetReadable(shader, "SPANBUFFER2", records.Get());
        MeshingVolumetricRendererDetail::SetWritableTexture(shader, "RWRESULTBUFFER", result.Get());
        DispatchPerElement(ctx, shader, *records, w8 * h8 * kSpansPerColumn);
        MeshingVolumetricRendererDetail::SetWritableTexture(shader, "RWRESULTBUFFER", nullptr);
        SetReadable(shader, "SPANBUFFER2", nullptr);
    }
    // 8.
    m_renderBuffer = std::move(result);
}

// ---- Drawing over the layer -----------------------------------------------------------

bool MeshingVolumetricRendererNode::CompositeToScreen(RenderContext& ctx, RenderManager* renderManager, int32_t passId)
{
    using namespace MeshingVolumetricRendererDetail;
    // A value below the minimum hides the medium in the passes listed here; a pass of another kind
    // is not stopped by this test.
    if (m_visible.m_currentValue < kMinimumClamped &&
        (passId == kOpaquePass || passId == kMainPass || passId == kShadowPass || passId == kGBufferPass ||
         passId == kSolidShadowPass))
        return false;
    RenderLayer* layer = CurrentLayer(ctx, renderManager);
    RenderServices* services = ctx.Services();
    if (!TemplateReady() || !layer || !layer->GetDepthTexture(ctx) || !services)
        return false;
    D3D11::RenderTarget* target = layer->GetCompositionBuffer();
    BaseShader* shader = m_renderShader;
    BaseGeometry* quad = GetSharedQuad();
    if (!target)
        return false;
    D3D11::RenderTargetStack& stack = services->TargetStack();
    // No depth target is bound, because the shader reads the scene's depth as a texture and does
    // the comparison itself.
    if (!stack.Push(&target, 1, nullptr, false))
        return false;
    Platform::Gpu::Viewport viewport;
    viewport.width = float(target->m_desc.width);
    viewport.height = float(target->m_desc.height);
    stack.SetViewport(viewport);
    stack.Apply();
    const Core::Matrix saved = ctx.m_worldMatrix;
    SetContextWorld(ctx, m_gridToWorld);
    // Tested after the push, so that the pop below is reached whatever is missing. An empty render
    // buffer, left by a failed evaluation, simply draws nothing.
    if (shader && m_renderBuffer && quad && SelectTechnique(*shader, "RenderToScreen"))
    {
        layer->BindBuffers(ctx, shader);
        SetTexture(*shader, "RENDERBUFFER", m_renderBuffer.Get());
        // At least 1 each way, as the shader is given the reciprocals.
        const float width = float(std::max(layer->GetWidth(ctx), 1u)), height = float(std::max(layer->GetHeight(ctx), 1u));
        shader->SetParam("INVRENDERTARGETSIZE", Core::Vector2(1.0f / width, 1.0f / height));
        D3D11::Texture* depth = layer->GetDepthTexture(ctx);
        shader->SetParam("DEPTHTEXTUREMS",
                         depth->m_multisampleView ? depth->m_multisampleView.Get() : depth->m_textureView.Get());
        shader->SetParam("TINTCOLOUR", m_tintColour);
        SelectTechnique(*shader, "RenderToScreen");
        (void)quad->Draw(ctx, shader);
        // Unbound because the buffer is a lease that the next evaluation gives back, after which a
        // compute pass may write to it.
        SetTexture(*shader, "RENDERBUFFER", nullptr);
    }
    SetContextWorld(ctx, saved);
    stack.Pop();
    // False on each path, drawn or not, so the caller cannot tell from the result whether anything
    // reached the target.
    return false;
}

// ---- The lighting job -----------------------------------------------------------------

void MeshingVolumetricRendererNode::ApplyVolumeLighting(RenderContext& ctx, RenderManager* renderManager)
{
    BaseShader* shader = m_renderShader;
    if (!TemplateReady() || !shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    RenderLayer* layer = CurrentLayer(ctx, renderManager);
    // The tile count drives the indirect dispatch, so a layer without that buffer cannot be lit
    // this way.
    if (!layer || !layer->m_tileCountBuffer || !EnsureDispatchObjects())
        return;
    layer->BindBuffers(ctx, shader);
    // Parameters belong to an effect. What the shadow and alpha jobs bound went to the generated
    // shader, so the render shader needs the common values and the light slots for itself.
    BindCommon(*shader);
    BindLightSlots(*shader);
    const Core::Matrix saved = ctx.m_worldMatrix;
    SetContextWorld(ctx, m_gridToWorld);
    layer->BindBuffers(ctx, shader);
    if (SelectTechnique(*shader, "ApplyLighting"))
    {
        // The grid here is that of the shadow volumes in light space, not the view grid, because
        // this pass looks up shadows and evaluates no distances.
        SetInt(*shader, "GRIDWIDTH", m_shadowMapSize);
        SetInt(*shader, "GRIDHEIGHT", m_shadowMapSize);
        SetInt(*shader, "GRIDDEPTH", m_shadowMapSlices);
        shader->SetParam("TINTCOLOUR", m_tintColour);
        // One group a listed tile.
        m_drawCallGenerator->GenerateDispatchRaw(m_dispatchArgs.Get(), layer->m_tileCountBuffer, 1,
                                                 RenderLayer::kMaxDispatchTiles);
        SelectTechnique(*shader, "ApplyLighting");
        // The argument buffer is the one DispatchPerElement uses, so it has to be filled directly
        // before this call; otherwise the group count of an earlier dispatch would apply.
        shader->DispatchIndirect(ctx, *m_dispatchArgs);
        // Unbinds the lighting buffer so that later passes can read it. The cast is there to
        // choose the view overload, since a bare null would not say which one is meant.
        shader->SetParam("RWLIGHTINGMSAABUFFER", static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
    }
    SetContextWorld(ctx, saved);
}

} // namespace Halvenmark::Fwd
