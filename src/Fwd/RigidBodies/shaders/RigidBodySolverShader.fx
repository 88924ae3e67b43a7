// The GPU rigid-body solver: the sub-step kernels (begin, time step), the
// analytic colliders (sphere, box, plane, convex hull), the body-body
// contacts through a candidate-pair list, the debug drawing of the bodies,
// and the exchange of bodies with clone records. Bodies are RigidBody
// records; their velocities are momenta (velocity times mass). Compute
// kernels run in groups of 64 threads; kernels with one group per body or
// per pair take their groups folded into rows (x halved and y doubled until
// x fits one dispatch axis) and rebuild the flat index themselves.

#include "ShaderSharedStructures.h"
#include "RigidBodyFunctions.h"

float4x4 World : WORLD;
float4x4 PreviousWorld : PREVIOUSWORLD;
float4x4 WorldInverse : WORLDINVERSE;
float4x4 ViewProjection : VIEWPROJECTION;
float4x4 ClonerNodeTransform : CLONERNODETRANSFORM;
float4 PlaneEquation : PLANEEQUATION;
float4 ClonerNodeQuat : CLONERNODEQUAT;
float4 ClonerNodeQuatInv : CLONERNODEQUATINV;
float3 BoxSize : BOXSIZE;
float SphereRadius : SPHERERADIUS;
float3 InvInertiaTensorAxis : INVINERTIATENSORAXIS;
float CullRadius : CULLRADIUS;
float Gravity : GRAVITY;
float MaxVelocity : MAXVELOCITY;
float MaxAngularVelocity : MAXANGULARVELOCITY;
float Dampening : DAMPENING;
float TimeDelta : TIMEDELTA;
float RigidBodyFriction : RIGIDBODYFRICTION;
float Bounciness : BOUNCINESS;
float RigidBodyDensity : RIGIDBODYDENSITY;
float BodyShapeMaxRadius : BODYSHAPEMAXRADIUS;
float CloneBlendAmount : CLONEBLENDAMOUNT;
uint NumBodyPoints : NUMBODYPOINTS;
uint NumBodyPlanes : NUMBODYPLANES;
uint NumBodyShapes : NUMBODYSHAPES;
uint ColliderNumBodyPoints : COLLIDERNUMBODYPOINTS;
uint ColliderNumBodyPlanes : COLLIDERNUMBODYPLANES;
uint NumRigidBodies : NUMRIGIDBODIES;
uint InitialState : INITIALSTATE;
uint TestingSelf : TESTINGSELF;

StructuredBuffer<RigidBody> RigidBodyBuffer : RIGIDBODYBUFFER;
RWStructuredBuffer<RigidBody> RWRigidBodyBuffer : RWRIGIDBODYBUFFER;
StructuredBuffer<uint> RigidBodyCountBuffer : RIGIDBODYCOUNTBUFFER;
StructuredBuffer<RigidBody> CollidingRigidBodyBuffer : COLLIDINGRIGIDBODYBUFFER;
StructuredBuffer<uint> CollidingRigidBodyCountBuffer : COLLIDINGRIGIDBODYCOUNTBUFFER;
StructuredBuffer<float4> BodyPointBuffer : BODYPOINTBUFFER;
StructuredBuffer<float4> BodyPlaneBuffer : BODYPLANEBUFFER;
StructuredBuffer<float4> ColliderBodyPointBuffer : COLLIDERBODYPOINTBUFFER;
StructuredBuffer<float4> ColliderBodyPlaneBuffer : COLLIDERBODYPLANEBUFFER;
StructuredBuffer<uint4> BodyShapeOffsetCountBuffer : BODYSHAPEOFFSETCOUNTBUFFER;
RWStructuredBuffer<uint2> RWColliderBuffer : RWCOLLIDERBUFFER;
StructuredBuffer<uint2> ColliderBuffer : COLLIDERBUFFER;
StructuredBuffer<uint> ColliderCountBuffer : COLLIDERCOUNTBUFFER;
// Per target body, kRigidBodyContactWords words: the three offsets and
// their weight as float bits, summed with compare-and-swap, then the
// contact count and the contact flag.
RWStructuredBuffer<uint> RWContactAccumulationBuffer : RWCONTACTACCUMULATIONBUFFER;
StructuredBuffer<CloneInstance> CloneInstanceBuffer : CLONEINSTANCEBUFFER;
RWStructuredBuffer<CloneInstance> RWCloneInstanceBuffer : RWCLONEINSTANCEBUFFER;
StructuredBuffer<uint> CloneCountBuffer : CLONECOUNTBUFFER;
RWStructuredBuffer<uint> RWReindexBuffer : RWREINDEXBUFFER;
StructuredBuffer<uint> ReindexBuffer : REINDEXBUFFER;

// A 4 x 4 matrix as its four stored rows.
struct RigidBodyMatrixRows
{
    float4 m_rows[4];
};
RWStructuredBuffer<RigidBodyMatrixRows> RWTransformBuffer : RWTRANSFORMBUFFER;
RWStructuredBuffer<RigidBodyMatrixRows> RWInverseTransposeTransformBuffer : RWINVERSETRANSPOSETRANSFORMBUFFER;

