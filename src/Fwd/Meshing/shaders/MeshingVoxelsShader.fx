// The voxel root's template. The graph's generated code goes in front of
// this text and defines EvaluateDistanceFieldLinear for world positions;
// alone, the field is a sphere of radius 0.5 around the origin. The field
// becomes a density (the deeper inside, the more opaque) that is marched in
// screen space: a quarter-size pre-pass finds where each ray first meets
// the field, a sample pass condenses each ray into at most ten depth-sorted
// samples, a composite lights them with hemisphere occlusion and a marched
// light shadow, and a copy blends the result over the lit image. A shadow
// pass darkens the baked-shadow buffer where the volume blocks the light.

#include "ShaderRandom.h"
#include "TriangleOctreeCapture.h"
#include "FastPerlinShader.h"

#ifndef USE_GENERATED_SHADER
uint OctreeLevelOffsetFromLeaf : OCTREELEVELOFFSETFROMLEAF;
float DistanceScale : DISTANCESCALE;

float EvaluateDistanceFieldLinear(float3 pos, inout float4 closestObjectColour)
{
    closestObjectColour = float4(1.0, 1.0, 1.0, 1.0);
    return length(pos) - 0.5;
}

float EvaluateDistanceFieldLinear(float3 pos)
{
    float4 colour;
    return EvaluateDistanceFieldLinear(pos, colour);
}
#endif

#define VOXEL_MAX_SAMPLES 10
#define VOXEL_NO_HIT 10000.0

float4x4 World : WORLD;
float4x4 WorldView : WORLDVIEW;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 View : VIEW;
float4x4 ViewInverse : VIEWINVERSE;
float4x4 ViewProjection : VIEWPROJECTION;
float4x4 Projection : PROJECTION;
float3 GridSize : GRIDSIZE;
float3 InvGridSize : INVGRIDSIZE;
int GridWidth : GRIDWIDTH;
int GridHeight : GRIDHEIGHT;
int GridDepth : GRIDDEPTH;
float4 CameraBackProjectProperties : CAMERABACKPROJECT;
float2 InverseProjectionScale : INVERSEPROJECTIONSCALE;
float2 ViewportSize : VIEWPORTSIZE;
float2 InvViewportSize : INVVIEWPORTSIZE;
uint ViewportWidth : VIEWPORTWIDTH;
uint ViewportHeight : VIEWPORTHEIGHT;
float CameraFar : CAMERAFAR;
// The full-size viewport the jobs run for; the scratch targets are
// fractions of it.
float2 VoxelScreenSize : VOXELSCREENSIZE;

float PreviousFrameFeedback : PREVIOUSFRAMEFEEDBACK;
float ShadowAbsorb : SHADOWABSORB;
float AODistance : AODISTANCE;
float AOAmount : AOAMOUNT;
float LightingBrightness : LIGHTINGBRIGHTNESS;
float DistanceAlphaScale : DISTANCEALPHASCALE;
float Visible : VISIBLE;
int ApplyBakedShadows : APPLYBAKEDSHADOWS;
float MinimumDistanceThreshold : MINIMUMDISTANCETHRESHOLD;
float4 HemisphereColour0 : HEMISPHERECOL0;
float4 HemisphereColour1 : HEMISPHERECOL1;
float4 VoxelColour : VOXELCOLOUR;
float MaxRayDistance : MAXRAYDISTANCE;
float FogStartDistance : FOGSTARTDISTANCE;
float3 VoxelBoundsMin : VOXELBOUNDSMIN;
float3 VoxelBoundsMax : VOXELBOUNDSMAX;
float4x4 WorldToGrid : WORLDTOGRID;

float3 VoxelLightPosition : VOXELLIGHTPOS;
float3 VoxelLightDirection : VOXELLIGHTDIRECTION;
float4 LightAmbientColour : LIGHTAMBIENTCOLOUR;
float4 LightFalloffColour : LIGHTFALLOFFCOLOUR;
float4 LightReverseColour : LIGHTREVERSECOLOUR;
float4 LightColour : LIGHTCOLOUR;
int ProjectedTextureEnabled : PROJECTEDTEXTUREENABLED;
float4x4 TextureProjectionTransform : TEXTUREPROJECTIONTRANSFORM;
float TextureProjectionAmount : TEXTUREPROJECTIONAMOUNT;

uint RenderTargetWidth : RENDERTARGETWIDTH;
uint RenderTargetHeight : RENDERTARGETHEIGHT;
float2 RenderTargetInvSize : RENDERTARGETINVSIZE;

