// Immediate-mode gameplay shapes in one flat colour: blended by alpha over
// whatever is drawn, tested against the scene's depth without writing it,
// both faces drawn. "DrawWireframeGeometry" draws the same in wireframe.

float4x4 World : WORLD;
float4x4 WorldView : WORLDVIEW;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4 MaterialColour : MATERIALCOLOUR;

BlendState LinearBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
// Declared for effects that replace this one; no technique here uses it.
BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState DepthState { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS; StencilEnable = FALSE; };
RasterizerState DefaultRasterState { FillMode = SOLID; CullMode = NONE; DepthBias = 0; ScissorEnable = FALSE; };
RasterizerState WireframeRasterState { FillMode = WIREFRAME; CullMode = NONE; };

struct ShapeOut
{
    float4 position : SV_Position;
};

ShapeOut ShapeVS(float3 position : POSITION)
{
    ShapeOut o;
    o.position = mul(float4(position, 1.0), WorldViewProjection);
    return o;
}

float4 ShapePS(ShapeOut i) : SV_Target
{
    return MaterialColour;
}

technique11 DrawGeometry
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, ShapeVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ShapePS()));
        SetBlendState(LinearBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 DrawWireframeGeometry
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, ShapeVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ShapePS()));
        SetBlendState(LinearBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthState, 0);
        SetRasterizerState(WireframeRasterState);
    }
}
