// The foreground mask node's effect: a background model learnt from the
// video, the foreground mask by background subtraction, and the foreground
// drawn into the G-buffer with one depth per segment, plus boxes of the
// segments' static bodies.
//
// Background model: 16 samples per pixel in BACKGROUNDTEXTUREARRAY (full
// size) and BACKGROUNDBLURREDTEXTUREARRAY (half size). The background image
// is the mean of the full-size samples; an update moves the previous
// background half way towards that mean, so that one odd sample cannot make
// it jump.
//
// Foreground: a pixel is foreground when fewer than MATCHES_NEEDED of the
// half-size samples lie within MATCH_DISTANCE (RGB distance) of the blurred
// video, or, for a pixel that was foreground the frame before, fewer than
// MATCHES_NEEDED + 1 (a little hysteresis keeps edges from flickering).
//
// G-buffer: pixels of a segment write the video colour at the depth of the
// ground under their segment's foot (SEGMENTDEPTHBUFFER, a view depth);
// all other pixels are discarded.

#include "../../Render/ShaderSharedStructures.h"

#define BACKGROUND_SLOTS 16
#define MATCHES_NEEDED 2
#define MATCH_DISTANCE 0.12
#define SEGMENT_NONE 0xFFFFFFFF
#define STATIC_BODY_COUNT 1024

Texture2D VideoTexture : VIDEOTEXTURE;
Texture2D BlurredVideoTexture : BLURREDVIDEOTEXTURE;
Texture2DArray BackgroundTextureArray : BACKGROUNDTEXTUREARRAY;
Texture2DArray BackgroundBlurredTextureArray : BACKGROUNDBLURREDTEXTUREARRAY;
Texture2D BackgroundTexture : BACKGROUNDTEXTURE;
Texture2D PrevBackgroundTexture : PREVBACKGROUNDTEXTURE;
Texture2D PreviousMaskTexture : PREVIOUSMASKTEXTURE;
Texture2D MaskTexture : MASKTEXTURE;
Texture2D<uint> SegmentationIndexTexture : SEGMENTATIONINDEXTEXTURE;
Texture2D<float> SegmentDepthBuffer : SEGMENTDEPTHBUFFER;
StructuredBuffer<GPUStaticRigidBody> StaticRigidBodyBuffer : STATICRIGIDBODYBUFFER;

float4x4 ViewProjection : VIEWPROJECTION;
float4x4 Projection : PROJECTION;
int ObjectIndex : OBJECTINDEX = 0;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
DepthStencilState DepthWriteState { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS_EQUAL; };
RasterizerState DefaultRasterState { CullMode = NONE; FillMode = SOLID; ScissorEnable = FALSE; };

struct FullScreenOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

// Corners (-1, 1), (3, 1), (-1, -3): the viewport is the triangle's inner
// square, whatever geometry stream is bound.
FullScreenOut FullScreenVS(uint id : SV_VertexID)
{
    float2 uv = float2((id << 1) & 2, id & 2);
    FullScreenOut o;
    o.position = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0, 1);
    o.uv = uv;
    return o;
}

float4 BackgroundMean(int2 p)
{
    float4 sum = 0;
    for (int s = 0; s < BACKGROUND_SLOTS; ++s)
        sum += BackgroundTextureArray.Load(int4(p, s, 0));
    return sum / BACKGROUND_SLOTS;
}

float4 CopyBackgroundPS(FullScreenOut i) : SV_Target
{
    return float4(BackgroundMean(int2(i.position.xy)).rgb, 1.0);
}

float4 UpdateBackgroundPS(FullScreenOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const float3 previous = PrevBackgroundTexture.Load(int3(p, 0)).rgb;
    const float3 current = BackgroundTexture.Load(int3(p, 0)).rgb;
    // The newer background leads; the older one damps a sudden change.
    const float3 settled = lerp(previous, current, 0.75);
    return float4(lerp(settled, BackgroundMean(p).rgb, 0.5), 1.0);
}

