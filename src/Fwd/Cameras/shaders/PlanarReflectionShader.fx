// The mirror plane: each point looks up the reflection texture where the
// reflected camera saw it, and shows it faded from white by the blend
// amount, tinted by the reflection colour.

float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 ReflectWorldViewProjection : REFLECTWORLDVIEWPROJECTION;
float4 ReflectColour : REFLECTCOLOUR = float4(1, 1, 1, 1);
float ReflectionBlendAmount : REFLECTIONBLENDAMOUNT = 0;
Texture2D ReflectionBuffer : REFLECTIONBUFFER;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState DepthState { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS_EQUAL; };
RasterizerState DefaultRasterState { FillMode = SOLID; CullMode = NONE; };

struct PlaneIn
{
    float3 position : POSITION;
};

struct PlaneOut
{
    float4 position : SV_Position;
    float4 reflected : TEXCOORD0;
};

PlaneOut PlaneVS(PlaneIn i)
{
    PlaneOut o;
    o.position = mul(float4(i.position, 1.0), WorldViewProjection);
    o.reflected = mul(float4(i.position, 1.0), ReflectWorldViewProjection);
    return o;
}

float4 ReflectPS(PlaneOut i) : SV_Target
{
    float2 p = i.reflected.xy / i.reflected.w;
    float2 uv = float2(p.x * 0.5 + 0.5, 1.0 - (p.y * 0.5 + 0.5));
    float4 s = ReflectionBuffer.Sample(LinearClampSampler, uv);
    return (1.0 + ReflectionBlendAmount * (s - 1.0)) * ReflectColour;
}

float4 EditorPS(PlaneOut i) : SV_Target
{
    return ReflectColour;
}

technique11 ColorNormal
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, PlaneVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ReflectPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 RenderEditor
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, PlaneVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, EditorPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}
