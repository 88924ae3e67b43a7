// A distance graph of 64 primitive nodes (the seven shapes, some as shells,
// combined under every CSG mode but replace) evaluated on a 128 x 128 x 128
// grid once a frame through the generated shader: the layout test, the
// binding of every node's values and the dispatch of a small kernel that
// writes the distance at each grid point, compiled once before the frames.
// Beside it the same 64 formulas written by hand in one compute shader,
// compiled once and run in a GL context of its own: its shapes' values in
// one uniform block written each frame, then the same dispatch. Every frame
// ends with the GPU's work finished, so the figures are whole frames.
//
// Before timing, a few hundred grid points of the two are compared on the
// CPU; the benchmark fails when they differ. Counters: heap blocks taken
// per frame by the binding (layout test and BindParams) and by the whole
// frame, and the engine's GL objects made per frame, all counted from the
// third frame on (the goal is none); the paired run adds the median and
// best ratios and both sides' median frames.
//
// New nodes put each generated block behind the test of their time window
// ("if(PrimitiveEnabledN) {"); a node "always enabled" goes without it.
// On llvmpipe those 64 uniform tests cost about half again the formulas'
// own time, so the paired run is made three ways: the default graph
// against the bare hand-written formulas, both with the tests, and both
// without them.
//
// Measured (Release, llvmpipe, load average 9 to 11, medians of 12 paired
// turns over three runs): the default graph against the bare formulas
// 1.56x to 1.71x (about 300 ms against 180 ms); both with the tests 1.01x
// to 1.09x; both without 0.98x to 1.03x (about 190 ms each). The binding
// of the 64 nodes takes 20 to 37 us; no heap block and no GL object is
// taken from the third frame on, by the binding or the whole frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "DistanceGridComparison.h"
#include "GeneratedGraphGrid.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/Node.h"

