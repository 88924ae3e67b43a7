// The output half of the compositing effect: the render layers' composite
// targets are resolved from multisampling, converted to gamma space and
// blended onto the frame target; picking reads the id under a point.
//
// Formulas (c = the composite's colour, a = its alpha, o = the layer's
// opacity, lum = dot(c, (0.2126, 0.7152, 0.0722)) clamped to 0..1):
//   coverage: a is clamped to 0..1 as it is read. Draws outside the
//            transparent pass add their alpha onto the target's; an 8-bit
//            target stops the sum at 1, a floating-point (high dynamic
//            range) one does not, and an opaque surface over an opaque
//            clear would read 2 and double its colour. Colour is never
//            clamped here: high dynamic range keeps it above 1.
//   gamma:   g(c) = pow(max(c, 0), 1 / 2.2), applied when LINEARSPACELIGHTING
//            is set; the multisample resolve averages the samples first.
//   show alpha: c = (a, a, a) and a = 1 before anything else.
//   weight w of each alpha mode, the coverage the layer's colour gets:
//     0 Solid, 7 Composition (copied, not blended)   w = o * a, colour c * o
//     1 Blend                                         w = o
//     2 Blend With Alpha Channel                      w = o * a
//     3 Blend With Clipped Alpha Channel              w = o * (a >= 0.5)
//     4 Blend With Luminance As Alpha                 w = o * lum
//     5 Blend With Clipped Luminance As Alpha         w = o * (lum >= 0.5)
//     6 Additive                                      colour c * o, w = 0
//     8 Blend - Unmul Alpha (c is premultiplied)      colour c * o, w = o * a
//   otherwise the colour is c * w. The blended technique adds colour +
//   destination * (1 - w) and keeps the larger alpha; the copies replace.
//   Replacing writes premultiplied colour only with OUTPUTPREMULALPHA: else
//   the colour is divided by w again where w > 0 (mode 6 stays as it is).
//   dither: a 4 x 4 ordered pattern of +-0.5 / 255 added to the colour.

#ifndef DEFERRED_LIGHTING_OUTPUT_H
#define DEFERRED_LIGHTING_OUTPUT_H

Texture2D OutputCompositeBuffer : COMPOSITEBUFFER;
Texture2DMS<float4> OutputCompositeBufferMS : COMPOSITEBUFFERMS;
float OutputLayerAlpha : RENDERLAYERALPHA = 1.0;
int OutputLayerAlphaMode : RENDERLAYERALPHAMODE = 0;
int OutputLayerShowAlpha : RENDERLAYERSHOWALPHA = 0;
int OutputLinearSpaceLighting : LINEARSPACELIGHTING = 0;
int OutputDitherEnabled : DITHERENABLED = 0;
int OutputPremultipliedAlpha : OUTPUTPREMULALPHA = 0;

Texture2D<float2> OutputPickingTexture : PICKINGTEXTURE;
Texture2DMS<float2> OutputPickingTextureMS : PICKINGTEXTUREMS;
int OutputPickingMultisampled : PICKINGTEXTUREMULTISAMPLED = 0;
float2 OutputPickingPosition : PICKINGPOSITION;
// A register of its own: the effect's other write views fill the first eight.
RWStructuredBuffer<uint2> OutputPickingBuffer : RWPICKINGBUFFER : register(u0);

SamplerState OutputLinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState OutputReplace { BlendEnable[0] = FALSE; };
// Premultiplied "over" for the colour; the alpha keeps the larger of the two.
BlendState OutputOver
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE; DestBlend = INV_SRC_ALPHA; BlendOp = ADD;
    SrcBlendAlpha = ONE; DestBlendAlpha = ONE; BlendOpAlpha = MAX;
};
DepthStencilState OutputNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState OutputNoCull { CullMode = NONE; FillMode = SOLID; ScissorEnable = FALSE; };

struct OutputQuadIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct OutputQuadOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

OutputQuadOut OutputQuadVS(OutputQuadIn i)
{
    OutputQuadOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.uv = i.uv;
    return o;
}

float3 OutputToGamma(float3 c)
{
    return pow(max(c, 0.0), 1.0 / 2.2);
}

float OutputLuminance(float3 c)
{
    return saturate(dot(c, float3(0.2126, 0.7152, 0.0722)));
}

// Premultiplied colour and the coverage of one alpha mode.
float4 OutputWeighted(float4 s, int mode, float opacity)
{
    float lum = OutputLuminance(s.rgb);
    if (mode == 6)
        return float4(s.rgb * opacity, 0.0);
    if (mode == 8)
        return float4(s.rgb * opacity, opacity * s.a);
    float w;
    if (mode == 1)
        w = opacity;
    else if (mode == 3)
        w = opacity * (s.a >= 0.5 ? 1.0 : 0.0);
    else if (mode == 4)
        w = opacity * lum;
    else if (mode == 5)
        w = opacity * (lum >= 0.5 ? 1.0 : 0.0);
    else
        w = opacity * s.a;
    if (mode == 0 || mode == 7)
        return float4(s.rgb * opacity, w);
    return float4(s.rgb * w, w);
}

