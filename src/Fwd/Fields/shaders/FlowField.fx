// Draws a 2D flow field as short lines: line i starts at the grid point of
// column i mod (W / 4) and row i div (W / 4) and runs a tenth of the
// velocity read at texel (4c, 4r).

float4x4 World : WORLD;
float4x4 WorldView : WORLDVIEW;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4 MaterialColour : MATERIALCOLOUR;
int FieldWidth : FIELDWIDTH;
int FieldHeight : FIELDHEIGHT;

Texture2D<float4> MaterialColourTexture : MATERIALCOLOURTEXTURE;

BlendState CurrentBlendState
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = INV_SRC_ALPHA;
    BlendOpAlpha = ADD;
};
DepthStencilState DepthTestNoWrite { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; };

float4 FlowLineVS(uint vertexId : SV_VertexID) : SV_Position
{
    const int columns = max(FieldWidth / 4, 1);
    const int rows = max(FieldHeight / 4, 1);
    const int index = int(vertexId / 2);
    const int c = index % columns;
    const int r = index / columns;
    float2 p = float2(float(c) / float(columns), float(r) / float(rows));
    if ((vertexId & 1) != 0)
        p += 0.1 * MaterialColourTexture.Load(int3(4 * c, 4 * r, 0)).xy;
    return mul(float4(2.0 * p - 1.0, 0.0, 1.0), WorldViewProjection);
}

float4 FlowLinePS() : SV_Target { return float4(1.0, 1.0, 1.0, 1.0); }

technique11 RenderField2D
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FlowLineVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, FlowLinePS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestNoWrite, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 RenderBoundingBox
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FlowLineVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, FlowLinePS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestNoWrite, 0);
        SetRasterizerState(NoCull);
    }
}
