// Photons from lights through the triangle octree: the emission records of
// the lights, the glossy paths each emission spawns with one hit record per
// flight segment, and the drawable lines those segments give at the current
// time. Paths run in the octree's grid space; records and lines hold world
// positions.

#include "TriangleOctreeDefs.h"
#include "ShaderSharedStructures.h"
#include "TriangleOctreeIntersection.h"

struct PhotonHitNode
{
    float3 m_originPosition;
    float m_emissionTime;
    float3 m_hitPosition;
    float m_lengthStart;
    float3 m_hitNormal;
    uint m_pad;
    float4 m_startColour;
    float4 m_endColour;
};

struct PhotonLine
{
    float3 m_originPosition;
    float3 m_hitPosition;
    float4 m_startColour;
    float4 m_endColour;
};

static const uint kMaxTraceSteps = 1000;
static const float kNoHit = 100000000.0;
// How far a bounced path leaves its surface before the next march, so that
// it does not find the triangle it left (grid units).
static const float kBounceOffset = 0.0001;
static const float kFirstHitFade = 0.45;
static const float kLaterHitFade = 0.9;
static const float kAlphaFade = 0.9;
// Spot spread axes are built from world X when the direction is this
// close to vertical; bounce spread axes from world Y likewise.
static const float kNearVertical = 0.9;

uint BaseOctreeLevelSize : BASEOCTREELEVELSIZE;
uint NumOctreeLevels : NUMOCTREELEVELS;
float CurrentTime : CURRENTTIME;
DeferredLight CurrentDeferredLight : CURRENTDEFERREDLIGHT;
uint MaxNumBounces : MAXNUMBOUNCES;
uint NumEmissions : NUMEMISSIONS;
uint PhotonOutputOffset : PHOTONOUTPUTOFFSET;
uint NumPathsPerRay : NUMPATHSPERRAY;
float GrowRate : GROWRATE;
float FadeStartTime : FADESTARTTIME;
float FadeRate : FADERATE;
float RoughnessScale : ROUGHNESSSCALE;
// Capacities of the emission and line buffers, and the most paths one
// trace runs.
uint MaxNumPhotons : MAXNUMPHOTONS;
uint PhotonLineCapacity : PHOTONLINECAPACITY;
uint PhotonTraceLimit : PHOTONTRACELIMIT;

StructuredBuffer<MaterialProperties> MaterialParameters : MATERIALPARAMETERSBUFFER;
RWStructuredBuffer<uint> RWPhotonCounterBuffer : RWPHOTONCOUNTERBUFFER;
StructuredBuffer<uint> PhotonCounterBuffer : PHOTONCOUNTERBUFFER;
RWStructuredBuffer<PhotonHitNode> RWPhotonEmissionBuffer : RWPHOTONEMISSIONBUFFER;
StructuredBuffer<PhotonHitNode> PhotonEmissionBuffer : PHOTONEMISSIONBUFFER;
RWStructuredBuffer<PhotonHitNode> RWPhotonHitBuffer : RWPHOTONHITBUFFER;
StructuredBuffer<PhotonHitNode> PhotonHitBuffer : PHOTONHITBUFFER;
RWStructuredBuffer<uint> RWPhotonHitCountBuffer : RWPHOTONHITCOUNTBUFFER;
StructuredBuffer<uint> PhotonHitCountBuffer : PHOTONHITCOUNTBUFFER;
RWStructuredBuffer<PhotonLine> RWPhotonLineBuffer : RWPHOTONLINEBUFFER;

// A signed value in [-1, 1) of the integer hash of n.
float SignedHash(uint n)
{
    uint h = (n << 13) ^ n;
    h = (h * (h * h * 15731u + 789221u) + 1376312589u) & 0x7fffffffu;
    return float(h) * (1.0 / 1073741824.0) - 1.0;
}

// Two unit vectors perpendicular to d, from `axis`.
void Perpendiculars(float3 d, float3 axis, out float3 a, out float3 b)
{
    a = normalize(cross(axis, d));
    b = cross(d, a);
}

// ---- EmitPhotonRays -----------------------------------------------------------

