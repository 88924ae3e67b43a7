// Draws line lists: from a buffer of world-space lines (two ends, two
// colours) or from a position buffer and a buffer of index pairs. Thin
// lines are hardware lines; thick lines are camera-facing quads made per
// line in the geometry stage, shaded by the distance of the pixel's
// view-space point from the line's axis, optionally faded against the
// scene's depth and optionally broken into drifting value-noise smoke.
// Two compute passes add the reflections of bright lines to the lit samples
// of a deferred layer's reflective materials.

#include "DeferredLightingFunctions.h"
#include "DeferredSampleRead.h"

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float4x4 WorldView : WORLDVIEW;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 Projection : PROJECTION;
float4x4 ProjectionInverse : PROJECTIONINVERSE;
float4x4 ViewInverse : VIEWINVERSE;
float4x4 ViewProjection : VIEWPROJECTION;
float2 InverseProjectionScale : INVERSEPROJECTIONSCALE;
float2 InvViewportSize : INVVIEWPORTSIZE;
float2 ViewportSize : VIEWPORTSIZE;
float CurrentTime : CURRENTTIME;
float2 CameraBackProjectProperties : CAMERABACKPROJECT;
float3 CameraPosition : EYEPOSITION;
float4 MaterialColour : MATERIALCOLOUR;
float RenderDepthBias : RENDERDEPTHBIAS;
float LineThickness : LINETHICKNESS;
float FalloffPower : FALLOFFPOWER;
float SmokeScale : SMOKESCALE;
float SmokeAlpha : SMOKEALPHA;
float ReflectionBrightness : REFLECTIONBRIGHTNESS;
uint UseSoftZ : USESOFTZ;
uint LinearSpaceLighting : LINEARSPACELIGHTING;
float2 InvMVSize : INVMVSIZE;
float MVOffset : MVOFFSET;

struct LineElement
{
    float3 m_startPosition;
    float3 m_endPosition;
    float4 m_startColour;
    float4 m_endColour;
};

StructuredBuffer<LineElement> LineBuffer : LINEBUFFER;
StructuredBuffer<float4> PositionBuffer : POSITIONBUFFER;
StructuredBuffer<uint4> LineIndexBuffer : LINEINDEXBUFFER;
Texture2D<float4> HashNoiseTexture : HASHNOISETEXTURE;

SamplerState HashWrapSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = WRAP;
    AddressV = WRAP;
};

// "Blend" until the node binds its entry of the blend table.
BlendState CurrentBlendState
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = INV_SRC_ALPHA;
    BlendOpAlpha = ADD;
};

DepthStencilState TestDepthState { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS; };
RasterizerState LineDefaultRasterState
{
    CullMode = NONE;
    FillMode = SOLID;
    AntialiasedLineEnable = TRUE;
    MultisampleEnable = TRUE;
};
RasterizerState DefaultRasterState { CullMode = NONE; FillMode = SOLID; };

struct LineVertex
{
    float4 position : SV_Position;
    float3 local : POSITION0;
    float4 colour : COLOR0;
};

struct ThickFragment
{
    float4 position : SV_Position;
    float3 startView : TEXCOORD0;
    float3 endView : TEXCOORD1;
    // The view-space point of the quad, exact across it since the quad is
    // flat in view space.
    float3 view : TEXCOORD2;
    float4 colour : COLOR0;
};

float4 ToClip(float3 local)
{
    float4 clip = mul(float4(local, 1.0), WorldViewProjection);
    clip.z -= RenderDepthBias;
    return clip;
}

LineVertex PlainVS(uint id : SV_VertexID)
{
    const LineElement element = LineBuffer[id / 2];
    const bool isEnd = (id & 1) != 0;
    LineVertex o;
    o.local = isEnd ? element.m_endPosition : element.m_startPosition;
    o.colour = isEnd ? element.m_endColour : element.m_startColour;
    o.position = ToClip(o.local);
    return o;
}

LineVertex IndexedVS(uint id : SV_VertexID)
{
    const uint4 pair = LineIndexBuffer[id / 2];
    const uint index = (id & 1) != 0 ? pair.y : pair.x;
    LineVertex o;
    o.local = PositionBuffer[index].xyz;
    o.colour = float4(1.0, 1.0, 1.0, 1.0);
    o.position = ToClip(o.local);
    return o;
}

