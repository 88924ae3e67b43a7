// The flock affector. Every force pass the live particles of the affected
// emitters are sorted into a uniform grid by counting: a count per cell, an
// offset per cell (a prefix sum within each 4 x 4 x 4 block of cells, the
// blocks placed one after another by an atomic counter), then each particle
// writes its index into its cell's range. Cells wrap around the grid, so
// every particle has a cell wherever it flies; particles that share a cell
// without being near are told apart by their distance. When the particle set
// is deterministic each cell's list is sorted by index, so the neighbour sums
// come in a repeatable order.
//
// A particle then steers by the particles of its own cell and of the six
// cells beside it (CellNeighbourOffsets): away from those closer than the
// avoidance radius, towards the centre and the mean heading of those within
// the cohesion radius, counting only those inside its visibility cone; and
// towards its goal. Goal records (one per particle slot, in the affector's
// space): w > 0 a node goal of weight w / 0.05, w < 0 a point on a goal
// object's surface, 0 no goal. Obstacle records: the outward normal of the
// obstacle's distance field at the particle and the distance to it; a zero
// normal is no obstacle. The new heading turns by at most the rotation limit
// and its speed stays within the band; what is written is the step that
// takes the particle from its own velocity to the flock's.

#include "ParticleShaderStructures.h"
#include "ParticleAffectorFunctions.h"

#define CELL_GROUP_EDGE 4
#define CELL_GROUP_CELLS 64
#define MAX_NULL_GOALS 16
#define NULL_GOAL_SCALE 0.05
// Neighbours one particle looks at, at most, its own cell's first: a flock
// member heeds its nearest few, and a dense crowd costs no more than this.
#define MAX_NEIGHBOURS 64
#define MIN_DISTANCE 1e-6
#define MIN_SPEED_EPSILON 1e-6
// Far-away particles are kept to coordinates integers can hold.
#define MAX_GRID_COORDINATE 1e7

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float4x4 GridToWorldTransform : GRIDTOWORLDTRANSFORM;
float4x4 WorldToGridTransform : WORLDTOGRIDTRANSFORM;
float4x4 SDFToWorldTransform : SDFTOWORLDTRANSFORM;
float4x4 WorldToSDFTransform : WORLDTOSDFTRANSFORM;
float4x4 SDFToObjectTransform : SDFTOOBJECTTRANSFORM;
float4x4 ObjectToSDFTransform : OBJECTTOSDFTRANSFORM;
float3 GridSize : GRIDSIZE;
uint GridWidth : GRIDWIDTH;
uint GridHeight : GRIDHEIGHT;
uint GridDepth : GRIDDEPTH;
float GoalSeeking : GOALSEEKING;
float MinGoalSeeking : MINGOALSEEKING;
float MaxGoalSeeking : MAXGOALSEEKING;
float Avoidance : AVOIDANCE;
float Cohesion : COHESION;
float Alignment : ALIGNMENT;
float RotationAngleLimit : ROTATIONANGLELIMIT;
float CohesionRadius : COHESIONRADIUS;
float AvoidanceRadius : AVOIDANCERADIUS;
float VisibilityCosAngleThreshold : VISIBILITYCOSANGLETHRESHOLD;
float MaxSpeed : MAXSPEED;
float MinSpeed : MINSPEED;
float SlowdownAtGoalDistance : SLOWDOWNATGOALDISTANCE;
float GoalMovementWeight : GOALMOVEMENTWEIGHT;
float MeshGoalSeeking : MESHGOALSEEKING;
float NullGoalSeeking : NULLGOALSEEKING;
float CellSize : CELLSIZE;
float InvCellSize : INVCELLSIZE;
uint Is2D : IS2D;
uint FlockGoalAllocationMode : FLOCKGOALALLOCATIONMODE;
float TimeDelta : TIMEDELTA;
uint MaxNumParticles : MAXNUMPARTICLES;
uint NumFlockGoalPositions : NUMFLOCKGOALPOSTIIONS;
uint LayerVertex0 : LAYERVERTEX0;
uint LayerVertexCount : LAYERVERTEXCOUNT;
uint MeshVertexCount : MESHVERTEXCOUNT;
uint PreviousGoalsValid : PREVIOUSFLOCKGOALSVALID;
uint ObstacleValid : OBSTACLEVALID;
float Weight : WEIGHT;
float4 FlockGoalPositions[MAX_NULL_GOALS] : FLOCKGOALPOSITIONS;

static const int3 CellNeighbourOffsets[6] = {
    int3(-1, 0, 0), int3(1, 0, 0), int3(0, -1, 0), int3(0, 1, 0), int3(0, 0, -1), int3(0, 0, 1)};

