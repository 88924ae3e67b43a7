// The FLIP fluid affector: particles are splatted onto a velocity grid
// (velocity times weight in rgb, weight in alpha; with surface tension the
// positions alike into a second target), the fluid solver makes the grid
// divergence-free, and the grid velocity goes back to the particles, as it
// is (PIC) or as its change added to each particle's own (FLIP).
//
// Space: WORLD places the grid, the cube from -1 to 1 on each axis, in the
// space of the particles, so WORLDINVERSE takes a particle into the grid's
// space. Cell (0, 0, 0) sits at the grid's lowest corner; a cell's row is
// its y index.

#include "ParticleShaderStructures.h"
#define AFFECTOR_NO_FIELD_PASSES
#include "ParticleAffectorFunctions.h"

StructuredBuffer<float4> PreviousPositionLifeBuffer : PREVIOUSPOSITIONLIFEBUFFER;
StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<float> WeightBuffer : WEIGHTBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer;
RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER;
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER;

Texture3D<float4> VelocityTexture3D : VELOCITYTEXTURE3D;
Texture2D<float4> VelocityTexture2D : VELOCITYTEXTURE2D;
Texture3D<float4> PositionTexture3D : POSITIONTEXTURE3D;
Texture2D<float4> PositionTexture2D : POSITIONTEXTURE2D;
Texture3D<float4> SmoothedPositionTarget : SMOOTHEDPOSTIIONTARGET;
RWTexture3D<float4> RWSmoothedPositionTarget : RWSMOOTHEDPOSTIIONTARGET;

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float3 GridSize : GRIDSIZE;
int3 GridDimensions : GRIDDIMENSIONS;
float TimeDelta : TIMEDELTA;
float VelocityAmount : VELOCITYAMOUNT;
float SurfaceTensionAmount : SURFACETENSIONAMOUNT;
int Axis2D : AXIS2D;
float AffectorBlendWeight : AFFECTORBLENDWEIGHT;
float IncomingVelocityScale : INCOMINGVELOCITYSCALE;
uint MaxNumParticles : MAXNUMPARTICLES;

// The eight corners of the cell box a particle is spread over.
static const int3 SamplePositions[8] = {int3(0, 0, 0), int3(1, 0, 0), int3(0, 1, 0), int3(1, 1, 0),
                                        int3(0, 0, 1), int3(1, 0, 1), int3(0, 1, 1), int3(1, 1, 1)};
// The taps of the separable smoothing at distances 0, 1, 2 and 3 cells.
static const float SmoothPositionWeights[4] = {0.8, 0.4, 0.2, 0.1};

SamplerState FilteredClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

