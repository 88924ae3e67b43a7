// Blend operations of the engine's blend modes, for effects that combine
// colours themselves instead of through the output-merger state:
// - BlendPostEffect: a post effect's result b over its input a, by amount t,
//   with the modes offered by post effects and video processing (0 "Solid",
//   1 "Blend", 2 "Additive", 3 "Subtractive", 4 "Multiply", 5 "Max",
//   6 "Min", 7 "Screen", 8 "Light", 9 "Pre-Mul Blend");
// - BlendStateMode: what the render manager's blend state of a mode (0 to
//   11) writes for a source over a destination;
// - RenderLayerAlpha: the opacity a render layer composites with, by its
//   layer blend mode.
#ifndef HALVENMARK_SHADER_BLENDING_H
#define HALVENMARK_SHADER_BLENDING_H

static const int BLEND_MODE_SOLID = 0;
static const int BLEND_MODE_BLEND = 1;
static const int BLEND_MODE_ADDITIVE = 2;
static const int BLEND_MODE_SUBTRACTIVE = 3;
static const int BLEND_MODE_MULTIPLY = 4;
static const int BLEND_MODE_MAX = 5;
static const int BLEND_MODE_MIN = 6;
static const int BLEND_MODE_SCREEN = 7;
static const int BLEND_MODE_LIGHT = 8;
static const int BLEND_MODE_PREMUL_BLEND = 9;

// One channel. Results are clamped below at 0 and not above, so additive
// modes keep their range in floating-point targets. Screen brightens:
// 1 - (1 - a)(1 - b), reached by the amount t.
float BlendPostEffect(float a, float b, float t, int mode)
{
    float result;
    switch (mode)
    {
    case BLEND_MODE_SOLID: result = t * b; break;
    case BLEND_MODE_BLEND: result = a + t * (b - a); break;
    case BLEND_MODE_ADDITIVE: result = a + t * b; break;
    case BLEND_MODE_SUBTRACTIVE: result = a - t * b; break;
    case BLEND_MODE_MULTIPLY: result = a + t * (a * b - a); break;
    case BLEND_MODE_MAX: result = a + t * (max(a, b) - a); break;
    case BLEND_MODE_MIN: result = a + t * (min(a, b) - a); break;
    case BLEND_MODE_SCREEN: result = a + t * b * (1.0 - a); break;
    case BLEND_MODE_LIGHT: result = a + t * a * b; break;
    case BLEND_MODE_PREMUL_BLEND: result = a + t * (b - a); break;
    default: result = b; break;
    }
    return max(result, 0.0);
}

// Colour channels by the colour mode, alpha by the alpha mode; amount
// holds the per-channel amounts (0 for a channel left out of the mask).
float4 BlendPostEffect4(float4 a, float4 b, float4 amount, int colourMode, int alphaMode)
{
    return float4(BlendPostEffect(a.r, b.r, amount.r, colourMode), BlendPostEffect(a.g, b.g, amount.g, colourMode),
                  BlendPostEffect(a.b, b.b, amount.b, colourMode), BlendPostEffect(a.a, b.a, amount.a, alphaMode));
}

// The render manager's blend states as mesh draws use them: colour by the
// mode's factors and operation (minimum and maximum ignore the factors);
// alpha keeps the destination's, times one minus the source alpha, except
// in modes 10 and 11, which leave it untouched.
float4 BlendStateMode(float4 source, float4 destination, int mode)
{
    float3 s = source.rgb;
    float3 d = destination.rgb;
    float sa = source.a;
    float3 colour;
    switch (clamp(mode, 0, 11))
    {
    case 0: colour = s; break;
    case 1: colour = s * sa + d * (1.0 - sa); break;
    case 2: colour = s * sa + d; break;
    case 3: colour = d - s * sa; break;
    case 4: colour = d * s; break;
    case 5: colour = max(s, d); break;
    case 6: colour = min(s, d); break;
    case 7: colour = s * (1.0 - d) + d; break;
    case 8: colour = s * d + d; break;
    case 9: colour = s + d * (1.0 - sa); break;
    case 10: colour = s * sa + d * (1.0 - sa); break;
    default: colour = s * sa - d; break;
    }
    // Reverse subtraction of a zero source term is the same as adding it,
    // so mode 3 needs no case of its own.
    float alpha = mode >= 10 ? destination.a : destination.a * (1.0 - sa);
    return float4(colour, alpha);
}

// Layer blend modes of the composition.
static const int LAYER_BLEND_SOLID = 0;
static const int LAYER_BLEND_BLEND = 1;
static const int LAYER_BLEND_ALPHA_CHANNEL = 2;
static const int LAYER_BLEND_CLIPPED_ALPHA_CHANNEL = 3;
static const int LAYER_BLEND_LUMINANCE_AS_ALPHA = 4;
static const int LAYER_BLEND_CLIPPED_LUMINANCE_AS_ALPHA = 5;
static const int LAYER_BLEND_ADDITIVE = 6;
static const int LAYER_BLEND_COMPOSITION = 7;
static const int LAYER_BLEND_UNMUL_ALPHA = 8;

float BlendLuminance(float3 colour)
{
    return dot(colour, float3(0.2126, 0.7152, 0.0722));
}

// The alpha a layer's pixel is composited with, opacity included:
// "Blend" uses the opacity alone, the alpha-channel modes the pixel's alpha,
// the luminance modes its luminance, the clipped ones a hard 0 or 1 at 0.5;
// "Additive" adds the colour scaled by the opacity (alpha is then the
// colour's weight). Solid and composition layers replace.
float RenderLayerAlpha(float4 colour, int mode, float opacity)
{
    switch (mode)
    {
    case LAYER_BLEND_BLEND: return opacity;
    case LAYER_BLEND_ALPHA_CHANNEL: return saturate(colour.a) * opacity;
    case LAYER_BLEND_CLIPPED_ALPHA_CHANNEL: return (colour.a >= 0.5 ? 1.0 : 0.0) * opacity;
    case LAYER_BLEND_LUMINANCE_AS_ALPHA: return saturate(BlendLuminance(colour.rgb)) * opacity;
    case LAYER_BLEND_CLIPPED_LUMINANCE_AS_ALPHA: return (BlendLuminance(colour.rgb) >= 0.5 ? 1.0 : 0.0) * opacity;
    case LAYER_BLEND_ADDITIVE: return opacity;
    case LAYER_BLEND_UNMUL_ALPHA: return saturate(colour.a) * opacity;
    default: return 1.0;
    }
}

// A layer's pixel over what lies below it.
float3 CompositeRenderLayer(float4 layer, float3 below, int mode, float opacity)
{
    float alpha = RenderLayerAlpha(layer, mode, opacity);
    if (mode == LAYER_BLEND_ADDITIVE)
        return below + layer.rgb * alpha;
    // Premultiplied layers are divided back before they are blended.
    float3 colour = mode == LAYER_BLEND_UNMUL_ALPHA && layer.a > 1e-5 ? layer.rgb / layer.a : layer.rgb;
    return lerp(below, colour, alpha);
}

#endif
