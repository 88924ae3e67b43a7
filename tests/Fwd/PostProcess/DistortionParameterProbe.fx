// Shows what the noise and distortion effects handed their effect, one
// value group per pixel of row 0 (unset values read -7):
//   0: technique (1 points, 2 interpolated, 3 RGB, 4 time filtered,
//      5 RGB distortion, 6 distortion), SEQUENCEINDEX, FSEQUENCEINDEX,
//      NOISETIME
//   1: ATTACK, DECAY, USELINES, RGBNOISE
//   2: PIXELNOISEAMOUNT, PIXELNOISESCALE
//   3: MASKIMAGEAMOUNT, DISTORTAMOUNT
//   4: NOISEAMOUNT, NOISESCALE, NOISEINTENSITY, ANIMATIONRATE
//   5: BLOCKINESS, DISTORTIONAMOUNT, FRAMEGLITCHAMOUNT, TIMEGLITCHAMOUNT
//   6: RANDOMTABLE entries 0 and 13, RANDOMTABLE2 entry 0, the mask's red
//   7: SINESCALE, NOISESCALE, DISTORTYSCALE, SPEED
//   8: AMOUNT

uint SequenceIndex : SEQUENCEINDEX = 7;
float FSequenceIndex : FSEQUENCEINDEX = -7;
float NoiseTime : NOISETIME = -7;
float Attack : ATTACK = -7;
float Decay : DECAY = -7;
uint UseLines : USELINES = 7;
uint RgbNoise : RGBNOISE = 7;
float2 PixelNoiseAmount : PIXELNOISEAMOUNT = float2(-7, -7);
float2 PixelNoiseScale : PIXELNOISESCALE = float2(-7, -7);
float MaskImageAmount : MASKIMAGEAMOUNT = -7;
float3 DistortAmount : DISTORTAMOUNT = float3(-7, -7, -7);
float NoiseAmount : NOISEAMOUNT = -7;
float NoiseScaleValue : NOISESCALE = -7;
float NoiseIntensity : NOISEINTENSITY = -7;
float AnimationRate : ANIMATIONRATE = -7;
float Blockiness : BLOCKINESS = -7;
float DistortionAmount : DISTORTIONAMOUNT = -7;
float FrameGlitchAmount : FRAMEGLITCHAMOUNT = -7;
float TimeGlitchAmount : TIMEGLITCHAMOUNT = -7;
float SineScale : SINESCALE = -7;
float DistortYScale : DISTORTYSCALE = -7;
float Speed : SPEED = -7;
float Amount : AMOUNT = -7;

Texture2D<float> RandomTable : RANDOMTABLE;
Texture2D<float> RandomTable2 : RANDOMTABLE2;
Texture2D<float4> MaskImage : MASKIMAGE;

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

float4 ProbeVS(float3 position : POSITION) : SV_Position
{
    return float4(position.xy, 0.0, 1.0);
}

float4 Show(float4 position, float technique)
{
    const int x = int(position.x);
    if (x == 0)
        return float4(technique, float(SequenceIndex), FSequenceIndex, NoiseTime);
    if (x == 1)
        return float4(Attack, Decay, float(UseLines), float(RgbNoise));
    if (x == 2)
        return float4(PixelNoiseAmount, PixelNoiseScale);
    if (x == 3)
        return float4(MaskImageAmount, DistortAmount);
    if (x == 4)
        return float4(NoiseAmount, NoiseScaleValue, NoiseIntensity, AnimationRate);
    if (x == 5)
        return float4(Blockiness, DistortionAmount, FrameGlitchAmount, TimeGlitchAmount);
    if (x == 6)
        return float4(RandomTable.Load(int3(0, 0, 0)), RandomTable.Load(int3(13, 0, 0)),
                      RandomTable2.Load(int3(0, 0, 0)), MaskImage.Load(int3(0, 0, 0)).r);
    if (x == 7)
        return float4(SineScale, NoiseScaleValue, DistortYScale, Speed);
    return float4(Amount, 0, 0, 0);
}

float4 PointsPS(float4 p : SV_Position) : SV_Target { return Show(p, 1.0); }
float4 InterpolatedPS(float4 p : SV_Position) : SV_Target { return Show(p, 2.0); }
float4 RgbNoisePS(float4 p : SV_Position) : SV_Target { return Show(p, 3.0); }
float4 TimeFilteredPS(float4 p : SV_Position) : SV_Target { return Show(p, 4.0); }
float4 RgbDistortPS(float4 p : SV_Position) : SV_Target { return Show(p, 5.0); }
float4 DistortPS(float4 p : SV_Position) : SV_Target { return Show(p, 6.0); }

#define PROBE_TECHNIQUE(name, ps)                                                   \
    technique11 name                                                                \
    {                                                                               \
        pass p0                                                                     \
        {                                                                           \
            SetVertexShader(CompileShader(vs_5_0, ProbeVS()));                      \
            SetGeometryShader(NULL);                                                \
            SetPixelShader(CompileShader(ps_5_0, ps()));                            \
            SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);                 \
            SetDepthStencilState(NoDepth, 0);                                       \
            SetRasterizerState(NoCull);                                             \
        }                                                                           \
    }

PROBE_TECHNIQUE(ApplyNoise, PointsPS)
PROBE_TECHNIQUE(ApplyNoiseInterpolated, InterpolatedPS)
PROBE_TECHNIQUE(ApplyRGBNoise, RgbNoisePS)
PROBE_TECHNIQUE(ApplyTimeFilteredNoise, TimeFilteredPS)
PROBE_TECHNIQUE(ApplyRGBDistort, RgbDistortPS)
PROBE_TECHNIQUE(ApplyDistort, DistortPS)
