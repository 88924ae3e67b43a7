/*
 * Steers particles as a flock on the GPU. Each ApplyForces call binds the step's parameters, sorts
 * the particles into a cubic cell grid, writes a goal and an obstacle record per particle slot,
 * and then runs one velocity pass that reads all of these together. The passes share one shader
 * and communicate through resources bound by semantic, so each helper relies on what earlier ones
 * left bound. The goal buffer outlives the step and serves the next one as its previous goals,
 * while the grid and obstacle resources are leased for a single call. The Kinect fade also
 * persists and shifts weight between mesh goals and plain node goals.
 */
#include "Fwd/Particles/Affectors/ParticleGPUFlockAffectorNode.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <utility>

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Meshing/ObjectSDFCache.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/ObjectSDFVolume.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Mocap/KinectSkeletonNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleFlockAffectorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

// A semantic the shader does not declare is skipped, so a missing parameter is no error here.
void SetVector(BaseShader& shader, const char* semantic, const Core::Vector3& value)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(value);
}

// A cleared cache buffer of one element of `stride` bytes per slot.
D3D11::StructuredBufferLease TakeClearedBuffer(uint32_t count, uint32_t stride)
{
    // Without a render cache the lease stays empty, as it does when the cache cannot supply a
    // buffer. Callers must test the result before use.
    D3D11::RenderTargetCache* cache = RenderCache();
    D3D11::StructuredBufferLease buffer;
    if (cache)
        buffer = cache->LeaseStructuredBuffer(count, stride, false, false);
    if (buffer)
        buffer->ClearUAVUint(0);
    return buffer;
}

// The folded one-thread-a-slot dispatch of the selected technique.
void DispatchOverSlots(BaseShader& shader, RenderContext& ctx, uint32_t capacity, const char* technique)
{
    // The slots are folded into a grid of groups by rows. DISPATCHGROUPCOUNT carries the row
    // width, which a thread needs to turn its two-dimensional group id back into a slot number. An
    // empty grid or a technique that cannot be selected skips the pass silently.
    const ParticleGPUAffectorNode::DispatchGrid grid = ParticleGPUAffectorNode::GetDispatchGrid(capacity);
    if (grid.m_groups == 0 || !SelectTechnique(shader, technique))
        return;
    SetUint(shader, "DISPATCHGROUPCOUNT", grid.m_groups);
    shader.Dispatch(ctx, grid.m_groups, grid.m_rows, 1);
}

// Splits the linked goals into two kinds: object nodes supply mesh surfaces, other nodes supply
// just a position. Null counts as no object.
bool IsObjectNode(const Core::BaseNode* node)
{
    return node && node->IsAKindOf(ObjectNode::m_nodeTypeId);
}

} // namespace

ParticleGPUFlockAffectorNode::ParticleGPUFlockAffectorNode()
    : AffectorEffect("ParticleGPUFlockAffectorNode/flockAffectorShader", kShaderName,
                     EmbeddedEffectText::kParticleFlockAffectorShaderSource)
{
    m_goalNodesInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    m_goalNodesInput.AddAllowedNodeType(ObjectNode::m_nodeTypeId);
    m_gridTransformInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    m_obstacleNodesInput.AddAllowedNodeType(ObjectNode::m_nodeTypeId);
    m_kinectSkeletonInput.AddAllowedNodeType(Scenegraph::KinectSkeletonNode::m_nodeTypeId);
    // Created only when render services exist. GetGoalMeshData tests m_current before using the
    // transforms, so a node built without a device still works up to that point.
    if (RenderServices::Current())
        (void)m_goalTransforms.Create();
}

ParticleGPUFlockAffectorNode::~ParticleGPUFlockAffectorNode()
{
    m_goalBuffer.Reset();
    m_goalTransforms.Release();
}

// Dropping the kept goals makes the next step bind PREVIOUSFLOCKGOALSVALID as 0, so the flock does
// not continue from goals of before the reset. The Kinect fade is left as it is.
void ParticleGPUFlockAffectorNode::ResetState()
{
    m_goalBuffer.Reset();
}

