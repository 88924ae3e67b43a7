// One step of a Gray-Scott reaction-diffusion on a 2D field: the chemical
// concentrations (a, b) live in a state grid of two floats; the feed rate
// and the seeding follow the brightness of a parameter image (black
// without one). The field's colour becomes a grey pattern of b. Cells
// outside the grid read as 0.

float Amount : AMOUNT;
float CurrentTime : CURRENTTIME;
int Counter : COUNTER;

Texture2D<float4> ColourTarget : COLOURTARGET;
Texture2D<float4> BlurredColourTarget : BLURREDCOLOURTARGET;
Texture2D<float4> ParameterBuffer : PARAMETERBUFFER;

SamplerState LinearClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

BlendState NoBlend { BlendEnable[0] = FALSE; BlendEnable[1] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullState { CullMode = NONE; FillMode = SOLID; };

struct ReactionDiffusionVertex
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct ReactionDiffusionPixel
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

struct ReactionDiffusionTargets
{
    float4 colour : SV_Target0;
    float4 state : SV_Target1;
};

ReactionDiffusionPixel ReactionDiffusionVS(ReactionDiffusionVertex i)
{
    ReactionDiffusionPixel o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.uv = float2(0.5 * i.position.x + 0.5, 0.5 - 0.5 * i.position.y);
    return o;
}

float2 StateAt(int2 p)
{
    uint w, h;
    BlurredColourTarget.GetDimensions(w, h);
    if (p.x < 0 || p.y < 0 || p.x >= int(w) || p.y >= int(h))
        return float2(0.0, 0.0);
    return BlurredColourTarget.Load(int3(p, 0)).xy;
}

static const float kDiffusionA = 0.128;
static const float kDiffusionB = 0.064;
static const float kFeedPlusKill = 0.096;
static const float kStepScale = 1.5;

ReactionDiffusionTargets ReactionDiffusionPS(ReactionDiffusionPixel i)
{
    const int2 p = int2(i.position.xy);
    const float2 ab = StateAt(p);
    const float2 lap = StateAt(p + int2(-1, 0)) + StateAt(p + int2(1, 0)) + StateAt(p + int2(0, -1)) +
                       StateAt(p + int2(0, 1)) - 4.0 * ab;
    const float r = ab.x * ab.y * ab.y;
    const float3 parameter = ParameterBuffer.SampleLevel(LinearClampSampler, i.uv, 0.0).rgb;
    const float m = (parameter.r + parameter.g + parameter.b) / 3.0;
    const float feed = 0.035 - 0.0014 * (1.0 - m);
    const float a = ab.x + kStepScale * (kDiffusionA * lap.x - r + feed * (1.0 - ab.x)) - 0.001 * m;
    const float b = ab.y + kStepScale * (kDiffusionB * lap.y + r - kFeedPlusKill * ab.y) + 0.006 * m;
    const float t = saturate((b - 0.1) * 3.3333333);
    const float grey = t * t * (3.0 - 2.0 * t);
    ReactionDiffusionTargets o;
    o.colour = float4(grey, grey, grey, 1.0);
    o.state = float4(a, b, 0.0, 1.0);
    return o;
}

technique11 Affect2D
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, ReactionDiffusionVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ReactionDiffusionPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(NoCullState);
    }
}
