// Keeps a level set a signed distance field. In 2D, surface particles are
// born in the cells near the surface, ride the velocities and redraw the
// distances around themselves; a growing pass then spreads the distances
// from each cell's 31 x 31 neighbourhood. In 3D, growing passes over the
// 3 x 3 x 3 neighbourhood repair the field and a floor blend pulls it
// towards a horizontal plane. Every pass draws without blending or depth.

float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float3 InvSdfSize : INVSDFSIZE;
int SDFWidth : SDFWIDTH;
int SDFHeight : SDFHEIGHT;
int SDFDepth : SDFDEPTH;
float Threshold : THRESHOLD;
float TimeDelta : TIMEDELTA;
float FloorLevelPos : FLOORLEVELPOS;
float FloorDistanceBlend : FLOORDISTANCEBLEND;

// One surface particle: its position over the grid (0..1, by cell index),
// 0, and the distance of the cell it was born in.
struct SurfaceParticle
{
    float x;
    float y;
    float z;
    float distance;
};

static const uint kEmptyList = 0xFFFFFFFF;

RWStructuredBuffer<SurfaceParticle> RWParticleBuffer : RWPARTICLEBUFFER;
RWStructuredBuffer<uint> RWParticleListBuffer : RWPARTICLELISTBUFFER;
RWTexture2D<uint> RWParticleListTexture : RWPARTICLELISTTEXTURE;
StructuredBuffer<uint> ParticleListBuffer : PARTICLELISTBUFFER;
Texture2D<uint> ParticleListTexture : PARTICLELISTTEXTURE;
StructuredBuffer<SurfaceParticle> ParticleBuffer : PARTICLEBUFFER;
StructuredBuffer<uint> ParticleCountBuffer : PARTICLECOUNTBUFFER;
Texture3D<float> SDFTexture : SDFTEXTURE;
Texture2D<float> SDFTexture2D : SDFTEXTURE2D;
Texture2D<float2> VelocityTexture2D : VELOCITYTEXTURE2D;
Texture3D<float4> VelocityTexture3D : VELOCITYTEXTURE3D;

SamplerState LevelSetLinearClamp
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

BlendState LevelSetNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState LevelSetNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState LevelSetNoCull { CullMode = NONE; FillMode = SOLID; };

// ---- the full-grid quad and the volume slice pass --------------------------------

struct LevelSetQuadVertex
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct LevelSetQuadPixel
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

LevelSetQuadPixel LevelSetQuadVS(LevelSetQuadVertex i)
{
    LevelSetQuadPixel o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.uv = i.uv;
    return o;
}

struct LevelSetSliceCorner
{
    float4 position : SV_Position;
    float slice : TEXCOORD0;
};

struct LevelSetSliceCell
{
    float4 position : SV_Position;
    nointerpolation float slice : TEXCOORD0;
    nointerpolation uint layer : SV_RenderTargetArrayIndex;
};

LevelSetSliceCorner LevelSetSliceVS(LevelSetQuadVertex i, uint instance : SV_InstanceID)
{
    LevelSetSliceCorner o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.slice = float(instance);
    return o;
}

[maxvertexcount(3)]
void LevelSetSliceGS(triangle LevelSetSliceCorner input[3], inout TriangleStream<LevelSetSliceCell> stream)
{
    for (uint k = 0; k < 3; ++k)
    {
        LevelSetSliceCell o;
        o.position = input[k].position;
        o.slice = input[k].slice;
        o.layer = uint(input[k].slice + 0.001);
        stream.Append(o);
    }
}

int3 SliceCell(LevelSetSliceCell i) { return int3(int2(i.position.xy), int(i.slice + 0.001)); }

// ---- 2D surface particles ----------------------------------------------------------

uint ParticleCapacity()
{
    uint count, stride;
    RWParticleBuffer.GetDimensions(count, stride);
    return count;
}

