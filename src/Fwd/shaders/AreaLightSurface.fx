// The visible surface of an area light: the light's plane drawn in the
// light's own colour, optionally through its projection image. A
// single-sided light shows its face only from the front; from behind it is
// black.

float4x4 World : WORLD;
float4x4 WorldView : WORLDVIEW;
float4x4 View : VIEW;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 WorldInverseTranspose : WORLDINVERSETRANSPOSE;
float3 CameraPosition : EYEPOSITION;
float4 AreaLightColour : AREALIGHTCOLOUR = float4(1, 1, 1, 1);
// Declared for the material tools; neither technique reads them.
float NormalDisplacement : NORMALDISPLACEMENT = 0.0;
bool SingleSided : SINGLESIDED = false;
Texture2D AreaLightTexture : AREALIGHTTEXTURE;
Texture2D NormalMap : NORMALMAP;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

// The surface draws in the transparent pass, which draws over inverted
// alpha (1 - alpha): its colour replaces the target's and its inverted alpha
// becomes 0, so the pixel leaves the pass opaque.
BlendState OpaqueOverInvertedAlpha
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE; DestBlend = ZERO; BlendOp = ADD;
    SrcBlendAlpha = ZERO; DestBlendAlpha = ZERO; BlendOpAlpha = ADD;
};
DepthStencilState DepthState { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS_EQUAL; };
RasterizerState DefaultRasterState { FillMode = SOLID; CullMode = NONE; };

struct SurfaceIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
    float3 normal : NORMAL;
};

struct SurfaceOut
{
    float4 position : SV_Position;
    // xy the image coordinate, z the shade factor.
    float3 uvShade : TEXCOORD0;
};

SurfaceOut SurfaceVS(SurfaceIn i)
{
    SurfaceOut o;
    o.position = mul(float4(i.position, 1.0), WorldViewProjection);
    float3 worldPosition = mul(float4(i.position, 1.0), World).xyz;
    // Normals are stored biased into 0..1.
    float3 normal = normalize(mul(float4(i.normal * 2.0 - 1.0, 0.0), WorldInverseTranspose).xyz);
    float facing = dot(CameraPosition - worldPosition, normal) >= 0.0 ? 1.0 : 0.0;
    float shade = SingleSided ? facing : 1.0;
    o.uvShade = float3(i.uv.x, 1.0 - i.uv.y, shade);
    return o;
}

float4 TexturedPS(SurfaceOut i) : SV_Target
{
    float3 image = AreaLightTexture.Sample(LinearClampSampler, i.uvShade.xy).rgb;
    return float4(image * AreaLightColour.rgb * i.uvShade.z, 1.0);
}

float4 NonTexturedPS(SurfaceOut i) : SV_Target
{
    return float4(AreaLightColour.rgb * i.uvShade.z, 1.0);
}

technique11 AreaLightSurfaceTextured
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, SurfaceVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, TexturedPS()));
        SetBlendState(OpaqueOverInvertedAlpha, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 AreaLightSurfaceNonTextured
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, SurfaceVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, NonTexturedPS()));
        SetBlendState(OpaqueOverInvertedAlpha, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}