namespace {

using namespace Halvenmark;
using Fwd::MeshingPrimitiveNode;

constexpr int32_t kPrimitiveCount = 64;
constexpr uint32_t kPrimitiveGridSide = 128;
constexpr uint32_t kPrimitiveGridPoints = kPrimitiveGridSide * kPrimitiveGridSide * kPrimitiveGridSide;
// Both kernels run in 4 x 4 x 4 groups.
constexpr uint32_t kPrimitiveGridGroups = kPrimitiveGridSide / 4;
// The grid spans this cube around the origin in world units.
constexpr float kPrimitiveWorldHalfExtent = 8.0f;
// Per shape in the hand-written shader's block: three columns of the
// world-to-shape transform, the size and (scale, blend weight, shell
// thickness, in-window flag); the grid-to-world columns follow the last
// shape.
constexpr int32_t kHandVectorsPerShape = 5;
constexpr int32_t kHandGridColumns = kPrimitiveCount * kHandVectorsPerShape;
constexpr int32_t kHandVectors = kHandGridColumns + 3;
constexpr int32_t kComparedPoints = 509;
// The two shaders compute the same formulas in a different order of
// operations (a matrix product against dot products).
constexpr float kDistanceTolerance = 2e-4f;
constexpr const char* kCustomCombineCode = "\t\tsdfValue = min(sdfValue, dist) - blendWeight * 0.02f;\n";

// The engine's template: the generated function at every grid point, the
// grid taken as -1..1 and placed in the world by the grid-to-world
// transform the binding sets.
const char* const kPrimitiveGridTemplate = R"(
RWStructuredBuffer<float> GridDistances : GRIDDISTANCES;
[numthreads(4, 4, 4)]
void CS(uint3 id : SV_DispatchThreadID)
{
    float3 p = (float3(id) + 0.5f) * (2.0f / 128.0f) - 1.0f;
    GridDistances[id.x + 128 * (id.y + 128 * id.z)] = EvaluateDistanceFieldLinear(p);
}
technique11 Evaluate { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// One primitive as both sides build it.
struct PrimitiveSetup
{
    int32_t type = MeshingPrimitiveNode::kBox;
    int32_t csgMode = Fwd::MeshingBaseNode::kUnion;
    bool shell = false;
    float shellThickness = 0.1f;
    float scale = 1.0f;
    float blendWeight = 0.5f;
    Core::Matrix world;
    // The shape's own dimensions, in the order of its envelopes below.
    float dims[4] = {1.0f, 1.0f, 1.0f, 0.0f};
};

// 64 shapes on a 4 x 4 x 4 lattice, turned and scaled apart; the modes
// cycle through union, the smooth modes, subtraction, lerp, the clamped sum
// and custom code; planes only perturb (lerp or clamped sum); the last, a
// large box at the centre, intersects the whole.
std::vector<PrimitiveSetup> PrimitiveSetups()
{
    using Mode = Fwd::MeshingBaseNode::CsgMode;
    const int32_t modes[12] = {Mode::kUnion,  Mode::kSmoothUnion,    Mode::kUnion,      Mode::kUnionBlend,
                               Mode::kUnion,  Mode::kSubtract,       Mode::kBlend,      Mode::kUnion,
                               Mode::kOffset, Mode::kSmoothSubtract, Mode::kCustomCode, Mode::kUnion};
    std::vector<PrimitiveSetup> setups(kPrimitiveCount);
    for (int32_t i = 0; i < kPrimitiveCount; ++i)
    {
        PrimitiveSetup& s = setups[size_t(i)];
        const float f = float(i);
        s.type = i % 7;
        s.csgMode = modes[i % 12];
        if (s.type == MeshingPrimitiveNode::kPlane)
            s.csgMode = i % 2 ? Mode::kOffset : Mode::kBlend;
        s.shell = i % 5 == 3;
        s.shellThickness = 0.05f + 0.01f * float(i % 4);
        s.blendWeight = 0.3f + 0.1f * float(i % 5);
        if (s.csgMode == Mode::kBlend || s.csgMode == Mode::kOffset)
            s.blendWeight *= 0.2f;
        s.scale = 1.3f + 0.2f * float(i % 3);
        Core::Matrix scaling, turn, place;
        scaling.SetScaling(s.scale, s.scale, s.scale);
        turn.SetRotationXYZ(0.2f * f, 0.3f * f, 0.1f * f);
        place.SetTranslation(-6.0f + 4.0f * float(i % 4), -6.0f + 4.0f * float((i / 4) % 4),
                             -6.0f + 4.0f * float(i / 16));
        s.world = scaling * turn * place;
        // Each shape's dimensions (box: half sizes and bevel; cylinder:
        // radius and half height; cone: base radius; pyramid: half base
        // sizes; torus: tube and ring radii), grown a little along the
        // lattice.
        const float shapeDims[7][4] = {{1.0f, 0.8f, 1.2f, 0.0f}, {0.7f, 1.1f}, {1.0f}, {},
                                       {0.9f},                   {1.0f, 0.8f}, {0.25f, 0.9f}};
        std::memcpy(s.dims, shapeDims[s.type], sizeof s.dims);
        const float grow = 0.1f * float(i % 4);
        s.dims[0] += s.type == MeshingPrimitiveNode::kTorus ? 0.5f * grow : grow;
        if (s.type == MeshingPrimitiveNode::kBox)
        {
            s.dims[2] -= grow;
            s.dims[3] = i % 2 ? 0.2f : 0.0f;
        }
    }
    PrimitiveSetup& last = setups.back();
    last.type = MeshingPrimitiveNode::kBox;
    last.csgMode = Fwd::MeshingBaseNode::kIntersection;
    last.shell = false;
    last.scale = 1.0f;
    last.world = Core::Matrix();
    last.dims[0] = last.dims[1] = last.dims[2] = 7.5f;
    last.dims[3] = 0.5f;
    return setups;
}

// The node of a setup, as a wrapper would leave it: in its time window,
// and without the time test in its code when `alwaysEnabled`.
void ConfigurePrimitive(MeshingPrimitiveNode& node, const PrimitiveSetup& s, bool alwaysEnabled)
{
    node.SetEndTime(100000);
    node.m_alwaysEnabled = alwaysEnabled ? 1 : 0;
    node.m_primitiveType = s.type;
    node.m_fillMode = s.shell ? MeshingPrimitiveNode::kShell : MeshingPrimitiveNode::kFilled;
    node.m_csgMode = s.csgMode;
    if (s.csgMode == Fwd::MeshingBaseNode::kCustomCode)
        node.m_customCsgCode = kCustomCombineCode;
    node.m_csgBlendWeight.m_currentValue = s.blendWeight;
    node.m_shellThickness.m_currentValue = s.shellThickness;
    node.m_localTransform = s.world;
    node.m_worldMatrix = s.world;
    switch (s.type)
    {
    case MeshingPrimitiveNode::kBox:
        node.m_boxSizeX.m_currentValue = s.dims[0];
        node.m_boxSizeY.m_currentValue = s.dims[1];
        node.m_boxSizeZ.m_currentValue = s.dims[2];
        node.m_boxBevelRadius.m_currentValue = s.dims[3];
        break;
    case MeshingPrimitiveNode::kCylinder:
        node.m_cylinderRadius.m_currentValue = s.dims[0];
        node.m_cylinderHeight.m_currentValue = s.dims[1];
        break;
    case MeshingPrimitiveNode::kSphere: node.m_sphereRadius.m_currentValue = s.dims[0]; break;
    case MeshingPrimitiveNode::kCone: node.m_coneBaseRadius.m_currentValue = s.dims[0]; break;
    case MeshingPrimitiveNode::kPyramid:
        node.m_pyramidSizeX.m_currentValue = s.dims[0];
        node.m_pyramidSizeZ.m_currentValue = s.dims[1];
        break;
    case MeshingPrimitiveNode::kTorus:
        node.m_torusInnerRadius.m_currentValue = s.dims[0];
        node.m_torusOuterRadius.m_currentValue = s.dims[1];
        break;
    default: break;
    }
}

// The grid's placement: -1..1 taken to 0..1 by the generated code, then
// to the world cube.
Core::Matrix PrimitiveGridToWorld()
{
    Core::Matrix scaling, place;
    scaling.SetScaling(2.0f * kPrimitiveWorldHalfExtent, 2.0f * kPrimitiveWorldHalfExtent,
                       2.0f * kPrimitiveWorldHalfExtent);
    place.SetTranslation(-kPrimitiveWorldHalfExtent, -kPrimitiveWorldHalfExtent, -kPrimitiveWorldHalfExtent);
    return scaling * place;
}

// The engine's side: the graph under a root, its generated shader compiled
// once against the template, and the output buffer.
struct EnginePrimitiveGrid : Bench::GeneratedGraphGrid
{
    std::vector<std::unique_ptr<MeshingPrimitiveNode>> nodes;

    EnginePrimitiveGrid(const std::vector<PrimitiveSetup>& setups, bool alwaysEnabled)
    {
        for (const PrimitiveSetup& s : setups)
        {
            nodes.push_back(std::make_unique<MeshingPrimitiveNode>());
            ConfigurePrimitive(*nodes.back(), s, alwaysEnabled);
            root.AddChild(nodes.back().get());
        }
        ctx.m_worldMatrix = PrimitiveGridToWorld();
        ctx.m_sceneTime = 1.0f;
    }
    ~EnginePrimitiveGrid()
    {
        for (auto& node : nodes)
            root.RemoveChild(node.get());
    }
    std::string Create()
    {
        return CreateGrid("PrimitiveGrid", kPrimitiveGridTemplate, kPrimitiveCount, kPrimitiveGridPoints);
    }
    void Frame(bool counting) { FrameGrid(kPrimitiveGridGroups, counting); }
};

// ---- The hand-written shader -------------------------------------------------

// The shapes' formulas and the combine steps, one function each.
const char* const kHandPrimitiveFunctions = R"(
float4 HandShapes[323];
RWStructuredBuffer<float> HandDistances;

float3 HandLocal(float3 pos, int i)
{
    float4 p = float4(pos, 1.0f);
    return float3(dot(p, HandShapes[5 * i]), dot(p, HandShapes[5 * i + 1]), dot(p, HandShapes[5 * i + 2]));
}
float HandBox(float3 p, float4 s)
{
    float3 dvec = max(p - s.xyz, -s.xyz - p);
    float d = max(max(dvec.x, dvec.y), dvec.z);
    [flatten] if (s.w > 1e-3)
        d = min(d, length(max(dvec, 0.0f)) - s.w);
    return d;
}
float HandCylinder(float3 p, float4 s)
{
    float dh = max(p.y - s.y, -s.y - p.y);
    float dr = sqrt(p.x * p.x + p.z * p.z) - s.x;
    return max(dr, dh);
}
float HandSphere(float3 p, float4 s) { return length(p) - s.x; }
float HandPlane(float3 p, float4 s) { return dot(p, float3(0, 1, 0)); }
float HandCone(float3 p, float4 s)
{
    float2 cp = float2(length(p.xz), p.y - 1.0f);
    return max(-cp.y - 2.0f, max(-dot(s.xy, cp), dot(float2(-s.y, s.x), cp)));
}
float HandPyramid(float3 p, float4 s)
{
    float3 cp = float3(abs(p.x), p.y - 1.0f, abs(p.z));
    float d0 = max(-cp.y - 2.0f, max(-dot(s.xy, cp.xy), dot(float2(-s.y, s.x), cp.xy)));
    float d1 = max(-cp.y - 2.0f, max(-dot(s.zw, cp.zy), dot(float2(-s.w, s.z), cp.zy)));
    return max(d0, d1);
}
float HandTorus(float3 p, float4 s) { return length(float2(length(p.xz) - s.y, p.y)) - s.x; }

float HandReplace(float a, float d, float w) { return d; }
float HandUnion(float a, float d, float w) { return min(a, d); }
float HandIntersect(float a, float d, float w) { return max(a, d); }
float HandSubtract(float a, float d, float w) { return max(a, -d); }
float HandLerp(float a, float d, float w) { return lerp(a, d, w); }
float HandBlob(float a, float d, float w)
{
    float olds = a + w * 0.15f * max(-(d - 2.0f), 0.0f);
    a += min(d - w * 0.7f, 0.0f);
    return min(olds, lerp(a, d, w));
}
float HandCustom(float a, float d, float w) { return min(a, d) - w * 0.02f; }
float HandSmoothUnion(float a, float d, float w)
{
    float b = w * 0.2f;
    float h = saturate(0.5 + 0.5 * (d - a) / b);
    return lerp(d, a, h) - b * h * (1.0f - h);
}
float HandSmoothSubtract(float a, float d, float w)
{
    float b = w * 0.2f;
    float h = saturate(0.5 + 0.5 * (d + a) / b);
    return -(lerp(d, -a, h) - b * h * (1.0f - h));
}
float HandClampedSum(float a, float d, float w) { return a + clamp(d, -w, w); }
)";

const char* const kHandShapeFunctions[7] = {"HandBox",  "HandCylinder", "HandSphere", "HandPlane",
                                            "HandCone", "HandPyramid",  "HandTorus"};
const char* const kHandCombineFunctions[10] = {"HandReplace",     "HandUnion",          "HandIntersect",
                                               "HandSubtract",    "HandLerp",           "HandBlob",
                                               "HandCustom",      "HandSmoothUnion",    "HandSmoothSubtract",
                                               "HandClampedSum"};

// The whole shader: one statement block per shape, in graph order, the
// first replacing the far value. With `timeTests` each block runs only
// while its shape's flag (the w of its fifth vector) is set, as the
// generated blocks test their nodes' time windows.
std::string HandPrimitiveShader(const std::vector<PrimitiveSetup>& setups, bool timeTests)
{
    std::string text = kHandPrimitiveFunctions;
    text += "[numthreads(4, 4, 4)]\nvoid CS(uint3 id : SV_DispatchThreadID)\n{\n"
            "    float3 p = (float3(id) + 0.5f) * (2.0f / 128.0f) - 1.0f;\n"
            "    float4 g = float4(p * 0.5 + 0.5, 1.0f);\n"
            "    float3 pos = float3(dot(g, HandShapes[320]), dot(g, HandShapes[321]), dot(g, HandShapes[322]));\n"
            "    float sdf = 1000000.0f;\n";
    for (int32_t i = 0; i < int32_t(setups.size()); ++i)
    {
        const PrimitiveSetup& s = setups[size_t(i)];
        char line[400];
        std::snprintf(line, sizeof line,
                      "    {\n        float4 m = HandShapes[%d];\n%s"
                      "        float d = %s(HandLocal(pos, %d), HandShapes[%d]) * m.x;\n",
                      kHandVectorsPerShape * i + 4, timeTests ? "        if (m.w != 0.0f) {\n" : "",
                      kHandShapeFunctions[s.type], i, kHandVectorsPerShape * i + 3);
        text += line;
        if (s.shell)
            text += "        d = abs(d) - m.z;\n";
        std::snprintf(line, sizeof line, "        sdf = %s(sdf, d, m.y);\n%s    }\n",
                      kHandCombineFunctions[i == 0 ? 0 : s.csgMode], timeTests ? "        }\n" : "");
        text += line;
    }
    text += "    HandDistances[id.x + 128 * (id.y + 128 * id.z)] = sdf;\n}\n"
            "technique11 Evaluate { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }\n";
    return text;
}

// The shape's size as the hand-written formulas read it.
void HandSize(const PrimitiveSetup& s, float out[4])
{
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    switch (s.type)
    {
    case MeshingPrimitiveNode::kBox:
        for (int c = 0; c < 3; ++c)
            out[c] = s.dims[c] - s.dims[3];
        out[3] = s.dims[3];
        break;
    case MeshingPrimitiveNode::kCone: {
        // The flank of a cone two units high.
        const float l = std::sqrt(s.dims[0] * s.dims[0] + 4.0f);
        out[0] = s.dims[0] / l;
        out[1] = -2.0f / l;
        break;
    }
    case MeshingPrimitiveNode::kPyramid:
        for (int c = 0; c < 2; ++c)
        {
            const float l = std::sqrt(s.dims[c] * s.dims[c] + 4.0f);
            out[2 * c] = s.dims[c] / l;
            out[2 * c + 1] = -2.0f / l;
        }
        break;
    case MeshingPrimitiveNode::kPlane: break;
    default:
        out[0] = s.dims[0];
        out[1] = s.dims[1];
        break;
    }
}

// The uniform block of the hand-written shader: per shape the columns of
// the world-to-shape transform, the size and (scale, weight, shell), then
// the grid-to-world columns.
std::vector<float> HandShapeBlock(const std::vector<PrimitiveSetup>& setups)
{
    std::vector<float> block(size_t(kHandVectors) * 4, 0.0f);
    const auto columns = [&](const Core::Matrix& m, size_t at) {
        for (size_t c = 0; c < 3; ++c)
            for (size_t r = 0; r < 4; ++r)
                block[at + 4 * c + r] = m.m[r][c];
    };
    for (size_t i = 0; i < setups.size(); ++i)
    {
        const PrimitiveSetup& s = setups[i];
        Core::Matrix inverse;
        inverse.Invert(s.world, false);
        const size_t at = i * kHandVectorsPerShape * 4;
        columns(inverse, at);
        HandSize(s, &block[at + 12]);
        block[at + 16] = s.scale;
        block[at + 17] = s.blendWeight;
        block[at + 18] = s.shellThickness;
        // Every shape is in its time window.
        block[at + 19] = 1.0f;
    }
    columns(PrimitiveGridToWorld(), size_t(kHandGridColumns) * 4);
    return block;
}

GLuint HandBindingOf(const Platform::Gpu::ShaderModule& module, Platform::Gpu::BindingKind kind)
{
    for (const auto& binding : module.bindings)
        if (binding.kind == kind)
            return binding.binding;
    return 0;
}

// The hand-written side in the direct context: the program linked once
// from the compiled shader, its uniform block and output buffer made once.
struct HandPrimitiveGrid
{
    GLuint program = 0, shapes = 0, distances = 0;
    GLuint shapesBinding = 0, distancesBinding = 0;
    std::vector<float> block;

