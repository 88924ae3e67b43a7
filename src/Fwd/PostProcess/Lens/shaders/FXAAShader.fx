// Edge antialiasing of a layer's image in two passes: the first stores each
// pixel's luma in alpha; the second finds the local edge, searches along it
// in twelve growing steps for both of its ends, and samples the image
// moved across the edge by the share the pixel's place on the span gives
// (or the sub-pixel amount, when larger). Pixels of low local contrast keep
// their colour. The output takes the layer's own alpha back.

float2 ViewportSize : VIEWPORTSIZE;
float2 InvViewportSize : INVVIEWPORTSIZE;

Texture2D<float4> ColourBuffer : COLOURBUFFER;
Texture2D<float4> OriginalColourBuffer : ORIGINALCOLOURBUFFER;

SamplerState FXAAPointClamp { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };
SamplerState FXAALinearClamp { Filter = MIN_MAG_LINEAR_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

BlendState FXAANoBlend { BlendEnable[0] = FALSE; };
DepthStencilState FXAANoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState FXAANoCull { FillMode = SOLID; CullMode = NONE; };

// Share of the local maximum luma a contrast must reach to count as edge.
static const float kEdgeThreshold = 0.09;
// Contrast below which dark areas are left alone.
static const float kEdgeThresholdMin = 0.0333;
// How much of the sub-pixel aliasing is removed.
static const float kSubpix = 0.5;
// The search steps along an edge, in texels.
static const int kSearchSteps = 12;
static const float kSearchOffsets[12] = {1.0, 1.5, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 4.0, 8.0};

struct FXAAVertexOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

FXAAVertexOut FXAAVS(uint vertexId : SV_VertexID)
{
    FXAAVertexOut o;
    float2 t = float2(float((vertexId & 1u) * 2u), float(vertexId & 2u));
    o.position = float4(2.0 * t.x - 1.0, 1.0 - 2.0 * t.y, 0.0, 1.0);
    o.uv = t;
    return o;
}

float4 NormaliseInputPS(FXAAVertexOut i) : SV_Target
{
    float4 c = ColourBuffer.SampleLevel(FXAAPointClamp, i.uv, 0);
    return float4(c.rgb, dot(c.rgb, float3(0.299, 0.587, 0.114)));
}

float FXAALumaAt(float2 uv)
{
    return ColourBuffer.SampleLevel(FXAALinearClamp, uv, 0).w;
}

float FXAALumaOffset(float2 uv, int2 offset)
{
    return ColourBuffer.SampleLevel(FXAALinearClamp, uv, 0, offset).w;
}

float4 FXAAQuality(float2 posM, float2 rcpFrame)
{
    float4 rgbyM = ColourBuffer.SampleLevel(FXAALinearClamp, posM, 0);
    float lumaM = rgbyM.w;
    float lumaS = FXAALumaOffset(posM, int2(0, 1));
    float lumaE = FXAALumaOffset(posM, int2(1, 0));
    float lumaN = FXAALumaOffset(posM, int2(0, -1));
    float lumaW = FXAALumaOffset(posM, int2(-1, 0));

    float rangeMax = max(max(lumaN, lumaW), max(lumaE, max(lumaS, lumaM)));
    float rangeMin = min(min(lumaN, lumaW), min(lumaE, min(lumaS, lumaM)));
    float range = rangeMax - rangeMin;
    if (range < max(kEdgeThresholdMin, rangeMax * kEdgeThreshold))
        return rgbyM;

    float lumaNW = FXAALumaOffset(posM, int2(-1, -1));
    float lumaSE = FXAALumaOffset(posM, int2(1, 1));
    float lumaNE = FXAALumaOffset(posM, int2(1, -1));
    float lumaSW = FXAALumaOffset(posM, int2(-1, 1));

    float lumaNS = lumaN + lumaS;
    float lumaWE = lumaW + lumaE;
    float subpixRcpRange = 1.0 / range;
    float subpixNSWE = lumaNS + lumaWE;
    float edgeHorz1 = -2.0 * lumaM + lumaNS;
    float edgeVert1 = -2.0 * lumaM + lumaWE;
    float lumaNESE = lumaNE + lumaSE;
    float lumaNWNE = lumaNW + lumaNE;
    float edgeHorz2 = -2.0 * lumaE + lumaNESE;
    float edgeVert2 = -2.0 * lumaN + lumaNWNE;
    float lumaNWSW = lumaNW + lumaSW;
    float lumaSWSE = lumaSW + lumaSE;
    float edgeHorz4 = abs(edgeHorz1) * 2.0 + abs(edgeHorz2);
    float edgeVert4 = abs(edgeVert1) * 2.0 + abs(edgeVert2);
    float edgeHorz3 = -2.0 * lumaW + lumaNWSW;
    float edgeVert3 = -2.0 * lumaS + lumaSWSE;
    float edgeHorz = abs(edgeHorz3) + edgeHorz4;
    float edgeVert = abs(edgeVert3) + edgeVert4;

    float subpixNWSWNESE = lumaNWSW + lumaNESE;
    float lengthSign = rcpFrame.x;
    bool horzSpan = edgeHorz >= edgeVert;
    float subpixA = subpixNSWE * 2.0 + subpixNWSWNESE;
    if (!horzSpan)
    {
        lumaN = lumaW;
        lumaS = lumaE;
    }
    else
        lengthSign = rcpFrame.y;
    float subpixB = subpixA * (1.0 / 12.0) - lumaM;

    float gradientN = lumaN - lumaM;
    float gradientS = lumaS - lumaM;
    float lumaNN = lumaN + lumaM;
    float lumaSS = lumaS + lumaM;
    bool pairN = abs(gradientN) >= abs(gradientS);
    float gradient = max(abs(gradientN), abs(gradientS));
    if (pairN)
        lengthSign = -lengthSign;
    float subpixC = saturate(abs(subpixB) * subpixRcpRange);

    float2 posB = posM;
    float2 offNP = float2(horzSpan ? rcpFrame.x : 0.0, horzSpan ? 0.0 : rcpFrame.y);
    if (!horzSpan)
        posB.x += lengthSign * 0.5;
    else
        posB.y += lengthSign * 0.5;

    float2 posN = posB - offNP * kSearchOffsets[0];
    float2 posP = posB + offNP * kSearchOffsets[0];
    float subpixD = -2.0 * subpixC + 3.0;
    float lumaEndN = FXAALumaAt(posN);
    float subpixE = subpixC * subpixC;
    float lumaEndP = FXAALumaAt(posP);

    if (!pairN)
        lumaNN = lumaSS;
    float gradientScaled = gradient * (1.0 / 4.0);
    float lumaMM = lumaM - lumaNN * 0.5;
    float subpixF = subpixD * subpixE;
    bool lumaMLTZero = lumaMM < 0.0;

    lumaEndN -= lumaNN * 0.5;
    lumaEndP -= lumaNN * 0.5;
    bool doneN = abs(lumaEndN) >= gradientScaled;
    bool doneP = abs(lumaEndP) >= gradientScaled;
    if (!doneN)
        posN -= offNP * kSearchOffsets[1];
    if (!doneP)
        posP += offNP * kSearchOffsets[1];

    [unroll]
    for (int step = 2; step < kSearchSteps; ++step)
    {
        if (!doneN || !doneP)
        {
            if (!doneN)
                lumaEndN = FXAALumaAt(posN) - lumaNN * 0.5;
            if (!doneP)
                lumaEndP = FXAALumaAt(posP) - lumaNN * 0.5;
            doneN = abs(lumaEndN) >= gradientScaled;
            doneP = abs(lumaEndP) >= gradientScaled;
            if (!doneN)
                posN -= offNP * kSearchOffsets[step];
            if (!doneP)
                posP += offNP * kSearchOffsets[step];
        }
    }

    float dstN = horzSpan ? posM.x - posN.x : posM.y - posN.y;
    float dstP = horzSpan ? posP.x - posM.x : posP.y - posM.y;
    bool goodSpanN = (lumaEndN < 0.0) != lumaMLTZero;
    bool goodSpanP = (lumaEndP < 0.0) != lumaMLTZero;
    float spanLengthRcp = 1.0 / (dstP + dstN);

    bool directionN = dstN < dstP;
    float dst = min(dstN, dstP);
    bool goodSpan = directionN ? goodSpanN : goodSpanP;
    float subpixG = subpixF * subpixF;
    float pixelOffset = dst * -spanLengthRcp + 0.5;
    float subpixH = subpixG * kSubpix;
    float pixelOffsetSubpix = max(goodSpan ? pixelOffset : 0.0, subpixH);
    if (!horzSpan)
        posM.x += pixelOffsetSubpix * lengthSign;
    else
        posM.y += pixelOffsetSubpix * lengthSign;
    return float4(ColourBuffer.SampleLevel(FXAALinearClamp, posM, 0).xyz, lumaM);
}

float4 RenderFXAAPS(FXAAVertexOut i) : SV_Target
{
    float4 c = FXAAQuality(i.uv, InvViewportSize);
    return float4(c.rgb, OriginalColourBuffer.SampleLevel(FXAAPointClamp, i.uv, 0).a);
}

#define FXAA_PASS(ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, FXAAVS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(FXAANoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(FXAANoDepth, 0); \
        SetRasterizerState(FXAANoCull); \
    }

technique11 NormaliseInput { FXAA_PASS(NormaliseInputPS) }
technique11 RenderFXAA { FXAA_PASS(RenderFXAAPS) }
