// The simulated meshing volumes on a 128-cell grid: one reaction-diffusion
// frame of 16 steps and one melt of 4 iterations (the source graph sampled
// and blurred, then 4 more blurs) of a stand-in sphere. Beside each, a plain
// GL program makes the same dispatches on volumes made once. Each frame
// waits for the GPU. From the third frame on, the GPU objects made and the
// growth of the render-target cache are counted; a steady frame makes and
// grows nothing.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Meshing/MeshingMeltNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/MeshingReactionDiffusionNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace {

using namespace Halvenmark;

// Must stay a power of two and a multiple of 16. The update shader wraps with size - 1 as a mask,
// so x = -1 gives (-1 + 128) & 127 = 127 and x = 128 gives 0; the coarse pass divides the grid by
// 4 twice, 128 to 32 blocks to 8 groups per axis.
constexpr uint32_t kGrid = 128;
constexpr int32_t kWarmFrames = 3;
constexpr int32_t kSteps = 16;
constexpr float kIterations = 4.0f;

// Flushes the engine's context first so that the commands it holds reach the driver, then blocks
// until the GPU is done. Called at the end of a frame, it brings the GPU's work into the measured
// time.
void FinishGpu()
{
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

template <typename T>
struct Live : T
{
    // Puts the node's end time at the largest int32_t. The this-> is needed because m_endTime
    // belongs to a base that depends on T, and an unqualified name would not be looked up there.
    Live() { this->m_endTime = std::numeric_limits<int32_t>::max(); }
};

// Runs the frame through warm-up, the timing loop and the counters.
template <typename Frame>
void MeasureEngineFrames(benchmark::State& state, Frame&& frame)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    D3D11::RenderTargetCache* cache = Fwd::RenderServices::Current()->Cache();
    for (int32_t i = 0; i < kWarmFrames; ++i)
        frame();
    // Both baselines are read after the warm-up, so what the first frames create is left out. The
    // counters below are totals over all timed frames, not values per frame.
    const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
    const uint64_t cacheBefore = cache->GetTotalKilobytes();
    for (auto _ : state)
        frame();
    state.counters["gpu_objects_made_in_steady_frames"] =
        double(setup.device->GetCreatedObjectCount() - createdBefore);
    // Both sides become double before the subtraction, so a cache that shrank gives a negative
    // number where unsigned arithmetic would wrap to a huge one.
    state.counters["cache_kilobytes_grown"] = double(cache->GetTotalKilobytes()) - double(cacheBefore);
}

// SkipWithError only marks the run as failed; the caller must still return on false before it
// touches the device.
bool HasDevice(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device || !Fwd::RenderServices::Current())
    {
        state.SkipWithError("no GPU device");
        return false;
    }
    return true;
}