    ~HandPrimitiveGrid()
    {
        glDeleteProgram(program);
        glDeleteBuffers(1, &shapes);
        glDeleteBuffers(1, &distances);
    }
    bool Create(const Platform::Gpu::ShaderModule& module, std::vector<float> shapeBlock, uint32_t blockBytes)
    {
        block = std::move(shapeBlock);
        program = Bench::DirectProgram(module, GL_COMPUTE_SHADER);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked)
            return false;
        shapesBinding = HandBindingOf(module, Platform::Gpu::BindingKind::ConstantBuffer);
        distancesBinding = HandBindingOf(module, Platform::Gpu::BindingKind::BufferUav);
        glCreateBuffers(1, &shapes);
        glNamedBufferStorage(shapes, GLsizeiptr(std::max<size_t>(blockBytes, block.size() * sizeof(float))), nullptr,
                             GL_DYNAMIC_STORAGE_BIT);
        glCreateBuffers(1, &distances);
        glNamedBufferStorage(distances, GLsizeiptr(kPrimitiveGridPoints * sizeof(float)), nullptr, 0);
        return true;
    }
    void Frame()
    {
        glUseProgram(program);
        glNamedBufferSubData(shapes, 0, GLsizeiptr(block.size() * sizeof(float)), block.data());
        glBindBufferBase(GL_UNIFORM_BUFFER, shapesBinding, shapes);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, distancesBinding, distances);
        glDispatchCompute(kPrimitiveGridGroups, kPrimitiveGridGroups, kPrimitiveGridGroups);
        glFinish();
    }
    std::vector<float> Read() const
    {
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        std::vector<float> values(kPrimitiveGridPoints);
        glGetNamedBufferSubData(distances, 0, GLsizeiptr(values.size() * sizeof(float)), values.data());
        return values;
    }
};

