// The 3D grid fluid solver. Volumes are written by rendering: the plain
// passes draw one full-viewport quad per depth slice, which the geometry
// stage routes to its slice; the "Instanced" passes draw one point per
// listed 4 x 4 x 4 block, which the geometry stage widens to 4 x 4-pixel
// strips on each of the block's slices. A cell is addressed by its integer
// coordinates; p0 is the texture-space position of its low corner, c that
// of its centre.

// ---- Parameters ------------------------------------------------------------------
// The order and the reserved slots keep the byte offsets a substitute
// effect of the same layout relies on.

float CurrentTime : CURRENTTIME;
float TimeDelta : TIMEDELTA;
float DiffuseA : DIFFUSEA;
float DiffuseInvC : DIFFUSEINVC;
float VorticityConfinementScale : VORTICITYCONFINEMENTSCALE;
float3 GridSize : GRIDSIZE;
float3 InvGridSize : INVGRIDSIZE;
float Dampening : DAMPENING;
float4 Dampening4 : DAMPENING4;
int3 GridDimensions : GRIDDIMENSIONS;
float ReservedA;
float4 ReservedB;
float3 VelocityDirection : VELOCITYDIRECTION;
float ReservedC;
float CurlNoiseAmount : CURLNOISEAMOUNT;
float NoiseScale : NOISESCALE;

Texture3D<float4> VelocityTarget : VELOCITYTARGET;
Texture3D<float4> DensityTarget : DENSITYTARGET;
Texture3D<float4> ProjectDensityTarget : PROJECTDENSITYTARGET;
Texture3D<float4> ProjectTarget : PROJECTTARGET;
Texture3D<float4> Project0Target : PROJECT0TARGET;
Texture3D<float4> AdvectTarget : ADVECTTARGET;
Texture3D<float4> AdvectForwardTarget : ADVECTFORWARDTARGET;
Texture3D<float4> AdvectReverseTarget : ADVECTREVERSETARGET;
Texture3D<float4> VorticityTarget : VORTICITYTARGET;
Texture3D<float4> ObstacleTexture : OBSTACLETEXTURE;
Texture3D<float4> ObstacleVelocityTexture : OBSTACLEVELOCITYTEXTURE;
Texture3D<float4> PrevVelocityTarget : PREVVELOCITYTARGET;
Texture3D<uint> ActiveCellBuffer : ACTIVECELLBUFFER;
RWTexture3D<uint> RWActiveCellBuffer : RWACTIVECELLBUFFER;
StructuredBuffer<uint> QuadBuffer : QUADBUFFER;
AppendStructuredBuffer<uint> RWQuadBuffer : RWQUADBUFFER;
Texture2D<float4> FlowNoiseTexture : FLOWNOISETEXTURE;

SamplerState LinearClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

