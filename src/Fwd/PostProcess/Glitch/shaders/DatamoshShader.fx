// Pixel sorting: along every row or column, each run of pixels at least as
// bright as the threshold is sorted by brightness. Runs shorter than the
// buffer are sorted as they are, but for their last bright pixel; longer
// ones are sampled into the buffer, sorted and stretched back over the run.
#include "LineGlitchCommon.h"

float BrightnessThreshold : BRIGHTNESSTHRESHOLD = 0.0;

static const int kSortSamples = 32;

float RunBrightness(float4 c)
{
    return (c.r + c.g + c.b) * 0.3333;
}

float SortKey(float4 c)
{
    return (c.r + c.g + c.b + c.a) / 3.0;
}

void SortLine(int lineIndex, int count, bool vertical)
{
    float4 samples[kSortSamples];
    int x = 0;
    [loop] while (x < count - 1)
    {
        int s = x;
        [loop] while (s < count && RunBrightness(LinePixel(lineIndex, s, count, vertical)) < BrightnessThreshold)
            ++s;
        if (s >= count)
            break;
        int e = s + 1;
        [loop] while (e < count && RunBrightness(LinePixel(lineIndex, e, count, vertical)) >= BrightnessThreshold)
            ++e;
        const int len = e - s;
        const bool stretched = len >= kSortSamples;

        samples[0] = LinePixel(lineIndex, s, count, vertical);
        [loop] for (int k = 1; k < kSortSamples; ++k)
        {
            if (!stretched && k > len)
                break;
            const int offset = stretched ? (k * len) / kSortSamples : k;
            samples[k] = LinePixel(lineIndex, s + offset, count, vertical);
        }

        // Insertion sort of the first min(len, 32) - 1 entries; an entry
        // moves left only past strictly greater keys.
        const int sorted = min(len, kSortSamples) - 1;
        [loop] for (int i = 1; i < sorted; ++i)
        {
            const float4 value = samples[i];
            const float key = SortKey(value);
            int j = i - 1;
            [loop] while (j >= 0 && SortKey(samples[j]) > key)
            {
                samples[j + 1] = samples[j];
                --j;
            }
            samples[j + 1] = value;
        }

        [loop] for (int w = 0; w <= len; ++w)
        {
            float4 colour;
            if (!stretched)
                colour = samples[w];
            else if (w == len)
                colour = samples[kSortSamples - 1];
            else
            {
                const float f = float(w) * float(kSortSamples - 1) / float(len);
                const int lower = int(floor(f));
                colour = lerp(samples[lower], samples[min(lower + 1, kSortSamples - 1)], f - float(lower));
            }
            WriteLinePixel(lineIndex, s + w, count, vertical, colour);
        }
        x = e + 1;
    }
}

[numthreads(1, 1, 1)]
void SortHorizCS(uint3 group : SV_GroupID)
{
    SortLine(int(group.y), RenderTargetWidth, false);
}

[numthreads(1, 1, 1)]
void SortVertCS(uint3 group : SV_GroupID)
{
    SortLine(int(group.x), RenderTargetHeight, true);
}

technique11 CopyImages { GLITCH_COMPUTE_PASS(CopyImagesCS) }
technique11 SortHoriz { GLITCH_COMPUTE_PASS(SortHorizCS) }
technique11 SortVert { GLITCH_COMPUTE_PASS(SortVertCS) }
technique11 ApplyToScreen { GLITCH_DRAW_PASS(ApplyToScreenPS) }
