// Draws line lists: from a buffer of world-space lines (two ends, two
// colours) or from a position buffer and a buffer of index pairs. Thin
// lines are hardware lines; thick lines are camera-facing quads made per
// line in the geometry stage, shaded by the distance of the pixel's
// view-space point from the line's axis, optionally faded against the
// scene's depth and optionally broken into drifting value-noise smoke.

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
Texture2DMS<float> DepthBufferMS : DEPTHBUFFERMS;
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
    const float depth = DepthBufferMS.Load(int2(position.xy), sampleIndex);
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
