// The system's own video codec. A frame is a stream of 32-bit words: an
// eight-word header (width, height, the three table offsets, the luma
// bit-field bytes, the chroma words, the frame's bytes), the byte offset of
// each block row's luma bits, the word offset of each 16x16 chroma block's
// record group, one control word per 4x4 luma block, the record groups, and
// the luma bit fields, each block row starting on a word boundary.
//
// Luma: per 4x4 block a 12-bit minimum and maximum and, per pixel row, 1 to
// 4 bits a pixel. Chroma (BT.601 Cb, Cr): two byte endpoints and 2-bit
// indices at 4x4 samples, the block coded at 16x16 when that is close
// enough, else per 8x8 quadrant, else per 4x4 sub-block.
//
// Every read of the frame is clamped to its buffer and every write checked
// against it, so a damaged frame decodes to a damaged picture, never to a
// stray memory access. No loop runs more than a block row (1,024 blocks at
// 4096 pixels) or a frame's block rows.

float ErrorThreshold : ERRORTHRESHOLD;
uint TextureSizeX : TEXTURESIZEX;
uint TextureSizeY : TEXTURESIZEY;
uint NumBlocksX : NUMBLOCKSX;
uint NumBlocksY : NUMBLOCKSY;
uint NumChromaBlocksX : NUMCHROMABLOCKSX;
uint NumChromaBlocksY : NUMCHROMABLOCKSY;
uint StepSize : STEPSIZE;
uint LumaControlDataOffset : LUMACONTROLDATAOFFSET;
uint ChromaDataOffset : CHROMADATAOFFSET;
uint ChromaOffsetDataOffset : CHROMAOFFSETDATAOFFSET;

Texture2D<float4> InputTexture : INPUTTEXTURE;

// Encoder scratch: per luma block its control word and 64 bits; per chroma
// level (S = 1, 2, 4) per 4S x 4S block (endpoints, indices, 0, accepted).
RWTexture2D<uint> RWControlWordTexture : RWCONTROLWORDTEXTURE : register(u5);
RWTexture2D<uint2> RWBitfieldTexture : RWBITFIELDTEXTURE : register(u6);
RWTexture2D<uint4> RWChromaTexture : RWCHROMATEXTURE : register(u7);
Texture2D<uint> ControlWordTexture : CONTROLWORDTEXTURE;
Texture2D<uint2> BitfieldTexture : BITFIELDTEXTURE;
Texture2D<uint4> ChromaTexture0 : CHROMATEXTURE0;
Texture2D<uint4> ChromaTexture1 : CHROMATEXTURE1;
Texture2D<uint4> ChromaTexture2 : CHROMATEXTURE2;
RWStructuredBuffer<uint> RWChromaCountBuffer : RWCHROMACOUNTBUFFER : register(u1);
RWTexture2D<uint> RWChromaOffsetBuffer : RWCHROMAOFFSETBUFFER : register(u2);
RWStructuredBuffer<uint> RWRowBitCountBuffer : RWROWBITCOUNTBUFFER : register(u3);
RWStructuredBuffer<uint2> RWRowOffsetCountBuffer : RWROWOFFSETCOUNTBUFFER : register(u4);
RWStructuredBuffer<uint> RWOutputByteStream : RWOUTPUTBYTESTREAM : register(u0);

// Decoder. Its planes share slots with encoder scratch that no decoder
// pass binds: a pass has at most eight writable resources.
StructuredBuffer<uint> OutputByteStream : OUTPUTBYTESTREAM;
RWTexture2D<float2> RWChromaOutputTexture : RWCHROMAOUTPUTTEXTURE : register(u5) <string Format = "R16G16_FLOAT";>;
RWTexture2D<float> RWOutputTexture : RWOUTPUTTEXTURE : register(u7) <string Format = "R16_FLOAT";>;
Texture2D<float> LumaOutputTexture : LUMAOUTPUTTEXTURE;
Texture2D<float2> ChromaOutputTexture : CHROMAOUTPUTTEXTURE;

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState DefaultRasterState { CullMode = NONE; FillMode = SOLID; ScissorEnable = FALSE; };

