// One segment a particle: from each particle to the particle of the next
// slot, or to a fixed origin. A point a slot goes in; the geometry stage
// emits a one-pixel line or a camera-facing quad with soft edges, or nothing
// when the segment does not exist.

#include "ParticleShaderStructures.h"

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<uint2> ColourBuffer : COLOURBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer;

float4x4 WorldView : WORLDVIEW;
float4x4 Projection : PROJECTION;

float ParticleAlpha : PARTICLEALPHA = 1.0;
float LineThickness : LINETHICKNESS = 1.0;
int LineOriginMode : LINEORIGINMODE;
float3 LineOriginPos : LINEORIGINPOS;
uint RenderedEmitterMask : RENDEREDEMITTERMASK = 0xffffffff;
uint NumParticles : NUMPARTICLES;

BlendState CurrentBlendState;
DepthStencilState DepthTestNoWrite { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS; };
RasterizerState NoCull { CullMode = NONE; };

// Ends further apart than this belong to different lines.
#define MAX_SEGMENT_LENGTH 1000.0
#define MIN_VISIBLE_ALPHA 0.001
// Half widths of thick lines in view space: per unit of thickness, and the
// least one per unit of clip w (about a pixel).
#define HALF_WIDTH_PER_THICKNESS 0.005556
#define MIN_HALF_WIDTH_PER_W 0.000694

struct PointIndex
{
    uint index : PARTICLEINDEX;
};

// What both geometry stages emit: the compiler resolves every emit of the
// source against the compiled stage's output, so there is one such type.
// Thin lines leave `side` at 0.
struct LineVertex
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
    float side : TEXCOORD0;
};

uint MaterialOf(uint index)
{
    return min(PropertyBuffer[index].m_materialIndex & PARTICLE_MATERIAL_MASK, MAX_PARTICLE_MATERIALS - 1);
}

bool InMask(uint index)
{
    return ((RenderedEmitterMask >> (MaterialOf(index) & 31u)) & 1u) != 0u;
}

// In over the fade-in share of the life, out over the last share, with a
// smoothstep on the result.
float LifeFade(float life, float lifespan, ParticleMaterial material)
{
    const float t = 1.0 - saturate(life / lifespan);
    float f = 1.0;
    if (t < material.m_fadeInTime)
        f = t / material.m_fadeInTime;
    else if (t > material.m_fadeOutTime)
        f = 1.0 - (t - material.m_fadeOutTime) / (1.0 - material.m_fadeOutTime);
    f = saturate(f);
    return f * f * (3.0 - 2.0 * f);
}

float4 EndColour(uint index, float life)
{
    const ParticleMaterial material = ParticleMaterialBuffer[MaterialOf(index)];
    float4 colour = material.m_colour * UnpackHalf4(ColourBuffer[index]);
    colour.a *= ParticleAlpha * LifeFade(life, VelocityTimeBuffer[index].w, material);
    if (life < 0.0)
        colour.a = 0.0;
    return colour;
}

// The segment of slot i: its two ends in the system's space and their
// colours. In next-particle mode the last slot has no partner; in origin
// mode every slot draws to the origin, whose life and colour are the
// particle's own.
bool Segment(uint i, out float3 a, out float3 b, out float4 colourA, out float4 colourB)
{
    a = float3(0, 0, 0);
    b = float3(0, 0, 0);
    colourA = float4(0, 0, 0, 0);
    colourB = float4(0, 0, 0, 0);
    if (i >= NumParticles)
        return false;
    const float4 p = PositionLifeBuffer[i];
    if (!(p.w > 0.0) || !InMask(i))
        return false;
    a = p.xyz;
    colourA = EndColour(i, p.w);
    if (LineOriginMode == 1)
    {
        b = LineOriginPos;
        colourB = colourA;
    }
    else
    {
        const uint j = i + 1;
        if (j >= NumParticles)
            return false;
        const float4 q = PositionLifeBuffer[j];
        if (!(q.w > 0.0) || !InMask(j))
            return false;
        b = q.xyz;
        colourB = EndColour(j, q.w);
    }
    return length(b - a) < MAX_SEGMENT_LENGTH;
}

PointIndex PointVS(uint id : SV_VertexID)
{
    PointIndex o;
    o.index = id;
    return o;
}

[maxvertexcount(2)]
void RenderLinesGS(point PointIndex input[1], inout LineStream<LineVertex> stream)
{
    float3 a, b;
    float4 colourA, colourB;
    if (!Segment(input[0].index, a, b, colourA, colourB))
        return;
    if (colourA.a < MIN_VISIBLE_ALPHA || colourB.a < MIN_VISIBLE_ALPHA)
        return;
    LineVertex v;
    v.side = 0.0;
    v.position = mul(mul(float4(a, 1.0), WorldView), Projection);
    v.colour = colourA;
    stream.Append(v);
    v.position = mul(mul(float4(b, 1.0), WorldView), Projection);
    v.colour = colourB;
    stream.Append(v);
}

float4 RenderLinesPS(LineVertex v) : SV_Target
{
    return saturate(v.colour);
}

// Across the line and the view ray, so the quad faces the camera.
float3 AcrossLine(float3 a, float3 b)
{
    const float3 along = b - a;
    float3 across = cross(along, (a + b) * 0.5);
    if (dot(across, across) < 1e-20)
        across = float3(-along.y, along.x, 0.0);
    const float len = length(across);
    return len > 0.0 ? across / len : float3(0.0, 1.0, 0.0);
}

[maxvertexcount(4)]
void RenderThickLinesGS(point PointIndex input[1], inout TriangleStream<LineVertex> stream)
{
    float3 a, b;
    float4 colourA, colourB;
    if (!Segment(input[0].index, a, b, colourA, colourB))
        return;
    const float3 viewA = mul(float4(a, 1.0), WorldView).xyz;
    const float3 viewB = mul(float4(b, 1.0), WorldView).xyz;
    const float3 across = AcrossLine(viewA, viewB);
    const float wA = mul(float4(viewA, 1.0), Projection).w;
    const float wB = mul(float4(viewB, 1.0), Projection).w;
    const float halfA = max(LineThickness * HALF_WIDTH_PER_THICKNESS, abs(wA) * MIN_HALF_WIDTH_PER_W);
    const float halfB = max(LineThickness * HALF_WIDTH_PER_THICKNESS, abs(wB) * MIN_HALF_WIDTH_PER_W);
    [unroll] for (uint corner = 0; corner < 4; ++corner)
    {
        const bool endB = corner >= 2;
        const float side = (corner & 1u) != 0u ? 1.0 : -1.0;
        const float3 centre = endB ? viewB : viewA;
        LineVertex v;
        v.position = mul(float4(centre + across * side * (endB ? halfB : halfA), 1.0), Projection);
        v.colour = endB ? colourB : colourA;
        v.side = side;
        stream.Append(v);
    }
}

float4 RenderThickLinesPS(LineVertex v) : SV_Target
{
    float4 colour = saturate(v.colour);
    const float edge = 1.0 - abs(v.side);
    colour.a *= edge * edge;
    return colour;
}

technique11 RenderLines
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, PointVS()));
        SetGeometryShader(CompileShader(gs_5_0, RenderLinesGS()));
        SetPixelShader(CompileShader(ps_5_0, RenderLinesPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestNoWrite, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 RenderThickLines
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, PointVS()));
        SetGeometryShader(CompileShader(gs_5_0, RenderThickLinesGS()));
        SetPixelShader(CompileShader(ps_5_0, RenderThickLinesPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestNoWrite, 0);
        SetRasterizerState(NoCull);
    }
}