// The hand-written shader compiled once by the effect compiler in the
// engine's context; its compute stage and the byte size of its uniform
// block are what the direct context links and fills.
struct HandPrimitiveModule
{
    Core::Ref<Fwd::BaseShader> effect;
    const Platform::Gpu::ShaderModule* module = nullptr;
    uint32_t blockBytes = 0;

    std::string Create(const std::string& text)
    {
        effect = Core::MakeRefAdopted(new Fwd::BaseShader());
        if (!effect->CreateFromMemory("HandPrimitives", text.c_str(), text.size() + 1, nullptr, nullptr, 0) ||
            !effect->GetEffect())
            return "the hand-written shader did not compile: " + effect->GetLastError();
        const Platform::Effects::CompiledEffect& compiled = effect->GetEffect()->GetEffect();
        const auto* compute = compiled.PassShader(0, 0, Platform::Effects::StageKind::Compute);
        const int variable = compiled.FindVariable("HandShapes");
        const int globals = compiled.FindConstantBuffer("$Globals");
        if (!compute || variable < 0 || globals < 0 || compiled.description.variables[size_t(variable)].offset != 0)
            return "the hand-written shader's block is not as written";
        module = &compute->module;
        blockBytes = compiled.description.constantBuffers[size_t(globals)].size;
        return {};
    }
};

