// Bokeh depth of field: the circle of confusion of every pixel, spread onto
// nearer sharper neighbours; bright out-of-focus pixels appended as points
// and drawn as sprites of the bokeh image, sized by their circle; a
// depth-aware blur of the rest; the sprites, with some of last frame's,
// composited over that blur.

float2 CameraBackProject : CAMERABACKPROJECT;
float2 InverseProjectionScale : INVERSEPROJECTIONSCALE;
float2 ViewportSize : VIEWPORTSIZE;
float2 InvViewportSize : INVVIEWPORTSIZE;
uint ViewportWidth : VIEWPORTWIDTH;
uint ViewportHeight : VIEWPORTHEIGHT;
float2 ImageSize : IMAGESIZE;
float2 InvImageSize : INVIMAGESIZE;
uint ImageWidth : IMAGEWIDTH;
uint BaseRandomSeed : BASERANDOMSEED;
float BlurSize : BLURSIZE;
float BlurFocusPlaneDepth : BLURFOCUSPLANEDEPTH;
float BlurInFocusRange : BLURINFOCUSRANGE;
float BlurInvFocusRange : BLURINVFOCUSRANGE;
float2 PointFocusRange : POINTFOCUSRANGE;
uint ParticlesOnly : PARTICLESONLY;
float SpriteFeedback : SPRITEFEEDBACK;
float ColourDifferenceThreshold : COLOURDIFFERENCETHRESHOLD;
float ColourLuminanceThreshold : COLOURLUMINANCETHRESHOLD;
float MaxSpriteLuminance : MAXSPRITELUMINANCE;

cbuffer PoissonSamplesBuffer
{
    float4 PoissonSamples[64];
};

Texture2D<float> DepthBuffer : BOKEHDEPTHBUFFER;
Texture2D<float4> ColourBuffer : COLOURBUFFER;
Texture2D<float4> FocusBuffer : FOCUSBUFFER;
Texture2D<float4> BlurredFocusBuffer : BLURREDFOCUSBUFFER;
Texture2D<float4> BlurredColourBuffer : BLURREDCOLOURBUFFER;
Texture2D<float4> PointTarget : POINTTARGET;
Texture2D<float4> LowResPointTarget : LOWRESPOINTTARGET;
Texture2D<float4> BokehTexture : BOKEHTEXTURE;

// x, y, then red and blue, green and alpha as half-float pairs; the
// particle renderers' records pack x and y into the first word and the
// view depth and circle of confusion into the second.
struct PointRecord
{
    uint first;
    uint second;
    uint redBlue;
    uint greenAlpha;
};

AppendStructuredBuffer<PointRecord> RWPointBuffer : RWPOINTBUFFER;
AppendStructuredBuffer<PointRecord> RWLowResPointBuffer : RWLOWRESPOINTBUFFER;
StructuredBuffer<PointRecord> PointBuffer : POINTBUFFER;

SamplerState BokehPointClamp { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };
SamplerState BokehLinearClamp { Filter = MIN_MAG_LINEAR_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };
SamplerState BokehMipClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState BokehNoBlend { BlendEnable[0] = FALSE; };
BlendState AdditiveBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState BokehNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState BokehNoCull { FillMode = SOLID; CullMode = NONE; };

struct BokehVertexIn
{
    float3 position : POSITION;
};

struct BokehVertexOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

BokehVertexOut BokehVS(BokehVertexIn i)
{
    BokehVertexOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.uv = float2(0.5 * i.position.x + 0.5, -0.5 * i.position.y + 0.5);
    return o;
}

int2 ImageExtent()
{
    uint w, h;
    ColourBuffer.GetDimensions(w, h);
    return int2(w, h);
}

float4 CalculateFocusWeightsPS(BokehVertexOut i) : SV_Target
{
    float d = DepthBuffer.Load(int3(int2(i.position.xy), 0));
    float z = CameraBackProject.y / (d - CameraBackProject.x);
    float coc = max(abs(z - BlurFocusPlaneDepth) - BlurInFocusRange, 0.0) * BlurInvFocusRange;
    if (ParticlesOnly != 0u)
        coc = d >= 0.999999 ? 1.0 : 0.0;
    return float4(z, saturate(coc), saturate(coc), 0.0);
}