#define HEADER_WORDS 8

// ---- colour model ----

float3 InputPixel(int2 p)
{
    const int2 last = int2(int(TextureSizeX) - 1, int(TextureSizeY) - 1);
    // Float targets may hold values outside 0..1; the 12-bit and byte
    // fields have no room for them.
    return saturate(InputTexture.Load(int3(clamp(p, int2(0, 0), last), 0)).rgb);
}

float LumaOf(float3 c)
{
    return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}

float2 ChromaOf(float3 c)
{
    const float y = LumaOf(c);
    return float2((c.b - y) * 0.5642202 + 0.5, (c.r - y) * 0.7130081 + 0.5);
}

// ---- bit fields ----

uint BitsOfControl(uint control)
{
    uint bits = 0;
    for (uint r = 0; r < 4; ++r)
        bits += 4 * (((control >> (24 + 2 * r)) & 3) + 1);
    return bits;
}

void PutBits(inout uint2 field, uint position, uint value, uint count)
{
    if (position < 32)
    {
        field.x |= value << position;
        if (position + count > 32)
            field.y |= value >> (32 - position);
    }
    else
    {
        field.y |= value << (position - 32);
    }
}

uint TakeBits(uint2 field, uint position, uint count)
{
    uint value;
    if (position >= 32)
        value = field.y >> (position - 32);
    else if (position == 0)
        value = field.x;
    else
        value = (field.x >> position) | (field.y << (32 - position));
    return value & ((1u << count) - 1);
}

// ---- frame access ----

uint OutputWords()
{
    uint count, stride;
    RWOutputByteStream.GetDimensions(count, stride);
    return count;
}

void WriteWord(uint index, uint value)
{
    if (index < OutputWords())
        RWOutputByteStream[index] = value;
}

void OrWord(uint index, uint value)
{
    // Only words that take bits are touched: a neighbouring row's thread
    // may be writing the word after this row's last one.
    if (value != 0 && index < OutputWords())
        RWOutputByteStream[index] = RWOutputByteStream[index] | value;
}

uint ReadWord(uint index)
{
    uint count, stride;
    OutputByteStream.GetDimensions(count, stride);
    return count == 0 ? 0 : OutputByteStream[min(index, count - 1)];
}

// ---- chroma records ----

float2 RecordSample(uint endpoints, uint indices, uint i, uint j)
{
    const float2 e0 = float2(endpoints & 0xFF, (endpoints >> 8) & 0xFF) / 255.0;
    const float2 e1 = float2((endpoints >> 16) & 0xFF, (endpoints >> 24) & 0xFF) / 255.0;
    const uint index = (indices >> (8 * j + 2 * i)) & 3;
    return e0 + (float(index) / 3.0) * (e1 - e0);
}

// The 5 x 5 grid: the last column repeats, the last row extrapolates.
float2 RecordGrid(uint endpoints, uint indices, uint i, uint j)
{
    if (j <= 3)
        return RecordSample(endpoints, indices, min(i, 3u), j);
    if (i <= 3)
        return 2.0 * RecordSample(endpoints, indices, i, 3) - RecordSample(endpoints, indices, i, 2);
    const float2 g33 = RecordSample(endpoints, indices, 3, 3);
    const float2 g43 = 2.0 * g33 - RecordSample(endpoints, indices, 3, 2);
    return (g33 + g43) / 2.0;
}

float2 RecordPixel(uint endpoints, uint indices, uint step, uint px, uint py)
{
    const uint gx = px / step;
    const uint gy = py / step;
    const float fx = float(px % step) / float(step);
    const float fy = float(py % step) / float(step);
    const float2 top = lerp(RecordGrid(endpoints, indices, gx, gy), RecordGrid(endpoints, indices, gx + 1, gy), fx);
    const float2 bottom =
        lerp(RecordGrid(endpoints, indices, gx, gy + 1), RecordGrid(endpoints, indices, gx + 1, gy + 1), fx);
    return lerp(top, bottom, fy);
}

