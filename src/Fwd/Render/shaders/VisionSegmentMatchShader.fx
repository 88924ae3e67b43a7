// The vision utilities' effect for segment matching: each segment of the
// current frame takes the label of the previous frame that most texels under
// its box carry, read from a quarter-size copy of the previous labels. The
// main effect writes the dispatch arguments (one thread per segment, at most
// SEGMENT_MAX_MATCHED) before this pass runs.

#define SEGMENT_MAX_MATCHED 1024
#define SEGMENT_NONE 0xFFFFFFFF
#define SEGMENT_MATCH_MARGIN 8
#define SEGMENT_MATCH_VOTES 4

struct SegmentBounds
{
    uint notMinX;
    uint notMinY;
    uint maxX;
    uint maxY;
};

Texture2D<uint> PreviousSegmentationIndexTexture : PREVIOUSSEGMENTATIONINDEXTEXTURE;
Texture2D<uint> SegmentationIndexTexture : SEGMENTATIONINDEXTEXTURE;
StructuredBuffer<SegmentBounds> SegmentationBoundsBuffer : SEGMENTATIONBOUNDSBUFFER;
StructuredBuffer<uint> SourceCountBuffer : SOURCECOUNTBUFFER;
RWStructuredBuffer<uint> RWSegmentToPreviousMapBuffer : RWSEGMENTTOPREVIOUSMAPBUFFER;

[numthreads(64, 1, 1)]
void MatchSegmentsCS(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= min(SourceCountBuffer[0], (uint)SEGMENT_MAX_MATCHED))
        return;
    uint w, h;
    SegmentationIndexTexture.GetDimensions(w, h);
    uint qw, qh;
    PreviousSegmentationIndexTexture.GetDimensions(qw, qh);
    if (qw == 0 || qh == 0)
    {
        RWSegmentToPreviousMapBuffer[i] = SEGMENT_NONE;
        return;
    }
    const SegmentBounds b = SegmentationBoundsBuffer[i];
    const int2 lo = clamp(int2(~b.notMinX, ~b.notMinY) - SEGMENT_MATCH_MARGIN, int2(0, 0), int2(w, h) - 1);
    const int2 hi = clamp(int2(b.maxX, b.maxY) + SEGMENT_MATCH_MARGIN, int2(0, 0), int2(w, h) - 1);
    const int2 qlo = min(lo >> 2, int2(qw, qh) - 1);
    const int2 qhi = min(hi >> 2, int2(qw, qh) - 1);

    // Up to four distinct labels with their votes, in the order met; later
    // new labels are not counted.
    uint labels[SEGMENT_MATCH_VOTES] = {SEGMENT_NONE, SEGMENT_NONE, SEGMENT_NONE, SEGMENT_NONE};
    uint votes[SEGMENT_MATCH_VOTES] = {0, 0, 0, 0};
    uint held = 0;
    for (int y = qlo.y; y <= qhi.y; ++y)
        for (int x = qlo.x; x <= qhi.x; ++x)
        {
            const uint label = PreviousSegmentationIndexTexture.Load(int3(x, y, 0));
            if (label == SEGMENT_NONE)
                continue;
            bool found = false;
            for (uint k = 0; k < held; ++k)
                if (labels[k] == label)
                {
                    votes[k] += 1;
                    found = true;
                }
            if (!found && held < SEGMENT_MATCH_VOTES)
            {
                labels[held] = label;
                votes[held] = 1;
                held += 1;
            }
        }
    uint best = SEGMENT_NONE;
    uint bestVotes = 0;
    for (uint k = 0; k < held; ++k)
        if (votes[k] > bestVotes)
        {
            best = labels[k];
            bestVotes = votes[k];
        }
    RWSegmentToPreviousMapBuffer[i] = best;
}

technique11 MatchSegments
{
    pass P0
    {
        SetComputeShader(CompileShader(cs_5_0, MatchSegmentsCS()));
    }
}
