// The meshing particle generator's template: the graph's generated code
// comes in front of this text and defines EvaluateDistanceFieldLinear. Three
// levels list the emission cells of the shape: a coarse grid, then 4 x 4 x 4
// children of every coarse cell the surface crosses, then the same again for
// every crossed level-1 cell. A cell is evaluated at its centre; the cell
// radius widens the distance into the range the cell can hold.

#ifndef USE_GENERATED_SHADER
float EvaluateDistanceFieldLinear(float3 pos, inout float4 closestObjectColour)
{
    closestObjectColour = float4(1.0, 1.0, 1.0, 1.0);
    return 1000000.0;
}
#endif

float4x4 World : WORLD;
float3 GridSize : GRIDSIZE;
float3 InvGridSize : INVGRIDSIZE;
int GridWidth : GRIDWIDTH;
int GridHeight : GRIDHEIGHT;
int GridDepth : GRIDDEPTH;
float GridCellRadius : GRIDCELLRADIUS;
float AlphaDistanceScale : ALPHADISTANCESCALE;
uint EmissionCellCapacity : EMISSIONCELLCAPACITY;
uint CellIndexCapacity : CELLINDEXCAPACITY;
// The list a refining level reads: its count as appended (possibly past its
// capacity) and the entries it holds.
uint InputCellCapacity : INPUTCELLCAPACITY;
ByteAddressBuffer InputCellCount : INPUTCELLCOUNT;

RWStructuredBuffer<uint> RWEmissionCellBuffer : RWEMISSIONCELLBUFFER : register(u0);
RWStructuredBuffer<uint> RWCellIndexBuffer : RWCELLINDEXBUFFER : register(u1);
StructuredBuffer<uint> CellIndexBuffer : CELLINDEXBUFFER;

#define FULLY_INSIDE_LEVEL0 0.99995
#define OUTSIDE_LEVEL0 0.00005
#define FULLY_INSIDE_LEVELN 0.9999
#define OUTSIDE_LEVELN 0.00001
#define LAST_LEVEL_MINIMUM 0.1

float Coverage(float distance)
{
    return saturate(-distance * AlphaDistanceScale);
}

float DistanceAt(uint3 cell)
{
    const float3 p = ((float3(cell) + 0.5) * InvGridSize) * 2.0 - 1.0;
    const float3 world = mul(float4(p, 1.0), World).xyz;
    float4 colour;
    return EvaluateDistanceFieldLinear(world, colour);
}

bool OnEdge(uint3 c)
{
    return c.x == 0 || c.y == 0 || c.z == 0 || c.x == uint(GridWidth - 1) || c.y == uint(GridHeight - 1) ||
           c.z == uint(GridDepth - 1);
}

uint PackCell(uint3 c)
{
    return (c.x & 0xff) | ((c.y & 0xff) << 8) | ((c.z & 0xff) << 16);
}

uint3 UnpackCell(uint e)
{
    return uint3(e & 0xff, (e >> 8) & 0xff, (e >> 16) & 0xff);
}

// Counted always; stored only while the list has room.
void AppendEmission(uint3 finest, uint density)
{
    const uint slot = RWEmissionCellBuffer.IncrementCounter();
    if (slot < EmissionCellCapacity)
        RWEmissionCellBuffer[slot] = PackCell(finest) | (density << 24);
}

void AppendBoundary(uint3 c)
{
    const uint slot = RWCellIndexBuffer.IncrementCounter();
    if (slot < CellIndexCapacity)
        RWCellIndexBuffer[slot] = PackCell(c);
}

void Range(float d, out float lo, out float hi)
{
    const float a = Coverage(d - GridCellRadius);
    const float b = Coverage(d + GridCellRadius);
    lo = min(a, b);
    hi = max(a, b);
}

[numthreads(4, 4, 4)]
void CSGenerateDistanceFieldLevel0(uint3 c : SV_DispatchThreadID)
{
    if (c.x >= uint(GridWidth) || c.y >= uint(GridHeight) || c.z >= uint(GridDepth))
        return;
    float lo, hi;
    Range(DistanceAt(c), lo, hi);
    if (lo > FULLY_INSIDE_LEVEL0 && !OnEdge(c))
        AppendEmission(c * 16 + 8, 255);
    else if (hi >= OUTSIDE_LEVEL0)
        AppendBoundary(c);
}

// A refining level runs one group per listed cell, more groups than one
// axis holds folded into rows the way the dispatch arguments were written
// from the same count: x halved, rounded up, until it fits. False for the
// groups the rounding adds past the list.
bool ListedCell(uint3 group, out uint index)
{
    const uint count = min(InputCellCount.Load(0), InputCellCapacity);
    uint columns = count;
    while (columns > 65535)
        columns = (columns + 1) / 2;
    index = group.y * columns + group.x;
    return index < count;
}

[numthreads(4, 4, 4)]
void CSGenerateDistanceFieldLevelN(uint3 group : SV_GroupID, uint3 t : SV_GroupThreadID)
{
    uint index;
    if (!ListedCell(group, index))
        return;
    const uint3 c = UnpackCell(CellIndexBuffer[index]) * 4 + t;
    float lo, hi;
    Range(DistanceAt(c), lo, hi);
    const bool inside = lo > FULLY_INSIDE_LEVELN && !OnEdge(c);
    if (inside || hi < OUTSIDE_LEVELN)
    {
        if (lo > FULLY_INSIDE_LEVEL0 && !OnEdge(c))
            AppendEmission(c * 4 + 2, 255);
        return;
    }
    AppendBoundary(c);
}

[numthreads(4, 4, 4)]
void CSGenerateDistanceFieldLevelLast(uint3 group : SV_GroupID, uint3 t : SV_GroupThreadID)
{
    uint index;
    if (!ListedCell(group, index))
        return;
    const uint3 c = UnpackCell(CellIndexBuffer[index]) * 4 + t;
    const float alpha = Coverage(DistanceAt(c));
    if (alpha > LAST_LEVEL_MINIMUM)
        AppendEmission(c, uint(saturate(alpha) * 255.0));
}

technique11 GenerateDistanceFieldLevel0
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateDistanceFieldLevel0())); }
}

technique11 GenerateDistanceFieldLevelN
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateDistanceFieldLevelN())); }
}

technique11 GenerateDistanceFieldLevelLast
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateDistanceFieldLevelLast())); }
}
