// The gameplay light baker's lightmap and probe passes: the accumulated
// samples are averaged and stored as LogLuv in an RGBA8 lightmap (texels no
// triangle covers take the weighted mean of covered neighbours within five
// texels), the overlay decodes the lightmap back to colour, and a probe's
// cube is projected onto nine spherical-harmonic coefficients.

Texture2D<float4> ResultTarget : RESULTTARGET;
float4 VisualisePosition : VISUALISEPOSITION = float4(0.665, 1.1822222, -0.5, -0.5);

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

struct QuadIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct QuadOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

QuadOut FullTargetVS(QuadIn i)
{
    QuadOut o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.uv = i.uv;
    return o;
}

QuadOut OverlayVS(QuadIn i)
{
    QuadOut o;
    float2 q = float2(i.uv.x, 1.0 - i.uv.y);
    o.position = float4(VisualisePosition.xy * q + VisualisePosition.zw, 0.5, 1.0);
    o.uv = i.uv;
    return o;
}

// Texels beyond this distance lend an uncovered texel nothing.
static const int kFillReach = 5;

float3 AveragedColour(int2 texel)
{
    uint width, height;
    ResultTarget.GetDimensions(width, height);
    float4 a = ResultTarget.Load(int3(texel, 0));
    if (a.w > 0.5)
        return a.rgb / (a.w + 1e-7);
    float3 sum = 0;
    float weights = 0;
    for (int dy = -kFillReach; dy <= kFillReach; ++dy)
    {
        for (int dx = -kFillReach; dx <= kFillReach; ++dx)
        {
            int2 p = texel + int2(dx, dy);
            if (p.x < 0 || p.y < 0 || p.x >= int(width) || p.y >= int(height))
                continue;
            float4 n = ResultTarget.Load(int3(p, 0));
            if (n.w > 0.001)
            {
                float w = 1.0 / (1.0 + float(dx * dx + dy * dy));
                sum += n.rgb / n.w * w;
                weights += w;
            }
        }
    }
    return weights < 0.001 ? float3(0, 0, 0) : sum / (weights + 1e-5);
}

float4 EncodeLogLuv(float3 rgb)
{
    float3 xyz = max(float3(dot(float3(0.2209, 0.1138, 0.0102), rgb), dot(float3(0.3390, 0.6780, 0.1130), rgb),
                            dot(float3(0.4184, 0.7319, 0.2969), rgb)),
                     1e-6);
    float4 o;
    o.rg = xyz.xy / xyz.z;
    float le = 2.0 * log2(xyz.y) + 127.0;
    o.a = frac(le);
    o.b = (le - floor(o.a * 255.0) / 255.0) / 255.0;
    return o;
}

float3 DecodeLogLuv(float4 v)
{
    float le = v.b * 255.0 + v.a;
    float y = exp2((le - 127.0) / 2.0);
    float3 xyz = float3(v.r * y / v.g, y, y / v.g);
    float3 rgb = float3(dot(float3(6.0013, -1.3320, 0.3007), xyz), dot(float3(-2.7000, 3.1029, -1.0880), xyz),
                        dot(float3(-1.7995, -5.7720, 5.6268), xyz));
    return max(rgb, 0);
}

float4 UpdateLightmapPS(QuadOut i) : SV_Target
{
    return EncodeLogLuv(AveragedColour(int2(i.position.xy)));
}

float4 VisualiseLightmapPS(QuadOut i) : SV_Target
{
    uint width, height;
    ResultTarget.GetDimensions(width, height);
    int2 texel = min(int2(i.uv * float2(width, height)), int2(width, height) - 1);
    return float4(DecodeLogLuv(ResultTarget.Load(int3(texel, 0))), 1.0);
}

TextureCube<float4> ProbeCubeMap : PROBECUBEMAP;
RWStructuredBuffer<float3> RWSphericalHarmonicCoefficients : RWSPHERICALHARMONICCOEFFICIENTS;
SamplerState ProbeLinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };

// The integer hash every bake program draws its numbers from, in 32-bit
// wrapping arithmetic.
uint BakeHash(uint k)
{
    k = (k << 13) ^ k;
    return (k * (k * k * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}

// A hashed number in [-1, 1).
float SignedHash(uint k)
{
    return float(BakeHash(k)) * (2.0 / 2147483648.0) - 1.0;
}

static const uint kProbeSamples = 512;
static const uint kProbeThreads = 64;
// 4 x pi / 2048 of the integral, with the weight total of 64 threads x 32.
static const float kProbeScale = 5.91358614 / 2048.0;

groupshared float3 gs_probeSums[kProbeThreads][9];

void ProbeBasis(float3 d, out float y[9])
{
    y[0] = 0.282095;
    y[1] = -0.488603 * d.y;
    y[2] = 0.488603 * d.z;
    y[3] = -0.488603 * d.x;
    y[4] = 1.092548 * d.x * d.y;
    y[5] = -1.092548 * d.y * d.z;
    y[6] = 0.946175 * d.z * d.z - 0.315392;
    y[7] = -1.092548 * d.x * d.z;
    y[8] = 0.546274 * (d.x * d.x - d.y * d.y);
}

[numthreads(64, 1, 1)]
void GenerateProbeSphericalHarmonicsCS(uint t : SV_GroupIndex)
{
    float3 sums[9];
    for (uint i = 0; i < 9; ++i)
        sums[i] = 0;
    for (uint m = t; m < kProbeSamples; m += kProbeThreads)
    {
        float3 d = normalize(float3(SignedHash(13 * m + 17), SignedHash(13 * m + 191), SignedHash(13 * m + 1337)));
        float3 c = ProbeCubeMap.SampleLevel(ProbeLinearClamp, d, 0).rgb;
        float y[9];
        ProbeBasis(d, y);
        for (uint j = 0; j < 9; ++j)
            sums[j] += c * 4.0 * y[j];
    }
    for (uint k = 0; k < 9; ++k)
        gs_probeSums[t][k] = sums[k];
    GroupMemoryBarrierWithGroupSync();
    if (t == 0)
    {
        for (uint j = 0; j < 9; ++j)
        {
            float3 total = 0;
            for (uint n = 0; n < kProbeThreads; ++n)
                total += gs_probeSums[n][j];
            RWSphericalHarmonicCoefficients[j] = total * kProbeScale;
        }
    }
}

float4x4 ViewProjection : VIEWPROJECTION;
float3 ProbePosition : PROBEPOSITION;
float4 SphericalHarmonicCoeffs[9] : SPHERICALHARMONICCOEFFS;
// The current probe's pre-integrated capture, and whether it is bound: the
// node sets the weight to 0 for every other probe, so that a probe without
// captures shows its coefficients whatever an empty slot reads as.
TextureCube<float4> DiffuseProbeCubeMap : DIFFUSEPROBECUBEMAP;
float DiffuseProbeCubeWeight : DIFFUSEPROBECUBEWEIGHT;
DepthStencilState PreviewDepth { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS_EQUAL; };

// The preview sphere's radius around its probe.
static const float kProbePreviewRadius = 0.4;

struct ProbeOut
{
    float4 position : SV_Position;
    float3 normal : TEXCOORD0;
};

ProbeOut ProbePreviewVS(float3 position : POSITION)
{
    ProbeOut o;
    o.position = mul(float4(position * kProbePreviewRadius + ProbePosition, 1.0), ViewProjection);
    o.normal = position;
    return o;
}

// The irradiance the nine coefficients give for a surface facing d.
float3 ProbeIrradiance(float3 d)
{
    float4 c[9] = SphericalHarmonicCoeffs;
    float3 e = 0.282095 * c[0].rgb + 0.325735 * (-d.y * c[1].rgb + d.z * c[2].rgb - d.x * c[3].rgb) +
               0.273137 * (d.x * d.y * c[4].rgb - d.y * d.z * c[5].rgb - d.x * d.z * c[7].rgb) +
               0.25 * (0.946175 * d.z * d.z - 0.315392) * c[6].rgb + 0.136569 * (d.x * d.x - d.y * d.y) * c[8].rgb;
    return max(e, 0);
}

float4 ProbePreviewPS(ProbeOut i) : SV_Target
{
    const float3 d = normalize(i.normal);
    const float3 irradiance = ProbeIrradiance(d);
    if (DiffuseProbeCubeWeight <= 0.0)
        return float4(irradiance, 1.0);
    // Towards the captured colour by its alpha.
    const float4 captured = DiffuseProbeCubeMap.SampleLevel(ProbeLinearClamp, d, 0);
    return float4(lerp(irradiance, captured.rgb, saturate(captured.a)), 1.0);
}

technique11 RenderProbePreview
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, ProbePreviewVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ProbePreviewPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(PreviewDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 GenerateProbeSphericalHarmonics
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GenerateProbeSphericalHarmonicsCS())); }
}