struct MeshVertex
{
    float3 m_position;
    uint m_colour;
    float2 m_uv;
    uint m_indices;
    uint m_weights;
    float m_fertilizerValue;
    uint m_objectIndex;
    uint m_materialIndex;
    uint m_originalVertexIndex;
};

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<float4> MotionBuffer : MOTIONBUFFER;
StructuredBuffer<float> WeightBuffer : WEIGHTBUFFER;
RWTexture3D<uint> RWCellCountBuffer : RWCELLCOUNTBUFFER;
RWTexture3D<uint> RWCellOffsetBuffer : RWCELLOFFSETBUFFER;
RWStructuredBuffer<uint> RWCounterBuffer : RWCOUNTERBUFFER;
RWStructuredBuffer<uint> RWCellIndexBuffer : RWCELLINDEXBUFFER;
Texture3D<uint> CellCountBuffer : CELLCOUNTBUFFER;
Texture3D<uint> CellOffsetBuffer : CELLOFFSETBUFFER;
StructuredBuffer<uint> CellIndexBuffer : CELLINDEXBUFFER;
StructuredBuffer<MeshVertex> MeshVertexBuffer : MESHVERTEXBUFFER;
StructuredBuffer<float4> DeformedVertexBuffer : DEFORMEDVERTEXBUFFER;
RWStructuredBuffer<float4> RWVertexBuffer : RWVERTEXBUFFER;
StructuredBuffer<float4> VertexBuffer : VERTEXBUFFER;
RWStructuredBuffer<float4> RWFlockGoalBuffer : RWFLOCKGOALBUFFER;
StructuredBuffer<float4> FlockGoalBuffer : FLOCKGOALBUFFER;
StructuredBuffer<float4> PreviousFlockGoalBuffer : PREVIOUSFLOCKGOALBUFFER;
RWStructuredBuffer<float4> RWObstacleBuffer : RWOBSTACLEBUFFER;
StructuredBuffer<float4> ObstacleBuffer : OBSTACLEBUFFER;
Texture3D<float> SDFTexture : SDFTEXTURE;
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER;

SamplerState SDFSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

groupshared uint gs_cellCounts[CELL_GROUP_CELLS];
groupshared uint gs_blockBase;

uint3 GridCells()
{
    return uint3(max(GridWidth, 1u), max(GridHeight, 1u), max(GridDepth, 1u));
}

uint NumSlots()
{
    uint count = 0;
    uint stride = 0;
    PositionLifeBuffer.GetDimensions(count, stride);
    return min(count, MaxNumParticles);
}

// Whether the slot takes part in the flock.
bool IsFlockMember(uint i, out float4 positionLife)
{
    positionLife = PositionLifeBuffer[i];
    return positionLife.w > 0.0 && AffectsEmitter(PropertyBuffer[i].m_materialIndex);
}

// The cell of a point, wrapped into the grid (a NaN lands in some cell,
// never outside).
uint3 WrapCell(int3 cell)
{
    const int3 cells = int3(GridCells());
    const int3 wrapped = ((cell % cells) + cells) % cells;
    return min(uint3(max(wrapped, int3(0, 0, 0))), GridCells() - 1);
}

int3 CellCoordinates(float3 position)
{
    const float3 g = mul(float4(position, 1.0), WorldToGridTransform).xyz * InvCellSize + GridSize * 0.5;
    return int3(clamp(floor(g), -MAX_GRID_COORDINATE, MAX_GRID_COORDINATE));
}

uint3 CellOf(float3 position)
{
    return WrapCell(CellCoordinates(position));
}