uint EndpointByte(float value)
{
    return uint(floor(saturate(value) * 255.0));
}

// ---- encoder ----

// One thread per 4x4 luma block: per pixel row the fewest bits (1..3) whose
// row error stays below the threshold, else 4.
[numthreads(8, 8, 1)]
void EncodeBlocksCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumBlocksX || id.y >= NumBlocksY)
        return;
    float luma[16];
    float low = 1.0;
    float high = 0.0;
    for (uint k = 0; k < 16; ++k)
    {
        luma[k] = LumaOf(InputPixel(int2(id.xy * 4 + uint2(k % 4, k / 4))));
        low = min(low, luma[k]);
        high = max(high, luma[k]);
    }
    const float range = high - low;
    uint control = uint(floor(low * 4095.0)) | (uint(floor(high * 4095.0)) << 12);
    uint2 field = uint2(0, 0);
    uint position = 0;
    for (uint r = 0; r < 4; ++r)
    {
        uint bits = 4;
        for (uint m = 1; m < 4; ++m)
        {
            const float levels = float((1u << m) - 1);
            float error = 0.0;
            for (uint i = 0; i < 4; ++i)
            {
                const float y = luma[r * 4 + i];
                const float n = range > 0.0 ? saturate((y - low) / range) : 0.0;
                const float q = floor(n * levels + 0.5);
                error += abs(low + q * range / levels - y);
            }
            if (error < ErrorThreshold)
            {
                bits = m;
                break;
            }
        }
        control |= (bits - 1) << (24 + 2 * r);
        const float levels = float((1u << bits) - 1);
        for (uint i = 0; i < 4; ++i)
        {
            const float y = luma[r * 4 + i];
            const float n = range > 0.0 ? saturate((y - low) / range) : 0.0;
            PutBits(field, position, uint(floor(n * levels + 0.5)), bits);
            position += bits;
        }
    }
    RWControlWordTexture[id.xy] = control;
    RWBitfieldTexture[id.xy] = field;
}

// One thread per 4S x 4S block of the level S = StepSize.
[numthreads(8, 8, 1)]
void EncodeChromaBlocksHierarchyCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumChromaBlocksX || id.y >= NumChromaBlocksY)
        return;
    const uint step = StepSize;
    const int2 origin = int2(id.xy * 4 * step);
    float2 s[16];
    for (uint k = 0; k < 16; ++k)
        s[k] = ChromaOf(InputPixel(origin + int2(uint2(k % 4, k / 4) * step)));

    uint a = 0;
    float best = 0.0;
    for (uint k = 1; k < 16; ++k)
    {
        const float2 d = s[k] - s[0];
        if (dot(d, d) > best)
        {
            best = dot(d, d);
            a = k;
        }
    }
    uint b = 0;
    best = dot(s[0] - s[a], s[0] - s[a]);
    for (uint k = 1; k < 16; ++k)
    {
        const float2 d = s[k] - s[a];
        if (dot(d, d) > best)
        {
            best = dot(d, d);
            b = k;
        }
    }
    const bool aFirst = dot(s[a], s[a]) < dot(s[b], s[b]);
    const float2 e0 = aFirst ? s[a] : s[b];
    const float2 e1 = aFirst ? s[b] : s[a];
    float2 palette[4];
    palette[0] = e0;
    palette[1] = (2.0 * e0 + e1) / 3.0;
    palette[2] = (e0 + 2.0 * e1) / 3.0;
    palette[3] = e1;

    uint indices = 0;
    for (uint j = 0; j < 4; ++j)
    {
        float2 previousValue = float2(0.0, 0.0);
        float2 previousEntry = float2(0.0, 0.0);
        for (uint i = 0; i < 4; ++i)
        {
            const float2 value = saturate(s[j * 4 + i] + previousValue - previousEntry);
            uint chosen = 0;
            float nearest = 1e30;
            for (uint p = 0; p < 4; ++p)
            {
                const float2 d = abs(value - palette[p]);
                if (d.x + d.y <= nearest)
                {
                    nearest = d.x + d.y;
                    chosen = p;
                }
            }
            indices |= chosen << (8 * j + 2 * i);
            previousValue = value;
            previousEntry = palette[chosen];
        }
    }
    const uint endpoints =
        EndpointByte(e0.x) | (EndpointByte(e0.y) << 8) | (EndpointByte(e1.x) << 16) | (EndpointByte(e1.y) << 24);

    const uint side = 4 * step;
    float error = 0.0;
    for (uint py = 0; py < side; ++py)
    {
        for (uint px = 0; px < side; ++px)
        {
            const float2 truth = ChromaOf(InputPixel(origin + int2(px, py)));
            error += length(RecordPixel(endpoints, indices, step, px, py) - truth);
        }
    }
    const bool accepted = error / float(side * side) < 0.01 * ErrorThreshold;
    RWChromaTexture[id.xy] = uint4(endpoints, indices, 0, accepted ? 1 : 0);
}

