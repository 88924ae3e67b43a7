// The sky light's passes: the importance pyramid of the environment cube,
// the importance-sampled directions, and the imperfect shadow maps splatted
// from a point cache; and the tile clear of the classic depth atlas.

struct PBGIPoint
{
    uint2 Position;
    uint Colour;
    uint Normal;
};

float4x4 PointGridtoWorld : POINTGRIDTOWORLD;
float4x4 WorldToSky : WORLDTOSKY;
uint CubeMapSize : CUBEMAPSIZE;
uint NumCubeEnvmapCDFLevels : NUMCUBEENVMAPCDFLEVELS;
uint ShadowMapIndexOffset : SHADOWMAPINDEXOFFSET;
uint NumShadowMaps : NUMSHADOWMAPS;
uint ShadowMapSize : SHADOWMAPSIZE;
float SkyDomeRadius : SKYDOMERADIUS;
uint Omnidirectional : OMNIDIRECTIONAL;

// Faces +X, -X, +Y, -Y, +Z, -Z: point = normal + u U + v V, u, v in [-1, 1].
static const float3 CubeNormals[6] = {float3(1, 0, 0), float3(-1, 0, 0), float3(0, 1, 0),
                                      float3(0, -1, 0), float3(0, 0, 1), float3(0, 0, -1)};
static const float3 CubeUs[6] = {float3(0, 0, -1), float3(0, 0, 1), float3(1, 0, 0),
                                 float3(1, 0, 0), float3(1, 0, 0), float3(-1, 0, 0)};
static const float3 CubeVs[6] = {float3(0, -1, 0), float3(0, -1, 0), float3(0, 0, 1),
                                 float3(0, 0, -1), float3(0, -1, 0), float3(0, -1, 0)};

Texture2DArray<float4> CubeEnvmapArray : CUBEENVMAPARRAY;
RWTexture2DArray<float2> RWDstTexture : RWDSTTEXTURE;
Texture2DArray<float2> CubeEnvmapCDF : CUBEENVMAPCDF;
// The level below the one being built.
Texture2DArray<float2> CubeEnvmapCDFLevel : CUBEENVMAPCDFLEVEL;
TextureCube<float4> CubeEnvmap : CUBEENVMAP;
RWStructuredBuffer<float4> RWSamplePositionBuffer : RWSAMPLEPOSITIONBUFFER;
StructuredBuffer<float4> SamplePositionBuffer : SAMPLEPOSITIONBUFFER;
RWStructuredBuffer<float4> RWSampleColourBuffer : RWSAMPLECOLOURBUFFER;
StructuredBuffer<float4> SampleColourBuffer : SAMPLECOLOURBUFFER;
RWStructuredBuffer<float4x4> RWSampleTransformBuffer : RWSAMPLETRANSFORMBUFFER;
StructuredBuffer<float4x4> SampleTransformBuffer : SAMPLETRANSFORMBUFFER;
Texture2DArray<float> ImperfectShadowMapAtlas : IMPERFECTSHADOWMAPATLAS;
RWTexture2DArray<uint> RWImperfectShadowMapAtlas : RWIMPERFECTSHADOWMAPATLAS;
StructuredBuffer<PBGIPoint> PointBuffer : POINTBUFFER;
StructuredBuffer<uint> PointCountBuffer : POINTCOUNTBUFFER;

SamplerState LinearClamp
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = CLAMP;
    AddressV = CLAMP;
    AddressW = CLAMP;
};

// ---- Importance pyramid ------------------------------------------------------

float CornerArea(float s, float t)
{
    return atan2(s * t, sqrt(s * s + t * t + 1.0));
}