// This node's inputs come first and the base's follow in the remaining capacity, the reverse of
// the order in GetEnvelopes. Changing either order changes the index under which an entry is
// found.
int32_t ParticleGPUFlockAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Scenegraph::NodeInput* input :
         {&m_goalNodesInput, &m_gridTransformInput, &m_obstacleNodesInput, &m_kinectSkeletonInput})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + ParticleGPUAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUFlockAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUAffectorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_cellSize, &m_goalSeeking, &m_minGoalSeekThreshold, &m_maxGoalSeekThreshold, &m_avoidance, &m_cohesion,
          &m_alignment, &m_cohesionRadius, &m_avoidanceRadius, &m_visibilityAngle, &m_rotationLimit, &m_maxSpeed,
          &m_minSpeed, &m_slowdownAtGoalDistance, &m_goalMovementWeight, &m_kinectMotionThreshold,
          &m_meshGoalSeeking, &m_nullGoalSeeking, &m_weight})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// The stored resolution may be any integer. Both the bound parameters and the cell volumes take
// their size from this function, so the shader's grid size and the real volumes agree.
uint32_t ParticleGPUFlockAffectorNode::ClampGridResolution(int32_t stored)
{
    return uint32_t(std::clamp(stored, kMinGridResolution, kMaxGridResolution));
}

// Moves the fade by one step: up when the threshold value is above 1, down otherwise, including at
// exactly 1. The clamp keeps it usable as a blend factor, so a fade of 0.9 raised by 0.3 ends at
// 1.
float ParticleGPUFlockAffectorNode::StepKinectFade(float fade, float threshold, float timeStep)
{
    fade += threshold > 1.0f ? timeStep * kFadeInRate : -timeStep * kFadeOutRate;
    return std::clamp(fade, 0.0f, 1.0f);
}

bool ParticleGPUFlockAffectorNode::HasKinectSkeleton() const
{
    for (int32_t i = 0; i < m_kinectSkeletonInput.GetNumNodes(); ++i)
    {
        const Core::BaseNode* node = m_kinectSkeletonInput.GetNode(i);
        if (node && node->IsAKindOf(Scenegraph::KinectSkeletonNode::m_nodeTypeId))
            return true;
    }
    return false;
}