static const uint kRigidBodyGroupSize = 64;
static const uint kMaxGroupsPerAxis = 65535;
static const uint kMaxFoldedElements = 4194304;
static const uint kReindexEntries = 0x100000;
static const uint kNoBody = 0xFFFFFFFF;
static const uint kRigidBodyContactWords = 12;
static const uint kContactWeightWord = 9;
static const uint kContactCountWord = 10;
static const float kLeastMass = 1e-6;

BlendState NoBlend
{
    AlphaToCoverageEnable = FALSE;
    BlendEnable[0] = FALSE;
};
DepthStencilState DepthState
{
    DepthEnable = TRUE;
    DepthWriteMask = ALL;
    DepthFunc = LESS_EQUAL;
    StencilEnable = FALSE;
};
RasterizerState DefaultRasterState
{
    FillMode = WIREFRAME;
    CullMode = BACK;
    DepthBias = 0;
    ScissorEnable = FALSE;
};

// ---------------------------------------------------------------- helpers

uint LiveBodies()
{
    return min(RigidBodyCountBuffer[0], NumRigidBodies);
}

// The row width of a dispatch of one group per element over `count`
// elements, folded as the draw-call generator folds it.
uint FoldedRowGroups(uint count)
{
    uint groups = min(count, kMaxFoldedElements);
    while (groups > kMaxGroupsPerAxis)
        groups = (groups + 1) / 2;
    return max(groups, 1u);
}

uint FoldedIndex(uint3 group, uint count)
{
    return group.y * FoldedRowGroups(count) + group.x;
}

float SafeMass(float mass)
{
    return max(mass, kLeastMass);
}

float3 TransformPoint(float3 p, float4x4 m)
{
    return mul(float4(p, 1.0), m).xyz;
}

float3 TransformDirection(float3 d, float4x4 m)
{
    return mul(d, (float3x3)m);
}

// ---------------------------------------------------------------- sub-steps

[numthreads(64, 1, 1)] void BeginStepRigidBodiesCS(uint3 id : SV_DispatchThreadID)
{
    uint count = RigidBodyCountBuffer[0];
    if (id.x >= count || id.x >= NumRigidBodies)
        return;
    RigidBody body = RigidBodyBuffer[id.x];
    BeginRigidBodyStep(body, Gravity, TimeDelta);
    RWRigidBodyBuffer[id.x] = body;
}

[numthreads(64, 1, 1)] void TimeStepRigidBodiesCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= LiveBodies())
        return;
    RigidBody body = RWRigidBodyBuffer[id.x];
    // A body of no mass (a clone of scale or density 0) would divide by
    // zero; it integrates as the least mass and keeps its own.
    float mass = body.m_mass;
    body.m_mass = SafeMass(mass);
    IntegrateRigidBody(body, TimeDelta, MaxVelocity, MaxAngularVelocity, Dampening);
    body.m_mass = mass;
    RWRigidBodyBuffer[id.x] = body;
}

// ---------------------------------------------------------------- analytic colliders

static const int kColliderSphere = 0;
static const int kColliderBox = 1;
static const int kColliderHull = 2;

float ColliderHullDistance(float3 x)
{
    if (ColliderNumBodyPlanes == 0)
        return length(x) - 1.0;
    float distance = -10000.0;
    for (uint i = 0; i < ColliderNumBodyPlanes; ++i)
    {
        float4 plane = ColliderBodyPlaneBuffer[i];
        float len = length(plane.xyz);
        distance = max(distance, dot(x, plane.xyz / len) - plane.w * len);
    }
    return distance;
}

float3 ColliderHullClosestSide(float3 c)
{
    if (ColliderNumBodyPlanes == 0)
        return normalize(c);
    float3 side = ColliderBodyPlaneBuffer[0].xyz;
    float best = -10000.0;
    for (uint i = 0; i < ColliderNumBodyPlanes; ++i)
    {
        float4 plane = ColliderBodyPlaneBuffer[i];
        float len = length(plane.xyz);
        float d = dot(c, plane.xyz / len) - plane.w * len;
        if (abs(d) < abs(best))
        {
            best = d;
            side = plane.xyz;
        }
    }
    return side;
}

float ColliderDistance(int kind, float3 x)
{
    if (kind == kColliderSphere)
        return length(x) - SphereRadius;
    if (kind == kColliderBox)
        return BoxDistance(x, BoxSize);
    return ColliderHullDistance(x);
}

// The outward normal (collider space) at the contact point p (collider
// space); c is the body centre in collider space.
float3 ColliderNormal(int kind, float3 p, float3 c)
{
    if (kind == kColliderSphere)
        return normalize(p);
    if (kind == kColliderBox)
        return GetClosestBoxSide(p, BoxSize);
    return ColliderHullClosestSide(c);
}

