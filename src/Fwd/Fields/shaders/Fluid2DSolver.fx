// The 2D grid fluid solver: one full-screen triangle per pass into a W x H
// target. A cell (x, y) is the pixel with that index; loads outside the
// grid read 0, so the border sees still fluid at zero pressure beyond it.
// Velocities are in texture space (the grid's extent) per second.

// $Globals, in this order: the offsets are part of the effect's contract
// with substitutes.
float TimeDelta : TIMEDELTA;
float DiffuseA : DIFFUSEA;
float DiffuseInvC : DIFFUSEINVC;
float VorticityConfinementScale : VORTICITYCONFINEMENTSCALE;
float2 GridSize : GRIDSIZE;
float2 InvGridSize : INVGRIDSIZE;
float Dampening : DAMPENING;
int Wrapped : WRAPPED;
int2 GridDimensions : GRIDDIMENSIONS;

Texture2D<float4> VelocityTarget : VELOCITYTARGET;
Texture2D<float4> DensityTarget : DENSITYTARGET;
Texture2D<float4> ProjectDensityTarget : PROJECTDENSITYTARGET;
Texture2D<float> ProjectTarget : PROJECTTARGET;
Texture2D<float> Project0Target : PROJECT0TARGET;
Texture2D<float4> AdvectTarget : ADVECTTARGET;
Texture2D<float4> VorticityTarget : VORTICITYTARGET;
Texture2D<float> ObstacleTexture : OBSTACLETEXTURE;
Texture2D<float4> ObstacleVelocityTexture : OBSTACLEVELOCITYTEXTURE;
Texture2D<float4> NewVelocityTexture : NEWVELOCITYTEXTURE;
Texture2D<float4> NewDensitiyTexture : NEWDENSITIYTEXTURE;

SamplerState LinearClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

SamplerState LinearWrapSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Wrap;
    AddressV = Wrap;
};

BlendState NoBlend { BlendEnable[0] = FALSE; BlendEnable[1] = FALSE; };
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
RasterizerState DefaultRasterState { CullMode = NONE; FillMode = SOLID; };

struct TriangleVertex
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct TrianglePixel
{
    float4 position : SV_Position;
    float2 clip : TEXCOORD0;
};

TrianglePixel TriangleVS(TriangleVertex i)
{
    TrianglePixel o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.clip = i.position.xy;
    return o;
}

int2 CellOf(TrianglePixel i) { return int2(i.position.xy); }

bool Inside(int2 c) { return all(c >= int2(0, 0)) && all(c < GridDimensions); }

#define Load4(t, c) (Inside(c) ? t.Load(int3((c), 0)) : float4(0.0, 0.0, 0.0, 0.0))
#define Load1(t, c) (Inside(c) ? t.Load(int3((c), 0)) : 0.0)

// Texture-space position of a cell's low corner.
float2 LowCorner(int2 c) { return float2(c) * InvGridSize; }

static const int2 kStepX = int2(1, 0);
static const int2 kStepY = int2(0, 1);

// ---- Injection ---------------------------------------------------------------------

// The texture copied upright: texture row i onto grid row i.
float4 AddVelocitiesPS(TrianglePixel i) : SV_Target
{
    const float2 uv = 0.5 * i.clip + 0.5;
    const float2 v = NewVelocityTexture.SampleLevel(LinearClampSampler, float2(uv.x, 1.0 - uv.y), 0.0).xy;
    return float4(clamp(v, -1.0, 1.0), 0.0, 0.0);
}

// The texture copied flipped: texture row i onto grid row H - 1 - i.
float4 AddDensitiesPS(TrianglePixel i) : SV_Target
{
    const float2 uv = 0.5 * i.clip + 0.5;
    return NewDensitiyTexture.SampleLevel(LinearClampSampler, uv, 0.0) * 0.01;
}

// ---- Projection --------------------------------------------------------------------