// Both sides made and compared; what keeps the benchmark from running, or
// an empty string.
struct PrimitiveGridPair
{
    // With `engineTimeTests` the nodes are left as new ones come, each
    // generated block behind its time test; else every node is "always
    // enabled". `handTimeTests` puts the same tests in the hand-written
    // blocks.
    PrimitiveGridPair(bool engineTimeTests, bool handTimeTests)
        : engine(setups, !engineTimeTests), handTimeTests(handTimeTests)
    {
    }

    std::vector<PrimitiveSetup> setups = PrimitiveSetups();
    EnginePrimitiveGrid engine;
    HandPrimitiveModule handModule;
    Bench::DirectContext direct;
    HandPrimitiveGrid hand;
    bool handTimeTests = false;
    Bench::DistanceGridComparison comparison;

    // The hand-written side's objects go in its own context, before that
    // context ends and the engine's is current again for the rest.
    ~PrimitiveGridPair()
    {
        if (direct.context != EGL_NO_CONTEXT)
            direct.MakeOwnCurrent();
    }

    std::string Create()
    {
        if (!Bench::SharedRenderDevice().device)
            return "no GPU device";
        if (std::string error = engine.Create(); !error.empty())
            return error;
        if (std::string error = handModule.Create(HandPrimitiveShader(setups, handTimeTests)); !error.empty())
            return error;
        if (!direct.Open())
            return "no GL context";
        if (!hand.Create(*handModule.module, HandShapeBlock(setups), handModule.blockBytes))
            return "the hand-written shader did not link";
        hand.Frame();
        const std::vector<float> handDistances = hand.Read();
        direct.MakeEngineCurrent();
        // The first two frames are warm-up; the third is the first counted.
        engine.Frame(false);
        engine.Frame(false);
        if (engine.rebuildAsked)
            return "an unchanged graph asked for a rebuild";
        comparison = Bench::CompareDistanceGrids(engine.Read(), handDistances,
                                                 kPrimitiveGridPoints, kComparedPoints);
        if (!comparison.complete)
            return "a grid was not read back";
        if (comparison.maxDifference > kDistanceTolerance)
            return "the generated and the hand-written distances differ by " +
                   std::to_string(comparison.maxDifference);
        return {};
    }
    void Report(benchmark::State& state, uint64_t frames, uint64_t objects) const
    {
        const double n = double(std::max<uint64_t>(frames, 1));
        state.counters["binding_heap_blocks_per_frame"] = double(engine.bindingBlocks) / n;
        state.counters["frame_heap_blocks_per_frame"] = double(engine.bindingBlocks + engine.frameBlocks) / n;
        state.counters["gl_objects_per_frame"] = double(objects) / n;
        state.counters["max_relative_difference"] = comparison.maxDifference;
        state.counters["compared_points_inside"] = comparison.inside;
    }
};

