// The pyroclastic displacement's 64-cubed cell field, made through the node
// as a meshing root makes it each frame (prepare, then release), beside a
// plain GL compute program running the same kernel on a volume made once.
// Both sides take turns within each iteration, each timed alone in its own
// context and waiting for the GPU. From the third frame on, the entries the
// render-target cache makes and the GPU objects the device creates are
// counted; a steady frame makes none.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Meshing/MeshingPyroclasticNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace {

using namespace Halvenmark;

// With two warm frames, counting starts at the engine's third frame.
constexpr int32_t kPyroclasticWarmFrames = 2;
// The plain kernel has 64 voxels and 16 cells per axis written into its text, so changing this
// value alone would leave the volume and the kernel in disagreement.
constexpr GLuint kPyroclasticGrid = 64;
constexpr float kPyroclasticTime = 0.75f;

struct LivePyroclasticNode : Fwd::MeshingPyroclasticNode
{
    LivePyroclasticNode() { m_endTime = std::numeric_limits<int32_t>::max(); }
};

void FinishPyroclasticEngine()
{
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

// Current() is dereferenced unchecked, so the render services must exist before this is called;
// the benchmark tests for them first. The result is the number of entries held now, so one added
// while another is dropped leaves it unchanged.
int32_t PyroclasticCacheEntries()
{
    const D3D11::RenderTargetCache& cache = *Fwd::RenderServices::Current()->Cache();
    int32_t entries = 0;
    // The pools are listed by address, so none is copied. A pool missing from this list would not
    // be counted.
    for (const D3D11::RenderTargetCache::CacheEntryList* pool :
         {&cache.m_renderTargets, &cache.m_depthStencils, &cache.m_textures, &cache.m_volumeTextures,
          &cache.m_textureArrays, &cache.m_depthTextureArrays, &cache.m_structuredBuffers, &cache.m_spareBuffers,
          &cache.m_indexBuffers, &cache.m_rawBuffers})
        entries += pool->GetCount();
    return entries;
}

// The kernel as the plain program writes it: the same hash in wrapping
// 32-bit integers, the same 27 cells of 3 points.
const char* const kPlainPyroclasticKernel = R"(#version 450
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(binding = 0, r16f) writeonly uniform image3D cells;
layout(location = 0) uniform float blobSize;
layout(location = 1) uniform float phaseShift;
int hashOf(int n)
{
    int m = (n << 13) ^ n;
    return (m * (m * m * 15731 + 789221) + 1376312589) & 0x7FFFFFFF;
}
void main()
{
    const int size = 64, cellsPerAxis = 16;
    const float inv = 1.0 / float(size);
    ivec3 voxel = ivec3(gl_GlobalInvocationID);
    ivec3 cell = ivec3(gl_WorkGroupID);
    vec3 p = vec3(voxel) * inv;
    float d = 100000.0;
    for (int oz = -1; oz <= 1; ++oz)
        for (int oy = -1; oy <= 1; ++oy)
            for (int ox = -1; ox <= 1; ++ox)
            {
                ivec3 c = (cell + ivec3(ox, oy, oz)) & (cellsPerAxis - 1);
                int n = c.x + c.y * cellsPerAxis + c.z * cellsPerAxis * cellsPerAxis;
                for (int k = 0; k < 3; ++k)
                {
                    int i = 3 * n + k;
                    vec3 q = 4.0 * vec3(c) + vec3(float(hashOf(4 * i)), float(hashOf(4 * i + 1)),
                                                  float(hashOf(4 * i + 2))) / 536870912.0;
                    float phase = float(hashOf(4 * i + 3)) / 4294967296.0;
                    vec3 delta = p - q * inv;
                    delta -= floor(delta + 0.5);
                    d = min(d, length(delta) - blobSize * abs(sin(phase + phaseShift)));
                }
            }
    imageStore(cells, voxel, vec4(d));
}
)";

// Owns one program and one volume, both names of the context current during Create. Frame and the
// destructor need that same context current, because equal numbers may name other objects
// elsewhere.
struct PlainPyroclasticField
{
    GLuint program = 0;
    GLuint volume = 0;

