// Shows the gradient parameters an effect was given, one value group per
// pixel of row 0: (inner, outer, falloff, alpha), colour 0, colour 1,
// (is linear, distortion amount, distortion scale, ramp amount), (the plain
// inner, outer, falloff, ramp interpolation), the translations of the
// gradient and grid transforms. Row 1 samples the current ramp across its
// width, row 2 the next one. Unset values read -7.

float GradientInnerRange : GRADIENTINNERRANGE = -7;
float GradientOuterRange : GRADIENTOUTERRANGE = -7;
float GradientFalloffPower : GRADIENTFALLOFFPOWER = -7;
float4 GradientColour0 : GRADIENTCOLOUR0 = float4(-7, -7, -7, -7);
float4 GradientColour1 : GRADIENTCOLOUR1 = float4(-7, -7, -7, -7);
float4x4 GradientTransform : GRADIENTTRANSFORM;
float4x4 GridTransform : GRIDTRANSFORM;
int GradientIsLinear : GRADIENTISLINEAR = -7;
float GradientAlpha : GRADIENTALPHA = -7;
float DistortionAmount : DISTORTIONAMOUNT = -7;
float DistortionScale : DISTORTIONSCALE = -7;
float InnerRange : INNERRANGE = -7;
float OuterRange : OUTERRANGE = -7;
float FalloffPower : FALLOFFPOWER = -7;
float RampTextureAmount : RAMPTEXTUREAMOUNT = -7;
float RampTextureInterpolateAmount : RAMPTEXTUREINTERPOLATEAMOUNT = -7;
Texture2D<float4> ColourRampTexture : COLOURRAMPTEXTURE;
Texture2D<float4> ColourRampNextTexture : COLOURRAMPNEXTTEXTURE;

SamplerState ProbeSampler
{
    Filter = MIN_MAG_MIP_POINT;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

float4 ProbeVS(float3 position : POSITION) : SV_Position
{
    return float4(position.xy, 0.0, 1.0);
}

float4 ProbePS(float4 position : SV_Position) : SV_Target
{
    int x = int(position.x);
    int y = int(position.y);
    float u = (position.x) / 8.0;
    if (y == 1)
        return ColourRampTexture.SampleLevel(ProbeSampler, float2(u, 0.0), 0);
    if (y == 2)
        return ColourRampNextTexture.SampleLevel(ProbeSampler, float2(u, 0.0), 0);
    if (x == 0)
        return float4(GradientInnerRange, GradientOuterRange, GradientFalloffPower, GradientAlpha);
    if (x == 1)
        return GradientColour0;
    if (x == 2)
        return GradientColour1;
    if (x == 3)
        return float4(float(GradientIsLinear), DistortionAmount, DistortionScale, RampTextureAmount);
    if (x == 4)
        return float4(InnerRange, OuterRange, FalloffPower, RampTextureInterpolateAmount);
    if (x == 5)
        return mul(float4(0, 0, 0, 1), GradientTransform);
    if (x == 6)
        return mul(float4(0, 0, 0, 1), GridTransform);
    return float4(0, 0, 0, 0);
}

technique11 Probe
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, ProbeVS()));
        SetPixelShader(CompileShader(ps_5_0, ProbePS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
