// One GPU subdivision step of an object layer: every new vertex, texture
// coordinate and colour is the plain average of up to four parents of the
// level above, whose indices the layer built once on the CPU.

#define OBJECT_GROUP_SIZE 64
#define NO_INDEX 0xFFFFFFFF
// A corner code that names no parent corner.
#define NO_CORNER 255

StructuredBuffer<float4> InputVertexBuffer : INPUTVERTEXBUFFER;
StructuredBuffer<float2> InputVertexBuffer2 : INPUTVERTEXBUFFER2;
StructuredBuffer<uint> InputColourBuffer : INPUTCOLOURBUFFER;
StructuredBuffer<uint4> InputVertexIndices : INPUTVERTEXINDICES;
StructuredBuffer<uint2> InputVertexTriIndices : INPUTVERTEXTRIINDICES;
RWStructuredBuffer<float4> RWOutputVertexBuffer : RWOUTPUTVERTEXBUFFER;
RWStructuredBuffer<float2> RWOutputVertexBuffer2 : RWOUTPUTVERTEXBUFFER2;
RWStructuredBuffer<uint> RWOutputColourBuffer : RWOUTPUTCOLOURBUFFER;

uint PointCount : POINTCOUNT;

// Averages multiply by the reciprocal of the count, the same on every
// device, so the CPU and the GPU agree to the bit.
float InverseCount(uint count)
{
    return count == 4 ? 0.25 : (count == 3 ? 0.33333334 : (count == 2 ? 0.5 : 1.0));
}

[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSSubdivideVertices(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const uint4 parents = InputVertexIndices[i];
    float4 sum = InputVertexBuffer[parents.x];
    uint count = 1;
    if (parents.y != NO_INDEX)
    {
        sum += InputVertexBuffer[parents.y];
        ++count;
    }
    if (parents.z != NO_INDEX)
    {
        sum += InputVertexBuffer[parents.z];
        ++count;
    }
    if (parents.w != NO_INDEX)
    {
        sum += InputVertexBuffer[parents.w];
        ++count;
    }
    RWOutputVertexBuffer[i] = sum * InverseCount(count);
}

[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSSubdivideVertices2(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const uint4 parents = InputVertexIndices[i];
    float2 sum = InputVertexBuffer2[parents.x];
    uint count = 1;
    if (parents.y != NO_INDEX)
    {
        sum += InputVertexBuffer2[parents.y];
        ++count;
    }
    if (parents.z != NO_INDEX)
    {
        sum += InputVertexBuffer2[parents.z];
        ++count;
    }
    if (parents.w != NO_INDEX)
    {
        sum += InputVertexBuffer2[parents.w];
        ++count;
    }
    RWOutputVertexBuffer2[i] = sum * InverseCount(count);
}

// Per new triangle corner: the parent polygon's first triangle corner and
// up to four parent corner numbers, one a byte. In the parent's fan, corner 3
// of a quad is stored at triangle corner 5.
[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSSubdivideVertices2Indices(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const uint2 source = InputVertexTriIndices[i];
    float2 sum = float2(0, 0);
    uint count = 0;
    [unroll]
    for (uint k = 0; k < 4; ++k)
    {
        uint code = (source.y >> (8 * k)) & 0xFF;
        if (code != NO_CORNER)
        {
            code = code == 3 ? 5 : code;
            sum += InputVertexBuffer2[source.x + code];
            ++count;
        }
    }
    RWOutputVertexBuffer2[i] = count > 0 ? sum * InverseCount(count) : float2(0, 0);
}

// Channels are averaged in whole steps: the sum of the bytes divided by the
// count and truncated, which is the mean of the channels in 0..1 scaled back
// to bytes without the rounding drift of going through fractions.
[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSSubdivideColours(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const uint4 parents = InputVertexIndices[i];
    uint4 sum = uint4(0, 0, 0, 0);
    uint count = 0;
    [unroll]
    for (uint k = 0; k < 4; ++k)
    {
        if (k == 0 || parents[k] != NO_INDEX)
        {
            const uint colour = InputColourBuffer[parents[k]];
            sum += uint4(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, colour >> 24);
            ++count;
        }
    }
    const uint4 mean = min(sum / count, uint4(255, 255, 255, 255));
    RWOutputColourBuffer[i] = mean.x | (mean.y << 8) | (mean.z << 16) | (mean.w << 24);
}

technique11 SubdivideVertices
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSSubdivideVertices())); }
}

technique11 SubdivideVertices2Indices
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSSubdivideVertices2Indices())); }
}

technique11 SubdivideVertices2
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSSubdivideVertices2())); }
}

technique11 SubdivideColours
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSSubdivideColours())); }
}