// The engine's frames alone, in its own context.
void BM_GeneratedPrimitivesGrid128(benchmark::State& state)
{
    PrimitiveGridPair pair(state.range(0) != 0, false);
    if (std::string error = pair.Create(); !error.empty())
        return state.SkipWithError(error.c_str());
    Platform::Gpu::Device& device = *Bench::SharedRenderDevice().device;
    const uint64_t createdBefore = device.GetCreatedObjectCount();
    uint64_t frames = 0;
    for (auto _ : state)
    {
        pair.engine.Frame(true);
        ++frames;
    }
    if (pair.engine.rebuildAsked)
        return state.SkipWithError("an unchanged graph asked for a rebuild");
    pair.Report(state, frames, device.GetCreatedObjectCount() - createdBefore);
}

// The hand-written shader's frames alone, in the direct context.
void BM_HandWrittenPrimitivesGrid128(benchmark::State& state)
{
    PrimitiveGridPair pair(false, state.range(0) != 0);
    if (std::string error = pair.Create(); !error.empty())
        return state.SkipWithError(error.c_str());
    pair.direct.MakeOwnCurrent();
    for (auto _ : state)
        pair.hand.Frame();
}

// Both in turns within each iteration, each timed alone in its own
// context, so other work on the machine slows both alike.
void BM_PairedPrimitivesGrid128(benchmark::State& state)
{
    PrimitiveGridPair pair(state.range(0) != 0, state.range(1) != 0);
    if (std::string error = pair.Create(); !error.empty())
        return state.SkipWithError(error.c_str());
    Platform::Gpu::Device& device = *Bench::SharedRenderDevice().device;
    const uint64_t createdBefore = device.GetCreatedObjectCount();
    std::vector<double> ours, peers;
    for (auto _ : state)
        Bench::PairedContextTurn(state, ours, peers, pair.direct, [&] { pair.engine.Frame(true); },
                                 [&] { pair.hand.Frame(); });
    pair.direct.MakeEngineCurrent();
    const uint64_t objects = device.GetCreatedObjectCount() - createdBefore;
    if (pair.engine.rebuildAsked)
        state.SkipWithError("an unchanged graph asked for a rebuild");
    else if (!ours.empty())
    {
        ReportPairedRatios(state, ours, peers);
        pair.Report(state, ours.size(), objects);
    }
}