    bool Create()
    {
        program = Bench::GlslComputeProgram(kPlainPyroclasticKernel);
        if (!program)
            return false;
        glCreateTextures(GL_TEXTURE_3D, 1, &volume);
        glTextureStorage3D(volume, 1, GL_R16F, kPyroclasticGrid, kPyroclasticGrid, kPyroclasticGrid);
        return true;
    }
    // For each voxel the kernel takes the smallest of 81 distances, from 27 cells of 3 points,
    // each reduced by a pulsing radius. The field repeats at its borders: cell -1 masked with 15
    // becomes cell 15, and a delta of 0.95 loses floor(1.45) = 1 and becomes -0.05.
    void Frame()
    {
        glUseProgram(program);
        glUniform1f(0, 0.03f);
        // The phase shift is 2.0 * 0.75 = 1.5. The 2.0 is also the animation rate set on the
        // engine's node, so the two have to change together.
        glUniform1f(1, 2.0f * kPyroclasticTime);
        glBindImageTexture(0, volume, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R16F);
        // Groups of 4 by 4 by 4 threads make 16 groups per axis. A group covers exactly one cell,
        // which is why the kernel can use gl_WorkGroupID as the cell.
        glDispatchCompute(kPyroclasticGrid / 4, kPyroclasticGrid / 4, kPyroclasticGrid / 4);
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        glFinish();
    }
    ~PlainPyroclasticField()
    {
        // Both names start at 0, so after a failed Create there is nothing to delete and no GL
        // call is made.
        if (volume)
            glDeleteTextures(1, &volume);
        if (program)
            glDeleteProgram(program);
    }
};

// One frame of a root's: the node prepares its field and gives it back.
struct EnginePyroclasticField
{
    std::unique_ptr<LivePyroclasticNode> node = std::make_unique<LivePyroclasticNode>();
    Fwd::RenderContext ctx;

    bool Create()
    {
        // Looking up the technique here lets the benchmark skip with a message before anything is
        // timed.
        Fwd::BaseShader* shader = node->GetBuiltInShader();
        if (!shader || !shader->GetTechniqueByName(Fwd::MeshingPyroclasticNode::kTechnique))
            return false;
        node->m_blobSize.SetValue(3.0f);
        node->m_blobSize.Update(0.0f);
        node->m_animationRate.SetValue(2.0f);
        node->m_animationRate.Update(0.0f);
        ctx.m_time = kPyroclasticTime;
        return true;
    }
    void Frame()
    {
        node->PrepareGPUData(ctx, Core::Matrix(), 64, 64, 64, 0, 1);
        // The release is inside the frame, so its cost is timed too and the next frame prepares
        // the field anew.
        node->ReleaseGPUData();
        FinishPyroclasticEngine();
    }
};

// Two contexts share this thread, so each step depends on which one is current. The plain field is
// built and destroyed in the direct context, while the engine's frames, object counts and teardown
// run in the engine's.
void BM_PairedPyroclasticField64(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device || !Fwd::RenderServices::Current())
        return state.SkipWithError("no GPU device");
    EnginePyroclasticField engine;
    if (!engine.Create())
        return state.SkipWithError("no pyroclastic effect");
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    {
        // The inner scope ends the plain field's life before the switch back to the engine's
        // context below. Create follows Open directly, so it relies on Open leaving the direct
        // context current.
        PlainPyroclasticField plain;
        if (!plain.Create())
        {
            // The engine's context is restored before leaving, since the node is destroyed on
            // return. The plain field's destructor does nothing here, as its names are still 0.
            direct.MakeEngineCurrent();
            return state.SkipWithError("the plain kernel did not link");
        }
        // One plain frame runs ahead of the measured turns, so first-use costs of the program and
        // volume are not timed.
        plain.Frame();
        direct.MakeEngineCurrent();
        for (int32_t i = 0; i < kPyroclasticWarmFrames; ++i)
            engine.Frame();
        Platform::Gpu::Device& device = *Bench::SharedRenderDevice().device;
        // Read after the warm frames, so objects made on first use do not count as made in steady
        // frames.
        const uint64_t createdBefore = device.GetCreatedObjectCount();
        std::vector<double> ours, peers;
        const double entriesMade = Bench::PairedContextTurnsCountingEntries(
            state, ours, peers, direct, PyroclasticCacheEntries, [&] { engine.Frame(); }, [&] { plain.Frame(); });
        direct.MakeEngineCurrent();
        state.counters["gpu_objects_made_in_steady_frames"] = double(device.GetCreatedObjectCount() - createdBefore);
        // The plain field is destroyed at the end of this scope, and its delete calls must reach
        // the context that owns the names.
        direct.MakeOwnCurrent();
        state.counters["cache_entries_made_in_steady_frames"] = entriesMade;
        // With no recorded turns there is nothing to form a ratio from.
        if (!ours.empty())
            ReportPairedRatios(state, ours, peers);
    }
    // The node's GPU objects belong to the engine's side, so its context must be current before
    // the node is destroyed and the state cleared.
    direct.MakeEngineCurrent();
    engine.node.reset();
    Bench::SharedRenderDevice().context->ClearState();
}
// Manual time is needed because an iteration holds turns of both sides and the context switches,
// so its plain duration would describe neither side. The iteration count is fixed at 20 and not
// chosen by the library.
BENCHMARK(BM_PairedPyroclasticField64)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

} // namespace
