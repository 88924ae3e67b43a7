#include "D3D11/EmbeddedShaderSource.h"

namespace Halvenmark::D3D11 {

// One thread per destination texel: a 2 x 2 box of the level above it.
const char kGenerateMipsShaderSource[] = R"EFFECT(
Texture2D<float4> SrcTexture : SRCTEXTURE;
RWTexture2D<float4> DstTexture : RWDSTTEXTURE;
uint2 DstSize : DSTSIZE;
float2 SrcSize : SRCSIZE;

[numthreads(8, 8, 1)]
void BoxFilterCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= DstSize.x || id.y >= DstSize.y)
        return;
    // The texel under the destination texel's corner, in whole numbers:
    // floating-point x / size * source can land just below an integer (and
    // GPU division need not be exact), which would shift the box by one.
    uint2 sourceSize = uint2(max(SrcSize, float2(1, 1)));
    uint2 s = id.xy * sourceSize / DstSize;
    // A level one texel high or wide has no second row or column: the last
    // one is used again instead of reading past the level (the scratch
    // textures hold stale texels there).
    uint2 s1 = min(s + uint2(1, 1), sourceSize - uint2(1, 1));
    float4 sum = SrcTexture.Load(int3(s, 0)) + SrcTexture.Load(int3(s1.x, s.y, 0)) +
                 SrcTexture.Load(int3(s.x, s1.y, 0)) + SrcTexture.Load(int3(s1, 0));
    DstTexture[id.xy] = sum * 0.25;
}

technique11 GenerateMipBoxFilter
{
    pass P0
    {
        SetComputeShader(CompileShader(cs_5_0, BoxFilterCS()));
    }
}
)EFFECT";

} // namespace Halvenmark::D3D11