// ------------------------------------------------------------ probe pre-integration
// One quad draw covers all six faces of the diffuse cube: the geometry
// program sends the quad to each slice with its clip position, from which
// the face's direction is built.

struct ProbeFaceOut
{
    float4 position : SV_Position;
    float2 clip : TEXCOORD0;
    uint face : SV_RenderTargetArrayIndex;
};

[maxvertexcount(18)]
void ProbeFacesGS(triangle QuadOut input[3], inout TriangleStream<ProbeFaceOut> stream)
{
    for (uint face = 0; face < 6; ++face)
    {
        for (uint k = 0; k < 3; ++k)
        {
            ProbeFaceOut o;
            o.position = input[k].position;
            o.clip = input[k].position.xy;
            o.face = face;
            stream.Append(o);
        }
        stream.RestartStrip();
    }
}

// Each face's normal and its u and v axes, in the order +X, -X, +Y, -Y, +Z, -Z.
static const float3 kProbeFaceN[6] = {float3(1, 0, 0), float3(-1, 0, 0), float3(0, -1, 0),
                                      float3(0, 1, 0), float3(0, 0, 1), float3(0, 0, -1)};
static const float3 kProbeFaceU[6] = {float3(0, 0, -1), float3(0, 0, 1), float3(1, 0, 0),
                                      float3(1, 0, 0), float3(1, 0, 0), float3(-1, 0, 0)};
static const float3 kProbeFaceV[6] = {float3(0, -1, 0), float3(0, -1, 0), float3(0, 0, -1),
                                      float3(0, 0, 1), float3(0, -1, 0), float3(0, -1, 0)};

float3 ProbeFaceDirection(uint face, float2 clip)
{
    float3 d = kProbeFaceN[face] + kProbeFaceU[face] * clip.x + kProbeFaceV[face] * clip.y;
    d.y = -d.y;
    return normalize(d);
}

// The clamped average of 33 x 65 capture samples turned about the texel's
// direction by up to 16 steps of a and 32 steps of b.
float4 PreIntegrateProbePS(ProbeFaceOut i) : SV_Target
{
    const float3 n = ProbeFaceDirection(i.face, i.clip);
    float3 sum = 0;
    float count = 0;
    for (int p = -16; p <= 16; ++p)
    {
        const float a = 0.0441875 * p;
        const float ca = cos(a);
        const float sa = sin(a);
        for (int q = -32; q <= 32; ++q)
        {
            const float b = 0.04375 * q;
            const float cb = cos(b);
            const float sb = sin(b);
            const float3 d = float3(n.x * cb - n.z * sb, n.x * sa * sb + n.y * ca + n.z * sa * cb,
                                    n.x * ca * sb - n.y * sa + n.z * ca * cb);
            sum += clamp(ProbeCubeMap.SampleLevel(ProbeLinearClamp, d, 0).rgb, 0.0, 3.0);
            count += 1.0;
        }
    }
    return float4(clamp(sum / (count + 0.0001), 0.0, 3.0), 1.0);
}