// Not a pure getter: with a skeleton linked it advances m_kinectFade by timeStep. Call it once per
// step, or the fade runs too fast.
ParticleGPUFlockAffectorNode::Parameters ParticleGPUFlockAffectorNode::ComputeParameters(float timeStep)
{
    Parameters p{};
    // A cell size of 0 (or NaN) would bind an infinite reciprocal.
    const float cellSize = m_cellSize.m_currentValue;
    // The comparison is false for NaN, so NaN takes the minimum too, as do zero and negative
    // sizes.
    p.m_cellSize = cellSize > kMinCellSize ? cellSize : kMinCellSize;
    p.m_invCellSize = 1.0f / p.m_cellSize;

    // Stays 1 without a skeleton. With one, the fade scales mesh goal seeking alone, and the floor
    // of kMinKinectFactor keeps that pull from vanishing entirely when the fade reaches 0.
    float factor = 1.0f;
    if (HasKinectSkeleton())
    {
        m_kinectFade = StepKinectFade(m_kinectFade, m_kinectMotionThreshold.m_currentValue, timeStep);
        factor = m_kinectFade > kMinKinectFactor ? m_kinectFade : kMinKinectFactor;
    }
    p.m_meshGoalSeeking = m_meshGoalSeeking.m_currentValue * factor;
    p.m_nullGoalSeeking = m_nullGoalSeeking.m_currentValue;
    p.m_weight = m_weight.m_currentValue;
    p.m_goalSeeking = m_goalSeeking.m_currentValue;
    p.m_minGoalSeeking = m_minGoalSeekThreshold.m_currentValue;
    p.m_maxGoalSeeking = m_maxGoalSeekThreshold.m_currentValue;
    p.m_avoidance = m_avoidance.m_currentValue;
    p.m_cohesion = m_cohesion.m_currentValue;
    p.m_alignment = m_alignment.m_currentValue;
    // The envelope is in degrees per second and the shader gets radians for this step. A limit of
    // 90 with a step of 1/30 s allows 3 degrees, about 0.052 radians.
    p.m_rotationAngleLimit = float(double(m_rotationLimit.m_currentValue) * double(timeStep) * kDegreesToRadians);
    p.m_cohesionRadius = m_cohesionRadius.m_currentValue;
    p.m_avoidanceRadius = m_avoidanceRadius.m_currentValue;
    // Bound as a cosine so that a dot product of unit vectors can be compared directly, without an
    // inverse cosine per neighbour. An angle of 60 degrees gives 0.5, and wider angles give
    // smaller values.
    p.m_visibilityCosAngle = float(std::cos(double(m_visibilityAngle.m_currentValue) * kDegreesToRadians));
    p.m_maxSpeed = m_maxSpeed.m_currentValue;
    // Keeps the pair ordered when the envelopes cross: a minimum of 5 with a maximum of 3 binds 3
    // for both.
    p.m_minSpeed = std::min(m_minSpeed.m_currentValue, m_maxSpeed.m_currentValue);
    // Despite its name the field holds a reciprocal: a distance of 4 becomes 0.25, provided the
    // floor lies below 4. The floor prevents a division by zero.
    p.m_slowdownAtGoalDistance = 1.0f / std::max(m_slowdownAtGoalDistance.m_currentValue, kMinSlowdownDistance);
    p.m_goalMovementWeight = std::clamp(m_goalMovementWeight.m_currentValue, 0.0f, 1.0f);
    p.m_gridResolution = ClampGridResolution(m_gridResolution);
    return p;
}

// Must run before the other passes of a step, since they read these values, and before
// BuildGoalBuffer, which weighs null goals with the fade advanced here.
void ParticleGPUFlockAffectorNode::BindParameters(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader)
{
    const Parameters p = ComputeParameters(ctx.m_timeStep);
    SetFloat(shader, "CELLSIZE", p.m_cellSize);
    SetFloat(shader, "INVCELLSIZE", p.m_invCellSize);
    SetFloat(shader, "MESHGOALSEEKING", p.m_meshGoalSeeking);
    SetFloat(shader, "NULLGOALSEEKING", p.m_nullGoalSeeking);
    SetFloat(shader, "WEIGHT", p.m_weight);
    SetFloat(shader, "GOALSEEKING", p.m_goalSeeking);
    SetFloat(shader, "MINGOALSEEKING", p.m_minGoalSeeking);
    SetFloat(shader, "MAXGOALSEEKING", p.m_maxGoalSeeking);
    SetFloat(shader, "AVOIDANCE", p.m_avoidance);
    SetFloat(shader, "COHESION", p.m_cohesion);
    SetFloat(shader, "ALIGNMENT", p.m_alignment);
    SetFloat(shader, "ROTATIONANGLELIMIT", p.m_rotationAngleLimit);
    SetFloat(shader, "COHESIONRADIUS", p.m_cohesionRadius);
    SetFloat(shader, "AVOIDANCERADIUS", p.m_avoidanceRadius);
    SetFloat(shader, "VISIBILITYCOSANGLETHRESHOLD", p.m_visibilityCosAngle);
    SetFloat(shader, "MAXSPEED", p.m_maxSpeed);
    SetFloat(shader, "MINSPEED", p.m_minSpeed);
    SetFloat(shader, "SLOWDOWNATGOALDISTANCE", p.m_slowdownAtGoalDistance);
    SetFloat(shader, "GOALMOVEMENTWEIGHT", p.m_goalMovementWeight);
    SetUint(shader, "IS2D", m_is2D != 0 ? 1u : 0u);
    // One resolution serves all three sides, so the grid is always a cube of cells. Its
    // proportions in space come from the grid matrix below.
    const uint32_t r = p.m_gridResolution;
    const float size = float(r);
    SetVector(shader, "GRIDSIZE", Core::Vector3(size, size, size));
    SetVector(shader, "INVGRIDSIZE", Core::Vector3(1.0f / size, 1.0f / size, 1.0f / size));
    SetUint(shader, "GRIDWIDTH", r);
    SetUint(shader, "GRIDHEIGHT", r);
    SetUint(shader, "GRIDDEPTH", r);
    // The kernels work in the particles' space.
    const auto* gridNode = dynamic_cast<const Scenegraph::BaseNode*>(m_gridTransformInput.GetNode(0));
    // A linked transform node places the grid; without one the affector's own world matrix does.
    // Either is first taken into the particle system's space.
    const Core::Matrix grid = InSystemSpace(gridNode ? gridNode->m_worldMatrix : m_worldMatrix, buffers.m_system);
    Core::Matrix inverseGrid;
    inverseGrid.Invert(grid, false);
    shader.SetMatrixParam("GRIDTOWORLDTRANSFORM", grid);
    shader.SetMatrixParam("WORLDTOGRIDTRANSFORM", inverseGrid);
    BindLifeEffectCoeffs(shader, m_lifeEffectCoeffs);
}