// Every cell within the threshold of the surface appends one particle at
// its index position; appends stop at the buffer's end, and the counter is
// taken back so that it never exceeds what the buffer holds.
[numthreads(8, 8, 1)] void GenerateDistanceParticles2DCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= uint(SDFWidth) || id.y >= uint(SDFHeight))
        return;
    const float d = SDFTexture2D.Load(int3(id.xy, 0));
    if (d < -Threshold || d > Threshold)
        return;
    const uint k = RWParticleBuffer.IncrementCounter();
    if (k >= ParticleCapacity())
    {
        RWParticleBuffer.DecrementCounter();
        return;
    }
    SurfaceParticle p;
    p.x = float(id.x) * InvSdfSize.x;
    p.y = float(id.y) * InvSdfSize.y;
    p.z = 0.0;
    p.distance = d;
    RWParticleBuffer[k] = p;
}

// Moves each particle by the velocities and pushes it on the list of the
// cell it lands in; particles that leave the grid join no list.
[numthreads(64, 1, 1)] void UpdateDistanceParticles2DCS(uint3 id : SV_DispatchThreadID)
{
    const uint count = min(ParticleCountBuffer[0], ParticleCapacity());
    const uint i = id.x;
    if (i >= count)
        return;
    SurfaceParticle p = RWParticleBuffer[i];
    const float2 v = VelocityTexture2D.SampleLevel(LevelSetLinearClamp, float2(p.x, 1.0 - p.y), 0.0);
    p.x += v.x * TimeDelta;
    p.y += v.y * TimeDelta;
    RWParticleBuffer[i] = p;
    uint next = kEmptyList;
    if (p.x >= 0.0 && p.x < 1.0 && p.y >= 0.0 && p.y < 1.0)
    {
        const uint2 cell = min(uint2(floor(float2(p.x, p.y) * float2(SDFWidth, SDFHeight))),
                               uint2(SDFWidth - 1, SDFHeight - 1));
        InterlockedExchange(RWParticleListTexture[cell], i, next);
    }
    RWParticleListBuffer[i] = next;
}

// Each cell takes the distance to the nearest particle of its list (twice
// the offset in grid units, less 0.005) where that is below its own.
float UpdateDistanceField2DPS(LevelSetQuadPixel i) : SV_Target
{
    const int2 cell = int2(i.position.xy);
    const float2 at = float2(cell) * InvSdfSize.xy;
    uint particles, stride;
    ParticleBuffer.GetDimensions(particles, stride);
    float nearest = 100000.0;
    uint k = ParticleListTexture.Load(int3(cell, 0));
    // A list holds every particle at most once; the bound only guards.
    for (uint walked = 0; k != kEmptyList && k < particles && walked < particles; ++walked)
    {
        const SurfaceParticle p = ParticleBuffer[k];
        nearest = min(nearest, 2.0 * length(float2(p.x, p.y) - at) - 0.005);
        k = ParticleListBuffer[k];
    }
    return min(nearest, SDFTexture2D.Load(int3(cell, 0)));
}

// ---- growing -----------------------------------------------------------------------

// Over the 31 x 31 window around the cell (inside the grid), the smallest
// field distance to a neighbour plus the neighbour's own distance, where
// that is below the cell's; the sign stays.
float GrowDistanceField2DPS(LevelSetQuadPixel i) : SV_Target
{
    const int2 cell = int2(i.position.xy);
    const float d = SDFTexture2D.Load(int3(cell, 0));
    const float2 scale = 2.0 * InvSdfSize.xy;
    const float2 p = float2(cell) * scale - 1.0;
    float best = abs(d);
    const int2 lo = max(cell - 15, int2(0, 0));
    const int2 hi = min(cell + 15, int2(SDFWidth - 1, SDFHeight - 1));
    for (int y = lo.y; y <= hi.y; ++y)
        for (int x = lo.x; x <= hi.x; ++x)
        {
            const float2 q = float2(x, y) * scale - 1.0;
            best = min(best, length(q - p) + abs(SDFTexture2D.Load(int3(x, y, 0))));
        }
    return d < 0.0 ? -best : best;
}

