// A textured shadow laid on the ground: every corner of the node's quad is
// pushed away from the light along the ray from the light through it until
// it meets the plane y = 0. The image's brightness and alpha together say
// how dark the shadow is.

float4x4 World : WORLD;
float4x4 WorldView : WORLDVIEW;
float4x4 View : VIEW;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 ViewProjection : VIEWPROJECTION;
float2 UVScale : UVSCALE = float2(1, 1);
float2 UVOffset : UVOFFSET = float2(0, 0);
float4 MaterialColour : MATERIALCOLOUR = float4(0, 0, 0, 1);
float3 DropShadowPosition : DROPSHADOWPOSITION = float3(0, 100, 0);
Texture2D MaterialColourTexture : MATERIALCOLOURTEXTURE;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
BlendState NoColourWrite { BlendEnable[0] = FALSE; RenderTargetWriteMask[0] = 0; };
// The shadow draws in the transparent pass, whose target holds inverted
// alpha (transmittance): what the shadow covers scales it by 1 - alpha.
BlendState LinearBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ZERO;
    DestBlendAlpha = INV_SRC_ALPHA;
    BlendOpAlpha = ADD;
};
BlendState MaxBlend { BlendEnable[0] = TRUE; SrcBlend = ONE; DestBlend = ONE; BlendOp = MAX; };
DepthStencilState DepthState { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS_EQUAL; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
DepthStencilState DepthTestOnlyState { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS_EQUAL; };
DepthStencilState NoDepthWriteState { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS_EQUAL; };
RasterizerState DefaultRasterState { FillMode = SOLID; CullMode = NONE; };
RasterizerState CullFrontRasterState { FillMode = SOLID; CullMode = FRONT; };
RasterizerState CullBackRasterState { FillMode = SOLID; CullMode = BACK; };

struct ShadowIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct ShadowOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

ShadowOut ShadowVS(ShadowIn i)
{
    ShadowOut o;
    float3 w = mul(float4(i.position, 1.0), World).xyz;
    float3 d = normalize(w - DropShadowPosition);
    // Only a point above the ground is carried down to it; one already on
    // or under it keeps its place.
    if (w.y > 0.0)
        w = w + d * (w.y / abs(d.y));
    o.position = mul(float4(w, 1.0), ViewProjection);
    // A little nearer than the ground it lies on, so that it wins the depth
    // test against that ground.
    o.position.z -= 0.002;
    o.uv = i.uv * UVScale + UVOffset;
    return o;
}

float4 ShadowPS(ShadowOut i) : SV_Target
{
    float4 t = MaterialColourTexture.Sample(LinearClampSampler, i.uv);
    float alpha = t.a * (0.3333 * (t.r + t.g + t.b)) * MaterialColour.a;
    return float4(MaterialColour.rgb, alpha);
}

technique11 Alpha
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, ShadowVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ShadowPS()));
        SetBlendState(LinearBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthWriteState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}
