// Digital block glitches: runs of square blocks show a displaced,
// posterised and recoloured copy of the held frame. Each record XORs its
// flag bits into the blocks it covers, so two equal records on one block
// cancel.
#define BLOCK_GLITCH_VALUE(s) GlitchHash(13u * (s) + 7u)
#define BLOCK_GLITCH_MARK(r, texel) InterlockedXor(RWBlockInfoTexture[texel], (r).value)

RWTexture2D<uint> RWBlockInfoTexture : RWBLOCKINFOTEXTURE;

#include "BlockGlitchCommon.h"

Texture2D<uint> BlockInfoTexture : BLOCKINFOTEXTURE;
float4x4 ColourMatrix : CCMATRIX;

float4 CopyToScreenPS(PostProcessVertexOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const float4 input = InputBuffer.Load(int3(p, 0));
    const int bs = max(BlockSizeInt, 1);
    const int2 b = p / bs;
    const uint v = BlockInfoTexture.Load(int3(b, 0));
    if (v == 0u)
        return input;
    const int2 d = int2(int(float(GlitchHash(17u * v + 3u)) * DisplaceAmount * 500.0 / 2147483648.0),
                        int(float(GlitchHash(37u * v + 7u)) * DisplaceAmount * 100.0 / 2147483648.0));
    const float4 c = HoldTarget.Load(int3(WrapPixel(p + d), 0));
    const float noise = GlitchUnit(uint(b.y * bs + b.x)) * 2.0 - 1.0;
    const float levels = float(1u << ((v >> 16) & 7u)) + 1.0;
    const float3 q = floor((c.rgb + 0.07 * noise) * levels * 0.8) / levels;
    const float3 mask = float3((v >> 1) & 1u, (v >> 2) & 1u, (v >> 3) & 1u);
    const uint lift = (v >> 4) & 7u;
    float3 colour = q * mask;
    if (lift != 7u)
        colour += 0.8 * float3(lift & 1u, (lift >> 1) & 1u, (lift >> 2) & 1u);
    if ((v >> 7) & 1u)
        colour = frac(colour);
    if ((v >> 8) & 1u)
        colour = c.rgb;
    const float3 graded = mul(float4(colour, 1.0), ColourMatrix).rgb;
    return max(PostProcessBlend(input, float4(graded, input.a)), 0.0);
}

technique11 UpdateGlitchValues { GLITCH_COMPUTE_PASS(UpdateGlitchValuesCS) }
technique11 GenerateGlitchValues { GLITCH_COMPUTE_PASS(GenerateGlitchValuesCS) }
technique11 UpdateBlocks { GLITCH_COMPUTE_PASS(UpdateBlocksCS) }
technique11 CopyToScreen { GLITCH_DRAW_PASS(CopyToScreenPS) }
