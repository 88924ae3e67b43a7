// Quads without vertex buffers: the vertex shaders take the six corners of
// two triangles from the vertex index.
Texture2D QuadTexture : TEXTUREMAP;
float2 Scale : SCALE = float2(1, 1);
float2 Offset : OFFSET = float2(0, 0);
float4x4 Transform : TRANSFORM;
float4 QuadColour : QUADCOLOUR = float4(1, 1, 1, 1);
float4 BorderColour : BORDERCOLOUR = float4(0, 0, 0, 1);
float4 SourceRect : SOURCERECT = float4(0, 0, 1, 1);
float4 DestRect : DESTRECT = float4(0, 0, 1, 1);

SamplerState LinearClamp { Filter = MIN_MAG_LINEAR_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };
SamplerState PointClamp { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
BlendState AlphaOnly
{
    BlendEnable[0] = TRUE;
    SrcBlend = ZERO; DestBlend = ONE; BlendOp = ADD;
    SrcBlendAlpha = ONE; DestBlendAlpha = ZERO; BlendOpAlpha = ADD;
};
BlendState AlphaBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA; DestBlend = INV_SRC_ALPHA; BlendOp = ADD;
    SrcBlendAlpha = ONE; DestBlendAlpha = ONE; BlendOpAlpha = ADD;
};
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; ScissorEnable = FALSE; };

struct QuadOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

float2 QuadCorner(uint id)
{
    // (-1, 1), (-1, -1), (1, 1), (1, 1), (-1, -1), (1, -1)
    float x = (id == 2 || id == 3 || id == 5) ? 1.0 : -1.0;
    float y = (id == 1 || id == 4 || id == 5) ? -1.0 : 1.0;
    return float2(x, y);
}

float2 RectCorner(uint id)
{
    return QuadCorner(id) * 0.5 + 0.5;
}

float2 QuadUV(float2 corner)
{
    return float2(corner.x * 0.5 + 0.5, 1.0 - (corner.y * 0.5 + 0.5));
}

QuadOut QuadVS(uint id : SV_VertexID)
{
    float2 corner = QuadCorner(id);
    QuadOut o;
    o.position = float4((corner - Offset) * Scale, 0, 1);
    o.uv = QuadUV(corner);
    return o;
}

QuadOut RectVS(uint id : SV_VertexID)
{
    float2 corner = RectCorner(id);
    float2 p = corner * (DestRect.zw - DestRect.xy) + DestRect.xy;
    float2 t = corner * (SourceRect.zw - SourceRect.xy) + SourceRect.xy;
    QuadOut o;
    o.position = float4(2.0 * p - 1.0, 0, 1);
    o.uv = float2(t.x, 1.0 - t.y);
    return o;
}

QuadOut TransformVS(uint id : SV_VertexID)
{
    float2 corner = QuadCorner(id);
    QuadOut o;
    o.position = mul(float4(corner, 0, 1), Transform);
    o.uv = QuadUV(corner);
    return o;
}

float4 LinearPS(QuadOut i) : SV_Target { return QuadTexture.Sample(LinearClamp, i.uv); }
float4 PointPS(QuadOut i) : SV_Target { return QuadTexture.Sample(PointClamp, i.uv); }
float4 TintedPointPS(QuadOut i) : SV_Target { return QuadTexture.Sample(PointClamp, i.uv) * QuadColour; }
float4 WhitePS(QuadOut i) : SV_Target { return float4(1, 1, 1, 1); }
float4 BorderPS(QuadOut i) : SV_Target { return BorderColour; }

#define QUAD_PASS(vs, ps, blend) \
    pass P0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, vs())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(NoDepth, 0); \
        SetRasterizerState(NoCull); \
    }

technique11 RenderQuadLinear { QUAD_PASS(QuadVS, LinearPS, NoBlend) }
technique11 RenderQuadPoint { QUAD_PASS(QuadVS, PointPS, NoBlend) }
technique11 RenderClearAlphaQuad { QUAD_PASS(QuadVS, WhitePS, AlphaOnly) }
technique11 RenderUntexturedQuadBlend { QUAD_PASS(QuadVS, BorderPS, AlphaBlend) }
technique11 RenderRectPoint { QUAD_PASS(RectVS, PointPS, NoBlend) }
technique11 RenderRectUntextured { QUAD_PASS(RectVS, BorderPS, AlphaBlend) }
technique11 RenderQuadTransformPoint { QUAD_PASS(TransformVS, TintedPointPS, AlphaBlend) }