void BM_ReactionDiffusionFrame(benchmark::State& state)
{
    if (!HasDevice(state))
        return;
    auto node = std::make_unique<Live<Fwd::MeshingReactionDiffusionNode>>();
    node->m_gridWidth = node->m_gridHeight = node->m_gridDepth = kGrid;
    if (!node->GetDefaultShader() || !node->GetDefaultShader()->GetTechniqueByName("UpdateState"))
        return state.SkipWithError("no simulation effect");
    Fwd::RenderContext ctx;
    // Gives the frame 16 steps' worth of time, to match the 16 dispatches of the plain GL loop.
    ctx.m_timeStep = float(kSteps) * Fwd::MeshingReactionDiffusionNode::kSecondsPerStep;
    MeasureEngineFrames(state, [&] {
        node->PrepareGPUData(ctx, Core::Matrix(), kGrid, kGrid, kGrid, 0, 0);
        FinishGpu();
    });
    // The node goes first, then the shared context's state is reset, so that this run's bindings
    // don't carry over into the next benchmark on the same device.
    node.reset();
    Bench::SharedRenderDevice().context->ClearState();
}
// Wall-clock time is used because the thread spends part of a frame blocked on the GPU, which CPU
// time could miss.
BENCHMARK(BM_ReactionDiffusionFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MeltFrame(benchmark::State& state)
{
    if (!HasDevice(state))
        return;
    auto node = std::make_unique<Live<Fwd::MeshingMeltNode>>();
    node->m_gridWidth = node->m_gridHeight = node->m_gridDepth = kGrid;
    node->m_iterations.SetValue(kIterations);
    node->m_iterations.Update(0.0f);
    auto root = std::make_unique<Live<Fwd::MeshingBaseRootNode>>();
    auto sphere = std::make_unique<Live<Fwd::MeshingPrimitiveNode>>();
    sphere->m_primitiveType = Fwd::MeshingPrimitiveNode::kSphere;
    sphere->m_csgMode = Fwd::MeshingBaseNode::kUnion;
    // The 0.6 is also the radius in graph() of kMeltCommon; change both together so that the two
    // melts keep working on the same shape.
    Core::MatrixScaling(sphere->m_worldMatrix, 0.6f, 0.6f, 0.6f);
    // The graph gets raw pointers while the unique_ptrs here keep ownership, so the order of
    // teardown below matters.
    root->AddChild(sphere.get());
    node->m_sourceRootInput.AddNode(root.get());
    if (!node->GetDefaultShader() || !node->GetDefaultShader()->GetTechniqueByName("GenerateVoxels"))
        return state.SkipWithError("no melt effect");
    Fwd::RenderContext ctx;
    MeasureEngineFrames(state, [&] {
        node->PrepareGPUData(ctx, Core::Matrix(), kGrid, kGrid, kGrid, 0, 0);
        FinishGpu();
    });
    // Locals die in reverse order, the sphere before the root. Detaching it first leaves the root
    // no pointer to a dead child, and resetting the node next ends it before the root its input
    // refers to.
    root->RemoveChild(sphere.get());
    node.reset();
    Bench::SharedRenderDevice().context->ClearState();
}
BENCHMARK(BM_MeltFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The same dispatches in plain GL ------------------------------------------

const char* const kUpdate = R"(#version 450
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(binding = 0) uniform sampler3D previous;
layout(binding = 0, rg32f) writeonly uniform image3D next;
layout(location = 0) uniform float delta;
layout(location = 1) uniform float pattern;
layout(location = 2) uniform int size;
vec2 at(ivec3 c) { return texelFetch(previous, c, 0).xy; }
int wrap(int c) { return (c + size) & (size - 1); }
void main()
{
    ivec3 c = ivec3(gl_GlobalInvocationID);
    float feed = 0.035 - 0.007 * pattern, kill = 0.064 + 0.004 * pattern;
    vec2 centre = at(c);
    vec2 sum = at(ivec3(wrap(c.x - 1), c.y, c.z)) + at(ivec3(wrap(c.x + 1), c.y, c.z)) +
               at(ivec3(c.x, wrap(c.y - 1), c.z)) + at(ivec3(c.x, wrap(c.y + 1), c.z)) +
               at(ivec3(c.x, c.y, wrap(c.z - 1))) + at(ivec3(c.x, c.y, wrap(c.z + 1)));
    vec2 l = sum - 6.0 * centre;
    float a = centre.x, b = centre.y, r = a * b * b;
    float da = 0.08 * l.x - r + feed * (1.0 - a);
    float db = 0.04 * l.y + r - (feed + kill) * b;
    imageStore(next, c, vec4(a + delta * da, b + delta * db, 0.0, 0.0));
}
)";

void BM_PlainGlReactionDiffusionFrame(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const GLuint update = Bench::GlslComputeProgram(kUpdate);
    if (!update)
        return state.SkipWithError("program not linked");
    // Two floats per cell, a then b. The size_t cast comes first so that the whole product is
    // computed in that type.
    std::vector<float> start(size_t(kGrid) * kGrid * kGrid * 2, 0.0f);
    for (size_t i = 0; i < start.size(); i += 2)
    {
        start[i] = 1.0f;
        // i / 2 is the cell index. 2048 cells are 16 rows of 128, so the seeds lie at x = 0 and y
        // = 0, 16, 32 and so on in each slice: 8 per slice, 1024 in all. Without seeds nothing
        // would change, since a = 1, b = 0 makes both rates zero.
        start[i + 1] = (i / 2) % 2048 == 0 ? 1.0f : 0.0f;
    }
    GLuint states[2];
    glCreateTextures(GL_TEXTURE_3D, 2, states);
    for (GLuint volume : states)
    {
        glTextureStorage3D(volume, 1, GL_RG32F, kGrid, kGrid, kGrid);
        glTextureSubImage3D(volume, 0, 0, 0, 0, kGrid, kGrid, kGrid, GL_RG, GL_FLOAT, start.data());
    }
    // Lives outside the lambda, so the simulation carries on from frame to frame. With an even
    // kSteps it is back at 0 after each frame.
    int32_t current = 0;
    auto frame = [&] {
        glUseProgram(update);
        glUniform1f(1, 0.0f);
        glUniform1i(2, int(kGrid));
        for (int32_t step = 0; step < kSteps; ++step)
        {
            glUniform1f(0, 1.0f);
            glBindTextureUnit(0, states[current]);
            // GL_TRUE binds all slices of the volume as one image3D; the format must match the
            // shader's rg32f.
            glBindImageTexture(0, states[1 - current], 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RG32F);
            glDispatchCompute(kGrid / 4, kGrid / 4, kGrid / 4);
            // The next step fetches what this one wrote through an image, so the writes must be
            // visible to texture fetches before the volumes swap roles.
            glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
            current = 1 - current;
        }
        glFinish();
    };
    for (int32_t i = 0; i < kWarmFrames; ++i)
        frame();
    for (auto _ : state)
        frame();
    glDeleteTextures(2, states);
    glDeleteProgram(update);
}
BENCHMARK(BM_PlainGlReactionDiffusionFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The melt's passes: the coarse selection, the count turned into dispatch
// arguments and the blur of the listed blocks, either sampling the sphere's
// distance (the first pass) or the previous volume.
const char* const kMeltCommon = R"(#version 450
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(binding = 0) uniform sampler3D previous;
layout(std430, binding = 0) buffer Cells { uint count; uint pad[3]; uvec2 cells[]; };
layout(location = 0) uniform vec3 invGridSize;
layout(location = 1) uniform int sampleGraph;
layout(location = 2) uniform float blend;
float graph(vec3 p) { return length(p / 0.6) * 0.6 - 0.6; }
float sampleCell(ivec3 c)
{
    if (sampleGraph != 0)
        return graph(vec3(c) * invGridSize * 2.0 - 1.0);
    return texelFetch(previous, c, 0).x;
}
)";

// Runs once per block of 4x4x4 cells and lists the blocks whose corner distance is below the
// limit, inside ones included. With invGridSize = 1/32 the limit is sqrt(3) / 32 * 8, about 0.43.
// atomicAdd returns the old count, so each block gets its own slot; x and y share one word, 16
// bits each.
const char* const kMeltCoarse = R"(
void main()
{
    ivec3 c = ivec3(gl_GlobalInvocationID);
    float d = sampleGraph != 0 ? graph(vec3(c) * invGridSize * 2.0 - 1.0) : texelFetch(previous, c * 4, 0).x;
    if (d < length(invGridSize) * 8.0)
    {
        uint slot = atomicAdd(count, 1u);
        cells[slot] = uvec2(uint(c.x) | (uint(c.y) << 16), uint(c.z));
    }
}
)";

