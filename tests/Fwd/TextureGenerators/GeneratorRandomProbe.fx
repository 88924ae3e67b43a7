// Writes the pattern generators' hash and value noise for a row of inputs,
// so that the CPU copy can be held against them.
#include "GeneratorRandom.h"

RWStructuredBuffer<uint> Out : PROBEOUT;

static const int kProbeKeys[8] = {0, 1, 2, -1, 2147483647, -123456789, 65536 * 8191, 8257 * 7 + 133791 * -3};

[numthreads(8, 1, 1)]
void ProbeCS(uint3 id : SV_DispatchThreadID)
{
    uint i = id.x;
    uint o = i * 3;
    Out[o + 0] = asuint(GeneratorHash(kProbeKeys[i]));
    Out[o + 1] = asuint(GeneratorHashUnit(kProbeKeys[i]));
    Out[o + 2] = asuint(GeneratorValueNoise(float2(float(i) * 1.37 - 3.3, float(i) * -0.61 + 2.2)));
}

technique11 Probe { pass { SetComputeShader(CompileShader(cs_5_0, ProbeCS())); } }
