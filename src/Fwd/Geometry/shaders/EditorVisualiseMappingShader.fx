// The editor's translucent guide of a mapping node's projection: its plane,
// box or sphere in the node's place, chequered by the mapped coordinate so
// that the UV scale and offset can be judged by eye.

float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4 EditorLightColour : EDITORLIGHTCOLOUR = float4(0.8, 0.8, 0.8, 0.2);
float4 ConeColour : CONECOLOUR = float4(0.8, 0.8, 0.8, 0.2);
float2 MapUVScale : MAPUVSCALE = float2(1, 1);
float2 MapUVOffset : MAPUVOFFSET = float2(0, 0);
// Several views side by side: each draw lands in its share of the target.
float2 MVScale : MVSCALE = float2(1, 1);
float MVOffset : MVOFFSET = 0;

BlendState GuideBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ZERO;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState NoDepthWriteState { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS_EQUAL; };
RasterizerState NoCullState { FillMode = SOLID; CullMode = NONE; };

struct GuideIn
{
    float3 position : POSITION;
};

struct GuideOut
{
    float4 position : SV_Position;
    float3 local : TEXCOORD0;
};

GuideOut GuideVS(GuideIn i)
{
    GuideOut o;
    o.position = mul(float4(i.position, 1.0), WorldViewProjection);
    o.local = i.position;
    return o;
}

float4 Chequer(float2 p)
{
    float2 uv = (p * 0.5 + 0.5) * MapUVScale + MapUVOffset;
    float2 cell = floor(uv * 8.0);
    float check = frac((cell.x + cell.y) * 0.5) * 2.0;
    float4 colour = lerp(EditorLightColour, ConeColour, 0.5);
    colour.rgb *= 0.75 + 0.25 * check;
    return colour;
}

float4 PlanarPS(GuideOut i) : SV_Target
{
    return Chequer(i.local.xy);
}

float4 CubicPS(GuideOut i) : SV_Target
{
    float3 a = abs(i.local);
    float2 p = a.x > a.y && a.x > a.z ? i.local.zy : (a.y > a.x && a.y > a.z ? i.local.xz : i.local.xy);
    return Chequer(p);
}

float4 SphericalPS(GuideOut i) : SV_Target
{
    float3 p = i.local;
    float2 turns = float2(-atan2(p.x, p.z) / 6.28, atan2(p.y, length(p.xz)) / 3.14);
    return Chequer(turns * 2.0);
}

technique11 PlanarMap
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, GuideVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PlanarPS()));
        SetBlendState(GuideBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthWriteState, 0);
        SetRasterizerState(NoCullState);
    }
}

technique11 CubicMap
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, GuideVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, CubicPS()));
        SetBlendState(GuideBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthWriteState, 0);
        SetRasterizerState(NoCullState);
    }
}

technique11 SphericalMap
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, GuideVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, SphericalPS()));
        SetBlendState(GuideBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthWriteState, 0);
        SetRasterizerState(NoCullState);
    }
}
