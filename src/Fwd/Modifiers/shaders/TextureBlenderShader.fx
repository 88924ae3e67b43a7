// Mixes two textures texel for texel into a target of the first one's size,
// each scaled by its own brightness and the result by the blender's.

float BlendAmount : BLENDAMOUNT = 1.0;
float Brightness : BRIGHTNESS = 1.0;
float Contrast : CONTRAST = 1.0;
float Brightness0 : BRIGHTNESS0 = 1.0;
float Brightness1 : BRIGHTNESS1 = 1.0;
Texture2D BlendTexture0 : BLENDTEXTURE0;
Texture2D BlendTexture1 : BLENDTEXTURE1;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };
BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState DefaultRasterState { FillMode = SOLID; CullMode = NONE; };

struct BlendIn
{
    float3 position : POSITION;
};

struct BlendOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

BlendOut BlendVS(BlendIn i)
{
    BlendOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.uv = float2(0.5 * i.position.x + 0.5, -0.5 * i.position.y + 0.5);
    return o;
}

float4 BlendPS(BlendOut i) : SV_Target
{
    int3 texel = int3(i.position.xy, 0);
    float4 a = BlendTexture0.Load(texel) * Brightness0;
    float4 b = BlendTexture1.Load(texel) * Brightness1;
    return (a + saturate(BlendAmount) * (b - a)) * Brightness;
}

float4 CopyPS(BlendOut i) : SV_Target
{
    return BlendTexture0.Load(int3(i.position.xy, 0)) * Brightness0 * Brightness;
}

technique11 TextureBlender
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, BlendVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, BlendPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 TextureCopy
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, BlendVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, CopyPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}
