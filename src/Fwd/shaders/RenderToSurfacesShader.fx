// Projects what the render-to-surfaces views saw back onto the surfaces of
// the main layer: each sample with a surface takes the colour the views
// show at its world position, weighted by how squarely and how centrally
// each view sees it; or, for the cube mode, the cube's colour in the
// sample's direction from the origin.
//
// The layer's buffers come in two forms: plain textures for single-sample
// layers and per-sample textures for multisampled ones. A multisample
// variable cannot read a plain texture, so RENDERLAYERNUMMULTISAMPLES picks.

float4x4 ViewInverse : VIEWINVERSE;
float RenderLayerMultiViewWidth : RENDERLAYERMULTIVIEWWIDTH;
float RenderLayerMultiViewHeight : RENDERLAYERMULTIVIEWHEIGHT;
float2 RenderLayerInvSize : RENDERLAYERINVSIZE;
bool UseWorldSpacePositionBuffer : USEWORLDSPACEPOSITIONBUFFER;
float4x4 MultiProjectionTransforms[12] : MULTIPROJECTIONS;
float4x4 MultiViewInverseTransforms[12] : MULTIVIEWINVERSETRANSFORMS;
float4 Interocculuar360ParamsAll : INTEROCCULAR360PARAMSALL;
uint LayerSamples : RENDERLAYERNUMMULTISAMPLES;

uint FaceOffsetX : FACEOFFSETX;
uint FaceOffsetY : FACEOFFSETY;
uint RTTNumMultiViews : RTTNUMMULTIVIEWS;
float4x4 RTTViewProjections[12] : RTTVIEWPROJECTIONS;
float4 RTTEyePositions[12] : RTTEYEPOSITIONS;
float4 RTTEyePosition : RTTTEYEPOSITION;

Texture2D RTTTexture : RTTTEXTURE;
TextureCube RTTCubeTexture : RTTCUBETEXTURE;
// The rendered views, always resolved to one sample before they are read.
Texture2D<float4> RTTColourBufferMS : RTTCOLOURBUFFERMS;

Texture2D<float4> ColourBuffer : COLOURBUFFER;
Texture2D<float4> NormalBuffer : NORMALBUFFER;
Texture2D<float> DepthBuffer : DEPTHBUFFER;
Texture2D<float4> CompositeBuffer : COMPOSITEBUFFER;
Texture2D<float4> WorldSpacePositionBuffer : WORLDSPACEPOSITIONBUFFER;
Texture2DMS<float4> ColourBufferMS : COLOURBUFFERMS;
Texture2DMS<float4> NormalBufferMS : NORMALBUFFERMS;
Texture2DMS<float> DepthBufferMS : DEPTHBUFFERMS;
Texture2DMS<float4> CompositeBufferMS : COMPOSITEBUFFERMS;
Texture2DMS<float4> WorldSpacePositionBufferMS : WORLDSPACEPOSITIONBUFFERMS;

SamplerState LinearClampSampler { Filter = MIN_MAG_LINEAR_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };
SamplerState PointClampSampler { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; AlphaToCoverageEnable = FALSE; };
DepthStencilState DepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState DefaultRasterState { FillMode = SOLID; CullMode = NONE; };

struct QuadIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct QuadOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

QuadOut QuadVS(QuadIn i)
{
    QuadOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.uv = float2(0.5 * i.position.x + 0.5, -0.5 * i.position.y + 0.5);
    return o;
}

// One sample of the main layer.
struct LayerSample
{
    float4 composite;
    float4 colour;
    float4 normal;
    float depth;
    float4 worldPosition;
};

LayerSample ReadLayerSample(int2 pixel, uint s)
{
    LayerSample o;
    if (max(LayerSamples, 1u) <= 1)
    {
        int3 at = int3(pixel, 0);
        o.composite = CompositeBuffer.Load(at);
        o.colour = ColourBuffer.Load(at);
        o.normal = NormalBuffer.Load(at);
        o.depth = DepthBuffer.Load(at);
        o.worldPosition = WorldSpacePositionBuffer.Load(at);
    }
    else
    {
        o.composite = CompositeBufferMS.Load(pixel, s);
        o.colour = ColourBufferMS.Load(pixel, s);
        o.normal = NormalBufferMS.Load(pixel, s);
        o.depth = DepthBufferMS.Load(pixel, s);
        o.worldPosition = WorldSpacePositionBufferMS.Load(pixel, s);
    }
    return o;
}