// One blur group per listed block. All 64 invocations write the same three values, and an empty
// list gives zero groups, so the blur then does nothing.
const char* const kMeltArguments = R"(
layout(std430, binding = 1) buffer Arguments { uint groups[3]; };
void main() { groups[0] = count; groups[1] = 1u; groups[2] = 1u; }
)";

// Each group handles one listed block. Its 64 invocations load 8 cells each, filling the 8x8x8
// hood that starts 2 cells before the block. The weights 0.2, 0.6, 1, 0.6, 0.2 add up to 2.6,
// hence the divisor. The barriers around each write-back let all invocations finish reading an
// axis before centres change, and finish writing before the next axis is read. A blend of 0 keeps
// the loaded value, 1 takes the full blur.
const char* const kMeltBlur = R"(
layout(binding = 0, r16f) writeonly uniform image3D result;
shared float hood[512];
uint index(uvec3 n) { return n.x + (n.y << 3) + (n.z << 6); }
float w(int i) { return 1.0 - abs(float(i) - 2.0) / 2.5; }
void main()
{
    uvec2 e = cells[gl_WorkGroupID.x];
    uvec3 b = uvec3(e.x & 0xffffu, e.x >> 16, e.y) * 4u;
    uvec3 t = gl_LocalInvocationID;
    for (uint i = 0u; i < 8u; ++i)
    {
        uvec3 n = t + uvec3((i & 1u) << 2, (i & 2u) << 1, i & 4u);
        hood[index(n)] = sampleCell(ivec3(b + n) - 2);
    }
    barrier();
    uint centre = index(t + 2u);
    float o = hood[centre];
    float s = 0.0;
    for (int x = 0; x < 5; ++x) s += w(x) * hood[index(uvec3(uint(x) + t.x, 2u + t.y, 2u + t.z))];
    barrier(); hood[centre] = s / 2.6; barrier();
    s = 0.0;
    for (int y = 0; y < 5; ++y) s += w(y) * hood[index(uvec3(2u + t.x, uint(y) + t.y, 2u + t.z))];
    barrier(); hood[centre] = s / 2.6; barrier();
    s = 0.0;
    for (int z = 0; z < 5; ++z) s += w(z) * hood[index(uvec3(2u + t.x, 2u + t.y, uint(z) + t.z))];
    imageStore(result, ivec3(b + t), vec4(mix(o, s / 2.6, blend)));
}
)";

