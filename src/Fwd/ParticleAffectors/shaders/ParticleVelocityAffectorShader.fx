// The velocity affector: a velocity inside a falloff region around the
// node's point, its Z axis (line) or its XY plane, either along the node's
// Z axis within a random cone or away from or towards the region's centre.
// Particles gain it as a displacement of velocity x time step in the
// affector velocity buffer, trail points move by it, and field passes add
// it to a field's velocity target.
//
// Space: WORLD is the affector's matrix in the space of the points it acts
// on (the particle system's local space for particles), so WORLDINVERSE
// takes a point into the affector's own space.

#include "ParticleShaderStructures.h"
#include "ModulatorFunctions.h"

#define VELOCITY_MODE_DIRECTIONAL 0
#define VELOCITY_MODE_REPEL 1
#define VELOCITY_MODE_ATTRACT 2

#define FALLOFF_SHAPE_POINT 0
#define FALLOFF_SHAPE_LINE 1
#define FALLOFF_SHAPE_PLANE 2

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<float> WeightBuffer : WEIGHTBUFFER;
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u0);
RWStructuredBuffer<float4> RWTrailPositionBuffer : RWTRAILPOSITIONBUFFER : register(u1);

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float AffectorRadius : AFFECTORRADIUS;
float AffectorInnerRadius : AFFECTORINNERRADIUS;
float VelocitySpread : VELOCITYSPREAD;
float VelocityScale : VELOCITYSCALE;
float Randomness : RANDOMNESS;
float4 LifeEffectCoeffs : LIFEEFFECTCOEFFS;
uint AffectorEmitterMask0 : AFFECTOREMITTERMASK0;
uint AffectorEmitterMask1 : AFFECTOREMITTERMASK1;
float TimeDelta : TIMEDELTA;
uint VelocityMode : VELOCITYMODE;
uint AffectorFalloffShape : AFFECTORFALLOFFSHAPE;
float3 InvGridSize : INVGRIDSIZE;
float4x4 MaskTextureTransform : MASKTEXTURETRANSFORM;
uint MaxNumParticles : MAXNUMPARTICLES;
uint FalloffWeightsValid : FALLOFFWEIGHTSVALID;

Modulator VelocityAmountModulator : VELOCITYAMOUNTMODULATOR;
bool VelocityAmountModulatorEnabled : VELOCITYAMOUNTMODULATORENABLED;
Texture2D VelocityAmountModulatorTexture : VELOCITYAMOUNTMODULATORTEXTURE;
Texture2D MaskTexture : MASKTEXTURE;

SamplerState MaskSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

BlendState AddVelocity
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { CullMode = NONE; };

// ---- The velocity at a point ---------------------------------------------------

// Distance to the region's centre in the affector's space, and the unit
// direction away from it.
float RegionDistance(float3 local, out float3 awayLocal)
{
    if (AffectorFalloffShape == FALLOFF_SHAPE_LINE)
    {
        const float3 radial = float3(local.xy, 0.0);
        const float d = length(radial);
        awayLocal = d > 1e-6 ? radial / d : float3(1.0, 0.0, 0.0);
        return d;
    }
    if (AffectorFalloffShape == FALLOFF_SHAPE_PLANE)
    {
        awayLocal = float3(0.0, 0.0, local.z < 0.0 ? -1.0 : 1.0);
        return abs(local.z);
    }
    const float d = length(local);
    awayLocal = d > 1e-6 ? local / d : float3(0.0, 0.0, 1.0);
    return d;
}

// 1 inside the inner radius, falling linearly to 0 at the radius.
float RegionFalloff(float d)
{
    if (d >= AffectorRadius)
        return 0.0;
    return saturate((AffectorRadius - d) / max(AffectorRadius - AffectorInnerRadius, 1e-6));
}

// The node's Z axis, turned by a random angle of at most the spread.
float3 SpreadAxis(int seed)
{
    const float3 axis = normalize(mul(float3(0.0, 0.0, 1.0), (float3x3)World));
    if (VelocitySpread <= 0.0)
        return axis;
    const float cosTheta = lerp(1.0, cos(min(VelocitySpread, 3.14159265)), NormalisedRand(seed));
    const float sinTheta = sqrt(saturate(1.0 - cosTheta * cosTheta));
    const float phi = 6.28318531 * NormalisedRand(seed + 0x3A51);
    const float3 helper = abs(axis.z) < 0.9 ? float3(0.0, 0.0, 1.0) : float3(1.0, 0.0, 0.0);
    const float3 u = normalize(cross(helper, axis));
    const float3 v = cross(axis, u);
    return axis * cosTheta + (u * cos(phi) + v * sin(phi)) * sinTheta;
}

// The velocity at `position` (in the space WORLD maps into), before the
// per-particle scales; zero outside the region.
float3 RegionVelocity(float3 position, int seed)
{
    const float3 local = mul(float4(position, 1.0), WorldInverse).xyz;
    float3 awayLocal;
    const float f = RegionFalloff(RegionDistance(local, awayLocal));
    if (f <= 0.0)
        return float3(0.0, 0.0, 0.0);
    float3 direction;
    if (VelocityMode == VELOCITY_MODE_DIRECTIONAL)
        direction = SpreadAxis(seed);
    else
    {
        direction = normalize(mul(awayLocal, (float3x3)World));
        if (VelocityMode == VELOCITY_MODE_ATTRACT)
            direction = -direction;
    }
    const float random = lerp(1.0, NormalisedRand(seed + 0x1F3D), saturate(Randomness));
    return direction * (VelocityScale * f * random);
}