// Builds per-cell particle lists as a counting sort: count the particles of each cell, turn the
// counts into start offsets, then write the particle indices into their cells' ranges. Returns
// false with all leases given back if one of them fails. On success the counts, offsets and
// indices remain bound for reading, and the caller must unbind them and release the grid.
bool ParticleGPUFlockAffectorNode::BuildCells(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader,
                                              uint32_t resolution, CellGrid& grid)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache || resolution == 0)
        return false;
    const uint32_t capacity = buffers.m_capacity;
    grid.m_resolution = resolution;
    grid.m_counts = cache->LeaseVolumeTexture(resolution, resolution, resolution, Format::R32_Uint, Format::R32_Uint,
                                              1, true);
    grid.m_offsets = cache->LeaseVolumeTexture(resolution, resolution, resolution, Format::R32_Uint, Format::R32_Uint,
                                               1, true);
    // One index per particle slot is enough because a particle is listed in a single cell. The
    // minimum of 1 avoids asking for a buffer with no elements when the capacity is 0.
    grid.m_indices = TakeClearedBuffer(std::max(capacity, 1u), sizeof(uint32_t));
    grid.m_counter = TakeClearedBuffer(kCounterWords, sizeof(uint32_t));
    if (!grid.m_counts || !grid.m_offsets || !grid.m_indices || !grid.m_counter)
    {
        ReleaseCells(grid);
        return false;
    }
    ComputeProfileLabel label("GenerateFlockCells");
    // The volumes are leased and may hold an earlier user's contents, so they are cleared before
    // they are accumulated into.
    grid.m_counts->ClearUAVUint(0);
    grid.m_offsets->ClearUAVUint(0);
    // Cells pass in blocks of 4 x 4 x 4, the last block of a side partly
    // outside the grid when the side is no multiple of 4.
    const uint32_t cellGroups = (resolution + kCellGroupEdge - 1) / kCellGroupEdge;

    SetWritableVolume(shader, "RWCELLCOUNTBUFFER", grid.m_counts);
    SetWritableVolume(shader, "RWCELLOFFSETBUFFER", grid.m_offsets);
    SetWritable(shader, "RWCOUNTERBUFFER", grid.m_counter);
    DispatchOverSlots(shader, ctx, capacity, "GenerateCellCounts");

    // Direct3D 11 does not let a resource be bound for writing and reading at once. The write
    // binding therefore goes before the same volume is bound as input, here and in the later
    // passes.
    SetWritableVolume(shader, "RWCELLCOUNTBUFFER", nullptr);
    SetReadableVolume(shader, "CELLCOUNTBUFFER", grid.m_counts);
    // The group count is rounded up so that the last cells are covered: a resolution of 30 gives
    // (30 + 3) / 4 = 8 groups a side, spanning 32 cells. The pass reads the finished counts and
    // writes the offsets.
    if (SelectTechnique(shader, "GenerateCellOffsets"))
        shader.Dispatch(ctx, cellGroups, cellGroups, cellGroups);
    SetReadableVolume(shader, "CELLCOUNTBUFFER", nullptr);
    SetWritableVolume(shader, "RWCELLOFFSETBUFFER", nullptr);
    SetWritable(shader, "RWCOUNTERBUFFER", nullptr);

    // The first counts have served their purpose once the offsets exist. Clearing them lets the
    // fill pass count again from zero, giving each particle its place after the start of its cell.
    // The volume ends up holding counts for the velocity pass.
    grid.m_counts->ClearUAVUint(0);
    SetWritable(shader, "RWCELLINDEXBUFFER", grid.m_indices);
    SetWritableVolume(shader, "RWCELLCOUNTBUFFER", grid.m_counts);
    SetReadableVolume(shader, "CELLOFFSETBUFFER", grid.m_offsets);
    DispatchOverSlots(shader, ctx, capacity, "FillCells");
    SetWritableVolume(shader, "RWCELLCOUNTBUFFER", nullptr);

    SetReadableVolume(shader, "CELLCOUNTBUFFER", grid.m_counts);
    // Threads of the fill pass reach a cell in no fixed order, so the order of its indices can
    // differ between runs. Deterministic systems pay for an extra sort; others skip it.
    if (buffers.m_deterministic && SelectTechnique(shader, "SortIndices"))
        shader.Dispatch(ctx, cellGroups, cellGroups, cellGroups);
    SetWritable(shader, "RWCELLINDEXBUFFER", nullptr);
    SetReadable(shader, "CELLINDEXBUFFER", grid.m_indices);
    return true;
}

