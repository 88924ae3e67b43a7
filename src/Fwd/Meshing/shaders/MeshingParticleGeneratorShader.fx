// Emission cells of a signed-distance graph: the graph's distance is
// evaluated at the centres of a coarse grid; cells the surface may cross are
// refined by 4 per axis, twice. Cells proven fully inside are listed at the
// coarsest level that proves it, the partly covered cells of the finest
// level with their coverage. The graph's generated code goes in front of
// this text and defines EvaluateDistanceFieldLinear; without it nothing is
// inside.

#ifndef USE_GENERATED_SHADER
float EvaluateDistanceFieldLinear(float3 pos)
{
    return 1000000.0f;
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
// Entries the written lists hold.
uint EmissionCellCapacity : EMISSIONCELLCAPACITY;
uint CellIndexCapacity : CELLINDEXCAPACITY;

RWStructuredBuffer<uint> RWEmissionCellBuffer : RWEMISSIONCELLBUFFER : register(u0);
RWStructuredBuffer<uint> RWCellIndexBuffer : RWCELLINDEXBUFFER : register(u1);
RWStructuredBuffer<uint> RWCellListIndexBuffer : RWCELLLISTINDEXBUFFER : register(u2);
RWTexture3D<uint> RWGridCellIndexTexture : RWGRIDCELLINDEXTEXTURE : register(u3);
StructuredBuffer<uint> CellIndexBuffer : CELLINDEXBUFFER;
StructuredBuffer<uint> CellListIndexBuffer : CELLLISTINDEXBUFFER;
Texture3D<uint> GridCellIndexTexture : GRIDCELLINDEXTEXTURE;

#define NO_CELL 0xffffffff

uint PackCell(uint3 c)
{
    return (c.x & 255) | ((c.y & 255) << 8) | ((c.z & 255) << 16);
}

uint3 UnpackCell(uint e)
{
    return uint3(e & 255, (e >> 8) & 255, (e >> 16) & 255);
}

float Coverage(float d)
{
    return saturate(-d * AlphaDistanceScale);
}

float DistanceAt(uint3 c)
{
    const float3 p = (float3(c) + 0.5) * InvGridSize * 2.0 - 1.0;
    return EvaluateDistanceFieldLinear(mul(float4(p, 1.0), World).xyz);
}

bool OnEdge(uint3 c)
{
    return c.x == 0 || c.y == 0 || c.z == 0 || c.x == uint(GridWidth - 1) || c.y == uint(GridHeight - 1) ||
           c.z == uint(GridDepth - 1);
}

void Emit(uint3 c, uint density)
{
    const uint at = RWEmissionCellBuffer.IncrementCounter();
    // Past the list the entry is lost; the counter still counts it.
    if (at < EmissionCellCapacity)
        RWEmissionCellBuffer[at] = PackCell(c) | (density << 24);
}

uint Append(uint3 c)
{
    const uint at = RWCellIndexBuffer.IncrementCounter();
    if (at >= CellIndexCapacity)
        return NO_CELL;
    RWCellIndexBuffer[at] = PackCell(c);
    return at;
}

[numthreads(4, 4, 4)]
void CSGenerateDistanceFieldLevel0(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= uint(GridWidth) || id.y >= uint(GridHeight) || id.z >= uint(GridDepth))
        return;
    const float d = DistanceAt(id);
    const float a = Coverage(d - GridCellRadius);
    const float b = Coverage(d + GridCellRadius);
    const float lo = min(a, b);
    const float hi = max(a, b);
    uint index = NO_CELL;
    if (lo > 0.99995 && !OnEdge(id))
        Emit(id * 16 + 8, 255);
    else if (!(hi < 0.00005))
        index = Append(id);
    RWGridCellIndexTexture[id] = index;
}

[numthreads(4, 4, 4)]
void CSGenerateDistanceFieldLevelN(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    const uint g = group.x;
    const uint3 c = UnpackCell(CellIndexBuffer[g]) * 4 + thread;
    const float d = DistanceAt(c);
    const float a = Coverage(d - GridCellRadius);
    const float b = Coverage(d + GridCellRadius);
    const float lo = min(a, b);
    const float hi = max(a, b);
    const bool edge = OnEdge(c);
    uint index = NO_CELL;
    if ((lo > 0.9999 && !edge) || hi < 0.00001)
    {
        if (lo > 0.99995 && !edge)
            Emit(c * 4 + 2, 255);
    }
    else
        index = Append(c);
    RWCellListIndexBuffer[g * 64 + thread.x + 4 * thread.y + 16 * thread.z] = index;
}

[numthreads(4, 4, 4)]
void CSGenerateDistanceFieldLevelLast(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    const uint3 c = UnpackCell(CellIndexBuffer[group.x]) * 4 + thread;
    const float alpha = Coverage(DistanceAt(c));
    if (alpha > 0.1)
        Emit(c, uint(floor(saturate(alpha) * 255.0)));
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