// A particle's own velocity: what it moved last step, else what it carries.
float3 HeadingVelocity(uint i)
{
    const float3 carried = VelocityTimeBuffer[i].xyz;
    if (TimeDelta <= MIN_DISTANCE)
        return carried;
    const float3 moved = MotionBuffer[i].xyz / TimeDelta;
    return dot(moved, moved) > MIN_SPEED_EPSILON * MIN_SPEED_EPSILON ? moved : carried;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateCellCounts(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    float4 p;
    if (i >= NumSlots() || !IsFlockMember(i, p))
        return;
    InterlockedAdd(RWCellCountBuffer[CellOf(p.xyz)], 1);
}

// One group a block of 4 x 4 x 4 cells: the block's cells take consecutive
// ranges in x, y, z order, the block's place comes from the counter.
[numthreads(CELL_GROUP_EDGE, CELL_GROUP_EDGE, CELL_GROUP_EDGE)]
void CSGenerateCellOffsets(uint3 id : SV_DispatchThreadID, uint3 local : SV_GroupThreadID)
{
    const uint slot = local.x + CELL_GROUP_EDGE * (local.y + CELL_GROUP_EDGE * local.z);
    const bool inside = all(id < GridCells());
    gs_cellCounts[slot] = inside ? CellCountBuffer.Load(int4(id, 0)) : 0;
    GroupMemoryBarrierWithGroupSync();
    if (slot == 0)
    {
        uint total = 0;
        for (uint k = 0; k < CELL_GROUP_CELLS; ++k)
        {
            const uint count = gs_cellCounts[k];
            gs_cellCounts[k] = total;
            total += count;
        }
        uint base = 0;
        InterlockedAdd(RWCounterBuffer[0], total, base);
        gs_blockBase = base;
    }
    GroupMemoryBarrierWithGroupSync();
    if (inside)
        RWCellOffsetBuffer[id] = gs_blockBase + gs_cellCounts[slot];
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSFillCells(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    float4 p;
    const uint slots = NumSlots();
    if (i >= slots || !IsFlockMember(i, p))
        return;
    const uint3 cell = CellOf(p.xyz);
    uint place = 0;
    InterlockedAdd(RWCellCountBuffer[cell], 1, place);
    const uint at = CellOffsetBuffer.Load(int4(cell, 0)) + place;
    uint indices = 0;
    uint stride = 0;
    RWCellIndexBuffer.GetDimensions(indices, stride);
    if (at < indices)
        RWCellIndexBuffer[at] = i;
}

// Each cell's list in ascending particle order (insertion sort: cells hold
// few particles).
[numthreads(CELL_GROUP_EDGE, CELL_GROUP_EDGE, CELL_GROUP_EDGE)]
void CSSortIndices(uint3 id : SV_DispatchThreadID)
{
    if (any(id >= GridCells()))
        return;
    uint indices = 0;
    uint stride = 0;
    RWCellIndexBuffer.GetDimensions(indices, stride);
    const uint first = CellOffsetBuffer.Load(int4(id, 0));
    const uint end = min(first + CellCountBuffer.Load(int4(id, 0)), indices);
    for (uint k = first + 1; k < end; ++k)
    {
        const uint value = RWCellIndexBuffer[k];
        uint j = k;
        while (j > first && RWCellIndexBuffer[j - 1] > value)
        {
            RWCellIndexBuffer[j] = RWCellIndexBuffer[j - 1];
            --j;
        }
        RWCellIndexBuffer[j] = value;
    }
}

// The merged goal vertices of one object in world space (deformed when the
// object's deformation is bound). Goals need no normals, and the effect's
// eight unordered-access slots are all taken, so the normals stay as cleared.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateVertexPositions(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= LayerVertexCount)
        return;
    const uint v = LayerVertex0 + id.x;
    uint outputs = 0;
    uint stride = 0;
    RWVertexBuffer.GetDimensions(outputs, stride);
    if (v >= outputs)
        return;
    const MeshVertex source = MeshVertexBuffer[v];
    float3 position = source.m_position;
    uint deformed = 0;
    DeformedVertexBuffer.GetDimensions(deformed, stride);
    if (source.m_originalVertexIndex < deformed)
        position = DeformedVertexBuffer[source.m_originalVertexIndex].xyz;
    RWVertexBuffer[v] = float4(mul(float4(position, 1.0), World).xyz, float(source.m_objectIndex));
}

// The particle's pick among `count` goals: at random for its life, or by
// its emitter.
uint GoalChoice(uint i, uint count)
{
    const ParticlePropertiesElement properties = PropertyBuffer[i];
    if (FlockGoalAllocationMode == 1)
        return (properties.m_materialIndex & PARTICLE_MATERIAL_MASK) % count;
    const uint r = uint(NormalisedRand(ParticleSeed(i, properties)) * float(count));
    return min(r, count - 1);
}

// A surface point per slot: one of the goal objects' vertices, in the
// affector's space (WORLDINVERSE takes world points there for this pass).
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSCalculateMeshFlockGoals(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    uint goals = 0;
    uint stride = 0;
    RWFlockGoalBuffer.GetDimensions(goals, stride);
    uint vertices = 0;
    VertexBuffer.GetDimensions(vertices, stride);
    vertices = min(vertices, MeshVertexCount);
    if (i >= min(goals, NumSlots()) || vertices == 0)
        return;
    const float3 world = VertexBuffer[GoalChoice(i, vertices)].xyz;
    RWFlockGoalBuffer[i] = float4(mul(float4(world, 1.0), WorldInverse).xyz, -1.0);
}

// The node goals: a particle without a surface goal takes its node goal; one
// with a surface goal takes it over with the node goal's share of weight.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSCalculateFlockGoals(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    uint goals = 0;
    uint stride = 0;
    RWFlockGoalBuffer.GetDimensions(goals, stride);
    const uint count = min(NumFlockGoalPositions, (uint)MAX_NULL_GOALS);
    if (i >= min(goals, NumSlots()) || count == 0)
        return;
    const float4 goal = FlockGoalPositions[GoalChoice(i, count)];
    const float4 current = RWFlockGoalBuffer[i];
    if (current.w < 0.0)
    {
        const float share = saturate(goal.w / NULL_GOAL_SCALE);
        const float pick = NormalisedRand(ParticleSeed(i, PropertyBuffer[i]) + 7);
        if (pick >= share)
            return;
    }
    RWFlockGoalBuffer[i] = goal;
}