float4 ThinPS(LineVertex i) : SV_Target
{
    return i.colour * MaterialColour;
}

// One camera-facing quad per line, a half-width past each end so the
// rounded falloff fits.
[maxvertexcount(4)]
void ThickGS(line LineVertex input[2], inout TriangleStream<ThickFragment> stream)
{
    const float4 brightest = max(input[0].colour, input[1].colour);
    if (!any(brightest > 0.0))
        return;
    const float4 c0 = mul(float4(input[0].local, 1.0), WorldViewProjection);
    const float4 c1 = mul(float4(input[1].local, 1.0), WorldViewProjection);
    const uint first = c1.x < c0.x ? 1 : 0;
    const LineVertex f = input[first];
    const LineVertex s = input[1 - first];
    const float4 fc = first == 0 ? c0 : c1;
    const float4 sc = first == 0 ? c1 : c0;
    float2 screen = (sc.xy / sc.w - fc.xy / fc.w) * float2(1.0 / 1280.0, 1.0 / 720.0);
    const float2 dir = dot(screen, screen) > 0.0 ? normalize(screen) : float2(1.0, 0.0);
    const float t = LineThickness * 0.01;
    const float3 side = t * float3(-dir.y, dir.x, 0.0);
    const float3 fv = mul(float4(f.local, 1.0), WorldView).xyz;
    const float3 sv = mul(float4(s.local, 1.0), WorldView).xyz;
    const float3 span = sv - fv;
    const float3 u = dot(span, span) > 0.0 ? normalize(span) : float3(dir, 0.0);
    const float3 corners[4] = {fv - side - t * u, fv + side - t * u, sv - side + t * u, sv + side + t * u};
    ThickFragment o;
    o.startView = fv;
    o.endView = sv;
    [unroll] for (uint k = 0; k < 4; ++k)
    {
        o.view = corners[k];
        o.position = mul(float4(corners[k], 1.0), Projection);
        o.position.z -= RenderDepthBias;
        o.colour = k < 2 ? f.colour : s.colour;
        stream.Append(o);
    }
}

float AxisDistance(float3 p, float3 a, float3 b)
{
    const float3 ab = b - a;
    const float len2 = dot(ab, ab);
    const float h = len2 > 0.0 ? saturate(dot(p - a, ab) / len2) : 0.0;
    return length(p - (a + ab * h));
}

float SoftDepth(float4 position, float viewZ, float t, uint sampleIndex)
{
    if (UseSoftZ == 0 || t <= 0.0)
        return 1.0;
    const float depth = GDepthMS.Load(int2(position.xy), sampleIndex);
    const float sceneZ = CameraBackProjectProperties.y / (depth - CameraBackProjectProperties.x);
    return saturate((sceneZ - (viewZ - t)) / (2.0 * t));
}

float Falloff(float d, float t)
{
    const float across = t > 0.0 ? saturate(d / t) : 1.0;
    return min(pow(1.0 - across, FalloffPower), 1.0);
}

float4 ShadeThick(ThickFragment i, uint sampleIndex)
{
    const float3 p = i.view;
    const float t = LineThickness * 0.01;
    float4 colour = i.colour * MaterialColour;
    colour.a *= Falloff(AxisDistance(p, i.startView, i.endView), t) * SoftDepth(i.position, p.z, t, sampleIndex);
    return colour;
}

float4 ThickPS(ThickFragment i) : SV_Target
{
    return ShadeThick(i, 0);
}

float4 ThickSamplePS(ThickFragment i, uint sampleIndex : SV_SampleIndex) : SV_Target
{
    return ShadeThick(i, sampleIndex);
}

// Value noise from the 2D hash texture: two z slices side by side in two
// channels, offset by (37, 17) per slice.
float HashValue(float3 p)
{
    const float3 i = floor(p + 20.0);
    const float3 f = frac(p);
    const float3 s = f * f * (3.0 - 2.0 * f);
    const float2 uv = (float2(i.x + 37.0 * i.z, i.y + 17.0 * i.z) + s.xy + 0.5) / 256.0;
    const float2 h = HashNoiseTexture.SampleLevel(HashWrapSampler, uv, 0).xy;
    return h.x + (h.y - h.x) * s.z;
}