Texture2D<float> DepthTexture : DEPTHBUFFER;
Texture2D<float4> NormalTexture : NORMALBUFFER;
Texture2D<float4> BakedShadowTexture : BAKEDSHADOWBUFFER;
Texture2D<float> PrepassTexture : PREPASSTARGET;
Texture2D<uint2> RaymarchTexture : OITRAYMARCHTARGET;
Texture2D<float4> OutputTexture : OUTPUTRENDERTARGET;
Texture2D<float4> BackBufferTexture : BACKBUFFERTARGET;
Texture2D<float4> ProjectLightTexture : PROJECTLIGHTTEXTURE;
Texture3D<float4> PreviousFrameDistanceTexture : PREVIOUSFRAMEDISTANCETEXTURE;
Texture3D<float4> VoxelTexture : VOXELTEXTURE;
Texture3D<float4> BrickMapTexture : BRICKMAPTEXTURE;
Texture3D<float4> VoxelPositionTexture : VOXELPOSITIONTEXTURE;
StructuredBuffer<uint2> OITSampleBuffer : OITSAMPLEBUFFER;
StructuredBuffer<uint> CounterBuffer : COUNTERBUFFER;
RWStructuredBuffer<uint2> RWOITSampleBuffer : RWVOXELOITSAMPLEBUFFER : register(u1);
RWStructuredBuffer<uint> RWCounterBuffer : RWCOUNTERBUFFER : register(u2);

SamplerState VoxelPointClampSampler
{
    Filter = MIN_MAG_MIP_POINT;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

SamplerState VoxelLinearClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

SamplerState VoxelLinearWrapSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = WRAP;
    AddressV = WRAP;
};

BlendState VoxelNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState VoxelNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState VoxelNoCull { CullMode = NONE; FillMode = SOLID; };

// ---------------------------------------------------------------------------
// Rays, bounds and densities.

struct Ray
{
    float3 origin;
    float3 direction;
    // The direction in view space, for converting view depths to distances.
    float3 viewDirection;
};

// The ray through a point of the screen given in 0..1 of its width and
// height (y down).
Ray ScreenRay(float2 normalised)
{
    const float2 screen = float2(normalised.x * 2.0 - 1.0, 1.0 - normalised.y * 2.0);
    Ray ray;
    ray.origin = mul(float4(0.0, 0.0, 0.0, 1.0), ViewInverse).xyz;
    ray.viewDirection = normalize(float3(screen * InverseProjectionScale, 1.0));
    ray.direction = normalize(mul(float4(ray.viewDirection, 0.0), ViewInverse).xyz);
    return ray;
}

// Narrows (entry, exit) to the part of the ray inside the bounds; whether
// the ray meets them ahead of its origin.
bool BoundsTest(float3 origin, float3 direction, inout float entry, inout float exit)
{
    const float3 inverse = 1.0 / direction;
    const float3 a = (VoxelBoundsMin - origin) * inverse;
    const float3 b = (VoxelBoundsMax - origin) * inverse;
    const float3 lo = min(a, b);
    const float3 hi = max(a, b);
    const float tNear = max(max(lo.x, lo.y), lo.z);
    const float tFar = min(min(hi.x, hi.y), hi.z);
    entry = max(entry, tNear);
    exit = min(exit, tFar);
    return tFar >= tNear && tFar >= 0.0;
}

float ViewDepth(float z)
{
    return CameraBackProjectProperties.y / (z - CameraBackProjectProperties.x);
}

// The distance along the ray to the depth buffer's surface at a pixel.
float SurfaceDistance(Ray ray, int2 pixel)
{
    return ViewDepth(DepthTexture.Load(int3(pixel, 0))) / max(ray.viewDirection.z, 1e-4);
}

// (colour, alpha) of the density at a world position, and the distance.
float4 DensitySample(float3 position, out float distance)
{
    float4 colour = float4(1.0, 1.0, 1.0, 1.0);
    distance = EvaluateDistanceFieldLinear(position, colour);
    const float alpha = saturate(-distance * DistanceAlphaScale);
    return float4(colour.rgb, alpha) * VoxelColour;
}

void BlendFrontToBack(inout float4 result, float4 c)
{
    result.rgb += c.rgb * c.a * (1.0 - result.a);
    result.a += c.a * (1.0 - result.a);
}

