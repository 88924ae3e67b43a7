// Rebuilds a two-channel frame from its QRV16 planes: a downsampled plane of
// one texel per 8 x 8 block and, per block, one byte per pixel holding two
// 4-bit corrections of the bilinear blend between the block's four corner
// texels, scaled by the local range of those corners.

#define QRV_BLOCK_SIZE 8

struct QRT2Block
{
    uint m_entries[16];
};

Texture2D<float4> DownsampledTexture : DOWNSAMPLETEXTURE;
StructuredBuffer<QRT2Block> BlockBuffer : BLOCKBUFFER;
RWTexture2D<float2> RWOutputTexture : RWOUTPUTTEXTURE;

// A corner outside the plane reads as zero.
float4 LoadPlaneTexel(int2 position, uint2 size)
{
    if (position.x < 0 || position.y < 0 || uint(position.x) >= size.x || uint(position.y) >= size.y)
        return float4(0, 0, 0, 0);
    return DownsampledTexture.Load(int3(position, 0));
}

[numthreads(QRV_BLOCK_SIZE, QRV_BLOCK_SIZE, 1)]
void CS_DecompressBlocks(uint3 groupId : SV_GroupID, uint3 pixel : SV_DispatchThreadID)
{
    uint2 size;
    DownsampledTexture.GetDimensions(size.x, size.y);
    const uint numBlocksX = size.x;
    const uint blockIndex = groupId.y * numBlocksX + groupId.x;
    const int2 g = int2(groupId.xy);
    const uint2 s = pixel.xy - groupId.xy * QRV_BLOCK_SIZE;
    const float2 f = float2(s) / QRV_BLOCK_SIZE;

    const float4 c00 = LoadPlaneTexel(g, size);
    const float4 c10 = LoadPlaneTexel(g + int2(1, 0), size);
    const float4 c01 = LoadPlaneTexel(g + int2(0, 1), size);
    const float4 c11 = LoadPlaneTexel(g + int2(1, 1), size);
    const float4 highest = max(max(c00, c10), max(c01, c11));
    const float4 lowest = min(min(c00, c10), min(c01, c11));
    const float4 range = highest - lowest;
    const float4 base = lerp(lerp(c00, c10, f.x), lerp(c01, c11, f.x), f.y);

    const uint bitIndex = (s.y * QRV_BLOCK_SIZE + s.x) * 8;
    const uint bits = BlockBuffer[blockIndex].m_entries[bitIndex / 32] >> (bitIndex % 32);
    const float2 e = float2(bits & 15, (bits >> 4) & 15);
    const float2 correction = ((e / 16.0) * 2.0 - 1.0) * range.xy;

    RWOutputTexture[pixel.xy] = base.xy + correction;
}

technique11 DecompressBlocks
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_DecompressBlocks())); }
}
