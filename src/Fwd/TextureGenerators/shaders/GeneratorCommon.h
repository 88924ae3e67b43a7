// What every texture generator effect shares: the parameters the generator
// base binds, the 2D vertex stage over the plane quad, the 3D vertex and
// slice stages that draw one instance of the quad into each slice of a
// volume, the pass states and the colour stage most generators end with.
//
// Texture coordinates: u runs from 0 at the left to 1 at the right; v from 0
// at the top row to 1 at the bottom row (GeneratorVS2D), or from 0 at the
// bottom row to 1 at the top row (GeneratorVS2DUp, for the noise effects).
// In 3D, w = instance index / depth, so slice i receives w = i / D.
#ifndef GENERATOR_COMMON_H
#define GENERATOR_COMMON_H

float4x4 WorldInverse : WORLDINVERSE;
float4 BaseColour : BASECOLOUR = float4(1, 1, 1, 1);
float3 NoiseAspect : NOISEASPECT = float3(1, 1, 1);
float3 InvGridSize : INVGRIDSIZE = float3(1, 1, 1);
int UseColourRamp : USECOLOURRAMP = 0;
Texture2D ColourRampTexture : COLOURRAMPTEXTURE;
int BlendModeUsesAlpha : BLENDMODEUSESALPHA = 1;
int BlendModeMultiply : BLENDMODEMLTIPLY = 0;

BlendState CurrentBlendState;
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState DefaultRasterState { CullMode = NONE; FillMode = SOLID; };

SamplerState GeneratorRampSampler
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

struct GeneratorPixel2D
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

struct GeneratorCorner3D
{
    float4 position : SV_Position;
    float3 uvw : TEXCOORD0;
    float slice : TEXCOORD1;
};

struct GeneratorPixel3D
{
    float4 position : SV_Position;
    float3 uvw : TEXCOORD0;
    nointerpolation uint slice : SV_RenderTargetArrayIndex;
};

float2 GeneratorUvDown(float2 p) { return float2(0.5 * p.x + 0.5, 0.5 - 0.5 * p.y); }
float2 GeneratorUvUp(float2 p) { return float2(0.5 * p.x + 0.5, 0.5 * p.y + 0.5); }

GeneratorPixel2D GeneratorVS2D(GeneratorVertex i)
{
    GeneratorPixel2D o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.uv = GeneratorUvDown(i.position.xy);
    return o;
}

GeneratorPixel2D GeneratorVS2DUp(GeneratorVertex i)
{
    GeneratorPixel2D o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.uv = GeneratorUvUp(i.position.xy);
    return o;
}

GeneratorCorner3D GeneratorVS3D(GeneratorVertex i, uint instance : SV_InstanceID)
{
    GeneratorCorner3D o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.uvw = float3(GeneratorUvDown(i.position.xy), float(instance) * InvGridSize.z);
    o.slice = float(instance);
    return o;
}

GeneratorCorner3D GeneratorVS3DUp(GeneratorVertex i, uint instance : SV_InstanceID)
{
    GeneratorCorner3D o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.uvw = float3(GeneratorUvUp(i.position.xy), float(instance) * InvGridSize.z);
    o.slice = float(instance);
    return o;
}

// Sends each triangle to the slice of its instance.
[maxvertexcount(3)]
void GeneratorSliceGS(triangle GeneratorCorner3D input[3], inout TriangleStream<GeneratorPixel3D> stream)
{
    for (uint k = 0; k < 3; ++k)
    {
        GeneratorPixel3D o;
        o.position = input[k].position;
        o.uvw = input[k].uvw;
        o.slice = uint(input[k].slice + 0.001);
        stream.Append(o);
    }
}

// The colour of pattern value v with the generator colour c and amount a:
// the ramp at v (its alpha times a), else c with v·a in alpha when the
// blend mode reads alpha, else c scaled by v·a.
float4 GeneratorColourStage(float v, float4 c, float a)
{
    if (UseColourRamp == 1)
    {
        float4 ramp = ColourRampTexture.SampleLevel(GeneratorRampSampler, float2(v, 0.5), 0);
        return float4(ramp.rgb, ramp.a * a);
    }
    if (BlendModeUsesAlpha == 1)
        return float4(c.rgb, c.a * v * a);
    return float4(c.rgb * v * a, c.a);
}

// The point of pattern space a 2D pixel maps to.
float4 GeneratorPatternPoint(float2 p) { return mul(float4(p, 0.0, 1.0), WorldInverse); }
float4 GeneratorPatternPoint3D(float3 p) { return mul(float4(p, 1.0), WorldInverse); }

#define GENERATOR_PASS_STATES \
    SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF); \
    SetDepthStencilState(NoDepthState, 0); \
    SetRasterizerState(DefaultRasterState);

// The one pass of a generator technique:
//   technique11 EmitThing2D { GENERATOR_PASS_2D(ThingPS2D) }
#define GENERATOR_PASS_2D_WITH(vs, ps) \
    pass P0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, vs())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        GENERATOR_PASS_STATES \
    }

#define GENERATOR_PASS_3D_WITH(vs, ps) \
    pass P0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, vs())); \
        SetGeometryShader(CompileShader(gs_5_0, GeneratorSliceGS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        GENERATOR_PASS_STATES \
    }

#define GENERATOR_PASS_2D(ps) GENERATOR_PASS_2D_WITH(GeneratorVS2D, ps)
#define GENERATOR_PASS_3D(ps) GENERATOR_PASS_3D_WITH(GeneratorVS3D, ps)

#endif
