// Feedback stretch and blur: the current image blurred along a stretched,
// noise-displaced frame, merged with the fading history (the brighter
// wins), and the history blended over the input.
#include "PostProcessCommon.h"

float2 InvViewportSize : INVVIEWPORTSIZE;
int ViewportWidth : VIEWPORTWIDTH;
float NoiseAmount : NOISEAMOUNT = 0;
float NoiseIntensity : NOISEINTENSITY = 0;
float BlurScale : BLURSCALE = 0;
float CurrentTime : CURRENTTIME = 0;
float Feedback : FEEDBACK = 0;
float StretchRotation : STRETCHROTATION = 0;
float StretchPosition : STRETCHPOSITION = 0;
float StretchFalloff : STRETCHFALLOFF = 0;
uint UseColourRamp : USECOLOURRAMP = 0;

Texture2D<float4> PreviousInputBuffer : PREVIOUSINPUTBUFFER;
Texture2D<float4> ColourRampTexture : COLOURRAMPTEXTURE;

SamplerState LinearClamp { Filter = MIN_MAG_LINEAR_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

// Value noise on a lattice hashed with the sine hash, summed over four
// octaves into 0..1.
float LatticeHash(float2 p)
{
    return frac(sin(dot(p, float2(12.9898, 78.233))) * 43758.5469);
}

float ValueNoise(float2 p)
{
    const float2 cell = floor(p);
    const float2 f = frac(p);
    const float2 u = f * f * (3.0 - 2.0 * f);
    const float a = LatticeHash(cell);
    const float b = LatticeHash(cell + float2(1.0, 0.0));
    const float c = LatticeHash(cell + float2(0.0, 1.0));
    const float d = LatticeHash(cell + float2(1.0, 1.0));
    return lerp(lerp(a, b, u.x), lerp(c, d, u.x), u.y);
}

float FractalNoise(float2 p)
{
    float sum = 0.0;
    float amplitude = 0.5;
    for (int octave = 0; octave < 4; ++octave)
    {
        sum += ValueNoise(p) * amplitude;
        p *= 2.0;
        amplitude *= 0.5;
    }
    return sum / 0.9375;
}

// The lattice hash of the engine's effects, scaled to 0..1.
float ColumnHash(int column)
{
    int m = (column << 13) ^ column;
    m = (m * (m * m * 15731 + 789221) + 1376312589) & 0x7FFFFFFF;
    return float(m) / 2147483647.0;
}

float2 Rotate(float2 p, float angle)
{
    const float c = cos(angle);
    const float s = sin(angle);
    return float2(p.x * c - p.y * s, p.x * s + p.y * c);
}

float4 AddCurrentFramePS(PostProcessVertexOut i) : SV_Target
{
    // The stretch frame: the pixel's position with the axes swapped,
    // rotated, in 0..1.
    const float2 p = float2(i.uv.y, i.uv.x) * 2.0 - 1.0;
    float2 s = Rotate(p, StretchRotation) * 0.5 + 0.5;
    const float s0 = StretchPosition - StretchFalloff;
    const float band = max((s.y - s0) / max(1.0 - s0, 0.0001), 0.0);
    const float f = band * band * (1.0 + ColumnHash(int(i.position.x)) * 0.3);
    // Above the stretch position the coordinate stays there; in the band
    // below it is eased towards it.
    if (s.y > StretchPosition)
        s.y = StretchPosition;
    else if (s.y > s0 && StretchFalloff > 0.0)
    {
        const float t = (s.y - s0) / StretchFalloff;
        s.y = s0 + StretchFalloff * (1.0 - (1.0 - t) * (1.0 - t)) * 0.5 + (s.y - s0) * 0.5;
    }
    s += (float2(FractalNoise(s * 8.0), FractalNoise(s * 8.0 + 17.0)) - 0.5) * f * 0.01;
    const float2 q = Rotate(s * 2.0 - 1.0, -StretchRotation);
    const float2 at = float2(q.y, q.x) * 0.5 + 0.5;

    uint width, height;
    InputBuffer.GetDimensions(width, height);
    const float2 spacing = BlurScale * f / float2(max(width, 1u), max(height, 1u));
    float4 current = float4(0.0, 0.0, 0.0, 0.0);
    for (int y = -3; y <= 3; ++y)
        for (int x = -5; x <= 5; ++x)
            current += InputBuffer.SampleLevel(LinearClamp, at + float2(x, y) * spacing, 0);
    current /= 77.0;

    const float4 previous = PreviousInputBuffer.Load(int3(int2(i.position.xy), 0));
    const float fade = min(pow(max(2.0 * f, 0.0), 0.1), 1.0) * Feedback;
    const float4 history = (previous - 0.1 * FractalNoise(i.uv * 16.0 + CurrentTime)) * fade;
    return max(current, history);
}

float4 BlurFeedbackPS(PostProcessVertexOut i) : SV_Target
{
    return PreviousInputBuffer.Load(int3(int2(i.position.xy), 0));
}

float4 ApplyFeedbackBlurPS(PostProcessVertexOut i) : SV_Target
{
    const float4 history = PreviousInputBuffer.Load(int3(int2(i.position.xy), 0));
    return PostProcessBlend(PostProcessInput(i.position), history);
}

#define FEEDBACK_BLUR_PASS(ps) \
    pass P0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(NoDepth, 0); \
        SetRasterizerState(NoCull); \
    }

technique11 AddCurrentFrame { FEEDBACK_BLUR_PASS(AddCurrentFramePS) }
technique11 BlurFeedback { FEEDBACK_BLUR_PASS(BlurFeedbackPS) }
technique11 ApplyFeedbackBlur { FEEDBACK_BLUR_PASS(ApplyFeedbackBlurPS) }