void ApplyAnalyticCollider(uint i, int kind)
{
    if (i >= LiveBodies())
        return;
    RigidBody body = RWRigidBodyBuffer[i];
    float3 c = TransformPoint(body.m_position, WorldInverse);
    if (length(c) >= body.m_radius + CullRadius)
        return;

    float minDistance = 1e6;
    float3 weighted = float3(0.0, 0.0, 0.0);
    float weight = 0.0;
    for (uint k = 0; k < body.m_pointBufferCount; ++k)
    {
        float3 a = BodyPointToWorld(body, BodyPointBuffer[body.m_pointBufferOffset + k].xyz);
        float distance = ColliderDistance(kind, TransformPoint(a, WorldInverse));
        minDistance = min(minDistance, distance);
        if (distance < 0.001)
        {
            weighted += a * (0.001 - distance);
            weight += 0.001 - distance;
        }
    }
    if (minDistance >= 0.0)
        return;
    float3 p = weight > 0.0 ? weighted / weight : float3(1e6, 1e6, 1e6);
    float3 pc = TransformPoint(p, WorldInverse);
    float3 n = normalize(TransformDirection(ColliderNormal(kind, kind == kColliderSphere ? normalize(pc) : pc, c),
                                            World));
    float3 colliderVelocity = (p - TransformPoint(pc, PreviousWorld)) / TimeDelta;
    float3 u = VelocityAtPoint(body, p);
    float3 r = p - body.m_position;
    float vn = dot(colliderVelocity - u, n);
    ApplyContactImpulse(body, n, r, vn, -minDistance, body.m_mass + 1.0);
    ApplyFriction(body, u, n, r, RigidBodyFriction);
    RWRigidBodyBuffer[i] = body;
}

[numthreads(64, 1, 1)] void ApplySphereCS(uint3 id : SV_DispatchThreadID) { ApplyAnalyticCollider(id.x, kColliderSphere); }
[numthreads(64, 1, 1)] void ApplyBoxCS(uint3 id : SV_DispatchThreadID) { ApplyAnalyticCollider(id.x, kColliderBox); }
[numthreads(64, 1, 1)] void ApplyConvexHullCS(uint3 id : SV_DispatchThreadID) { ApplyAnalyticCollider(id.x, kColliderHull); }

// The plane does not move; its contact points weigh from 0.01 above it.
[numthreads(64, 1, 1)] void ApplyPlaneCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= LiveBodies())
        return;
    RigidBody body = RWRigidBodyBuffer[id.x];
    float3 n = PlaneEquation.xyz;
    if (dot(body.m_position, n) - PlaneEquation.w >= body.m_radius + CullRadius)
        return;
    float3 weighted = float3(0.0, 0.0, 0.0);
    float weight = 0.0;
    for (uint k = 0; k < body.m_pointBufferCount; ++k)
    {
        float3 a = BodyPointToWorld(body, BodyPointBuffer[body.m_pointBufferOffset + k].xyz);
        float distance = dot(a, n) - PlaneEquation.w;
        if (distance <= 0.01)
        {
            weighted += a * (0.01 - distance);
            weight += 0.01 - distance;
        }
    }
    float3 p = weight > 0.0 ? weighted / weight : float3(1e6, 1e6, 1e6);
    if (p.y < 0.002)
        body.m_flags |= kRigidBodyFlag_InContact;
    float d = dot(p, n) - PlaneEquation.w;
    if (d < 0.0)
    {
        float3 contact = p - n * dot(p, n);
        float3 u = VelocityAtPoint(body, contact);
        float3 r = contact - body.m_position;
        ApplyContactImpulse(body, n, r, dot(u, -n), -d, 1.0);
        ApplyFriction(body, u, n, r, RigidBodyFriction);
    }
    RWRigidBodyBuffer[id.x] = body;
}

// ---------------------------------------------------------------- body-body contacts

[numthreads(64, 1, 1)] void GenerateNeighbourListSimpleCS(uint3 group : SV_GroupID, uint3 local : SV_GroupThreadID)
{
    uint ownCount = RigidBodyCountBuffer[0];
    uint i = FoldedIndex(group, ownCount);
    if (i >= min(min(ownCount, kMaxFoldedElements), NumRigidBodies))
        return;
    uint otherCapacity, stride;
    CollidingRigidBodyBuffer.GetDimensions(otherCapacity, stride);
    uint otherCount = min(CollidingRigidBodyCountBuffer[0], otherCapacity);
    uint pairCapacity;
    RWColliderBuffer.GetDimensions(pairCapacity, stride);
    float3 position = RigidBodyBuffer[i].m_position;
    float radius = RigidBodyBuffer[i].m_radius;
    for (uint j = local.x; j < otherCount; j += kRigidBodyGroupSize)
    {
        if (TestingSelf != 0 && j == i)
            continue;
        if (length(position - CollidingRigidBodyBuffer[j].m_position) - (radius + CollidingRigidBodyBuffer[j].m_radius) <
            0.0)
        {
            // Pairs past the buffer are counted and dropped.
            uint slot = RWColliderBuffer.IncrementCounter();
            if (slot < pairCapacity)
                RWColliderBuffer[slot] = uint2(i, j);
        }
    }
}

groupshared float4 s_contactSum[64];
groupshared float s_contactMinimum[64];

void AccumulateHullPoints(uint thread, RigidBody pointsBody, StructuredBuffer<float4> points, RigidBody hullBody,
                          StructuredBuffer<float4> planes, inout float minimum, inout float4 sum)
{
    for (uint k = thread; k < pointsBody.m_pointBufferCount; k += kRigidBodyGroupSize)
    {
        float3 a = BodyPointToWorld(pointsBody, points[pointsBody.m_pointBufferOffset + k].xyz);
        float d = GetConvexHullDistance(WorldToBodyLocal(hullBody, a), hullBody, planes);
        minimum = min(minimum, d);
        if (d < 0.0)
            sum += float4(a * -d, -d);
    }
}