// Also called on a partly filled grid, when BuildCells failed to obtain one of the leases.
void ParticleGPUFlockAffectorNode::ReleaseCells(CellGrid& grid)
{
    grid.m_counts.Reset();
    grid.m_offsets.Reset();
    grid.m_indices.Reset();
    grid.m_counter.Reset();
}

// Collects the positions of goal nodes that are not objects, in the affector's space. Null links
// and objects take up no slot, and nodes beyond kMaxNullGoals are ignored in link order.
ParticleGPUFlockAffectorNode::NullGoals ParticleGPUFlockAffectorNode::GatherNullGoals() const
{
    NullGoals goals;
    Core::Matrix toAffector;
    toAffector.Invert(m_worldMatrix, false);
    for (int32_t i = 0; i < m_goalNodesInput.GetNumNodes() && goals.m_count < kMaxNullGoals; ++i)
    {
        const Core::BaseNode* node = m_goalNodesInput.GetNode(i);
        if (!node || IsObjectNode(node))
            continue;
        Core::Vector3 local;
        Core::Vector3TransformPoint(local, node->m_worldMatrix.GetTranslation(), toAffector);
        // The 1 in w is a placeholder; WeighNullGoals overwrites it before the goals are bound.
        goals.m_goals[goals.m_count++] = Core::Vector4(local.x, local.y, local.z, 1.0f);
    }
    return goals;
}

// Decides how null goals share the flock with mesh goals. Without mesh goals they count fully;
// with mesh goals and no skeleton they count 0. With both, they take what the fade leaves: a fade
// of 0.25 gives 0.75. The result is multiplied by kNullGoalScale.
void ParticleGPUFlockAffectorNode::WeighNullGoals(NullGoals& goals, bool meshGoals, bool skeleton, float kinectFade)
{
    const float w = !meshGoals ? 1.0f : (skeleton ? 1.0f - kinectFade : 0.0f);
    for (int32_t i = 0; i < goals.m_count; ++i)
        goals.m_goals[i].w = kNullGoalScale * w;
}

