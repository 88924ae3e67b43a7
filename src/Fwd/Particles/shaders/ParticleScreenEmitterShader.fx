// The screen emitter: particles from what the renderer drew. A copy pass
// takes the colour, depth and normal of a render layer after its main pass;
// on the next emission the captured pixels that hold geometry and pass the
// threshold are counted into a pyramid of 2 x 2 sums, and each new particle
// walks it to its pixel, is placed at the world position the captured depth
// gives with the current camera, takes the captured colour and starts along
// the captured normal.

#include "ParticleEmission.h"

StructuredBuffer<uint> RespawnListBuffer : RESPAWNLISTBUFFER;

RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER : register(u1);
RWStructuredBuffer<float4> RWEmissionPositionBuffer : RWEMISSIONPOSITIONBUFFER : register(u2);
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER : register(u3);
RWStructuredBuffer<ParticlePropertiesElement> RWPropertyBuffer : RWPROPERTYBUFFER : register(u4);
RWStructuredBuffer<uint2> RWColourBuffer : RWCOLOURBUFFER : register(u5);
RWStructuredBuffer<uint2> RWParticleNormalBuffer : RWPARTICLENORMALBUFFER : register(u6);

RWTexture2D<uint> RWPixelEmissionCounterTexture : RWPIXELEMISSIONCOUNTERTEXTURE : register(u7);
RWTexture2D<uint> RWParticleCountTexture : RWPARTICLECOUNTTEXTURE : register(u1);
RWTexture2D<uint> RWCellCountTexture : RWCELLCOUNTTEXTURE : register(u2);

Texture2D ImageTexture : IMAGETEXTURE;
Texture2D DepthImageTexture : DEPTHIMAGETEXTURE;
Texture2D NormalImageTexture : NORMALIMAGETEXTURE;
Texture2D<uint> ParticleCountTexture : PARTICLECOUNTTEXTURE;
Texture2D<uint> HistoPyramidTexture : HISTOPYRAMIDTEXTURE;
Texture2D<uint> CellCountTexture : CELLCOUNTTEXTURE;
Texture2D EmissionColourTexture : EMISSIONCOLOURTEXTURE;
// The layer's buffers the copy pass reads. A multisampled layer is read
// through its per-sample views: the copy takes sample 0.
#ifdef MULTISAMPLED_SOURCES
Texture2DMS<float4> SrcColourBuffer : SRCCOLOURBUFFER;
Texture2DMS<float> SrcDepthBuffer : SRCDEPTHBUFFER;
Texture2DMS<float4> SrcNormalBuffer : SRCNORMALBUFFER;
#define LOAD_SOURCE(buffer, p) buffer.Load(p.xy, 0)
#else
Texture2D SrcColourBuffer : SRCCOLOURBUFFER;
Texture2D SrcDepthBuffer : SRCDEPTHBUFFER;
Texture2D SrcNormalBuffer : SRCNORMALBUFFER;
#define LOAD_SOURCE(buffer, p) buffer.Load(p)
#endif

SamplerState LinearWrap { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; };

float4x4 ViewInverse : VIEWINVERSE;
float2 CameraBackProjectProperties : CAMERABACKPROJECT;
float2 InverseProjectionScale : INVERSEPROJECTIONSCALE;
float4x4 World : WORLD;
float Life : LIFE;
float LifeRandomness : LIFERANDOMNESS;
float Randomness : RANDOMNESS;
float ImageAlphaThreshold : IMAGEALPHATHRESHOLD;
uint MaxNumParticles : MAXNUMPARTICLES;
float LuminanceOffsetScale : LUMINANCEOFFSETSCALE;
int PixelCullMode : PIXELCULLMODE;
int UseImageAlpha : USEIMAGEALPHA;
int MaxEmissionsPerPixel : MAXEMISSIONSPERPIXEL;
float4 EmissionColour : EMISSIONCOLOUR;
float EmissionColourParameter : EMISSIONCOLOURPARAMETER;
uint EmissionColourMode : EMISSIONCOLOURMODE;
float EmissionNormalVelocity : EMISSIONNORMALVELOCITY;
uint2 ImageSize : IMAGESIZE;
uint2 PyramidSize : HISTOPYRAMIDSIZE;
uint PyramidLevels : HISTOPYRAMIDLEVELS;
uint2 LevelSize : LEVELSIZE;
uint2 CellCountSize : CELLCOUNTSIZE;