void CombineContact(uint into, uint from)
{
    s_contactSum[into] += s_contactSum[from];
    s_contactMinimum[into] = min(s_contactMinimum[into], s_contactMinimum[from]);
}

void AtomicAddContactFloat(uint word, float value)
{
    if (value == 0.0)
        return;
    uint expected = RWContactAccumulationBuffer[word];
    [loop] for (uint attempt = 0; attempt < 16384; ++attempt)
    {
        uint original;
        InterlockedCompareExchange(RWContactAccumulationBuffer[word], expected, asuint(asfloat(expected) + value),
                                   original);
        if (original == expected)
            break;
        expected = original;
    }
}

void AtomicAddContactVector(uint base, float3 value)
{
    AtomicAddContactFloat(base, value.x);
    AtomicAddContactFloat(base + 1, value.y);
    AtomicAddContactFloat(base + 2, value.z);
}

[numthreads(64, 1, 1)] void SolveRigidBodyContactsCS(uint3 group : SV_GroupID, uint3 local : SV_GroupThreadID)
{
    uint pairCapacity, stride;
    ColliderBuffer.GetDimensions(pairCapacity, stride);
    uint pairCount = min(ColliderCountBuffer[0], pairCapacity);
    uint pairIndex = FoldedIndex(group, pairCount);
    // The whole group shares the pair, so it leaves together.
    if (pairIndex >= pairCount)
        return;
    uint2 pair = ColliderBuffer[pairIndex];
    // The sums hold the target's bodies only.
    if (pair.x >= NumRigidBodies)
        return;
    RigidBody a = RigidBodyBuffer[pair.x];
    RigidBody b = CollidingRigidBodyBuffer[pair.y];

    float minimum = 1e8;
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    AccumulateHullPoints(local.x, a, BodyPointBuffer, b, ColliderBodyPlaneBuffer, minimum, sum);
    AccumulateHullPoints(local.x, b, ColliderBodyPointBuffer, a, BodyPlaneBuffer, minimum, sum);
    s_contactSum[local.x] = sum;
    s_contactMinimum[local.x] = minimum;
    GroupMemoryBarrierWithGroupSync();
    if ((local.x & 3) == 0)
    {
        CombineContact(local.x, local.x + 1);
        CombineContact(local.x, local.x + 2);
        CombineContact(local.x, local.x + 3);
    }
    GroupMemoryBarrierWithGroupSync();
    if ((local.x & 15) == 0)
    {
        CombineContact(local.x, local.x + 4);
        CombineContact(local.x, local.x + 8);
        CombineContact(local.x, local.x + 12);
    }
    GroupMemoryBarrierWithGroupSync();
    if (local.x != 0)
        return;
    CombineContact(0, 16);
    CombineContact(0, 32);
    CombineContact(0, 48);
    float m = s_contactMinimum[0];
    if (m >= 0.0)
        return;

    float4 total = s_contactSum[0];
    float3 p = total.w > 0.0 ? total.xyz / total.w : float3(0.0, 0.0, 0.0);
    float3 xB = WorldToBodyLocal(b, p);
    float3 n = normalize(TransformVecByQuat(GetConvexHullClosestSide(xB, b, ColliderBodyPlaneBuffer), b.m_rotQuat));
    float3 rB = TransformVecByQuat(b.m_size * n * dot(n, xB), b.m_rotQuat);
    float3 rA = p - a.m_position;
    float vn = dot(b.m_velocity - a.m_velocity, n);
    float e = (a.m_bounciness + b.m_bounciness) * 0.5;
    float3 rnA = cross(rA, n);
    float3 rnB = cross(rB, n);
    float inverseMassA = 1.0 / SafeMass(a.m_mass);
    float k = inverseMassA + 1.0 / SafeMass(b.m_mass) + dot(rnA, TransformByInverseInertiaTensor(a, rnA)) +
              dot(rnB, TransformByInverseInertiaTensor(b, rnB));
    float j = (1.0 + e) * max(vn, 0.0) / k * inverseMassA;

    // This pair's share, summed into the body's words with the shares of
    // every other pair of the same body that runs at the same time.
    RigidBody share = RWRigidBodyBuffer[pair.x];
    share.m_collisionVelocityOffset = n * j;
    share.m_collisionAngularVelocityOffset = rnA * j;
    ApplyFriction(share, VelocityAtPoint(share, p), n, rA, b.m_friction);
    uint base = pair.x * kRigidBodyContactWords;
    AtomicAddContactVector(base, n * -m);
    AtomicAddContactVector(base + 3, share.m_collisionVelocityOffset);
    AtomicAddContactVector(base + 6, share.m_collisionAngularVelocityOffset);
    uint previous;
    InterlockedAdd(RWContactAccumulationBuffer[base + kContactCountWord], 1u, previous);
}