// Per texel and face: (l x a, a), a the texel's solid angle over its area on
// the face (4 / w^2), l the brightest channel held at 8192; the light is 0
// below the horizon unless the sky is omnidirectional.
[numthreads(8, 8, 1)]
void CalculateCDFLevel0CS(uint3 id : SV_DispatchThreadID)
{
    uint w = CubeMapSize;
    if (id.x >= w || id.y >= w)
        return;
    float step = 2.0 / float(w);
    float s0 = -1.0 + step * id.x, s1 = s0 + step;
    float t0 = -1.0 + step * id.y, t1 = t0 + step;
    float solid = CornerArea(s0, t0) - CornerArea(s0, t1) - CornerArea(s1, t0) + CornerArea(s1, t1);
    float a = solid / (4.0 / float(w * w));
    float u = 0.5 * (s0 + s1), v = 0.5 * (t0 + t1);
    for (uint f = 0; f < 6; ++f)
    {
        float4 texel = CubeEnvmapArray.Load(int4(id.xy, f, 0));
        float l = min(max(texel.r, max(texel.g, texel.b)), 8192.0);
        float3 direction = CubeNormals[f] + u * CubeUs[f] + v * CubeVs[f];
        if (Omnidirectional == 0 && direction.y < 0.0)
            l = 0.0;
        RWDstTexture[uint3(id.xy, f)] = float2(l * a, a);
    }
}

// Each level the mean of the four texels below it.
[numthreads(8, 8, 1)]
void CalculateCDFLevelCS(uint3 id : SV_DispatchThreadID)
{
    uint width, height, slices;
    RWDstTexture.GetDimensions(width, height, slices);
    if (id.x >= width || id.y >= height)
        return;
    for (uint f = 0; f < 6; ++f)
    {
        int2 p = int2(id.xy) * 2;
        float2 sum = CubeEnvmapCDFLevel.Load(int4(p, f, 0)) + CubeEnvmapCDFLevel.Load(int4(p + int2(1, 0), f, 0)) +
                     CubeEnvmapCDFLevel.Load(int4(p + int2(0, 1), f, 0)) +
                     CubeEnvmapCDFLevel.Load(int4(p + int2(1, 1), f, 0));
        RWDstTexture[uint3(id.xy, f)] = sum * 0.25;
    }
}

// ---- Importance-sampled directions -------------------------------------------

float Random(inout uint seed)
{
    uint s = (seed << 13) ^ seed;
    seed += 1;
    uint h = (s * (s * s * 15731 + 789221) + 1376312589) & 0x7FFFFFFF;
    return float(h) / 2147483648.0;
}

[numthreads(64, 1, 1)]
void GenerateSamplePointsCS(uint3 id : SV_DispatchThreadID)
{
    uint i = id.x;
    if (i >= NumShadowMaps)
        return;
    uint levels = NumCubeEnvmapCDFLevels;
    uint seed = i * (levels + 3);
    int top = int(levels) - 1;
    // The face by the six totals of the top level.
    float totals[6];
    float sum = 0.0;
    for (uint f = 0; f < 6; ++f)
    {
        totals[f] = CubeEnvmapCDF.Load(int4(0, 0, f, top)).x;
        sum += totals[f];
    }
    float r = Random(seed) * sum;
    uint face = 0;
    float running = 0.0;
    for (uint g = 0; g < 6; ++g)
    {
        running += totals[g];
        if (running > r)
        {
            face = g;
            break;
        }
    }
    // Down the pyramid, one of four children at a time.
    int2 p = int2(0, 0);
    for (int level = top - 1; level >= 0; --level)
    {
        int2 c[4] = {p * 2, p * 2 + int2(1, 0), p * 2 + int2(1, 1), p * 2 + int2(0, 1)};
        float weights[4];
        float total = 0.0;
        for (uint k = 0; k < 4; ++k)
        {
            weights[k] = CubeEnvmapCDF.Load(int4(c[k], face, level)).x;
            total += weights[k];
        }
        float pick = Random(seed) * total;
        float acc = 0.0;
        int2 chosen = c[0];
        for (uint m = 0; m < 4; ++m)
        {
            acc += weights[m];
            if (acc > pick)
            {
                chosen = c[m];
                break;
            }
        }
        p = chosen;
    }
    float w = float(CubeMapSize);
    float u = (float(p.x) + Random(seed)) / w * 2.0 - 1.0;
    float v = (float(p.y) + Random(seed)) / w * 2.0 - 1.0;
    float3 direction = normalize(CubeNormals[face] + u * CubeUs[face] + v * CubeVs[face]);
    float2 texel = CubeEnvmapCDF.Load(int4(p, face, 0));
    float3 colour = min(CubeEnvmap.SampleLevel(LinearClamp, direction, 0).rgb, 8192.0) * texel.y;
    RWSampleColourBuffer[i] = float4(colour, 1.0);
    RWSamplePositionBuffer[i] = float4(direction, texel.x);
}

