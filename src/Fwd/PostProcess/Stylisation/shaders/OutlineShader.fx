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

float4 LoadInput(int2 p, uint s)
{
    if (OverlaySampleCount <= 1)
        return InputBuffer.Load(int3(p, 0));
    return InputBufferMS.Load(p, s);
}

float4 LoadNormal(int2 p, uint s)
{
    if (OverlaySampleCount <= 1)
        return NormalBuffer.Load(int3(p, 0));
    return NormalBufferMS.Load(p, s);
}

float LoadDepth(int2 p, uint s)
{
    if (OverlaySampleCount <= 1)
        return DepthBuffer.Load(int3(p, 0));
    return DepthBufferMS.Load(p, s);
}

// The object's code without its unlit sign: 0 where no object was drawn.
float ObjectCode(int2 p, uint s)
{
    if (HasObjectCodes == 0)
        return 0.0;
    float code;
    if (OverlaySampleCount <= 1)
        code = BakedLightingBuffer.Load(int3(p, 0)).w;
    else
        code = BakedLightingBufferMS.Load(p, s).w;
    return floor(abs(code) + 0.5);
}

float MaterialIndex(int2 p, uint s)
{
    return float(uint(max(LoadNormal(p, s).w, 0.0)));
}

float3 SurfaceNormal(int2 p, uint s)
{
    // The G-buffer holds the world normal as it is; a cleared pixel's is
    // (0, 0, 1).
    float3 n = LoadNormal(p, s).xyz;
    float len = length(n);
    return len > 0.000001 ? n / len : float3(0.0, 0.0, 1.0);
}

float LinearDepth(int2 p, uint s)
{
    return CameraBackProject.y / (LoadDepth(p, s) - CameraBackProject.x);
}

bool InMask(int2 p, uint s)
{
    if (AffectingObjectMask == -1)
        return true;
    int code = int(ObjectCode(p, s));
    if (code <= 0)
        return false;
    return ((uint(AffectingObjectMask) >> uint((code - 1) & 31)) & 1u) != 0u;
}

float4 OutlinePS(OutlineVertexOut i, uint s : SV_SampleIndex) : SV_Target
{
    int2 pixel = int2(i.position.xy);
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

    float normalDifference = max(1.0 - dot(SurfaceNormal(lf, s), SurfaceNormal(r, s)),
                                 1.0 - dot(SurfaceNormal(u, s), SurfaceNormal(d, s)));
    float normalEdge = saturate(max(normalDifference - NormalThreshold, 0.0) * NormalAmount);

    float materialEdge = saturate(max(abs(MaterialIndex(r, s) - MaterialIndex(lf, s)),
                                      abs(MaterialIndex(d, s) - MaterialIndex(u, s))) *
                                  MaterialAmount);
    float objectEdge = saturate(max(abs(ObjectCode(r, s) - ObjectCode(lf, s)), abs(ObjectCode(d, s) - ObjectCode(u, s))) *
                                ObjectAmount);
    float depthDifference = max(abs(LinearDepth(r, s) - LinearDepth(lf, s)), abs(LinearDepth(d, s) - LinearDepth(u, s)));
    float depthEdge = saturate(max(depthDifference - DepthThreshold, 0.0) * DepthAmount);

    float e = max(max(objectEdge, materialEdge), max(normalEdge, depthEdge)) * OutlineColour.a;
    if (!InMask(pixel, s))
        e = 0.0;
    float4 a = LoadInput(pixel, s);
    return float4(a.rgb + e * (OutlineColour.rgb - a.rgb), a.a);
}

technique11 Outline
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, OutlineVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, OutlinePS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