// Adds what the pairs summed to each body of the target set.
[numthreads(64, 1, 1)] void ResolveRigidBodyContactsCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= LiveBodies())
        return;
    uint base = id.x * kRigidBodyContactWords;
    uint contacts = RWContactAccumulationBuffer[base + kContactCountWord];
    if (contacts == 0)
        return;
    RigidBody body = RWRigidBodyBuffer[id.x];
    body.m_collisionPositionOffset += asfloat(uint3(RWContactAccumulationBuffer[base], RWContactAccumulationBuffer[base + 1],
                                                    RWContactAccumulationBuffer[base + 2]));
    body.m_collisionVelocityOffset += asfloat(uint3(RWContactAccumulationBuffer[base + 3],
                                                    RWContactAccumulationBuffer[base + 4],
                                                    RWContactAccumulationBuffer[base + 5]));
    body.m_collisionAngularVelocityOffset += asfloat(uint3(RWContactAccumulationBuffer[base + 6],
                                                           RWContactAccumulationBuffer[base + 7],
                                                           RWContactAccumulationBuffer[base + 8]));
    body.m_collisionWeightSum += float(contacts);
    body.m_flags = (body.m_flags & ~kRigidBodyFlag_InitialKinematic) | kRigidBodyFlag_InContact;
    RWRigidBodyBuffer[id.x] = body;
}

// ---------------------------------------------------------------- visualisation

struct RigidBodyVisualiseVertex
{
    float4 m_position : SV_Position;
    float4 m_colour : COLOR0;
};

RigidBodyVisualiseVertex VisualiseRigidBodiesVS(float3 corner : POSITION, uint instance : SV_InstanceID)
{
    RigidBodyVisualiseVertex o;
    float3 world = float3(10000.0, 10000.0, 10000.0);
    o.m_colour = float4(0.5, 0.5, 1.0, 1.0);
    if (instance < RigidBodyCountBuffer[0])
    {
        RigidBody body = RigidBodyBuffer[instance];
        world = BodyPointToWorld(body, corner);
        if (body.m_flags & kRigidBodyFlag_InContact)
            o.m_colour = float4(1.0, 0.5, 0.5, 1.0);
    }
    o.m_position = mul(float4(world, 1.0), ViewProjection);
    return o;
}

RigidBodyVisualiseVertex VisualiseRigidBodyPointsVS(uint vertex : SV_VertexID, uint instance : SV_InstanceID)
{
    RigidBodyVisualiseVertex o;
    float3 world = float3(100000.0, 100000.0, 100000.0);
    o.m_colour = float4(0.0, 0.0, 0.0, 0.0);
    if (instance < RigidBodyCountBuffer[0])
    {
        RigidBody body = RigidBodyBuffer[instance];
        if (vertex < body.m_pointBufferCount)
        {
            float3 shapePoint = BodyPointBuffer[body.m_pointBufferOffset + vertex].xyz;
            world = BodyPointToWorld(body, shapePoint);
            o.m_colour = GetConvexHullDistance(shapePoint * body.m_size, body, BodyPlaneBuffer) < 0.01
                             ? float4(1.0, 1.0, 1.0, 1.0)
                             : float4(1.0, 0.0, 0.0, 1.0);
        }
    }
    o.m_position = mul(float4(world, 1.0), ViewProjection);
    return o;
}

float4 VisualiseRigidBodiesPS(RigidBodyVisualiseVertex i) : SV_Target
{
    return i.m_colour;
}

// ---------------------------------------------------------------- clone exchange

// Row k of a clone's parent transform as stored.
float4 CloneStoredRow(CloneInstance clone, uint k)
{
    return transpose(clone.m_parentTransform)[k];
}

float3 CloneWorldPosition(CloneInstance clone)
{
    float4 p1 = float4(clone.m_position, 1.0);
    float4 placed = float4(dot(CloneStoredRow(clone, 0), p1), dot(CloneStoredRow(clone, 1), p1),
                           dot(CloneStoredRow(clone, 2), p1), dot(CloneStoredRow(clone, 3), p1));
    return mul(placed, ClonerNodeTransform).xyz;
}

// The rotation of the stored rows read as a row-vector rotation matrix;
// without a positive trace the largest diagonal term picks the branch, x
// before y or z and z before y on a tie.
float4 CloneParentRotation(CloneInstance clone)
{
    float4 s0 = CloneStoredRow(clone, 0), s1 = CloneStoredRow(clone, 1), s2 = CloneStoredRow(clone, 2);
    float t = s0.x + s1.y + s2.z;
    if (t > 0.0)
    {
        float root = sqrt(t + 1.0);
        return float4(float3(s1.z - s2.y, s2.x - s0.z, s0.y - s1.x) * (0.5 / root), root * 0.5);
    }
    if (s0.x >= s1.y && s0.x >= s2.z)
    {
        float s = sqrt(1.0 + s0.x - s1.y - s2.z) * 2.0;
        return float4(0.25 * s, (s0.y + s1.x) / s, (s2.x + s0.z) / s, (s1.z - s2.y) / s);
    }
    if (s2.z >= s1.y)
    {
        float s = sqrt(1.0 + s2.z - s0.x - s1.y) * 2.0;
        return float4((s2.x + s0.z) / s, (s1.z + s2.y) / s, 0.25 * s, (s0.y - s1.x) / s);
    }
    float s = sqrt(1.0 + s1.y - s0.x - s2.z) * 2.0;
    return float4((s0.y + s1.x) / s, 0.25 * s, (s1.z + s2.y) / s, (s2.x - s0.z) / s);
}

