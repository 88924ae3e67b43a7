// Editor overlays in one flat colour. "ColorNormal" writes BOXCOLOUR as it
// is; "ColorNormalSoftZ" reads the first render layer's depth and keeps the
// target unchanged where the shape lies behind it; "SolidShaded" shades
// solids by the facing of their facets. Lines and solids draw both faces,
// test the depth with "less" and never write it.

float4x4 World : WORLD;
float4x4 WorldView : WORLDVIEW;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float2 CameraBackProjectProperties : CAMERABACKPROJECT;
float4 BoxColour : BOXCOLOUR = float4(1, 1, 1, 1);
int MVOffset : MVOFFSET;
float2 MVScale : MVSCALE = float2(1, 1);

Texture2DMS<float4> DepthBufferMS : DEPTHBUFFERMS;

BlendState NoBlend
{
    BlendEnable[0] = FALSE;
};

// Colour over the target by the source alpha; the target's alpha is kept.
BlendState LinearBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ZERO;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};

DepthStencilState DepthState
{
    DepthEnable = TRUE;
    DepthWriteMask = ZERO;
    DepthFunc = LESS;
    StencilEnable = FALSE;
};

RasterizerState LinesDefaultRasterState
{
    FillMode = SOLID;
    CullMode = NONE;
    DepthBias = 0;
    SlopeScaledDepthBias = -5.0;
    AntialiasedLineEnable = TRUE;
    MultisampleEnable = TRUE;
    ScissorEnable = FALSE;
};

RasterizerState DefaultRasterState
{
    FillMode = SOLID;
    CullMode = NONE;
    DepthBias = 0;
};

struct BoxOut
{
    float4 position : SV_Position;
    float3 viewPosition : TEXCOORD0;
    float depth : TEXCOORD1;
};

BoxOut BoxVS(float3 position : POSITION)
{
    BoxOut o;
    o.position = mul(float4(position, 1.0), WorldViewProjection);
    o.viewPosition = mul(float4(position, 1.0), WorldView).xyz;
    o.depth = o.position.z / o.position.w;
    return o;
}

float4 FlatPS(BoxOut i) : SV_Target
{
    return BoxColour;
}

// Alpha 0 behind the stored depth, so that the blend leaves the target as it
// was there.
float4 SoftZPS(BoxOut i) : SV_Target
{
    int2 pixel = int2(i.position.xy * MVScale);
    float stored = DepthBufferMS.Load(pixel, 0).x;
    float alpha = i.depth < stored ? BoxColour.a : 0.0;
    return float4(BoxColour.rgb, alpha);
}

float4 ShadedPS(BoxOut i) : SV_Target
{
    float3 n = normalize(cross(ddx(i.viewPosition), ddy(i.viewPosition)));
    float b = 0.4 + 0.7 * abs(n.z);
    return float4(b, b, b, 1.0) * BoxColour;
}

technique11 ColorNormal
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, BoxVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, FlatPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthState, 0);
        SetRasterizerState(LinesDefaultRasterState);
    }
}

technique11 ColorNormalSoftZ
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, BoxVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, SoftZPS()));
        SetBlendState(LinearBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthState, 0);
        SetRasterizerState(LinesDefaultRasterState);
    }
}

technique11 SolidShaded
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, BoxVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ShadedPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthState, 0);
        SetRasterizerState(LinesDefaultRasterState);
    }
}
