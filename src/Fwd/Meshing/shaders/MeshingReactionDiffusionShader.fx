// The three-dimensional Gray-Scott simulation of the reaction-diffusion
// meshing primitive: two concentrations per cell, A in red and B in green,
// stepped one simulated millisecond at a time. Neighbours wrap round the
// grid by masking, so every size is a power of two.

int SDFWidth : SDFWIDTH = 64;
int SDFHeight : SDFHEIGHT = 64;
int SDFDepth : SDFDEPTH = 64;
int InitialisationSeed : INITIALISATIONSEED = 0;
float GrowthPattern : GROWTHPATTERN = 0.0;
float Delta : DELTA = 1.0;
// Bit 0: a growth restrictor is baked; bit 1: a seed restrictor is.
uint Mode : MODE = 0;

Texture3D<float> SeedRestrictionTexture : SEEDRESTRICTIONTEXTURE;
Texture3D<float> GrowthRestrictionTexture : GROWTHRESTRICTIONTEXTURE;
Texture3D<float2> PrevStateTexture : PREVSTATETEXTURE;
RWTexture3D<float2> RWStateTexture : RWSTATETEXTURE;

float2 StateAt(int3 c)
{
    return PrevStateTexture.Load(int4(c, 0));
}

// The neighbour index along one axis, wrapped round a power-of-two size.
int Wrap(int c, int size)
{
    return (c + size) & (size - 1);
}

[numthreads(4, 4, 4)]
void CS_ClearState(uint3 id : SV_DispatchThreadID)
{
    RWStateTexture[id] = float2(1.0, 0.0);
}

// One cell in 2048, chosen by a hash of the cell and the seed that does not
// depend on time, so every seeding pass after a restart plants the same
// cells.
[numthreads(4, 4, 4)]
void CS_SeedState(uint3 id : SV_DispatchThreadID)
{
    float2 state = StateAt(int3(id));
    float allowed = 1.0;
    if ((Mode & 2u) != 0u)
        allowed = SeedRestrictionTexture.Load(int4(id, 0)) <= 0.0 ? 1.0 : 0.0;
    int h = int(id.x) + (int(id.y) << 8) + (int(id.z) << 16) + (InitialisationSeed << 24);
    h = (h << 13) ^ h;
    int v = (h * (h * h * 15731 + 789221) + 1376312589) & 0x7FFFFFFF;
    if (allowed > 0.5 && v < 0x100000)
        state.y = 1.0;
    RWStateTexture[id] = state;
}

[numthreads(4, 4, 4)]
void CS_UpdateState(uint3 id : SV_DispatchThreadID)
{
    const int3 c = int3(id);
    // B dies twice as fast inside the growth restrictor's shapes.
    float g = 1.0;
    if ((Mode & 1u) != 0u)
        g = GrowthRestrictionTexture.Load(int4(id, 0)) >= 0.0 ? 1.0 : 2.0;
    const float feed = 0.035 - 0.007 * GrowthPattern;
    const float kill = 0.064 + 0.004 * GrowthPattern;

    const float2 centre = StateAt(c);
    const float2 sum = StateAt(int3(Wrap(c.x - 1, SDFWidth), c.y, c.z)) +
                       StateAt(int3(Wrap(c.x + 1, SDFWidth), c.y, c.z)) +
                       StateAt(int3(c.x, Wrap(c.y - 1, SDFHeight), c.z)) +
                       StateAt(int3(c.x, Wrap(c.y + 1, SDFHeight), c.z)) +
                       StateAt(int3(c.x, c.y, Wrap(c.z - 1, SDFDepth))) +
                       StateAt(int3(c.x, c.y, Wrap(c.z + 1, SDFDepth)));
    const float2 laplacian = sum - 6.0 * centre;
    const float a = centre.x, b = centre.y;
    const float reaction = a * b * b;
    const float da = 0.08 * laplacian.x - reaction + feed * (1.0 - a);
    const float db = 0.04 * laplacian.y + reaction - (feed + g * kill) * b;
    RWStateTexture[id] = float2(a + Delta * da, b + Delta * db);
}

technique11 ClearState { pass p0 { SetComputeShader(CompileShader(cs_5_0, CS_ClearState())); } }
technique11 SeedState { pass p0 { SetComputeShader(CompileShader(cs_5_0, CS_SeedState())); } }
technique11 UpdateState { pass p0 { SetComputeShader(CompileShader(cs_5_0, CS_UpdateState())); } }
