// The image emitter: every pixel of the current image is given a number of
// particles it may emit (from its alpha, its luminance or both against a
// threshold, optionally spread over thickness layers), the counts are summed
// into a pyramid of 2 x 2 sums, and each new particle walks the pyramid from
// its top to the pixel its ticket falls in. A second pass pushes the
// emitter's living particles along an optical-flow image and blends their
// colour towards the image under them.
//
// Every pass is a compute pass: the counts live in 32-bit unsigned textures
// written through unordered access, one texture per pyramid level, copied
// into the mips of the pyramid the emission walks.

#include "ParticleEmission.h"

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<uint> RespawnListBuffer : RESPAWNLISTBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;

RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER : register(u1);
RWStructuredBuffer<float4> RWEmissionPositionBuffer : RWEMISSIONPOSITIONBUFFER : register(u2);
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER : register(u3);
RWStructuredBuffer<ParticlePropertiesElement> RWPropertyBuffer : RWPROPERTYBUFFER : register(u4);
RWStructuredBuffer<uint2> RWColourBuffer : RWCOLOURBUFFER : register(u5);
RWStructuredBuffer<uint2> RWParticleNormalBuffer : RWPARTICLENORMALBUFFER : register(u6);
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u7);

// The counting passes' write views share registers with the particle
// buffers, which those passes do not touch.
RWTexture2D<uint> RWPixelEmissionCounterTexture : RWPIXELEMISSIONCOUNTERTEXTURE : register(u7);
RWTexture2D<uint> RWParticleCountTexture : RWPARTICLECOUNTTEXTURE : register(u1);
RWTexture2D<uint> RWCellCountTexture : RWCELLCOUNTTEXTURE : register(u2);

Texture2D ImageTexture : IMAGETEXTURE;
Texture2D AlphaImageTexture : ALPHAIMAGETEXTURE;
Texture2D DepthImageTexture : DEPTHIMAGETEXTURE;
Texture2D OpticalFlowTexture : OPTICALFLOWTEXTURE;
Texture2D<uint> ParticleCountTexture : PARTICLECOUNTTEXTURE;
Texture2D<uint> HistoPyramidTexture : HISTOPYRAMIDTEXTURE;
Texture2D<uint> CellCountTexture : CELLCOUNTTEXTURE;
Texture2D EmissionColourTexture : EMISSIONCOLOURTEXTURE;

SamplerState LinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };
SamplerState PointClamp { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };
SamplerState LinearWrap { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; };

int UseAlphaImage : USEALPHAIMAGE;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float Life : LIFE;
float LifeRandomness : LIFERANDOMNESS;
float Randomness : RANDOMNESS;
uint UseThickness : USETHICKNESS;
float ImageAlphaThreshold : IMAGEALPHATHRESHOLD;
uint MaxNumParticles : MAXNUMPARTICLES;
float LuminanceOffsetScale : LUMINANCEOFFSETSCALE;
float Thickness : THICKNESS;
float MotionAmount : MOTIONAMOUNT;
float2 MotionVectorScale : MOTIONVECTORSCALE;
float MotionVectorMax : MOTIONVECTORMAX;
float ImageColourAdaption : IMAGECOLOURADAPTION;
float InitialVelocityAmount : INITIALVELOCITYAMOUNT;
int PixelCullMode : PIXELCULLMODE;
int UseImageAlpha : USEIMAGEALPHA;
int MaxEmissionsPerPixel : MAXEMISSIONSPERPIXEL;
float ImageAspect : IMAGEASPECT;
float4 EmissionColour : EMISSIONCOLOUR;
float EmissionColourParameter : EMISSIONCOLOURPARAMETER;
uint EmissionColourMode : EMISSIONCOLOURMODE;
uint UseKinectDepths : USEKINECTDEPTHS;
uint Deterministic : DETERMINISTIC;
// Sizes the node passes, so that no pass reads outside a texture: the
// image, pyramid level 0 with the level count, the level a pass writes and
// the level it reads, and the motion image.
uint2 ImageSize : IMAGESIZE;
uint2 PyramidSize : HISTOPYRAMIDSIZE;
uint PyramidLevels : HISTOPYRAMIDLEVELS;
uint2 LevelSize : LEVELSIZE;
uint2 CellCountSize : CELLCOUNTSIZE;
float2 OpticalFlowSize : OPTICALFLOWSIZE;

