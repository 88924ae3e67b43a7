// Fractal gradient noise written into images and volumes: a sum of
// NUMOCTAVES octaves of improved noise from the shared lookup textures,
// each LACUNARITY times the frequency and GAIN times the amplitude of the
// one before, the first at amplitude 0.5, offset by 0.5 so that the sum
// centres on grey. WORLD places the noise space; time moves along the
// third axis of the 2D noise and the fourth of the volume's. Values below
// NOISETHRESHOLD become 0; values are not clamped.
//   EmitNoise2D: an image, (u, v) scaled by NOISEASPECT so that cells stay
//     square, v running up the image.
//   EmitNoise3D: every slice of a volume.
#include "PerlinShader.h"
#include "GeneratorCommon.h"

float4x4 World : WORLD;
float4 NoiseColour : NOISECOLOUR;
float Amount : AMOUNT;
float NoiseScale : NOISESCALE;
float NoiseThreshold : NOISETHRESHOLD;
float Lacunarity : LACUNARITY;
float Gain : GAIN;
float AnimationSpeed : ANIMATIONSPEED;
float GenerationTime : GENERATIONTIME;
int NumOctaves : NUMOCTAVES;

HM_DEFINE_OCTAVE_SUM(FractalNoise3, float3, PerlinNoise, 0.5, n)
HM_DEFINE_OCTAVE_SUM(FractalNoise4, float4, PerlinNoise4D, 0.5, n)

float FractalValue(float sum)
{
    const float value = sum + 0.5;
    return value < NoiseThreshold ? 0.0 : value;
}

// The colour stage, except that Multiply fades the pattern to white where
// the amount is 0, so the multiplied image keeps its colour there.
float4 FractalColour(float value)
{
    if (BlendModeMultiply == 1 && UseColourRamp != 1)
        return 1.0 + Amount * (NoiseColour * value - 1.0);
    return GeneratorColourStage(value, NoiseColour, Amount);
}

float4 FractalNoise2DPS(GeneratorPixel2D i) : SV_Target
{
    float3 p = float3(i.uv.x * NoiseAspect.x, i.uv.y * NoiseAspect.y, GenerationTime + 0.5) * NoiseScale;
    p = mul(float4(p, 1.0), World).xyz;
    return FractalColour(FractalValue(FractalNoise3(p, NumOctaves, Lacunarity, Gain)));
}

float4 FractalNoise3DPS(GeneratorPixel3D i) : SV_Target
{
    float3 p = i.uvw * NoiseAspect * NoiseScale;
    p = mul(float4(p, 1.0), World).xyz;
    const float q = (GenerationTime + 0.5) * NoiseScale;
    return FractalColour(FractalValue(FractalNoise4(float4(p, q), NumOctaves, Lacunarity, Gain)));
}

technique11 EmitNoise2D { GENERATOR_PASS_2D_WITH(GeneratorVS2DUp, FractalNoise2DPS) }
technique11 EmitNoise3D { GENERATOR_PASS_3D_WITH(GeneratorVS3DUp, FractalNoise3DPS) }
