// Digital chroma glitches: the same runs of blocks as the block glitch,
// each adding its displacement to the blocks it covers, shift the colour
// channels of the image apart there. Additions commute, so overlapping
// records give the same sum in any order.
#define BLOCK_GLITCH_VALUE(s) asuint(float(GlitchHash(17u * (s) + 3u)) * 2.0 / 2147483648.0 - 1.0)
#define BLOCK_GLITCH_MARK(r, texel)                                                          \
    {                                                                                        \
        const float shift = asfloat((r).value);                                              \
        InterlockedAdd(RWBlockInfoXTexture[texel], int(shift * DisplaceAmount * 100.0));     \
        InterlockedAdd(RWBlockInfoYTexture[texel], int(shift * DisplaceAmount * 20.0));      \
    }

RWTexture2D<int> RWBlockInfoXTexture : RWBLOCKINFOXTEXTURE;
RWTexture2D<int> RWBlockInfoYTexture : RWBLOCKINFOYTEXTURE;

#include "BlockGlitchCommon.h"

Texture2D<int> BlockInfoXTexture : BLOCKINFOXTEXTURE;
Texture2D<int> BlockInfoYTexture : BLOCKINFOYTEXTURE;
float GlitchLevelBlend : GLITCHLEVELBLEND = 0.5;

// The held image at p + d and at p - d / 4 (towards zero), or nothing to
// shift where the block has no displacement.
bool ShiftedPair(int2 p, out float4 a, out float4 b)
{
    const int2 block = p / max(BlockSizeInt, 1);
    const int2 d = int2(BlockInfoXTexture.Load(int3(block, 0)), BlockInfoYTexture.Load(int3(block, 0)));
    a = float4(0, 0, 0, 0);
    b = a;
    if (d.x == 0 && d.y == 0)
        return false;
    a = HoldTarget.Load(int3(WrapPixel(p + d), 0));
    b = HoldTarget.Load(int3(WrapPixel(p - d / 4), 0));
    return true;
}

float4 Finish(float4 input, float3 colour)
{
    return max(PostProcessBlend(input, float4(colour, input.a)), 0.0);
}

float4 CopyToScreenPS(PostProcessVertexOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const float4 input = InputBuffer.Load(int3(p, 0));
    float4 a, b;
    return ShiftedPair(p, a, b) ? Finish(input, float3(a.r, b.g, b.b)) : input;
}

float4 CopyToScreenLumSplitPS(PostProcessVertexOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const float4 input = InputBuffer.Load(int3(p, 0));
    float4 a, b;
    return ShiftedPair(p, a, b) ? Finish(input, lerp(a.rgb, b.rgb, GlitchLevelBlend)) : input;
}

float4 CopyToScreenAllPS(PostProcessVertexOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const float4 input = InputBuffer.Load(int3(p, 0));
    float4 a, b;
    return ShiftedPair(p, a, b) ? Finish(input, a.rgb) : input;
}

technique11 UpdateGlitchValues { GLITCH_COMPUTE_PASS(UpdateGlitchValuesCS) }
technique11 GenerateGlitchValues { GLITCH_COMPUTE_PASS(GenerateGlitchValuesCS) }
technique11 UpdateBlocks { GLITCH_COMPUTE_PASS(UpdateBlocksCS) }
technique11 CopyToScreen { GLITCH_DRAW_PASS(CopyToScreenPS) }
technique11 CopyToScreenLumSplit { GLITCH_DRAW_PASS(CopyToScreenLumSplitPS) }
technique11 CopyToScreenAll { GLITCH_DRAW_PASS(CopyToScreenAllPS) }
