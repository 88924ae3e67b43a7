// A spline's line drawing: vertices already in world space, each carrying
// its place along the colour ramp in w; drawn in a constant colour or in
// the ramp image's colour at that place.

float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4 ConstantColour : CONSTANTCOLOUR = float4(1, 0.7, 1, 1);

Texture2D ColourRamp : COLOURRAMP;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlending { BlendEnable[0] = FALSE; };
DepthStencilState DepthTestAndWrite { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS_EQUAL; };
RasterizerState NoCulling { FillMode = SOLID; CullMode = NONE; };

struct SplineIn
{
    float4 position : POSITION;
};

struct SplineOut
{
    float4 position : SV_Position;
    float ramp : TEXCOORD0;
    float depth : TEXCOORD1;
};

SplineOut SplineVS(SplineIn i)
{
    SplineOut o;
    o.position = mul(float4(i.position.xyz, 1.0), WorldViewProjection);
    o.ramp = i.position.w;
    o.depth = o.position.z / max(abs(o.position.w), 0.000001);
    return o;
}

float4 SolidPS(SplineOut i) : SV_Target
{
    return ConstantColour;
}

float4 SolidRampPS(SplineOut i) : SV_Target
{
    return ColourRamp.SampleLevel(LinearClampSampler, float2(i.ramp, 0.5), 0) * ConstantColour;
}

technique11 RenderSolid
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, SplineVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, SolidPS()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestAndWrite, 0);
        SetRasterizerState(NoCulling);
    }
}

technique11 RenderSolidRamp
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, SplineVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, SolidRampPS()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestAndWrite, 0);
        SetRasterizerState(NoCulling);
    }
}
