// Immediate 2D drawing: flat, vertex-coloured and textured triangles and
// lines, every vertex taken through WORLDVIEWPROJECTION as a row vector.
float4 DrawColour : DRAWCOLOUR = float4(1, 1, 1, 1);
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
Texture2D DrawTexture : DRAWTEXTURE;
Texture2D AlphaDrawTexture : ALPHADRAWTEXTURE;
bool AlphaOnlyTexture : ALPHAONLYTEXTURE = false;
// Chosen per draw by the caller: alpha, additive, or alpha with the
// texture's colour taken as white.
BlendState BlendMode;

SamplerState LinearClamp { Filter = MIN_MAG_LINEAR_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

BlendState AlphaBlendKeepAlpha
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState Solid { CullMode = NONE; ScissorEnable = TRUE; };
RasterizerState SmoothLines { CullMode = NONE; ScissorEnable = TRUE; AntialiasedLineEnable = TRUE; MultisampleEnable = TRUE; };

float4 VSPosition(float3 pos : POSITION) : SV_Position
{
    return mul(float4(pos, 1), WorldViewProjection);
}

struct ColouredVertex
{
    float4 pos : SV_Position;
    float4 colour : COLOR0;
};

ColouredVertex VSColoured(float3 pos : POSITION, float4 colour : COLOR0)
{
    ColouredVertex o;
    o.pos = mul(float4(pos, 1), WorldViewProjection);
    o.colour = colour;
    return o;
}

struct TexturedVertex
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
};

TexturedVertex VSTextured(float3 pos : POSITION, float2 uv : TEXCOORD0)
{
    TexturedVertex o;
    o.pos = mul(float4(pos, 1), WorldViewProjection);
    o.uv = uv;
    return o;
}

float4 PSFlat(float4 pos : SV_Position) : SV_Target
{
    return DrawColour;
}

float4 PSColoured(ColouredVertex i) : SV_Target
{
    return DrawColour * i.colour;
}

float4 TexturedSample(float2 uv)
{
    float4 sample = DrawTexture.SampleLevel(LinearClamp, uv, 0);
    if (AlphaOnlyTexture)
        sample.rgb = float3(1, 1, 1);
    return sample;
}

float4 PSTextured(TexturedVertex i) : SV_Target
{
    return DrawColour * TexturedSample(i.uv);
}

float4 PSTexturedAlpha(TexturedVertex i) : SV_Target
{
    float4 sample = TexturedSample(i.uv);
    sample.a *= AlphaDrawTexture.SampleLevel(LinearClamp, i.uv, 0).a;
    return DrawColour * sample;
}

technique11 RenderUntexturedTriangles
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VSPosition()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PSFlat()));
        SetBlendState(AlphaBlendKeepAlpha, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(Solid);
    }
}

technique11 RenderUntexturedColouredTriangles
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VSColoured()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PSColoured()));
        SetBlendState(AlphaBlendKeepAlpha, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(Solid);
    }
}

technique11 RenderTexturedTriangles
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VSTextured()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PSTextured()));
        SetBlendState(BlendMode, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(Solid);
    }
}

technique11 RenderTexturedTrianglesAlpha
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VSTextured()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PSTexturedAlpha()));
        SetBlendState(BlendMode, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(Solid);
    }
}

technique11 RenderLines
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VSPosition()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PSFlat()));
        SetBlendState(AlphaBlendKeepAlpha, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(SmoothLines);
    }
}

technique11 RenderTexturedTrianglesOpaque
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VSTextured()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PSTextured()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(Solid);
    }
}