uint ChromaGroupRecords(uint2 block)
{
    if (ChromaTexture2.Load(int3(block, 0)).w != 0)
        return 1;
    uint records = 0;
    for (uint q = 0; q < 4; ++q)
        records += ChromaTexture1.Load(int3(block * 2 + uint2(q & 1, q >> 1), 0)).w != 0 ? 1 : 4;
    return records;
}

// Each 16x16 block takes its group's place with one atomic addition, so the
// order of the groups in the frame varies from run to run.
[numthreads(8, 8, 1)]
void GenerateChromaOffsetsCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumChromaBlocksX || id.y >= NumChromaBlocksY)
        return;
    uint offset;
    InterlockedAdd(RWChromaCountBuffer[0], 1 + 2 * ChromaGroupRecords(id.xy), offset);
    RWChromaOffsetBuffer[id.xy] = offset;
    WriteWord(ChromaOffsetDataOffset + id.y * NumChromaBlocksX + id.x, offset);
}

[numthreads(64, 1, 1)]
void CountBitsPerRowCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumBlocksY)
        return;
    uint bits = 0;
    for (uint x = 0; x < NumBlocksX; ++x)
        bits += BitsOfControl(ControlWordTexture.Load(int3(x, id.x, 0)));
    RWRowBitCountBuffer[id.x] = bits;
}

[numthreads(1, 1, 1)]
void GenerateRowOffsetsCS(uint3 id : SV_DispatchThreadID)
{
    uint running = 0;
    for (uint y = 0; y < NumBlocksY; ++y)
    {
        const uint bits = (RWRowBitCountBuffer[y] + 31) & ~31u;
        RWRowOffsetCountBuffer[y] = uint2(running, bits);
        running += bits / 8;
    }
    const uint chromaWords = RWChromaCountBuffer[0];
    WriteWord(0, TextureSizeX);
    WriteWord(1, TextureSizeY);
    WriteWord(2, ChromaOffsetDataOffset);
    WriteWord(3, LumaControlDataOffset);
    WriteWord(4, ChromaDataOffset);
    WriteWord(5, running);
    WriteWord(6, chromaWords);
    WriteWord(7, 4 * (ChromaDataOffset + chromaWords) + running);
}

// One thread per block row; its bits start on a word boundary, so rows
// never share a word.
[numthreads(64, 1, 1)]
void WriteRowDataCS(uint3 id : SV_DispatchThreadID)
{
    const uint y = id.x;
    if (y >= NumBlocksY)
        return;
    const uint2 row = RWRowOffsetCountBuffer[y];
    WriteWord(HEADER_WORDS + y, row.x);
    const uint lumaStart = ChromaDataOffset + RWChromaCountBuffer[0];
    uint position = 8 * row.x;
    for (uint x = 0; x < NumBlocksX; ++x)
    {
        const uint control = ControlWordTexture.Load(int3(x, y, 0));
        WriteWord(LumaControlDataOffset + y * NumBlocksX + x, control);
        const uint2 field = BitfieldTexture.Load(int3(x, y, 0));
        const uint word = lumaStart + position / 32;
        const uint shift = position % 32;
        if (shift == 0)
        {
            OrWord(word, field.x);
            OrWord(word + 1, field.y);
        }
        else
        {
            OrWord(word, field.x << shift);
            OrWord(word + 1, (field.x >> (32 - shift)) | (field.y << shift));
            OrWord(word + 2, field.y >> (32 - shift));
        }
        position += BitsOfControl(control);
    }
}

