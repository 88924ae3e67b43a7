// What the two line effects share: the scratch texture the line passes
// write, the copy that fills it first, the line addressing and the screen
// pass that blends the rewritten lines over the input.
//
// The line passes read the input and write the scratch texture, so a line
// never reads what it has already written. One thread walks a whole line;
// every loop in it runs at most once per pixel of the line, which keeps each
// loop under the software rasteriser's iteration cap for lines up to 4096.
#ifndef HALVENMARK_LINE_GLITCH_COMMON_H
#define HALVENMARK_LINE_GLITCH_COMMON_H

#include "PostProcessCommon.h"
#include "GlitchPasses.h"

int RenderTargetWidth : RENDERTARGETWIDTH = 0;
int RenderTargetHeight : RENDERTARGETHEIGHT = 0;

RWTexture2D<float4> RWOutputBuffer : RWOUTPUTBUFFER;
Texture2D<float4> OutputBuffer : OUTPUTBUFFER;

// The texel of position p along line `lineIndex`; rows run in x, columns in y.
int2 LineTexel(int lineIndex, int p, bool vertical)
{
    return vertical ? int2(lineIndex, p) : int2(p, lineIndex);
}

// The input at a position of the line; positions outside it read black.
float4 LinePixel(int lineIndex, int p, int count, bool vertical)
{
    if (p < 0 || p >= count)
        return float4(0, 0, 0, 0);
    return InputBuffer.Load(int3(LineTexel(lineIndex, p, vertical), 0));
}

void WriteLinePixel(int lineIndex, int p, int count, bool vertical, float4 colour)
{
    if (p >= 0 && p < count)
        RWOutputBuffer[LineTexel(lineIndex, p, vertical)] = colour;
}

[numthreads(8, 8, 1)]
void CopyImagesCS(uint3 id : SV_DispatchThreadID)
{
    if (int(id.x) < RenderTargetWidth && int(id.y) < RenderTargetHeight)
        RWOutputBuffer[id.xy] = InputBuffer.Load(int3(id.xy, 0));
}

float4 ApplyToScreenPS(PostProcessVertexOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    return max(PostProcessBlend(InputBuffer.Load(int3(p, 0)), OutputBuffer.Load(int3(p, 0))), 0.0);
}

#endif