BlendState NoBlend { BlendEnable[0] = FALSE; AlphaToCoverageEnable = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState DefaultRasterState { FillMode = SOLID; CullMode = NONE; ScissorEnable = FALSE; };

uint Hash(uint k)
{
    return uint(IRand(int(k)));
}

// ---- Capture --------------------------------------------------------------

struct QuadIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct QuadOut
{
    float4 position : SV_Position;
};

struct CaptureOut
{
    float4 colour : SV_Target0;
    float4 depth : SV_Target1;
    float4 normal : SV_Target2;
};

QuadOut QuadVS(QuadIn i)
{
    QuadOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    return o;
}

CaptureOut CopyToColourDepthPS(QuadOut i)
{
    const int3 p = int3(int2(i.position.xy), 0);
    CaptureOut o;
    o.colour = LOAD_SOURCE(SrcColourBuffer, p);
    o.depth = float4(LOAD_SOURCE(SrcDepthBuffer, p).r, 0.0, 0.0, 0.0);
    o.normal = LOAD_SOURCE(SrcNormalBuffer, p);
    return o;
}

// ---- Counting ---------------------------------------------------------------

[numthreads(8, 8, 1)]
void CSCountParticlesPerPixel(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= ImageSize.x || id.y >= ImageSize.y)
        return;
    const float4 c = ImageTexture.Load(int3(id.xy, 0));
    const float d = DepthImageTexture.Load(int3(id.xy, 0)).r;
    const float lum = (c.r + c.g + c.b) * 0.3333;
    const float v = PixelCullMode == 0 ? c.a : (PixelCullMode == 1 ? lum : c.a * lum);
    const float t = max(0.0, v - ImageAlphaThreshold);
    uint result = 0;
    if (!(d < 1.0 && t > 0.0))
        RWPixelEmissionCounterTexture[id.xy] = 0;
    else if (int(RWPixelEmissionCounterTexture[id.xy]) < MaxEmissionsPerPixel)
        result = 1;
    RWParticleCountTexture[id.xy] = result;
}

uint CountAt(uint2 p)
{
    return p.x < ImageSize.x && p.y < ImageSize.y ? ParticleCountTexture.Load(int3(p, 0)) : 0;
}

uint CellAt(uint2 p)
{
    return p.x < CellCountSize.x && p.y < CellCountSize.y ? CellCountTexture.Load(int3(p, 0)) : 0;
}

[numthreads(8, 8, 1)]
void CSGenerateImageCellCounts(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= LevelSize.x || id.y >= LevelSize.y)
        return;
    const uint2 p = id.xy * 2;
    uint sum = 0;
    if (p.x < ImageSize.x && p.y < ImageSize.y)
        sum = CountAt(p) + CountAt(p + uint2(0, 1)) + CountAt(p + uint2(1, 0)) + CountAt(p + uint2(1, 1));
    RWCellCountTexture[id.xy] = sum;
}

[numthreads(8, 8, 1)]
void CSGenerateLevelCellCounts(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= LevelSize.x || id.y >= LevelSize.y)
        return;
    const uint2 p = id.xy * 2;
    RWCellCountTexture[id.xy] = CellAt(p) + CellAt(p + uint2(0, 1)) + CellAt(p + uint2(1, 0)) + CellAt(p + uint2(1, 1));
}

uint PyramidAt(uint2 p, uint level)
{
    const uint2 size = max(uint2(1, 1), PyramidSize >> level);
    return p.x < size.x && p.y < size.y ? HistoPyramidTexture.Load(int3(p, level)) : 0;
}

// The pyramid's steps and the last step onto the pixels are two functions:
// both operands of a ?: are evaluated, so one step choosing its texture by
// a ternary would read both textures for every child.
uint2 StepDownPyramid(uint2 parent, uint level, inout uint r)
{
    const uint2 base = parent * 2;
    const uint2 offsets[4] = {uint2(0, 0), uint2(1, 0), uint2(0, 1), uint2(1, 1)};
    for (uint k = 0; k < 4; ++k)
    {
        const uint2 child = base + offsets[k];
        const uint c = PyramidAt(child, level);
        if (c > r)
            return child;
        r -= c;
    }
    return base;
}

uint2 StepDownToPixel(uint2 parent, inout uint r)
{
    const uint2 base = parent * 2;
    const uint2 offsets[4] = {uint2(0, 0), uint2(1, 0), uint2(0, 1), uint2(1, 1)};
    for (uint k = 0; k < 4; ++k)
    {
        const uint2 child = base + offsets[k];
        const uint c = CountAt(child);
        if (c > r)
            return child;
        r -= c;
    }
    return base;
}

