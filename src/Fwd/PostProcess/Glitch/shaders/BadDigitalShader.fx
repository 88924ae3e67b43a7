// A broken digital line: inside the effect's stretch of each row or column
// the signal now and then skips ahead or repeats one pixel for a while. The
// breaks hang on the line index alone, so a still image breaks the same way
// every frame.
#include "LineGlitchCommon.h"
#include "GlitchHash.h"

float BreakThreshold : BREAKTHRESHOLD = 0.5;
int MinEffectPixel : MINEFFECTPIXEL = 0;
int MaxEffectPixel : MAXEFFECTPIXEL = 0;
int MaxRepeatLength : MAXREPEATLENGTH = 0;
int BaseRandomSeed : BASERANDOMSEED = 0;

void BreakLine(int lineIndex, int count, bool vertical)
{
    uint n = uint(lineIndex) * uint(count);
    int source = 0;
    int hold = 0;
    float4 pixel = LinePixel(lineIndex, 0, count, vertical);
    [loop] for (int x = 0; x < count; ++x)
    {
        if (hold <= 0)
        {
            pixel = LinePixel(lineIndex, source % count, count, vertical);
            if (x >= MinEffectPixel && x < MaxEffectPixel)
            {
                if (GlitchUnit(n) > BreakThreshold)
                {
                    // No repeat length means no break at all.
                    const int r = MaxRepeatLength > 0 ? int(GlitchHash(n + 3u) % uint(MaxRepeatLength)) : 0;
                    if (GlitchHash(n + 7u) < 0x40000000u)
                        source += r;
                    else
                        hold = r;
                }
                n += 9u;
            }
            ++source;
        }
        WriteLinePixel(lineIndex, x, count, vertical, pixel);
        --hold;
    }
}

[numthreads(1, 1, 1)]
void SortHorizCS(uint3 group : SV_GroupID)
{
    BreakLine(int(group.y), RenderTargetWidth, false);
}

[numthreads(1, 1, 1)]
void SortVertCS(uint3 group : SV_GroupID)
{
    BreakLine(int(group.x), RenderTargetHeight, true);
}

technique11 CopyImages { GLITCH_COMPUTE_PASS(CopyImagesCS) }
technique11 SortHoriz { GLITCH_COMPUTE_PASS(SortHorizCS) }
technique11 SortVert { GLITCH_COMPUTE_PASS(SortVertCS) }
technique11 ApplyToScreen { GLITCH_DRAW_PASS(ApplyToScreenPS) }
