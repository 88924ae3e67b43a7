// A screen-space gradient from colour 0 to colour 1, or through the colour
// ramp textures when there are any. The full-screen techniques shade the
// layer's objects: the G-buffer colour of each chosen object is multiplied
// by the gradient at its pixel, where the screen point runs through the
// grid transform first. The quad techniques draw a quad placed by the
// render transform, the gradient running from its top edge to its bottom
// one, blended by its alpha over the target; destination alpha is kept.

float2 CameraBackProject : CAMERABACKPROJECT;
float4x4 ViewInverse : VIEWINVERSE;
float4x4 GridTransform : GRIDTRANSFORM;
float InnerRange : INNERRANGE = 0;
float OuterRange : OUTERRANGE = 1;
float FalloffPower : FALLOFFPOWER = 1;
float4 GradientColour0 : GRADIENTCOLOUR0 = float4(0, 0, 0, 1);
float4 GradientColour1 : GRADIENTCOLOUR1 = float4(1, 1, 1, 1);
uint ViewportWidth : VIEWPORTWIDTH = 1;
uint ViewportHeight : VIEWPORTHEIGHT = 1;
float2 InverseProjectionScale : INVERSEPROJECTIONSCALE;
float2 ViewportSize : VIEWPORTSIZE = float2(1, 1);
float2 InvViewportSize : INVVIEWPORTSIZE = float2(1, 1);
float RampTextureAmount : RAMPTEXTUREAMOUNT = 0;
float RampTextureInterpolateAmount : RAMPTEXTUREINTERPOLATEAMOUNT = 0;
float GradientDepth : GRADIENTDEPTH = 0;
float4x4 GradientRenderTransform : GRADIENTRENDERTRANSFORM;
float DistortionAmount : DISTORTIONAMOUNT = 0;
float DistortionScale : DISTORTIONSCALE = 5;
int AffectingObjectMask : AFFECTINGOBJECTMASK = -1;
float GradientAlpha : GRADIENTALPHA = 1;
// 1 while the G-buffer colour is a plain texture; its samples otherwise.
int OverlaySampleCount : OVERLAYSAMPLECOUNT = 1;

Texture2D<float4> ColourBuffer : COLOURBUFFER;
Texture2DMS<float4> ColourBufferMS : COLOURBUFFERMS;
Texture2D<float> DepthBuffer : DEPTHBUFFER;
Texture2D<float4> ColourRampTexture : COLOURRAMPTEXTURE;
Texture2D<float4> ColourRampNextTexture : COLOURRAMPNEXTTEXTURE;

SamplerState LinearClamp
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

BlendState NoBlend { BlendEnable[0] = FALSE; };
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
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
DepthStencilState DepthTestNoWrite { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; };

// The gradient's colour at distance d: the two colours, or the ramps.
float4 GradientColour(float d)
{
    float t = pow(saturate((d - InnerRange) / (OuterRange - InnerRange)), FalloffPower);
    float4 current = ColourRampTexture.SampleLevel(LinearClamp, float2(t, 0.0), 0);
    float4 next = ColourRampNextTexture.SampleLevel(LinearClamp, float2(t, 0.0), 0);
    float4 ramp = lerp(current, next, RampTextureInterpolateAmount);
    return lerp(lerp(GradientColour0, GradientColour1, t), ramp, RampTextureAmount);
}

// ---- Object shading ---------------------------------------------------------------

struct ScreenVertexOut
{
    float4 position : SV_Position;
};

ScreenVertexOut ScreenVS(float3 position : POSITION)
{
    ScreenVertexOut o;
    o.position = float4(position.xy, 0.0, 1.0);
    return o;
}

float4 LoadColour(int2 pixel, uint s)
{
    if (OverlaySampleCount <= 1)
        return ColourBuffer.Load(int3(pixel, 0));
    return ColourBufferMS.Load(pixel, s);
}

float4 ShadeObjects(float4 position, uint s, bool radial)
{
    float2 size = float2(max(ViewportWidth, 1u), max(ViewportHeight, 1u));
    float2 p = 2.0 * position.xy / size - 1.0;
    p.y = -p.y;
    // The screen point through the grid transform, as a point of its plane.
    float3 g = mul(float4(p, 0.0, 1.0), GridTransform).xyz;
    float d = radial ? length(g) : abs(g.y);
    float4 colour = GradientColour(d);

    float4 c = LoadColour(int2(position.xy), s);
    int objectIndex = int(c.a * 256.0 + 0.0001);
    bool chosen = ((uint(AffectingObjectMask) >> uint(objectIndex & 31)) & 1u) != 0u;
    return float4(chosen ? c.rgb * colour.rgb : c.rgb, c.a);
}

float4 LinearGradientPS(ScreenVertexOut i, uint s : SV_SampleIndex) : SV_Target
{
    return ShadeObjects(i.position, s, false);
}

float4 RadialGradientPS(ScreenVertexOut i, uint s : SV_SampleIndex) : SV_Target
{
    return ShadeObjects(i.position, s, true);
}

// ---- Quads --------------------------------------------------------------------------

struct QuadVertexOut
{
    float4 position : SV_Position;
    // The corner's x and its y negated: y runs down from the top edge.
    float2 coordinate : TEXCOORD0;
};

QuadVertexOut QuadVS(float3 position : POSITION)
{
    QuadVertexOut o;
    o.position = mul(float4(position.xy, GradientDepth, 1.0), GradientRenderTransform);
    o.coordinate = float2(position.x, -position.y);
    return o;
}

float4 QuadPS(QuadVertexOut i) : SV_Target
{
    float d = abs(i.coordinate.y * 0.5 + 0.5);
    // Sampled, not loaded: a 1 x 1 texel covers the whole quad.
    float4 under = ColourBuffer.SampleLevel(LinearClamp, i.position.xy * InvViewportSize, 0);
    return GradientColour(d) * under;
}

#define SCREEN_PASS(ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, ScreenVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(NoDepth, 0); \
        SetRasterizerState(NoCull); \
    }

#define QUAD_PASS \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, QuadVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, QuadPS())); \
        SetBlendState(AlphaOverKeepAlpha, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(DepthTestNoWrite, 0); \
        SetRasterizerState(NoCull); \
    }

technique11 LinearGradient { SCREEN_PASS(LinearGradientPS) }
technique11 RadialGradient { SCREEN_PASS(RadialGradientPS) }
technique11 LinearGradientQuad { QUAD_PASS }
technique11 RadialGradientQuad { QUAD_PASS }
