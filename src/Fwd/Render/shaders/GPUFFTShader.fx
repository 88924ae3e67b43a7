// A complex FFT of FFT_SIZE points along every row or every column of a
// pair of textures (real part, imaginary part), the red, green and blue
// channels at once. One group transforms one line, one thread per element,
// all stages in group-shared memory; the butterfly texture gives each
// stage's input indices (bit-reversed in stage 0) and twiddle. Alpha passes
// through untouched.

#ifndef FFT_SIZE
#define FFT_SIZE 32
#endif

Texture2D<float4> TextureSourceR : TEXTURESOURCER;
Texture2D<float4> TextureSourceI : TEXTURESOURCEI;
Texture2D<float4> ButterflyTexture : BUTTERFLYTEXTURE;
uint ButterflyCount : BUTTERFLYCOUNT;
int IsRowPass : ISROWPASS;
RWTexture2D<float4> RWTextureTargetR : RWTEXTURETARGETR;
RWTexture2D<float4> RWTextureTargetI : RWTEXTURETARGETI;

// Two halves that the stages read from and write to in turn.
groupshared float3 gs_real[2 * FFT_SIZE];
groupshared float3 gs_imag[2 * FFT_SIZE];

uint2 LineTexel(uint element, uint lineIndex)
{
    return IsRowPass != 0 ? uint2(element, lineIndex) : uint2(lineIndex, element);
}

// direction +1 uses the twiddle as stored (e^-iθ), -1 its conjugate; the
// inverse halves every stage for a total scale of 1/N.
void TransformLine(uint j, uint lineIndex, float direction, float stageScale)
{
    const uint2 texel = LineTexel(j, lineIndex);
    const float4 real = TextureSourceR.Load(int3(texel, 0));
    const float4 imag = TextureSourceI.Load(int3(texel, 0));
    gs_real[j] = real.rgb;
    gs_imag[j] = imag.rgb;
    GroupMemoryBarrierWithGroupSync();

    uint from = 0;
    for (uint s = 0; s < ButterflyCount; ++s)
    {
        const float4 butterfly = ButterflyTexture.Load(int3(j, s, 0));
        const uint i0 = from + (uint)butterfly.x;
        const uint i1 = from + (uint)butterfly.y;
        const float wr = butterfly.z;
        const float wi = butterfly.w * direction;
        const float3 xr = gs_real[i1];
        const float3 xi = gs_imag[i1];
        const uint to = FFT_SIZE - from;
        gs_real[to + j] = (gs_real[i0] + wr * xr - wi * xi) * stageScale;
        gs_imag[to + j] = (gs_imag[i0] + wr * xi + wi * xr) * stageScale;
        GroupMemoryBarrierWithGroupSync();
        from = to;
    }

    RWTextureTargetR[texel] = float4(gs_real[from + j], real.a);
    RWTextureTargetI[texel] = float4(gs_imag[from + j], imag.a);
}

[numthreads(FFT_SIZE, 1, 1)]
void CSButterflyForward(uint3 group : SV_GroupID, uint j : SV_GroupIndex)
{
    TransformLine(j, group.y, 1.0, 1.0);
}

[numthreads(FFT_SIZE, 1, 1)]
void CSButterflyInverse(uint3 group : SV_GroupID, uint j : SV_GroupIndex)
{
    TransformLine(j, group.y, -1.0, 0.5);
}

technique11 ButterflySLMForward
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSButterflyForward())); }
}

technique11 ButterflySLMInverse
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSButterflyInverse())); }
}