// Finds or creates the mesh data for the linked objects and refreshes their transforms. Returns
// null when no object is linked or no vertex buffer exists, which the caller treats as having no
// mesh goals.
ParticleGPUMeshData* ParticleGPUFlockAffectorNode::GetGoalMeshData(RenderContext& ctx, ParticleBufferSet& buffers,
                                                                   const Core::Matrix& transform)
{
    std::vector<ParticleGPUMeshData::ObjectRef> objects;
    const int32_t found = ParticleGPUMeshData::CollectObjects(m_goalNodesInput, objects);
    // CollectObjects can report more objects than the mesh data takes; the extra ones are dropped
    // from the end of the list.
    const int32_t count = std::min(found, ParticleGPUMeshData::kMaxObjects);
    if (count <= 0)
        return nullptr;
    ParticleGPUMeshData* data = ParticleGPUMeshData::FindOrCreate(objects.data(), count, 0,
                                                                  std::max(buffers.m_capacity, kMeshGoalMinBudget));
    if (!data || !data->m_vertexBuffer)
        return nullptr;
    // The caller passes the particle system's world matrix, so its inverse brings the objects into
    // the space the particles live in.
    Core::Matrix inverse;
    inverse.Invert(transform, false);
    if (m_goalTransforms.m_current)
        data->Update(m_goalTransforms, ctx, inverse, objects.data(), count);
    data->WriteMaterials();
    return data;
}

// Writes one goal per particle slot, mesh goals first and null goals second, into the same buffer.
// An empty lease means the buffer could not be had. Without usable goals the buffer comes back
// cleared, and the step still runs on the flocking terms.
D3D11::StructuredBufferLease ParticleGPUFlockAffectorNode::BuildGoalBuffer(RenderContext& ctx,
                                                                           ParticleBufferSet& buffers,
                                                                           BaseShader& shader)
{
    const uint32_t capacity = buffers.m_capacity;
    // A negative mode binds as 0 instead of wrapping to a huge unsigned value.
    SetUint(shader, "FLOCKGOALALLOCATIONMODE", uint32_t(std::max(m_goalAllocationMode, 0)));
    D3D11::StructuredBufferLease goals = TakeClearedBuffer(std::max(capacity, 1u), kGoalStride);
    if (!goals)
        return {};
    SetWritable(shader, "RWFLOCKGOALBUFFER", goals);

    bool mesh = false;
    bool anyObject = false;
    for (int32_t i = 0; i < m_goalNodesInput.GetNumNodes() && !anyObject; ++i)
        anyObject = IsObjectNode(m_goalNodesInput.GetNode(i));
    if (anyObject)
    {
        const Core::Matrix system = buffers.m_system ? buffers.m_system->m_worldMatrix : Core::Matrix();
        ParticleGPUMeshData* data = GetGoalMeshData(ctx, buffers, system);
        D3D11::StructuredBuffer* vertices = nullptr;
        D3D11::StructuredBuffer* normals = nullptr;
        // Fills both pointers on success. If it fails, mesh stays false and the null goals below
        // get full weight, so the flock still has something to seek.
        if (data && data->GenerateVertexPositions(vertices, normals, ctx, shader))
        {
            SetReadable(shader, "MESHVERTEXBUFFER", data->m_vertexBuffer.Get());
            SetReadable(shader, "MESHTRIANGLEBUFFER", data->m_sampleBuffer.Get());
            SetReadable(shader, "VERTEXBUFFER", vertices);
            SetReadable(shader, "NORMALBUFFER", normals);
            SetUint(shader, "MESHVERTEXCOUNT", data->m_vertexCount);
            // The goals are kept in the affector's space: with the context
            // at the affector's world matrix, WORLDINVERSE takes them there.
            const Core::Matrix saved = ctx.m_worldMatrix;
            ctx.m_worldMatrix = m_worldMatrix;
            ctx.UpdateWorldMatrices();
            DispatchOverSlots(shader, ctx, capacity, "CalculateMeshFlockGoals");
            // Restored before the null goal pass and everything after it, which run with the
            // matrix set up in ApplyForces.
            ctx.m_worldMatrix = saved;
            ctx.UpdateWorldMatrices();
            // The mesh buffers are unbound here so that later passes do not read them through the
            // same semantics.
            for (const char* semantic : {"MESHVERTEXBUFFER", "MESHTRIANGLEBUFFER", "VERTEXBUFFER", "NORMALBUFFER"})
                SetReadable(shader, semantic, nullptr);
            mesh = true;
        }
    }

    NullGoals nullGoals = GatherNullGoals();
    if (nullGoals.m_count > 0 && shader.GetTechniqueByName("CalculateFlockGoals"))
    {
        // Uses the fade already advanced by ComputeParameters in this step, so mesh and null goals
        // are blended from the same value.
        WeighNullGoals(nullGoals, mesh, HasKinectSkeleton(), m_kinectFade);
        if (D3D11::ShaderParam* param = shader.GetParamBySemantic("FLOCKGOALPOSITIONS"))
            param->Set(nullGoals.m_goals, uint32_t(nullGoals.m_count));
        SetUint(shader, "NUMFLOCKGOALPOSTIIONS", uint32_t(nullGoals.m_count));
        DispatchOverSlots(shader, ctx, capacity, "CalculateFlockGoals");
    }
    SetWritable(shader, "RWFLOCKGOALBUFFER", nullptr);
    return goals;
}

