// Outlines from the layer's G-buffer. Every sample compares a pair of
// neighbours across it horizontally and a pair vertically, both clamped to
// the sample's view tile, for four differences: material index (the normal
// target's alpha), object code (the baked-lighting target's alpha: object
// index mod 32 plus 1, negative when unlit), normal direction and linear
// depth. The strongest, each weighted, blends the outline colour over the
// layer's image; the image's alpha is kept.

float2 CameraBackProject : CAMERABACKPROJECT;
float4 OutlineColour : OUTLINECOLOUR;
int LineWidth : LINEWIDTH = 1;
float MaterialAmount : MATERIALAMOUNT;
float ObjectAmount : OBJECTAMOUNT;
float NormalAmount : NORMALAMOUNT;
float NormalThreshold : NORMALTHRESHOLD;
float DepthAmount : DEPTHAMOUNT;
float DepthThreshold : DEPTHTHRESHOLD;
int ImageWidth : IMAGEWIDTH = 1;
int ImageHeight : IMAGEHEIGHT = 1;
int NumImageViewports : NUMIMAGEVIEWPORTS = 1;
int AffectingObjectMask : AFFECTINGOBJECTMASK = -1;
int HasObjectCodes : HASOBJECTCODES = 0;
int OverlaySampleCount : OVERLAYSAMPLECOUNT = 1;

Texture2D<float4> InputBuffer : INPUTBUFFER;
Texture2D<float4> ColourBuffer : COLOURBUFFER;
Texture2D<float4> NormalBuffer : NORMALBUFFER;
Texture2D<float> DepthBuffer : DEPTHBUFFER;
Texture2D<float4> BakedLightingBuffer : BAKEDLIGHTINGBUFFER;
Texture2DMS<float4> InputBufferMS : INPUTBUFFERMS;
Texture2DMS<float4> ColourBufferMS : COLOURBUFFERMS;
Texture2DMS<float4> NormalBufferMS : NORMALBUFFERMS;
Texture2DMS<float> DepthBufferMS : DEPTHBUFFERMS;
Texture2DMS<float4> BakedLightingBufferMS : BAKEDLIGHTINGBUFFERMS;

// What a pass reads is chosen by two facts of the layer, tested per pixel
// by the general technique and compiled in as constants by the
// single-sample ones, so that a device which runs both sides of every
// branch makes no fetch the layer cannot use.
#define OUTLINE_MULTISAMPLE 1
#define OUTLINE_MASKED 8

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; };

struct OutlineVertexIn
{
    float3 position : POSITION;
};

struct OutlineVertexOut
{
    float4 position : SV_Position;
};

OutlineVertexOut OutlineVS(OutlineVertexIn i)
{
    OutlineVertexOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    return o;
}

float4 LoadInput(int2 p, uint s, int flags)
{
    if ((flags & OUTLINE_MULTISAMPLE) == 0)
        return InputBuffer.Load(int3(p, 0));
    return InputBufferMS.Load(p, s);
}

float4 LoadNormal(int2 p, uint s, int flags)
{
    if ((flags & OUTLINE_MULTISAMPLE) == 0)
        return NormalBuffer.Load(int3(p, 0));
    return NormalBufferMS.Load(p, s);
}

float LoadDepth(int2 p, uint s, int flags)
{
    if ((flags & OUTLINE_MULTISAMPLE) == 0)
        return DepthBuffer.Load(int3(p, 0));
    return DepthBufferMS.Load(p, s);
}

// The object's code without its unlit sign: 0 where no object was drawn.
float ObjectCode(int2 p, uint s, int flags)
{
    if (HasObjectCodes == 0)
        return 0.0;
    float code;
    if ((flags & OUTLINE_MULTISAMPLE) == 0)
        code = BakedLightingBuffer.Load(int3(p, 0)).w;
    else
        code = BakedLightingBufferMS.Load(p, s).w;
    return floor(abs(code) + 0.5);
}

float MaterialIndex(int2 p, uint s, int flags)
{
    return float(uint(max(LoadNormal(p, s, flags).w, 0.0)));
}

