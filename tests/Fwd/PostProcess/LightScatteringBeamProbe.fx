// A replacement for the light scattering beam's effect that shows what the
// node's per-draw step hands it, one value group per pixel column: the
// colour ramp and the cone slope, the encoded colour, the eye of the view,
// then the brightness values and the frame's switches.

float RampTextureAmount : RAMPTEXTUREAMOUNT;
Texture2D<float4> RampTexture : COLOURRAMPTEXTURE;
Texture2D<float4> NextRampTexture : COLOURRAMPNEXTTEXTURE;
float ScatterTanConeAngle : SCATTERTANCONEANGLE;
float4 ScatterColour2 : SCATTERCOLOUR2;
float2 RenderLayerInvSize : RENDERLAYERINVSIZE;
float4 MultiViewEyePositions[12] : MULTIVIEWEYEPOSITIONS;
float ScatterBrightness : SCATTERBRIGHTNESS;
float ScatterMaxBrightness : SCATTERMAXBRIGHTNESS;
int LinearSpaceLighting : LINEARSPACELIGHTING;
uint LayerWidth : RENDERLAYERMULTIVIEWWIDTH;

BlendState ProbeNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState ProbeNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState ProbeNoCull { CullMode = NONE; FillMode = SOLID; };

struct ProbeIn
{
    float3 position : POSITION;
};

float4 ProbeVS(ProbeIn i) : SV_Position
{
    return float4(i.position.xy, 0.0, 1.0);
}

float4 ProbePS(float4 position : SV_Position) : SV_Target
{
    const uint column = uint(position.x) % 4u;
    if (column == 0u)
        return float4(RampTextureAmount, RampTexture.Load(int3(0, 0, 0)).r + NextRampTexture.Load(int3(0, 0, 0)).r,
                      ScatterTanConeAngle, RenderLayerInvSize.x);
    if (column == 1u)
        return ScatterColour2;
    if (column == 2u)
        return MultiViewEyePositions[0];
    return float4(ScatterBrightness, ScatterMaxBrightness, float(LinearSpaceLighting), float(LayerWidth));
}

technique11 ScatterSphere
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, ProbeVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ProbePS()));
        SetBlendState(ProbeNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(ProbeNoDepth, 0);
        SetRasterizerState(ProbeNoCull);
    }
}