float4 BlurFocus(int2 p, int2 axis)
{
    uint w, h;
    FocusBuffer.GetDimensions(w, h);
    int reach = min(int(float(ViewportWidth) * BlurSize), 20) + 3;
    float2 centre = FocusBuffer.Load(int3(p, 0)).xy;
    float sum = 0.0, weights = 0.0, spread = 0.0, taps = 0.0;
    [loop]
    for (int k = -reach; k <= reach; ++k)
    {
        int2 q = p + axis * k;
        if (q.x < 0 || q.y < 0 || q.x >= int(w) || q.y >= int(h))
            continue;
        float2 t = FocusBuffer.Load(int3(q, 0)).xy;
        float wk = min((centre.x >= t.x ? 1.0 : 0.0) * saturate(t.y - centre.y) + (k == 0 ? 1.0 : 0.0), 1.0) /
                   (abs(float(k)) + 1.0);
        sum += wk * t.y;
        weights += wk;
        spread += t.y * sign(t.x);
        taps += 1.0;
    }
    return float4(centre.x, sum / max(weights, 0.000001), spread / max(taps, 1.0), 0.0);
}

float4 BlurFocusBufferXPS(BokehVertexOut i) : SV_Target
{
    return BlurFocus(int2(i.position.xy), int2(1, 0));
}

float4 BlurFocusBufferYPS(BokehVertexOut i) : SV_Target
{
    return BlurFocus(int2(i.position.xy), int2(0, 1));
}

float4 BlurLocal(int2 p, int2 axis)
{
    int2 extent = ImageExtent();
    float4 sum = float4(0, 0, 0, 0);
    [unroll]
    for (int k = -5; k <= 5; ++k)
    {
        float w = 1.0 / ((1.0 + abs(float(k)) * 0.5) * (1.0 + abs(float(k)) * 0.5));
        sum += w * ColourBuffer.Load(int3(clamp(p + axis * k, int2(0, 0), extent - 1), 0));
    }
    return sum * 0.323166907;
}

float4 BlurLocalColourBufferXPS(BokehVertexOut i) : SV_Target
{
    return BlurLocal(int2(i.position.xy), int2(1, 0));
}

float4 BlurLocalColourBufferYPS(BokehVertexOut i) : SV_Target
{
    return BlurLocal(int2(i.position.xy), int2(0, 1));
}

float3 LimitedColour(int2 p)
{
    return min(ColourBuffer.Load(int3(clamp(p, int2(0, 0), ImageExtent() - 1), 0)).rgb, MaxSpriteLuminance);
}

uint PackHalves(float low, float high)
{
    return f32tof16(low) | (f32tof16(high) << 16);
}

// Whether the pixel becomes part of a sprite: its 2 x 2 block stands out
// from the local blur or is bright, and the sprite would cover more than
// three pixels.
bool SpriteBlock(int2 p)
{
    float f = BlurredFocusBuffer.Load(int3(p, 0)).y;
    int2 first = p & ~1;
    float brightest = 0.0;
    float3 mean = float3(0, 0, 0);
    [unroll]
    for (int k = 0; k < 4; ++k)
    {
        float3 t = LimitedColour(first + int2(k & 1, k >> 1));
        brightest = max(brightest, (t.r + t.g + t.b) / 3.0);
        mean += 0.25 * t;
    }
    float3 difference = max(mean - BlurredColourBuffer.Load(int3(first, 0)).rgb, 0.0);
    float score = ((difference.r + difference.g + difference.b) / 3.0 > 2.0 * ColourDifferenceThreshold ? 1.0 : 0.0) +
                  (brightest > ColourLuminanceThreshold ? 1.0 : 0.0);
    float w = ViewportSize.x, h = ViewportSize.y;
    float2 size = 2.0 * float2(min(max(f * BlurSize, 0.0), 50.0 / w), min(max(f * BlurSize * w / h, 0.0), 50.0 / h));
    return score >= 1.0 && size.x > 3.0 / w && size.y > 3.0 / h;
}

float4 GenerateColourBufferPS(BokehVertexOut i) : SV_Target
{
    int2 p = int2(i.position.xy);
    return SpriteBlock(p) ? float4(0, 0, 0, 0) : float4(pow(LimitedColour(p), 2.2), 1.0);
}

