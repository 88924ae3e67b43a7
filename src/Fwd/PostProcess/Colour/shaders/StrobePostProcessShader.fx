// Strobe: the layer's colour replaced, by the strobe's blend amount, with a
// constant colour or that colour minus the layer; alpha stays. No post
// blend and no clamp.
float4 StrobeColour : STROBECOLOUR = float4(1, 1, 1, 1);
uint StrobeBlendMode : STROBEBLENDMODE = 0;
float StrobeBlendAmount : STROBEBLENDAMOUNT = 1.0;

Texture2D<float4> StrobeInputBuffer : INPUTBUFFER;

BlendState StrobeNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState StrobeNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState StrobeNoCull { FillMode = SOLID; CullMode = NONE; };

struct StrobeVertexIn
{
    float3 position : POSITION;
};

struct StrobeVertexOut
{
    float4 position : SV_Position;
};

StrobeVertexOut StrobeVS(StrobeVertexIn i)
{
    StrobeVertexOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    return o;
}

float4 ApplyStrobePS(StrobeVertexOut i) : SV_Target
{
    float4 src = StrobeInputBuffer.Load(int3(int2(i.position.xy), 0));
    float3 s = StrobeBlendMode == 1 ? StrobeColour.rgb - src.rgb : StrobeColour.rgb;
    return float4(src.rgb + StrobeBlendAmount * (s - src.rgb), src.a);
}

technique11 ApplyStrobe
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, StrobeVS()));
        SetPixelShader(CompileShader(ps_5_0, ApplyStrobePS()));
        SetBlendState(StrobeNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(StrobeNoDepth, 0);
        SetRasterizerState(StrobeNoCull);
    }
}
