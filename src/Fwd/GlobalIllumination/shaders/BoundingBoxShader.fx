// Editor bounds and bone shapes in one colour: "ColorNormal" draws lines and
// solids flat in BOXCOLOUR, "SolidShaded" darkens solids that turn away from
// the viewer. Both blend by alpha, adding the alphas, draw both faces and
// test against the depth without writing it.

float4x4 WorldView : WORLDVIEW;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4 BoxColour : BOXCOLOUR = float4(1, 1, 1, 1);

BlendState AlphaBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState DepthTestNoWrite { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS_EQUAL; };
RasterizerState BothFaces { FillMode = SOLID; CullMode = NONE; };

struct FlatOut
{
    float4 position : SV_Position;
};

FlatOut FlatVS(float3 position : POSITION)
{
    FlatOut o;
    o.position = mul(float4(position, 1.0), WorldViewProjection);
    return o;
}

float4 FlatPS(FlatOut i) : SV_Target
{
    return BoxColour;
}

struct ShadedIn
{
    float3 position : POSITION;
    // Stored as 0..1 a component.
    float3 normal : NORMAL;
};

struct ShadedOut
{
    float4 position : SV_Position;
    float3 viewNormal : TEXCOORD0;
};

ShadedOut ShadedVS(ShadedIn i)
{
    ShadedOut o;
    o.position = mul(float4(i.position, 1.0), WorldViewProjection);
    o.viewNormal = mul(i.normal * 2.0 - 1.0, (float3x3)WorldView);
    return o;
}

// Faces seen head on keep the full colour, faces seen edge on half of it.
float4 ShadedPS(ShadedOut i) : SV_Target
{
    float3 n = i.viewNormal;
    float lengthSquared = dot(n, n);
    float facing = lengthSquared > 0.0 ? abs(n.z) * rsqrt(lengthSquared) : 1.0;
    return float4(BoxColour.rgb * (0.5 + 0.5 * facing), BoxColour.a);
}

technique11 ColorNormal
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FlatVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, FlatPS()));
        SetBlendState(AlphaBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestNoWrite, 0);
        SetRasterizerState(BothFaces);
    }
}

technique11 SolidShaded
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, ShadedVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ShadedPS()));
        SetBlendState(AlphaBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestNoWrite, 0);
        SetRasterizerState(BothFaces);
    }
}
