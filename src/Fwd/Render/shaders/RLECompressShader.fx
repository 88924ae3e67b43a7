// Run-length codes the lines of an image in the 24-bit line form of the
// animation movie codec: a skip byte of 1, then packets of either a run
// (code 256 - n, one colour, 2 <= n <= 120) or literals (code n, n colours,
// 1 <= n <= 64), then the end-of-line code 255. Colours are three bytes,
// red first; alpha is not coded. One thread per line writes its bytes (one
// byte per uint) into its own 8 * width slots; the lines' lengths are then
// summed into offsets, and every line is packed at its offset into a byte
// stream of uints, low byte first.

#define RLE_MAX_RUN 120
#define RLE_MAX_LITERAL 64
#define RLE_END_OF_LINE 255

uint ImageWidth : IMAGEWIDTH;
uint ImageHeight : IMAGEHEIGHT;
Texture2D<float4> InputBuffer : INPUTBUFFER;

RWStructuredBuffer<uint> RWLineRLEBuffer : RWLINERLEBUFFER;
RWStructuredBuffer<uint> RWLineRLELengthBuffer : RWLINERLELENGTHBUFFER;
RWStructuredBuffer<uint> RWLineRLEOffsetBuffer : RWLINERLEOFFSETBUFFER;
RWStructuredBuffer<uint> RWTotalSizeBuffer : RWTOTALSIZEBUFFER;
RWStructuredBuffer<uint> RWOutputBuffer : RWOUTPUTBUFFER;

StructuredBuffer<uint> LineRLEBuffer : LINERLEBUFFER;
StructuredBuffer<uint> LineRLELengthBuffer : LINERLELENGTHBUFFER;
StructuredBuffer<uint> LineRLEOffsetBuffer : LINERLEOFFSETBUFFER;

// Red, green and blue as bytes (saturated, truncated), packed 0xRRGGBB.
uint PixelColour(uint x, uint y)
{
    const float3 c = saturate(InputBuffer.Load(int3(x, y, 0)).rgb);
    const uint3 b = uint3(c * 255.0f);
    return (b.r << 16) | (b.g << 8) | b.b;
}

void PutByte(uint lineStart, inout uint position, uint value)
{
    RWLineRLEBuffer[lineStart + position] = value & 0xFF;
    position += 1;
}

void PutColour(uint lineStart, inout uint position, uint colour)
{
    PutByte(lineStart, position, colour >> 16);
    PutByte(lineStart, position, colour >> 8);
    PutByte(lineStart, position, colour);
}

void PutLiterals(uint lineStart, inout uint position, uint y, uint first, uint count)
{
    PutByte(lineStart, position, count);
    for (uint i = 0; i < count; ++i)
        PutColour(lineStart, position, PixelColour(first + i, y));
}

[numthreads(1, 1, 1)]
void CSCompressLines(uint3 id : SV_DispatchThreadID)
{
    const uint y = id.y;
    if (y >= ImageHeight)
        return;
    const uint lineStart = y * ImageWidth * 8;
    uint position = 0;
    PutByte(lineStart, position, 1);

    uint x = 0;
    uint literalStart = 0;
    while (x < ImageWidth)
    {
        const uint colour = PixelColour(x, y);
        uint n = 1;
        while (x + n < ImageWidth && n < RLE_MAX_RUN && PixelColour(x + n, y) == colour)
            n += 1;
        const uint pending = x - literalStart;
        if ((n >= 2 && pending > 0) || pending >= RLE_MAX_LITERAL)
        {
            PutLiterals(lineStart, position, y, literalStart, pending);
            literalStart = x;
        }
        if (n >= 2)
        {
            PutByte(lineStart, position, 256 - n);
            PutColour(lineStart, position, colour);
            literalStart = x + n;
        }
        x += n;
    }
    if (x > literalStart)
        PutLiterals(lineStart, position, y, literalStart, x - literalStart);
    PutByte(lineStart, position, RLE_END_OF_LINE);
    RWLineRLELengthBuffer[y] = position;
}

[numthreads(1, 1, 1)]
void CSGenerateLineOffsets()
{
    uint offset = 0;
    for (uint y = 0; y < ImageHeight; ++y)
    {
        RWLineRLEOffsetBuffer[y] = offset;
        offset += LineRLELengthBuffer[y];
    }
    RWTotalSizeBuffer[0] = offset;
}

// Bytes that share an output word with a neighbouring line are ORed in,
// since that line's thread writes the same word; the words wholly inside
// the line are stored.
[numthreads(1, 1, 1)]
void CSCompactLines(uint3 id : SV_DispatchThreadID)
{
    const uint y = id.y;
    if (y >= ImageHeight)
        return;
    const uint lineStart = y * ImageWidth * 8;
    const uint length = LineRLELengthBuffer[y];
    const uint offset = LineRLEOffsetBuffer[y];
    const uint end = offset + length;
    const uint wholeStart = min((offset + 3) & ~3u, end);
    const uint wholeEnd = max(end & ~3u, wholeStart);

    uint i = offset;
    for (; i < wholeStart; ++i)
        InterlockedOr(RWOutputBuffer[i >> 2], LineRLEBuffer[lineStart + i - offset] << ((i & 3) * 8));
    for (; i < wholeEnd; i += 4)
    {
        const uint s = lineStart + i - offset;
        RWOutputBuffer[i >> 2] = LineRLEBuffer[s] | (LineRLEBuffer[s + 1] << 8) | (LineRLEBuffer[s + 2] << 16) |
                                 (LineRLEBuffer[s + 3] << 24);
    }
    for (; i < end; ++i)
        InterlockedOr(RWOutputBuffer[i >> 2], LineRLEBuffer[lineStart + i - offset] << ((i & 3) * 8));
}

technique11 RLECompressLines
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSCompressLines())); }
}

technique11 GenerateLineOffsets
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateLineOffsets())); }
}

technique11 CompactLines
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSCompactLines())); }
}
