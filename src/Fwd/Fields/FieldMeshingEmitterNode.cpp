/*
 * Evaluates a procedural distance graph directly into a 2D or 3D field by drawing a quad over the
 * target or over each slice. SubmitRenderJobs comes first in a frame: it records the time and
 * decides whether emission uses a plain template, a shader generated from the graph, or nothing.
 * The Emit methods then store the target's size as the grid and call BeginEmission, which binds
 * noise, grid and graph values before the draw. The grid size, recorded time and emit source are
 * members that link these steps, so they must be set in that order.
 */
#include "Fwd/Fields/FieldMeshingEmitterNode.h"

#include <algorithm>
#include <cmath>

#include "Core/Math/BoundingBox.h"
#include "Core/Math/Vector.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Fields/FieldVolumePass.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kFieldMeshingShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// The two templates share one source text but are stored under separate keys, so the directly
// drawn effect and the one graphs are generated from stay separate entries.
constexpr const char* kFieldMeshingPlainKey = "FieldMeshingEmitterNode/plainTemplate";
constexpr const char* kFieldMeshingGraphKey = "FieldMeshingEmitterNode/graphTemplate";
// The render manager's blend table whose alpha adds: the field-blend table.
constexpr int32_t kFieldMeshingBlendTable = 0;

// Puts the context's time back however an emission leaves.
class FieldMeshingTimeGuard
{
public:
    // PrepareProceduralPass and SetGridParameters overwrite the context's time with the recorded
    // one, so each Emit method creates this guard before calling BeginEmission.
    explicit FieldMeshingTimeGuard(RenderContext& ctx) : m_ctx(ctx), m_time(ctx.m_time) {}
    ~FieldMeshingTimeGuard() { m_ctx.m_time = m_time; }
    FieldMeshingTimeGuard(const FieldMeshingTimeGuard&) = delete;
    FieldMeshingTimeGuard& operator=(const FieldMeshingTimeGuard&) = delete;

private:
    RenderContext& m_ctx;
    float m_time;
};

// The generated effect holds the noise tables it was given; it outlives
// this node's references to them, so it lets go of them first.
void FieldMeshingUnbindNoise(BaseShader& shader)
{
    // Setting each slot to null drops the effect's hold on the table; the 3D noise is a volume and
    // goes through its own setter.
    for (const char* semantic :
         {"PERMTEXTURE", "PERMTEXTURE2D", "PERMGRADTEXTURE", "GRADTEXTURE4D", "HASHNOISETEXTURE"})
        SetTexture(shader, semantic, nullptr);
    SetReadableVolume(shader, "NOISE3DTEXTURE", nullptr);
}

// The node's local box, -1..1 on each axis. A bounding node's world matrix turns it into the real
// extent.
Core::BoundingBox FieldMeshingUnitBox()
{
    return Core::BoundingBox(Core::Vector3(-1.0f, -1.0f, -1.0f), Core::Vector3(1.0f, 1.0f, 1.0f));
}

} // namespace

FieldMeshingEmitterNode::FieldMeshingEmitterNode()
{
    m_proceduralRootInput.AddAllowedNodeType(MeshingBaseRootNode::m_nodeTypeId);
    m_boundingBoxInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    // The plain template is requested only when a device exists; otherwise it stays empty and
    // GetEmitShader returns null for the built-in template route.
    if (RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr)
        m_plainTemplate = services->SharedEffect(kFieldMeshingPlainKey, kTemplateName,
                                                 EmbeddedEffectText::kFieldMeshingShaderSource);
    m_graphTemplate = GeneratedProceduralShader::SharedTemplate(kFieldMeshingGraphKey, kTemplateName,
                                                                EmbeddedEffectText::kFieldMeshingShaderSource);
    // A second reference to the graph template's object, held under the base class's type.
    // Comparing m_shader with it tells a user's template from the built-in one.
    m_defaultShader = Core::Ref<BaseShader>(m_graphTemplate.Get());
}