float4 BackgroundSubtractPS(FullScreenOut i) : SV_Target
{
    uint w, h, slices;
    BackgroundBlurredTextureArray.GetDimensions(w, h, slices);
    const float3 video = BlurredVideoTexture.Sample(LinearClampSampler, i.uv).rgb;
    uint matches = 0;
    for (int s = 0; s < BACKGROUND_SLOTS; ++s)
    {
        const float3 sample = BackgroundBlurredTextureArray.SampleLevel(LinearClampSampler, float3(i.uv, s), 0).rgb;
        matches += length(video - sample) < MATCH_DISTANCE ? 1 : 0;
    }
    const bool wasForeground = PreviousMaskTexture.Sample(LinearClampSampler, i.uv).r >= 0.5;
    const uint needed = MATCHES_NEEDED + (wasForeground ? 1 : 0);
    const float foreground = matches < needed ? 1.0 : 0.0;
    return float4(foreground, foreground, foreground, 1.0);
}

struct VideoGBuffer
{
    float4 colour : SV_Target0;
    float4 normal : SV_Target1;
    float4 extra : SV_Target2;
    float depth : SV_Depth;
};

VideoGBuffer RenderVideoGBuffersPS(FullScreenOut i)
{
    const int2 p = int2(i.position.xy);
    uint w, h;
    SegmentationIndexTexture.GetDimensions(w, h);
    uint vw, vh;
    VideoTexture.GetDimensions(vw, vh);
    // The index and depth images have the video's size; the G-buffer may not.
    uint2 texel = uint2(i.uv * float2(w, h));
    texel = min(texel, uint2(max(w, 1u) - 1, max(h, 1u) - 1));
    if (w == 0 || SegmentationIndexTexture.Load(int3(texel, 0)) == SEGMENT_NONE)
        discard;
    const float viewDepth = SegmentDepthBuffer.Load(int3(texel, 0));
    if (!(viewDepth > 0.0))
        discard;
    const float4 clip = mul(float4(0.0, 0.0, viewDepth, 1.0), Projection);
    VideoGBuffer o;
    o.colour = float4(VideoTexture.Sample(LinearClampSampler, i.uv).rgb, float(ObjectIndex) / 255.0);
    o.normal = float4(0.5, 0.5, 0.0, 0.0);
    o.extra = float4(1.0, 1.0, 1.0, 1.0);
    o.depth = saturate(clip.z / clip.w);
    return o;
}

struct CubeVertex
{
    float3 position : POSITION;
};

struct CubeOut
{
    float4 position : SV_Position;
    float3 normal : NORMAL;
};

// A unit box per instance, placed and scaled by its static body; bodies
// never written (zero size) collapse to a point and draw nothing.
CubeOut VisualiseSegmentCubesVS(CubeVertex v, uint instance : SV_InstanceID)
{
    const GPUStaticRigidBody body = StaticRigidBodyBuffer[min(instance, (uint)(STATIC_BODY_COUNT - 1))];
    const float3 world = body.m_boundsCentre + v.position * body.m_boundsSize;
    CubeOut o;
    o.position = mul(float4(world, 1.0), ViewProjection);
    o.normal = normalize(v.position + 1.0e-6);
    return o;
}

VideoGBuffer VisualiseSegmentCubesPS(CubeOut i)
{
    VideoGBuffer o;
    o.colour = float4(0.2, 0.8, 0.3, float(ObjectIndex) / 255.0);
    o.normal = float4(normalize(i.normal) * 0.5 + 0.5, 0.0);
    o.extra = float4(1.0, 1.0, 1.0, 1.0);
    o.depth = i.position.z;
    return o;
}

#define FULL_SCREEN_PASS(ps, depth) \
    pass P0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, FullScreenVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(depth, 0); \
        SetRasterizerState(DefaultRasterState); \
    }

technique11 CopyBackground { FULL_SCREEN_PASS(CopyBackgroundPS, NoDepthState) }
technique11 UpdateBackground { FULL_SCREEN_PASS(UpdateBackgroundPS, NoDepthState) }
technique11 BackgroundSubtract { FULL_SCREEN_PASS(BackgroundSubtractPS, NoDepthState) }
technique11 RenderVideoGBuffers { FULL_SCREEN_PASS(RenderVideoGBuffersPS, DepthWriteState) }
technique11 VisualiseSegmentCubes
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VisualiseSegmentCubesVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, VisualiseSegmentCubesPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthWriteState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}
