// Re-maps the camera's image onto output rectangles: each output pixel of a
// node's rectangle takes the colour that the camera sees at the matching
// point of the node's quad, so the quad's face fills the rectangle with the
// camera's perspective undone per pixel. Also draws the quad as a wireframe.

float4x4 World : WORLD;
float4x4 ViewProjection : VIEWPROJECTION;
float BorderSize : BORDERSIZE = 0.05;
float4x4 OutputTransform : OUTPUTTRANSFORM;
Texture2D InputBuffer : INPUTBUFFER;
Texture2D OutsideAreaTexture : OUTSIDEAREATEXTURE;
// 1 while an outside-area image is bound. An unbound texture does not read
// as transparent black on every device, so the shader does not sample it.
int OutsideAreaBound : OUTSIDEAREABOUND = 0;

SamplerState LinearBorderSampler
{
    Filter = MIN_MAG_LINEAR_MIP_POINT;
    AddressU = BORDER;
    AddressV = BORDER;
    BorderColor = float4(0, 0, 0, 0);
};
SamplerState LinearClampSampler { Filter = MIN_MAG_LINEAR_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState DefaultRasterState { FillMode = SOLID; CullMode = NONE; };
RasterizerState GeometryRasterState { FillMode = WIREFRAME; CullMode = NONE; };

struct QuadIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct MappingOut
{
    float4 position : SV_Position;
    float2 quadPoint : TEXCOORD0;
    // The quad point in the camera's clip space. It is an affine function
    // of the quad point, which is affine across the output rectangle, so
    // interpolating it is exact; only the divide is per pixel.
    float4 cameraClip : TEXCOORD1;
};

MappingOut MappingVS(QuadIn i)
{
    MappingOut o;
    o.position = mul(float4(i.position.xy, 0.0, 1.0), OutputTransform);
    // Seen from the camera the quad's face is mirrored in x.
    o.quadPoint = float2(-i.position.x, i.position.y);
    o.cameraClip = mul(mul(float4(o.quadPoint, 0.0, 1.0), World), ViewProjection);
    return o;
}

float4 MappingPS(MappingOut i) : SV_Target
{
    float4 q = i.cameraClip;
    // A point at or behind the eye is in no part of the camera's image.
    bool behind = q.w <= 0.0;
    float2 uv = float2(0.5 * q.x / q.w + 0.5, -0.5 * q.y / q.w + 0.5);
    bool outside = behind || uv.x >= 1.0 + BorderSize || uv.y >= 1.0 + BorderSize || uv.x <= -BorderSize ||
                   uv.y <= -BorderSize;
    if (outside)
    {
        if (OutsideAreaBound == 0)
            return float4(0, 0, 0, 0);
        return OutsideAreaTexture.SampleLevel(LinearClampSampler, 0.5 * i.quadPoint + 0.5, 0);
    }
    return InputBuffer.SampleLevel(LinearBorderSampler, uv, 0);
}

float4 GeometryVS(QuadIn i) : SV_Position
{
    return mul(mul(float4(i.position.xy, 0.0, 1.0), World), ViewProjection);
}

float4 GeometryPS() : SV_Target
{
    return float4(1, 1, 1, 0.5);
}

technique11 ApplyMapping
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, MappingVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, MappingPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 RenderGeometry
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, GeometryVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, GeometryPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(GeometryRasterState);
    }
}