[numthreads(64, 1, 1)]
void EmitPhotonRaysCS(uint3 id : SV_DispatchThreadID)
{
    uint i = id.x;
    if (i >= NumEmissions)
        return;
    uint s = PhotonOutputOffset + i;
    float3 r = float3(SignedHash(s + 17u), SignedHash(s + 191u), SignedHash(s + 1337u));
    DeferredLight light = CurrentDeferredLight;
    float3 start = light.m_position;
    float3 direction;
    if (light.m_lightType == LIGHT_TYPE_SPOT)
    {
        float3 axis = abs(light.m_direction.y) > kNearVertical ? float3(1.0, 0.0, 0.0) : float3(0.0, 0.0, 1.0);
        float3 b1, b2;
        Perpendiculars(light.m_direction, axis, b1, b2);
        direction = light.m_direction + (b1 * r.x + b2 * r.y) * light.m_tanConeAngle;
    }
    else if (light.m_lightType == LIGHT_TYPE_AREA)
    {
        start = mul(float4(r.x, r.y, 0.0, 1.0), light.m_worldTransform).xyz;
        direction = mul(float4(0.3 * r.x, 0.3 * r.y, 1.0, 0.0), light.m_worldTransform).xyz;
    }
    else
    {
        direction = r;
    }
    direction = normalize(direction);
    float3 gridDirection = normalize(mul(direction, (float3x3)WorldToGridTransform));

    uint reserved;
    InterlockedAdd(RWPhotonCounterBuffer[0], NumPathsPerRay, reserved);
    uint slot = reserved / NumPathsPerRay;
    // Slots past the buffer are dropped.
    if (slot >= MaxNumPhotons)
        return;
    PhotonHitNode e;
    e.m_originPosition = start;
    e.m_emissionTime = CurrentTime;
    e.m_hitPosition = float3(0.0, 0.0, 0.0);
    e.m_lengthStart = 0.0;
    e.m_hitNormal = gridDirection;
    e.m_pad = s * NumPathsPerRay;
    e.m_startColour = float4(1.0, 1.0, 1.0, 1.0);
    e.m_endColour = float4(1.0, 1.0, 1.0, 1.0);
    RWPhotonEmissionBuffer[slot] = e;
}

// ---- TracePhotonRays ----------------------------------------------------------

float3 GridToWorld(float3 p)
{
    return mul(float4(p, 1.0), GridToWorldTransform).xyz;
}

void AppendHit(float3 start, float3 end, PhotonHitNode emission, float lengthStart, float3 normal, float4 startColour,
               float4 endColour)
{
    uint slot;
    InterlockedAdd(RWPhotonHitCountBuffer[0], 1u, slot);
    // Records past the buffer are dropped.
    if (slot >= MaxNumPhotons * MaxNumBounces)
        return;
    PhotonHitNode h;
    h.m_originPosition = GridToWorld(start);
    h.m_emissionTime = emission.m_emissionTime;
    h.m_hitPosition = GridToWorld(end);
    h.m_lengthStart = lengthStart;
    h.m_hitNormal = normal;
    h.m_pad = emission.m_pad;
    h.m_startColour = startColour;
    h.m_endColour = endColour;
    RWPhotonHitBuffer[slot] = h;
}

// The glossy bounce of d about the face normal n (turned against d).
float3 Bounce(float3 d, float3 n, float roughness, uint seed)
{
    float3 r = reflect(d, n);
    float3 axis = abs(r.y) < kNearVertical ? float3(0.0, 0.0, 1.0) : float3(0.0, 1.0, 0.0);
    float3 c1, c2;
    Perpendiculars(r, axis, c1, c2);
    float x1 = SignedHash(2u * seed);
    float x2 = SignedHash(2u * seed + 1u);
    return normalize(r + (c1 * x1 + c2 * x2) * roughness * roughness);
}

