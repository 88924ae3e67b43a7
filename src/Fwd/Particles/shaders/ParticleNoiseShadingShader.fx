// Noise shading: every particle of the affected emitters reads animated
// fractal gradient noise (NUMOCTAVES octaves, LACUNARITY, GAIN) at a point
// chosen by INPUTCHANNEL:
//   0 position: its position in the placing node's space (as distance
//     shading measures it, through PARTICLETOPOSITIONTRANSFORM) x
//     NOISESCALE
//   1 life: (its normalised age x NOISESCALE, 0, 0)
//   2 life with random offset: as 1, moved along y and z by the particle's
//     own random numbers, so particles of one age differ
// with CURRENTTIME x ANIMATIONRATE as the fourth coordinate. The noise n
// gives the value v = saturate(0.5 + 0.5 x n x INTENSITYSCALE) and the
// colour NOISECOLOUR x v, which is blended in by COLOURBLENDMODE at
// COLOURBLENDAMOUNT with the falloff of the distance from the placing
// node's origin between INNERRADIUS and DISTANCESCALE at FALLOFFPOWER as
// the weight (ParticleShadingBlend.h). Particles of other emitters keep
// their shading colour.
// The particle records' hashes and value noise and the noise header's are
// the same functions under the same names; the particle ones are renamed
// here so that both headers can be read.
#define IRand ParticleIRand
#define NormalisedRand ParticleNormalisedRand
#define HashNoise ParticleHashNoise
#define HashNoise3f ParticleHashNoise3f
#define Noise3f ParticleNoise3f
#include "ParticleShaderStructures.h"
#undef IRand
#undef NormalisedRand
#undef HashNoise
#undef HashNoise3f
#undef Noise3f
#include "ParticleShadingBlend.h"
#include "PerlinShader.h"

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<uint2> DisplacementBuffer : DISPLACEMENTBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
RWStructuredBuffer<uint2> RWShadedColourBuffer : RWSHADEDCOLOURBUFFER : register(u0);

float4x4 ParticleToPosition : PARTICLETOPOSITIONTRANSFORM;
float4 NoiseColour : NOISECOLOUR;
float ColourBlendAmount : COLOURBLENDAMOUNT;
float DistanceScale : DISTANCESCALE;
float InnerRadius : INNERRADIUS;
float FalloffPower : FALLOFFPOWER;
float IntensityScale : INTENSITYSCALE;
float NoiseScale : NOISESCALE;
float Lacunarity : LACUNARITY;
float Gain : GAIN;
float AnimationRate : ANIMATIONRATE;
float CurrentTime : CURRENTTIME;
uint ColourBlendMode : COLOURBLENDMODE;
uint NumOctaves : NUMOCTAVES;
uint InputChannel : INPUTCHANNEL;
uint AffectorEmitterMask : AFFECTOREMITTERMASK;
uint NumParticles : NUMPARTICLES;

// More octaves than this add nothing a half float shows.
#define MAX_NOISE_OCTAVES 12

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateAffectorColours(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles || !ShadesEmitter(PropertyBuffer[i].m_materialIndex, AffectorEmitterMask))
        return;
    const float4 positionLife = PositionLifeBuffer[i];
    const float3 position = positionLife.xyz + UnpackHalf4(DisplacementBuffer[i]).xyz;
    const float3 local = mul(float4(position, 1.0), ParticleToPosition).xyz;
    const float weight = ShadingFalloff(length(local), InnerRadius, DistanceScale, FalloffPower);
    if (weight <= 0.0 && ColourBlendMode != 4)
        return;

    float3 at = local * NoiseScale;
    if (InputChannel != 0)
    {
        const float total = VelocityTimeBuffer[i].w;
        const float age = total > 0.0 ? saturate(1.0 - positionLife.w / total) : 0.0;
        at = float3(age * NoiseScale, 0.0, 0.0);
        if (InputChannel == 2)
            at.yz = float2(SignedRand(int(i) * 2), SignedRand(int(i) * 2 + 1)) * 64.0;
    }
    const int octaves = int(clamp(NumOctaves, 1u, uint(MAX_NOISE_OCTAVES)));
    const float n = PerlinFbm4D(float4(at, CurrentTime * AnimationRate), octaves, Lacunarity, Gain);
    const float value = saturate(0.5 + 0.5 * n * IntensityScale);
    const float4 s = UnpackHalf4(RWShadedColourBuffer[i]);
    RWShadedColourBuffer[i] = PackHalf4(BlendShadingColour(s, NoiseColour * value, weight, ColourBlendAmount,
                                                           ColourBlendMode));
}

technique11 GenerateAffectorColours
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateAffectorColours())); }
}
