// A fan of GGX (Trowbridge-Reitz) importance-sampled directions around the
// node's +Z axis, one line per Hammersley sample, drawn without a vertex
// buffer: vertex 2s is the origin in white, vertex 2s + 1 the unit direction
// of sample s in the value of the distribution there.

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float4x4 WorldView : WORLDVIEW;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 Projection : PROJECTION;
float4x4 ViewInverse : VIEWINVERSE;
float4x4 ViewProjection : VIEWPROJECTION;
// The GGX alpha: the square of the roughness.
float RoughnessValue : ROUGHNESSVALUE;
uint SampleCount : SAMPLECOUNT;

static const float kPi = 3.14159265358979;
// What the distribution's peak tends to as alpha goes to 0: a stand-in for
// its infinite value, large enough to saturate any target.
static const float kSharpPeak = 3.18309881e18;

BlendState AlphaBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = SRC_ALPHA;
    DestBlendAlpha = INV_SRC_ALPHA;
    BlendOpAlpha = ADD;
};
DepthStencilState DepthTestNoWrite { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; };

struct LineVertex
{
    float4 m_position : SV_Position;
    float4 m_colour : COLOR0;
};

// The bits of s mirrored about the binary point: the second Hammersley
// coordinate.
float RadicalInverse(uint s)
{
    return float(reversebits(s)) * 2.3283064365386963e-10;
}

LineVertex RayTestLinesVS(uint vertexId : SV_VertexID)
{
    LineVertex output;
    float3 position = float3(0.0, 0.0, 0.0);
    float4 colour = float4(1.0, 1.0, 1.0, 1.0);
    if ((vertexId & 1) != 0)
    {
        const uint s = vertexId / 2;
        const float a = RoughnessValue;
        const float u1 = float(s) / float(max(SampleCount, 1u));
        const float u2 = RadicalInverse(s);
        // At alpha 0 the first sample is 0 / 0: the distribution is then a
        // spike along the axis, so that sample points along +Z too.
        const float denominator = u1 + a * (1.0 - u1);
        const float cosThetaSquared = denominator > 0.0 ? saturate(u1 / denominator) : 1.0;
        const float cosTheta = sqrt(cosThetaSquared);
        const float sinTheta = sqrt(1.0 - cosThetaSquared);
        const float phi = 2.0 * kPi * u2;
        position = float3(sinTheta * cos(phi), sinTheta * sin(phi), cosTheta);
        const float d = cosThetaSquared * (a - 1.0) + 1.0;
        const float value = a > 0.0 ? a / (kPi * d * d) : kSharpPeak;
        colour = float4(value, value, value, 1.0);
    }
    output.m_position = mul(float4(position, 1.0), WorldViewProjection);
    output.m_colour = colour;
    return output;
}

float4 RayTestLinesPS(LineVertex input) : SV_Target
{
    return input.m_colour;
}

technique11 RenderLines
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, RayTestLinesVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RayTestLinesPS()));
        SetBlendState(AlphaBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestNoWrite, 0);
        SetRasterizerState(NoCull);
    }
}
