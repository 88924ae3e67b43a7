// The vision utilities' effect for segment matching (its compute pass pairs each segment with the previous frame's). Its
// passes come with the operations that run them; until then it holds one
// pass that copies its input, so that the effect exists and is shared like
// the others.
Texture2D InputTexture : INPUTTEXTURE;
SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };
BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState DefaultRasterState { CullMode = NONE; FillMode = SOLID; ScissorEnable = FALSE; };

struct FullScreenOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

FullScreenOut FullScreenVS(uint id : SV_VertexID)
{
    float2 uv = float2((id << 1) & 2, id & 2);
    FullScreenOut o;
    o.position = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0, 1);
    o.uv = uv;
    return o;
}

float4 CopyPS(FullScreenOut i) : SV_Target
{
    return InputTexture.Sample(LinearClampSampler, i.uv);
}

technique11 MatchSegments
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FullScreenVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, CopyPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}
