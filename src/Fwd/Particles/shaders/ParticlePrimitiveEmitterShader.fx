// The primitive emitter: new particles on or in one of eight shapes placed
// by the emitter's transform (relative to the particle system), particles
// born at other particles' positions, and the pull that makes living
// particles follow the emitter and hands new ones a share of its motion.
// Every random draw of a particle is keyed on its emission id, so that with
// repeatable randoms the same slot and seed give the same particle.

#include "ParticleEmission.h"

#define PI 3.14159265

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<uint> RespawnListBuffer : RESPAWNLISTBUFFER;
StructuredBuffer<uint2> RespawnFromParticleListBuffer : RESPAWNFROMPARTICLELISTBUFFER;
uint RespawnFromParticleListSize : RESPAWNFROMPARTICLELISTSIZE;

RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER : register(u1);
RWStructuredBuffer<float4> RWEmissionPositionBuffer : RWEMISSIONPOSITIONBUFFER : register(u2);
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER : register(u3);
RWStructuredBuffer<ParticlePropertiesElement> RWPropertyBuffer : RWPROPERTYBUFFER : register(u4);
RWStructuredBuffer<uint2> RWColourBuffer : RWCOLOURBUFFER : register(u5);
RWStructuredBuffer<uint2> RWParticleNormalBuffer : RWPARTICLENORMALBUFFER : register(u6);
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u7);

float4x4 World : WORLD;
float Life : LIFE;
float LifeRandomness : LIFERANDOMNESS;
float Randomness : RANDOMNESS;
float RandomOffset : RANDOMOFFSET;
int EmitterType : EMITTERTYPE;
int UniformDistribution : UNIFORMDISTRIBUTION;
int EmitOnSurface : EMITONSURFACE;
uint NormalDirectionMode : NORMALDIRECTIONMODE;
float3 ParentMotionDirection : PARENTMOTIONDIRECTION;
float Size : SIZE;
float InitialVelocityAmount : INITIALVELOCITYAMOUNT;
uint BaseRandomSeed : BASERANDOMSEED;
uint UseRepeatableRandoms : USEREPEATABLERANDOMS;
float ParentTransformWeight : PARENTTRANSFORMWEIGHT;
float ParentTransformRandomness : PARENTTRANSFORMRANDOMNESS;
float4 ParentTransformLifeCoeffs : PARENTTRANSFORMLIFECOEFFS;
uint NumParticles : NUMPARTICLES;

float4 EmissionColour : EMISSIONCOLOUR;
uint EmissionColourMode : EMISSIONCOLOURMODE;
float EmissionColourParameter : EMISSIONCOLOURPARAMETER;
Texture2D EmissionColourTexture : EMISSIONCOLOURTEXTURE;
SamplerState LinearWrap { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; };

static const float3 CubeNormals[6] = {float3(1, 0, 0), float3(-1, 0, 0), float3(0, 1, 0),
                                      float3(0, -1, 0), float3(0, 0, 1), float3(0, 0, -1)};
static const float3 CubeUs[6] = {float3(0, 0, -1), float3(0, 0, 1), float3(1, 0, 0),
                                 float3(1, 0, 0), float3(1, 0, 0), float3(-1, 0, 0)};
static const float3 CubeVs[6] = {float3(0, -1, 0), float3(0, -1, 0), float3(0, 0, 1),
                                 float3(0, 0, -1), float3(0, -1, 0), float3(0, -1, 0)};

#define SHAPE_SPHERE 0
#define SHAPE_BOX 1
#define SHAPE_CYLINDER 2
#define SHAPE_PLANE 3
#define SHAPE_2DGRID 4
#define SHAPE_3DGRID 5
#define SHAPE_POINT 6
#define SHAPE_CIRCLE 7

float R(int n)
{
    return NormalisedRand(n);
}

float Signed(int n)
{
    return 2.0 * R(n) - 1.0;
}

float GridLine(int n)
{
    return float(uint(IRand(n)) % 11) * 0.1;
}