// The binding alone (layout test and BindParams, no dispatch): its time and
// its heap blocks per frame.
void BM_GeneratedPrimitivesBinding64(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    const std::vector<PrimitiveSetup> setups = PrimitiveSetups();
    EnginePrimitiveGrid engine(setups, state.range(0) == 0);
    if (std::string error = engine.Create(); !error.empty())
        return state.SkipWithError(error.c_str());
    uint64_t frames = 0, blocks = 0;
    bool rebuildAsked = false;
    for (auto _ : state)
    {
        Testing::AllocationCounter counter;
        rebuildAsked |= engine.generated.NeedsRebuild(engine.templateShader.Get(), &engine.root);
        engine.generated.BindParams(engine.ctx, nullptr, false);
        if (frames >= 2)
            blocks += counter.GetCount();
        ++frames;
    }
    if (rebuildAsked)
        return state.SkipWithError("an unchanged graph asked for a rebuild");
    state.counters["heap_blocks_per_frame"] = frames > 2 ? double(blocks) / double(frames - 2) : 0.0;
}

} // namespace

// "time_tests" 1: the nodes as new ones come, each generated block behind
// the test of its node's time window; 0: every node "always enabled", its
// block without the test. "hand_time_tests" 1 puts the same tests in the
// hand-written blocks.
BENCHMARK(BM_GeneratedPrimitivesGrid128)
    ->ArgName("time_tests")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);
BENCHMARK(BM_HandWrittenPrimitivesGrid128)
    ->ArgName("time_tests")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);
BENCHMARK(BM_PairedPrimitivesGrid128)
    ->ArgNames({"time_tests", "hand_time_tests"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(12);
BENCHMARK(BM_GeneratedPrimitivesBinding64)->ArgName("time_tests")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