float3 SurfaceNormal(int2 p, uint s, int flags)
{
    // The G-buffer holds the world normal as it is; a cleared pixel's is
    // (0, 0, 1).
    float3 n = LoadNormal(p, s, flags).xyz;
    float len = length(n);
    return len > 0.000001 ? n / len : float3(0.0, 0.0, 1.0);
}

float LinearDepth(int2 p, uint s, int flags)
{
    return CameraBackProject.y / (LoadDepth(p, s, flags) - CameraBackProject.x);
}

bool InMask(int2 p, uint s, int flags)
{
    if ((flags & OUTLINE_MASKED) == 0)
        return true;
    int code = int(ObjectCode(p, s, flags));
    if (code <= 0)
        return false;
    return ((uint(AffectingObjectMask) >> uint((code - 1) & 31)) & 1u) != 0u;
}

float4 OutlinePixel(int2 pixel, uint s, int flags)
{
    int w = max(ImageWidth, 1);
    int h = max(ImageHeight, 1);
    int width = max(LineWidth, 1);
    int tile = pixel.x / w;
    int l = pixel.x - tile * w;
    int forward = (width >> 1) + (width & 1);
    int backward = width >> 1;
    int origin = tile * w;

    int2 r = int2(origin + min(l + forward, w - 1), pixel.y);
    int2 lf = int2(origin + max(l - backward, 0), pixel.y);
    int2 d = int2(origin + min(l, w - 1), min(pixel.y + forward, h - 1));
    int2 u = int2(origin + l, max(pixel.y - backward, 0));

    float normalDifference = max(1.0 - dot(SurfaceNormal(lf, s, flags), SurfaceNormal(r, s, flags)),
                                 1.0 - dot(SurfaceNormal(u, s, flags), SurfaceNormal(d, s, flags)));
    float normalEdge = saturate(max(normalDifference - NormalThreshold, 0.0) * NormalAmount);

    float materialEdge = saturate(max(abs(MaterialIndex(r, s, flags) - MaterialIndex(lf, s, flags)),
                                      abs(MaterialIndex(d, s, flags) - MaterialIndex(u, s, flags))) *
                                  MaterialAmount);
    float objectEdge = saturate(max(abs(ObjectCode(r, s, flags) - ObjectCode(lf, s, flags)), abs(ObjectCode(d, s, flags) - ObjectCode(u, s, flags))) *
                                ObjectAmount);
    float depthDifference = max(abs(LinearDepth(r, s, flags) - LinearDepth(lf, s, flags)), abs(LinearDepth(d, s, flags) - LinearDepth(u, s, flags)));
    float depthEdge = saturate(max(depthDifference - DepthThreshold, 0.0) * DepthAmount);

    float e = max(max(objectEdge, materialEdge), max(normalEdge, depthEdge)) * OutlineColour.a;
    if (!InMask(pixel, s, flags))
        e = 0.0;
    float4 a = LoadInput(pixel, s, flags);
    return float4(a.rgb + e * (OutlineColour.rgb - a.rgb), a.a);
}

#define OUTLINE_PASS(ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, OutlineVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(NoDepth, 0); \
        SetRasterizerState(NoCull); \
    }

float4 OutlinePS(OutlineVertexOut i, uint s : SV_SampleIndex) : SV_Target
{
    const int flags = (OverlaySampleCount > 1 ? OUTLINE_MULTISAMPLE : 0) | (AffectingObjectMask != -1 ? OUTLINE_MASKED : 0);
    return OutlinePixel(int2(i.position.xy), s, flags);
}

float4 OutlineSinglePS(OutlineVertexOut i) : SV_Target
{
    return OutlinePixel(int2(i.position.xy), 0, 0);
}

float4 OutlineSingleMaskedPS(OutlineVertexOut i) : SV_Target
{
    return OutlinePixel(int2(i.position.xy), 0, OUTLINE_MASKED);
}

technique11 Outline { OUTLINE_PASS(OutlinePS) }
// Single-sample specialisations (see FindOverlayTechnique): unmasked, masked.
technique11 Outline_0 { OUTLINE_PASS(OutlineSinglePS) }
technique11 Outline_8 { OUTLINE_PASS(OutlineSingleMaskedPS) }
