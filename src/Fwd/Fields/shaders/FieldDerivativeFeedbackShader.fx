// Rewrites a 2D field's velocities from the gradient of its brightness:
// each step keeps a tenth of the old velocity and adds the gradient of the
// colour's length (a Sobel-like stencil, +y the next texel row), weighted by
// how far the cell's brightness is above a small threshold; below it the
// force reverses. Cells outside the grid read as black.

float Amount : AMOUNT;
float CurrentTime : CURRENTTIME;
int Counter : COUNTER;

Texture2D<float4> ColourTarget : COLOURTARGET;
Texture2D<float4> VelocityTarget : VELOCITYTARGET;

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullState { CullMode = NONE; FillMode = SOLID; };

struct DerivativeFeedbackVertex
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct DerivativeFeedbackPixel
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

DerivativeFeedbackPixel DerivativeFeedbackVS(DerivativeFeedbackVertex i)
{
    DerivativeFeedbackPixel o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.uv = float2(0.5 * i.position.x + 0.5, 0.5 - 0.5 * i.position.y);
    return o;
}

float3 ColourAt(int2 p)
{
    uint w, h;
    ColourTarget.GetDimensions(w, h);
    if (p.x < 0 || p.y < 0 || p.x >= int(w) || p.y >= int(h))
        return float3(0.0, 0.0, 0.0);
    return ColourTarget.Load(int3(p, 0)).rgb;
}

float BrightnessAt(int2 p) { return length(ColourAt(p)); }

float4 DerivativeFeedbackPS(DerivativeFeedbackPixel i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const float gx = 2.0 * (BrightnessAt(p + int2(1, 0)) - BrightnessAt(p + int2(-1, 0))) +
                     0.6 * (BrightnessAt(p + int2(1, 1)) + BrightnessAt(p + int2(1, -1)) -
                            BrightnessAt(p + int2(-1, -1)) - BrightnessAt(p + int2(-1, 1)));
    const float gy = 2.0 * (BrightnessAt(p + int2(0, 1)) - BrightnessAt(p + int2(0, -1))) +
                     0.6 * (BrightnessAt(p + int2(1, 1)) + BrightnessAt(p + int2(-1, 1)) -
                            BrightnessAt(p + int2(1, -1)) - BrightnessAt(p + int2(-1, -1)));
    const float3 c = ColourAt(p);
    const float w = 0.77 * (c.r + c.g + c.b) - 0.1;
    const float2 v = VelocityTarget.Load(int3(p, 0)).xy;
    return float4(0.1 * v.x + w * gx * Amount, 0.1 * v.y + w * gy * Amount, 0.0, 1.0);
}

technique11 Affect2D
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, DerivativeFeedbackVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, DerivativeFeedbackPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(NoCullState);
    }
}