// The points of the blocks the image pass left out, one thread per block:
// the block's first pixel with four times its linear colour.
[numthreads(8, 8, 1)]
void GenerateColourBufferPointsCS(uint3 id : SV_DispatchThreadID)
{
    int2 p = int2(id.xy) * 2;
    int2 extent = ImageExtent();
    if (p.x >= extent.x || p.y >= extent.y || !SpriteBlock(p))
        return;
    float4 bright = 4.0 * float4(pow(LimitedColour(p), 2.2), 1.0);
    PointRecord record;
    record.first = uint(p.x);
    record.second = uint(p.y);
    record.redBlue = PackHalves(bright.r, bright.b);
    record.greenAlpha = PackHalves(bright.g, bright.a);
    RWPointBuffer.Append(record);
}

struct SpritePoint
{
    float2 centre : TEXCOORD0;
    float4 colour : TEXCOORD1;
    float depth : TEXCOORD2;
    float coc : TEXCOORD3;
};

struct SpriteCorner
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    float4 colour : TEXCOORD1;
    float depth : TEXCOORD2;
};

SpritePoint SpriteVertex(uint vertexId, bool particle)
{
    PointRecord record = PointBuffer[vertexId];
    float2 pixel;
    SpritePoint o;
    if (particle)
    {
        pixel = float2(record.first & 0xFFFFu, record.first >> 16);
        o.depth = f16tof32(record.second & 0xFFFFu);
        o.coc = f16tof32(record.second >> 16);
    }
    else
    {
        pixel = float2(record.first, record.second);
        float2 focus = BlurredFocusBuffer.Load(int3(int2(pixel), 0)).xy;
        o.depth = focus.x;
        o.coc = focus.y;
    }
    float2 uv = pixel * InvViewportSize;
    o.centre = float2(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y);
    o.colour = float4(f16tof32(record.redBlue & 0xFFFFu), f16tof32(record.greenAlpha & 0xFFFFu),
                      f16tof32(record.redBlue >> 16), f16tof32(record.greenAlpha >> 16));
    return o;
}

SpritePoint PointSpriteVS(uint vertexId : SV_VertexID)
{
    return SpriteVertex(vertexId, false);
}

SpritePoint ParticlePointSpriteVS(uint vertexId : SV_VertexID)
{
    return SpriteVertex(vertexId, true);
}

[maxvertexcount(4)]
void PointSpriteGS(point SpritePoint input[1], inout TriangleStream<SpriteCorner> stream)
{
    SpritePoint p = input[0];
    float w = ViewportSize.x, h = ViewportSize.y;
    float s = BlurSize * p.coc;
    float2 extent = 2.0 * float2(min(max(s, 0.0), 50.0 / w), min(max(s * w / h, 0.0), 50.0 / h));
    extent = max(extent, 1.1 * InvImageSize) * 1.1;
    float2 centre = p.centre + float2(InvImageSize.x, -InvImageSize.y);
    SpriteCorner corner;
    corner.colour = p.colour / ((1.0 + min(s * w, 50.0) / 4.0) * (1.0 + min(s * h, 50.0) / 4.0));
    corner.depth = p.depth;
    corner.position = float4(centre + float2(-extent.x, extent.y), 0.0, 1.0);
    corner.uv = float2(0.0, 1.0);
    stream.Append(corner);
    corner.position = float4(centre + float2(extent.x, extent.y), 0.0, 1.0);
    corner.uv = float2(1.0, 1.0);
    stream.Append(corner);
    corner.position = float4(centre + float2(-extent.x, -extent.y), 0.0, 1.0);
    corner.uv = float2(0.0, 0.0);
    stream.Append(corner);
    corner.position = float4(centre + float2(extent.x, -extent.y), 0.0, 1.0);
    corner.uv = float2(1.0, 0.0);
    stream.Append(corner);
}

float4 PointSpritePS(SpriteCorner i) : SV_Target
{
    float2 focus = BlurredFocusBuffer.SampleLevel(BokehLinearClamp, i.position.xy * InvImageSize, 0).xy;
    float occlusion = saturate(saturate(focus.x - i.depth + 0.05) + focus.y);
    return occlusion * BokehTexture.Sample(BokehMipClamp, i.uv).r * i.colour;
}