technique11 PreIntegrateProbe
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FullTargetVS()));
        SetGeometryShader(CompileShader(gs_5_0, ProbeFacesGS()));
        SetPixelShader(CompileShader(ps_5_0, PreIntegrateProbePS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 UpdateLightmapTexture
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FullTargetVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, UpdateLightmapPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 VisualiseLightMaps
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, OverlayVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, VisualiseLightmapPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

// ------------------------------------------------------------ visible-triangle scan
// The level's triangles are drawn from the octree's triangle buffer, three
// vertices a triangle, each vertex fetching its own corner. An index pass
// writes, per pixel, the front-most triangle's index plus one (0 where
// nothing was drawn); an analyse pass then draws every triangle again
// without a depth test and counts, per triangle, the pixels it covers where
// something was drawn and those where it is the front-most one.

#include "TriangleOctreeDefs.h"

float4x4 GridToWorldTransform : GRIDTOWORLDTRANSFORM;
float4x4 BakeViewProjection : BAKEVIEWPROJECTION;
uint OutputBufferWidth : OUTPUTBUFFERWIDTH;
uint OutputBufferHeight : OUTPUTBUFFERHEIGHT;
uint CurrentBakeSetIndex : CURRENTBAKESETINDEX;
float BakeViewNormalThreshold : BAKEVIEWNORMALTHRESHOLD = -10.0;
float3 BakeViewDirection : BAKEVIEWDIRECTION;
int BaseRandomSeed : BASERANDOMSEED;

StructuredBuffer<TriangleData> TriangleBuffer : TRIANGLEBUFFER;
Texture2D<uint> TriangleIndexTarget : TRIANGLEINDEXTARGET;
StructuredBuffer<uint> TriangleVisibleBuffer : TRIANGLEVISIBLEBUFFER;
StructuredBuffer<uint> TriangleOnScreenBuffer : TRIANGLEONSCREENBUFFER;
StructuredBuffer<uint> TriangleActiveBuffer : TRIANGLEACTIVEBUFFER;
RWStructuredBuffer<uint> RWTriangleVisibleBuffer : RWTRIANGLEVISIBLEBUFFER;
RWStructuredBuffer<uint> RWTriangleOnScreenBuffer : RWTRIANGLEONSCREENBUFFER;
RWStructuredBuffer<uint> RWTriangleActiveBuffer : RWTRIANGLEACTIVEBUFFER;
RWStructuredBuffer<uint> RWTriangleBakeSetBuffer : RWTRIANGLEBAKESETBUFFER;

// A triangle seen in more than this share of the pixels it covers, over all
// scan views, is active.
static const float kActiveShare = 0.02;
// A bake view claims the triangles more than this share unoccluded in it.
static const float kClaimShare = 0.9;
// The bake view that claims every active triangle still unclaimed.
static const uint kLastClaimingView = 95;

BlendState AdditiveNoWrites
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    RenderTargetWriteMask[0] = 0;
};
DepthStencilState IndexDepth { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS_EQUAL; };
RasterizerState CullBack { FillMode = SOLID; CullMode = BACK; };

struct IndexCorner
{
    float4 position : SV_Position;
    nointerpolation uint tri : TEXCOORD0;
};

float3 CornerOf(TriangleData t, uint corner)
{
    return corner == 0 ? t.m_v0 : (corner == 1 ? t.m_v1 : t.m_v2);
}

// Whether the triangle takes part in this view: any triangle during the
// scan, else the still-active ones; bake views also need it to face them.
bool SelectTriangle(TriangleData t, uint index, bool bakeView)
{
    if (CurrentBakeSetIndex != 0 && TriangleActiveBuffer[index] == 0)
        return false;
    if (!bakeView)
        return true;
    const float3 n = normalize(cross(t.m_v1 - t.m_v0, t.m_v2 - t.m_v0));
    return -dot(n, BakeViewDirection) > BakeViewNormalThreshold;
}

IndexCorner TriangleCorner(uint id, bool bakeView)
{
    IndexCorner o;
    const uint index = id / 3;
    const TriangleData t = TriangleBuffer[index];
    o.tri = index;
    if (!SelectTriangle(t, index, bakeView))
    {
        // All three corners outside the view: the triangle is clipped.
        o.position = float4(2.0, 2.0, 2.0, 1.0);
        return o;
    }
    const float4 world = mul(float4(CornerOf(t, id % 3), 1.0), GridToWorldTransform);
    o.position = mul(float4(world.xyz, 1.0), BakeViewProjection);
    return o;
}

IndexCorner CameraCornerVS(uint id : SV_VertexID)
{
    return TriangleCorner(id, false);
}

IndexCorner BakeCornerVS(uint id : SV_VertexID)
{
    return TriangleCorner(id, true);
}

uint TriangleIndexPS(IndexCorner i) : SV_Target
{
    return i.tri + 1;
}

float4 AnalyseTriangleIndexPS(IndexCorner i) : SV_Target
{
    const uint front = TriangleIndexTarget.Load(int3(int2(i.position.xy), 0));
    if (front != 0)
    {
        uint previous;
        InterlockedAdd(RWTriangleOnScreenBuffer[i.tri], 1u, previous);
        if (front == i.tri + 1)
            InterlockedAdd(RWTriangleVisibleBuffer[i.tri], 1u, previous);
    }
    return float4(0.0, 0.0, 0.0, 0.0);
}

bool SeenInShare(uint index, float share)
{
    const uint onScreen = TriangleOnScreenBuffer[index];
    return onScreen > 0 && float(TriangleVisibleBuffer[index]) / float(onScreen) > share;
}

[numthreads(64, 1, 1)]
void GetActiveTrianglesCS(uint index : SV_DispatchThreadID)
{
    RWTriangleActiveBuffer[index] = SeenInShare(index, kActiveShare) ? 1u : 0u;
}

// RWTriangleActiveBuffer is the next view's pool here: claimed triangles
// leave it.
[numthreads(64, 1, 1)]
void GetActiveBakeSetTrianglesCS(uint index : SV_DispatchThreadID)
{
    const uint active = TriangleActiveBuffer[index];
    if (active != 0 && (SeenInShare(index, kClaimShare) || CurrentBakeSetIndex == kLastClaimingView))
    {
        RWTriangleBakeSetBuffer[index] = CurrentBakeSetIndex;
        RWTriangleActiveBuffer[index] = 0;
    }
    else
        RWTriangleActiveBuffer[index] = active;
}

#define INDEX_PASS(vertexShader)                                         \
    pass P0                                                              \
    {                                                                    \
        SetVertexShader(CompileShader(vs_5_0, vertexShader()));          \
        SetGeometryShader(NULL);                                         \
        SetPixelShader(CompileShader(ps_5_0, TriangleIndexPS()));        \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);          \
        SetDepthStencilState(IndexDepth, 0);                             \
        SetRasterizerState(CullBack);                                    \
    }