// The shape's local point before "Size".
float3 LocalPoint(int type, int id)
{
    const int S = int(BaseRandomSeed);
    const int s = id + S;
    const bool surface = EmitOnSurface != 0;
    const bool even = UniformDistribution != 0;
    if (type == SHAPE_SPHERE)
    {
        if (even)
        {
            const float phi = 2.0 * PI * R(s);
            const float z = Signed(s + 1970176);
            const float r = pow(R(s + 4938752), 1.0 / 3.0);
            const float ring = sqrt(max(1.0 - z * z, 0.0));
            const float3 u = float3(ring * cos(phi), ring * sin(phi), z);
            return surface ? u : r * u;
        }
        const float3 u = normalize(float3(Signed(s), Signed(s + 1970176), Signed(s + 4938752)));
        return surface ? u : R(3 * id + S + 1337) * u;
    }
    if (type == SHAPE_BOX)
    {
        float3 v = float3(Signed(s), Signed(s + 1970176), Signed(s + 4938752));
        if (!surface)
            return v;
        if (even)
        {
            const float X = length(World[0].xyz), Y = length(World[1].xyz), Z = length(World[2].xyz);
            const float e = R(s + 4938752) * (Y * Z + Z * X + X * Y);
            const int pair = e < Y * Z ? 0 : (e < Y * Z + Z * X ? 1 : 2);
            const int f = 2 * pair + (id & 1);
            return CubeNormals[f] + v.x * CubeUs[f] + v.y * CubeVs[f];
        }
        const float3 a = abs(v);
        if (a.x > a.y && a.x > a.z)
            v.x = v.x < 0.0 ? -1.0 : 1.0;
        else if (a.y >= a.x && a.y > a.z)
            v.y = v.y < 0.0 ? -1.0 : 1.0;
        else
            v.z = v.z < 0.0 ? -1.0 : 1.0;
        return v;
    }
    if (type == SHAPE_CYLINDER)
    {
        if (even)
        {
            const float phi = 2.0 * PI * R(s);
            const float y = Signed(s + 1970176);
            const float r = surface ? 1.0 : sqrt(R(s + 4938752));
            return float3(r * cos(phi), y, r * sin(phi));
        }
        const float3 v = float3(Signed(s), Signed(s + 1970176), Signed(s + 4938752));
        const float2 h = normalize(v.xz);
        const float t = surface ? 1.0 : R(3 * id + S + 1337);
        return float3(t * h.x, v.y, t * h.y);
    }
    if (type == SHAPE_PLANE)
        return float3(Signed(s), 0.0, Signed(s + 4938752));
    if (type == SHAPE_2DGRID)
    {
        const float a = R(97 * id + S + 4823);
        const float g = GridLine(17 * id + S + 1337);
        const float2 uv = (id & 1) != 0 ? float2(g, a) : float2(a, g);
        return float3(2.0 * uv.x - 1.0, 0.0, 2.0 * uv.y - 1.0);
    }
    if (type == SHAPE_3DGRID)
    {
        const int m = int(uint(id) % 3);
        const float a = R(97 * id + S + 4823);
        float3 g = float3(GridLine(17 * id + S + 1337), GridLine(43 * id + S + 975), GridLine(23 * id + S + 71263));
        if (m == 0)
            g.x = a;
        else if (m == 1)
            g.y = a;
        else
            g.z = a;
        return 2.0 * g - 1.0;
    }
    if (type == SHAPE_CIRCLE)
    {
        if (even)
        {
            const float phi = 2.0 * PI * R(s);
            const float r = surface ? 1.0 : sqrt(R(s + 4938752));
            return float3(r * cos(phi), r * sin(phi), 0.0);
        }
        const float2 h = normalize(float2(Signed(s), Signed(s + 4938752)));
        const float t = surface ? 1.0 : R(717 * id + S + 13);
        return float3(t * h.x, t * h.y, 0.0);
    }
    return float3(0.0, 0.0, 0.0);
}

// The spawn point of emission id in the system's space, offset included.
float3 SpawnPoint(int type, int id, out float3 q)
{
    q = LocalPoint(type, id);
    float3 w;
    if (type == SHAPE_POINT)
        w = World[3].xyz;
    else if (type == SHAPE_PLANE || type == SHAPE_2DGRID)
        w = mul(float4(q.x * Size, 0.0, q.z * Size, 1.0), World).xyz;
    else if (type == SHAPE_CIRCLE)
        w = mul(float4(q.x * Size, q.y * Size, 0.0, 1.0), World).xyz;
    else
        w = mul(float4(q * Size, 1.0), World).xyz;
    float3 v = float3(Signed(97 * id + 37), Signed(197 * id + 1091), Signed(297 * id + 98711));
    v = dot(v, v) > 0.0 ? normalize(v) : v;
    return w + v * R(133 * id + 1337) * RandomOffset;
}

float3 ShapeNormal(int type, float3 q)
{
    if (NormalDirectionMode == 1 || type == SHAPE_POINT)
        return ParentMotionDirection;
    if (NormalDirectionMode == 2)
        return float3(0.0, 0.0, 1.0);
    if (type == SHAPE_PLANE)
        return float3(0.0, 1.0, 0.0);
    if (type == SHAPE_CIRCLE)
        return float3(0.0, 0.0, 1.0);
    if (type == SHAPE_CYLINDER || type == SHAPE_2DGRID)
        return float3(q.x, 0.0, q.z);
    return q;
}

