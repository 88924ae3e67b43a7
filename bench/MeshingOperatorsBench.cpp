// A repeat of a cloner evaluated on a 128 x 128 x 128 grid once a frame
// through the generated shader: the repeat tiles the xz plane every 4
// units; inside each cell the cloner lays 4 copies of a sphere and a box,
// each copy turned and moved one step of its transform further. A frame is
// the layout test, the binding of every node's values and the dispatch of a
// small kernel writing the distance at each grid point, compiled once
// before the frames. Beside it a plain GL compute program written by hand:
// the same fold and a loop over the copies, its values in one uniform block
// written each frame, the same dispatch, in a GL context of its own. Every
// frame ends with the GPU's work finished.
//
// Before timing, a few hundred grid points of the two are compared on the
// CPU; the benchmark fails when they differ. Counters: heap blocks taken
// per frame by the binding (layout test and BindParams) and by the whole
// frame, and the engine's GL objects made per frame, all counted from the
// third frame on (the goal is none); the paired run adds the median and
// best ratios and both sides' median frames. "time_tests" 1 leaves the
// nodes as new ones come, the cloner's and each shape's block behind the
// test of their time window, and puts the same uniform tests in the plain
// program; 0 makes every node "always enabled" and drops them on both
// sides.
//
// Measured (Release, llvmpipe, load average 10 to 13, medians of 12 paired
// turns over three runs): with the time tests 0.85x to 0.89x (about 77 ms
// against 87 to 109 ms), without them 0.77x to 0.84x (56 to 72 ms against
// 71 to 89 ms); the generated and plain distances agree exactly at the
// compared points; no heap block and no GL object is taken from the third
// frame on, by the binding or the whole frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "DistanceGridComparison.h"
#include "GeneratedGraphGrid.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "PlainGlEffectPasses.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingDomainOperatorNodes.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/Node.h"

