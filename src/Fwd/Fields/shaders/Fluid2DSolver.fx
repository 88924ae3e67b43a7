// The 2D grid fluid solver: full-target passes over a velocity target (x
// and y in red and green), with the grid border as an obstacle. Kernels
// read their cell and neighbours by integer loads, clamped to the grid.

Texture2D<float4> VelocityTarget : VELOCITYTARGET;
Texture2D<float> DivergenceTarget : DIVERGENCETARGET;
Texture2D<float> PressureTarget : PRESSURETARGET;
Texture2D<float> VorticityTarget : VORTICITYTARGET;
Texture2D<float> ObstacleTarget : OBSTACLETARGET;
Texture2D<float4> ObstacleVelocityTarget : OBSTACLEVELOCITYTARGET;

float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
int2 GridDimensions : GRIDDIMENSIONS;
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
};

BlendState NoBlend { BlendEnable[0] = FALSE; BlendEnable[1] = FALSE; };
BlendState AlphaBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
};
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState DefaultRasterState { CullMode = NONE; FillMode = SOLID; };

struct QuadVertex
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct QuadPixel
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

QuadPixel QuadVS(QuadVertex i)
{
    QuadPixel o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.uv = i.uv;
    return o;
}

QuadPixel VisualiseVS(QuadVertex i)
{
    QuadPixel o;
    o.position = mul(float4(i.position.xy, 0.0, 1.0), WorldViewProjection);
    o.uv = i.uv;
    return o;
}

int2 Clamped(int2 c) { return clamp(c, int2(0, 0), GridDimensions - 1); }
float4 VelocityAt(int2 c) { return VelocityTarget.Load(int3(Clamped(c), 0)); }
float PressureAt(int2 c) { return PressureTarget.Load(int3(Clamped(c), 0)); }
float VorticityAt(int2 c) { return VorticityTarget.Load(int3(Clamped(c), 0)); }
bool IsObstacle(int2 c) { return HasObstacles != 0 && ObstacleTarget.Load(int3(Clamped(c), 0)) > 0.5; }

// A neighbour's velocity, an obstacle's own velocity in place of it.
float2 NeighbourVelocity(int2 c)
{
    return IsObstacle(c) ? ObstacleVelocityTarget.Load(int3(Clamped(c), 0)).xy : VelocityAt(c).xy;
}

// A neighbour's pressure; an obstacle takes the centre's (no flow through).
float NeighbourPressure(int2 c, float centre)
{
    return IsObstacle(c) ? centre : PressureAt(c);
}

static const int2 kX = int2(1, 0);
static const int2 kY = int2(0, 1);

float4 NormalisePS(QuadPixel i) : SV_Target
{
    const float4 splat = VelocityAt(int2(i.position.xy));
    return splat.w > 1e-6 ? float4(splat.xyz / splat.w, 1.0) : float4(0.0, 0.0, 0.0, 0.0);
}

struct BoundaryTargets
{
    float obstacle : SV_Target0;
    float4 velocity : SV_Target1;
};

BoundaryTargets BoundaryPS(QuadPixel i)
{
    const int2 c = int2(i.position.xy);
    BoundaryTargets o;
    o.obstacle = any(c <= int2(0, 0)) || any(c >= GridDimensions - 1) ? 1.0 : 0.0;
    o.velocity = float4(0.0, 0.0, 0.0, 0.0);
    return o;
}

float DivergencePS(QuadPixel i) : SV_Target
{
    const int2 c = int2(i.position.xy);
    return 0.5 * ((NeighbourVelocity(c + kX).x - NeighbourVelocity(c - kX).x) +
                  (NeighbourVelocity(c + kY).y - NeighbourVelocity(c - kY).y));
}

float JacobiPS(QuadPixel i) : SV_Target
{
    const int2 c = int2(i.position.xy);
    const float centre = PressureAt(c);
    const float sum = NeighbourPressure(c + kX, centre) + NeighbourPressure(c - kX, centre) +
                      NeighbourPressure(c + kY, centre) + NeighbourPressure(c - kY, centre);
    return (sum - DiffuseA * DivergenceTarget.Load(int3(c, 0))) * DiffuseInvC;
}

float4 SubtractGradientPS(QuadPixel i) : SV_Target
{
    const int2 c = int2(i.position.xy);
    if (IsObstacle(c))
        return ObstacleVelocityTarget.Load(int3(c, 0));
    const float4 v = VelocityAt(c);
    const float centre = PressureAt(c);
    const float2 gradient = 0.5 * float2(NeighbourPressure(c + kX, centre) - NeighbourPressure(c - kX, centre),
                                         NeighbourPressure(c + kY, centre) - NeighbourPressure(c - kY, centre));
    return float4(v.xy - gradient, v.zw);
}

float VorticityPS(QuadPixel i) : SV_Target
{
    const int2 c = int2(i.position.xy);
    return 0.5 * ((VelocityAt(c + kX).y - VelocityAt(c - kX).y) - (VelocityAt(c + kY).x - VelocityAt(c - kY).x));
}

float4 ApplyVorticityPS(QuadPixel i) : SV_Target
{
    const int2 c = int2(i.position.xy);
    const float4 v = VelocityAt(c);
    const float2 eta = 0.5 * float2(abs(VorticityAt(c + kX)) - abs(VorticityAt(c - kX)),
                                    abs(VorticityAt(c + kY)) - abs(VorticityAt(c - kY)));
    const float len = length(eta);
    if (len < 1e-5)
        return v;
    const float2 n = eta / len;
    const float w = VorticityAt(c);
    return float4(v.xy + VorticityConfinementScale * float2(n.y * w, -n.x * w) * TimeDelta, v.zw);
}

float4 VisualisePS(QuadPixel i) : SV_Target
{
    const float2 v = VelocityTarget.SampleLevel(FilteredClampSampler, i.uv, 0.0).xy;
    return float4(saturate(abs(v)), 0.0, saturate(length(v)) * 0.5);
}

// ---- Techniques ------------------------------------------------------------------

technique11 NormaliseTarget
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, QuadVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, NormalisePS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 GenerateBoundary
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, QuadVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, BoundaryPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 ProjectPass0
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, QuadVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, DivergencePS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 DiffuseStep
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, QuadVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, JacobiPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 DiffuseSolveVelocities
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, QuadVS()));
        SetGeometryShader(NULL);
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
        SetVertexShader(CompileShader(vs_5_0, QuadVS()));
        SetGeometryShader(NULL);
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
        SetVertexShader(CompileShader(vs_5_0, QuadVS()));
        SetGeometryShader(NULL);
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
        SetVertexShader(CompileShader(vs_5_0, QuadVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ApplyVorticityPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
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