void BM_PlainGlMeltFrame(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const std::string common = kMeltCommon;
    const GLuint coarse = Bench::GlslComputeProgram((common + kMeltCoarse).c_str());
    const GLuint arguments = Bench::GlslComputeProgram((common + kMeltArguments).c_str());
    const GLuint blur = Bench::GlslComputeProgram((common + kMeltBlur).c_str());
    if (!coarse || !arguments || !blur)
        return state.SkipWithError("programs not linked");
    constexpr uint32_t kCoarse = kGrid / 4;
    GLuint volumes[2];
    glCreateTextures(GL_TEXTURE_3D, 2, volumes);
    for (GLuint volume : volumes)
        glTextureStorage3D(volume, 1, GL_R16F, kGrid, kGrid, kGrid);
    GLuint buffers[2];
    glCreateBuffers(2, buffers);
    // 16 bytes for count and its padding, then 8 for each of the 32 * 32 * 32 blocks. As the list
    // can hold every block, the coarse shader needs no bounds check.
    glNamedBufferStorage(buffers[0], 16 + GLsizeiptr(kCoarse) * kCoarse * kCoarse * 8, nullptr,
                         GL_DYNAMIC_STORAGE_BIT);
    glNamedBufferStorage(buffers[1], 16, nullptr, GL_DYNAMIC_STORAGE_BIT);
    const uint32_t zero = 0;
    const float clear = Fwd::MeshingMeltNode::kClearDistance;
    // Pass count, blend and clear distance come from the node's class, so the plain version
    // follows if they change there.
    const int32_t passes = Fwd::MeshingMeltNode::PassCount(kIterations);
    auto frame = [&] {
        // Starts at 0 in each frame, unlike the simulation: pass 0 samples the sphere and reads no
        // volume, so nothing carries over.
        int32_t current = 0;
        for (int32_t pass = 0; pass < passes; ++pass)
        {
            // Only the count is reset; old entries beyond the new count are never read. Without
            // the reset the list would grow with each pass and run past its buffer.
            glClearNamedBufferSubData(buffers[0], GL_R32UI, 0, 4, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffers[0]);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, buffers[1]);
            glBindTextureUnit(0, volumes[current]);
            glUseProgram(coarse);
            // Uniforms belong to the program in use, so each program gets its own value: 1/32 per
            // block here, 1/128 per cell for the blur. Block c and cell 4c thus map to the same
            // point.
            glUniform3f(0, 1.0f / kCoarse, 1.0f / kCoarse, 1.0f / kCoarse);
            glUniform1i(1, pass == 0 ? 1 : 0);
            glDispatchCompute(kCoarse / 4, kCoarse / 4, kCoarse / 4);
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
            glUseProgram(arguments);
            glDispatchCompute(1, 1, 1);
            // The command bit is what makes the group counts written by the shader visible to the
            // indirect dispatch.
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);
            // The blur writes listed blocks only. Clearing the target first gives the others the
            // clear distance, where they would otherwise keep values from an earlier pass.
            glClearTexImage(volumes[1 - current], 0, GL_RED, GL_FLOAT, &clear);
            glUseProgram(blur);
            glUniform3f(0, 1.0f / kGrid, 1.0f / kGrid, 1.0f / kGrid);
            glUniform1i(1, pass == 0 ? 1 : 0);
            glUniform1f(2, Fwd::MeshingMeltNode::PassBlend(kIterations, pass));
            glBindImageTexture(0, volumes[1 - current], 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R16F);
            glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, buffers[1]);
            glDispatchComputeIndirect(0);
            // The next pass samples this volume in both the coarse and the blur program, so the
            // image writes must be visible to texture fetches.
            glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
            current = 1 - current;
        }
        glFinish();
    };
    for (int32_t i = 0; i < kWarmFrames; ++i)
        frame();
    for (auto _ : state)
        frame();
    glDeleteBuffers(2, buffers);
    glDeleteTextures(2, volumes);
    for (GLuint program : {coarse, arguments, blur})
        glDeleteProgram(program);
}
BENCHMARK(BM_PlainGlMeltFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
