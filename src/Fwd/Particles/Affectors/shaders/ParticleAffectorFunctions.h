// What the velocity-type affector effects share: the life-effect curve, the
// emitter mask, the optional mask image, the additive field states and the
// full-screen triangle of the field passes with the cells' positions.
//
// Define AFFECTOR_MASK before including to get MaskAt and its parameters,
// and AFFECTOR_STANDARD_BUFFERS to get the particle buffers, the step, the
// particle count and the affector's matrices of the standard kernels in
// ParticleAffectorKernels.h. Include ParticleShaderStructures.h first.

#ifndef PARTICLE_AFFECTOR_FUNCTIONS_H
#define PARTICLE_AFFECTOR_FUNCTIONS_H

float4 LifeEffectCoeffs : LIFEEFFECTCOEFFS;
uint AffectorEmitterMask0 : AFFECTOREMITTERMASK0;
uint AffectorEmitterMask1 : AFFECTOREMITTERMASK1;
float3 InvGridSize : INVGRIDSIZE;
uint FalloffWeightsValid : FALLOFFWEIGHTSVALID;

#ifdef AFFECTOR_STANDARD_BUFFERS
StructuredBuffer<float4> PreviousPositionLifeBuffer : PREVIOUSPOSITIONLIFEBUFFER;
StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<float> WeightBuffer : WEIGHTBUFFER;
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u0);
RWStructuredBuffer<float4> RWTrailPositionBuffer : RWTRAILPOSITIONBUFFER : register(u1);
float TimeDelta : TIMEDELTA;
uint MaxNumParticles : MAXNUMPARTICLES;
#endif

#if defined(AFFECTOR_STANDARD_BUFFERS) || defined(AFFECTOR_REGION)
// WORLD is the affector's matrix in the space of the points it acts on (the
// particle system's local space for particles), so WORLDINVERSE takes a
// point into the affector's own space.
float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
#endif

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
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; };

// The cubic Bernstein curve of the coefficients over the life fraction t.
float LifeCurve(float t)
{
    const float4 c = LifeEffectCoeffs;
    const float s = 1.0 - t;
    return max(c.x * s * s * s + 3.0 * c.y * t * s * s + 3.0 * c.z * t * t * s + c.w * t * t * t, 0.0);
}

// The life fraction of a particle: 0 at birth, 1 at death.
float ParticleAge(float4 positionLife, float4 velocityTime)
{
    return velocityTime.w > 0.0 ? 1.0 - saturate(positionLife.w / velocityTime.w) : 0.0;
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

// The seed of a particle's own random values.
int ParticleSeed(uint index, ParticlePropertiesElement properties)
{
    return int(index * 7919u + properties.m_spawnCount * 104729u);
}

#ifdef AFFECTOR_MASK
float4x4 MaskTextureTransform : MASKTEXTURETRANSFORM;
Texture2D MaskTexture : MASKTEXTURE;

SamplerState MaskSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

float MaskAt(float3 position)
{
    const float4 q = mul(float4(position, 1.0), MaskTextureTransform);
    const float2 uv = (q.xy / (abs(q.w) > 1e-6 ? q.w : 1.0)) * float2(0.5, 0.5) + 0.5;
    return MaskTexture.SampleLevel(MaskSampler, uv, 0.0).r;
}
#endif

#ifdef AFFECTOR_REGION
// A falloff region around the affector's point, its Z axis (line) or its
// XY plane, between an inner radius (full strength) and the radius
// (none).

#define FALLOFF_SHAPE_POINT 0
#define FALLOFF_SHAPE_LINE 1
#define FALLOFF_SHAPE_PLANE 2

float AffectorRadius : AFFECTORRADIUS;
float AffectorInnerRadius : AFFECTORINNERRADIUS;
float VelocitySpread : VELOCITYSPREAD;
uint AffectorFalloffShape : AFFECTORFALLOFFSHAPE;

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

#endif

// ---- Fields ----------------------------------------------------------------------

// An effect with a geometry stage of its own defines AFFECTOR_NO_FIELD_PASSES:
// the compiler cannot take two geometry functions that append to streams of
// different vertex types in one effect.
#ifndef AFFECTOR_NO_FIELD_PASSES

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

// The depth of a 3D cell's slice on the same -1 to 1 span.
float SliceDepth(uint slice)
{
    return (float(slice) + 0.5) * InvGridSize.z * 2.0 - 1.0;
}

// A seed per cell for the random terms.
uint CellIndex(float2 pixel, uint slice)
{
    const uint2 p = uint2(pixel);
    return p.x + p.y * 4096u + slice * 16777216u;
}

#endif // AFFECTOR_NO_FIELD_PASSES

#endif
