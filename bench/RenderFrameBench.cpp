// A frame through the render manager: 1,000 jobs (pre-render, post-render
// and per-pass), 10 passes and 8 deferred 1080p layers with empty draws;
// the depth pre-pass and the G-buffer pass bind and clear every layer's
// targets. Beside it a plain loop makes the same sorts, job calls, target
// binds and clears in hand-written GL on targets of its own. Both halves
// wait for the device at the end of each frame, so the clears count in
// both.
//
// The engine half also counts the allocations and the GPU objects made
// after its second frame (both must stay 0: lists keep their storage and
// layer targets come back from the render-target cache).
//
// Run each half in a process of its own (--benchmark_filter): each holds
// about 400 MB of targets.

#include "BenchRenderDevice.h"
#include "DirectGl.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

// Only ever grows, so a reading means something only as a difference between two points. It is
// atomic because operator new can run on several threads at once.
std::atomic<uint64_t> g_allocations{0};

} // namespace

// The replacements pair malloc with free themselves; GCC cannot see that
// through the inlined calls.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Every allocation of the program is counted.
void* operator new(std::size_t size)
{
    // Relaxed order is enough: the counter guards no other data, and only the total matters.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    // Forwards to the scalar form, which does the counting; adding to the counter here too would
    // count each array twice.
    return operator new(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(alignment);
    // Rounds the size up to a multiple of the alignment, as aligned_alloc expects: 100 bytes at
    // alignment 64 give (100 + 63) / 64 * 64 = 128.
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return operator new(size, alignment);
}
// free takes blocks from both malloc and aligned_alloc, and ignores null, so every delete form
// below can share this body. Releases are not counted.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

namespace {

using namespace Halvenmark;
using namespace Halvenmark::Platform;
using Halvenmark::Bench::DirectContext;

constexpr int kLayers = 8;
constexpr int kPreRenderJobs = 400;
constexpr int kPostRenderJobs = 200;
constexpr int kJobsPerPassList = 20;
constexpr uint32_t kWidth = 1920, kHeight = 1080;
// Two passes over every layer (depth pre-pass, G-buffer) and eight
// single-layer passes: 10 passes with 40 jobs each, 1,000 jobs in all.
constexpr std::array<int32_t, 10> kPassIds{-19, -5, -23, -25, 0, 1, 16, 17, 18, 19};

// Both halves ask this, so they agree on which passes visit all eight layers.
bool AllLayers(int32_t id)
{
    return id == -19 || id == -5;
}

// A job whose work is one counter, as a job that finds nothing to do.
class EmptyJob : public Fwd::RenderJob
{
public:
    explicit EmptyJob(int32_t order) : m_order(order) {}
    int32_t GetOrder() override { return m_order; }
    void Execute(Fwd::RenderContext&, Fwd::RenderManager*) override { ++m_runs; }
    int32_t m_order;
    uint64_t m_runs = 0;
};

// Order keys spread over the table's range, the same in both halves.
int32_t OrderOf(int job)
{
    // The step of 7 walks the table backwards from its first entry: jobs 0, 1, 2 and 3 get 0,
    // 500000, 25000 and 5000. Lists therefore arrive unsorted, and any eight consecutive jobs use
    // each key once.
    static constexpr int32_t kOrders[8] = {0, 1, 100, 101, 1000, 5000, 25000, 500000};
    return kOrders[(job * 7) % 8];
}

// The layer's GL context is current on this thread: both halves wait the
// same way.
void WaitForDevice(Gpu::DeviceContext* context)
{
    // Flush submits what the context has pending; glFinish then blocks until the GL has completed
    // it, so a frame's time includes its GPU work.
    context->Flush();
    glFinish();
}

void BM_RenderManagerFrame(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    Gpu::Device* device = setup.device.Get();
    Gpu::DeviceContext* context = setup.context.Get();

    auto manager = std::make_unique<Fwd::RenderManager>();
    Scenegraph::BaseCameraNode camera;
    Fwd::RenderContext ctx;
    ctx.m_camera = &camera;
    ctx.m_renderManager = manager.get();
    ctx.m_outputWidth = kWidth;
    ctx.m_outputHeight = kHeight;
    std::vector<std::unique_ptr<Fwd::RenderLayer>> layers;
    for (int i = 0; i < kLayers; ++i)
    {
        layers.push_back(std::make_unique<Fwd::RenderLayer>());
        layers.back()->m_deferred = true;
        // The main layer (with the depth the others share) composes first.
        layers.back()->m_compositionKey = i == 0 ? -1000.0f : float((i * 5) % kLayers);
    }
    layers[0]->m_ownDepthBuffer = true;
    std::vector<EmptyJob*> jobs;
    // 400 + 200 + 10 * 2 * 20 makes 1,000 jobs. They are created once, outside the frame, so they
    // do not show up in the allocation count.
    for (int i = 0; i < kPreRenderJobs + kPostRenderJobs + int(kPassIds.size()) * 2 * kJobsPerPassList; ++i)
        jobs.push_back(new EmptyJob(OrderOf(i)));

    // One whole frame: passes, layers and jobs are registered again from scratch, then prepared,
    // executed and reset. Registration is thus part of the measured time.
    auto frame = [&] {
        Fwd::RenderManager& rm = *manager;
        rm.ResetFrame();
        rm.m_deferredRendering = true;
        int job = 0;
        for (int32_t id : kPassIds)
        {
            Fwd::RenderPass* pass = rm.GetOrCreateRenderPass(id);
            pass->m_allLayers = AllLayers(id);
            pass->m_clearMode = 2;
        }
        for (auto& layer : layers)
            rm.AddRenderLayer(layer.get());
        // job runs on through all the lists: 0 to 399 are pre-render, 400 to 599 post-render, then
        // 40 for each pass. The plain loop deals its jobs out the same way, so matching lists get
        // matching order keys.
        for (int i = 0; i < kPreRenderJobs; ++i)
            rm.AddPreRenderJob(jobs[job++]);
        for (int i = 0; i < kPostRenderJobs; ++i)
            rm.AddPostRenderJob(jobs[job++]);
        for (int32_t id : kPassIds)
        {
            // Relies on the loop above having created every pass, since the result is used without
            // a null check.
            Fwd::RenderPass* pass = rm.FindRenderPass(id);
            for (int i = 0; i < kJobsPerPassList; ++i)
                pass->AddPreJob(jobs[job++]);
            for (int i = 0; i < kJobsPerPassList; ++i)
                pass->AddPostJob(jobs[job++]);
        }
        rm.PrepareFrame(ctx);
        rm.RenderPreRenderOperations(ctx);
        rm.ExecuteRenderPasses(ctx);
        rm.RenderPostRenderOperations(ctx);
        rm.ResetFrame();
        WaitForDevice(context);
    };

    // Two warm-up frames let the lists grow and the target cache fill before the counters are
    // read.
    frame();
    frame();
    const uint64_t allocationsBefore = g_allocations.load();
    const uint64_t objectsBefore = device->GetCreatedObjectCount();
    uint64_t frames = 0;
    for (auto _ : state)
    {
        frame();
        ++frames;
    }
    // A total over all timed frames, not a per-frame figure: one allocation in each frame would
    // show up as the iteration count.
    state.counters["allocations_after_frame_2"] = double(g_allocations.load() - allocationsBefore);
    state.counters["gpu_objects_after_frame_2"] = double(device->GetCreatedObjectCount() - objectsBefore);
    // Job 0 stands for the rest; its count includes the two warm-up frames.
    state.counters["jobs_run"] = double(jobs[0]->m_runs);

    // The manager goes before the jobs it was handed. ctx still holds its raw pointer, so ctx must
    // not be used for rendering from here on.
    manager.reset();
    for (EmptyJob* job : jobs)
        job->Release();
    // Drops the context's bindings first, so that clearing the cache is not done with its targets
    // still bound.
    context->ClearState();
    if (D3D11::RenderTargetCache* cache = Fwd::RenderCache())
        cache->Clear();
    (void)frames;
}
BENCHMARK(BM_RenderManagerFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// ---- The plain loop ------------------------------------------------------

struct PlainJob
{
    virtual ~PlainJob() = default;
    // Virtual, so the plain loop also pays for an indirect call per job.
    virtual void Execute() { ++runs; }
    int32_t order = 0;
    int32_t index = 0;
    uint64_t runs = 0;
};

struct PlainLayerTargets
{
    GLuint colour[4] = {};
    // Taken anew each frame by the layer, and cleared when taken.
    GLuint bakedShadow = 0;
    GLuint bakedShadowFramebuffer = 0;
    GLuint gbuffer = 0; // four colour attachments and the shared depth
    GLuint depthOnly = 0;
};

// A lower value runs earlier. Ids from 16 up map to id + 1001, so 16 to 19 give 1017 to 1020 and
// land between pass -25 (1010) and pass 1 (1100).
int32_t PlainPriority(int32_t id)
{
    switch (id)
    {
    case -19: return 1;
    case -5: return 100;
    case -23: return 100;
    case -25: return 1010;
    case 0: return 1000;
    case 1: return 1100;
    default: return id >= 16 ? id + 1001 : 100;
    }
}

void SortPlain(std::vector<PlainJob*>& list)
{
    std::sort(list.begin(), list.end(), [](const PlainJob* a, const PlainJob* b) {
        // One step of order weighs as much as 100 list places, so order does not strictly win: in
        // the pre-render list job 7 (order 1, key 107) runs before job 112 (order 0, key 112). The
        // largest key, about 50 million, fits in 32 bits.
        return a->index + 100 * a->order < b->index + 100 * b->order;
    });
}

void RunPlain(std::vector<PlainJob*>& list)
{
    for (PlainJob* job : list)
        job->Execute();
}

void BM_PlainFrameLoop(benchmark::State& state)
{
    // Every GL call below needs this context. As the first local it is destroyed last, after the
    // objects made in it are deleted.
    DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no direct GL context");

    // One depth texture serves all eight layers: each G-buffer and depth-only framebuffer attaches
    // it.
    GLuint depth = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &depth);
    glTextureStorage2D(depth, 1, GL_DEPTH24_STENCIL8, kWidth, kHeight);
    // 4 + 8 + 4 + 8 = 24 bytes a pixel, so the four colour targets of one layer take about 50 MB
    // at 1920 x 1080.
    static constexpr GLenum kFormats[4] = {GL_RGBA8, GL_RGBA16F, GL_RGBA8, GL_RGBA16F};
    std::vector<PlainLayerTargets> layers(kLayers);
    for (PlainLayerTargets& layer : layers)
    {
        glCreateTextures(GL_TEXTURE_2D, 4, layer.colour);
        glCreateFramebuffers(1, &layer.gbuffer);
        for (int i = 0; i < 4; ++i)
        {
            glTextureStorage2D(layer.colour[i], 1, kFormats[i], kWidth, kHeight);
            glNamedFramebufferTexture(layer.gbuffer, GL_COLOR_ATTACHMENT0 + i, layer.colour[i], 0);
        }
        const GLenum buffers[4] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                                   GL_COLOR_ATTACHMENT3};
        // A new framebuffer draws to attachment 0 only. Without this call the clears of draw
        // buffers 1 to 3 would have no effect.
        glNamedFramebufferDrawBuffers(layer.gbuffer, 4, buffers);
        glNamedFramebufferTexture(layer.gbuffer, GL_DEPTH_STENCIL_ATTACHMENT, depth, 0);
        glCreateTextures(GL_TEXTURE_2D, 1, &layer.bakedShadow);
        glTextureStorage2D(layer.bakedShadow, 1, GL_RGBA8, kWidth, kHeight);
        glCreateFramebuffers(1, &layer.bakedShadowFramebuffer);
        glNamedFramebufferTexture(layer.bakedShadowFramebuffer, GL_COLOR_ATTACHMENT0, layer.bakedShadow, 0);
        glCreateFramebuffers(1, &layer.depthOnly);
        glNamedFramebufferTexture(layer.depthOnly, GL_DEPTH_STENCIL_ATTACHMENT, depth, 0);
        // There is no colour attachment here, so colour output is switched off.
        glNamedFramebufferDrawBuffer(layer.depthOnly, GL_NONE);
    }

    // Sized once and never grown: the lists hold pointers into this vector, and a reallocation
    // would leave them dangling.
    std::vector<PlainJob> jobs(kPreRenderJobs + kPostRenderJobs + kPassIds.size() * 2 * kJobsPerPassList);
    for (size_t i = 0; i < jobs.size(); ++i)
        jobs[i].order = OrderOf(int(i));
    std::vector<PlainJob*> pre, post;
    struct PlainPass
    {
        int32_t id = 0;
        std::vector<PlainJob*> preJobs, postJobs;
    };
    std::vector<PlainPass> passes(kPassIds.size());
    std::array<PlainPass*, kPassIds.size()> order{};
    std::vector<float> layerKeys(kLayers);
    std::vector<int> sortedLayers(kLayers);

    auto append = [](std::vector<PlainJob*>& list, PlainJob* job) {
        // The index is the job's place in its own list, taken before the push, so it starts at 0
        // in each list. SortPlain uses it to rank jobs of equal order.
        job->index = int32_t(list.size());
        list.push_back(job);
    };
    auto frame = [&] {
        // clear keeps the capacity, so the lists stop allocating after the first frame.
        pre.clear();
        post.clear();
        size_t job = 0;
        for (int i = 0; i < kPreRenderJobs; ++i)
            append(pre, &jobs[job++]);
        for (int i = 0; i < kPostRenderJobs; ++i)
            append(post, &jobs[job++]);
        for (size_t p = 0; p < passes.size(); ++p)
        {
            passes[p].id = kPassIds[p];
            passes[p].preJobs.clear();
            passes[p].postJobs.clear();
            for (int i = 0; i < kJobsPerPassList; ++i)
                append(passes[p].preJobs, &jobs[job++]);
            for (int i = 0; i < kJobsPerPassList; ++i)
                append(passes[p].postJobs, &jobs[job++]);
        }
        for (int i = 0; i < kLayers; ++i)
        {
            // Layers 1 to 7 get keys 5, 2, 7, 4, 1, 6 and 3, all different. With -1000 layer 0
            // sorts first, giving 0, 5, 2, 7, 4, 1, 6, 3; the depth clears below depend on layer 0
            // coming first.
            layerKeys[i] = i == 0 ? -1000.0f : float((i * 5) % kLayers);
            sortedLayers[i] = i;
        }
        std::sort(sortedLayers.begin(), sortedLayers.end(), [&](int a, int b) { return layerKeys[a] < layerKeys[b]; });

        SortPlain(pre);
        RunPlain(pre);
        for (size_t p = 0; p < passes.size(); ++p)
            order[p] = &passes[p];
        // An exchange sort that swaps only on a strictly lower priority. It yields -19, -5, -23,
        // 0, -25, 16, 17, 18, 19, 1; passes -5 and -23 tie at 100 and here keep their order.
        for (size_t p = 0; p + 1 < order.size(); ++p)
            for (size_t q = p + 1; q < order.size(); ++q)
                if (PlainPriority(order[q]->id) < PlainPriority(order[p]->id))
                    std::swap(order[p], order[q]);
        for (PlainPass* pass : order)
        {
            SortPlain(pass->preJobs);
            SortPlain(pass->postJobs);
            RunPlain(pass->preJobs);
            if (AllLayers(pass->id))
            {
                for (int index : sortedLayers)
                {
                    PlainLayerTargets& layer = layers[index];
                    if (pass->id == -19)
                    {
                        // The depth is shared, so one clear on the first layer covers all eight;
                        // clearing on a later layer would wipe what earlier ones had written.
                        if (index == 0)
                        {
                            const float one = 1.0f;
                            glClearNamedFramebufferfi(layer.depthOnly, GL_DEPTH_STENCIL, 0, one, 0);
                        }
                        glBindFramebuffer(GL_FRAMEBUFFER, layer.depthOnly);
                    }
                    else
                    {
                        const float normal[4] = {0, 0, 0, 1};
                        const float zero[4] = {0, 0, 0, 0};
                        // The named clears take the framebuffer as an argument and need no bind;
                        // their third argument is the draw buffer index, which matches the index
                        // in layer.colour.
                        glClearNamedFramebufferfv(layer.gbuffer, GL_COLOR, 1, normal);
                        glClearNamedFramebufferfv(layer.gbuffer, GL_COLOR, 2, zero);
                        glClearNamedFramebufferfv(layer.gbuffer, GL_COLOR, 0, zero);
                        glClearNamedFramebufferfv(layer.gbuffer, GL_COLOR, 3, zero);
                        glBindFramebuffer(GL_FRAMEBUFFER, layer.gbuffer);
                        // Clears the shared depth a second time in the frame, again only for the
                        // first layer.
                        if (index == 0)
                            glClearNamedFramebufferfi(layer.gbuffer, GL_DEPTH_STENCIL, 0, 1.0f, 0);
                    }
                    glViewport(0, 0, kWidth, kHeight);
                    // Nothing is drawn between the two binds; they are there for the cost of
                    // switching targets.
                    glBindFramebuffer(GL_FRAMEBUFFER, 0);
                    if (pass->id == -5)
                    {
                        const float zero[4] = {0, 0, 0, 0};
                        glClearNamedFramebufferfv(layer.bakedShadowFramebuffer, GL_COLOR, 0, zero);
                    }
                }
            }
            RunPlain(pass->postJobs);
        }
        SortPlain(post);
        RunPlain(post);
        // Inside the frame on purpose: the GPU's work on the clears falls within the timed
        // iteration.
        glFinish();
    };

    // The same two warm-up frames as in the engine half, so jobs_run compares directly.
    frame();
    frame();
    for (auto _ : state)
        frame();
    state.counters["jobs_run"] = double(jobs[0].runs);

    for (PlainLayerTargets& layer : layers)
    {
        glDeleteFramebuffers(1, &layer.gbuffer);
        glDeleteFramebuffers(1, &layer.depthOnly);
        glDeleteFramebuffers(1, &layer.bakedShadowFramebuffer);
        glDeleteTextures(1, &layer.bakedShadow);
        glDeleteTextures(4, layer.colour);
    }
    // Deleted once, after the loop, because all the layers share it.
    glDeleteTextures(1, &depth);
}
BENCHMARK(BM_PlainFrameLoop)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