float LifeCurve(float t)
{
    const float4 c = LifeEffectCoeffs;
    const float s = 1.0 - t;
    return max(c.x * s * s * s + 3.0 * c.y * t * s * s + 3.0 * c.z * t * t * s + c.w * t * t * t, 0.0);
}

bool AffectsEmitter(uint materialIndex)
{
    const uint index = materialIndex & PARTICLE_MATERIAL_MASK;
    if (index < 32)
        return ((AffectorEmitterMask0 >> index) & 1) != 0;
    if (index < 64)
        return ((AffectorEmitterMask1 >> (index - 32)) & 1) != 0;
    return AffectorEmitterMask0 == 0xFFFFFFFF && AffectorEmitterMask1 == 0xFFFFFFFF;
}

float MaskAt(float3 position)
{
    const float4 q = mul(float4(position, 1.0), MaskTextureTransform);
    const float2 uv = (q.xy / (abs(q.w) > 1e-6 ? q.w : 1.0)) * float2(0.5, 0.5) + 0.5;
    return MaskTexture.SampleLevel(MaskSampler, uv, 0.0).r;
}

// ---- Particles ------------------------------------------------------------------

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_GenerateAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    const float4 positionLife = PositionLifeBuffer[index];
    if (positionLife.w <= 0.0)
        return;
    const ParticlePropertiesElement properties = PropertyBuffer[index];
    if (!AffectsEmitter(properties.m_materialIndex))
        return;
    const float4 velocityTime = VelocityTimeBuffer[index];
    const int seed = int(index * 7919u + properties.m_spawnCount * 104729u);
    float3 velocity = RegionVelocity(positionLife.xyz, seed);
    if (all(velocity == 0.0))
        return;
    const float age = velocityTime.w > 0.0 ? 1.0 - saturate(positionLife.w / velocityTime.w) : 0.0;
    float scale = LifeCurve(age) * MaskAt(positionLife.xyz);
    if (FalloffWeightsValid != 0)
        scale *= WeightBuffer[index];
    if (VelocityAmountModulatorEnabled)
        scale *= EvaluateParticleModulator(VelocityAmountModulator, VelocityAmountModulatorTexture, positionLife.xyz,
                                           velocityTime.xyz, age, velocityTime.w - positionLife.w).r;
    velocity *= scale;
    RWAffectorVelocityBuffer[index] += float4(velocity * TimeDelta, 0.0);
}

// ---- Trails ----------------------------------------------------------------------

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_GenerateTrailAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    const float4 trailPoint = RWTrailPositionBuffer[index];
    const float3 velocity = RegionVelocity(trailPoint.xyz, int(index * 7919u)) * MaskAt(trailPoint.xyz);
    RWTrailPositionBuffer[index] = float4(trailPoint.xyz + velocity * TimeDelta, trailPoint.w);
}

// ---- Fields ----------------------------------------------------------------------

struct FieldCorner
{
    float4 position : SV_Position;
    uint slice : TEXCOORD0;
};

struct FieldCell
{
    float4 position : SV_Position;
    nointerpolation uint slice : SV_RenderTargetArrayIndex;
};

// One full-target triangle per instance, routed to the slice of that index.
FieldCorner FieldVS(uint vertexId : SV_VertexID, uint instance : SV_InstanceID)
{
    const float2 uv = float2((vertexId << 1) & 2, vertexId & 2);
    FieldCorner o;
    o.position = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.5, 1.0);
    o.slice = instance;
    return o;
}

[maxvertexcount(3)]
void FieldGS(triangle FieldCorner input[3], inout TriangleStream<FieldCell> stream)
{
    for (uint i = 0; i < 3; ++i)
    {
        FieldCell o;
        o.position = input[i].position;
        o.slice = input[i].slice;
        stream.Append(o);
    }
}

// The field's grid spans -1 to 1 on each axis, y up, its first row at the
// top.
float3 CellPosition(float2 pixel, float depth)
{
    const float2 uv = pixel * InvGridSize.xy;
    return float3(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth);
}

float4 FieldVelocity(float3 position, uint cell)
{
    const float3 velocity = RegionVelocity(position, int(cell * 7919u)) * MaskAt(position);
    if (all(velocity == 0.0))
        discard;
    return float4(velocity, 0.0);
}

float4 Field2DPS(FieldCorner i) : SV_Target
{
    const uint2 pixel = uint2(i.position.xy);
    return FieldVelocity(CellPosition(i.position.xy, 0.0), pixel.x + pixel.y * 4096u);
}

float4 Field3DPS(FieldCell i) : SV_Target
{
    const uint2 pixel = uint2(i.position.xy);
    const float depth = (float(i.slice) + 0.5) * InvGridSize.z * 2.0 - 1.0;
    return FieldVelocity(CellPosition(i.position.xy, depth), pixel.x + pixel.y * 4096u + i.slice * 16777216u);
}

// ---- Techniques ------------------------------------------------------------------

technique11 GenerateAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateAffectorVelocities())); }
}

technique11 GenerateTrailAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateTrailAffectorVelocities())); }
}

technique11 GenerateField2DVelocities
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FieldVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, Field2DPS()));
        SetBlendState(AddVelocity, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 GenerateField3DVelocities
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FieldVS()));
        SetGeometryShader(CompileShader(gs_5_0, FieldGS()));
        SetPixelShader(CompileShader(ps_5_0, Field3DPS()));
        SetBlendState(AddVelocity, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
