// Blends a field onto the surfaces of chosen objects: per sample of a
// layer's G-buffer, the world position is taken into the node's box and,
// where it lies inside on an affected object, the field's colour there is
// blended into the composition buffer.

float4x4 WorldInverse : WORLDINVERSE;
int VelocityToAlpha : VELOCITYTOALPHA;
float VelocityAlphaScale : VELOCITYALPHASCALE;
int UseFieldAlphas : USEFIELDALPHAS;
float BlendAmount : BLENDAMOUNT;
float Brightness : BRIGHTNESS;
uint AffectingObjectMask : AFFECTINGOBJECTMASK;
int NumSlices : NUMSLICES;

// The layer's G-buffer as the layer binds it: single-sample textures while
// it has one sample, per-sample ones otherwise.
float4x4 ViewProjectionInverse : VIEWPROJECTIONINVERSE;
float2 InvLayerSize : INVRENDERLAYERSIZE;
uint LayerSamples : RENDERLAYERNUMMULTISAMPLES;
bool UseWorldPositionBuffer : USEWORLDSPACEPOSITIONBUFFER;
Texture2D<float4> WorldPositionBuffer : WORLDSPACEPOSITIONBUFFER;
Texture2D<float> DepthBuffer : DEPTHBUFFER;
Texture2DMS<float> DepthBufferMS : DEPTHBUFFERMS;
Texture2D<float4> BakedLightingBuffer : BAKEDLIGHTINGBUFFER;
Texture2DMS<float4> BakedLightingBufferMS : BAKEDLIGHTINGBUFFERMS;

Texture2D<float4> Colour2DTexture : COLOUR2DTEXTURE;
Texture2D<float4> Velocity2DTexture : VELOCITY2DTEXTURE;
Texture3D<float4> Colour3DTexture : COLOUR3DTEXTURE;
Texture3D<float4> Velocity3DTexture : VELOCITY3DTEXTURE;

SamplerState FieldClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

// Blend until the node binds the mode's entry of the field-blend table.
BlendState CurrentBlendState
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullState { CullMode = NONE; FillMode = SOLID; };

struct ShadingVertex
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct ShadingPixel
{
    float4 position : SV_Position;
};

ShadingPixel ShadingVS(ShadingVertex i)
{
    ShadingPixel o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    return o;
}

float3 SampleWorldPosition(int2 pixel, uint s)
{
    if (UseWorldPositionBuffer)
        return WorldPositionBuffer.Load(int3(pixel, 0)).xyz;
    const float depth = LayerSamples <= 1 ? DepthBuffer.Load(int3(pixel, 0)) : DepthBufferMS.Load(pixel, s);
    const float2 uv = (float2(pixel) + 0.5) * InvLayerSize;
    const float4 world = mul(float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0), ViewProjectionInverse);
    return world.xyz / world.w;
}

// The G-buffer's object code: the object's mask bit + 1, negative when
// unlit; 0 where no object drew.
int SampleObjectCode(int2 pixel, uint s)
{
    const float code = LayerSamples <= 1 ? BakedLightingBuffer.Load(int3(pixel, 0)).w
                                         : BakedLightingBufferMS.Load(pixel, s).w;
    return int(floor(abs(code) + 0.5));
}

float4 Shade(int2 pixel, uint s, bool volume)
{
    const float3 p = mul(float4(SampleWorldPosition(pixel, s), 1.0), WorldInverse).xyz;
    const bool inside = all(abs(p.xy) < 1.0) && (!volume || abs(p.z) < 1.0);
    const int code = SampleObjectCode(pixel, s);
    const bool affected = code > 0 && ((AffectingObjectMask >> uint((code - 1) & 31)) & 1u) != 0u;
    // Other samples keep their colour whatever the blend mode.
    if (!inside || !affected)
        discard;
    const float3 t = p * 0.5 + 0.5;
    float4 c;
    float speed;
    if (volume)
    {
        c = Colour3DTexture.SampleLevel(FieldClampSampler, t, 0);
        speed = length(Velocity3DTexture.SampleLevel(FieldClampSampler, t, 0).xyz);
    }
    else
    {
        c = Colour2DTexture.SampleLevel(FieldClampSampler, t.xy, 0);
        speed = length(Velocity2DTexture.SampleLevel(FieldClampSampler, t.xy, 0).xy);
    }
    float a = UseFieldAlphas != 0 ? c.a : 1.0;
    const float s2 = max(speed * VelocityAlphaScale, 0.0);
    a = VelocityToAlpha != 0 ? a * s2 : a;
    return float4(c.rgb * Brightness, a * BlendAmount);
}

float4 ApplyShading2DPS(ShadingPixel i, uint s : SV_SampleIndex) : SV_Target
{
    return Shade(int2(i.position.xy), s, false);
}

float4 ApplyShading3DPS(ShadingPixel i, uint s : SV_SampleIndex) : SV_Target
{
    return Shade(int2(i.position.xy), s, true);
}

#define SHADING_PASS(ps)                                                                                       \
    pass P0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, ShadingVS()));                                                   \
        SetGeometryShader(NULL);                                                                               \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);                                      \
        SetDepthStencilState(NoDepthState, 0);                                                                 \
        SetRasterizerState(NoCullState);                                                                       \
    }

technique11 ApplyShading2D { SHADING_PASS(ApplyShading2DPS) }
technique11 ApplyShading3D { SHADING_PASS(ApplyShading3DPS) }