float SmokeNoise(float3 q)
{
    float sum = 0.0;
    float weight = 0.5;
    float scale = 1.0;
    [unroll] for (uint k = 0; k < 9; ++k)
    {
        sum += weight * HashValue(q * scale);
        weight *= 0.5;
        scale *= 2.2;
    }
    return sum;
}

float4 SmokePS(ThickFragment i) : SV_Target
{
    const float3 p = i.view;
    const float3 world = mul(float4(p, 1.0), ViewInverse).xyz;
    float3 q = world * SmokeScale;
    q.x += CurrentTime * 0.2;
    const float t = LineThickness * 0.01;
    const float d = AxisDistance(p, i.startView, i.endView);
    const float a = t > 0.0 ? 1.0 - saturate(d / t) : 0.0;
    const float c = t > 0.0 ? 1.0 - saturate(d / (0.2 * t)) : 0.0;
    const float smoke = max(SmokeNoise(q) - SmokeAlpha, 0.0);
    // A smoky halo over the full width around a bright core of a fifth of it.
    float factor = 0.35 * smoke * pow(a, FalloffPower) + 0.05 * smoke * a * a + 0.8 * pow(c, FalloffPower);
    factor *= SoftDepth(i.position, p.z, t, 0);
    const float4 colour = i.colour * MaterialColour;
    return float4(colour.rgb, factor * colour.a);
}

#define LINE_TECHNIQUE(name, vs, ps)                                                                             \
    technique11 name { pass P0 {                                                                                 \
        SetVertexShader(CompileShader(vs_5_0, vs()));                                                            \
        SetGeometryShader(NULL);                                                                                 \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                             \
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);                                        \
        SetDepthStencilState(TestDepthState, 0);                                                                 \
        SetRasterizerState(LineDefaultRasterState); } }

#define THICK_TECHNIQUE(name, vs, ps)                                                                            \
    technique11 name { pass P0 {                                                                                 \
        SetVertexShader(CompileShader(vs_5_0, vs()));                                                            \
        SetGeometryShader(CompileShader(gs_5_0, ThickGS()));                                                     \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                             \
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);                                        \
        SetDepthStencilState(TestDepthState, 0);                                                                 \
        SetRasterizerState(DefaultRasterState); } }

LINE_TECHNIQUE(RenderLines, PlainVS, ThinPS)
THICK_TECHNIQUE(RenderThickLines, PlainVS, ThickPS)
THICK_TECHNIQUE(RenderThickLinesMSAA, PlainVS, ThickSamplePS)
THICK_TECHNIQUE(RenderThickLinesSmoke, PlainVS, SmokePS)
LINE_TECHNIQUE(RenderLinesIndexed, IndexedVS, ThinPS)
THICK_TECHNIQUE(RenderThickLinesIndexed, IndexedVS, ThickPS)
THICK_TECHNIQUE(RenderThickLinesIndexedMSAA, IndexedVS, ThickSamplePS)
THICK_TECHNIQUE(RenderThickLinesIndexedSmoke, IndexedVS, SmokePS)

// ---- reflections of the lines ------------------------------------------------------
// Each listed tile of the layer that holds a reflective material takes the
// lines whose reflection may reach it (four probe pixels a line), keeps at
// most LINE_REFLECTION_CANDIDATES of the first LINE_REFLECTION_EXAMINED, and
// adds their colour to every reflective sample of the tile, weighted by a
// roughness lobe around the mirror ray and a falloff with distance.

#define LINE_REFLECTION_CANDIDATES 128
#define LINE_REFLECTION_EXAMINED 400
#define LINE_REFLECTION_RAY_LENGTH 1000.0
// Lines shorter than this, or whose start colour's mean is at most the gate,
// never reflect.
#define LINE_REFLECTION_MIN_LENGTH 0.01
#define LINE_REFLECTION_GATE 0.2
#define LINE_REFLECTION_MIN_DENOMINATOR 0.00001