FieldMeshingEmitterNode::~FieldMeshingEmitterNode()
{
    // m_shader is a plain pointer and may alias the default, so it is cleared before the
    // references are released.
    if (m_shader == m_defaultShader.Get())
        m_shader = nullptr;
    // The base's reference goes first: the shared entry is forgotten only
    // by the release that ends the object.
    m_defaultShader.Reset();
    if (BaseShader* generated = m_generatedShader.GetCompiledShader())
        FieldMeshingUnbindNoise(*generated);
    // Geometry bindings go while the effects still exist, hence before the two template references
    // are reset.
    if (m_plainTemplate || m_generatedShader.GetCompiledShader())
        BaseGeometry::UnbindAll();
    m_plainTemplate.Reset();
    m_graphTemplate.Reset();
}

// Own inputs first, then the base's in what is left of the array, with pointer and capacity
// advanced by the same count.
int32_t FieldMeshingEmitterNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_proceduralRootInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boundingBoxInput);
    return count + MeshingBaseRootNode::GetInputs(out + count, capacity - count);
}

int32_t FieldMeshingEmitterNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseRootNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_blendAmount);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_distanceToAlpha);
    return count;
}

// A linked root replaces the node's own graph only when it is the first link, enabled and of the
// right kind; in all other cases the own graph root is used.
Scenegraph::BaseNode* FieldMeshingEmitterNode::GetProceduralGraphRoot() const
{
    Core::BaseNode* linked = m_proceduralRootInput.GetNumNodes() > 0 ? m_proceduralRootInput.GetNode(0) : nullptr;
    if (linked && linked->m_enabled && linked->IsAKindOf(MeshingBaseRootNode::m_nodeTypeId))
        if (auto* root = dynamic_cast<Scenegraph::BaseNode*>(linked))
            return root;
    return GetGraphRoot();
}

// Checks direct children only, and a disabled child of the right kind still counts.
bool FieldMeshingEmitterNode::HasGraph(const Scenegraph::BaseNode& graphRoot)
{
    for (int32_t i = 0; i < graphRoot.GetNumChildren(); ++i)
    {
        const Scenegraph::BaseNode* child = graphRoot.GetChild(i);
        if (child && child->IsAKindOf(MeshingBaseNode::m_nodeTypeId))
            return true;
    }
    return false;
}

BaseShader* FieldMeshingEmitterNode::GetEmitShader() const
{
    switch (m_emitSource)
    {
    case EmitSource::Template:
        // A user template serves as it stands; the built-in one through
        // its compiled copy.
        return m_shader && m_shader != m_defaultShader.Get() ? m_shader : m_plainTemplate.Get();
    case EmitSource::Generated:
        return m_generatedShader.GetCompiledShader();
    // With no source chosen the null result makes PrepareProceduralPass fail, and nothing is
    // drawn.
    default:
        return nullptr;
    }
}

void FieldMeshingEmitterNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*)
{
    // An inactive node returns before touching anything, so the recorded time and the source keep
    // their last values.
    if (!HasActiveFlag())
        return;
    // Emission may happen later, when the context's time has moved on; it evaluates the graph at
    // this moment instead.
    m_recordedTime = ctx.m_time;
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    if (!m_shader)
        return;
    Scenegraph::BaseNode* graphRoot = GetProceduralGraphRoot();
    // With no meshing nodes to generate code from, the template is drawn as it is.
    if (!graphRoot || !HasGraph(*graphRoot))
    {
        m_emitSource = EmitSource::Template;
        return;
    }
    // Compiles only when the graph's layout, its size or the template
    // changed since the last compile.
    m_emitSource = RebuildGraphShaderFor(graphRoot, false, true) ? EmitSource::Generated : EmitSource::None;
}