#define KINECT_SCALE_X 9.256191
#define KINECT_SCALE_Y 6.942161
#define KINECT_SCALE_Z 20.479376
#define LAYER_STEP 0.003922

// In [0, 2^31).
uint Hash(uint k)
{
    return uint(IRand(int(k)));
}

float2 PixelCentre(uint2 p)
{
    return (float2(p) + 0.5) / float2(ImageSize);
}

float ImageAlphaAt(float4 c, float2 uv)
{
    if (UseAlphaImage != 0)
    {
        const float3 a = AlphaImageTexture.SampleLevel(LinearClamp, uv, 0).rgb;
        return (a.r + a.g + a.b) / 3.0;
    }
    return c.a;
}

// The particles pixel p may emit this frame, before its limit.
uint PixelCount(uint2 p)
{
    const float4 c = ImageTexture.Load(int3(p, 0));
    const float a = ImageAlphaAt(c, PixelCentre(p));
    const float lum = (c.r + c.g + c.b) * 0.3333;
    const float v = PixelCullMode == 0 ? a : (PixelCullMode == 1 ? lum : a * lum);
    const float t = max(0.0, (v - ImageAlphaThreshold) * Thickness);
    if (UseThickness != 0)
        return uint(t);
    return t > 0.0 ? 1 : 0;
}

[numthreads(8, 8, 1)]
void CSCountParticlesPerPixel(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= ImageSize.x || id.y >= ImageSize.y)
        return;
    const uint count = PixelCount(id.xy);
    uint result = 0;
    if (count == 0)
        RWPixelEmissionCounterTexture[id.xy] = 0;
    else if (int(RWPixelEmissionCounterTexture[id.xy]) < MaxEmissionsPerPixel)
        result = count;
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

// Steps into the first of the four children whose count exceeds r, r
// losing the counts passed over; r stays below the chosen child's count.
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

// The nearest depth over the 5 x 5 texels around uv.
float NearestDepth(float2 uv, float start)
{
    float d = start;
    const float2 texel = 1.0 / float2(ImageSize);
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x)
            d = min(d, DepthImageTexture.SampleLevel(PointClamp, uv + float2(x, y) * texel, 0).r);
    return d;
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
    if (total == 0)
        return;
    // The counting pass has already added this emission's count to the
    // running total, so thread i's number is the total less n plus i.
    const uint e = RWEmissionCounterBuffer[0] - n + i;
    const uint key = Deterministic != 0 ? s : e;
    uint r = (uint(float(key) / float(MaxSpawnCount + 1) * float(total)) + Hash(key)) % total;

    uint2 cell = uint2(0, 0);
    for (int level = int(top) - 1; level >= 0; --level)
        cell = StepDownPyramid(cell, uint(level), r);
    const uint2 pixel = StepDownToPixel(cell, r);

    const float2 uv = float2(pixel) / float2(ImageSize);
    const float2 centre = PixelCentre(pixel);
    float3 p;
    if (UseKinectDepths != 0)
    {
        const float d = NearestDepth(centre, 100000.0);
        p = float3((2.0 * uv.x - 1.0) * d * KINECT_SCALE_X, (2.0 * uv.y - 1.0) * d * KINECT_SCALE_Y,
                   d * KINECT_SCALE_Z);
    }
    else
        p = float3(2.0 * uv.x * ImageAspect - 1.0, 2.0 * uv.y - 1.0, float(r) * LAYER_STEP);

    uint q;
    InterlockedAdd(RWPixelEmissionCounterTexture[pixel], 1, q);
    if (int(q) >= MaxEmissionsPerPixel)
        return;
    const float4 emission = SelectedColour(key);

    const float rx = SignedRand(int(s));
    const float ry = SignedRand(int(s + 0x1E1000));
    const float rz = SignedRand(int(s + 0x4B5C00));
    const float rl = float(Hash(s + 0x135C00)) * (1.0 / 2147483648.0);
    float4 c = ImageTexture.Load(int3(pixel, 0));
    const float alpha = saturate(ImageAlphaAt(c, centre));
    float3 q3 = float3(p.x + 2.0 * Randomness * rx, p.y + 2.0 * Randomness * ry, p.z + Randomness * rz);
    q3.z += LuminanceOffsetScale * (c.r + c.g + c.b) * 0.33333;
    const float3 position = mul(float4(q3, 1.0), World).xyz;
    const float life = Life * (1.0 - LifeRandomness) + rl * Life * LifeRandomness;
    float4 colour = emission * float4(saturate(c.rgb), alpha);
    if (UseImageAlpha == 0)
        colour.a = 1.0;

    RWPositionLifeBuffer[s] = float4(position, life);
    RWEmissionPositionBuffer[s] = float4(position, life);
    RWVelocityTimeBuffer[s] = float4(0.0, 0.0, 0.0, life);
    ParticlePropertiesElement e2;
    e2.m_materialIndex = ParticleMaterialIndex;
    e2.m_lineIndex = 0xFFFFFFFF;
    e2.m_spawnCount = RWPropertyBuffer[s].m_spawnCount + 1;
    e2.m_trailSourceParticleIndex = 0;
    RWPropertyBuffer[s] = e2;
    RWColourBuffer[s] = PackHalf4(colour);
    RWParticleNormalBuffer[s] = PackHalf4(float4(0.0, 1.0, 0.0, 1.0));
}

