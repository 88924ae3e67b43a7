// A patch of control colours over a quad: the corner (x, y) goes through the
// render transform at the patch depth, and each pixel blends the four
// control points of its cell with the quintic smooth step, so the colour and
// its slope are continuous across cells. Column 0 lies on the quad's left
// edge, row 0 on its top edge. The blended alpha, scaled by the patch's
// alpha, is the coverage over the target; destination alpha is unchanged.

#define MAX_CONTROL_POINTS 64

float GradientAlpha : GRADIENTALPHA = 1;
float GradientDepth : GRADIENTDEPTH = 0;
float4x4 GradientRenderTransform : GRADIENTRENDERTRANSFORM;
int NumControlPointsX : NUMCONTROLPOINTSX = 4;
int NumControlPointsY : NUMCONTROLPOINTSY = 4;
float4 ControlPointColours[MAX_CONTROL_POINTS] : CONTROLPOINTCOLOURS;

SamplerState LinearClamp
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

BlendState AlphaOverKeepAlpha
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ZERO;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState DepthTestNoWrite { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; };

struct PatchVertexOut
{
    float4 position : SV_Position;
    // The corner's x and its y negated: y runs down from the top edge.
    float2 coordinate : TEXCOORD0;
};

PatchVertexOut PatchVS(float3 position : POSITION)
{
    PatchVertexOut o;
    o.position = mul(float4(position.xy, GradientDepth, 1.0), GradientRenderTransform);
    o.coordinate = float2(position.x, -position.y);
    return o;
}

float4 ControlColour(int c, int r, int columns)
{
    return ControlPointColours[clamp(r * columns + c, 0, MAX_CONTROL_POINTS - 1)];
}

float QuinticStep(float f)
{
    return f * f * f * (f * (6.0 * f - 15.0) + 10.0);
}

float4 PatchPS(PatchVertexOut i) : SV_Target
{
    int columns = clamp(NumControlPointsX, 2, 8);
    int rows = clamp(NumControlPointsY, 2, 8);
    // Kept inside [0.0001, 0.9999], so the last cell is never passed.
    float u = i.coordinate.x * 0.4999 + 0.5;
    float v = i.coordinate.y * 0.4999 + 0.5;
    float p = u * float(columns - 1);
    float q = v * float(rows - 1);
    int c = min(int(p), columns - 2);
    int r = min(int(q), rows - 2);
    float wx = QuinticStep(p - float(c));
    float wy = QuinticStep(q - float(r));
    float4 c00 = ControlColour(c, r, columns);
    float4 c10 = ControlColour(c + 1, r, columns);
    float4 c01 = ControlColour(c, r + 1, columns);
    float4 c11 = ControlColour(c + 1, r + 1, columns);
    float4 a = c00 + wx * (c10 - c00);
    float4 b = c01 + wx * (c11 - c01);
    float4 colour = a + wy * (b - a);
    colour.a *= saturate(GradientAlpha);
    return colour;
}

technique11 GradientQuad
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, PatchVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PatchPS()));
        SetBlendState(AlphaOverKeepAlpha, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestNoWrite, 0);
        SetRasterizerState(NoCull);
    }
}
