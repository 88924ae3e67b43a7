// What the effects that rewrite a layer's G-buffer colour or lit image per
// surface share: the layer's buffers read per sample (plain textures while
// the layer has one sample, per-sample ones otherwise), the world position
// of a sample, and the test of its object against "AFFECTINGOBJECTMASK".
#ifndef HALVENMARK_GBUFFER_OVERLAY_COMMON_H
#define HALVENMARK_GBUFFER_OVERLAY_COMMON_H

#define OVERLAY_MAX_VIEWS 12

int AffectingObjectMask : AFFECTINGOBJECTMASK = -1;
int OverlaySampleCount : OVERLAYSAMPLECOUNT = 1;
int HasObjectCodes : HASOBJECTCODES = 0;
// The layer's size, the size of one view tile and the views (0 or 1: one
// view over the whole layer); view i's tile is column i mod 4, row i div 4.
float2 OverlayLayerSize : OVERLAYLAYERSIZE = float2(1, 1);
int2 OverlayTileSize : OVERLAYTILESIZE = int2(1, 1);
int OverlayViewCount : OVERLAYVIEWCOUNT = 0;
float4x4 OverlayViewProjectionInverses[OVERLAY_MAX_VIEWS] : OVERLAYVIEWPROJECTIONINVERSES;

Texture2D<float4> TargetBuffer : TARGETBUFFER;
Texture2DMS<float4> TargetBufferMS : TARGETBUFFERMS;
Texture2D<float> OverlayDepthBuffer : OVERLAYDEPTHBUFFER;
Texture2DMS<float> OverlayDepthBufferMS : OVERLAYDEPTHBUFFERMS;
Texture2D<float4> OverlayObjectBuffer : OVERLAYOBJECTBUFFER;
Texture2DMS<float4> OverlayObjectBufferMS : OVERLAYOBJECTBUFFERMS;
Texture2D<float4> OverlayWorldPositionBuffer : WORLDSPACEPOSITIONBUFFER;
bool OverlayUseWorldPositionBuffer : USEWORLDSPACEPOSITIONBUFFER;

BlendState OverlayNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState OverlayNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState OverlayNoCull { CullMode = NONE; FillMode = SOLID; };

struct OverlayVertexIn
{
    float3 position : POSITION;
};

struct OverlayVertexOut
{
    float4 position : SV_Position;
};

OverlayVertexOut OverlayVS(OverlayVertexIn i)
{
    OverlayVertexOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    return o;
}

// What a pass reads is chosen by four facts of the layer. The general
// techniques test them on the parameters per pixel; the specialised ones
// ("<technique>_<flags>", single-sample layers only) are compiled with the
// facts as constants, so that a device which runs both sides of every
// branch (a software rasteriser does) makes no fetch the layer cannot use.
#define OVERLAY_MULTISAMPLE 1
#define OVERLAY_DEPTH_POSITIONS 2
#define OVERLAY_MULTIPLE_VIEWS 4
#define OVERLAY_MASKED 8

int OverlayRuntimeFlags()
{
    return (OverlaySampleCount > 1 ? OVERLAY_MULTISAMPLE : 0) |
           (OverlayUseWorldPositionBuffer ? 0 : OVERLAY_DEPTH_POSITIONS) |
           (OverlayViewCount > 1 ? OVERLAY_MULTIPLE_VIEWS : 0) | (AffectingObjectMask != -1 ? OVERLAY_MASKED : 0);
}

// The sample of the target being rewritten.
float4 LoadTarget(int2 p, uint s, int flags)
{
    if ((flags & OVERLAY_MULTISAMPLE) == 0)
        return TargetBuffer.Load(int3(p, 0));
    return TargetBufferMS.Load(p, s);
}

float LoadOverlayDepth(int2 p, uint s, int flags)
{
    if ((flags & OVERLAY_MULTISAMPLE) == 0)
        return OverlayDepthBuffer.Load(int3(p, 0));
    return OverlayDepthBufferMS.Load(p, s);
}

