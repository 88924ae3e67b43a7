// What the two block glitches share: the glitch records, the passes that
// age the surviving records into a new buffer and append new ones, the
// pass that marks the blocks each record covers, and the screen pass's
// frame. The record's value is the block glitch's flag bits or the chroma
// glitch's displacement (a float's bits); an effect defines
// BLOCK_GLITCH_VALUE(s) and BLOCK_GLITCH_MARK(record, texel) first.
#ifndef HALVENMARK_BLOCK_GLITCH_COMMON_H
#define HALVENMARK_BLOCK_GLITCH_COMMON_H

#include "PostProcessCommon.h"
#include "GlitchPasses.h"
#include "GlitchHash.h"

struct GlitchRecord
{
    uint x;
    uint y;
    uint length;
    uint value;
    float time;
};

static const uint kGlitchRecords = 1024;
static const uint kBlockGroupThreads = 64;

float BlockSize : BLOCKSIZE = 16.0;
float BreakupAmount : BREAKUPAMOUNT = 1.0;
float BreakupSize : BREAKUPSIZE = 1.0;
float DisplaceAmount : DISPLACEAMOUNT = 1.0;
int RenderTargetWidth : RENDERTARGETWIDTH = 1;
int RenderTargetHeight : RENDERTARGETHEIGHT = 1;
float GlitchDuration : GLITCHDURATION = 1.0;
int BlockSizeInt : BLOCKSIZEINT = 16;
int BlockTargetWidth : BLOCKTARGETWIDTH = 1;
int BlockTargetHeight : BLOCKTARGETHEIGHT = 1;
uint SeedOffset : SEEDOFFSET = 0;
float TimeDelta : TIMEDELTA = 0.0;
// Whether GLITCHVALUEBUFFER holds an earlier generation's records: an
// unbound buffer is not guaranteed to read as zeros here.
bool HasGlitchValues : HASGLITCHVALUES = false;

StructuredBuffer<GlitchRecord> GlitchValueBuffer : GLITCHVALUEBUFFER;
RWStructuredBuffer<GlitchRecord> RWGlitchValueBuffer : RWGLITCHVALUEBUFFER;
Texture2D<float4> HoldTarget : HOLDTARGET;

// Claims a slot through the counter; past the buffer's end the claim is
// given back and the record is lost.
void AppendGlitchRecord(GlitchRecord r)
{
    const uint k = RWGlitchValueBuffer.IncrementCounter();
    if (k >= kGlitchRecords)
    {
        RWGlitchValueBuffer.DecrementCounter();
        return;
    }
    RWGlitchValueBuffer[k] = r;
}

[numthreads(64, 1, 1)]
void UpdateGlitchValuesCS(uint3 id : SV_DispatchThreadID)
{
    if (!HasGlitchValues || id.x >= kGlitchRecords)
        return;
    GlitchRecord r = GlitchValueBuffer[id.x];
    r.time -= TimeDelta;
    if (r.time > 0.0)
        AppendGlitchRecord(r);
}

[numthreads(1, 1, 1)]
void GenerateGlitchValuesCS(uint3 group : SV_GroupID)
{
    const uint s = group.x + SeedOffset;
    const uint bs = uint(max(BlockSizeInt, 1));
    const uint whole = 100000u / bs;
    const uint maxLength = max(1u, min(whole, uint(100000.0 / float(bs) * BreakupSize)));
    GlitchRecord r;
    r.x = GlitchHash(1337u * s + 131u) % uint(BlockTargetWidth);
    r.y = GlitchHash(921u * s + 773u) % uint(BlockTargetHeight);
    r.length = GlitchHash(69u * s + 17u) % maxLength;
    r.value = BLOCK_GLITCH_VALUE(s);
    r.time = (0.3 + 0.7 * GlitchUnit(s)) * GlitchDuration * 0.2;
    AppendGlitchRecord(r);
}

// One group a record: the threads share its run of blocks, which carries on
// along the next block rows.
[numthreads(64, 1, 1)]
void UpdateBlocksCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    const GlitchRecord r = GlitchValueBuffer[group.x];
    const uint width = uint(BlockTargetWidth);
    [loop] for (uint k = thread.x; k < r.length; k += kBlockGroupThreads)
    {
        const uint p = r.x + k;
        const int2 texel = int2(p % width, r.y + p / width);
        if (texel.y < BlockTargetHeight)
            BLOCK_GLITCH_MARK(r, texel);
    }
}

// Integer coordinates taken modulo the image's size.
int2 WrapPixel(int2 p)
{
    const int2 size = int2(RenderTargetWidth, RenderTargetHeight);
    return int2(uint2(p) % uint2(size));
}

#endif