// Only the first linked node is used, and only if it is an object with an object layer. An empty
// lease means failure and stops the velocity pass; having no obstacle returns a cleared buffer, so
// the flock keeps moving.
D3D11::StructuredBufferLease ParticleGPUFlockAffectorNode::BuildObstacleBuffer(RenderContext& ctx,
                                                                               ParticleBufferSet& buffers,
                                                                               BaseShader& shader)
{
    D3D11::StructuredBufferLease obstacles = TakeClearedBuffer(std::max(buffers.m_capacity, 1u), kGoalStride);
    // Set to 0 up front so that each early return below leaves obstacles switched off. It becomes
    // 1 only after the obstacle pass has been issued.
    SetUint(shader, "OBSTACLEVALID", 0u);
    if (!obstacles)
        return {};
    const Core::BaseNode* first = m_obstacleNodesInput.GetNode(0);
    if (!IsObjectNode(first))
        return obstacles;
    const auto* node = static_cast<const ObjectNode*>(first);
    auto* layer = dynamic_cast<ObjectLayer*>(node->GetActiveLayer());
    if (!layer)
        return obstacles;
    // A distance field stored on the layer is preferred. Otherwise one of kObstacleFieldSize per
    // side is taken from the cache or created there; if that fails too, there is no obstacle this
    // step.
    ObjectSDFVolume* field = layer->m_storedSDF;
    if (!field || !field->m_distanceField)
        field = ObjectSDFCache::FindOrCreate(layer, kObstacleFieldSize, kObstacleFieldSize, kObstacleFieldSize);
    if (!field || !field->m_distanceField)
        return obstacles;
    // The field brings its object-to-field matrix. The other three are derived from it and the
    // node's placement, so each pair of bound matrices is mutually inverse.
    const Core::Matrix& objectToField = field->m_sdfTransform;
    Core::Matrix fieldToObject;
    fieldToObject.Invert(objectToField, false);
    // The particles' space stands for the world in the kernels.
    const Core::Matrix fieldToWorld = fieldToObject * InSystemSpace(node->m_worldMatrix, buffers.m_system);
    Core::Matrix worldToField;
    worldToField.Invert(fieldToWorld, false);
    SetReadableVolume(shader, "SDFTEXTURE", field->m_distanceField);
    shader.SetMatrixParam("OBJECTTOSDFTRANSFORM", objectToField);
    shader.SetMatrixParam("SDFTOOBJECTTRANSFORM", fieldToObject);
    shader.SetMatrixParam("SDFTOWORLDTRANSFORM", fieldToWorld);
    shader.SetMatrixParam("WORLDTOSDFTRANSFORM", worldToField);
    SetWritable(shader, "RWOBSTACLEBUFFER", obstacles);
    DispatchOverSlots(shader, ctx, buffers.m_capacity, "CalculateMeshObstacle");
    SetWritable(shader, "RWOBSTACLEBUFFER", nullptr);
    SetReadableVolume(shader, "SDFTEXTURE", nullptr);
    SetUint(shader, "OBSTACLEVALID", 1u);
    return obstacles;
}

