// What every post effect shares: the blend parameters, declared first so
// they open the global constant buffer of each effect that includes this,
// the blend of the effect's result over the layer's pixel, and the vertex
// shaders of the shared quad and full-screen triangle.
//
// An effect includes this before its own globals, computes its result b
// from the input a ("INPUTBUFFER") and returns PostProcessBlend(a, b).
#ifndef HALVENMARK_POST_PROCESS_COMMON_H
#define HALVENMARK_POST_PROCESS_COMMON_H

// Component i is the effect's "Blend Amount" when channel i is affected,
// else 0.
float4 BlendAmount : BLENDAMOUNT = float4(1, 1, 1, 1);
int BlendModeColour : BLENDMODECOLOUR = 1;
int BlendModeAlpha : BLENDMODEALPHA = 0;

Texture2D<float4> InputBuffer : INPUTBUFFER;

static const int POST_BLEND_SOLID = 0;
static const int POST_BLEND_BLEND = 1;
static const int POST_BLEND_ADDITIVE = 2;
static const int POST_BLEND_SUBTRACTIVE = 3;
static const int POST_BLEND_MULTIPLY = 4;
static const int POST_BLEND_MAX = 5;
static const int POST_BLEND_MIN = 6;
static const int POST_BLEND_SCREEN = 7;
static const int POST_BLEND_LIGHT = 8;
static const int POST_BLEND_PREMUL_BLEND = 9;

// One channel: the effect's result b over the input a at amount t. Modes
// outside the table give b. The result is clamped below at 0 only, so
// floating-point targets keep values above 1. Screen takes the product
// away from a (a 0.5 under b 1 at full amount is 0).
float PostProcessBlendChannel(float a, float b, float t, int mode)
{
    float result = b;
    if (mode == POST_BLEND_SOLID)
        result = t * b;
    else if (mode == POST_BLEND_BLEND || mode == POST_BLEND_PREMUL_BLEND)
        result = a + t * (b - a);
    else if (mode == POST_BLEND_ADDITIVE)
        result = a + t * b;
    else if (mode == POST_BLEND_SUBTRACTIVE)
        result = a - t * b;
    else if (mode == POST_BLEND_MULTIPLY)
        result = a + t * (a * b - a);
    else if (mode == POST_BLEND_MAX)
        result = a + t * (max(a, b) - a);
    else if (mode == POST_BLEND_MIN)
        result = a + t * (min(a, b) - a);
    else if (mode == POST_BLEND_SCREEN)
        result = a - t * b * (1.0 - a);
    else if (mode == POST_BLEND_LIGHT)
        result = a + t * a * b;
    return max(result, 0.0);
}

// The colour channels take the colour mode and amounts x, y, z; alpha
// takes the alpha mode and amount w.
float4 PostProcessBlend(float4 a, float4 b)
{
    return float4(PostProcessBlendChannel(a.x, b.x, BlendAmount.x, BlendModeColour),
                  PostProcessBlendChannel(a.y, b.y, BlendAmount.y, BlendModeColour),
                  PostProcessBlendChannel(a.z, b.z, BlendAmount.z, BlendModeColour),
                  PostProcessBlendChannel(a.w, b.w, BlendAmount.w, BlendModeAlpha));
}

// The input texel under a pixel, read without filtering.
float4 PostProcessInput(float4 screenPosition)
{
    return InputBuffer.Load(int3(int2(screenPosition.xy), 0));
}

struct PostProcessVertexIn
{
    float3 position : POSITION;
};

struct PostProcessVertexOut
{
    float4 position : SV_Position;
    // 0..1 across the target, (0, 0) at its top left.
    float2 uv : TEXCOORD0;
};

// For the shared quad (corners at +-1) and the shared full-screen triangle
// alike: both come in clip space, and the texture coordinate follows from
// the position, so the triangle's overhang reads outside 0..1 only where
// nothing is drawn.
PostProcessVertexOut PostProcessVS(PostProcessVertexIn i)
{
    PostProcessVertexOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.uv = float2(0.5 * i.position.x + 0.5, -0.5 * i.position.y + 0.5);
    return o;
}

#endif
