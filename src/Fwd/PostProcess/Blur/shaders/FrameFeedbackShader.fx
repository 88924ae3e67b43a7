// Frame feedback: ghost copies blurred and offset one after another and
// summed with falling weights, a previous-frame image fed back through a
// scale, rotation and offset, and the composite of both over the input.

float2 InvViewportSize : INVVIEWPORTSIZE;
int ViewportWidth : VIEWPORTWIDTH;
float2 GhostOffset : GHOSTOFFSET;
float GhostAlpha : GHOSTALPHA = 0;
float GhostFeedback : GHOSTFEEDBACK = 0;
int NumGhosts : NUMGHOSTS = 0;
float PreviousFrameFeedback : PREVIOUSFRAMEFEEDBACK = 0;
float2 FeedbackScale : FEEDBACKSCALE = float2(1, 1);
float2 FeedbackOffset : FEEDBACKOFFSET;
float FeedbackRotation : FEEDBACKROTATION = 0;
float FeedbackBlend : FEEDBACKBLEND = 0;
float BlendAmount : BLENDAMOUNT = 1;

Texture2D<float4> InputBuffer : INPUTBUFFER;
Texture2D<float4> GhostBuffer : GHOSTBUFFER;
Texture2D<float4> PreviousFrameBuffer : PREVIOUSFRAMEBUFFER;

SamplerState LinearClamp { Filter = MIN_MAG_LINEAR_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
BlendState Accumulate
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

struct QuadVertex
{
    float3 position : POSITION;
};

struct QuadPixel
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

QuadPixel QuadVS(QuadVertex i)
{
    QuadPixel o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.uv = float2(0.5 * i.position.x + 0.5, -0.5 * i.position.y + 0.5);
    return o;
}

float2 TexelSize()
{
    uint width, height;
    InputBuffer.GetDimensions(width, height);
    return 1.0 / float2(max(width, 1u), max(height, 1u));
}

float4 BlurGhostPS(QuadPixel i) : SV_Target
{
    const float2 texel = TexelSize();
    const float2 centre = i.uv - GhostOffset;
    float3 sum = float3(0.0, 0.0, 0.0);
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x)
            sum += InputBuffer.SampleLevel(LinearClamp, centre + float2(x, y) * texel, 0).rgb;
    return float4(sum / 25.0, 1.0);
}

float4 AccumulateGhostPS(QuadPixel i) : SV_Target
{
    return float4(InputBuffer.SampleLevel(LinearClamp, i.uv, 0).rgb, 1.0) * GhostAlpha;
}

float4 UpdateGhostPS(QuadPixel i) : SV_Target
{
    const float4 s = InputBuffer.SampleLevel(LinearClamp, i.uv, 0);
    return float4(s.a > 0.0 ? s.rgb / s.a : s.rgb, 1.0);
}

// The previous frame where the feedback transform takes this pixel.
float4 FedBack(float2 uv)
{
    const float2 p = (uv * 2.0 - 1.0) * FeedbackScale;
    const float c = cos(FeedbackRotation);
    const float s = sin(FeedbackRotation);
    const float2 q = float2(p.x * c + p.y * s, -p.x * s + p.y * c) * 0.5 + FeedbackOffset + 0.5;
    return PreviousFrameBuffer.SampleLevel(LinearClamp, q, 0);
}

float4 UpdatePreviousFramePS(QuadPixel i) : SV_Target
{
    const float4 input = InputBuffer.SampleLevel(LinearClamp, i.uv, 0);
    // The 1/256 taken off makes the trail die away in 8-bit targets.
    return max(lerp(input, FedBack(i.uv), PreviousFrameFeedback) - 1.0 / 256.0, 0.0);
}

float4 UpdatePreviousFrameAdditivePS(QuadPixel i) : SV_Target
{
    const float4 v = InputBuffer.SampleLevel(LinearClamp, i.uv, 0) + FedBack(i.uv) * PreviousFrameFeedback;
    return v - saturate(1.0 - v) / 255.0;
}

float4 UpdatePreviousFrameMaxPS(QuadPixel i) : SV_Target
{
    const float4 v = max(FedBack(i.uv) * PreviousFrameFeedback, InputBuffer.SampleLevel(LinearClamp, i.uv, 0));
    return v - saturate(1.0 - v) / 255.0;
}

float4 ApplyFrameFeedbackPS(QuadPixel i) : SV_Target
{
    const int3 at = int3(int2(i.position.xy), 0);
    const float4 input = InputBuffer.Load(at);
    const float4 previous = PreviousFrameBuffer.Load(at);
    const float4 ghost = GhostBuffer.Load(at);
    const float4 b = lerp(input, previous, FeedbackBlend);
    const float4 c = max((b + ghost * GhostAlpha) / (GhostAlpha + 1.0) - 1.0 / 256.0, 0.0);
    return lerp(input, c, BlendAmount);
}

#define FRAME_FEEDBACK_PASS(ps, blend) \
    pass P0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, QuadVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(NoDepth, 0); \
        SetRasterizerState(NoCull); \
    }

technique11 BlurGhost { FRAME_FEEDBACK_PASS(BlurGhostPS, NoBlend) }
technique11 AccumulateGhost { FRAME_FEEDBACK_PASS(AccumulateGhostPS, Accumulate) }
technique11 UpdateGhost { FRAME_FEEDBACK_PASS(UpdateGhostPS, NoBlend) }
technique11 UpdatePreviousFrame { FRAME_FEEDBACK_PASS(UpdatePreviousFramePS, NoBlend) }
technique11 UpdatePreviousFrameAdditive { FRAME_FEEDBACK_PASS(UpdatePreviousFrameAdditivePS, NoBlend) }
technique11 UpdatePreviousFrameMax { FRAME_FEEDBACK_PASS(UpdatePreviousFrameMaxPS, NoBlend) }
technique11 ApplyFrameFeedback { FRAME_FEEDBACK_PASS(ApplyFrameFeedbackPS, NoBlend) }