// The obstacle's outward normal (in the particles' space) and distance at
// each particle inside its field.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSCalculateMeshObstacle(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    uint records = 0;
    uint stride = 0;
    RWObstacleBuffer.GetDimensions(records, stride);
    float4 p;
    if (i >= min(records, NumSlots()) || !IsFlockMember(i, p))
        return;
    const float3 s = mul(float4(p.xyz, 1.0), WorldToSDFTransform).xyz;
    if (any(s < 0.0) || any(s > 1.0))
        return;
    uint width = 0;
    uint height = 0;
    uint depth = 0;
    SDFTexture.GetDimensions(width, height, depth);
    const float3 texel = 1.0 / float3(max(width, 1u), max(height, 1u), max(depth, 1u));
    const float d = SDFTexture.SampleLevel(SDFSampler, s, 0.0);
    const float3 gradient = float3(
        SDFTexture.SampleLevel(SDFSampler, s + float3(texel.x, 0, 0), 0.0) -
            SDFTexture.SampleLevel(SDFSampler, s - float3(texel.x, 0, 0), 0.0),
        SDFTexture.SampleLevel(SDFSampler, s + float3(0, texel.y, 0), 0.0) -
            SDFTexture.SampleLevel(SDFSampler, s - float3(0, texel.y, 0), 0.0),
        SDFTexture.SampleLevel(SDFSampler, s + float3(0, 0, texel.z), 0.0) -
            SDFTexture.SampleLevel(SDFSampler, s - float3(0, 0, texel.z), 0.0));
    // The field's distances are in object units; its gradient leaves the
    // field's cube as a direction of the particles' space.
    const float3 outward = mul(float4(gradient / texel, 0.0), SDFToWorldTransform).xyz;
    const float length2 = dot(outward, outward);
    if (!(length2 > 0.0))
        return;
    const float4x4 objectToWorld = mul(ObjectToSDFTransform, SDFToWorldTransform);
    const float scale = length(mul(float4(1.0, 0.0, 0.0, 0.0), objectToWorld).xyz);
    RWObstacleBuffer[i] = float4(outward * rsqrt(length2), d * scale);
}

