// One channel of a layer's G-buffer as an image: normals, colours, camera
// distance, world position, the object mask and the identifiers, raw or in
// false colours. Every channel reads sample 0 of the pixel.
//
// The identifiers are read where the deferred G-buffer pass writes them:
// the object code (object index mod 32 plus 1, negative for an unlit
// surface) in the baked-lighting target's alpha, the material index in the
// normal target's alpha. Both are shown as id / 256, the object code
// without its unlit sign; the colour target's alpha is the surface's own
// alpha and gives only the coverage.
#include "GBufferOverlayCommon.h"

Texture2D<float4> ColourBuffer : COLOURBUFFER;
Texture2D<float4> NormalBuffer : NORMALBUFFER;
Texture2D<float4> SpecularBuffer : SPECULARBUFFER;
Texture2DMS<float4> ColourBufferMS : COLOURBUFFERMS;
Texture2DMS<float4> NormalBufferMS : NORMALBUFFERMS;
Texture2DMS<float4> SpecularBufferMS : SPECULARBUFFERMS;

float4x4 ViewTransform : VIEW;
float4x4 MultiViewTransforms[OVERLAY_MAX_VIEWS] : MULTIVIEWTRANSFORMS;
float4 MultiViewEyePositions[OVERLAY_MAX_VIEWS] : MULTIVIEWEYEPOSITIONS;
float CameraFar : CAMERAFAR;

float4 LoadColour(int2 p, int flags)
{
    if ((flags & OVERLAY_MULTISAMPLE) == 0)
        return ColourBuffer.Load(int3(p, 0));
    return ColourBufferMS.Load(p, 0);
}

float4 LoadNormal(int2 p, int flags)
{
    if ((flags & OVERLAY_MULTISAMPLE) == 0)
        return NormalBuffer.Load(int3(p, 0));
    return NormalBufferMS.Load(p, 0);
}

float4 LoadSpecular(int2 p, int flags)
{
    if ((flags & OVERLAY_MULTISAMPLE) == 0)
        return SpecularBuffer.Load(int3(p, 0));
    return SpecularBufferMS.Load(p, 0);
}

// The view whose tile holds the pixel; 0 for a layer of one view.
int PixelView(int2 p, int flags)
{
    if ((flags & OVERLAY_MULTIPLE_VIEWS) == 0)
        return 0;
    int2 tile = p / max(OverlayTileSize, int2(1, 1));
    return min(tile.y * 4 + tile.x, OVERLAY_MAX_VIEWS - 1);
}

float Coverage(int2 p, int flags)
{
    return LoadColour(p, flags).a > 0.0 ? 1.0 : 0.0;
}

// The distance from the pixel's eye to its surface.
float EyeDistance(int2 p, int flags)
{
    float3 world = OverlayWorldPosition(p, 0, flags);
    return length(world - MultiViewEyePositions[PixelView(p, flags)].xyz);
}

// An identifier stored as id / 256: one of seven base colours per run of
// six identifiers, its channels in one of six orders, darker for every
// further run of seven.
static const float3 kFalseColours[7] = {float3(1, 0, 0),    float3(1, 0.5, 0),    float3(1, 0.25, 0),
                                        float3(1, 0.75, 0), float3(1, 0.75, 0.5), float3(1, 0.5, 0.25),
                                        float3(1, 0.25, 0.75)};

float3 FalseColour(float stored)
{
    uint id = uint(stored * 256.0 + 0.5);
    uint run = id / 6u;
    float3 c = kFalseColours[run % 7u];
    float3 ordered;
    switch (id % 6u)
    {
    case 0u: ordered = c.xyz; break;
    case 1u: ordered = c.yzx; break;
    case 2u: ordered = c.zxy; break;
    case 3u: ordered = c.zyx; break;
    case 4u: ordered = c.zxy; break;
    default: ordered = c.xzy; break;
    }
    return ordered * (1.0 - 0.12 * float(run / 7u));
}

float4 WorldNormalPixel(int2 p, uint s, int flags)
{
    return float4(LoadNormal(p, flags).rgb, Coverage(p, flags));
}