float4 QuaternionFromEulers(float3 angles)
{
    float4 qx = float4(sin(angles.x * 0.5), 0.0, 0.0, cos(angles.x * 0.5));
    float4 qy = float4(0.0, sin(angles.y * 0.5), 0.0, cos(angles.y * 0.5));
    float4 qz = float4(0.0, 0.0, sin(angles.z * 0.5), cos(angles.z * 0.5));
    return QuatMul(QuatMul(qy, qx), qz);
}

float4 CloneOwnRotation(CloneInstance clone)
{
    return (clone.m_clonedObjectIndexAndFlags & CLONE_USE_QUATERNION_ROTATION) != 0 ? clone.m_rotQuat
                                                                                  : QuaternionFromEulers(clone.m_rotation);
}

// The angles clones store; near the poles (x y + z w beyond 0.499) the
// whole turn goes to the second angle.
float3 RigidBodyEulerAnglesFromQuat(float4 q)
{
    float s = q.x * q.y + q.z * q.w;
    if (s > 0.499)
        return float3(1.57079632679, 2.0 * atan2(q.x, q.w), 0.0);
    if (s < -0.499)
        return float3(-1.57079632679, -2.0 * atan2(q.x, q.w), 0.0);
    return GetEulerAnglesFromQuatZXY(q);
}

// A new body's record from the current settings; the state fields are the
// caller's.
RigidBody BodyFromClone(CloneInstance clone)
{
    RigidBody body;
    body.m_position = float3(0.0, 0.0, 0.0);
    body.m_velocity = float3(0.0, 0.0, 0.0);
    body.m_angularVelocity = float3(0.0, 0.0, 0.0);
    body.m_rotQuat = QuatIdentity();
    body.m_size = clone.m_scale;
    body.m_inverseInertiaTensorAxis = InvInertiaTensorAxis;
    body.m_collisionPositionOffset = float3(0.0, 0.0, 0.0);
    body.m_collisionVelocityOffset = float3(0.0, 0.0, 0.0);
    body.m_collisionAngularVelocityOffset = float3(0.0, 0.0, 0.0);
    body.m_collisionWeightSum = 0.0;
    body.m_radius = length(clone.m_scale) * BodyShapeMaxRadius;
    body.m_mass = clone.m_scale.x * clone.m_scale.y * clone.m_scale.z * RigidBodyDensity;
    body.m_bounciness = Bounciness;
    body.m_friction = RigidBodyFriction;
    body.m_group = clone.m_clonedObjectIndexAndFlags & CLONE_OBJECT_MASK;
    body.m_flags = 0;
    body.m_id = clone.m_index;
    body.m_pointBufferOffset = 0;
    body.m_pointBufferCount = 0;
    body.m_planeBufferOffset = 0;
    body.m_planeBufferCount = 0;
    return body;
}

uint CloneCount()
{
    uint capacity, stride;
    CloneInstanceBuffer.GetDimensions(capacity, stride);
    return min(CloneCountBuffer[0], capacity);
}

[numthreads(1, 1, 1)] void InitRigidBodyCS()
{
    RigidBody body;
    body.m_position = World[3].xyz;
    body.m_velocity = float3(0.0, 0.0, 0.0);
    body.m_angularVelocity = float3(0.0, 0.0, 0.0);
    body.m_rotQuat = ClonerNodeQuat;
    body.m_size = BoxSize;
    body.m_inverseInertiaTensorAxis = InvInertiaTensorAxis;
    body.m_collisionPositionOffset = float3(0.0, 0.0, 0.0);
    body.m_collisionVelocityOffset = float3(0.0, 0.0, 0.0);
    body.m_collisionAngularVelocityOffset = float3(0.0, 0.0, 0.0);
    body.m_collisionWeightSum = 0.0;
    body.m_radius = length(BoxSize) * BodyShapeMaxRadius;
    body.m_mass = BoxSize.x * BoxSize.y * BoxSize.z * RigidBodyDensity;
    body.m_bounciness = Bounciness;
    body.m_friction = RigidBodyFriction;
    body.m_group = 0;
    body.m_flags = 0;
    body.m_id = 0;
    body.m_pointBufferOffset = 0;
    body.m_pointBufferCount = NumBodyPoints;
    body.m_planeBufferOffset = 0;
    body.m_planeBufferCount = NumBodyPlanes;
    RWRigidBodyBuffer[0] = body;
}

[numthreads(64, 1, 1)] void InitRigidBodiesFromClonesCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= CloneCount() || id.x >= NumRigidBodies)
        return;
    CloneInstance clone = CloneInstanceBuffer[id.x];
    RigidBody body = BodyFromClone(clone);
    body.m_position = CloneWorldPosition(clone);
    body.m_rotQuat = (clone.m_clonedObjectIndexAndFlags & CLONE_USE_QUATERNION_ROTATION) != 0
                         ? clone.m_rotQuat
                         : QuatNormalize(QuatMul(ClonerNodeQuat, QuatMul(CloneParentRotation(clone),
                                                                         QuaternionFromEulers(clone.m_rotation))));
    body.m_flags = InitialState != 0 ? kRigidBodyFlag_InitialKinematic : 0;
    RWRigidBodyBuffer[RWRigidBodyBuffer.IncrementCounter()] = body;
}

