// The stages the two noise effects share: the full-screen quad with v
// running up the image (0 at the bottom row), its instanced form for
// volumes with each instance routed to its own slice, the generator
// colour stage and the states every generator pass draws with.
#ifndef HALVENMARK_NOISE_GENERATOR_STAGES_H
#define HALVENMARK_NOISE_GENERATOR_STAGES_H

float3 InvGridSize : INVGRIDSIZE;
uint UseColourRamp : USECOLOURRAMP;
Texture2D ColourRampTexture : COLOURRAMPTEXTURE;
uint BlendModeUsesAlpha : BLENDMODEUSESALPHA;
uint BlendModeMultiply : BLENDMODEMLTIPLY;

// Set by the node to the render manager's state for its blend mode.
BlendState CurrentBlendState;
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState DefaultRasterState { CullMode = NONE; FillMode = SOLID; };

SamplerState ColourRampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

struct GeneratorVertex
{
    float3 position : POSITION;
    float2 texCoord : TEXCOORD0;
};

struct GeneratorPixel
{
    float4 position : SV_Position;
    float3 uvw : TEXCOORD0;
};

struct GeneratorSliceCorner
{
    float4 position : SV_Position;
    float3 uvw : TEXCOORD0;
    uint slice : TEXCOORD1;
};

struct GeneratorSlicePixel
{
    float4 position : SV_Position;
    float3 uvw : TEXCOORD0;
    nointerpolation uint slice : SV_RenderTargetArrayIndex;
};

GeneratorPixel NoiseVS2D(GeneratorVertex i)
{
    GeneratorPixel o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.uvw = float3(0.5 * i.position.x + 0.5, 0.5 * i.position.y + 0.5, 0.0);
    return o;
}

// Instance n draws slice n at w = n / depth.
GeneratorSliceCorner NoiseVS3D(GeneratorVertex i, uint instance : SV_InstanceID)
{
    GeneratorSliceCorner o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.uvw = float3(0.5 * i.position.x + 0.5, 0.5 * i.position.y + 0.5, float(instance) * InvGridSize.z);
    o.slice = instance;
    return o;
}

[maxvertexcount(3)]
void GeneratorSliceGS(triangle GeneratorSliceCorner input[3], inout TriangleStream<GeneratorSlicePixel> stream)
{
    for (uint k = 0; k < 3; ++k)
    {
        GeneratorSlicePixel o;
        o.position = input[k].position;
        o.uvw = input[k].uvw;
        o.slice = input[k].slice;
        stream.Append(o);
    }
}

// The colour of a pattern value v in the generator colour c at amount a:
// through the colour ramp when one is bound, else in alpha for the blend
// modes that weigh by alpha, else in the colour channels.
float4 GeneratorColour(float v, float4 c, float a)
{
    if (UseColourRamp != 0)
    {
        float4 ramp = ColourRampTexture.SampleLevel(ColourRampSampler, float2(v, 0.5), 0.0);
        return float4(ramp.rgb, ramp.a * a);
    }
    if (BlendModeUsesAlpha != 0)
        return float4(c.rgb, c.a * v * a);
    return float4(c.rgb * (v * a), c.a);
}

#define HM_NOISE_GENERATOR_PASSES(name2D, name3D, ps2D, ps3D)                                                          \
    technique11 name2D                                                                                                 \
    {                                                                                                                  \
        pass P0                                                                                                        \
        {                                                                                                              \
            SetVertexShader(CompileShader(vs_5_0, NoiseVS2D()));                                                       \
            SetGeometryShader(NULL);                                                                                   \
            SetPixelShader(CompileShader(ps_5_0, ps2D()));                                                             \
            SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);                                          \
            SetDepthStencilState(NoDepthState, 0);                                                                     \
            SetRasterizerState(DefaultRasterState);                                                                    \
        }                                                                                                              \
    }                                                                                                                  \
    technique11 name3D                                                                                                 \
    {                                                                                                                  \
        pass P0                                                                                                        \
        {                                                                                                              \
            SetVertexShader(CompileShader(vs_5_0, NoiseVS3D()));                                                       \
            SetGeometryShader(CompileShader(gs_5_0, GeneratorSliceGS()));                                              \
            SetPixelShader(CompileShader(ps_5_0, ps3D()));                                                             \
            SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);                                          \
            SetDepthStencilState(NoDepthState, 0);                                                                     \
            SetRasterizerState(DefaultRasterState);                                                                    \
        }                                                                                                              \
    }

#endif
