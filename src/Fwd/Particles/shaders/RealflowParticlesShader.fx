// Realflow particles as camera-facing sprites. Each point carries its
// position and its age along its track (0 at birth, 1 at the end, negative
// for an unused point); the age fades the sprite in and out and picks its
// colour between the start, mid and end colours.

float4x4 WorldView : WORLDVIEW;
float4x4 Projection : PROJECTION;
float ParticleSize : PARTICLESIZE = 1.0;
float ParticleAlpha : PARTICLEALPHA = 1.0;
float4 ParticleColour0 : PARTICLECOLOUR0 = float4(1, 1, 1, 1);
float4 ParticleColour1 : PARTICLECOLOUR1 = float4(1, 1, 1, 1);
float4 ParticleColour2 : PARTICLECOLOUR2 = float4(1, 1, 1, 1);
Texture2D ParticleTexture : PARTICLETEXTURE;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

// Premultiplied colour over what is there; alpha accumulates.
BlendState PremultipliedBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState DepthTestOnlyState { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS; };
RasterizerState NoCullRasterState { FillMode = SOLID; CullMode = NONE; };

struct PointIn
{
    float3 position : POSITION;
    float age : TEXCOORD0;
};

struct PointOut
{
    float4 viewPosition : TEXCOORD0;
    float4 colour : TEXCOORD1;
    float halfSize : TEXCOORD2;
};

struct SpriteOut
{
    float4 position : SV_Position;
    float4 colour : TEXCOORD0;
    float2 uv : TEXCOORD1;
};

PointOut VSRenderPoints(PointIn i)
{
    PointOut o;
    o.viewPosition = mul(float4(i.position, 1.0), WorldView);
    const float a = i.age;
    // In over the first 3 % of the track, out over the last 20 %.
    float f = a < 0.03 ? a * 33.333332 : (a > 0.8 ? 1.0 - (a - 0.8) * 5.0 : 1.0);
    f = max(f, 0.0);
    const float s = f * f * (3.0 - 2.0 * f);
    float4 colour = a < 0.5 ? lerp(ParticleColour0, ParticleColour1, 2.0 * a)
                            : lerp(ParticleColour1, ParticleColour2, 2.0 * a - 1.0);
    colour.a *= ParticleAlpha * s;
    o.colour = colour;
    o.halfSize = a < 0.0 ? 0.0 : ParticleSize * s * 0.01;
    return o;
}

[maxvertexcount(4)]
void GSRenderPoints(point PointOut p[1], inout TriangleStream<SpriteOut> stream)
{
    if (!(p[0].colour.a > 1e-7) || !(p[0].halfSize > 1e-5))
        return;
    const float h = p[0].halfSize;
    const float2 corners[4] = {float2(-h, h), float2(h, h), float2(-h, -h), float2(h, -h)};
    const float2 uvs[4] = {float2(0, 1), float2(1, 1), float2(0, 0), float2(1, 0)};
    [unroll]
    for (uint c = 0; c < 4; ++c)
    {
        SpriteOut o;
        o.position = mul(float4(p[0].viewPosition.xy + corners[c], p[0].viewPosition.z, 1.0), Projection);
        o.colour = p[0].colour;
        o.uv = uvs[c];
        stream.Append(o);
    }
}

float4 PSRenderPoints(SpriteOut i) : SV_Target
{
    const float4 c = ParticleTexture.Sample(LinearClampSampler, i.uv) * i.colour;
    return float4(c.rgb * c.a, c.a);
}

technique11 RenderPoints
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VSRenderPoints()));
        SetGeometryShader(CompileShader(gs_5_0, GSRenderPoints()));
        SetPixelShader(CompileShader(ps_5_0, PSRenderPoints()));
        SetBlendState(PremultipliedBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestOnlyState, 0);
        SetRasterizerState(NoCullRasterState);
    }
}
