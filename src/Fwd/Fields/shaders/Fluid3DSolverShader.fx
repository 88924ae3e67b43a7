// The 3D grid fluid solver. Volumes are drawn slice by slice: the plain
// passes draw one quad per depth slice, the "Instanced" variants one point
// per active 4 x 4 x 4 block and slice, which the geometry stage widens to
// the block's 4 x 4 cells. Every kernel reads its cell and its neighbours
// by integer loads, neighbours clamped to the grid.

Texture3D<float4> VelocityTarget : VELOCITYTARGET;
Texture3D<float4> PrevVelocityTarget : PREVVELOCITYTARGET;
Texture3D<float> DivergenceTarget : DIVERGENCETARGET;
Texture3D<float> PressureTarget : PRESSURETARGET;
Texture3D<float4> VorticityTarget : VORTICITYTARGET;
Texture3D<float> ObstacleTarget : OBSTACLETARGET;
Texture3D<float4> ObstacleVelocityTarget : OBSTACLEVELOCITYTARGET;
Texture3D<uint> ActiveBlockVolume : ACTIVEBLOCKVOLUME;
StructuredBuffer<uint> ActiveBlockList : ACTIVEBLOCKLIST;
RWTexture3D<uint> RWActiveBlockVolume : RWACTIVEBLOCKVOLUME;
AppendStructuredBuffer<uint> RWActiveBlockList : RWACTIVEBLOCKLIST;

float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
int3 GridDimensions : GRIDDIMENSIONS;
int3 BlockDimensions : BLOCKDIMENSIONS;
float TimeDelta : TIMEDELTA;
float DiffuseA : DIFFUSEA;
float DiffuseInvC : DIFFUSEINVC;
float VorticityConfinementScale : VORTICITYCONFINEMENTSCALE;
uint HasObstacles : HASOBSTACLES;

SamplerState FilteredClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

BlendState NoBlend { BlendEnable[0] = FALSE; };
BlendState AlphaBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
};
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState DefaultRasterState { CullMode = NONE; FillMode = SOLID; };

// ---- Slices ----------------------------------------------------------------------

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

