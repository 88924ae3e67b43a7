// Re-maps the camera's image onto output rectangles: each output pixel of a
// node's rectangle takes the colour that the camera sees at the matching
// point of the node's quad, so the quad's face fills the rectangle with the
// camera's perspective undone per pixel. Also draws the quad as a wireframe.

float4x4 World : WORLD;
float4x4 ViewProjection : VIEWPROJECTION;
float BorderSize : BORDERSIZE = 0.05;
float4x4 OutputTransform : OUTPUTTRANSFORM;
Texture2D InputBuffer : INPUTBUFFER;
// Read only by "ApplyMappingOutsideArea", which the node picks while an
// outside-area image is bound: an unbound texture does not read as
// transparent black on every device.
Texture2D OutsideAreaTexture : OUTSIDEAREATEXTURE;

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

// Where the camera's image holds the quad point; true where the point lies
// beyond the image and its border band, or at or behind the eye.
bool CameraImagePoint(float4 q, out float2 uv)
{
    bool behind = q.w <= 0.0;
    // Such a point is outside anyway; a finite divisor keeps its uv finite.
    float w = behind ? 1.0 : q.w;
    uv = float2(0.5 * q.x / w + 0.5, -0.5 * q.y / w + 0.5);
    return behind || uv.x >= 1.0 + BorderSize || uv.y >= 1.0 + BorderSize || uv.x <= -BorderSize ||
           uv.y <= -BorderSize;
}

// Without an outside-area image the pass reads one texture per pixel and
// selects. A branch around a second read would not save it: a device that
// shades pixels in masked groups runs both sides of a branch whose
// condition varies across the group, so the other read costs every pixel.
float4 MappingPS(MappingOut i) : SV_Target
{
    float2 uv;
    bool outside = CameraImagePoint(i.cameraClip, uv);
    float4 colour = InputBuffer.SampleLevel(LinearBorderSampler, uv, 0);
    return outside ? float4(0, 0, 0, 0) : colour;
}

float4 MappingOutsideAreaPS(MappingOut i) : SV_Target
{
    float2 uv;
    if (CameraImagePoint(i.cameraClip, uv))
        return OutsideAreaTexture.SampleLevel(LinearClampSampler, 0.5 * i.quadPoint + 0.5, 0);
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

technique11 ApplyMappingOutsideArea
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, MappingVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, MappingOutsideAreaPS()));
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