// The G-buffer's object code without its unlit sign (object index mod 32
// plus 1): 0 where no object was drawn or the layer keeps no codes.
int OverlayObjectCode(int2 p, uint s, int flags)
{
    if (HasObjectCodes == 0)
        return 0;
    float code;
    if ((flags & OVERLAY_MULTISAMPLE) == 0)
        code = OverlayObjectBuffer.Load(int3(p, 0)).w;
    else
        code = OverlayObjectBufferMS.Load(p, s).w;
    return int(floor(abs(code) + 0.5));
}

// Whether the sample's object is chosen: every sample when all are.
bool OverlayInMask(int2 p, uint s, int flags)
{
    if ((flags & OVERLAY_MASKED) == 0)
        return true;
    int code = OverlayObjectCode(p, s, flags);
    if (code <= 0)
        return false;
    return ((uint(AffectingObjectMask) >> uint((code - 1) & 31)) & 1u) != 0u;
}

// The view whose tile holds pixel p (0 with one view), and the pixel's
// centre in that tile's texture coordinates.
int OverlayViewOfPixel(int2 p, int flags, out float2 uv)
{
    if ((flags & OVERLAY_MULTIPLE_VIEWS) == 0)
    {
        uv = (float2(p) + 0.5) / OverlayLayerSize;
        return 0;
    }
    int2 tileSize = max(OverlayTileSize, int2(1, 1));
    int2 tile = p / tileSize;
    uv = (float2(p - tile * tileSize) + 0.5) / float2(tileSize);
    return min(tile.y * 4 + tile.x, OVERLAY_MAX_VIEWS - 1);
}

// The world position of the sample: the layer's position buffer when it
// has one, else the depth taken back through the inverse view-projection
// of the sample's view tile.
float3 OverlayWorldPosition(int2 p, uint s, int flags)
{
    if ((flags & OVERLAY_DEPTH_POSITIONS) == 0)
        return OverlayWorldPositionBuffer.Load(int3(p, 0)).xyz;
    float depth = LoadOverlayDepth(p, s, flags);
    float2 uv;
    int view = OverlayViewOfPixel(p, flags, uv);
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0);
    float4 world = mul(clip, OverlayViewProjectionInverses[view]);
    return world.xyz / world.w;
}

// One full-screen pass of an overlay effect's pixel stage.
#define OVERLAY_PASS(ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, OverlayVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(OverlayNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(OverlayNoDepth, 0); \
        SetRasterizerState(OverlayNoCull); \
    }

// The general technique `name` over `pixel(int2 pixel, uint sample, int
// flags)`, and its single-sample specialisations.
#define OVERLAY_SPECIALISED(name, pixel, flags) \
    float4 name##_##flags##PS(OverlayVertexOut i) : SV_Target { return pixel(int2(i.position.xy), 0, flags); } \
    technique11 name##_##flags { OVERLAY_PASS(name##_##flags##PS) }

#define OVERLAY_TECHNIQUES(name, pixel) \
    float4 name##PS(OverlayVertexOut i, uint s : SV_SampleIndex) : SV_Target \
    { \
        return pixel(int2(i.position.xy), s, OverlayRuntimeFlags()); \
    } \
    technique11 name { OVERLAY_PASS(name##PS) } \
    OVERLAY_SPECIALISED(name, pixel, 0) \
    OVERLAY_SPECIALISED(name, pixel, 2) \
    OVERLAY_SPECIALISED(name, pixel, 4) \
    OVERLAY_SPECIALISED(name, pixel, 6) \
    OVERLAY_SPECIALISED(name, pixel, 8) \
    OVERLAY_SPECIALISED(name, pixel, 10) \
    OVERLAY_SPECIALISED(name, pixel, 12) \
    OVERLAY_SPECIALISED(name, pixel, 14)

#endif