SliceCorner SliceVS(SliceVertex i)
{
    SliceCorner o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.slice = uint(i.slice.z * float(GridDimensions.z) + 0.5);
    o.uvw = float3(i.slice.xy, (float(o.slice) + 0.5) / float(GridDimensions.z));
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

// One active block slice: block x in bits 0-9, block y in bits 10-19, the
// slice in bits 20-31.
struct BlockPoint
{
    float4 position : SV_Position;
    uint packed : TEXCOORD0;
};

BlockPoint BlockVS(uint vertexId : SV_VertexID)
{
    BlockPoint o;
    o.position = float4(0.0, 0.0, 0.5, 1.0);
    o.packed = ActiveBlockList[vertexId];
    return o;
}

[maxvertexcount(4)]
void BlockGS(point BlockPoint input[1], inout TriangleStream<SliceCell> stream)
{
    const uint packed = input[0].packed;
    const int2 block = int2(packed & 1023u, (packed >> 10) & 1023u);
    const uint slice = packed >> 20;
    const float2 lo = float2(block * 4);
    const float2 hi = min(lo + 4.0, float2(GridDimensions.xy));
    const float2 size = float2(GridDimensions.xy);
    for (uint k = 0; k < 4; ++k)
    {
        const float2 cell = float2((k & 1) != 0 ? hi.x : lo.x, (k & 2) != 0 ? hi.y : lo.y);
        SliceCell o;
        o.position = float4(cell.x / size.x * 2.0 - 1.0, 1.0 - cell.y / size.y * 2.0, 0.5, 1.0);
        o.uvw = float3(cell / size, (float(slice) + 0.5) / float(GridDimensions.z));
        o.slice = slice;
        stream.Append(o);
    }
}

int3 CellOf(SliceCell i)
{
    return int3(int2(i.position.xy), int(i.slice));
}

int3 Clamped(int3 c)
{
    return clamp(c, int3(0, 0, 0), GridDimensions - 1);
}

float4 VelocityAt(int3 c) { return VelocityTarget.Load(int4(Clamped(c), 0)); }
float PressureAt(int3 c) { return PressureTarget.Load(int4(Clamped(c), 0)); }
float4 VorticityAt(int3 c) { return VorticityTarget.Load(int4(Clamped(c), 0)); }

static const int3 kX = int3(1, 0, 0);
static const int3 kY = int3(0, 1, 0);
static const int3 kZ = int3(0, 0, 1);

// ---- Kernels ---------------------------------------------------------------------

// Splatted velocity over its accumulated weight; w marks a cell that
// received particles.
float4 NormalisePS(SliceCell i) : SV_Target
{
    const float4 splat = VelocityAt(CellOf(i));
    return splat.w > 1e-6 ? float4(splat.xyz / splat.w, 1.0) : float4(0.0, 0.0, 0.0, 0.0);
}

float DivergencePS(SliceCell i) : SV_Target
{
    const int3 c = CellOf(i);
    return 0.5 * ((VelocityAt(c + kX).x - VelocityAt(c - kX).x) + (VelocityAt(c + kY).y - VelocityAt(c - kY).y) +
                  (VelocityAt(c + kZ).z - VelocityAt(c - kZ).z));
}

// One Jacobi step of the pressure Poisson equation. DIFFUSEINVC is the
// reciprocal of the diagonal of the four-neighbour stencil; six neighbours
// take 4/6 of it, or the iteration grows instead of converging.
float JacobiPS(SliceCell i) : SV_Target
{
    const int3 c = CellOf(i);
    const float sum = PressureAt(c + kX) + PressureAt(c - kX) + PressureAt(c + kY) + PressureAt(c - kY) +
                      PressureAt(c + kZ) + PressureAt(c - kZ);
    const float divergence = DivergenceTarget.Load(int4(c, 0));
    return (sum - DiffuseA * divergence) * (DiffuseInvC * (4.0 / 6.0));
}

float4 SubtractGradientPS(SliceCell i) : SV_Target
{
    const int3 c = CellOf(i);
    if (HasObstacles != 0 && ObstacleTarget.Load(int4(c, 0)) > 0.5)
        return ObstacleVelocityTarget.Load(int4(c, 0));
    const float4 v = VelocityAt(c);
    const float3 gradient = 0.5 * float3(PressureAt(c + kX) - PressureAt(c - kX), PressureAt(c + kY) - PressureAt(c - kY),
                                         PressureAt(c + kZ) - PressureAt(c - kZ));
    return float4(v.xyz - gradient, v.w);
}

// The curl in xyz and its length in w.
float4 VorticityPS(SliceCell i) : SV_Target
{
    const int3 c = CellOf(i);
    const float3 dx = 0.5 * (VelocityAt(c + kX).xyz - VelocityAt(c - kX).xyz);
    const float3 dy = 0.5 * (VelocityAt(c + kY).xyz - VelocityAt(c - kY).xyz);
    const float3 dz = 0.5 * (VelocityAt(c + kZ).xyz - VelocityAt(c - kZ).xyz);
    const float3 curl = float3(dy.z - dz.y, dz.x - dx.z, dx.y - dy.x);
    return float4(curl, length(curl));
}

float4 ApplyVorticityPS(SliceCell i) : SV_Target
{
    const int3 c = CellOf(i);
    const float4 v = VelocityAt(c);
    const float3 eta = 0.5 * float3(VorticityAt(c + kX).w - VorticityAt(c - kX).w,
                                    VorticityAt(c + kY).w - VorticityAt(c - kY).w,
                                    VorticityAt(c + kZ).w - VorticityAt(c - kZ).w);
    const float len = length(eta);
    if (len < 1e-5)
        return v;
    const float3 force = VorticityConfinementScale * cross(eta / len, VorticityAt(c).xyz);
    return float4(v.xyz + force * TimeDelta, v.w);
}

// The solved velocity less the normalised splat it came from.
float4 DifferencePS(SliceCell i) : SV_Target
{
    const int3 c = CellOf(i);
    const float4 solved = VelocityAt(c);
    const float4 splat = PrevVelocityTarget.Load(int4(Clamped(c), 0));
    const float3 before = splat.w > 1e-6 ? splat.xyz / splat.w : float3(0.0, 0.0, 0.0);
    return float4(solved.xyz - before, solved.w);
}

// ---- Active blocks ---------------------------------------------------------------

[numthreads(4, 4, 4)]
void CS_FindActiveCells(uint3 id : SV_DispatchThreadID)
{
    if (any(int3(id) >= BlockDimensions))
        return;
    const int3 lo = int3(id) * 4;
    const int3 hi = min(lo + 4, GridDimensions);
    uint active = 0;
    for (int z = lo.z; z < hi.z && active == 0; ++z)
        for (int y = lo.y; y < hi.y && active == 0; ++y)
            for (int x = lo.x; x < hi.x; ++x)
            {
                if (VelocityTarget.Load(int4(x, y, z, 0)).w > 0.0)
                {
                    active = 1;
                    break;
                }
            }
    RWActiveBlockVolume[id] = active;
}

[numthreads(4, 4, 4)]
void CS_GenerateActiveCellGeometry(uint3 id : SV_DispatchThreadID)
{
    if (any(int3(id) >= BlockDimensions))
        return;
    if (ActiveBlockVolume.Load(int4(id, 0)) == 0)
        return;
    const uint first = id.z * 4;
    const uint last = min(first + 4, uint(GridDimensions.z));
    for (uint slice = first; slice < last; ++slice)
        RWActiveBlockList.Append(id.x | (id.y << 10) | (slice << 20));
}

// ---- Editor drawing --------------------------------------------------------------

struct VisualiseCorner
{
    float4 position : SV_Position;
    float3 uvw : TEXCOORD0;
};

VisualiseCorner VisualiseVS(SliceVertex i)
{
    VisualiseCorner o;
    const float z = (i.slice.z * float(GridDimensions.z) + 0.5) / float(GridDimensions.z) * 2.0 - 1.0;
    o.position = mul(float4(i.position.xy, z, 1.0), WorldViewProjection);
    o.uvw = float3(i.slice.xy, (z + 1.0) * 0.5);
    return o;
}

float4 VisualisePS(VisualiseCorner i) : SV_Target
{
    const float3 v = VelocityTarget.SampleLevel(FilteredClampSampler, i.uvw, 0.0).xyz;
    return float4(saturate(abs(v)), saturate(length(v)) * 0.05);
}

// ---- Techniques ------------------------------------------------------------------

technique11 NormaliseTarget
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, SliceVS()));
        SetGeometryShader(CompileShader(gs_5_0, SliceGS()));
        SetPixelShader(CompileShader(ps_5_0, NormalisePS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 ProjectPass0
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, SliceVS()));
        SetGeometryShader(CompileShader(gs_5_0, SliceGS()));
        SetPixelShader(CompileShader(ps_5_0, DivergencePS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 ProjectPass0Instanced
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, BlockVS()));
        SetGeometryShader(CompileShader(gs_5_0, BlockGS()));
        SetPixelShader(CompileShader(ps_5_0, DivergencePS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 DiffuseSolveVelocities
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, SliceVS()));
        SetGeometryShader(CompileShader(gs_5_0, SliceGS()));
        SetPixelShader(CompileShader(ps_5_0, JacobiPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 DiffuseSolveVelocitiesInstanced
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, BlockVS()));
        SetGeometryShader(CompileShader(gs_5_0, BlockGS()));
        SetPixelShader(CompileShader(ps_5_0, JacobiPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 ProjectPass1
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, SliceVS()));
        SetGeometryShader(CompileShader(gs_5_0, SliceGS()));
        SetPixelShader(CompileShader(ps_5_0, SubtractGradientPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 ProjectPass1Instanced
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, BlockVS()));
        SetGeometryShader(CompileShader(gs_5_0, BlockGS()));
        SetPixelShader(CompileShader(ps_5_0, SubtractGradientPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 ComputeVorticity
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, SliceVS()));
        SetGeometryShader(CompileShader(gs_5_0, SliceGS()));
        SetPixelShader(CompileShader(ps_5_0, VorticityPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 ApplyVorticity
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, SliceVS()));
        SetGeometryShader(CompileShader(gs_5_0, SliceGS()));
        SetPixelShader(CompileShader(ps_5_0, ApplyVorticityPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 GetVelocityDifference
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, SliceVS()));
        SetGeometryShader(CompileShader(gs_5_0, SliceGS()));
        SetPixelShader(CompileShader(ps_5_0, DifferencePS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}


technique11 FindActiveCells
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_FindActiveCells())); }
}

technique11 GenerateActiveCellGeometry
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateActiveCellGeometry())); }
}

technique11 VisualiseTarget
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VisualiseVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, VisualisePS()));
        SetBlendState(AlphaBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 VisualiseTargetInstanced
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VisualiseVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, VisualisePS()));
        SetBlendState(AlphaBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}