float3 SafeNormalize(float3 v)
{
    return dot(v, v) > 0.0 ? normalize(v) : v;
}

float4 ColourFor(int draw)
{
    if (EmissionColourMode == 0)
        return EmissionColour;
    const float u = EmissionColourMode == 3 ? R(draw) : EmissionColourParameter;
    return EmissionColourTexture.SampleLevel(LinearWrap, float2(u, 0.5), 0);
}

float LifeFor(int draw)
{
    return Life * (1.0 - LifeRandomness) + R(draw + 1268736) * Life * LifeRandomness;
}

// The emission thread of a dispatch folded as the counting pass sized it.
uint EmissionThreadOf(uint3 id)
{
    return id.y * CounterBuffer[2] * PARTICLE_GROUP_SIZE + id.x;
}

void EmitShape(int type, uint t)
{
    const uint k = CounterBuffer[0];
    if (t >= k)
        return;
    const uint slot = RespawnListBuffer[CounterBuffer[1] + t];
    // The slot's life is read through the write view the pass writes it by.
    if (RWPositionLifeBuffer[slot].w > 0.0)
        return;
    // The counting pass advanced the running total by k already: this
    // emission's ids follow the total before it.
    const uint c = RWEmissionCounterBuffer[0] - k + t;
    const int id = UseRepeatableRandoms != 0 ? int(slot) : int(c);
    float3 q;
    const float3 w = SpawnPoint(type, id, q);
    const float3 n = SafeNormalize(mul(ShapeNormal(type, q), (float3x3)World));
    const float l = LifeFor(id + int(BaseRandomSeed));
    RWPositionLifeBuffer[slot] = float4(w, l);
    RWEmissionPositionBuffer[slot] = float4(w, l);
    RWVelocityTimeBuffer[slot] = float4(0.0, 0.0, 0.0, l);
    RWParticleNormalBuffer[slot] = PackHalf4(float4(n, 1.0));
    ParticlePropertiesElement p;
    p.m_materialIndex = ParticleMaterialIndex;
    p.m_lineIndex = uint(id);
    p.m_spawnCount = RWPropertyBuffer[slot].m_spawnCount + 1;
    p.m_trailSourceParticleIndex = 0;
    RWPropertyBuffer[slot] = p;
    RWColourBuffer[slot] = PackHalf4(ColourFor(id));
}