// How much of the light the volume blocks on the way from a position along
// the light's direction.
float LightMarch(float3 position, float limit, int steps, float growth, bool startAtEntry)
{
    float entry = 0.0;
    float exit = limit;
    if (!BoundsTest(position, VoxelLightDirection, entry, exit))
        return 0.0;
    float travelled = 0.0;
    if (startAtEntry)
    {
        travelled = entry;
        position += VoxelLightDirection * entry;
    }
    float shadow = 0.0;
    float s = 0.01;
    for (int i = 0; i < steps; ++i)
    {
        float d;
        const float a = DensitySample(position, d).a;
        const float stepLength = max(abs(d) * 0.5, s);
        position += VoxelLightDirection * stepLength;
        shadow += a * ShadowAbsorb;
        travelled += stepLength;
        s += growth;
        if (shadow > 0.95 || travelled > exit)
            break;
    }
    return shadow;
}

// ---------------------------------------------------------------------------
// Full-screen passes.

struct QuadInput
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct QuadVertex
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

QuadVertex VS_FullScreen(QuadInput i)
{
    QuadVertex o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.uv = i.uv;
    return o;
}

// The ray of each pre-pass pixel leaves through the corner of its 4 x 4
// block and stops just short of the field.
float PS_RenderRaymarchPrepass(QuadVertex i) : SV_Target0
{
    const float2 pixel = floor(i.position.xy) * 4.0;
    const Ray ray = ScreenRay(pixel / VoxelScreenSize);
    float entry = 0.0;
    float exit = MaxRayDistance;
    if (!BoundsTest(ray.origin, ray.direction, entry, exit))
        return VOXEL_NO_HIT;
    const float limit = exit;
    float t = entry;
    float previousT = t;
    float previousStep = 0.0;
    bool met = false;
    for (int k = 0; k < 800; ++k)
    {
        const float d = EvaluateDistanceFieldLinear(ray.origin + ray.direction * t);
        if (abs(d) < 0.002)
        {
            exit = min(exit, previousT - 0.01);
            met = true;
            break;
        }
        float stepLength;
        if (d < 0.0)
        {
            exit = min(exit, t + d);
            met = true;
            t = previousT + 0.5 / (previousStep - d);
            stepLength = 0.0;
        }
        else
            stepLength = clamp(d * 0.2, 0.02, 1.0);
        previousT = t;
        previousStep = stepLength;
        t += stepLength;
        if (t > limit)
            break;
    }
    return met ? exit : VOXEL_NO_HIT;
}

uint PackSampleColour(float4 c)
{
    const uint4 b = uint4(saturate(c) * 255.0);
    return b.x | (b.y << 8) | (b.z << 16) | (b.w << 24);
}

float4 UnpackSampleColour(uint packed)
{
    return float4(packed & 255u, (packed >> 8) & 255u, (packed >> 16) & 255u, packed >> 24) / 255.0;
}

// Walks the ray with a fixed step and condenses what it meets into at most
// ten samples, each the mean colour and the summed alpha of a stretch.
uint2 PS_RenderRaymarchOIT(QuadVertex i) : SV_Target0
{
    const int2 pixel = int2(floor(i.position.xy));
    const uint offset = (uint(pixel.y) * RenderTargetWidth + uint(pixel.x)) * VOXEL_MAX_SAMPLES;
    float start = VOXEL_NO_HIT;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
        {
            const float2 at = float2(pixel + int2(x, y)) * RenderTargetInvSize;
            start = min(start, PrepassTexture.SampleLevel(VoxelPointClampSampler, at, 0.0));
        }
    const float2 normalised = float2(pixel) * RenderTargetInvSize;
    const Ray ray = ScreenRay(normalised);
    const int2 depthPixel = int2(normalised * VoxelScreenSize);
    const float surface = SurfaceDistance(ray, depthPixel);
    float end = min(surface, MaxRayDistance);
    if (!BoundsTest(ray.origin, ray.direction, start, end) || start > surface)
        return uint2(offset, 0u);

    float4 accumulated = float4(0.0, 0.0, 0.0, 0.0);
    float4 result = float4(0.0, 0.0, 0.0, 0.0);
    float lastEmitted = 0.0;
    uint count = 0u;
    float t = start;
    for (int k = 0; k < 600; ++k)
    {
        if (t > end)
            break;
        float d;
        const float4 c = DensitySample(ray.origin + ray.direction * t, d);
        accumulated += float4(c.rgb * c.a, c.a);
        if (accumulated.a > 0.05 &&
            ((accumulated.a > 0.2 && t - lastEmitted > 0.02) || t - lastEmitted > 0.15))
        {
            const float4 s = saturate(float4(accumulated.rgb / accumulated.a, accumulated.a));
            RWOITSampleBuffer[offset + count] = uint2(PackSampleColour(s), asuint(t));
            lastEmitted = t;
            accumulated = float4(0.0, 0.0, 0.0, 0.0);
            BlendFrontToBack(result, s);
            ++count;
            if (count >= VOXEL_MAX_SAMPLES || result.a > 0.98)
                break;
        }
        t += 0.015;
    }
    return uint2(offset, count);
}