#define ANALYSE_PASS(vertexShader)                                       \
    pass P0                                                              \
    {                                                                    \
        SetVertexShader(CompileShader(vs_5_0, vertexShader()));          \
        SetGeometryShader(NULL);                                         \
        SetPixelShader(CompileShader(ps_5_0, AnalyseTriangleIndexPS())); \
        SetBlendState(AdditiveNoWrites, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(NoDepth, 0);                                \
        SetRasterizerState(CullBack);                                    \
    }

technique11 RenderTriangleIndicesCamera { INDEX_PASS(CameraCornerVS) }
technique11 RenderTriangleBakeIndicesCamera { INDEX_PASS(BakeCornerVS) }
technique11 RenderAnalyseTriangleIndices { ANALYSE_PASS(CameraCornerVS) }
technique11 RenderAnalyseBakeTriangleIndices { ANALYSE_PASS(BakeCornerVS) }

technique11 GetActiveTriangles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GetActiveTrianglesCS())); }
}

technique11 GetActiveBakeSetTriangles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GetActiveBakeSetTrianglesCS())); }
}

// ------------------------------------------------------------ atlas raster and bake rays
// Every triangle with a bake set is drawn into its set's atlas rectangle,
// writing each texel's grid position (lifted off the surface a little),
// normal and triangle; every covered texel then becomes one ray record.

struct BakeRay
{
    float3 m_position;
    float3 m_direction;
    uint m_location;
    uint m_triangleIndex;
};