// The pull towards the particle's spawn point under the emitter's current
// transform, and once per life the emitter's motion as a velocity.
void FollowShape(int type, uint i)
{
    if (i >= NumParticles)
        return;
    ParticlePropertiesElement p = RWPropertyBuffer[i];
    if ((p.m_materialIndex & PARTICLE_MATERIAL_MASK) != ParticleMaterialIndex)
        return;
    const int id = int(p.m_lineIndex);
    float3 q;
    const float3 w = SpawnPoint(type, id, q);
    const float4 positionLife = PositionLifeBuffer[i];
    float4 velocity = RWVelocityTimeBuffer[i];
    const float a = 1.0 - saturate(velocity.w > 0.0 ? positionLife.w / velocity.w : 0.0);
    const float3 d = w - positionLife.xyz;
    const float rho = 1.0 + saturate(ParentTransformRandomness) * (R(137 * int(i) + 123) - 1.0);
    const float4 c = ParentTransformLifeCoeffs;
    const float b = c.x * pow(1.0 - a, 3.0) + 3.0 * c.y * a * (1.0 - a) * (1.0 - a) + 3.0 * c.z * a * a * (1.0 - a) +
                    c.w * a * a * a;
    const float f = saturate(b * rho * ParentTransformWeight);
    if ((p.m_materialIndex & PARTICLE_INITIAL_VELOCITY_SET) == 0 && abs(InitialVelocityAmount) > 0.0)
    {
        velocity.xyz = d * InitialVelocityAmount * 30.0;
        RWVelocityTimeBuffer[i] = velocity;
        p.m_materialIndex |= PARTICLE_INITIAL_VELOCITY_SET;
        RWPropertyBuffer[i] = p;
    }
    const float4 affector = RWAffectorVelocityBuffer[i];
    RWAffectorVelocityBuffer[i] = float4(affector.xyz + f * (d - affector.xyz), affector.w);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSRenderSpherePositions(uint3 id : SV_DispatchThreadID)
{
    EmitShape(SHAPE_SPHERE, EmissionThreadOf(id));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSRenderSphereVelocities(uint3 id : SV_DispatchThreadID)
{
    FollowShape(SHAPE_SPHERE, ParticleIndexOfThread(id));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSRenderBoxPositions(uint3 id : SV_DispatchThreadID)
{
    EmitShape(SHAPE_BOX, EmissionThreadOf(id));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSRenderBoxVelocities(uint3 id : SV_DispatchThreadID)
{
    FollowShape(SHAPE_BOX, ParticleIndexOfThread(id));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSRenderCylinderPositions(uint3 id : SV_DispatchThreadID)
{
    EmitShape(SHAPE_CYLINDER, EmissionThreadOf(id));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSRenderCylinderVelocities(uint3 id : SV_DispatchThreadID)
{
    FollowShape(SHAPE_CYLINDER, ParticleIndexOfThread(id));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSRenderPlanePositions(uint3 id : SV_DispatchThreadID)
{
    EmitShape(SHAPE_PLANE, EmissionThreadOf(id));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSRenderPlaneVelocities(uint3 id : SV_DispatchThreadID)
{
    FollowShape(SHAPE_PLANE, ParticleIndexOfThread(id));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSRender2DGridPositions(uint3 id : SV_DispatchThreadID)
{
    EmitShape(SHAPE_2DGRID, EmissionThreadOf(id));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSRender2DGridVelocities(uint3 id : SV_DispatchThreadID)
{
    FollowShape(SHAPE_2DGRID, ParticleIndexOfThread(id));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSRender3DGridPositions(uint3 id : SV_DispatchThreadID)
{
    EmitShape(SHAPE_3DGRID, EmissionThreadOf(id));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSRender3DGridVelocities(uint3 id : SV_DispatchThreadID)
{
    FollowShape(SHAPE_3DGRID, ParticleIndexOfThread(id));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSRenderPointPositions(uint3 id : SV_DispatchThreadID)
{
    EmitShape(SHAPE_POINT, EmissionThreadOf(id));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSRenderPointVelocities(uint3 id : SV_DispatchThreadID)
{
    FollowShape(SHAPE_POINT, ParticleIndexOfThread(id));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSRenderCirclePositions(uint3 id : SV_DispatchThreadID)
{
    EmitShape(SHAPE_CIRCLE, EmissionThreadOf(id));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSRenderCircleVelocities(uint3 id : SV_DispatchThreadID)
{
    FollowShape(SHAPE_CIRCLE, ParticleIndexOfThread(id));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSEmitFromParticles(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= RespawnFromParticleListSize)
        return;
    const uint2 entry = RespawnFromParticleListBuffer[id.x];
    if (entry.x == 0xffffffff || entry.y == 0xffffffff || entry.x >= NumParticles || entry.y >= NumParticles)
        return;
    const uint target = entry.y;
    const float l = LifeFor(int(target) + int(BaseRandomSeed));
    const float4 source = RWPositionLifeBuffer[entry.x];
    RWPositionLifeBuffer[target] = float4(source.xyz, l);
    RWEmissionPositionBuffer[target] = float4(source.xyz, l);
    RWVelocityTimeBuffer[target] = float4(0.0, 0.0, 0.0, l);
    RWParticleNormalBuffer[target] = PackHalf4(float4(0.0, 0.0, 1.0, 1.0));
    ParticlePropertiesElement p;
    p.m_materialIndex = ParticleMaterialIndex;
    p.m_lineIndex = 0xffffffff;
    p.m_spawnCount = RWPropertyBuffer[target].m_spawnCount + 1;
    p.m_trailSourceParticleIndex = 0;
    RWPropertyBuffer[target] = p;
    RWColourBuffer[target] = PackHalf4(ColourFor(int(target)));
}

technique11 IncrementEmissionCounter
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSIncrementEmissionCounter())); }
}

technique11 RenderSpherePositions
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSRenderSpherePositions())); }
}

technique11 RenderSphereVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSRenderSphereVelocities())); }
}

technique11 RenderBoxPositions
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSRenderBoxPositions())); }
}

technique11 RenderBoxVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSRenderBoxVelocities())); }
}

technique11 RenderCylinderPositions
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSRenderCylinderPositions())); }
}

technique11 RenderCylinderVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSRenderCylinderVelocities())); }
}

technique11 RenderPlanePositions
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSRenderPlanePositions())); }
}

technique11 RenderPlaneVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSRenderPlaneVelocities())); }
}

technique11 Render2DGridPositions
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSRender2DGridPositions())); }
}

technique11 Render2DGridVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSRender2DGridVelocities())); }
}

technique11 Render3DGridPositions
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSRender3DGridPositions())); }
}

technique11 Render3DGridVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSRender3DGridVelocities())); }
}

technique11 RenderPointPositions
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSRenderPointPositions())); }
}

technique11 RenderPointVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSRenderPointVelocities())); }
}

technique11 RenderCirclePositions
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSRenderCirclePositions())); }
}

technique11 RenderCircleVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSRenderCircleVelocities())); }
}

technique11 EmitFromParticles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSEmitFromParticles())); }
}