// The sample's world position: stored, or rebuilt from depth through the
// projection of the view the pixel belongs to (views lie four to a row).
float3 SampleWorldPosition(int2 pixel, LayerSample layer)
{
    if (UseWorldSpacePositionBuffer)
        return layer.worldPosition.xyz;
    uint k = uint(float(pixel.x) / RenderLayerMultiViewWidth) +
             4 * uint(float(pixel.y) / RenderLayerMultiViewHeight);
    k = min(k, 11u);
    float2 inView = float2(fmod(float(pixel.x), RenderLayerMultiViewWidth),
                           fmod(float(pixel.y), RenderLayerMultiViewHeight)) + 0.5;
    float2 uv = inView * RenderLayerInvSize;
    float2 ndc = float2(2.0 * uv.x - 1.0, -(2.0 * uv.y - 1.0));
    float4x4 P = MultiProjectionTransforms[k];
    float d = layer.depth;
    bool perspective = P[3][3] < 0.9;
    float z = perspective ? P[3][2] / (d - P[2][2]) : d / P[2][2] - P[3][2];
    float3 viewPosition;
    if (P[3][3] < 0.95)
        viewPosition = float3((z * ndc.x - z * P[2][0]) / P[0][0], (z * ndc.y - z * P[2][1]) / P[1][1], z);
    else
        viewPosition = float3((ndc.x - z * P[2][0]) / P[0][0], (ndc.y - z * P[2][1]) / P[1][1], z);
    float3 r = mul(float4(viewPosition, 1.0), MultiViewInverseTransforms[k]).xyz;
    if (k >= 6)
    {
        // The second eye of a stereo panorama sees from beside the first.
        float4 I = Interocculuar360ParamsAll;
        float dist = length(r);
        float3 t = normalize(float3(-r.z, 0.0, r.x));
        r = r - I.x * clamp((I.y - dist) * I.z, -1.0, I.w) * t;
    }
    return mul(float4(r, 1.0), ViewInverse).xyz;
}

float4 ApplyToSurfacesPS(QuadOut i, uint s : SV_SampleIndex) : SV_Target
{
    int2 pixel = int2(i.position.xy);
    LayerSample layer = ReadLayerSample(pixel, s);
    float4 c = layer.composite;
    if (layer.colour.a <= 0.0)
        return c;
    float3 n = normalize(2.0 * layer.normal.xyz - 1.0);
    float3 p = SampleWorldPosition(pixel, layer);

    uint views = min(RTTNumMultiViews, 12u);
    float3 colourSum = float3(0, 0, 0);
    float weightSum = 0.00001;
    for (uint v = 0; v < views; ++v)
    {
        float facing = saturate(dot(normalize(RTTEyePositions[v].xyz - p), n));
        float4 q = mul(float4(p, 1.0), RTTViewProjections[v]);
        float sx = 0.5 * q.x / q.w + 0.5;
        float ty = 0.5 * q.y / q.w + 0.5;
        float edge = min(min(sx, 1.0 - sx), min(ty, 1.0 - ty));
        float w = saturate(100.0 * q.w) * saturate(1000.0 * edge) * min(20.0 * facing, 1.0);
        // The views lie side by side across the texture.
        float2 at = float2((float(v) + sx) / float(views), 1.0 - ty);
        colourSum += w * RTTTexture.SampleLevel(LinearClampSampler, at, 0).rgb;
        weightSum += w;
    }
    float3 projected = colourSum / weightSum;
    float amount = min(10.0 * weightSum, 1.0) * c.a;
    return float4(c.rgb + amount * (projected - c.rgb), c.a);
}

float4 ApplyCubeToSurfacesPS(QuadOut i, uint s : SV_SampleIndex) : SV_Target
{
    int2 pixel = int2(i.position.xy);
    LayerSample layer = ReadLayerSample(pixel, s);
    float4 c = layer.composite;
    float3 d = normalize(SampleWorldPosition(pixel, layer));
    float4 cube = RTTCubeTexture.SampleLevel(LinearClampSampler, d, 0);
    return c + c.a * (cube - c);
}

float4 CopyToCubeMapPS(QuadOut i) : SV_Target
{
    int2 at = int2(i.position.xy) + int2(FaceOffsetX, FaceOffsetY);
    return RTTColourBufferMS.Load(int3(at, 0));
}

#define SURFACES_PASS(ps) \
    pass P0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, QuadVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(DepthState, 0); \
        SetRasterizerState(DefaultRasterState); \
    }

technique11 ApplyToSurfaces { SURFACES_PASS(ApplyToSurfacesPS) }
technique11 ApplyCubeToSurfaces { SURFACES_PASS(ApplyCubeToSurfacesPS) }
technique11 CopyToCubeMap { SURFACES_PASS(CopyToCubeMapPS) }