namespace {

using namespace Halvenmark;
using Fwd::MeshingPrimitiveNode;

constexpr uint32_t kOperatorGridSide = 128;
constexpr uint32_t kOperatorGridPoints = kOperatorGridSide * kOperatorGridSide * kOperatorGridSide;
constexpr uint32_t kOperatorGridGroups = kOperatorGridSide / 4;
constexpr float kOperatorWorldHalfExtent = 8.0f;
constexpr float kRepeatCell = 4.0f;
constexpr float kCopies = 4.0f;
constexpr float kSphereRadius = 0.6f;
const float kBoxHalfSize[3] = {0.4f, 0.25f, 0.3f};
constexpr int32_t kOperatorComparedPoints = 509;
constexpr float kOperatorTolerance = 2e-4f;

const char* const kOperatorGridTemplate = R"(
RWStructuredBuffer<float> GridDistances : GRIDDISTANCES;
[numthreads(4, 4, 4)]
void CS(uint3 id : SV_DispatchThreadID)
{
    float3 p = (float3(id) + 0.5f) * (2.0f / 128.0f) - 1.0f;
    GridDistances[id.x + 128 * (id.y + 128 * id.z)] = EvaluateDistanceFieldLinear(p);
}
technique11 Evaluate { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

Core::Matrix OperatorGridToWorld()
{
    Core::Matrix scaling, place;
    const float side = 2.0f * kOperatorWorldHalfExtent;
    scaling.SetScaling(side, side, side);
    place.SetTranslation(-kOperatorWorldHalfExtent, -kOperatorWorldHalfExtent, -kOperatorWorldHalfExtent);
    return scaling * place;
}

// The cloner's step from one copy to the next: a turn about y and a move.
Core::Matrix ClonerStep()
{
    Core::Matrix turn, move;
    turn.SetRotationXYZ(0.0f, 0.4f, 0.0f);
    move.SetTranslation(0.5f, 0.4f, 0.0f);
    return turn * move;
}

Core::Matrix BoxPlacement()
{
    Core::Matrix turn, move;
    turn.SetRotationXYZ(0.3f, 0.2f, 0.0f);
    move.SetTranslation(0.7f, 0.0f, 0.0f);
    return turn * move;
}

Core::Matrix SpherePlacement()
{
    Core::Matrix move;
    move.SetTranslation(-0.3f, 0.1f, 0.2f);
    return move;
}

// The engine's side: repeat, cloner and its two shapes under a root, the
// generated shader compiled once against the template, the output buffer.
struct EngineOperatorGrid : Bench::GeneratedGraphGrid
{
    Fwd::MeshingRepeatNode repeat;
    Fwd::MeshingClonerNode cloner;
    MeshingPrimitiveNode sphere, box;

    explicit EngineOperatorGrid(bool timeTests)
    {
        repeat.m_repeatMode = Fwd::MeshingRepeatNode::kXZ;
        for (Core::Envelope* spacing : {&repeat.m_repeatSpacing[0], &repeat.m_repeatSpacing[2]})
            spacing->m_currentValue = kRepeatCell;
        cloner.m_cloneCount.m_currentValue = kCopies;
        cloner.m_localTransform = ClonerStep();
        sphere.m_primitiveType = MeshingPrimitiveNode::kSphere;
        sphere.m_sphereRadius.m_currentValue = kSphereRadius;
        sphere.m_worldMatrix = SpherePlacement();
        box.m_primitiveType = MeshingPrimitiveNode::kBox;
        box.m_boxSizeX.m_currentValue = kBoxHalfSize[0];
        box.m_boxSizeY.m_currentValue = kBoxHalfSize[1];
        box.m_boxSizeZ.m_currentValue = kBoxHalfSize[2];
        box.m_worldMatrix = BoxPlacement();
        for (Fwd::MeshingBaseNode* node : {static_cast<Fwd::MeshingBaseNode*>(&repeat),
                                           static_cast<Fwd::MeshingBaseNode*>(&cloner),
                                           static_cast<Fwd::MeshingBaseNode*>(&sphere),
                                           static_cast<Fwd::MeshingBaseNode*>(&box)})
        {
            node->SetEndTime(100000);
            node->m_csgMode = Fwd::MeshingBaseNode::kUnion;
            node->m_alwaysEnabled = timeTests ? 0 : 1;
        }
        cloner.AddChild(&sphere);
        cloner.AddChild(&box);
        repeat.AddChild(&cloner);
        root.AddChild(&repeat);
        ctx.m_worldMatrix = OperatorGridToWorld();
        ctx.m_sceneTime = 1.0f;
    }
    ~EngineOperatorGrid()
    {
        cloner.ClearChildren();
        repeat.ClearChildren();
        root.ClearChildren();
    }
    // The repeat, the cloner and each shape twice.
    std::string Create() { return CreateGrid("OperatorGrid", kOperatorGridTemplate, 6, kOperatorGridPoints); }
    void Frame(bool counting) { FrameGrid(kOperatorGridGroups, counting); }
};

// ---- The plain program ----------------------------------------------------------

// The block's vectors: three columns per transform (grid to world, world
// to repeat cell, the cloner's step, world to sphere, world to box), then
// the repeat size, (copies, cloner on), (radius, sphere scale, sphere on),
// the box's half sizes and (box scale, box on).
enum OperatorBlockVector : int
{
    kGridColumns = 0,
    kRepeatColumns = 3,
    kStepColumns = 6,
    kSphereColumns = 9,
    kBoxColumns = 12,
    kRepeatSizeVector = 15,
    kClonerVector = 16,
    kSphereVector = 17,
    kBoxSizeVector = 18,
    kBoxVector = 19,
    kOperatorBlockVectors = 20,
};

std::string PlainOperatorShader(bool timeTests)
{
    std::string text = R"(#version 450
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(std140, binding = 0) uniform OperatorBlock { vec4 v[20]; };
layout(std430, binding = 1) buffer Distances { float d[]; };
vec3 Affine(vec3 p, int at)
{
    vec4 q = vec4(p, 1.0);
    return vec3(dot(q, v[at]), dot(q, v[at + 1]), dot(q, v[at + 2]));
}
void main()
{
    uvec3 id = gl_GlobalInvocationID;
    vec3 p = (vec3(id) + 0.5) * (2.0 / 128.0) - 1.0;
    vec3 pos = Affine(p * 0.5 + 0.5, 0);
    pos = Affine(pos, 3);
    vec2 size = v[15].xz;
    vec2 halfSize = size * 0.5;
    pos.xz = mod(pos.xz + halfSize, size) - halfSize;
    float sdf = 1000000.0;
    int copies = int(v[16].x);
)";
    text += timeTests ? "    if (v[16].y != 0.0)\n" : "";
    text += R"(    for (int i = 0; i < copies; ++i)
    {
)";
    text += timeTests ? "        if (v[17].z != 0.0)\n" : "";
    text += R"(        {
            float ds = (length(Affine(pos, 9)) - v[17].x) * v[17].y;
            sdf = i == 0 ? ds : min(sdf, ds);
        }
)";
    text += timeTests ? "        if (v[19].y != 0.0)\n" : "";
    text += R"(        {
            vec3 b = Affine(pos, 12);
            vec3 dvec = max(b - v[18].xyz, -v[18].xyz - b);
            sdf = min(sdf, max(max(dvec.x, dvec.y), dvec.z) * v[19].x);
        }
        pos = Affine(pos, 6);
    }
    d[id.x + 128u * (id.y + 128u * id.z)] = sdf;
}
)";
    return text;
}

