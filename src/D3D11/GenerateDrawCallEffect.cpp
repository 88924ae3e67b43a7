/*
 * Supplies the HLSL effect text whose compute shaders turn counts written by the GPU into
 * arguments for indirect calls. The generating shaders read a count, some multiply it by a second
 * count or by CountValue, and all clamp to MaxElements. They then divide by ElementsPerGroup,
 * rounding up, for a dispatch, or multiply by it for a draw. Results go into DispatchBuffer from
 * element 0: three values for a dispatch, four for a draw, five for an indexed draw. A new entry
 * point also needs a COMPUTE_TECHNIQUE line, which expects its name to start with CS.
 */
#include "D3D11/GenerateDrawCall.h"

namespace Halvenmark::D3D11 {

namespace {

// One thread per technique: each reads a count the GPU produced, clamps it
// and writes the arguments of one indirect dispatch or draw. Arithmetic is
// unsigned 32-bit throughout, so products wrap as the hardware's do.
constexpr char kEffectText[] = R"(
RWStructuredBuffer<uint> DispatchBuffer : RWDISPATCHBUFFER;
StructuredBuffer<uint> CountBuffer : COUNTBUFFER;
StructuredBuffer<uint> CountBuffer2 : COUNTBUFFER2;
ByteAddressBuffer RawCountBuffer : RAWCOUNTBUFFER;
StructuredBuffer<uint> IndexCountBuffer : INDEXCOUNTBUFFER;

uint CountBufferElemIndex : COUNTBUFFERELEMINDEX = 0;
uint ElementsPerGroup : ELEMENTSPERGROUP = 64;
uint MaxElements : MAXELEMENTS = 16777216;
uint NumIndices : NUMINDICES = 0;
uint CountValue : COUNTVALUE = 1;

// Groups of ElementsPerGroup threads that cover m elements. With no threads
// per group nothing can be covered, so no group is dispatched (instead of a
// division by zero, whose result the hardware leaves undefined).
uint Groups(uint m)
{
    if (ElementsPerGroup == 0)
        return 0;
    uint quotient = m / ElementsPerGroup;
    return quotient * ElementsPerGroup < m ? quotient + 1 : quotient;
}

uint ClampedCount()
{
    return min(CountBuffer[CountBufferElemIndex], MaxElements);
}

uint ClampedRawCount()
{
    return min(RawCountBuffer.Load(CountBufferElemIndex & ~3u), MaxElements);
}

void WriteDispatch(uint groups)
{
    DispatchBuffer[0] = groups;
    DispatchBuffer[1] = 1;
    DispatchBuffer[2] = 1;
}

// More groups than one axis holds go into rows: x halved, rounded up, and
// y doubled until x fits, so x * y covers every group.
void WriteFoldedDispatch(uint groups)
{
    uint rows = 1;
    while (groups > 65535)
    {
        groups = (groups + 1) / 2;
        rows *= 2;
    }
    DispatchBuffer[0] = groups;
    DispatchBuffer[1] = rows;
    DispatchBuffer[2] = 1;
}

void WriteDraw(uint vertices, uint instances)
{
    DispatchBuffer[0] = vertices;
    DispatchBuffer[1] = instances;
    DispatchBuffer[2] = 0;
    DispatchBuffer[3] = 0;
}

void WriteDrawIndexed(uint indices, uint instances)
{
    WriteDraw(indices, instances);
    DispatchBuffer[4] = 0;
}

[numthreads(1, 1, 1)] void CSGenerateDispatch() { WriteDispatch(Groups(ClampedCount())); }
[numthreads(1, 1, 1)] void CSGenerateDispatchRaw() { WriteDispatch(Groups(ClampedRawCount())); }
[numthreads(1, 1, 1)] void CSGenerateFoldedDispatchRaw() { WriteFoldedDispatch(Groups(ClampedRawCount())); }
[numthreads(1, 1, 1)] void CSGenerateDispatch2()
{
    uint index = CountBufferElemIndex;
    WriteDispatch(Groups(min(CountBuffer[index] * CountBuffer2[index], MaxElements)));
}
[numthreads(1, 1, 1)] void CSGenerateDispatch2Literal()
{
    WriteDispatch(Groups(min(CountBuffer[CountBufferElemIndex] * CountValue, MaxElements)));
}
[numthreads(1, 1, 1)] void CSGenerateFoldedDispatch() { WriteFoldedDispatch(Groups(ClampedCount())); }
[numthreads(1, 1, 1)] void CSGenerateFoldedDispatch2()
{
    uint index = CountBufferElemIndex;
    WriteFoldedDispatch(Groups(min(CountBuffer[index] * CountBuffer2[index], MaxElements)));
}
[numthreads(1, 1, 1)] void CSGenerateFoldedDispatch2Literal()
{
    WriteFoldedDispatch(Groups(min(CountBuffer[CountBufferElemIndex] * CountValue, MaxElements)));
}
[numthreads(1, 1, 1)] void CSMultiplyCount()
{
    uint index = CountBufferElemIndex;
    DispatchBuffer[0] = min(CountBuffer[index] * CountBuffer2[index], MaxElements);
}
[numthreads(1, 1, 1)] void CSGenerateDraw() { WriteDraw(ClampedCount() * ElementsPerGroup, 1); }
[numthreads(1, 1, 1)] void CSGenerateDrawRaw() { WriteDraw(ClampedRawCount() * ElementsPerGroup, 1); }
[numthreads(1, 1, 1)] void CSGenerateDrawIndexed() { WriteDrawIndexed(ClampedCount() * ElementsPerGroup, 1); }
[numthreads(1, 1, 1)] void CSGenerateDrawIndexedRaw() { WriteDrawIndexed(ClampedRawCount() * ElementsPerGroup, 1); }
[numthreads(1, 1, 1)] void CSGenerateDrawInstanced() { WriteDraw(NumIndices, ClampedCount() * ElementsPerGroup); }
[numthreads(1, 1, 1)] void CSGenerateDrawIndexedInstanced()
{
    WriteDrawIndexed(NumIndices, ClampedCount() * ElementsPerGroup);
}
[numthreads(1, 1, 1)] void CSGenerateDrawInstancedIndexCountBuffer()
{
    WriteDraw(IndexCountBuffer[0], ClampedCount() * ElementsPerGroup);
}
[numthreads(1, 1, 1)] void CSGenerateDrawIndexedInstancedIndexCountBuffer()
{
    WriteDrawIndexed(IndexCountBuffer[0], ClampedCount() * ElementsPerGroup);
}
// Writes into a scratch buffer; run after indirect draws so that the next
// compute work does not follow a draw straight away.
[numthreads(1, 1, 1)] void CSDummyDispatch()
{
    DispatchBuffer[0] = 1;
    DispatchBuffer[1] = 0;
    DispatchBuffer[2] = 0;
    DispatchBuffer[3] = 0;
}

#define COMPUTE_TECHNIQUE(name) \
    technique11 name { pass P0 { SetComputeShader(CompileShader(cs_5_0, CS##name())); } }

COMPUTE_TECHNIQUE(GenerateDispatch)
COMPUTE_TECHNIQUE(GenerateDispatchRaw)
COMPUTE_TECHNIQUE(GenerateFoldedDispatchRaw)
COMPUTE_TECHNIQUE(GenerateDispatch2)
COMPUTE_TECHNIQUE(GenerateDispatch2Literal)
COMPUTE_TECHNIQUE(MultiplyCount)
COMPUTE_TECHNIQUE(GenerateDraw)
COMPUTE_TECHNIQUE(GenerateDrawRaw)
COMPUTE_TECHNIQUE(GenerateDrawIndexed)
COMPUTE_TECHNIQUE(GenerateDrawIndexedRaw)
COMPUTE_TECHNIQUE(GenerateDrawInstanced)
COMPUTE_TECHNIQUE(GenerateDrawIndexedInstanced)
COMPUTE_TECHNIQUE(GenerateDrawInstancedIndexCountBuffer)
COMPUTE_TECHNIQUE(GenerateDrawIndexedInstancedIndexCountBuffer)
COMPUTE_TECHNIQUE(GenerateFoldedDispatch)
COMPUTE_TECHNIQUE(GenerateFoldedDispatch2)
COMPUTE_TECHNIQUE(GenerateFoldedDispatch2Literal)
COMPUTE_TECHNIQUE(DummyDispatch)
)";

} // namespace

// Some numbers for the shaders in the text. With ElementsPerGroup 64, a count of 130 gives
// quotient 2, and 2 * 64 is below 130, so Groups returns 3; comparing the product avoids the wrap
// that adding 63 first could cause near the top of the range. WriteFoldedDispatch turns 200001
// groups into 100001 x 2 and then 50001 x 4, which covers 200004. CountBufferElemIndex is an
// element index for the structured buffers but a byte offset for the raw one, where 7 is rounded
// down to 4. In the draw shaders the clamp limits the count before it is multiplied.
std::string_view GenerateDrawCall::GetEffectText()
{
    // The length leaves out the terminating zero that sizeof counts, so the view ends with the
    // effect's last character. This relies on kEffectText being an array: as a pointer, sizeof
    // would give the size of the pointer. The array has static storage, so the view stays valid
    // while the program runs and the caller has nothing to free.
    return {kEffectText, sizeof kEffectText - 1};
}

} // namespace Halvenmark::D3D11