float4 DivergencePS(TrianglePixel i) : SV_Target
{
    const int2 c = CellOf(i);
    const float div = 0.5 * ((Load4(VelocityTarget, c + kStepX).x - Load4(VelocityTarget, c - kStepX).x) +
                             (Load4(VelocityTarget, c + kStepY).y - Load4(VelocityTarget, c - kStepY).y));
    return float4(div, div, div, div);
}

// One Jacobi step of the pressure Poisson equation, the divergence as source.
float4 JacobiVelocitiesPS(TrianglePixel i) : SV_Target
{
    const int2 c = CellOf(i);
    const float sum = Load1(ProjectTarget, c + kStepX) + Load1(ProjectTarget, c - kStepX) +
                      Load1(ProjectTarget, c + kStepY) + Load1(ProjectTarget, c - kStepY);
    const float p = (sum - Load1(Project0Target, c)) * 0.25;
    return float4(p, p, p, p);
}

// The pressure gradient taken from the velocity; z decays to a tenth.
float4 SubtractGradientPS(TrianglePixel i) : SV_Target
{
    const int2 c = CellOf(i);
    const float4 v = Load4(VelocityTarget, c);
    const float2 gradient = float2(Load1(ProjectTarget, c + kStepX) - Load1(ProjectTarget, c - kStepX),
                                   Load1(ProjectTarget, c + kStepY) - Load1(ProjectTarget, c - kStepY));
    return float4(v.xy - 0.5 * gradient, v.z * 0.1, v.w);
}

// ---- Dampening, advection, normalisation --------------------------------------------

float4 DampenPS(TrianglePixel i) : SV_Target
{
    return Load4(VelocityTarget, CellOf(i)) * Dampening;
}

// The departure point: back along the cell's velocity, then back again
// along the velocity found there.
float2 DeparturePoint(int2 c)
{
    const float2 p0 = LowCorner(c);
    // By normalised position: the advected target may be finer than the
    // velocity grid (a field root's doubled colour field).
    const float2 vc = VelocityTarget.SampleLevel(LinearWrapSampler, p0 + 0.5 * InvGridSize, 0.0).xy;
    const float2 b = p0 - vc * TimeDelta;
    const float2 vb = VelocityTarget.SampleLevel(LinearWrapSampler, b + 0.5 * InvGridSize, 0.0).xy;
    return b + (p0 - (b + vb * TimeDelta));
}

float4 AdvectWrappedPS(TrianglePixel i) : SV_Target
{
    const float2 d = DeparturePoint(CellOf(i));
    return AdvectTarget.SampleLevel(LinearWrapSampler, d + 0.5 * InvGridSize, 0.0) * Dampening;
}

float4 AdvectClampedPS(TrianglePixel i) : SV_Target
{
    const float2 d = DeparturePoint(CellOf(i));
    return AdvectTarget.SampleLevel(LinearClampSampler, d + 0.5 * InvGridSize, 0.0) * Dampening;
}

float4 NormalisePS(TrianglePixel i) : SV_Target
{
    const float4 v = Load4(VelocityTarget, CellOf(i));
    return v.w > 0.0001 ? v / v.w : float4(0.0, 0.0, 0.0, 0.0);
}

// ---- Vorticity confinement ------------------------------------------------------------

float4 VorticityPS(TrianglePixel i) : SV_Target
{
    const int2 c = CellOf(i);
    const float w = (Load4(VelocityTarget, c + kStepX).y - Load4(VelocityTarget, c - kStepX).y) -
                    (Load4(VelocityTarget, c + kStepY).x - Load4(VelocityTarget, c - kStepY).x);
    return float4(w, w, w, w);
}

