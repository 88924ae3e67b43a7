// FFT Texture: a compute pass folds the 16 band values into a scrolling
// history of 256 columns by 128 rows (8 rows a band, Catmull-Rom across the
// bands, modulated by value noise, faded by the decay); the emit passes show
// the history with the newest column at the left edge and band 0 at the
// top. The MIDI Keyboard texture loads the same effect: its emit passes show
// note i's value in column floor(u x 128).
#include "GeneratorCommon.h"
#include "GeneratorRandom.h"

float4 ClearColour : CLEARCOLOUR = float4(1, 1, 1, 1);
float BlendAmount : BLENDAMOUNT = 1;
float GenerationTime : GENERATIONTIME = 0;
float FalloffRange : FALLOFFRANGE = 1;
int NumUpdateSteps : NUMUPDATESTEPS = 0;
float Decay : DECAY = 0;
Texture2D<float> BandTexture : BANDTEXTURE;
Texture2D<float> HistoryTexture : HISTORYTEXTURE;
RWTexture2D<float> RWHistoryTexture : RWHISTORYTEXTURE;

float FFTBand(int j)
{
    return (j < 0 || j > 15) ? 0.0 : BandTexture.Load(int3(j, 0, 0));
}

float FFTCatmullRom(float p0, float p1, float p2, float p3, float f)
{
    return p1 + f * (-0.5 * p0 + 0.5 * p2) + f * f * (p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3) +
           f * f * f * (-0.5 * p0 + 1.5 * p1 - 1.5 * p2 + 0.5 * p3);
}

// Lattice value noise with corner values 1 - H(n) / 2^30, in -1 .. 1.
float FFTCorner(int x, int y) { return 1.0 - float(GeneratorHash(x + 57 * y)) / 1073741824.0; }

float FFTValueNoise(float p, float q)
{
    float X = floor(p), Y = floor(q);
    float fx = p - X, fy = q - Y;
    int ix = int(X), iy = int(Y);
    float sx = fx * fx * (3.0 - 2.0 * fx);
    float sy = fy * fy * (3.0 - 2.0 * fy);
    float a = lerp(FFTCorner(ix, iy), FFTCorner(ix + 1, iy), sx);
    float b = lerp(FFTCorner(ix, iy + 1), FFTCorner(ix + 1, iy + 1), sx);
    return lerp(a, b, sy);
}

float FFTHistoryAt(int x, int y)
{
    if (x < 0 || y < 0 || x > 255 || y > 127)
        return 0.0;
    return HistoryTexture.Load(int3(x, y, 0));
}

[numthreads(8, 8, 1)]
void UpdateHistoryCS(uint3 id : SV_DispatchThreadID)
{
    int x = int(id.x), y = int(id.y);
    float b = float(y) / 8.0;
    int i = int(b);
    float f = b - float(i);
    float B = FFTCatmullRom(FFTBand(i - 1), FFTBand(i), FFTBand(i + 1), FFTBand(i + 2), f);
    float N = 0.0;
    float octave = 1.0;
    for (int k = 0; k < 5; ++k)
    {
        N += FFTValueNoise(float(y) * octave / 16.0, 20.0 * octave * GenerationTime) / (2.0 * octave);
        octave *= 2.0;
    }
    float s = (1.0 + 0.5 * N) * B;
    float old = FFTHistoryAt(x - NumUpdateSteps, y);
    if (NumUpdateSteps > 0)
        old *= exp(-(Decay * 0.05) * float(NumUpdateSteps) / 240.0);
    RWHistoryTexture[id.xy] = x <= NumUpdateSteps ? s : old;
}

float FFTHistoryColumn(int x, int y0, float fy)
{
    return FFTCatmullRom(FFTHistoryAt(x, y0 - 1), FFTHistoryAt(x, y0), FFTHistoryAt(x, y0 + 1),
                         FFTHistoryAt(x, y0 + 2), fy);
}

float FFTHistoryValue(float2 uv)
{
    float px = max(uv.x * FalloffRange * 256.0 - 0.5, 0.0);
    float py = max(uv.y * 128.0 - 0.5, 0.0);
    int x0 = int(px), y0 = int(py);
    float fx = px - float(x0), fy = py - float(y0);
    return saturate(lerp(FFTHistoryColumn(x0, y0, fy), FFTHistoryColumn(x0 + 1, y0, fy), fx));
}

float4 EmitFFTPS2D(GeneratorPixel2D i) : SV_Target
{
    return GeneratorColourStage(FFTHistoryValue(i.uv), ClearColour, BlendAmount);
}

float4 EmitFFTPS3D(GeneratorPixel3D i) : SV_Target
{
    return GeneratorColourStage(FFTHistoryValue(i.uvw.xy), ClearColour, BlendAmount);
}

float MIDINoteValue(float u)
{
    int column = clamp(int(floor(u * 128.0)), 0, 127);
    return saturate(BandTexture.Load(int3(column, 0, 0)));
}

float4 EmitMIDIPS2D(GeneratorPixel2D i) : SV_Target
{
    return GeneratorColourStage(MIDINoteValue(i.uv.x), ClearColour, BlendAmount);
}

float4 EmitMIDIPS3D(GeneratorPixel3D i) : SV_Target
{
    return GeneratorColourStage(MIDINoteValue(i.uvw.x), ClearColour, BlendAmount);
}

technique11 UpdateHistory
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, UpdateHistoryCS())); }
}

technique11 EmitFFT2D { GENERATOR_PASS_2D(EmitFFTPS2D) }
technique11 EmitFFT3D { GENERATOR_PASS_3D(EmitFFTPS3D) }
technique11 EmitMIDI2D { GENERATOR_PASS_2D(EmitMIDIPS2D) }
technique11 EmitMIDI3D { GENERATOR_PASS_3D(EmitMIDIPS3D) }
