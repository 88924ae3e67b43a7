// Particle bounds: "GenerateBounds" raises, over every live particle
// (remaining life above 0) of the NUMPARTICLES slots, six integer maxima in
// thousandths of a unit, positions in the system's space:
//   0: -min x, 1: -min y, 2: -min z, 3: max x, 4: max y, 5: max z
// (each as round(+-p x 1000), p clamped to +-2,000,000 so the products
// stay in range). The buffer starts at -10,000,000 in every element; a
// group reduces its 1024 particles in shared memory first, so each group
// raises the buffer once per element. Elements 6 and 7 are left alone.
// "ColorNormal" draws the node's box edges flat in BOXCOLOUR for the
// editor.
#include "ParticleShaderStructures.h"

#define BOUNDS_GROUP_SIZE 1024
#define BOUNDS_FLOOR -10000000
#define BOUNDS_LIMIT 2000000.0

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
RWStructuredBuffer<int> RWBoundingBoxBuffer : RWBOUNDINGBOXBUFFER : register(u0);
uint NumParticles : NUMPARTICLES;

float4x4 World : WORLD;
float4x4 WorldView : WORLDVIEW;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4 BoxColour : BOXCOLOUR = float4(1, 1, 0.8, 0.8);

groupshared int g_bounds[6];

[numthreads(BOUNDS_GROUP_SIZE, 1, 1)]
void CSGenerateBounds(uint3 id : SV_DispatchThreadID, uint gi : SV_GroupIndex)
{
    if (gi < 6)
        g_bounds[gi] = BOUNDS_FLOOR;
    GroupMemoryBarrierWithGroupSync();
    const uint i = id.x;
    if (i < NumParticles)
    {
        const float4 p = PositionLifeBuffer[i];
        if (p.w > 0.0)
        {
            const float3 q = clamp(p.xyz, -BOUNDS_LIMIT, BOUNDS_LIMIT) * 1000.0;
            const int3 low = int3(round(-q));
            const int3 high = int3(round(q));
            InterlockedMax(g_bounds[0], low.x);
            InterlockedMax(g_bounds[1], low.y);
            InterlockedMax(g_bounds[2], low.z);
            InterlockedMax(g_bounds[3], high.x);
            InterlockedMax(g_bounds[4], high.y);
            InterlockedMax(g_bounds[5], high.z);
        }
    }
    GroupMemoryBarrierWithGroupSync();
    if (gi < 6 && g_bounds[gi] > BOUNDS_FLOOR)
        InterlockedMax(RWBoundingBoxBuffer[gi], g_bounds[gi]);
}

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState DepthState { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS_EQUAL; };
RasterizerState DefaultRasterState { FillMode = SOLID; CullMode = NONE; };

float4 BoxVS(float3 position : POSITION) : SV_Position
{
    return mul(float4(position, 1.0), WorldViewProjection);
}

float4 BoxPS() : SV_Target
{
    return BoxColour;
}

technique11 GenerateBounds
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateBounds())); }
}

technique11 ColorNormal
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, BoxVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, BoxPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}