float4 BlurColour(int2 p, int2 axis)
{
    int2 extent = ImageExtent();
    float w = ViewportSize.x, h = ViewportSize.y;
    int reach = min(int(float(ViewportWidth) * BlurSize), 50);
    float2 centre = BlurredFocusBuffer.Load(int3(p, 0)).xy;
    float r0 = centre.y * BlurSize * float(ViewportWidth) * 0.95 + 1.0;
    float4 sum = float4(0, 0, 0, 0);
    float weights = 0.0;
    [loop]
    for (int k = -reach; k <= reach; ++k)
    {
        int2 q = clamp(p + axis * k, int2(0, 0), extent - 1);
        float4 colour = ColourBuffer.Load(int3(q, 0));
        float2 t = BlurredFocusBuffer.Load(int3(q, 0)).xy;
        float weight = 2.0 * saturate(r0 - abs(float(k))) * (t.x >= centre.x ? 1.0 : 0.0) * colour.a /
                       ((1.0 + min(t.y * BlurSize * w, 50.0) / 4.0) * (1.0 + min(t.y * BlurSize * h, 50.0) / 4.0));
        sum += weight * colour;
        weights += weight;
    }
    return weights < 0.0005 ? ColourBuffer.Load(int3(p, 0)) : sum;
}

float4 BlurColourBufferXPS(BokehVertexOut i) : SV_Target
{
    return BlurColour(int2(i.position.xy), int2(1, 0));
}

float4 BlurColourBufferYPS(BokehVertexOut i) : SV_Target
{
    return BlurColour(int2(i.position.xy), int2(0, 1));
}

float4 CompositeSpriteTargetsPS(BokehVertexOut i) : SV_Target
{
    float4 s = PointTarget.SampleLevel(BokehLinearClamp, i.uv, 0) + LowResPointTarget.SampleLevel(BokehLinearClamp, i.uv, 0);
    return s + SpriteFeedback * (ColourBuffer.Load(int3(int2(i.position.xy), 0)) - s);
}

float4 CompositeSpriteLayersPS(BokehVertexOut i) : SV_Target
{
    float4 v = BlurredColourBuffer.Load(int3(int2(i.position.xy), 0)) + PointTarget.SampleLevel(BokehLinearClamp, i.uv, 0);
    if (v.a > 0.000001)
        v /= v.a;
    return float4(pow(max(v.rgb, 0.0), 1.0 / 2.2), v.a);
}

#define BOKEH_PASS(ps, blend) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, BokehVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(BokehNoDepth, 0); \
        SetRasterizerState(BokehNoCull); \
    }

#define BOKEH_SPRITES(vs) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, vs())); \
        SetGeometryShader(CompileShader(gs_5_0, PointSpriteGS())); \
        SetPixelShader(CompileShader(ps_5_0, PointSpritePS())); \
        SetBlendState(AdditiveBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(BokehNoDepth, 0); \
        SetRasterizerState(BokehNoCull); \
    }

technique11 CalculateFocusWeights { BOKEH_PASS(CalculateFocusWeightsPS, BokehNoBlend) }
technique11 BlurFocusBufferX { BOKEH_PASS(BlurFocusBufferXPS, BokehNoBlend) }
technique11 BlurFocusBufferY { BOKEH_PASS(BlurFocusBufferYPS, BokehNoBlend) }
technique11 BlurLocalColourBufferX { BOKEH_PASS(BlurLocalColourBufferXPS, BokehNoBlend) }
technique11 BlurLocalColourBufferY { BOKEH_PASS(BlurLocalColourBufferYPS, BokehNoBlend) }
technique11 GenerateColourBuffer { BOKEH_PASS(GenerateColourBufferPS, BokehNoBlend) }
technique11 GenerateColourBufferPoints { pass p0 { SetComputeShader(CompileShader(cs_5_0, GenerateColourBufferPointsCS())); } }
technique11 RenderPointSprites { BOKEH_SPRITES(PointSpriteVS) }
technique11 RenderParticlePointSprites { BOKEH_SPRITES(ParticlePointSpriteVS) }
technique11 BlurColourBufferX { BOKEH_PASS(BlurColourBufferXPS, BokehNoBlend) }
technique11 BlurColourBufferY { BOKEH_PASS(BlurColourBufferYPS, BokehNoBlend) }
technique11 CompositeSpriteTargets { BOKEH_PASS(CompositeSpriteTargetsPS, BokehNoBlend) }
technique11 CompositeSpriteLayers { BOKEH_PASS(CompositeSpriteLayersPS, BokehNoBlend) }