SamplerState PointClampSampler
{
    Filter = MIN_MAG_MIP_POINT;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

BlendState NoBlend { BlendEnable[0] = FALSE; };
BlendState AdditiveBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState SolidNoCull { CullMode = NONE; FillMode = SOLID; };

// ---- Routing to slices -----------------------------------------------------------

struct SliceVertex
{
    float3 position : POSITION;
    float3 slice : TEXCOORD0;
};

struct SliceCorner
{
    float4 position : SV_Position;
    float3 uvw : TEXCOORD0;
    uint slice : TEXCOORD1;
};

struct SliceCell
{
    float4 position : SV_Position;
    float3 uvw : TEXCOORD0;
    nointerpolation uint slice : SV_RenderTargetArrayIndex;
};

// Quad i sits at depth 2i/n - 1: mapped to 0..1 and scaled by the grid's
// depth it names slice i (the small bias keeps i/n * n from rounding down).
SliceCorner SliceVS(SliceVertex i)
{
    SliceCorner o;
    const float depth = 0.5 * i.position.z + 0.5;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.slice = uint(depth * GridSize.z + 0.0001);
    o.uvw = float3(i.slice.xy, depth);
    return o;
}

[maxvertexcount(3)]
void SliceGS(triangle SliceCorner input[3], inout TriangleStream<SliceCell> stream)
{
    for (uint k = 0; k < 3; ++k)
    {
        SliceCell o;
        o.position = input[k].position;
        o.uvw = input[k].uvw;
        o.slice = input[k].slice;
        stream.Append(o);
    }
}

// A listed block: x in bits 0-7, y in bits 8-15, z in bits 16-23.
struct BlockPoint
{
    float4 position : SV_Position;
    uint packed : TEXCOORD0;
};

BlockPoint BlockVS(uint vertexId : SV_VertexID)
{
    BlockPoint o;
    o.position = float4(0.0, 0.0, 0.5, 1.0);
    o.packed = QuadBuffer[vertexId];
    return o;
}

int3 BlockCounts()
{
    return max(GridDimensions / 4, int3(1, 1, 1));
}

// The cells of a block: 4 a side, the last block along an axis reaching to
// the grid's edge so that no cell of a size that is not a multiple of 4 is
// left out.
void BlockCells(uint packed, out int3 lo, out int3 hi)
{
    const int3 block = int3(packed & 255u, (packed >> 8) & 255u, (packed >> 16) & 255u);
    const int3 last = BlockCounts() - 1;
    lo = block * 4;
    hi = min(lo + 4, GridDimensions);
    if (block.x == last.x)
        hi.x = GridDimensions.x;
    if (block.y == last.y)
        hi.y = GridDimensions.y;
    if (block.z == last.z)
        hi.z = GridDimensions.z;
}

// Up to 7 slices (the last block of a depth of 4n + 3) of 4 vertices.
[maxvertexcount(28)]
void BlockGS(point BlockPoint input[1], inout TriangleStream<SliceCell> stream)
{
    int3 lo, hi;
    BlockCells(input[0].packed, lo, hi);
    for (int slice = lo.z; slice < hi.z; ++slice)
    {
        for (uint k = 0; k < 4; ++k)
        {
            const float2 corner = float2((k & 1) != 0 ? hi.x : lo.x, (k & 2) != 0 ? hi.y : lo.y);
            SliceCell o;
            o.position = float4(corner.x * InvGridSize.x * 2.0 - 1.0, (1.0 - corner.y * InvGridSize.y) * 2.0 - 1.0,
                                0.5, 1.0);
            o.uvw = float3(corner * InvGridSize.xy, float(slice) * InvGridSize.z);
            o.slice = uint(slice);
            stream.Append(o);
        }
        stream.RestartStrip();
    }
}

// ---- Reads -----------------------------------------------------------------------

int3 CellOf(SliceCell i)
{
    return int3(int2(i.position.xy), int(i.slice));
}

float3 LowCorner(int3 cell)
{
    return float3(cell) * InvGridSize;
}

int3 Clamped(int3 c)
{
    return clamp(c, int3(0, 0, 0), GridDimensions - 1);
}

bool Inside(int3 c)
{
    return all(c >= int3(0, 0, 0)) && all(c < GridDimensions);
}

float4 ClampedLoad(Texture3D<float4> volume, int3 c)
{
    return volume.Load(int4(Clamped(c), 0));
}

// A load outside the volume reads zero.
float4 OpenLoad(Texture3D<float4> volume, int3 c)
{
    return Inside(c) ? volume.Load(int4(c, 0)) : float4(0.0, 0.0, 0.0, 0.0);
}

float4 Sample(Texture3D<float4> volume, float3 p)
{
    return volume.SampleLevel(LinearClampSampler, p, 0.0);
}

// Within `band` cells of any face.
bool NearFace(int3 c, int band)
{
    return any(c <= band - 1) || any(c >= GridDimensions - band);
}

static const int3 kX = int3(1, 0, 0);
static const int3 kY = int3(0, 1, 0);
static const int3 kZ = int3(0, 0, 1);

// ---- Projection ------------------------------------------------------------------

float4 DivergencePS(SliceCell i) : SV_Target
{
    const int3 c = CellOf(i);
    const float div = 0.5 * ((ClampedLoad(VelocityTarget, c + kX).x - ClampedLoad(VelocityTarget, c - kX).x) +
                             (ClampedLoad(VelocityTarget, c + kY).y - ClampedLoad(VelocityTarget, c - kY).y) +
                             (ClampedLoad(VelocityTarget, c + kZ).z - ClampedLoad(VelocityTarget, c - kZ).z));
    return float4(div, div, div, div);
}

// The outermost layer of cells is a wall: a neighbour in it adds nothing.
float BoundaryDifference(int3 c, int axis)
{
    int3 step = int3(0, 0, 0);
    step[axis] = 1;
    const int last = GridDimensions[axis] - 1;
    const int3 up = Clamped(c + step);
    const int3 down = Clamped(c - step);
    const float hi = up[axis] >= last ? 0.0 : VelocityTarget.Load(int4(up, 0))[axis];
    const float lo = down[axis] <= 0 ? 0.0 : VelocityTarget.Load(int4(down, 0))[axis];
    return hi - lo;
}

float4 DivergenceBoundaryPS(SliceCell i) : SV_Target
{
    const int3 c = CellOf(i);
    const float div = 0.5 * (BoundaryDifference(c, 0) + BoundaryDifference(c, 1) + BoundaryDifference(c, 2));
    return float4(div, div, div, div);
}

float4 JacobiPS(SliceCell i) : SV_Target
{
    const int3 c = CellOf(i);
    const float sum = ClampedLoad(ProjectTarget, c + kX).x + ClampedLoad(ProjectTarget, c - kX).x +
                      ClampedLoad(ProjectTarget, c + kY).x + ClampedLoad(ProjectTarget, c - kY).x +
                      ClampedLoad(ProjectTarget, c + kZ).x + ClampedLoad(ProjectTarget, c - kZ).x;
    const float p = (sum - Project0Target.Load(int4(c, 0)).x) / 6.0;
    return float4(p, p, p, p);
}

float4 SubtractGradientPS(SliceCell i) : SV_Target
{
    const int3 c = CellOf(i);
    const float4 v = VelocityTarget.Load(int4(c, 0));
    const float3 gradient =
        0.5 * float3(ClampedLoad(ProjectTarget, c + kX).x - ClampedLoad(ProjectTarget, c - kX).x,
                     ClampedLoad(ProjectTarget, c + kY).x - ClampedLoad(ProjectTarget, c - kY).x,
                     ClampedLoad(ProjectTarget, c + kZ).x - ClampedLoad(ProjectTarget, c - kZ).x);
    return float4(v.xyz - gradient, v.w);
}

// The wall's pressure difference: a neighbour in the outer layer is
// replaced by the cell itself.
float BoundaryPressureDifference(int3 c, int axis)
{
    int3 up = c, down = c;
    const int last = GridDimensions[axis] - 1;
    if (c[axis] + 1 < last)
        up[axis] = c[axis] + 1;
    if (c[axis] - 1 > 0)
        down[axis] = c[axis] - 1;
    return ClampedLoad(ProjectTarget, up).x - ClampedLoad(ProjectTarget, down).x;
}

float4 SubtractGradientBoundaryPS(SliceCell i) : SV_Target
{
    const int3 c = CellOf(i);
    float4 v = VelocityTarget.Load(int4(c, 0));
    v.xyz -= 0.5 * float3(BoundaryPressureDifference(c, 0), BoundaryPressureDifference(c, 1),
                          BoundaryPressureDifference(c, 2));
    // No flow through the wall: the layer next to it loses the component
    // across it.
    const int3 last = GridDimensions - 2;
    if (c.x == 1 || c.x == last.x)
        v.x = 0.0;
    if (c.y == 1 || c.y == last.y)
        v.y = 0.0;
    if (c.z == 1 || c.z == last.z)
        v.z = 0.0;
    return v;
}

// ---- Advection -------------------------------------------------------------------

float4 AdvectPS(SliceCell i) : SV_Target
{
    const int3 c = CellOf(i);
    const float3 p0 = LowCorner(c);
    const float3 q = p0 - VelocityTarget.Load(int4(c, 0)).xyz * TimeDelta + 0.5 * InvGridSize;
    return Sample(AdvectTarget, q) * Dampening;
}

// Positions follow the flow back along a corrected departure point, at
// most 6 cells a step, and drift slowly back towards where they started.
float4 AdvectPositionBufferPS(SliceCell i) : SV_Target
{
    const int3 c = CellOf(i);
    const float3 p0 = LowCorner(c);
    const float3 vc = VelocityTarget.Load(int4(c, 0)).xyz;
    const float3 b = p0 - vc * TimeDelta;
    const float3 d0 = b + (p0 - (b + Sample(VelocityTarget, b).xyz * TimeDelta));
    float3 shift = d0 - p0;
    const float limit = 6.0 * InvGridSize.x;
    const float len = length(shift);
    if (len > limit)
        shift *= limit / len;
    const float4 s = saturate(Sample(AdvectTarget, p0 + shift + 0.5 * InvGridSize));
    return float4(s.xyz + (p0 - s.xyz) * 0.001, s.w);
}

float3 DensityCentre(int3 c)
{
    return (float3(c) + 0.5) * InvGridSize;
}

float4 AdvectSimplePS(SliceCell i) : SV_Target
{
    const float3 centre = DensityCentre(CellOf(i));
    return Sample(AdvectTarget, centre - Sample(VelocityTarget, centre).xyz * TimeDelta);
}

// The forward result corrected by half the round trip's error, clamped
// into the range of the texels the departure point lies between so that
// the correction makes no new extremes.
float4 AdvectMaccormackPS(SliceCell i) : SV_Target
{
    const int3 c = CellOf(i);
    const float3 b = DensityCentre(c) - Sample(VelocityTarget, DensityCentre(c)).xyz * TimeDelta;
    float4 result;
    if (NearFace(c, 5))
        result = Sample(AdvectTarget, b);
    else
    {
        const int3 upper = int3(floor(b * GridSize + 0.5));
        float4 lowest = float4(1e30, 1e30, 1e30, 1e30);
        float4 highest = -lowest;
        for (int k = 0; k < 8; ++k)
        {
            const int3 corner = upper - int3(k & 1, (k >> 1) & 1, (k >> 2) & 1);
            const float4 texel = ClampedLoad(AdvectTarget, corner);
            lowest = min(lowest, texel);
            highest = max(highest, texel);
        }
        const float4 r = Sample(AdvectForwardTarget, b) +
                         0.5 * (AdvectTarget.Load(int4(c, 0)) - AdvectReverseTarget.Load(int4(c, 0)));
        result = clamp(r, lowest, highest);
    }
    return result * Dampening4;
}

// ---- Per-cell passes -------------------------------------------------------------

float4 DampenPS(SliceCell i) : SV_Target
{
    return VelocityTarget.Load(int4(CellOf(i), 0)) * Dampening;
}

float4 ComputeVorticityPS(SliceCell i) : SV_Target
{
    const int3 c = CellOf(i);
    const float3 dx = OpenLoad(VelocityTarget, c + kX).xyz - OpenLoad(VelocityTarget, c - kX).xyz;
    const float3 dy = OpenLoad(VelocityTarget, c + kY).xyz - OpenLoad(VelocityTarget, c - kY).xyz;
    const float3 dz = OpenLoad(VelocityTarget, c + kZ).xyz - OpenLoad(VelocityTarget, c - kZ).xyz;
    return float4(0.5 * float3(dy.z - dz.y, dz.x - dx.z, dx.y - dy.x), 0.0);
}

float VorticityLength(int3 c)
{
    return length(OpenLoad(VorticityTarget, c).xyz);
}

// Added to the velocity: the force pushing along the vorticity's gradient
// across the vortex.
float4 ApplyVorticityPS(SliceCell i) : SV_Target
{
    const int3 c = CellOf(i);
    const float3 e = 0.5 * float3(VorticityLength(c + kX) - VorticityLength(c - kX),
                                  VorticityLength(c + kY) - VorticityLength(c - kY),
                                  VorticityLength(c + kZ) - VorticityLength(c - kZ));
    const float len = length(e);
    const float3 n = len > 0.00001 ? e / len : e;
    const float3 w = VorticityTarget.Load(int4(c, 0)).xyz;
    return float4(cross(n, w) * TimeDelta * VorticityConfinementScale, 0.0);
}

float4 DiffuseSolveDensitiesPS(SliceCell i) : SV_Target
{
    const int3 c = CellOf(i);
    const float4 sum = OpenLoad(ProjectDensityTarget, c + kX) + OpenLoad(ProjectDensityTarget, c - kX) +
                       OpenLoad(ProjectDensityTarget, c + kY) + OpenLoad(ProjectDensityTarget, c - kY) +
                       OpenLoad(ProjectDensityTarget, c + kZ) + OpenLoad(ProjectDensityTarget, c - kZ);
    return (DensityTarget.Load(int4(c, 0)) + DiffuseA * sum) * DiffuseInvC;
}

// A splat over its accumulated weight.
float4 Normalised(float4 v)
{
    return v.w > 0.0001 ? v / v.w : float4(0.0, 0.0, 0.0, 0.0);
}

float4 NormalisePS(SliceCell i) : SV_Target
{
    return Normalised(VelocityTarget.Load(int4(CellOf(i), 0)));
}

float4 VelocityDifferencePS(SliceCell i) : SV_Target
{
    const int3 c = CellOf(i);
    const float4 n = Normalised(PrevVelocityTarget.Load(int4(c, 0)));
    return float4(VelocityTarget.Load(int4(c, 0)).xyz - n.xyz, n.w);
}

float4 GeneratePositionBufferPS(SliceCell i) : SV_Target
{
    return float4(LowCorner(CellOf(i)), 1.0);
}

// The second density channel is the temperature: hot fluid rises.
float4 UpdraftPS(SliceCell i) : SV_Target
{
    const float temperature = DensityTarget.Load(int4(CellOf(i), 0)).y;
    return float4(temperature * VelocityDirection, 0.0);
}

float4 UpdraftFilteredPS(SliceCell i) : SV_Target
{
    const float temperature = Sample(DensityTarget, LowCorner(CellOf(i))).y;
    return float4(temperature * VelocityDirection, 0.0);
}

// ---- Curl noise ------------------------------------------------------------------

float Fade(float f)
{
    return f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
}

// Gradient noise over a lattice of 1024 a side whose gradients come from
// one column of the flow-noise table.
float FlowNoise(float3 p, int column)
{
    const float3 t = frac(p * NoiseScale / 1024.0) * 1024.0;
    const float3 corner = floor(t);
    const float3 f = t - corner;
    const int base = int(corner.x) + int(corner.y) + int(corner.z);
    float values[8];
    for (int k = 0; k < 8; ++k)
    {
        const int3 abc = int3(k & 1, (k >> 1) & 1, (k >> 2) & 1);
        const int row = (base + abc.x + abc.y + abc.z) & 255;
        const float3 g = FlowNoiseTexture.Load(int3(column, row, 0)).xyz;
        values[k] = dot(g, f - float3(abc));
    }
    const float3 s = float3(Fade(f.x), Fade(f.y), Fade(f.z));
    const float4 x = lerp(float4(values[0], values[2], values[4], values[6]),
                          float4(values[1], values[3], values[5], values[7]), s.x);
    const float2 y = lerp(x.xz, x.yw, s.y);
    return lerp(y.x, y.y, s.z);
}

float Derivative(float3 p, int column, float3 axis)
{
    const float h = 0.0001;
    return (FlowNoise(p + axis * h, column) - FlowNoise(p - axis * h, column)) * 5000.0;
}

float4 CurlNoisePS(SliceCell i) : SV_Target
{
    const int3 c = CellOf(i);
    const float3 p0 = LowCorner(c);
    const float3 ex = float3(1, 0, 0), ey = float3(0, 1, 0), ez = float3(0, 0, 1);
    const float3 curl = float3(Derivative(p0, 2, ey) - Derivative(p0, 1, ez),
                               Derivative(p0, 0, ez) - Derivative(p0, 2, ex),
                               Derivative(p0, 1, ex) - Derivative(p0, 0, ey));
    float3 d = (curl + float3(0.0, 0.5, 0.0)) * CurlNoiseAmount * 0.03;
    if (any(c <= 1) || any(c >= GridDimensions - 2))
        d = float3(0.0, 0.0, 0.0);
    const float4 s = Sample(AdvectTarget, p0 - d + 0.5 * InvGridSize);
    return float4(s.xyz + (p0 - s.xyz) * 0.02, 1.0);
}

// ---- Active blocks ---------------------------------------------------------------

// One thread a block. The dispatch rounds the block counts up to whole
// groups: threads past the block grid write and list nothing.
[numthreads(4, 4, 4)]
void FindActiveCellsCS(uint3 id : SV_DispatchThreadID)
{
    if (any(int3(id) >= BlockCounts()))
        return;
    int3 lo, hi;
    BlockCells(id.x | (id.y << 8) | (id.z << 16), lo, hi);
    uint active = 0;
    for (int z = lo.z; z < hi.z; ++z)
        for (int y = lo.y; y < hi.y; ++y)
            for (int x = lo.x; x < hi.x; ++x)
            {
                const float3 v = VelocityTarget.Load(int4(x, y, z, 0)).xyz;
                if (dot(v, v) > 0.001)
                    active = 1;
            }
    RWActiveCellBuffer[id] = active;
}

// A block is listed when it or one of its 26 neighbours moves.
[numthreads(4, 4, 4)]
void GenerateActiveCellGeometryCS(uint3 id : SV_DispatchThreadID)
{
    const int3 counts = BlockCounts();
    if (any(int3(id) >= counts))
        return;
    uint active = 0;
    for (int k = 0; k < 27; ++k)
    {
        const int3 n = int3(id) + int3(k % 3, (k / 3) % 3, k / 9) - 1;
        if (all(n >= int3(0, 0, 0)) && all(n < counts))
            active |= ActiveCellBuffer.Load(int4(n, 0));
    }
    if (active != 0)
        RWQuadBuffer.Append(id.x | (id.y << 8) | (id.z << 16));
}

// ---- Editor drawing --------------------------------------------------------------

// Slices as tiles of an atlas of 16 columns from the bottom-left corner of
// the bound target. Every geometry stage of the effect writes one output
// record (the HLSL front end finishes each stream's appends against the
// entry point's), so the tiles carry a slice index of 0, which a target
// without slices ignores.

[maxvertexcount(3)]
void VisualiseGS(triangle SliceCorner input[3], inout TriangleStream<SliceCell> stream)
{
    for (uint k = 0; k < 3; ++k)
    {
        const uint slice = input[k].slice;
        const float2 tile = float2(slice % 16, slice / 16) * float2(0.125, 0.25) - 1.0;
        SliceCell o;
        o.position = float4(tile + (input[k].position.xy * 0.5 + 0.5) * float2(0.125, 0.25), 0.5, 1.0);
        o.uvw = input[k].uvw;
        o.slice = 0;
        stream.Append(o);
    }
}

// The listed blocks' pieces in a 16 x 16 atlas of square tiles.
[maxvertexcount(28)]
void VisualiseBlockGS(point BlockPoint input[1], inout TriangleStream<SliceCell> stream)
{
    int3 lo, hi;
    BlockCells(input[0].packed, lo, hi);
    for (int slice = lo.z; slice < hi.z; ++slice)
    {
        const float2 tile = float2(slice % 16, slice / 16) * 0.125 - 1.0;
        for (uint k = 0; k < 4; ++k)
        {
            const float2 corner = float2((k & 1) != 0 ? hi.x : lo.x, (k & 2) != 0 ? hi.y : lo.y);
            // v runs up the tile from its bottom, the volume's rows down.
            const float2 uv = float2(corner.x * InvGridSize.x, 1.0 - corner.y * InvGridSize.y);
            SliceCell o;
            o.position = float4(tile + uv * 0.125, 0.5, 1.0);
            o.uvw = float3(uv.x, 1.0 - uv.y, float(slice) * InvGridSize.z);
            o.slice = 0;
            stream.Append(o);
        }
        stream.RestartStrip();
    }
}

float4 VisualisePS(SliceCell i) : SV_Target
{
    const float value = length(Sample(DensityTarget, i.uvw)) * 10.0;
    return float4(value, value, value, value);
}

// ---- Techniques ------------------------------------------------------------------

#define SLICE_PASS(ps, blend)                                                                                  \
    pass P0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, SliceVS()));                                                     \
        SetGeometryShader(CompileShader(gs_5_0, SliceGS()));                                                   \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                  \
        SetDepthStencilState(NoDepthState, 0);                                                                 \
        SetRasterizerState(SolidNoCull);                                                                       \
    }