// Hemisphere occlusion around a position: the occlusion factor, and the
// direction least occluded.
float AmbientOcclusion(float3 position, out float3 bent)
{
    float sum = 0.0;
    bent = float3(0.0, 0.0, 0.0);
    for (int j = 0; j < 16; ++j)
    {
        const float pitch = ((float(j / 4) / 3.5) * 0.6 + 0.2) * 3.14;
        const float yaw = (float(j % 4) / 4.0) * 3.14;
        const float3 direction = float3(sin(pitch) * cos(yaw), cos(pitch), sin(pitch) * sin(yaw));
        const float d = EvaluateDistanceFieldLinear(position + direction * AODistance);
        const float w = max(d + 0.4 * AODistance, 0.005) / AODistance;
        bent += direction * w;
        sum += w;
    }
    bent = normalize(bent);
    return saturate(sum * 4.0 / 32.0) * AOAmount + 1.0 - AOAmount;
}

float ProjectedLight(float3 position)
{
    if (ProjectedTextureEnabled == 0)
        return 1.0;
    const float4 projected = mul(float4(position, 1.0), TextureProjectionTransform);
    const float2 uv = projected.xy / max(abs(projected.w), 1e-6);
    const float red = ProjectLightTexture.SampleLevel(VoxelLinearWrapSampler, uv, 0.0).r;
    return lerp(1.0, red, TextureProjectionAmount);
}

// Lights each sample of the pixel and blends them front to back.
float4 PS_CompositeOIT(QuadVertex i) : SV_Target0
{
    const int2 pixel = int2(floor(i.position.xy));
    const float2 normalised = float2(pixel) * RenderTargetInvSize;
    float4 bakedShadow = float4(1.0, 1.0, 1.0, 1.0);
    if (ApplyBakedShadows != 0)
        bakedShadow = BakedShadowTexture.Load(int3(int2(normalised * VoxelScreenSize), 0));
    const uint2 record = RaymarchTexture.Load(int3(pixel, 0));
    float4 result = float4(0.0, 0.0, 0.0, 0.0);
    if (record.y == 0u)
        return result;
    const Ray ray = ScreenRay(normalised);
    const float firstDistance = asfloat(OITSampleBuffer[record.x].y);
    const float3 first = ray.origin + ray.direction * firstDistance;
    float3 bent;
    const float occlusion = AmbientOcclusion(first, bent);
    const float4 ambient = lerp(HemisphereColour0, HemisphereColour1, -0.5 * bent.x + 0.5) * occlusion;
    const float baseShadow = LightMarch(first, 4.0, 60, 0.0015, false);
    for (uint n = 0u; n < min(record.y, uint(VOXEL_MAX_SAMPLES)); ++n)
    {
        const uint2 packed = OITSampleBuffer[record.x + n];
        const float distance = asfloat(packed.y);
        const float3 position = ray.origin + ray.direction * distance;
        float4 c = UnpackSampleColour(packed.x);
        const float shadow = max(baseShadow, LightMarch(position, 2.0, 10, 0.0014, false));
        const float4 light = lerp(LightColour, LightReverseColour, saturate(shadow)) * LightingBrightness *
                             bakedShadow * ProjectedLight(position);
        c.rgb *= (light + ambient).rgb;
        c.a *= 1.0 - saturate(distance - FogStartDistance);
        BlendFrontToBack(result, c);
    }
    return result;
}

// The composite over the lit image.
float4 PS_CopyToScreen(QuadVertex i) : SV_Target0
{
    const float2 normalised = i.position.xy / VoxelScreenSize;
    float4 result = OutputTexture.SampleLevel(VoxelLinearClampSampler, normalised, 0.0);
    float4 back = BackBufferTexture.Load(int3(int2(floor(i.position.xy)), 0));
    back.a = 1.0;
    // The output's colour is already weighted by its alpha.
    result.rgb += back.rgb * (1.0 - result.a);
    result.a += 1.0 - result.a;
    return result;
}