// Ordered dither: threshold of a 4 x 4 Bayer matrix, centred on zero.
float OutputDither(float2 pixel)
{
    const float bayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    uint2 p = uint2(pixel) & 3;
    return (bayer[p.y * 4 + p.x] + 0.5) / 16.0 - 0.5;
}

// A composite texel as an 8-bit target would hold its alpha.
float4 OutputCoverage(float4 s)
{
    return float4(s.rgb, saturate(s.a));
}

float4 OutputLayerColour(float4 s, float2 pixel, bool replace)
{
    s = OutputCoverage(s);
    if (OutputLayerShowAlpha != 0)
        s = float4(s.aaa, 1.0);
    if (OutputLinearSpaceLighting != 0)
        s.rgb = OutputToGamma(s.rgb);
    int mode = OutputLayerAlphaMode;
    float4 r = OutputWeighted(s, mode, OutputLayerAlpha);
    bool copied = mode == 0 || mode == 7;
    if (copied && OutputPremultipliedAlpha != 0)
        r.rgb *= s.a;
    if (replace && !copied && mode != 6 && OutputPremultipliedAlpha == 0 && r.a > 0.0)
        r.rgb /= r.a;
    if (OutputDitherEnabled != 0)
        r.rgb += OutputDither(pixel) / 255.0;
    return r;
}

float4 OutputCopyPS(OutputQuadOut i) : SV_Target
{
    float4 s = OutputCompositeBuffer.SampleLevel(OutputLinearClamp, i.uv, 0);
    return OutputLayerColour(s, i.position.xy, true);
}

float4 OutputBlendPS(OutputQuadOut i) : SV_Target
{
    float4 s = OutputCompositeBuffer.SampleLevel(OutputLinearClamp, i.uv, 0);
    return OutputLayerColour(s, i.position.xy, false);
}

// Average of the samples, converted to gamma after averaging when asked.
float4 OutputResolveMSAAPS(OutputQuadOut i) : SV_Target
{
    uint w, h, samples;
    OutputCompositeBufferMS.GetDimensions(w, h, samples);
    int2 p = int2(i.position.xy);
    float4 sum = 0.0;
    for (uint k = 0; k < samples; ++k)
        sum += OutputCompositeBufferMS.Load(p, k);
    float4 c = sum / float(max(samples, 1u));
    if (OutputLinearSpaceLighting != 0)
        c.rgb = OutputToGamma(c.rgb);
    return c;
}

float4 OutputLinearToGammaPS(OutputQuadOut i) : SV_Target
{
    float4 c = OutputCompositeBuffer.Load(int3(i.position.xy, 0));
    if (OutputLinearSpaceLighting != 0)
        c.rgb = OutputToGamma(c.rgb);
    return c;
}

// One thread reads the picking target's first sample under the position;
// a position outside the target reads nothing and leaves the cleared 0.
[numthreads(1, 1, 1)]
void OutputEvaluatePickingCS()
{
    uint w, h, samples;
    float2 value = 0.0;
    int2 p = int2(floor(OutputPickingPosition));
    if (OutputPickingMultisampled != 0)
    {
        OutputPickingTextureMS.GetDimensions(w, h, samples);
        if (all(p >= 0) && p.x < int(w) && p.y < int(h))
            value = OutputPickingTextureMS.Load(p, 0);
    }
    else
    {
        uint levels;
        OutputPickingTexture.GetDimensions(0, w, h, levels);
        if (all(p >= 0) && p.x < int(w) && p.y < int(h))
            value = OutputPickingTexture.Load(int3(p, 0));
    }
    OutputPickingBuffer[0] = asuint(value);
}

#define OUTPUT_QUAD_PASS(ps, blend) \
    pass P0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, OutputQuadVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(OutputNoDepth, 0); \
        SetRasterizerState(OutputNoCull); \
    }

technique11 CopyToScreen { OUTPUT_QUAD_PASS(OutputCopyPS, OutputReplace) }
technique11 CopyToScreenBlend { OUTPUT_QUAD_PASS(OutputBlendPS, OutputOver) }
technique11 CopyToScreenBlendNoAlphaBlend { OUTPUT_QUAD_PASS(OutputCopyPS, OutputReplace) }
technique11 ResolveMSAA { OUTPUT_QUAD_PASS(OutputResolveMSAAPS, OutputReplace) }
technique11 ResolveLinearToGamma { OUTPUT_QUAD_PASS(OutputLinearToGammaPS, OutputReplace) }
technique11 EvaluatePicking
{
    pass P0
    {
        SetComputeShader(CompileShader(cs_5_0, OutputEvaluatePickingCS()));
    }
}

#endif