[numthreads(64, 1, 1)] void ReindexRigidBodiesCS(uint3 id : SV_DispatchThreadID)
{
    uint capacity, stride;
    RigidBodyBuffer.GetDimensions(capacity, stride);
    if (id.x >= min(RigidBodyCountBuffer[0], capacity))
        return;
    // Identities beyond the map have no entry: their clones get a new body
    // every frame and are never written back.
    uint identity = RigidBodyBuffer[id.x].m_id;
    if (identity < kReindexEntries)
        RWReindexBuffer[identity] = id.x;
}

[numthreads(64, 1, 1)] void UpdateRigidBodiesFromClonesCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= CloneCount() || id.x >= NumRigidBodies)
        return;
    CloneInstance clone = CloneInstanceBuffer[id.x];
    float3 position = CloneWorldPosition(clone);
    float4 rotation = CloneOwnRotation(clone);
    uint capacity, stride;
    RigidBodyBuffer.GetDimensions(capacity, stride);
    uint j = clone.m_index < kReindexEntries ? ReindexBuffer[clone.m_index] : kNoBody;
    if (j >= min(RigidBodyCountBuffer[0], capacity))
        j = kNoBody;

    RigidBody body = BodyFromClone(clone);
    if (j == kNoBody)
    {
        body.m_position = position;
        body.m_rotQuat = rotation;
    }
    else
    {
        RigidBody old = RigidBodyBuffer[j];
        if (old.m_flags & kRigidBodyFlag_InitialKinematic)
        {
            // Still led by its clone: the displacement since the last
            // update becomes its momentum.
            body.m_position = position;
            body.m_velocity = position - old.m_position;
            body.m_rotQuat = rotation;
        }
        else
        {
            body.m_position = old.m_position;
            body.m_velocity = old.m_velocity;
            body.m_rotQuat = old.m_rotQuat;
        }
        body.m_angularVelocity = old.m_angularVelocity;
        body.m_flags = old.m_flags;
        body.m_pointBufferOffset = old.m_pointBufferOffset;
        body.m_pointBufferCount = old.m_pointBufferCount;
        body.m_planeBufferOffset = old.m_planeBufferOffset;
        body.m_planeBufferCount = old.m_planeBufferCount;
    }
    RWRigidBodyBuffer[RWRigidBodyBuffer.IncrementCounter()] = body;
}

[numthreads(64, 1, 1)] void AssignBodyShapesCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= LiveBodies())
        return;
    RigidBody body = RWRigidBodyBuffer[id.x];
    uint4 shape = uint4(0, 0, 0, 0);
    if (NumBodyShapes != 0)
        shape = BodyShapeOffsetCountBuffer[body.m_group % NumBodyShapes];
    body.m_pointBufferOffset = shape.x;
    body.m_pointBufferCount = shape.y;
    body.m_planeBufferOffset = shape.z;
    body.m_planeBufferCount = shape.w;
    body.m_collisionPositionOffset = float3(0.0, 0.0, 0.0);
    body.m_collisionVelocityOffset = float3(0.0, 0.0, 0.0);
    body.m_collisionAngularVelocityOffset = float3(0.0, 0.0, 0.0);
    body.m_collisionWeightSum = 0.0;
    RWRigidBodyBuffer[id.x] = body;
}

// The general inverse: cofactors over the determinant.
float4x4 RigidBodyMatrixInverse(float4x4 m)
{
    float a00 = m[0][0], a01 = m[0][1], a02 = m[0][2], a03 = m[0][3];
    float a10 = m[1][0], a11 = m[1][1], a12 = m[1][2], a13 = m[1][3];
    float a20 = m[2][0], a21 = m[2][1], a22 = m[2][2], a23 = m[2][3];
    float a30 = m[3][0], a31 = m[3][1], a32 = m[3][2], a33 = m[3][3];
    float b00 = a00 * a11 - a01 * a10, b01 = a00 * a12 - a02 * a10, b02 = a00 * a13 - a03 * a10;
    float b03 = a01 * a12 - a02 * a11, b04 = a01 * a13 - a03 * a11, b05 = a02 * a13 - a03 * a12;
    float b06 = a20 * a31 - a21 * a30, b07 = a20 * a32 - a22 * a30, b08 = a20 * a33 - a23 * a30;
    float b09 = a21 * a32 - a22 * a31, b10 = a21 * a33 - a23 * a31, b11 = a22 * a33 - a23 * a32;
    float det = b00 * b11 - b01 * b10 + b02 * b09 + b03 * b08 - b04 * b07 + b05 * b06;
    float inv = det != 0.0 ? 1.0 / det : 0.0;
    return float4x4(a11 * b11 - a12 * b10 + a13 * b09, a02 * b10 - a01 * b11 - a03 * b09,
                    a31 * b05 - a32 * b04 + a33 * b03, a22 * b04 - a21 * b05 - a23 * b03,
                    a12 * b08 - a10 * b11 - a13 * b07, a00 * b11 - a02 * b08 + a03 * b07,
                    a32 * b02 - a30 * b05 - a33 * b01, a20 * b05 - a22 * b02 + a23 * b01,
                    a10 * b10 - a11 * b08 + a13 * b06, a01 * b08 - a00 * b10 - a03 * b06,
                    a30 * b04 - a31 * b02 + a33 * b00, a21 * b02 - a20 * b04 - a23 * b00,
                    a11 * b07 - a10 * b09 - a12 * b06, a00 * b09 - a01 * b07 + a02 * b06,
                    a31 * b01 - a30 * b03 - a32 * b00, a20 * b03 - a21 * b01 + a22 * b00) *
           inv;
}