uint MaxReflectedLines : MAXREFLECTEDLINES;
uint ReflectionLayerWidth : RENDERLAYERWIDTH;
uint ReflectionLayerHeight : RENDERLAYERHEIGHT;
AppendStructuredBuffer<LineElement> RWLineBuffer : RWLINEBUFFER;
ByteAddressBuffer LineCountBuffer : LINECOUNTBUFFER;

float StartColourMean(LineElement segment)
{
    return (segment.m_startColour.r + segment.m_startColour.g + segment.m_startColour.b) * 0.3333;
}

// Keeps the lines that can reflect: long enough and bright enough.
[numthreads(64, 1, 1)]
void PreprocessLinesCS(uint3 id : SV_DispatchThreadID)
{
    uint count, stride;
    LineBuffer.GetDimensions(count, stride);
    if (id.x >= count)
        return;
    const LineElement segment = LineBuffer[id.x];
    if (length(segment.m_endPosition - segment.m_startPosition) > LINE_REFLECTION_MIN_LENGTH &&
        StartColourMean(segment) > LINE_REFLECTION_GATE)
        RWLineBuffer.Append(segment);
}

[numthreads(64, 1, 1)]
void AnalyseTilesCS(uint3 id : SV_DispatchThreadID)
{
    ListActiveTile(id.x, MATERIAL_FLAG_REFLECTIONS);
}

// The point of a line nearest the ray P + t E; `den` near 0 means the two
// run parallel and the point is not to be trusted.
float3 NearestOnLine(LineElement segment, float3 p, float3 e, out float s, out float den)
{
    const float3 d = segment.m_endPosition - segment.m_startPosition;
    const float3 w = segment.m_startPosition - p;
    const float de = dot(d, e), ee = dot(e, e);
    den = dot(d, d) * ee - de * de;
    s = den > 0.0 ? saturate((de * dot(e, w) - ee * dot(d, w)) / den) : 0.0;
    return segment.m_startPosition + s * d;
}

float DistanceFalloff(float distance)
{
    return pow(1.0 - min(0.005 * distance, 1.0), 4.0);
}

float3 MirrorRay(float3 position, float3 normal)
{
    const float3 v = normalize(position - CameraPosition);
    return normalize(v - 2.0 * dot(v, normal) * normal);
}

// Whether the mirror ray of a probe pixel passes near enough the line.
bool ProbeAccepts(uint2 pixel, LineElement segment, bool ms)
{
    DeferredSurface surface;
    if (!ReadDeferredSampleAs(pixel, 0, ms, surface))
        return false;
    const float3 e = MirrorRay(surface.m_position, surface.m_normal) * LINE_REFLECTION_RAY_LENGTH;
    float s, den;
    const float3 l = NearestOnLine(segment, surface.m_position, e, s, den);
    const float3 toLine = l - surface.m_position;
    const float cosine = dot(toLine, toLine) > 0.0 ? saturate(dot(normalize(e), normalize(toLine))) : 0.0;
    const float weight = pow(max(cosine - 0.5, 0.0) * 2.0, 16.0) * DistanceFalloff(length(toLine));
    return weight > 0.001 && den > LINE_REFLECTION_MIN_DENOMINATOR;
}

groupshared uint gLineCandidateCount;
groupshared uint gLineCandidates[LINE_REFLECTION_CANDIDATES];

void GatherCandidates(DeferredTileInfo tile, uint thread, bool ms)
{
    const uint lines = min(LineCountBuffer.Load(0), LINE_REFLECTION_EXAMINED);
    const uint2 last = uint2(max(ReflectionLayerWidth, 1u) - 1, max(ReflectionLayerHeight, 1u) - 1);
    for (uint j = thread; j < lines; j += DEFERRED_TILE_PIXELS)
    {
        const LineElement segment = LineBuffer[j];
        bool accepted = false;
        for (uint k = 0; k < 4 && !accepted; ++k)
        {
            const uint h = (j + k) * 5;
            const uint2 probe = min(tile.m_tilePixelPosition + uint2(h % 8, (h / 8) % 8), last);
            accepted = ProbeAccepts(probe, segment, ms);
        }
        if (accepted)
        {
            uint slot;
            InterlockedAdd(gLineCandidateCount, 1, slot);
            if (slot < LINE_REFLECTION_CANDIDATES)
                gLineCandidates[slot] = j;
        }
    }
}