// The baked-shadow buffer less what the volume blocks between each lit
// surface and the light.
float4 PS_RenderRaymarchShadows(QuadVertex i) : SV_Target0
{
    const int2 pixel = int2(floor(i.position.xy));
    const float4 baked = BakedShadowTexture.Load(int3(pixel, 0));
    const float viewDepth = ViewDepth(DepthTexture.Load(int3(pixel, 0)));
    if (!(viewDepth < MaxRayDistance))
        return baked;
    const Ray ray = ScreenRay(float2(pixel) / VoxelScreenSize);
    const float3 surface = ray.origin + ray.direction * (viewDepth / max(ray.viewDirection.z, 1e-4));
    float shadow = LightMarch(surface, 5.0, 80, 0.001, true);
    shadow *= 1.0 - saturate(viewDepth - FogStartDistance);
    return baked - shadow;
}

// Screen-space occlusion of the lit scene by the volume; multiplied into
// the target by its blend.
float4 PS_RenderRaymarchAO(QuadVertex i) : SV_Target0
{
    const int2 pixel = int2(floor(i.position.xy));
    const float viewDepth = ViewDepth(DepthTexture.Load(int3(pixel, 0)));
    if (!(viewDepth < MaxRayDistance))
        return float4(1.0, 1.0, 1.0, 1.0);
    const Ray ray = ScreenRay(float2(pixel) / VoxelScreenSize);
    const float3 surface = ray.origin + ray.direction * (viewDepth / max(ray.viewDirection.z, 1e-4));
    float3 bent;
    const float occlusion = AmbientOcclusion(surface, bent);
    return float4(occlusion, occlusion, occlusion, 1.0);
}

// ---------------------------------------------------------------------------
// The position volume, one full-screen triangle a slice.

struct SliceVertex
{
    float4 position : SV_Position;
    float slice : TEXCOORD0;
};

struct SliceOutput
{
    float4 position : SV_Position;
    float slice : TEXCOORD0;
    nointerpolation uint layer : SV_RenderTargetArrayIndex;
};

SliceVertex VS_RenderSlices(uint vertex : SV_VertexID)
{
    const float2 corners[3] = {float2(-1.0, 1.0), float2(-1.0, -3.0), float2(3.0, 1.0)};
    SliceVertex o;
    o.position = float4(corners[vertex % 3], 0.5, 1.0);
    o.slice = float(vertex / 3) + 0.00001;
    return o;
}

[maxvertexcount(3)]
void GS_RenderSlices(triangle SliceVertex input[3], inout TriangleStream<SliceOutput> stream)
{
    for (uint k = 0; k < 3; ++k)
    {
        SliceOutput o;
        o.position = input[k].position;
        o.slice = input[k].slice;
        o.layer = uint(input[k].slice);
        stream.Append(o);
    }
}

float4 PS_GeneratePositionTexture(SliceOutput i) : SV_Target0
{
    const float3 cell = float3(floor(i.position.xy), float(i.layer));
    return float4(cell * InvGridSize, 1.0);
}

// ---------------------------------------------------------------------------

technique11 GeneratePositionTexture
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_RenderSlices()));
        SetGeometryShader(CompileShader(gs_5_0, GS_RenderSlices()));
        SetPixelShader(CompileShader(ps_5_0, PS_GeneratePositionTexture()));
        SetBlendState(VoxelNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(VoxelNoDepth, 0);
        SetRasterizerState(VoxelNoCull);
    }
}

technique11 RenderRaymarchPrepass
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_FullScreen()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_RenderRaymarchPrepass()));
        SetBlendState(VoxelNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(VoxelNoDepth, 0);
        SetRasterizerState(VoxelNoCull);
    }
}

technique11 RenderRaymarchOIT
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_FullScreen()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_RenderRaymarchOIT()));
        SetBlendState(VoxelNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(VoxelNoDepth, 0);
        SetRasterizerState(VoxelNoCull);
    }
}

technique11 CompositeOIT
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_FullScreen()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_CompositeOIT()));
        SetBlendState(VoxelNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(VoxelNoDepth, 0);
        SetRasterizerState(VoxelNoCull);
    }
}

technique11 CopyToScreen
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_FullScreen()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_CopyToScreen()));
        SetBlendState(VoxelNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(VoxelNoDepth, 0);
        SetRasterizerState(VoxelNoCull);
    }
}

technique11 RenderRaymarchShadows
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_FullScreen()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_RenderRaymarchShadows()));
        SetBlendState(VoxelNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(VoxelNoDepth, 0);
        SetRasterizerState(VoxelNoCull);
    }
}

BlendState VoxelMultiplyBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = DEST_COLOR;
    DestBlend = ZERO;
    BlendOp = ADD;
};

technique11 RenderRaymarchAO
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_FullScreen()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_RenderRaymarchAO()));
        SetBlendState(VoxelMultiplyBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(VoxelNoDepth, 0);
        SetRasterizerState(VoxelNoCull);
    }
}