// A split quadrant always carries its four 4x4 records.
[numthreads(8, 8, 1)]
void WriteChromaDataCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumChromaBlocksX || id.y >= NumChromaBlocksY)
        return;
    const uint base = ChromaDataOffset + RWChromaOffsetBuffer[id.xy];
    const uint4 whole = ChromaTexture2.Load(int3(id.xy, 0));
    if (whole.w != 0)
    {
        WriteWord(base, 0);
        WriteWord(base + 1, whole.x);
        WriteWord(base + 2, whole.y);
        return;
    }
    uint mask = 0;
    uint at = base + 1;
    for (uint q = 0; q < 4; ++q)
    {
        const uint2 quadrant = id.xy * 2 + uint2(q & 1, q >> 1);
        const uint4 quadrantRecord = ChromaTexture1.Load(int3(quadrant, 0));
        if (quadrantRecord.w != 0)
        {
            mask |= 1u << q;
            WriteWord(at, quadrantRecord.x);
            WriteWord(at + 1, quadrantRecord.y);
            at += 2;
            continue;
        }
        mask |= 0xFu << (16 + 4 * q);
        for (uint k = 0; k < 4; ++k)
        {
            const uint4 quarter = ChromaTexture0.Load(int3(quadrant * 2 + uint2(k & 1, k >> 1), 0));
            WriteWord(at, quarter.x);
            WriteWord(at + 1, quarter.y);
            at += 2;
        }
    }
    WriteWord(base, mask);
}

// ---- decoder ----

void DecodeRecordInto(uint at, uint2 origin, uint step)
{
    const uint endpoints = ReadWord(at);
    const uint indices = ReadWord(at + 1);
    const uint side = 4 * step;
    for (uint py = 0; py < side; ++py)
    {
        for (uint px = 0; px < side; ++px)
        {
            const uint2 p = origin + uint2(px, py);
            if (p.x < TextureSizeX && p.y < TextureSizeY)
                RWChromaOutputTexture[p] = RecordPixel(endpoints, indices, step, px, py);
        }
    }
}

[numthreads(64, 1, 1)]
void ReadChromaDataCS(uint3 id : SV_DispatchThreadID)
{
    const uint blocks = NumChromaBlocksX * NumChromaBlocksY;
    if (id.x >= blocks)
        return;
    const uint2 origin = uint2(id.x % NumChromaBlocksX, id.x / NumChromaBlocksX) * 16;
    const uint base = ChromaDataOffset + ReadWord(ChromaOffsetDataOffset + id.x);
    const uint mask = ReadWord(base);
    if (mask == 0)
    {
        DecodeRecordInto(base + 1, origin, 4);
        return;
    }
    uint at = base + 1;
    for (uint q = 0; q < 4; ++q)
    {
        const uint2 quadrant = origin + uint2(q & 1, q >> 1) * 8;
        if ((mask >> q) & 1)
        {
            DecodeRecordInto(at, quadrant, 2);
            at += 2;
            continue;
        }
        for (uint k = 0; k < 4; ++k)
        {
            DecodeRecordInto(at, quadrant + uint2(k & 1, k >> 1) * 4, 1);
            at += 2;
        }
    }
}