// The same rule over the 3 x 3 x 3 neighbourhood of a volume cell.
float GrowDistanceFieldPS(LevelSetSliceCell i) : SV_Target
{
    const int3 cell = SliceCell(i);
    const float d = SDFTexture.Load(int4(cell, 0));
    const float3 scale = 2.0 * InvSdfSize;
    const float3 p = float3(cell) * scale - 1.0;
    const int3 last = int3(SDFWidth - 1, SDFHeight - 1, SDFDepth - 1);
    float best = abs(d);
    for (int z = -1; z <= 1; ++z)
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x)
            {
                const int3 n = cell + int3(x, y, z);
                if (any(n < int3(0, 0, 0)) || any(n > last))
                    continue;
                const float3 q = float3(n) * scale - 1.0;
                best = min(best, length(q - p) + abs(SDFTexture.Load(int4(n, 0))));
            }
    return d < 0.0 ? -best : best;
}

// The volume as it stands; the repair's first step.
float BeginReinitialisePS(LevelSetSliceCell i) : SV_Target { return SDFTexture.Load(int4(SliceCell(i), 0)); }

// Pulls the distances towards those of the floor plane, never outwards.
float BlendBaseLevelDistanceFieldPS(LevelSetSliceCell i) : SV_Target
{
    const int3 cell = SliceCell(i);
    const float d = SDFTexture.Load(int4(cell, 0));
    const float f = 2.0 * float(cell.y) * InvSdfSize.y - 1.0 - FloorLevelPos;
    return min(d + FloorDistanceBlend * (f - d), d);
}

// ---- preview -------------------------------------------------------------------------

float4 VisualiseSurfaceParticlesVS(uint vertexId : SV_VertexID) : SV_Position
{
    if (vertexId >= ParticleCountBuffer[0])
        return float4(100000.0, 100000.0, 0.0, 1.0);
    const SurfaceParticle p = ParticleBuffer[vertexId];
    return mul(float4(2.0 * p.x - 1.0, 2.0 * p.y - 1.0, 0.0, 1.0), WorldViewProjection);
}

float4 VisualiseSurfaceParticlesPS() : SV_Target { return float4(1.0, 1.0, 1.0, 1.0); }

// ---- techniques ------------------------------------------------------------------------

#define LEVELSET_STATES                                                                                        \
    SetBlendState(LevelSetNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                             \
    SetDepthStencilState(LevelSetNoDepth, 0);                                                                  \
    SetRasterizerState(LevelSetNoCull);

#define LEVELSET_QUAD_PASS(ps)                                                                                 \
    pass P0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, LevelSetQuadVS()));                                              \
        SetGeometryShader(NULL);                                                                               \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        LEVELSET_STATES                                                                                        \
    }

#define LEVELSET_SLICE_PASS(ps)                                                                                \
    pass P0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, LevelSetSliceVS()));                                             \
        SetGeometryShader(CompileShader(gs_5_0, LevelSetSliceGS()));                                           \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        LEVELSET_STATES                                                                                        \
    }

#define LEVELSET_COMPUTE(cs) pass P0 { SetComputeShader(CompileShader(cs_5_0, cs())); }

technique11 GrowDistanceField { LEVELSET_SLICE_PASS(GrowDistanceFieldPS) }
technique11 BeginReinitialise { LEVELSET_SLICE_PASS(BeginReinitialisePS) }
technique11 BlendBaseLevelDistanceField { LEVELSET_SLICE_PASS(BlendBaseLevelDistanceFieldPS) }
technique11 GrowDistanceField2D { LEVELSET_QUAD_PASS(GrowDistanceField2DPS) }
technique11 GenerateDistanceParticles2D { LEVELSET_COMPUTE(GenerateDistanceParticles2DCS) }
technique11 UpdateDistanceParticles2D { LEVELSET_COMPUTE(UpdateDistanceParticles2DCS) }
technique11 UpdateDistanceField2D { LEVELSET_QUAD_PASS(UpdateDistanceField2DPS) }
technique11 VisualiseSurfaceParticles
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VisualiseSurfaceParticlesVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, VisualiseSurfaceParticlesPS()));
        LEVELSET_STATES
    }
}