// Added to the velocity: a push across the gradient of the vorticity's
// magnitude, of unit length wherever that gradient is measurable.
float4 ApplyVorticityPS(TrianglePixel i) : SV_Target
{
    const int2 c = CellOf(i);
    const float2 e = float2(abs(Load4(VorticityTarget, c + kStepX).x) - abs(Load4(VorticityTarget, c - kStepX).x),
                            abs(Load4(VorticityTarget, c + kStepY).x) - abs(Load4(VorticityTarget, c - kStepY).x));
    const float len = length(e);
    const float2 n = len > 0.00001 ? e / len : e;
    return float4(float2(n.y, -n.x) * TimeDelta * VorticityConfinementScale, 0.0, 0.0);
}

// ---- Density diffusion ---------------------------------------------------------------------

float4 JacobiDensitiesPS(TrianglePixel i) : SV_Target
{
    const int2 c = CellOf(i);
    const float4 sum = Load4(ProjectDensityTarget, c + kStepX) + Load4(ProjectDensityTarget, c - kStepX) +
                       Load4(ProjectDensityTarget, c + kStepY) + Load4(ProjectDensityTarget, c - kStepY);
    return (Load4(DensityTarget, c) + DiffuseA * sum) * DiffuseInvC;
}

// ---- Display and border ----------------------------------------------------------------------

float4 VisualisePS(TrianglePixel i) : SV_Target
{
    const float2 uv = 0.5 * i.clip + 0.5;
    return abs(DensityTarget.SampleLevel(LinearClampSampler, uv, 0.0)) * 10.0;
}

struct BoundaryTargets
{
    float4 mask : SV_Target0;
    float4 normal : SV_Target1;
};

BoundaryTargets BoundaryPS(TrianglePixel i)
{
    const int2 c = CellOf(i);
    const int2 last = GridDimensions - 1;
    const bool border = c.x == 0 || c.y == 0 || c.x == last.x || c.y == last.y;
    const float mask = border ? 1.0 : 0.0;
    // The far edges are tested last, so they win on a one-cell axis.
    float nx = 0.0, ny = 0.0;
    if (c.x == 0)
        nx = 1.0;
    if (c.x == last.x)
        nx = -1.0;
    if (c.y == 0)
        ny = -1.0;
    if (c.y == last.y)
        ny = 1.0;
    BoundaryTargets o;
    o.mask = float4(mask, mask, mask, mask);
    o.normal = float4(nx, ny, 0.0, mask);
    return o;
}

// ---- Techniques ------------------------------------------------------------------------------

#define SOLVER_PASS(ps, blend) \
    pass P0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, TriangleVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(NoDepthState, 0); \
        SetRasterizerState(DefaultRasterState); \
    }

technique11 AddVelocities { SOLVER_PASS(AddVelocitiesPS, AdditiveBlend) }
technique11 AddDensities { SOLVER_PASS(AddDensitiesPS, AdditiveBlend) }
technique11 ProjectPass0 { SOLVER_PASS(DivergencePS, NoBlend) }
technique11 DiffuseSolveVelocities { SOLVER_PASS(JacobiVelocitiesPS, NoBlend) }
technique11 ProjectPass1 { SOLVER_PASS(SubtractGradientPS, NoBlend) }
technique11 DampenVelocities { SOLVER_PASS(DampenPS, NoBlend) }
technique11 Advect { SOLVER_PASS(AdvectWrappedPS, NoBlend) }
technique11 AdvectClamped { SOLVER_PASS(AdvectClampedPS, NoBlend) }
technique11 ComputeVorticity { SOLVER_PASS(VorticityPS, NoBlend) }
technique11 ApplyVorticity { SOLVER_PASS(ApplyVorticityPS, AdditiveBlend) }
technique11 DiffuseSolveDensities { SOLVER_PASS(JacobiDensitiesPS, NoBlend) }
technique11 NormaliseTarget { SOLVER_PASS(NormalisePS, NoBlend) }
technique11 VisualiseTarget { SOLVER_PASS(VisualisePS, NoBlend) }
technique11 GenerateBoundary { SOLVER_PASS(BoundaryPS, NoBlend) }