// Returns the first link that is a scene node, passing over others. Null means unbounded, and the
// callers each supply their own fallback.
const Scenegraph::BaseNode* FieldMeshingEmitterNode::BoundingNode() const
{
    for (int32_t i = 0; i < m_boundingBoxInput.GetNumNodes(); ++i)
        if (auto* bounds = dynamic_cast<const Scenegraph::BaseNode*>(m_boundingBoxInput.GetNode(i)))
            return bounds;
    return nullptr;
}

Core::Matrix FieldMeshingEmitterNode::GetGridToWorld() const
{
    const Scenegraph::BaseNode* bounds = BoundingNode();
    Core::Matrix grid;
    // Takes grid coordinates 0..1 to the box's -1..1: 0 becomes -1, 0.5 becomes 0 and 1 becomes 1.
    // The world matrix stands on the right because row vectors meet the left matrix first.
    grid.SetScaling(2.0f, 2.0f, 2.0f);
    grid.m[3][0] = grid.m[3][1] = grid.m[3][2] = -1.0f;
    return grid * (bounds ? bounds->m_worldMatrix : m_worldMatrix);
}

float FieldMeshingEmitterNode::GetMaxRayDistance(const RenderContext& ctx) const
{
    const Scenegraph::BaseNode* bounds = BoundingNode();
    if (!bounds)
        return kUnboundedRayDistance;
    Core::BoundingBox view;
    // The box is carried into view space and its largest z is the ray limit: a box spanning view
    // depths 3 to 5 gives 5.
    Core::TransformBoundingBox(view, FieldMeshingUnitBox(), bounds->m_worldMatrix * ctx.m_view);
    return view.max.z;
}

// Runs twice per emission, once before the graph is bound and once after the technique is
// selected, so the values hold even if binding the graph changed the time or a shared parameter.
void FieldMeshingEmitterNode::SetGridParameters(RenderContext& ctx, BaseShader& shader)
{
    ctx.m_time = m_recordedTime;
    // All three sizes are divisors below and must be above zero.
    const float w = float(m_gridWidth), h = float(m_gridHeight), d = float(m_gridDepth);
    SetUint(shader, "OCTREELEVELOFFSETFROMLEAF", 0u);
    SetUint(shader, "GRIDWIDTH", uint32_t(m_gridWidth));
    SetUint(shader, "GRIDHEIGHT", uint32_t(m_gridHeight));
    SetUint(shader, "GRIDDEPTH", uint32_t(m_gridDepth));
    shader.SetParam("GRIDSIZE", Core::Vector3(w, h, d));
    shader.SetParam("INVGRIDSIZE", Core::Vector3(1.0f / w, 1.0f / h, 1.0f / d));
    // The box is 2 units wide, so a cell is 2 / size along each axis and the threshold is the
    // cell's diagonal. For a 64 x 64 x 64 grid the edge is 0.03125 and the diagonal about 0.054.
    const float cellX = 2.0f / w, cellY = 2.0f / h, cellZ = 2.0f / d;
    SetFloat(shader, "MINIMUMDISTANCETHRESHOLD", std::sqrt(cellX * cellX + cellY * cellY + cellZ * cellZ));
    const float rayDistance = GetMaxRayDistance(ctx);
    SetFloat(shader, "MAXRAYDISTANCE", rayDistance);
    // Fog begins one unit before the ray limit, such as 4 for a limit of 5, but not below the
    // minimum.
    SetFloat(shader, "FOGSTARTDISTANCE", std::max(rayDistance - 1.0f, kMinFogStartDistance));
    // Starts as a huge box so that nothing is cut off without a bounding node. With one, the
    // result is the axis-aligned box around the transformed unit box, which grows when the node is
    // rotated.
    Core::BoundingBox voxels(Core::Vector3(-kUnboundedExtent, -kUnboundedExtent, -kUnboundedExtent),
                             Core::Vector3(kUnboundedExtent, kUnboundedExtent, kUnboundedExtent));
    if (const Scenegraph::BaseNode* bounds = BoundingNode())
        Core::TransformBoundingBox(voxels, FieldMeshingUnitBox(), bounds->m_worldMatrix);
    shader.SetParam("VOXELBOUNDSMIN", voxels.min);
    shader.SetParam("VOXELBOUNDSMAX", voxels.max);
    SetFloat(shader, "BLENDAMOUNT", m_blendAmount.GetCurrentValue());
    SetFloat(shader, "DISTANCETOALPHA", m_distanceToAlpha.GetCurrentValue());
    if (ctx.m_renderManager)
        shader.SetParamByName("CurrentBlendState",
                              ctx.m_renderManager->GetBlendState(kFieldMeshingBlendTable,
                                                                 std::clamp(m_blendMode, 0, kLastBlendMode)));
}

