#pragma once

// A raytracer effect of the kind a project supplies, made to be watched:
// every technique appends one event (its number, "BASERANDOMSEED",
// "BOUNCEINDEX" and a value of its own) to a record buffer the test binds
// as RWRECORDBUFFER. Draws record at pixel (0, 0) only, and dispatches in
// their first group only, so each pass makes exactly one event. Streamless
// draws put every triangle over the target's top-left pixel, so a draw of
// many triangles shades a pixel per triangle. The trace pass adds 1 to the
// first word of each pixel's accumulation element and records the groups
// it ran; the grid view records how many triangles it drew; "CopyToScreen"
// writes kScreenColour.

#include <cstdint>
#include <initializer_list>
#include <string>

namespace Halvenmark::Fwd::RaytracerTesting {

// Technique numbers in the record.
enum RecordedPass : uint32_t
{
    kDirect = 1,
    kBounce = 2,
    kPointPositions = 3,
    kCopyBufferToTexture = 4,
    kCopyCompositedLighting = 5,
    kBlurX = 6,
    kBlurY = 7,
    kRenderTriangles = 8,
    kRaytrace = 9,
    kCopyToScreen = 10,
    kVisualiseGrid = 11,
};

// Words of the record: the event count, the trace's groups across and
// down, the grid view's triangle count, then four words an event.
inline constexpr uint32_t kEventCountWord = 0;
inline constexpr uint32_t kTraceGroupsXWord = 1;
inline constexpr uint32_t kTraceGroupsYWord = 2;
inline constexpr uint32_t kGridTrianglesWord = 3;
inline constexpr uint32_t kFirstEventWord = 8;
inline constexpr uint32_t kEventWords = 4;
inline constexpr uint32_t kMaxEvents = 256;
inline constexpr uint32_t kRecordWords = kFirstEventWord + kEventWords * kMaxEvents;
inline constexpr float kScreenColour[4] = {0.25f, 0.5f, 0.75f, 1.0f};

inline constexpr const char kRaytracerEffectBody[] = R"(
RWStructuredBuffer<uint> Record : RWRECORDBUFFER : register(u4);
RWStructuredBuffer<uint4> Output : RWOUTPUTBUFFER : register(u2);
uint BaseRandomSeed : BASERANDOMSEED;
uint BounceIndex : BOUNCEINDEX;
uint FrameWidth : TESTFRAMEWIDTH;
float SphereLightRadius : SPHERELIGHTRADIUS;

void RecordEvent(uint id, uint value)
{
    uint slot;
    InterlockedAdd(Record[0], 1, slot);
    if (slot >= 256)
        return;
    const uint at = 8 + slot * 4;
    Record[at] = id;
    Record[at + 1] = BaseRandomSeed;
    Record[at + 2] = BounceIndex;
    Record[at + 3] = value;
}

struct Corner
{
    float4 position : SV_Position;
};

Corner QuadVS(float3 position : POSITION)
{
    Corner o;
    o.position = float4(position.xy, 0.5, 1.0);
    return o;
}

// Every triangle over the top-left pixel of a target of 21 pixels a side
// or more.
Corner CornerVS(uint vertex : SV_VertexID)
{
    const uint k = vertex % 3;
    Corner o;
    o.position = float4(k == 1 ? -0.9 : -1.0, k == 2 ? 0.9 : 1.0, 0.5, 1.0);
    return o;
}

bool IsFirstPixel(float4 position)
{
    return uint(position.x) == 0 && uint(position.y) == 0;
}

#define QUAD_PS(name, id) \
    float4 name##PS(Corner i) : SV_Target0 \
    { \
        if (IsFirstPixel(i.position)) \
            RecordEvent(id, 0); \
        return float4(0.25, 0.5, 0.75, 1.0); \
    }

QUAD_PS(CopyBufferToTexture, 4)
QUAD_PS(CopyCompositedLighting, 5)
QUAD_PS(BlurX, 6)
QUAD_PS(BlurY, 7)
QUAD_PS(CopyToScreen, 10)

#define TRIANGLE_PS(name, id) \
    float4 name##PS(Corner i, uint primitive : SV_PrimitiveID) : SV_Target0 \
    { \
        if (id == 11) \
            InterlockedMax(Record[3], primitive + 1); \
        if (primitive == 0 && IsFirstPixel(i.position)) \
            RecordEvent(id, 0); \
        return float4(1.0, 1.0, 1.0, 1.0); \
    }

TRIANGLE_PS(PointPositions, 3)
TRIANGLE_PS(RenderTriangles, 8)
TRIANGLE_PS(VisualiseGrid, 11)

[numthreads(1, 1, 1)] void DirectCS(uint3 group : SV_GroupID)
{
    if (all(group == 0))
        RecordEvent(1, asuint(SphereLightRadius));
}

[numthreads(1, 1, 1)] void BounceCS(uint3 group : SV_GroupID)
{
    if (all(group == 0))
        RecordEvent(2, 0);
}

[numthreads(8, 8, 1)] void TraceCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID,
                                   uint3 id : SV_DispatchThreadID)
{
    if (all(thread == 0))
    {
        InterlockedMax(Record[1], group.x + 1);
        InterlockedMax(Record[2], group.y + 1);
        if (all(group == 0))
            RecordEvent(9, 0);
    }
    const uint index = id.y * FrameWidth + id.x;
    Output[index] = Output[index] + uint4(1, 0, 0, 0);
}

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; };