std::vector<float> PlainOperatorBlock()
{
    std::vector<float> block(size_t(kOperatorBlockVectors) * 4, 0.0f);
    const auto columns = [&](const Core::Matrix& m, int at) {
        for (size_t c = 0; c < 3; ++c)
            for (size_t r = 0; r < 4; ++r)
                block[size_t(at) * 4 + 4 * c + r] = m.m[r][c];
    };
    const auto inverse = [](const Core::Matrix& m) {
        Core::Matrix out;
        out.Invert(m, false);
        return out;
    };
    const auto vector = [&](int at, float x, float y, float z, float w) {
        float* out = &block[size_t(at) * 4];
        out[0] = x, out[1] = y, out[2] = z, out[3] = w;
    };
    columns(OperatorGridToWorld(), kGridColumns);
    columns(Core::Matrix(), kRepeatColumns);
    columns(inverse(ClonerStep()), kStepColumns);
    columns(inverse(SpherePlacement()), kSphereColumns);
    columns(inverse(BoxPlacement()), kBoxColumns);
    vector(kRepeatSizeVector, kRepeatCell, 1.0f, kRepeatCell, 0.0f);
    vector(kClonerVector, kCopies, 1.0f, 0.0f, 0.0f);
    vector(kSphereVector, kSphereRadius, Fwd::GeneratedProceduralShader::UniformScale(SpherePlacement()), 1.0f, 0.0f);
    vector(kBoxSizeVector, kBoxHalfSize[0], kBoxHalfSize[1], kBoxHalfSize[2], 0.0f);
    vector(kBoxVector, Fwd::GeneratedProceduralShader::UniformScale(BoxPlacement()), 1.0f, 0.0f, 0.0f);
    return block;
}

struct PlainOperatorGrid
{
    GLuint program = 0, values = 0, distances = 0;
    std::vector<float> block = PlainOperatorBlock();
    bool timeTests = false;

    explicit PlainOperatorGrid(bool withTimeTests) : timeTests(withTimeTests) {}
    ~PlainOperatorGrid()
    {
        glDeleteProgram(program);
        glDeleteBuffers(1, &values);
        glDeleteBuffers(1, &distances);
    }
    bool Create()
    {
        const std::string text = PlainOperatorShader(timeTests);
        program = Bench::GlslComputeProgram(text.c_str());
        if (!program)
            return false;
        glCreateBuffers(1, &values);
        glNamedBufferStorage(values, GLsizeiptr(block.size() * sizeof(float)), nullptr, GL_DYNAMIC_STORAGE_BIT);
        glCreateBuffers(1, &distances);
        glNamedBufferStorage(distances, GLsizeiptr(kOperatorGridPoints * sizeof(float)), nullptr, 0);
        return true;
    }
    void Frame()
    {
        glUseProgram(program);
        glNamedBufferSubData(values, 0, GLsizeiptr(block.size() * sizeof(float)), block.data());
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, values);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, distances);
        glDispatchCompute(kOperatorGridGroups, kOperatorGridGroups, kOperatorGridGroups);
        glFinish();
    }
    std::vector<float> Read() const
    {
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        std::vector<float> out(kOperatorGridPoints);
        glGetNamedBufferSubData(distances, 0, GLsizeiptr(out.size() * sizeof(float)), out.data());
        return out;
    }
};

struct OperatorGridPair
{
    explicit OperatorGridPair(bool timeTests) : engine(timeTests), plain(timeTests) {}

    EngineOperatorGrid engine;
    Bench::DirectContext direct;
    PlainOperatorGrid plain;
    Bench::DistanceGridComparison comparison;

    ~OperatorGridPair()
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
        if (!direct.Open())
            return "no GL context";
        if (!plain.Create())
            return "the plain program did not link";
        plain.Frame();
        const std::vector<float> plainDistances = plain.Read();
        direct.MakeEngineCurrent();
        // The first two frames are warm-up; the third is the first counted.
        engine.Frame(false);
        engine.Frame(false);
        if (engine.rebuildAsked)
            return "an unchanged graph asked for a rebuild";
        comparison =
            Bench::CompareDistanceGrids(engine.Read(), plainDistances, kOperatorGridPoints, kOperatorComparedPoints);
        if (!comparison.complete)
            return "a grid was not read back";
        if (comparison.maxDifference > kOperatorTolerance)
            return "the generated and the plain distances differ by " + std::to_string(comparison.maxDifference);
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

void BM_GeneratedRepeatOfClonerGrid128(benchmark::State& state)
{
    OperatorGridPair pair(state.range(0) != 0);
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

void BM_PlainRepeatOfClonerGrid128(benchmark::State& state)
{
    Bench::TimePlainFrames<PlainOperatorGrid>(state, state.range(0) != 0);
}

// Both in turns within each iteration, each timed alone in its own
// context, so other work on the machine slows both alike.
void BM_PairedRepeatOfClonerGrid128(benchmark::State& state)
{
    OperatorGridPair pair(state.range(0) != 0);
    if (std::string error = pair.Create(); !error.empty())
        return state.SkipWithError(error.c_str());
    Platform::Gpu::Device& device = *Bench::SharedRenderDevice().device;
    const uint64_t createdBefore = device.GetCreatedObjectCount();
    std::vector<double> ours, peers;
    for (auto _ : state)
        Bench::PairedContextTurn(state, ours, peers, pair.direct, [&] { pair.engine.Frame(true); },
                                 [&] { pair.plain.Frame(); });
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

} // namespace

BENCHMARK(BM_GeneratedRepeatOfClonerGrid128)
    ->ArgName("time_tests")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);
BENCHMARK(BM_PlainRepeatOfClonerGrid128)
    ->ArgName("time_tests")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);
BENCHMARK(BM_PairedRepeatOfClonerGrid128)
    ->ArgName("time_tests")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(12);
