// The 2D fluid's dye on a flat quad over -1..1 in x and z: the dye times
// the colour, brightened twenty times since the injected dye is faint.

float4x4 World : WORLD;
float4x4 WorldView : WORLDVIEW;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4 MaterialColour : MATERIALCOLOUR = float4(1, 1, 1, 1);
// Declared for substitute effects; the built-in draw does not read them.
float NormalDisplacement : NORMALDISPLACEMENT = 0;
Texture2D<float4> NormalMap : NORMALMAP;

Texture2D<float4> MaterialColourTexture : MATERIALCOLOURTEXTURE;

SamplerState LinearClampSampler { Filter = MIN_MAG_LINEAR_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState DepthLessWrite { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS; };
RasterizerState NoCullSolid { CullMode = NONE; FillMode = SOLID; };

struct FluidDyeOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

FluidDyeOut FluidDyeVS(float3 position : POSITION)
{
    FluidDyeOut o;
    o.position = mul(float4(position, 1.0), WorldViewProjection);
    o.uv = 0.5 * position.xz + 0.5;
    return o;
}

float4 FluidDyePS(FluidDyeOut i) : SV_Target
{
    return MaterialColourTexture.Sample(LinearClampSampler, i.uv) * MaterialColour * 20.0;
}

technique11 ColorNormal
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FluidDyeVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, FluidDyePS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthLessWrite, 0);
        SetRasterizerState(NoCullSolid);
    }
}