[numthreads(64, 1, 1)] void UpdateClonesFromRigidBodiesCS(uint3 id : SV_DispatchThreadID)
{
    uint capacity, stride;
    RWCloneInstanceBuffer.GetDimensions(capacity, stride);
    if (id.x >= min(CloneCountBuffer[0], capacity))
        return;
    CloneInstance clone = RWCloneInstanceBuffer[id.x];
    if (clone.m_index >= kReindexEntries)
        return;
    uint j = ReindexBuffer[clone.m_index];
    uint bodyCapacity;
    RigidBodyBuffer.GetDimensions(bodyCapacity, stride);
    if (j >= min(RigidBodyCountBuffer[0], bodyCapacity))
        return;
    RigidBody body = RigidBodyBuffer[j];
    float4x4 placement = mul(clone.m_parentTransform, ClonerNodeTransform);
    float3 local = mul(float4(body.m_position, 1.0), RigidBodyMatrixInverse(placement)).xyz;
    float4 rotation = QuatNormalize(
        QuatMul(QuatInverse(CloneParentRotation(clone)), QuatMul(ClonerNodeQuatInv, body.m_rotQuat)));
    clone.m_position = local;
    clone.m_rotation = RigidBodyEulerAnglesFromQuat(rotation);
    clone.m_clonedObjectIndexAndFlags |= CLONE_USE_QUATERNION_ROTATION;
    clone.m_rotQuat = rotation;
    RWCloneInstanceBuffer[id.x] = clone;
}

[numthreads(1, 1, 1)] void UpdateFromRigidBodyCS()
{
    RigidBody body = RigidBodyBuffer[0];
    float4 q = body.m_rotQuat;
    float x = q.x, y = q.y, z = q.z, w = q.w;
    float4 rows[3];
    rows[0] = float4(1.0 - 2.0 * y * y - 2.0 * z * z, 2.0 * x * y - 2.0 * w * z, 2.0 * x * z + 2.0 * w * y,
                     body.m_position.x);
    rows[1] = float4(2.0 * x * y + 2.0 * w * z, 1.0 - 2.0 * x * x - 2.0 * z * z, 2.0 * y * z - 2.0 * w * x,
                     body.m_position.y);
    rows[2] = float4(2.0 * x * z - 2.0 * w * y, 2.0 * y * z + 2.0 * w * x, 1.0 - 2.0 * x * x - 2.0 * y * y,
                     body.m_position.z);
    float4x4 transform;
    for (uint k = 0; k < 3; ++k)
        transform[k] = float4(dot(rows[k], WorldInverse[0]), dot(rows[k], WorldInverse[1]),
                              dot(rows[k], WorldInverse[2]), dot(rows[k], WorldInverse[3]));
    transform[3] = float4(WorldInverse[0][3], WorldInverse[1][3], WorldInverse[2][3], 0.0);
    RigidBodyMatrixRows out0;
    for (uint r = 0; r < 4; ++r)
        out0.m_rows[r] = transform[r];
    RWTransformBuffer[0] = out0;

    float4x4 full = transform;
    full[3][3] = WorldInverse[3][3];
    float4x4 inverseTranspose = transpose(RigidBodyMatrixInverse(full));
    RigidBodyMatrixRows out1;
    for (uint s = 0; s < 4; ++s)
        out1.m_rows[s] = inverseTranspose[s];
    RWInverseTransposeTransformBuffer[0] = out1;
}

// ---------------------------------------------------------------- techniques

#define RIGID_BODY_COMPUTE(name) \
    technique11 name { pass P0 { SetComputeShader(CompileShader(cs_5_0, name##CS())); } }

RIGID_BODY_COMPUTE(BeginStepRigidBodies)
RIGID_BODY_COMPUTE(TimeStepRigidBodies)
RIGID_BODY_COMPUTE(ApplySphere)
RIGID_BODY_COMPUTE(ApplyBox)
RIGID_BODY_COMPUTE(ApplyPlane)
RIGID_BODY_COMPUTE(ApplyConvexHull)
RIGID_BODY_COMPUTE(GenerateNeighbourListSimple)
RIGID_BODY_COMPUTE(SolveRigidBodyContacts)
RIGID_BODY_COMPUTE(ResolveRigidBodyContacts)
RIGID_BODY_COMPUTE(InitRigidBody)
RIGID_BODY_COMPUTE(InitRigidBodiesFromClones)
RIGID_BODY_COMPUTE(ReindexRigidBodies)
RIGID_BODY_COMPUTE(UpdateRigidBodiesFromClones)
RIGID_BODY_COMPUTE(AssignBodyShapes)
RIGID_BODY_COMPUTE(UpdateClonesFromRigidBodies)
RIGID_BODY_COMPUTE(UpdateFromRigidBody)

technique11 VisualiseRigidBodies
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VisualiseRigidBodiesVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, VisualiseRigidBodiesPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 VisualiseRigidBodyPoints
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VisualiseRigidBodyPointsVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, VisualiseRigidBodiesPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}