[numthreads(64, 1, 1)]
void ReadBitfieldRowDataCS(uint3 id : SV_DispatchThreadID)
{
    const uint y = id.x;
    if (y >= NumBlocksY)
        return;
    const uint lumaStart = ChromaDataOffset + ReadWord(6);
    uint position = 8 * ReadWord(HEADER_WORDS + y);
    for (uint x = 0; x < NumBlocksX; ++x)
    {
        const uint bits = BitsOfControl(ReadWord(LumaControlDataOffset + y * NumBlocksX + x));
        const uint word = lumaStart + position / 32;
        const uint shift = position % 32;
        uint2 field;
        if (shift == 0)
        {
            field = uint2(ReadWord(word), ReadWord(word + 1));
        }
        else
        {
            const uint w0 = ReadWord(word);
            const uint w1 = ReadWord(word + 1);
            const uint w2 = ReadWord(word + 2);
            field = uint2((w0 >> shift) | (w1 << (32 - shift)), (w1 >> shift) | (w2 << (32 - shift)));
        }
        // Bits past the block's own belong to the next block.
        if (bits <= 32)
            field = uint2(bits < 32 ? field.x & ((1u << bits) - 1) : field.x, 0);
        else if (bits < 64)
            field.y &= (1u << (bits - 32)) - 1;
        RWBitfieldTexture[uint2(x, y)] = field;
        position += bits;
    }
}

[numthreads(8, 8, 1)]
void DecodeBlocksCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumBlocksX || id.y >= NumBlocksY)
        return;
    const uint control = ReadWord(LumaControlDataOffset + id.y * NumBlocksX + id.x);
    const uint2 field = BitfieldTexture.Load(int3(id.xy, 0));
    const float low = float(control & 0xFFF) / 4095.0;
    const float high = float((control >> 12) & 0xFFF) / 4095.0;
    uint position = 0;
    for (uint r = 0; r < 4; ++r)
    {
        const uint bits = ((control >> (24 + 2 * r)) & 3) + 1;
        const float levels = float((1u << bits) - 1);
        for (uint i = 0; i < 4; ++i)
        {
            const uint q = TakeBits(field, position, bits);
            position += bits;
            const uint2 p = id.xy * 4 + uint2(i, r);
            if (p.x < TextureSizeX && p.y < TextureSizeY)
                RWOutputTexture[p] = low + float(q) * (high - low) / levels;
        }
    }
}

struct QuadVertex
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct QuadPixel
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

QuadPixel QuadVS(QuadVertex i)
{
    QuadPixel o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.uv = i.uv;
    return o;
}

float4 CopyToOutputPS(QuadPixel i) : SV_Target
{
    const int3 p = int3(int2(i.position.xy), 0);
    const float y = LumaOutputTexture.Load(p);
    const float2 c = ChromaOutputTexture.Load(p) * 2.0 - 1.0;
    return float4(y + c.y * 0.7011, y - c.x * 0.17222 - c.y * 0.357315, y + c.x * 0.886388, 1.0);
}

#define CODEC_COMPUTE(name, cs) \
    technique11 name { pass p0 { SetComputeShader(CompileShader(cs_5_0, cs())); } }

CODEC_COMPUTE(EncodeBlocks, EncodeBlocksCS)
CODEC_COMPUTE(EncodeChromaBlocksHierarchy, EncodeChromaBlocksHierarchyCS)
CODEC_COMPUTE(GenerateChromaOffsets, GenerateChromaOffsetsCS)
CODEC_COMPUTE(CountBitsPerRow, CountBitsPerRowCS)
CODEC_COMPUTE(GenerateRowOffsets, GenerateRowOffsetsCS)
CODEC_COMPUTE(WriteRowData, WriteRowDataCS)
CODEC_COMPUTE(WriteChromaData, WriteChromaDataCS)
CODEC_COMPUTE(ReadChromaData, ReadChromaDataCS)
CODEC_COMPUTE(ReadBitfieldRowData, ReadBitfieldRowDataCS)
CODEC_COMPUTE(DecodeBlocks, DecodeBlocksCS)

technique11 CopyToOutput
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, QuadVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, CopyToOutputPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}