// `from` turned towards `to` by at most `limit` radians (both unit length).
float3 TurnTowards(float3 from, float3 to, float limit)
{
    const float c = clamp(dot(from, to), -1.0, 1.0);
    if (acos(c) <= limit)
        return to;
    float3 side = to - from * c;
    if (dot(side, side) < MIN_DISTANCE)
    {
        // Straight back: any side will do, the same one every time.
        side = abs(from.x) < 0.9 ? cross(from, float3(1.0, 0.0, 0.0)) : cross(from, float3(0.0, 1.0, 0.0));
        if (Is2D != 0)
            side = float3(-from.y, from.x, 0.0);
    }
    side = normalize(side);
    return from * cos(limit) + side * sin(limit);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSUpdateVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    float4 p;
    if (i >= NumSlots() || !IsFlockMember(i, p) || TimeDelta <= 0.0)
        return;
    const float3 carried = VelocityTimeBuffer[i].xyz;
    float3 u = HeadingVelocity(i);
    if (Is2D != 0)
        u.z = 0.0;
    const float speed = length(u);
    const float3 heading = speed > MIN_SPEED_EPSILON ? u / speed : float3(0.0, 0.0, 0.0);

    uint indices = 0;
    uint stride = 0;
    CellIndexBuffer.GetDimensions(indices, stride);
    float3 separation = float3(0.0, 0.0, 0.0);
    float3 centre = float3(0.0, 0.0, 0.0);
    float3 alignment = float3(0.0, 0.0, 0.0);
    uint neighbours = 0;
    const int3 own = CellCoordinates(p.xyz);
    uint examined = 0;
    for (uint c = 0; c < 7 && examined < MAX_NEIGHBOURS; ++c)
    {
        const uint3 cell = WrapCell(c == 0 ? own : own + CellNeighbourOffsets[c - 1]);
        const uint first = CellOffsetBuffer.Load(int4(cell, 0));
        const uint take = min(CellCountBuffer.Load(int4(cell, 0)), (uint)MAX_NEIGHBOURS - examined);
        examined += take;
        const uint end = min(first + take, indices);
        for (uint k = first; k < end; ++k)
        {
            const uint j = CellIndexBuffer[k];
            if (j == i || j >= NumSlots())
                continue;
            const float3 d = PositionLifeBuffer[j].xyz - p.xyz;
            const float distance = length(d);
            if (distance < MIN_DISTANCE)
                continue;
            const float3 towards = d / distance;
            if (speed > MIN_SPEED_EPSILON && dot(towards, heading) < VisibilityCosAngleThreshold)
                continue;
            if (distance < AvoidanceRadius)
                separation -= towards * (1.0 - distance / AvoidanceRadius);
            if (distance < CohesionRadius)
            {
                centre += d;
                alignment += HeadingVelocity(j);
                ++neighbours;
            }
        }
    }
    float3 steer = separation * Avoidance;
    if (neighbours > 0)
    {
        const float n = float(neighbours);
        steer += centre / n * Cohesion + (alignment / n - u) * Alignment;
    }

    const float4 goal = FlockGoalBuffer[i];
    if (goal.w != 0.0)
    {
        const float3 target = mul(float4(goal.xyz, 1.0), World).xyz;
        const float3 to = target - p.xyz;
        const float distance = length(to);
        if (distance > MIN_DISTANCE && distance >= MinGoalSeeking && distance <= MaxGoalSeeking)
        {
            const float strength = goal.w < 0.0 ? MeshGoalSeeking : NullGoalSeeking * goal.w / NULL_GOAL_SCALE;
            float3 desired = to / distance * (MaxSpeed * saturate(distance * SlowdownAtGoalDistance));
            if (PreviousGoalsValid != 0)
            {
                // A moving goal is followed: its last step's movement, in
                // the particles' space, joins the wanted velocity.
                const float4 previous = PreviousFlockGoalBuffer[i];
                if (previous.w != 0.0 && (previous.w < 0.0) == (goal.w < 0.0))
                    desired += mul(float4(goal.xyz - previous.xyz, 0.0), World).xyz / TimeDelta * GoalMovementWeight;
            }
            steer += (desired - u) * (GoalSeeking * strength);
        }
    }

    if (ObstacleValid != 0)
    {
        const float4 obstacle = ObstacleBuffer[i];
        if (dot(obstacle.xyz, obstacle.xyz) > 0.0 && obstacle.w < AvoidanceRadius)
            steer += obstacle.xyz * (Avoidance * MaxSpeed * (1.0 - obstacle.w / max(AvoidanceRadius, MIN_DISTANCE)));
    }

    float3 wanted = u + steer * TimeDelta;
    if (Is2D != 0)
        wanted.z = 0.0;
    float wantedSpeed = length(wanted);
    float3 direction = wantedSpeed > MIN_SPEED_EPSILON ? wanted / wantedSpeed : heading;
    if (speed > MIN_SPEED_EPSILON && wantedSpeed > MIN_SPEED_EPSILON)
        direction = TurnTowards(heading, direction, max(RotationAngleLimit, 0.0));
    if (dot(direction, direction) < 0.5)
        return;
    const float3 flock = direction * clamp(wantedSpeed, MinSpeed, MaxSpeed);

    float strength = Weight * LifeCurve(ParticleAge(p, VelocityTimeBuffer[i]));
    if (FalloffWeightsValid != 0)
        strength *= WeightBuffer[i];
    RWAffectorVelocityBuffer[i] += float4((flock - carried) * (TimeDelta * strength), 0.0);
}

#define COMPUTE_TECHNIQUE(name) \
    technique11 name { pass P0 { SetComputeShader(CompileShader(cs_5_0, CS##name())); } }

COMPUTE_TECHNIQUE(GenerateCellCounts)
COMPUTE_TECHNIQUE(GenerateCellOffsets)
COMPUTE_TECHNIQUE(FillCells)
COMPUTE_TECHNIQUE(SortIndices)
COMPUTE_TECHNIQUE(GenerateVertexPositions)
COMPUTE_TECHNIQUE(CalculateMeshFlockGoals)
COMPUTE_TECHNIQUE(CalculateFlockGoals)
COMPUTE_TECHNIQUE(CalculateMeshObstacle)
COMPUTE_TECHNIQUE(UpdateVelocities)