// Runs one flocking step. The order matters: parameters first because they advance the fade, then
// the cells, goals and obstacles, and last the velocity pass that reads them all.
void ParticleGPUFlockAffectorNode::ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers)
{
    BaseShader* shader = GetCurrentShader();
    if (!shader)
        return;
    // Goals are matched to particles by slot, so a kept buffer of another capacity cannot be
    // paired with the present slots and is dropped.
    if (m_goalBuffer && m_goalBuffer->m_elementCount != buffers.m_capacity)
        m_goalBuffer.Reset();
    // A named local, so that it lasts for the whole call and covers all passes below.
    const ParticleAffectorLocalSpace space(ctx, InSystemSpace(m_worldMatrix, buffers.m_system));
    BindParticleBuffers(buffers, *shader);
    BindParameters(ctx, buffers, *shader);

    CellGrid grid;
    // Nothing has been leased for goals yet, and BuildCells has released its own leases. The goals
    // kept from the previous step survive a failed grid.
    if (!BuildCells(ctx, buffers, *shader, ClampGridResolution(m_gridResolution), grid))
        return;
    D3D11::StructuredBufferLease goals = BuildGoalBuffer(ctx, buffers, *shader);
    D3D11::StructuredBufferLease obstacles = BuildObstacleBuffer(ctx, buffers, *shader);
    // Both buffers are needed by the velocity pass. If either is missing, velocities stay
    // unchanged this step, but the unbinding and release below still happen.
    if (goals && obstacles)
    {
        // The particle buffers again: the goal passes may have bound others
        // by the same semantics.
        BindParticleBuffers(buffers, *shader);
        SetReadable(*shader, "FLOCKGOALBUFFER", goals);
        SetReadable(*shader, "PREVIOUSFLOCKGOALBUFFER", m_goalBuffer);
        // Tells the shader whether the previous goals can be read; on the first step and after a
        // reset there are none.
        SetUint(*shader, "PREVIOUSFLOCKGOALSVALID", m_goalBuffer ? 1u : 0u);
        SetReadable(*shader, "OBSTACLEBUFFER", obstacles);
        SetReadableVolume(*shader, "CELLCOUNTBUFFER", grid.m_counts);
        SetReadableVolume(*shader, "CELLOFFSETBUFFER", grid.m_offsets);
        SetReadable(*shader, "CELLINDEXBUFFER", grid.m_indices);
        ComputeProfileLabel label("EvaluateFlocking");
        DispatchOverSlots(*shader, ctx, buffers.m_capacity, "UpdateVelocities");
    }
    // Unbound before the leases move or go back, so the shader holds no buffer that the cache may
    // hand to another user.
    for (const char* semantic : {"FLOCKGOALBUFFER", "PREVIOUSFLOCKGOALBUFFER", "OBSTACLEBUFFER", "CELLINDEXBUFFER"})
        SetReadable(*shader, semantic, nullptr);
    SetReadableVolume(*shader, "CELLCOUNTBUFFER", nullptr);
    SetReadableVolume(*shader, "CELLOFFSETBUFFER", nullptr);
    // This step's goals become the next step's previous ones and replace the older buffer. If they
    // could not be built, the kept lease becomes empty and the next step starts without a history.
    m_goalBuffer = std::move(goals);
    obstacles.Reset();
    ReleaseCells(grid);
}

} // namespace Halvenmark::Fwd