float4x4 BakeSetTransforms[96] : BAKESETTRANSFORMS;
// Size in xy, offset in zw.
float4 BakeSetProjectedUVTransforms[96] : BAKESETPROJECTEDUVTRANSFORMS;
float4 BakeSetAtlasUVTransforms[96] : BAKESETATLASUVTRANSFORMS;
StructuredBuffer<uint> TriangleBakeSetBuffer : TRIANGLEBAKESETBUFFER;
Texture2D<float4> TriangleRayPositionTarget : TRIANGLERAYPOSITIONTARGET;
Texture2D<float4> TriangleRayNormalTarget : TRIANGLERAYNORMALTARGET;
AppendStructuredBuffer<BakeRay> RWRayBuffer : RWRAYBUFFER;
ByteAddressBuffer CountBuffer : COUNTBUFFER;
RWStructuredBuffer<uint> RWDrawCallBuffer : RWDRAWCALLBUFFER;

// Texels lift their ray origin this far along the normal.
static const float kSurfaceLift = 0.001;

struct AtlasCorner
{
    float4 position : SV_Position;
    float3 grid : TEXCOORD0;
    float3 normal : TEXCOORD1;
    nointerpolation uint tri : TEXCOORD2;
};

struct AtlasTexel
{
    float4 position : SV_Target0;
    float4 normal : SV_Target1;
    uint tri : SV_Target2;
};

float3 UnpackNormal(uint packed)
{
    return float3(packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF) * (2.0 / 255.0) - 1.0;
}

AtlasCorner AtlasCornerVS(uint id : SV_VertexID)
{
    AtlasCorner o;
    const uint index = id / 3;
    const uint corner = id % 3;
    const TriangleData t = TriangleBuffer[index];
    o.tri = index;
    o.grid = CornerOf(t, corner);
    o.normal = UnpackNormal(corner == 0 ? t.m_normal0 : (corner == 1 ? t.m_normal1 : t.m_normal2));
    const uint value = TriangleBakeSetBuffer[index];
    if (value == 0)
    {
        o.position = float4(2.0, 2.0, 2.0, 1.0);
        return o;
    }
    const uint set = value - 1;
    const float4 world = mul(float4(o.grid, 1.0), GridToWorldTransform);
    const float4 clip = mul(float4(world.xyz, 1.0), BakeSetTransforms[set]);
    const float2 p = clip.xy / clip.w * 0.5 + 0.5;
    const float4 projected = BakeSetProjectedUVTransforms[set];
    const float4 atlas = BakeSetAtlasUVTransforms[set];
    const float2 q = (p - projected.zw) / projected.xy * atlas.xy + atlas.zw;
    o.position = float4(2.0 * q.x - 1.0, -(2.0 * q.y - 1.0), clip.z / clip.w, 1.0);
    return o;
}

AtlasTexel AtlasTexelPS(AtlasCorner i)
{
    AtlasTexel o;
    const float3 n = normalize(i.normal);
    o.position = float4(i.grid + n * kSurfaceLift, 1.0);
    o.normal = float4(n, 0.0);
    o.tri = i.tri;
    return o;
}

[numthreads(8, 8, 1)]
void AnalyseScreenCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= OutputBufferWidth || id.y >= OutputBufferHeight)
        return;
    const float4 position = TriangleRayPositionTarget.Load(int3(id.xy, 0));
    if (position.w <= 0.001)
        return;
    BakeRay ray;
    ray.m_position = position.xyz;
    ray.m_direction = TriangleRayNormalTarget.Load(int3(id.xy, 0)).xyz;
    ray.m_location = id.x | (id.y << 16);
    ray.m_triangleIndex = TriangleIndexTarget.Load(int3(id.xy, 0));
    RWRayBuffer.Append(ray);
}

[numthreads(1, 1, 1)]
void GenerateDispatchDrawCallCS()
{
    const uint count = CountBuffer.Load(0);
    RWDrawCallBuffer[0] = (count + 63u) / 64u;
    RWDrawCallBuffer[1] = 1u;
    RWDrawCallBuffer[2] = 1u;
    RWDrawCallBuffer[3] = 0u;
}

DepthStencilState AtlasDepth { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS_EQUAL; };

technique11 RenderTrianglePositionsAtlas
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, AtlasCornerVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, AtlasTexelPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(AtlasDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 AnalyseScreen
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, AnalyseScreenCS())); }
}

technique11 GenerateDispatchDrawCall
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GenerateDispatchDrawCallCS())); }
}