#define BLOCK_PASS(ps, blend)                                                                                  \
    pass P0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, BlockVS()));                                                     \
        SetGeometryShader(CompileShader(gs_5_0, BlockGS()));                                                   \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                  \
        SetDepthStencilState(NoDepthState, 0);                                                                 \
        SetRasterizerState(SolidNoCull);                                                                       \
    }

technique11 ProjectPass0 { SLICE_PASS(DivergencePS, NoBlend) }
technique11 ProjectPass0Instanced { BLOCK_PASS(DivergencePS, NoBlend) }
technique11 ProjectPass0Boundary { SLICE_PASS(DivergenceBoundaryPS, NoBlend) }
technique11 DiffuseSolveVelocities { SLICE_PASS(JacobiPS, NoBlend) }
technique11 DiffuseSolveVelocitiesInstanced { BLOCK_PASS(JacobiPS, NoBlend) }
technique11 ProjectPass1 { SLICE_PASS(SubtractGradientPS, NoBlend) }
technique11 ProjectPass1Instanced { BLOCK_PASS(SubtractGradientPS, NoBlend) }
technique11 ProjectPass1Boundary { SLICE_PASS(SubtractGradientBoundaryPS, NoBlend) }
technique11 Advect { SLICE_PASS(AdvectPS, NoBlend) }
technique11 AdvectPositionBuffer { SLICE_PASS(AdvectPositionBufferPS, NoBlend) }
technique11 AdvectSimple { SLICE_PASS(AdvectSimplePS, NoBlend) }
technique11 AdvectMaccormack { SLICE_PASS(AdvectMaccormackPS, NoBlend) }
technique11 DampenVelocities { SLICE_PASS(DampenPS, NoBlend) }
technique11 ComputeVorticity { SLICE_PASS(ComputeVorticityPS, NoBlend) }
technique11 ComputeVorticityInstanced { BLOCK_PASS(ComputeVorticityPS, NoBlend) }
technique11 ApplyVorticity { SLICE_PASS(ApplyVorticityPS, AdditiveBlend) }
technique11 ApplyVorticityInstanced { BLOCK_PASS(ApplyVorticityPS, AdditiveBlend) }
technique11 DiffuseSolveDensities { SLICE_PASS(DiffuseSolveDensitiesPS, NoBlend) }
technique11 NormaliseTarget { SLICE_PASS(NormalisePS, NoBlend) }
technique11 GetVelocityDifference { SLICE_PASS(VelocityDifferencePS, NoBlend) }
technique11 GeneratePositionBuffer { SLICE_PASS(GeneratePositionBufferPS, NoBlend) }
technique11 AddUpdraftVelocity { SLICE_PASS(UpdraftPS, AdditiveBlend) }
technique11 AddUpdraftVelocityFiltered { SLICE_PASS(UpdraftFilteredPS, AdditiveBlend) }
technique11 RenderCurlNoise { SLICE_PASS(CurlNoisePS, NoBlend) }

technique11 FindActiveCells
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, FindActiveCellsCS())); }
}

technique11 GenerateActiveCellGeometry
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GenerateActiveCellGeometryCS())); }
}

technique11 VisualiseTarget
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, SliceVS()));
        SetGeometryShader(CompileShader(gs_5_0, VisualiseGS()));
        SetPixelShader(CompileShader(ps_5_0, VisualisePS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(SolidNoCull);
    }
}

technique11 VisualiseTargetInstanced
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, BlockVS()));
        SetGeometryShader(CompileShader(gs_5_0, VisualiseBlockGS()));
        SetPixelShader(CompileShader(ps_5_0, VisualisePS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(SolidNoCull);
    }
}