// ---- Optical-flow affector ------------------------------------------------

float2 MotionAt(float2 a)
{
    const float2 uv = a / OpticalFlowSize;
    const float2 m = clamp(OpticalFlowTexture.SampleLevel(LinearClamp, uv, 0).rg / OpticalFlowSize, -MotionVectorMax,
                           MotionVectorMax);
    const float border = min(min(uv.x, uv.y), min(1.0 - uv.x, 1.0 - uv.y));
    return m * saturate(500.0 * border);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= MaxNumParticles)
        return;
    ParticlePropertiesElement property = RWPropertyBuffer[i];
    if ((property.m_materialIndex & 255) != ParticleMaterialIndex)
        return;
    const float3 position = PositionLifeBuffer[i].xyz;
    float3 l = mul(float4(position, 1.0), WorldInverse).xyz;
    float3 image = l;
    if (UseKinectDepths != 0 && l.z != 0.0)
        image = float3(l.x * 0.1 / (l.z * 0.2) * 4.425011, l.y * 0.1 / (l.z * 0.2) * 5.9, l.z * 0.2);
    const float2 uv = float2((image.x * 0.5 + 0.5) / ImageAspect, image.y * 0.5 + 0.5);
    const float4 c = ImageTexture.SampleLevel(LinearClamp, uv, 0);
    const float4 imageColour = float4(c.rgb, ImageAlphaAt(c, uv));

    const float2 s = MotionVectorScale * 0.1;
    float2 g = uv * OpticalFlowSize;
    for (int k = 0; k < 10; ++k)
    {
        const float2 g1 = g + MotionAt(g) * s;
        const float2 gb = g1 - MotionAt(g1) * s;
        g = g1 - (g - gb) * 0.5;
    }
    const float2 moved = g / OpticalFlowSize;
    float3 local = float3(2.0 * moved.x * ImageAspect - 1.0, 2.0 * moved.y - 1.0, image.z);
    if (UseKinectDepths != 0)
    {
        const float d = NearestDepth(moved, 100000.0);
        const float z = min(image.z + 0.01, d * 4.095875);
        local = float3(local.x * z * 2.259881, local.y * z * 1.694915, z * 5.0);
    }
    else
        local.z = l.z;
    const float3 moved3 = mul(float4(local, 1.0), World).xyz;
    const float3 delta = moved3 - position;
    RWAffectorVelocityBuffer[i] = float4(delta * MotionAmount, 0.0);

    const float4 colour = UnpackHalf4(RWColourBuffer[i]);
    RWColourBuffer[i] = PackHalf4(colour + ImageColourAdaption * (imageColour - colour));

    if ((property.m_materialIndex & PARTICLE_INITIAL_VELOCITY_SET) == 0 && abs(InitialVelocityAmount) > 0.0)
    {
        float4 v = RWVelocityTimeBuffer[i];
        v.xyz += delta * InitialVelocityAmount * 30.0;
        RWVelocityTimeBuffer[i] = v;
        property.m_materialIndex |= PARTICLE_INITIAL_VELOCITY_SET;
        RWPropertyBuffer[i] = property;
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

technique11 GenerateAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateAffectorVelocities())); }
}