// ------------------------------------------------------------ path-traced samples
// One thread per ray: direct light from the directional and point lights
// with a shadow ray each, then one cosine-weighted path of up to six
// bounces collecting emissive surfaces and, where it leaves the grid, the
// environment. The result goes to the ray's texel as half floats.

#define DECLARE_DEFERRED_LIGHT_BUFFERS
#include "ShaderSharedStructures.h"

uint3 VoxelResolution : VOXELRESOLUTION;
uint BrickSize : BRICKSIZE;
StructuredBuffer<uint> CellTriangleIndexBuffer : CELLTRIANGLEINDEXBUFFER;
Texture3D<uint> BrickIndexTexture : BRICKINDEXTEXTURE;
Texture2D<uint> CellTriangleOffsetTexture : CELLTRIANGLEOFFSETTEXTURE;
Texture2D<uint> CellTriangleCountTexture : CELLTRIANGLECOUNTTEXTURE;

#include "TriangleOctreeCellWalk.h"

StructuredBuffer<MaterialProperties> MaterialParameters : MATERIALPARAMETERSBUFFER;
TextureCube<float4> SkyboxCubeMap : SKYBOXCUBEMAP;
float EnvMapBrightness : ENVMAPBRIGHTNESS = 1.0;
StructuredBuffer<BakeRay> RayBuffer : RAYBUFFER;
RWStructuredBuffer<uint2> RWOutputBuffer : RWOUTPUTBUFFER;
StructuredBuffer<uint2> RayOutputBuffer : RAYOUTPUTBUFFER;

static const uint kMarchSteps = 800;
static const uint kMaxBounces = 6;
// The path's throughput factor per bounce.
static const float kBounceThroughput = 0.636942685;
static const float kDirectionalReach = 10000.0;
// Point lights are jittered by hashed offsets below 0.002 per axis.
static const float kLightJitter = 9.31322619e-13;
static const float kAngleScale = 2.89175661e-9;

bool LeftGrid(float3 p)
{
    return any(p < 0.0) || any(p >= 1.0);
}

// The nearest triangle other than `skip` along d from origin, with the
// distance from origin; light rays test nothing in the first cell. `last`
// is where the march ended.
bool MarchFirstHit(float3 origin, float3 d, uint skip, bool skipFirstCell, out WalkHit hit, out float3 last)
{
    float3 p = origin;
    hit.m_distance = kWalkNoHit;
    hit.m_bary = float2(0.0, 0.0);
    hit.m_triangle = kWalkEmpty;
    for (uint step = 0; step < kMarchSteps && !LeftGrid(p); ++step)
    {
        const float3 start = p;
        WalkHit h;
        if (MarchStep(p, d, skip, false, h))
        {
            if (!(skipFirstCell && step == 0))
            {
                hit = h;
                hit.m_distance += distance(origin, start);
                last = p;
                return true;
            }
            AdvanceToBoundary(p, d, float3(VoxelResolution * BrickSize));
        }
    }
    last = p;
    return false;
}

// A cosine-weighted direction about m from two hash values.
float3 SampleAbout(float3 m, uint a, uint b)
{
    const float phi = float(a) * kAngleScale;
    const float u = float(b) / 2147483648.0;
    const float sinTheta = sqrt(u);
    const float cosTheta = sqrt(1.0 - u);
    const float3 t1 = abs(m.x) > 0.3 ? normalize(cross(float3(0, 1, 0), m)) : normalize(cross(float3(1, 0, 0), m));
    const float3 t2 = normalize(cross(m, t1));
    return normalize(sinTheta * (cos(phi) * t1 + sin(phi) * t2) + cosTheta * m);
}

