// The cylindrical camera's conversion: the strip of four views a quarter
// turn apart (headings 0, a quarter, a half and three quarters, left to
// right) becomes one image of a full turn around the camera's vertical
// axis; horizontally by the tangent of the angle from each view's centre,
// vertically as it is.

int FaceOffset : FACEOFFSET;
int InvertX : INVERTX;
int InvertY : INVERTY;

TextureCube<float4> SourceCubeMap : SOURCECUBEMAP;
Texture2D<float4> InputTarget : INPUTTARGET;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend
{
    AlphaToCoverageEnable = FALSE;
    BlendEnable[0] = FALSE;
    BlendEnable[1] = FALSE;
    BlendEnable[2] = FALSE;
    BlendEnable[3] = FALSE;
};
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState DefaultRasterState { FillMode = SOLID; CullMode = NONE; DepthBias = 0; ScissorEnable = FALSE; };

static const float kPi = 3.14159265358979;

struct ScreenIn
{
    float3 position : POSITION;
};

struct ScreenOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

// (u, v) from the clip position; v = 1 is the top edge of the output.
ScreenOut ScreenVS(ScreenIn i)
{
    ScreenOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.uv = (i.position.xy + 1.0) * 0.5;
    if (InvertX != 0)
        o.uv.x = 1.0 - o.uv.x;
    if (InvertY != 0)
        o.uv.y = 1.0 - o.uv.y;
    return o;
}

// Section q is view q of the strip; t runs from -1 to 1 across the quarter
// turn it covers, so neighbouring sections meet at the same strip column.
float4 ConvertToCylindricalPS(ScreenOut i) : SV_Target
{
    float lambda = (2.0 * i.uv.x - 1.0) * kPi;
    float x = sin(lambda);
    float z = cos(lambda);
    float q;
    float t;
    if (abs(z) < abs(x))
    {
        q = x > 0.0 ? 1.0 : 3.0;
        t = z / x;
    }
    else
    {
        q = z > 0.0 ? 2.0 : 0.0;
        t = -x / z;
    }
    return InputTarget.SampleLevel(LinearClampSampler, float2((q + 0.5 + 0.5 * t) / 4.0, 1.0 - i.uv.y), 0);
}

technique11 ConvertToCylindrical
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, ScreenVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ConvertToCylindricalPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}