// ---- Imperfect shadow maps ---------------------------------------------------

[numthreads(64, 1, 1)]
void GenerateImperfectShadowMapTransformsCS(uint3 id : SV_DispatchThreadID)
{
    uint i = id.x;
    if (i >= NumShadowMaps)
        return;
    float3 d = -normalize(SamplePositionBuffer[i].xyz);
    float3 right = d.y > 0.999 ? normalize(cross(float3(1, 0, 0), d)) : normalize(cross(float3(0, 1, 0), d));
    float3 up = cross(d, right);
    float inverseRadius = 1.0 / SkyDomeRadius;
    RWSampleTransformBuffer[i] = float4x4(float4(right * inverseRadius, 0), float4(up * inverseRadius, 0),
                                          float4(d * inverseRadius, 0), float4(0, 0, 0, 1));
}

[numthreads(8, 8, 1)]
void ClearImperfectShadowMapCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= ShadowMapSize || id.y >= ShadowMapSize)
        return;
    for (uint j = ShadowMapIndexOffset; j < ShadowMapIndexOffset + NumShadowMaps; ++j)
        RWImperfectShadowMapAtlas[uint3(id.xy, j)] = asuint(1.0);
}

[numthreads(256, 1, 1)]
void RasteriseImperfectShadowMapCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= PointCountBuffer[0])
        return;
    PBGIPoint record = PointBuffer[id.x];
    float3 g = float3(record.Position.x & 0xFFFF, record.Position.x >> 16, record.Position.y & 0xFFFF) * (2.0 / 65535.0) -
               1.0;
    float3 p = mul(float4(g, 1.0), PointGridtoWorld).xyz;
    uint3 packed = uint3(record.Normal & 0x3FF, (record.Normal >> 10) & 0x3FF, (record.Normal >> 20) & 0x3FF);
    float3 n = normalize(float3(packed) * (2.0 / 1023.0) - 1.0);
    float3 local = mul(float4(p, 1.0), WorldToSky).xyz;
    for (uint j = ShadowMapIndexOffset; j < ShadowMapIndexOffset + NumShadowMaps; ++j)
    {
        float4x4 t = SampleTransformBuffer[j];
        // The depth axis taken to world space.
        float3 z = mul(t[2].xyz, transpose((float3x3)WorldToSky));
        float depth = dot(t[2].xyz, local);
        if (dot(n, z) <= 0.0 || depth <= -1.0 || depth >= 1.0)
            continue;
        uint u = (uint)(ShadowMapSize * (dot(t[0].xyz, local) * 0.5 + 0.5));
        uint v = (uint)(ShadowMapSize * (dot(t[1].xyz, local) * 0.5 + 0.5));
        uint before;
        InterlockedMin(RWImperfectShadowMapAtlas[uint3(u, v, j)], asuint(depth * 0.5 + 0.5), before);
    }
}

// ---- Classic atlas -----------------------------------------------------------

float4 ClearDepthVS(float3 position : POSITION) : SV_Position
{
    return float4(position.xy, 1.0, 1.0);
}

DepthStencilState AlwaysWriteDepth
{
    DepthEnable = TRUE;
    DepthWriteMask = ALL;
    DepthFunc = ALWAYS;
};

RasterizerState NoCull
{
    CullMode = NONE;
};

technique11 ClearShadowDepth
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, ClearDepthVS()));
        SetGeometryShader(NULL);
        SetPixelShader(NULL);
        SetDepthStencilState(AlwaysWriteDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 CalculateCDFLevel0
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CalculateCDFLevel0CS())); }
}

technique11 CalculateCDFLevel
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CalculateCDFLevelCS())); }
}

technique11 GenerateSamplePoints
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GenerateSamplePointsCS())); }
}

technique11 GenerateImperfectShadowMapTransforms
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GenerateImperfectShadowMapTransformsCS())); }
}

technique11 ClearImperfectShadowMap
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, ClearImperfectShadowMapCS())); }
}

technique11 RasteriseImperfectShadowMap
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, RasteriseImperfectShadowMapCS())); }
}