[numthreads(64, 1, 1)]
void TracePhotonRaysCS(uint3 id : SV_DispatchThreadID)
{
    uint t = id.x;
    if (t >= PhotonCounterBuffer[0] || t >= PhotonTraceLimit)
        return;
    uint e = t / NumPathsPerRay;
    uint j = t % NumPathsPerRay;
    if (e >= MaxNumPhotons)
        return;
    PhotonHitNode emission = PhotonEmissionBuffer[e];
    uint seed = emission.m_pad + j;
    float3 p = mul(float4(emission.m_originPosition, 1.0), WorldToGridTransform).xyz;
    float3 d = emission.m_hitNormal;
    float4 colour = emission.m_startColour;
    float3 normal = d;
    float pathLength = 0.0;
    uint bounces = 0;
    uint stepsLeft = kMaxTraceSteps;
    while (bounces < MaxNumBounces)
    {
        OctreeHit hit;
        if (!TraceTriangleOctree(p, d, kNoHit, stepsLeft, hit))
            break;
        TriangleData tri = TriangleBuffer[hit.m_triangleIndex];
        float3 hitPoint = p + d * hit.m_distance;
        float3 n = normalize(cross(tri.m_v1 - tri.m_v0, tri.m_v2 - tri.m_v0));
        if (dot(n, d) > 0.0)
            n = -n;
        if (j == 0u || bounces > 0u)
            AppendHit(p, hitPoint, emission, pathLength, n, colour, colour * kAlphaFade);
        pathLength += length(GridToWorld(hitPoint) - GridToWorld(p));
        float roughness = MaterialParameters[tri.m_materialIndex].m_roughness * RoughnessScale;
        d = Bounce(d, n, roughness, seed * 17u + bounces);
        normal = n;
        colour = float4(colour.rgb * (bounces == 0u ? kFirstHitFade : kLaterHitFade), colour.a * kAlphaFade);
        p = hitPoint + d * kBounceOffset;
        ++bounces;
    }
    if (bounces >= MaxNumBounces)
        return;
    // The path left the grid (or ran out of steps): its last segment runs to
    // where it leaves the cube.
    float tNear, tFar;
    float3 exitPoint = p;
    if (RayBoxIntersect(p, d, float3(0.0, 0.0, 0.0), float3(1.0, 1.0, 1.0), tNear, tFar))
        exitPoint = p + d * max(tFar, 0.0);
    if (j == 0u || bounces > 0u)
        AppendHit(p, exitPoint, emission, pathLength, normal, colour, bounces > 0u ? colour : emission.m_endColour);
}

// ---- GeneratePhotonLines ------------------------------------------------------

// The share of the segment the photon front has passed: a segment of no
// length counts as grown, and a front that does not move grows nothing.
float GrownShare(float age, float lengthStart, float segmentLength)
{
    if (GrowRate <= 0.0)
        return 0.0;
    if (segmentLength <= 0.0)
        return 1.0;
    return saturate((age * GrowRate - lengthStart) / segmentLength);
}

// Fading starts FadeStartTime after the front reached the segment's end; a
// fade of no duration cuts the line at once. A front that never arrives
// never starts the fade.
float FadeFactor(float age, float lengthStart, float segmentLength)
{
    if (GrowRate <= 0.0)
        return 1.0;
    float sinceStart = age - (lengthStart + segmentLength) / GrowRate - FadeStartTime;
    if (FadeRate <= 0.0)
        return sinceStart >= 0.0 ? 0.0 : 1.0;
    float f = 1.0 - saturate(sinceStart / FadeRate);
    return f * f;
}

[numthreads(64, 1, 1)]
void GeneratePhotonLinesCS(uint3 id : SV_DispatchThreadID)
{
    uint k = id.x;
    if (k >= PhotonHitCountBuffer[0] || k >= PhotonLineCapacity)
        return;
    PhotonHitNode h = PhotonHitBuffer[k];
    float age = max(0.0, CurrentTime - h.m_emissionTime);
    float segmentLength = length(h.m_hitPosition - h.m_originPosition);
    float grown = GrownShare(age, h.m_lengthStart, segmentLength);
    float fade = FadeFactor(age, h.m_lengthStart, segmentLength);
    PhotonLine result;
    result.m_originPosition = h.m_originPosition;
    result.m_hitPosition = h.m_originPosition + (h.m_hitPosition - h.m_originPosition) * grown;
    result.m_startColour = float4(h.m_startColour.rgb, h.m_startColour.a * fade);
    result.m_endColour = float4(h.m_endColour.rgb, h.m_endColour.a * fade);
    if (result.m_startColour.a < 0.0001 && result.m_endColour.a < 0.00001)
        result.m_hitPosition = result.m_originPosition;
    RWPhotonLineBuffer[k] = result;
}

technique11 EmitPhotonRays
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, EmitPhotonRaysCS())); }
}

technique11 TracePhotonRays
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, TracePhotonRaysCS())); }
}

technique11 GeneratePhotonLines
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, GeneratePhotonLinesCS())); }
}