float4 ViewNormalPixel(int2 p, uint s, int flags)
{
    float3 n = normalize(LoadNormal(p, flags).rgb * 2.0 - 1.0);
    float4x4 view = (flags & OVERLAY_MULTIPLE_VIEWS) == 0 ? ViewTransform : MultiViewTransforms[PixelView(p, flags)];
    float3 v = normalize(mul(float4(n, 0.0), view).xyz);
    return float4(v * 0.5 + 0.5, Coverage(p, flags));
}

float4 ColourPixel(int2 p, uint s, int flags)
{
    return float4(LoadColour(p, flags).rgb, Coverage(p, flags));
}

float4 SpecularPixel(int2 p, uint s, int flags)
{
    return float4(LoadSpecular(p, flags).rgb, Coverage(p, flags));
}

float4 DepthPixel(int2 p, uint s, int flags)
{
    return float4(EyeDistance(p, flags).xxx, Coverage(p, flags));
}

float4 WorldPositionPixel(int2 p, uint s, int flags)
{
    return float4(OverlayWorldPosition(p, 0, flags), Coverage(p, flags));
}

float4 ObjectMaskPixel(int2 p, uint s, int flags)
{
    return float4(Coverage(p, flags).xxx, 1.0);
}

// Identifiers as they are shown: id / 256.
#define IDENTIFIER_SCALE (1.0 / 256.0)

// The object code's magnitude: 0 where nothing was drawn.
float ObjectIdentifier(int2 p, int flags)
{
    return float(OverlayObjectCode(p, 0, flags)) * IDENTIFIER_SCALE;
}

float MaterialIdentifier(int2 p, int flags)
{
    return LoadNormal(p, flags).a * IDENTIFIER_SCALE;
}

float4 ObjectIDPixel(int2 p, uint s, int flags)
{
    return float4(ObjectIdentifier(p, flags).xxx, 1.0);
}

float4 MaterialIDPixel(int2 p, uint s, int flags)
{
    return float4(MaterialIdentifier(p, flags).xxx, 1.0);
}

float4 ObjectIDFalseColourPixel(int2 p, uint s, int flags)
{
    return float4(FalseColour(ObjectIdentifier(p, flags)), 1.0);
}

float4 MaterialIDFalseColourPixel(int2 p, uint s, int flags)
{
    return float4(FalseColour(MaterialIdentifier(p, flags)), 1.0);
}

// Unclamped: a surface beyond the far distance gives more than 1.
float4 NormalisedDepthPixel(int2 p, uint s, int flags)
{
    return float4((EyeDistance(p, flags) / CameraFar).xxx, Coverage(p, flags));
}

// The general technique of a channel and its single-sample forms; no
// object mask applies, so the masked forms are not made.
#define GBUFFER_TECHNIQUES(name, pixel) \
    float4 name##PS(OverlayVertexOut i) : SV_Target { return pixel(int2(i.position.xy), 0, OverlayRuntimeFlags()); } \
    technique11 name { OVERLAY_PASS(name##PS) } \
    OVERLAY_SPECIALISED(name, pixel, 0) \
    OVERLAY_SPECIALISED(name, pixel, 2) \
    OVERLAY_SPECIALISED(name, pixel, 4) \
    OVERLAY_SPECIALISED(name, pixel, 6)

GBUFFER_TECHNIQUES(CopyWorldNormal, WorldNormalPixel)
GBUFFER_TECHNIQUES(CopyViewNormal, ViewNormalPixel)
GBUFFER_TECHNIQUES(CopyColour, ColourPixel)
GBUFFER_TECHNIQUES(CopySpecularColour, SpecularPixel)
GBUFFER_TECHNIQUES(CopyDepth, DepthPixel)
GBUFFER_TECHNIQUES(CopyWorldPosition, WorldPositionPixel)
GBUFFER_TECHNIQUES(CopyObjectMask, ObjectMaskPixel)
GBUFFER_TECHNIQUES(CopyObjectID, ObjectIDPixel)
GBUFFER_TECHNIQUES(CopyMaterialID, MaterialIDPixel)
GBUFFER_TECHNIQUES(CopyObjectIDFalseColour, ObjectIDFalseColourPixel)
GBUFFER_TECHNIQUES(CopyMaterialIDFalseColour, MaterialIDFalseColourPixel)
GBUFFER_TECHNIQUES(CopyNormalisedDepth, NormalisedDepthPixel)