void ShadeReflectedLines(DeferredTileInfo tile, uint index, bool ms)
{
    const uint packed = GTileSamples[index];
    DeferredSurface surface;
    if (!ReadDeferredSampleAs(TileEntryPixel(tile, packed), TileSampleIndex(packed), ms, surface))
        return;
    const MaterialProperties material = Materials[surface.m_materialIndex];
    if ((material.m_flag & MATERIAL_FLAG_REFLECTIONS) == 0)
        return;
    const float r2 = material.m_roughness * material.m_roughness;
    const float alpha = max(r2 * r2, 0.002);
    const float3 v = normalize(surface.m_position - CameraPosition);
    const float c = dot(surface.m_normal, v);
    const float3 r = normalize(v - 2.0 * c * surface.m_normal);
    const float3 e = r * LINE_REFLECTION_RAY_LENGTH;
    float3 sum = float3(0.0, 0.0, 0.0);
    const uint candidates = min(gLineCandidateCount, LINE_REFLECTION_CANDIDATES);
    for (uint m = 0; m < candidates; ++m)
    {
        const LineElement segment = LineBuffer[gLineCandidates[m]];
        float s, den;
        const float3 l = NearestOnLine(segment, surface.m_position, e, s, den);
        if (den <= LINE_REFLECTION_MIN_DENOMINATOR)
            continue;
        const float3 toLine = l - surface.m_position;
        const float cosine = dot(toLine, toLine) > 0.0 ? saturate(dot(r, normalize(toLine))) : 0.0;
        const float lobe = pow(min(max(cosine - (1.0 - alpha), 0.0) / alpha, 1.0), 16.0);
        const float gate = saturate((StartColourMean(segment) - LINE_REFLECTION_GATE) * 5.0);
        const float4 colour = lerp(segment.m_startColour, segment.m_endColour, s);
        sum += max(colour.rgb * colour.a * MaterialColour.rgb * DistanceFalloff(length(toLine)) * lobe * gate *
                       ReflectionBrightness,
                   0.0);
    }
    const float3 specular = surface.m_specularColour;
    const float metallic = material.m_metallicness;
    const float f = saturate(pow(1.0 - abs(c), 5.0) + metallic);
    const float grey = (specular.r + specular.g + specular.b) * 0.333;
    const float3 tint = grey + metallic * (specular - grey);
    float4 lighting = UnpackLightingSample(GLighting[index]);
    lighting.rgb += sum * tint * f;
    GLighting[index] = PackLightingSample(lighting);
}

void TraceReflectionTile(uint3 group, uint thread, bool ms)
{
    DeferredTileInfo tile;
    const bool listed = TileOfGroup(group, tile);
    if (thread == 0)
        gLineCandidateCount = 0;
    GroupMemoryBarrierWithGroupSync();
    if (listed)
        GatherCandidates(tile, thread, ms);
    GroupMemoryBarrierWithGroupSync();
    if (!listed)
        return;
    for (uint m = thread; m < tile.m_samplesCount; m += DEFERRED_TILE_PIXELS)
        ShadeReflectedLines(tile, tile.m_samplesOffset + m, ms);
}

[numthreads(8, 8, 1)]
void TraceReflectionRaysCS(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    TraceReflectionTile(group, thread, LayerIsMultisampled());
}

// The twin for layers of one sample a pixel, its sample path fixed.
[numthreads(8, 8, 1)]
void TraceReflectionRaysSingleCS(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    TraceReflectionTile(group, thread, false);
}

technique11 PreprocessLines { pass P0 { SetComputeShader(CompileShader(cs_5_0, PreprocessLinesCS())); } }
technique11 AnalyseTiles { pass P0 { SetComputeShader(CompileShader(cs_5_0, AnalyseTilesCS())); } }
technique11 TraceReflectionRays { pass P0 { SetComputeShader(CompileShader(cs_5_0, TraceReflectionRaysCS())); } }
technique11 TraceReflectionRays_1 { pass P0 { SetComputeShader(CompileShader(cs_5_0, TraceReflectionRaysSingleCS())); } }