bool FieldMeshingEmitterNode::PrepareProceduralPass(RenderContext& ctx, RenderManager* renderManager)
{
    ctx.m_time = m_recordedTime;
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    BaseShader* shader = GetEmitShader();
    // Stops before any binding when there is no effect, manager or render layer to work with.
    if (!m_shader || !shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return false;
    Scenegraph::BaseNode* graphRoot = GetProceduralGraphRoot();
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    const Core::Matrix gridToWorld = GetGridToWorld();
    // The tables are bound to the effect chosen above, so for a generated effect they must be
    // taken off again before this node lets go of them; the destructor does that.
    m_noiseTextures.Bind(*shader);
    SetGridParameters(ctx, *shader);
    // Only a generated effect has graph values to bind; the template route skips the evaluation.
    if (m_emitSource == EmitSource::Generated)
    {
        // Describes the same grid the shader parameters do, so the graph's nodes are evaluated for
        // the cells that will be drawn.
        GridDescription grid;
        grid.m_gridToWorld = gridToWorld;
        grid.m_width = m_gridWidth;
        grid.m_height = m_gridHeight;
        grid.m_depth = m_gridDepth;
        grid.m_childLocalTime = true;
        // The graph's children prepare and its values are bound with the
        // grid's transform as the world; this node's comes back after.
        GraphEvaluation evaluation(*this, ctx, graphRoot, grid);
        (void)evaluation.BindGraph(false);
    }
    // The inverse leads from world space back to 0..1: with an identity world matrix, the origin
    // lands at 0.5 on each axis.
    Core::Matrix worldToGrid;
    worldToGrid.Invert(gridToWorld, false);
    shader->SetMatrixParam("WORLDTOGRID", worldToGrid);
    return true;
}

BaseShader* FieldMeshingEmitterNode::BeginEmission(RenderContext& ctx, const char* technique)
{
    // The quad is checked first, so no parameters are bound for a draw that cannot happen.
    if (!m_quadGeometry || !PrepareProceduralPass(ctx, ctx.m_renderManager))
        return nullptr;
    BaseShader* shader = GetEmitShader();
    // An effect lacking the requested technique, as a user's template may, ends the emission
    // without a draw.
    if (!shader || !SelectTechnique(*shader, technique))
        return nullptr;
    SetGridParameters(ctx, *shader);
    return shader;
}

void FieldMeshingEmitterNode::Emit2D(RenderContext& ctx, D3D11::RenderTargetLease& colour,
                                     D3D11::RenderTargetLease&)
{
    if (!colour)
        return;
    const FieldMeshingTimeGuard time(ctx);
    // The grid size has to be stored before BeginEmission, which turns it into shader parameters
    // and the graph's grid.
    m_gridWidth = int32_t(colour->m_desc.width);
    m_gridHeight = int32_t(colour->m_desc.height);
    BaseShader* shader = BeginEmission(ctx, "Emit2D");
    // The push is tried only with a shader in hand, and the pop runs only after a successful push,
    // so the two stay paired.
    if (shader && PushAffectorTarget(colour, colour->m_desc.width, colour->m_desc.height))
    {
        (void)m_quadGeometry->Draw(ctx, shader);
        PopAffectorTarget();
        // The generated effect may be rebuilt before the next draw; its
        // layout must not stay bound past its end.
        BaseGeometry::UnbindAll();
    }
}

void FieldMeshingEmitterNode::EmitLevelSet2D(RenderContext& ctx, D3D11::RenderTargetLease& levelSet,
                                             D3D11::RenderTargetLease&)
{
    if (!levelSet)
        return;
    const FieldMeshingTimeGuard time(ctx);
    m_gridWidth = int32_t(levelSet->m_desc.width);
    m_gridHeight = int32_t(levelSet->m_desc.height);
    // Same route as Emit2D; the technique name is what makes the shader write a level set.
    BaseShader* shader = BeginEmission(ctx, "Emit2DLevelSet");
    if (shader && PushAffectorTarget(levelSet, levelSet->m_desc.width, levelSet->m_desc.height))
    {
        (void)m_quadGeometry->Draw(ctx, shader);
        PopAffectorTarget();
        // The generated effect may be rebuilt before the next draw; its
        // layout must not stay bound past its end.
        BaseGeometry::UnbindAll();
    }
}

void FieldMeshingEmitterNode::Emit3D(RenderContext& ctx, D3D11::VolumeTextureLease& colour,
                                     D3D11::VolumeTextureLease&)
{
    // The render target is what the slices are drawn into, so a volume without one is left
    // untouched.
    if (!colour || !colour->m_renderTarget)
        return;
    const FieldMeshingTimeGuard time(ctx);
    const auto& desc = colour->m_desc;
    m_gridWidth = int32_t(desc.width);
    m_gridHeight = int32_t(desc.height);
    m_gridDepth = int32_t(desc.depth);
    BaseShader* shader = BeginEmission(ctx, "Emit3D");
    // Each slice of the volume is drawn with the same quad and effect. The bindings are then
    // dropped for the same reason as in Emit2D.
    if (shader && DrawVolumeSlices(ctx, m_quadGeometry.Get(), shader, colour->m_renderTarget.Get(), desc.width,
                                   desc.height, desc.depth))
        BaseGeometry::UnbindAll();
}

void FieldMeshingEmitterNode::EmitLevelSet3D(RenderContext& ctx, D3D11::VolumeTextureLease& levelSet,
                                             D3D11::VolumeTextureLease&)
{
    if (!levelSet || !levelSet->m_renderTarget)
        return;
    const FieldMeshingTimeGuard time(ctx);
    const auto& desc = levelSet->m_desc;
    m_gridWidth = int32_t(desc.width);
    m_gridHeight = int32_t(desc.height);
    m_gridDepth = int32_t(desc.depth);
    // Differs from Emit3D only in the target and the technique.
    BaseShader* shader = BeginEmission(ctx, "Emit3DLevelSet");
    if (shader && DrawVolumeSlices(ctx, m_quadGeometry.Get(), shader, levelSet->m_renderTarget.Get(), desc.width,
                                   desc.height, desc.depth))
        BaseGeometry::UnbindAll();
}

// For callers without a velocity target: an empty lease fills the parameter, which the full
// overload ignores.
void FieldMeshingEmitterNode::EmitLevelSet2D(RenderContext& ctx, D3D11::RenderTargetLease& levelSet)
{
    D3D11::RenderTargetLease noVelocity;
    EmitLevelSet2D(ctx, levelSet, noVelocity);
}

// Passes an empty velocity lease in the same way as the 2D overload.
void FieldMeshingEmitterNode::EmitLevelSet3D(RenderContext& ctx, D3D11::VolumeTextureLease& levelSet)
{
    D3D11::VolumeTextureLease noVelocity;
    EmitLevelSet3D(ctx, levelSet, noVelocity);
}

} // namespace Halvenmark::Fwd
