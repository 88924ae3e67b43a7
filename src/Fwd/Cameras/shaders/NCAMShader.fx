// The hardware tracking camera's live-image composite and lens distortion.
// One triangle covers the viewport; its position p is the clip position and
// c = (p.x * 0.5 + 0.5, 0.5 - p.y * 0.5) the texture coordinate.
//   "UndistortImage": the distortion map, read half a texel inwards, names
//   for each pixel where in the rendered image it looks.
//   "CompositeColour": the live colour image with red and blue exchanged
//   (it arrives blue first).
//   "CompositeColourWithDepth": the same colour, with the depth that the
//   live depth image's view-space distance has under the camera projection,
//   so the live picture is depth-tested against the rendered scene.

float4x4 Projection : PROJECTION;
float2 DistortImageInvSize : DISTORTIMAGEINVSIZE;

Texture2D RenderedImage : RENDEREDIMAGE;
Texture2D DepthImage : DEPTHIMAGE;
Texture2D DistortImage : DISTORTIMAGE;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; AlphaToCoverageEnable = FALSE; };
DepthStencilState DepthState { DepthEnable = TRUE; DepthFunc = LESS_EQUAL; DepthWriteMask = ALL; StencilEnable = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState DefaultRasterState { FillMode = SOLID; CullMode = NONE; ScissorEnable = FALSE; };

struct TriangleIn
{
    float3 position : POSITION;
};

struct TriangleOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

TriangleOut TriangleVS(TriangleIn i)
{
    TriangleOut o;
    o.position = float4(i.position.xy, 1.0, 1.0);
    o.uv = float2(i.position.x * 0.5 + 0.5, 0.5 - i.position.y * 0.5);
    return o;
}

float4 UndistortImagePS(TriangleOut i) : SV_Target
{
    float2 s = i.uv * (1.0 - DistortImageInvSize) + DistortImageInvSize * 0.5;
    float2 d = DistortImage.SampleLevel(LinearClampSampler, s, 0).xy;
    return RenderedImage.SampleLevel(LinearClampSampler, d, 0);
}

float4 CompositeColourPS(TriangleOut i) : SV_Target
{
    return RenderedImage.SampleLevel(LinearClampSampler, i.uv, 0).zyxw;
}

float4 CompositeColourWithDepthPS(TriangleOut i, out float depth : SV_Depth) : SV_Target
{
    float z = DepthImage.SampleLevel(LinearClampSampler, i.uv, 0).x;
    depth = (z * Projection[2][2] + Projection[3][2]) / (z * Projection[2][3] + Projection[3][3]);
    return RenderedImage.SampleLevel(LinearClampSampler, i.uv, 0).zyxw;
}

#define NCAM_PASS(ps, depthState) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, TriangleVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(depthState, 0); \
        SetRasterizerState(DefaultRasterState); \
    }

technique11 UndistortImage { NCAM_PASS(UndistortImagePS, NoDepthState) }
technique11 CompositeColour { NCAM_PASS(CompositeColourPS, DepthState) }
technique11 CompositeColourWithDepth { NCAM_PASS(CompositeColourWithDepthPS, DepthState) }