#define DRAW_PASS(vs, ps) \
    SetVertexShader(CompileShader(vs_5_0, vs())); \
    SetGeometryShader(NULL); \
    SetPixelShader(CompileShader(ps_5_0, ps())); \
    SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
    SetDepthStencilState(NoDepth, 0); \
    SetRasterizerState(NoCull)
)";

// The technique blocks by name, for effects that leave some out.
struct RecordedTechnique
{
    const char* name;
    const char* block;
};

inline constexpr RecordedTechnique kRecordedTechniques[] = {
    {"DirectIlluminatePointCache", "{ pass P0 { SetComputeShader(CompileShader(cs_5_0, DirectCS())); } }"},
    {"BounceIlluminatePointCache", "{ pass P0 { SetComputeShader(CompileShader(cs_5_0, BounceCS())); } }"},
    {"RenderTrianglePointPositions", "{ pass P0 { DRAW_PASS(CornerVS, PointPositionsPS); } }"},
    {"CopyBufferToTexture", "{ pass P0 { DRAW_PASS(QuadVS, CopyBufferToTexturePS); } }"},
    {"CopyCompositedLighting", "{ pass P0 { DRAW_PASS(QuadVS, CopyCompositedLightingPS); } }"},
    {"SeparableBlurX", "{ pass P0 { DRAW_PASS(QuadVS, BlurXPS); } }"},
    {"SeparableBlurY", "{ pass P0 { DRAW_PASS(QuadVS, BlurYPS); } }"},
    {"RenderTriangles", "{ pass P0 { DRAW_PASS(CornerVS, RenderTrianglesPS); } }"},
    {"RaytraceGBuffer", "{ pass P0 { SetComputeShader(CompileShader(cs_5_0, TraceCS())); } }"},
    {"CopyToScreen", "{ pass P0 { DRAW_PASS(QuadVS, CopyToScreenPS); } }"},
    {"VisualiseGrid", "{ pass P0 { DRAW_PASS(CornerVS, VisualiseGridPS); } }"},
};

// The effect with every technique but the named ones.
inline std::string RaytracerEffectWithout(std::initializer_list<std::string> left)
{
    std::string text = kRaytracerEffectBody;
    for (const RecordedTechnique& t : kRecordedTechniques)
    {
        bool leftOut = false;
        for (const std::string& name : left)
            leftOut = leftOut || name == t.name;
        if (!leftOut)
            text += std::string("technique11 ") + t.name + " " + t.block + "\n";
    }
    return text;
}

} // namespace Halvenmark::Fwd::RaytracerTesting
