// The water surface: a flat quad over -1..1 in x and z whose colour image
// is read shifted by the simulated normals and lit by one fixed light, with
// a faint rim where the surface tilts away from up.

float4x4 World : WORLD;
float4x4 WorldView : WORLDVIEW;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4 MaterialColour : MATERIALCOLOUR = float4(1, 1, 1, 1);
float NormalDisplacement : NORMALDISPLACEMENT = 0;

Texture2D<float4> MaterialColourTexture : MATERIALCOLOURTEXTURE;
Texture2D<float4> NormalMap : NORMALMAP;

SamplerState LinearClampSampler { Filter = MIN_MAG_LINEAR_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState DepthLessWrite { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS; };
RasterizerState NoCullSolid { CullMode = NONE; FillMode = SOLID; };

struct WaterSurfaceOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

WaterSurfaceOut WaterSurfaceVS(float3 position : POSITION)
{
    WaterSurfaceOut o;
    o.position = mul(float4(position, 1.0), WorldViewProjection);
    o.uv = 0.5 * position.xz + 0.5;
    return o;
}

float4 WaterSurfacePS(WaterSurfaceOut i) : SV_Target
{
    // The map keeps up in its third channel.
    const float4 s = NormalMap.Sample(LinearClampSampler, i.uv);
    const float3 n = normalize(2.0 * float3(s.x, s.z, s.y) - 1.0);
    const float4 c = MaterialColourTexture.Sample(LinearClampSampler, i.uv + float2(n.x, n.z) * NormalDisplacement);
    const float facing = saturate(dot(n, float3(0.911322355, 0.130188912, 0.390566736)));
    const float light = 1.0 + 0.8 * facing * facing;
    const float rim = 1.0 + 0.1 * (1.0 - abs(n.y));
    return float4(2.0 * light * rim * c.rgb * MaterialColour.rgb, 1.0);
}

technique11 ColorNormal
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, WaterSurfaceVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, WaterSurfacePS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthLessWrite, 0);
        SetRasterizerState(NoCullSolid);
    }
}