float4 SelectedColour(uint key)
{
    if (EmissionColourMode == 0)
        return EmissionColour;
    const float u = EmissionColourMode == 3 ? float(Hash(key)) * (1.0 / 2147483648.0) : EmissionColourParameter;
    return EmissionColourTexture.SampleLevel(LinearWrap, float2(u, 0.5), 0);
}

uint EmissionThreadOf(uint3 id)
{
    return id.y * CounterBuffer[2] * PARTICLE_GROUP_SIZE + id.x;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSEmitParticles(uint3 id : SV_DispatchThreadID)
{
    const uint i = EmissionThreadOf(id);
    const uint n = CounterBuffer[0];
    if (i >= n)
        return;
    const uint s = RespawnListBuffer[CounterBuffer[1] + i];
    if (s >= MaxNumParticles || RWPositionLifeBuffer[s].w > 0.0 || PyramidLevels == 0)
        return;
    const uint top = PyramidLevels - 1;
    const uint total = PyramidAt(uint2(0, 0), top);
    // No captured pixel qualifies: nothing to emit from.
    if (total == 0)
        return;
    const uint e = RWEmissionCounterBuffer[0] - n + i;
    uint r = (uint(float(e) / float(MaxSpawnCount + 1) * float(total)) + Hash(e)) % total;
    uint2 cell = uint2(0, 0);
    for (int level = int(top) - 1; level >= 0; --level)
        cell = StepDownPyramid(cell, uint(level), r);
    const uint2 pixel = StepDownToPixel(cell, r);

    uint q;
    InterlockedAdd(RWPixelEmissionCounterTexture[pixel], 1, q);
    if (int(q) >= MaxEmissionsPerPixel)
        return;
    const float4 emission = SelectedColour(e);

    // The pixel's centre, its depth back to view space with the current
    // camera, then to world space.
    const float2 uv = (float2(pixel) + 0.5) / float2(ImageSize);
    const float4 c = ImageTexture.Load(int3(pixel, 0));
    const float depth = DepthImageTexture.Load(int3(pixel, 0)).r;
    const float4 nn = NormalImageTexture.Load(int3(pixel, 0));
    const float zv = CameraBackProjectProperties.y / (depth - CameraBackProjectProperties.x);
    const float2 ndc = float2(2.0 * uv.x - 1.0, -(2.0 * uv.y - 1.0));
    const float4 view = float4(ndc.x * InverseProjectionScale.x * zv, ndc.y * InverseProjectionScale.y * zv, zv, 1.0);
    const float3 w = mul(view, ViewInverse).xyz;

    const float rx = SignedRand(int(s));
    const float ry = SignedRand(int(s + 0x1E1000));
    const float rz = SignedRand(int(s + 0x4B5C00));
    const float rl = float(Hash(s + 0x135C00)) * (1.0 / 2147483648.0);
    float3 q3 = w + Randomness * float3(rx, ry, rz);
    q3.z += LuminanceOffsetScale * (c.r + c.g + c.b) * 0.33333;
    const float3 position = mul(float4(q3, 1.0), World).xyz;
    const float life = Life * (1.0 - LifeRandomness) + rl * Life * LifeRandomness;
    const float3 normal = normalize(nn.rgb * 2.0 - 1.0);
    float4 colour = emission * saturate(c);
    if (UseImageAlpha == 0)
        colour.a = 1.0;

    RWPositionLifeBuffer[s] = float4(position, life);
    RWEmissionPositionBuffer[s] = float4(position, life);
    RWVelocityTimeBuffer[s] = float4(normal * EmissionNormalVelocity, life);
    RWParticleNormalBuffer[s] = PackHalf4(float4(normal, 1.0));
    ParticlePropertiesElement p;
    p.m_materialIndex = ParticleMaterialIndex;
    p.m_lineIndex = 0xFFFFFFFF;
    p.m_spawnCount = RWPropertyBuffer[s].m_spawnCount + 1;
    p.m_trailSourceParticleIndex = 0;
    RWPropertyBuffer[s] = p;
    RWColourBuffer[s] = PackHalf4(colour);
}

technique11 CopyToColourDepth
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, QuadVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, CopyToColourDepthPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 IncrementEmissionCounter
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSIncrementEmissionCounter())); }
}

technique11 CountParticlesPerPixel
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSCountParticlesPerPixel())); }
}

technique11 GenerateImageCellCounts
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateImageCellCounts())); }
}

technique11 GenerateLevelCellCounts
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateLevelCellCounts())); }
}

technique11 EmitParticles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSEmitParticles())); }
}