SamplerState PointClampSampler
{
    Filter = MIN_MAG_MIP_POINT;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

BlendState NoBlend { BlendEnable[0] = FALSE; };
BlendState AdditiveBlend
{
    BlendEnable[0] = TRUE;
    BlendEnable[1] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState DefaultRasterState { CullMode = NONE; FillMode = SOLID; };

// A particle's place in the grid's space (the -1 to 1 cube).
float3 GridLocal(float3 position)
{
    return mul(float4(position, 1.0), WorldInverse).xyz;
}

// The particle's velocity over the last step, from its two positions.
float3 IncomingVelocity(uint index)
{
    if (TimeDelta <= 1e-6)
        return float3(0.0, 0.0, 0.0);
    return (PositionLifeBuffer[index].xyz - PreviousPositionLifeBuffer[index].xyz) / TimeDelta *
           IncomingVelocityScale;
}

bool IsLiveAffected(uint index, out float4 positionLife)
{
    positionLife = float4(0.0, 0.0, 0.0, 0.0);
    if (index >= MaxNumParticles)
        return false;
    positionLife = PositionLifeBuffer[index];
    return positionLife.w > 0.0 && AffectsEmitter(PropertyBuffer[index].m_materialIndex);
}

// The three axes of a 2D plane: two in the plane, then the normal.
int3 PlaneAxes()
{
    return Axis2D == 0 ? int3(1, 2, 0) : (Axis2D == 1 ? int3(0, 2, 1) : int3(0, 1, 2));
}

float2 InPlane(float3 v)
{
    const int3 axes = PlaneAxes();
    return float2(v[axes.x], v[axes.y]);
}

// ---- Splat -----------------------------------------------------------------------

struct SplatParticle
{
    float4 position : SV_Position;
    float4 grid : TEXCOORD0;      // cell coordinate, w 1 for a live particle
    float3 velocity : TEXCOORD1;
    float3 particle : TEXCOORD2;
};

struct SplatCell
{
    float4 position : SV_Position;
    float4 velocity : TEXCOORD0;
    float4 particle : TEXCOORD1;
    nointerpolation uint slice : SV_RenderTargetArrayIndex;
};

struct SplatTargets
{
    float4 velocity : SV_Target0;
    float4 position : SV_Target1;
};

SplatParticle SplatVS(uint vertexId : SV_VertexID)
{
    SplatParticle o;
    o.position = float4(0.0, 0.0, 0.5, 1.0);
    o.grid = float4(0.0, 0.0, 0.0, 0.0);
    o.velocity = float3(0.0, 0.0, 0.0);
    o.particle = float3(0.0, 0.0, 0.0);
    float4 positionLife;
    if (!IsLiveAffected(vertexId, positionLife))
        return o;
    o.grid = float4((GridLocal(positionLife.xyz) * 0.5 + 0.5) * GridSize - 0.5, 1.0);
    o.velocity = IncomingVelocity(vertexId);
    o.particle = positionLife.xyz;
    return o;
}

// Each of the eight cells around the particle gets a small triangle that
// covers that cell's pixel centre and no other.
[maxvertexcount(24)]
void SplatGS(point SplatParticle input[1], inout TriangleStream<SplatCell> stream)
{
    const float3 g = input[0].grid.xyz;
    const float3 base = floor(g);
    const float3 f = g - base;
    const float2 pixelSize = 2.0 / float2(GridDimensions.xy);
    const float2 corners[3] = {float2(0.1, 0.1), float2(1.5, 0.1), float2(0.1, 1.5)};
    for (uint k = 0; k < 8; ++k)
    {
        const int3 cell = int3(base) + SamplePositions[k];
        const float3 t = lerp(1.0 - f, f, float3(SamplePositions[k]));
        const float w = t.x * t.y * t.z;
        const bool inside = input[0].grid.w > 0.0 && all(cell >= int3(0, 0, 0)) && all(cell < GridDimensions) && w > 0.0;
        if (inside)
        {
            for (uint v = 0; v < 3; ++v)
            {
                SplatCell o;
                const float2 pixel = float2(cell.xy) + corners[v];
                o.position = float4(pixel.x * pixelSize.x - 1.0, 1.0 - pixel.y * pixelSize.y, 0.5, 1.0);
                o.velocity = float4(input[0].velocity * w, w);
                o.particle = float4(input[0].particle * w, w);
                o.slice = uint(cell.z);
                stream.Append(o);
            }
            stream.RestartStrip();
        }
    }
}

SplatTargets SplatPS(SplatCell i)
{
    SplatTargets o;
    o.velocity = i.velocity;
    o.position = i.particle;
    return o;
}

struct SplatCell2D
{
    float4 position : SV_Position;
    float4 velocity : TEXCOORD0;
    float4 particle : TEXCOORD1;
};

// The nearest cell of the plane, weight 1; dead particles fall outside the
// target.
SplatCell2D Splat2DVS(uint vertexId : SV_VertexID)
{
    SplatCell2D o;
    o.position = float4(-2.0, -2.0, 0.5, 1.0);
    o.velocity = float4(0.0, 0.0, 0.0, 0.0);
    o.particle = float4(0.0, 0.0, 0.0, 0.0);
    float4 positionLife;
    if (!IsLiveAffected(vertexId, positionLife))
        return o;
    const float2 uv = InPlane(GridLocal(positionLife.xyz)) * 0.5 + 0.5;
    if (any(uv < 0.0) || any(uv >= 1.0))
        return o;
    const float2 cell = floor(uv * float2(GridDimensions.xy)) + 0.5;
    const float2 pixel = cell / float2(GridDimensions.xy);
    o.position = float4(pixel.x * 2.0 - 1.0, 1.0 - pixel.y * 2.0, 0.5, 1.0);
    o.velocity = float4(InPlane(IncomingVelocity(vertexId)), 0.0, 1.0);
    o.particle = float4(positionLife.xyz, 1.0);
    return o;
}

SplatTargets Splat2DPS(SplatCell2D i)
{
    SplatTargets o;
    o.velocity = i.velocity;
    o.position = i.particle;
    return o;
}

// ---- Transfer back to the particles ------------------------------------------------

// How much of the grid a particle takes: the blend weight, the falloff
// weight and the life curve.
float TransferWeight(uint index, float4 positionLife, float4 velocityTime)
{
    float w = AffectorBlendWeight * LifeCurve(ParticleAge(positionLife, velocityTime));
    if (FalloffWeightsValid != 0)
        w *= WeightBuffer[index];
    return saturate(w);
}

bool GridCoordinate(float3 position, out float3 uvw)
{
    uvw = GridLocal(position) * 0.5 + 0.5;
    return all(uvw >= 0.0) && all(uvw <= 1.0);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_ApplyVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    float4 positionLife = RWPositionLifeBuffer[index];
    if (positionLife.w <= 0.0 || !AffectsEmitter(PropertyBuffer[index].m_materialIndex))
        return;
    float3 uvw;
    if (!GridCoordinate(positionLife.xyz, uvw))
        return;
    float4 velocityTime = RWVelocityTimeBuffer[index];
    const float w = TransferWeight(index, positionLife, velocityTime);
    const float3 grid = VelocityTexture3D.SampleLevel(FilteredClampSampler, uvw, 0.0).xyz * VelocityAmount;
    const float3 velocity = lerp(velocityTime.xyz, grid, w);
    positionLife.xyz += (velocity - velocityTime.xyz) * TimeDelta;
    if (SurfaceTensionAmount > 0.0)
    {
        const float4 smoothed = SmoothedPositionTarget.SampleLevel(FilteredClampSampler, uvw, 0.0);
        if (smoothed.w > 1e-6)
            positionLife.xyz += (smoothed.xyz / smoothed.w - positionLife.xyz) *
                                saturate(SurfaceTensionAmount * TimeDelta * w);
    }
    RWPositionLifeBuffer[index] = positionLife;
    RWVelocityTimeBuffer[index] = float4(velocity, velocityTime.w);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_ApplyVelocitiesFLIP(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    float4 positionLife = RWPositionLifeBuffer[index];
    if (positionLife.w <= 0.0 || !AffectsEmitter(PropertyBuffer[index].m_materialIndex))
        return;
    float3 uvw;
    if (!GridCoordinate(positionLife.xyz, uvw))
        return;
    const float4 velocityTime = RWVelocityTimeBuffer[index];
    const float w = TransferWeight(index, positionLife, velocityTime);
    const float3 change = VelocityTexture3D.SampleLevel(FilteredClampSampler, uvw, 0.0).xyz * VelocityAmount * w;
    positionLife.xyz += change * TimeDelta;
    RWPositionLifeBuffer[index] = positionLife;
    RWVelocityTimeBuffer[index] = float4(velocityTime.xyz + change, velocityTime.w);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_ApplyVelocities2D(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    float4 positionLife;
    if (index >= MaxNumParticles || !IsLiveAffected(index, positionLife))
        return;
    const float2 uv = InPlane(GridLocal(positionLife.xyz)) * 0.5 + 0.5;
    if (any(uv < 0.0) || any(uv > 1.0))
        return;
    float4 velocityTime = RWVelocityTimeBuffer[index];
    const float w = TransferWeight(index, positionLife, velocityTime);
    const float2 grid = VelocityTexture2D.SampleLevel(FilteredClampSampler, uv, 0.0).xy * VelocityAmount;
    const int3 axes = PlaneAxes();
    float3 velocity = velocityTime.xyz;
    velocity[axes.x] = lerp(velocity[axes.x], grid.x, w);
    velocity[axes.y] = lerp(velocity[axes.y], grid.y, w);
    RWVelocityTimeBuffer[index] = float4(velocity, velocityTime.w);
}

// ---- Smoothing of the position splat --------------------------------------------------

float4 SmoothAlong(int3 cell, int3 axis)
{
    float4 sum = SmoothedPositionTarget.Load(int4(cell, 0)) * SmoothPositionWeights[0];
    for (int k = 1; k < 4; ++k)
    {
        const int3 a = cell + axis * k;
        const int3 b = cell - axis * k;
        if (all(a < GridDimensions))
            sum += SmoothedPositionTarget.Load(int4(a, 0)) * SmoothPositionWeights[k];
        if (all(b >= int3(0, 0, 0)))
            sum += SmoothedPositionTarget.Load(int4(b, 0)) * SmoothPositionWeights[k];
    }
    return sum;
}

[numthreads(4, 4, 4)]
void CS_SmoothX(uint3 id : SV_DispatchThreadID)
{
    if (any(int3(id) >= GridDimensions))
        return;
    RWSmoothedPositionTarget[id] = SmoothAlong(int3(id), int3(1, 0, 0));
}

[numthreads(4, 4, 4)]
void CS_SmoothY(uint3 id : SV_DispatchThreadID)
{
    if (any(int3(id) >= GridDimensions))
        return;
    RWSmoothedPositionTarget[id] = SmoothAlong(int3(id), int3(0, 1, 0));
}

[numthreads(4, 4, 4)]
void CS_SmoothZ(uint3 id : SV_DispatchThreadID)
{
    if (any(int3(id) >= GridDimensions))
        return;
    RWSmoothedPositionTarget[id] = SmoothAlong(int3(id), int3(0, 0, 1));
}

// ---- Techniques ------------------------------------------------------------------

technique11 RenderParticlesToGrid
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, SplatVS()));
        SetGeometryShader(CompileShader(gs_5_0, SplatGS()));
        SetPixelShader(CompileShader(ps_5_0, SplatPS()));
        SetBlendState(AdditiveBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 RenderParticlesToGrid2D
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, Splat2DVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, Splat2DPS()));
        SetBlendState(AdditiveBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 ApplyVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_ApplyVelocities())); }
}

technique11 ApplyVelocitiesFLIP
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_ApplyVelocitiesFLIP())); }
}

technique11 ApplyVelocities2D
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_ApplyVelocities2D())); }
}

technique11 SmoothPositionTargetX
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_SmoothX())); }
}

technique11 SmoothPositionTargetY
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_SmoothY())); }
}

technique11 SmoothPositionTargetZ
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_SmoothZ())); }
}