float3 DirectLight(float3 p, float3 n, uint s, uint skip)
{
    float3 direct = 0;
    WalkHit hit;
    float3 last;
    for (uint i = 0; i < m_numDirectionalLights; ++i)
    {
        const float3 l = m_directionalLights[i].m_direction;
        const float d = dot(n, l);
        if (d <= 0.0)
            continue;
        const bool blocked = MarchFirstHit(p, l, skip, true, hit, last) && hit.m_distance <= kDirectionalReach;
        direct += m_directionalLights[i].m_colour.rgb * saturate(d * (blocked ? 0.0 : 1.0));
    }
    for (uint j = 0; j < m_numLights; ++j)
    {
        const float3 q = m_lights[j].m_position +
                         float3(BakeHash(7 * s + j + 17), BakeHash(7 * s + j + 191), BakeHash(7 * s + j + 1337)) *
                             kLightJitter;
        const float3 l = normalize(q - p);
        const float d = dot(n, l);
        if (d <= 0.0)
            continue;
        const float3 from = p + 0.0001 * l;
        const bool blocked = MarchFirstHit(from, l, skip, true, hit, last) && hit.m_distance <= distance(q, from);
        direct += m_lights[j].m_colour.rgb * saturate(d * (blocked ? 0.0 : 1.0));
    }
    return direct;
}

float3 IndirectPath(float3 p, float3 n, uint s, uint skip)
{
    float3 beta = kBounceThroughput;
    float3 gathered = 0;
    float3 direction = SampleAbout(n, BakeHash(7 * s + 17), BakeHash(7 * s + 191));
    float3 origin = p + 0.01 * n;
    uint k = 0;
    WalkHit hit;
    float3 last;
    while (MarchFirstHit(origin, direction, skip, false, hit, last))
    {
        const TriangleData t = TriangleBuffer[hit.m_triangle];
        const float w = 1.0 - hit.m_bary.x - hit.m_bary.y;
        const float3 nh = normalize(UnpackNormal(t.m_normal0) * w + UnpackNormal(t.m_normal1) * hit.m_bary.x +
                                    UnpackNormal(t.m_normal2) * hit.m_bary.y);
        const MaterialProperties m = MaterialParameters[t.m_materialIndex];
        const float3 albedo = sqrt(max(m.m_colour.rgb, 0.0));
        const float3 emission = sqrt(max(m.m_colour.rgb * m.m_luminosity, 0.0));
        // The light cache stays empty, so a hit adds its emission alone.
        gathered += beta * emission * min(20.0 * saturate(dot(nh, -direction)), 1.0);
        beta *= albedo * kBounceThroughput;
        const float3 at = origin + direction * hit.m_distance;
        direction = SampleAbout(nh, BakeHash(7 * s + k + 18), BakeHash(7 * s + k + 192));
        origin = at + 0.0002 * direction;
        skip = hit.m_triangle;
        ++k;
        if (k >= kMaxBounces || (beta.r + beta.g + beta.b) * 0.333 < 0.005)
            return gathered;
    }
    if (LeftGrid(last))
        gathered += beta * max(SkyboxCubeMap.SampleLevel(ProbeLinearClamp, 2.0 * last - 1.0, 0).rgb, 0.0) *
                    EnvMapBrightness;
    return gathered;
}

[numthreads(64, 1, 1)]
void TracePathsCS(uint index : SV_DispatchThreadID)
{
    if (index >= CountBuffer.Load(0))
        return;
    const BakeRay ray = RayBuffer[index];
    const uint s = index + uint(BaseRandomSeed);
    const float3 result = DirectLight(ray.m_position, ray.m_direction, s, ray.m_triangleIndex) +
                          IndirectPath(ray.m_position, ray.m_direction, s, ray.m_triangleIndex);
    const uint element = (ray.m_location & 0xFFFF) + (ray.m_location >> 16) * OutputBufferWidth;
    RWOutputBuffer[element] =
        uint2(f32tof16(result.r) | (f32tof16(result.b) << 16), f32tof16(result.g) | (0x3C00u << 16));
}

float4 CompositeResultsPS(QuadOut i) : SV_Target
{
    const uint2 texel = uint2(i.position.xy);
    const uint2 packed = RayOutputBuffer[texel.x + texel.y * OutputBufferWidth];
    const float4 value = float4(f16tof32(packed.x), f16tof32(packed.y), f16tof32(packed.x >> 16),
                                f16tof32(packed.y >> 16));
    return max(value, 0.0);
}

BlendState Additive
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};

technique11 TracePaths
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, TracePathsCS())); }
}

technique11 CompositeResults
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FullTargetVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, CompositeResultsPS()));
        SetBlendState(Additive, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
