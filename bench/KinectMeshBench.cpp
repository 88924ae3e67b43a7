// The depth-image mesh on the software device, per frame: a steady 640 x 480
// colour and depth source through vertex generation, border pinning, face
// generation, the neighbour lists and two smoothing passes, compaction, the
// draw arguments and normals, then both draws (the lit surface and the
// wireframe) into a 640 x 480 target, up to the GPU having finished. The
// cache, the GPU objects and the heap are watched from the third frame on.
//
// Beside it, the plain GL peer in a context of its own: the same compute
// programs (the engine's own compilations of the generator effect) with the
// constants its last frame left, on buffers made once, in the same order
// with the same indirect dispatches and counter copies, and the two draws
// with a small lit program of its own.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "PlainGlAffectorPasses.h"
#include "PlainGlEffectPasses.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/GeometryII/KinectMeshNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;
namespace Gpu = Platform::Gpu;

// The image size fixes the other sizes here: kKinectV is 2 * 640 * 480 = 614400 and kKinectF is
// 640 * 480 = 307200. Both are capacities that the peer's buffers are sized by, not the counts a
// frame produces; those come back from the GPU.
constexpr uint32_t kKinectW = 640;
constexpr uint32_t kKinectH = 480;
constexpr uint32_t kKinectV = 2 * kKinectW * kKinectH;
constexpr uint32_t kKinectF = kKinectW * kKinectH;

// A gently rippled depth in the sensor's range and an opaque colour image.
std::vector<float> KinectBenchDepths()
{
    // Rows lie one after another without padding, so a row is 640 floats or 2560 bytes, which is
    // the pitch Open() passes for the depth texture. The ripple keeps each depth between 0.45 and
    // 0.55, and column 0 is 0.5 all the way down because sin(0) is 0.
    std::vector<float> depths(size_t(kKinectW) * kKinectH);
    for (uint32_t y = 0; y < kKinectH; ++y)
        for (uint32_t x = 0; x < kKinectW; ++x)
            depths[size_t(y) * kKinectW + x] = 0.5f + 0.05f * std::sin(0.05f * float(x)) * std::cos(0.07f * float(y));
    return depths;
}

std::vector<uint8_t> KinectBenchColours()
{
    std::vector<uint8_t> texels(size_t(kKinectW) * kKinectH * 4);
    for (size_t i = 0; i < size_t(kKinectW) * kKinectH; ++i)
    {
        // Red counts 0 to 250 and starts again, which fits a byte. As 640 % 251 is 138, the second
        // row starts at 138 instead of repeating the first, so neighbouring rows differ.
        texels[4 * i] = uint8_t(i % 251);
        texels[4 * i + 1] = 100;
        texels[4 * i + 2] = 50;
        texels[4 * i + 3] = 255;
    }
    return texels;
}

void SetUpKinectNode(Fwd::KinectMeshNode& node)
{
    // 1 << 30 is 1073741824, the largest power of two a signed 32-bit integer holds, while the
    // scene's time stays at 1.
    node.m_endTime = 1 << 30;
    node.m_meshResolutionScale.m_currentValue = 1.0f;
    node.m_maxEdgeLength.m_currentValue = 100.0f;
    node.m_maxCamerasActive.m_currentValue = 1.0f;
    // The peer hard-codes the same two smoothing passes through its two-element smoothed array.
    // Change both together, or the halves no longer do the same work.
    node.m_smoothingIterations.m_currentValue = 2.0f;
    node.m_visible.m_currentValue = 1.0f;
    node.m_alpha.m_currentValue = 1.0f;
    node.m_lineAlpha.m_currentValue = 1.0f;
}

Core::Ref<D3D11::RenderTarget> BindKinectTarget(Gpu::DeviceContext* context)
{
    // The new object's first reference passes to the Ref, and the Ref passes to the caller, who
    // holds it for as long as it draws. No depth view is bound, and the peer's framebuffer has no
    // depth attachment either.
    Core::Ref<D3D11::RenderTarget> target = Core::MakeRefAdopted(new D3D11::RenderTarget);
    target->Create(kKinectW, kKinectH, Gpu::Format::R8G8B8A8_Unorm, 1);
    Gpu::RenderTargetView* views[] = {target->m_renderTargetView.Get()};
    context->OMSetRenderTargets(1, views, nullptr);
    const Gpu::Viewport viewport{0, 0, float(kKinectW), float(kKinectH), 0, 1};
    context->RSSetViewports(1, &viewport);
    return target;
}

// The engine half: the node with a test source of the two images, built,
// submitted and drawn every frame.
struct KinectEngineScene
{
    // Returns false as soon as one of the two textures cannot be made; the node is then left
    // unlinked, and the callers must not go on to Frame().
    bool Open()
    {
        const std::vector<uint8_t> colours = KinectBenchColours();
        const std::vector<float> depths = KinectBenchDepths();
        colour = Core::MakeRefAdopted(new D3D11::Texture());
        depth = Core::MakeRefAdopted(new D3D11::Texture());
        if (!colour->Create(kKinectW, kKinectH, 1, Gpu::Format::R8G8B8A8_Unorm, false, colours.data(), kKinectW * 4) ||
            !depth->Create(kKinectW, kKinectH, 1, Gpu::Format::R32_Float, false, depths.data(), kKinectW * 4))
            return false;
        // The source gets plain pointers taken from the two Refs. The scene's own members keep the
        // textures alive for it.
        source.m_outputTexture = colour.Get();
        source.m_secondOutputTexture = depth.Get();
        SetUpKinectNode(node);
        node.m_colourImageInput.AddNode(&source);
        // The time is set once and Frame() does not advance it, so each frame is built from the
        // same inputs and the cost stays comparable from frame to frame.
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        ctx.m_renderManager = &manager;
        return true;
    }
    ~KinectEngineScene()
    {
        // The manager and the node's input are emptied while all members still exist. Only after
        // this body are the members destroyed, in reverse order of declaration.
        manager.ResetFrame();
        node.m_colourImageInput.ClearNodes();
    }

    // Elements drawn this frame.
    int64_t Frame(Gpu::DeviceContext* context)
    {
        // The order matters: the manager is reset first, then takes the node's jobs, prepares
        // them, and only then draws the two passes. The value returned is the sum over both
        // passes.
        manager.ResetFrame();
        node.SubmitRenderJobs(ctx, &manager);
        manager.PrepareFrame(ctx);
        // The surface is opaque, the wireframe transparent.
        const int64_t drawn =
            manager.RenderDrawcallsForRenderPass(ctx, 0) + manager.RenderDrawcallsForRenderPass(ctx, 1);
        // Flush comes before glFinish because glFinish waits only for commands that have already
        // been issued to GL. Without the wait, a frame's time would cover the recording of the
        // work and not the work.
        context->Flush();
        glFinish();
        return drawn;
    }

    // Declaration order carries the lifetimes: the node goes before the source it reads from, and
    // the source before the two textures it points at.
    Core::Ref<D3D11::Texture> colour;
    Core::Ref<D3D11::Texture> depth;
    Fwd::VideoProcessingBaseNode source;
    Fwd::KinectMeshNode node;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
};

void BM_KinectMesh640x480(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    // Current() can be null, so it is tested before the cache is asked for. The cache itself is
    // needed for the memory counter below.
    D3D11::RenderTargetCache* cache = Fwd::RenderServices::Current() ? Fwd::RenderServices::Current()->Cache() : nullptr;
    if (!cache)
        return state.SkipWithError("no render-target cache");
    {
        // The target is declared before the scene, so it outlives it. Both end with this block,
        // after the context's state has been cleared.
        Core::Ref<D3D11::RenderTarget> target = BindKinectTarget(setup.context.Get());
        KinectEngineScene scene;
        if (!scene.Open())
            return state.SkipWithError("the source images were not made");
        // Two frames run before anything is measured, so first-use work such as compiling the
        // effect and making buffers stays out of the time and the counters. The second frame
        // supplies the count of drawn elements.
        scene.Frame(setup.context.Get());
        const int64_t drawn = scene.Frame(setup.context.Get());
        state.counters["elements_drawn"] = double(drawn);
        // One surface and one wireframe make 2. Any other count stops the run, so that a frame
        // that drew nothing is not reported as a fast one.
        if (drawn != 2)
            return state.SkipWithError("the frame did not draw the surface and the wireframe");
        // These are the baselines for the growth counters. The heap count is read last, so nothing
        // the other two reads allocate is charged to the frames.
        const uint64_t kilobytesBefore = cache->GetTotalKilobytes();
        const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
        const int64_t allocationsBefore = Bench::HeapAllocationCount();
        // Counted by hand to divide the heap count; the test for zero below covers a run whose
        // loop body did not execute.
        int64_t frames = 0;
        for (auto _ : state)
        {
            scene.Frame(setup.context.Get());
            ++frames;
        }
        // An average over all timed frames: 300 allocations in 150 frames give 2.0. It is the
        // first counter written after the loop, so the map entries added by the later counters are
        // not included.
        state.counters["heap_allocations_per_frame"] =
            frames > 0 ? double(Bench::HeapAllocationCount() - allocationsBefore) / double(frames) : 0.0;
        // A total and not an average: one object made in each of 150 frames shows as 150, and a
        // steady frame shows 0.
        state.counters["gpu_objects_made_after_frame_2"] =
            double(setup.device->GetCreatedObjectCount() - createdBefore);
        // Both totals are made signed before the subtraction, so a cache that shrank from 5000 to
        // 4000 KB shows as -1000 and not as a huge unsigned value.
        state.counters["cache_kb_grown_after_frame_2"] =
            double(int64_t(cache->GetTotalKilobytes()) - int64_t(kilobytesBefore));
        // The read-back comes after the heap, object and cache counters, so whatever it allocates
        // does not count as the frames' work. If it fails, the two mesh counters are simply
        // absent.
        Fwd::KinectMeshReadBack mesh;
        if (scene.node.ReadBackMesh(mesh))
        {
            state.counters["vertices"] = double(mesh.m_vertexCount);
            state.counters["faces"] = double(mesh.m_faceCount);
        }
        // Unbinds the render target before the Ref that owns it ends with the block.
        setup.context->ClearState();
    }
}
// Wall-clock time is reported because much of a frame is spent waiting in glFinish, which CPU time
// of this thread would not show.
BENCHMARK(BM_KinectMesh640x480)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// ---------------------------------------------------------------- The peer

using Platform::Effects::CompiledEffect;

// The draw arguments from the index counts: (count, 1, 0, 0) for the
// triangle list and (count, 1, 0, 0, 0) for the indexed lines.
const char* const kKinectPeerDrawArgs = R"(#version 450
layout(local_size_x = 1) in;
layout(std430, binding = 0) readonly buffer RenderCount { uint renderCount[]; };
layout(std430, binding = 1) readonly buffer LineCount { uint lineCount[]; };
layout(std430, binding = 2) writeonly buffer TriangleArgs { uint triangleArgs[]; };
layout(std430, binding = 3) writeonly buffer LineArgs { uint lineArgs[]; };
void main()
{
    triangleArgs[0] = min(renderCount[0], 16777216u);
    triangleArgs[1] = 1u; triangleArgs[2] = 0u; triangleArgs[3] = 0u;
    lineArgs[0] = min(lineCount[0], 16777216u);
    lineArgs[1] = 1u; lineArgs[2] = 0u; lineArgs[3] = 0u; lineArgs[4] = 0u;
}
)";

// Triangles fetch their corners through the render index list; lines come
// indexed. Both light by the vertex normal.
const char* const kKinectPeerVertex = R"(#version 450
layout(std430, binding = 0) readonly buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) readonly buffer Normals { vec4 normals[]; };
layout(std430, binding = 2) readonly buffer RenderList { uint renderList[]; };
layout(location = 0) uniform mat4 viewProjection;
layout(location = 1) uniform int throughList;
out vec3 normal;
void main()
{
    uint i = throughList != 0 ? renderList[gl_VertexID] : uint(gl_VertexID);
    normal = normals[i].xyz;
    gl_Position = viewProjection * vec4(positions[i].xyz, 1.0);
}
)";

const char* const kKinectPeerFragment = R"(#version 450
in vec3 normal;
layout(location = 2) uniform vec4 colour;
out vec4 fragment;
void main()
{
    float l = max(dot(normalize(normal + vec3(1e-6)), normalize(vec3(0.3, 0.5, -1.0))), 0.0);
    fragment = vec4(colour.rgb * (0.2 + 0.8 * l), colour.a);
}
)";

// Runs in two stages. One engine frame supplies the compiled effect and its constant values, then
// a separate GL context repeats the work with direct calls. After that first stage the engine
// draws nothing more here.
void BM_PlainGlKinectMesh640x480(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    // One engine frame compiles the effect and leaves its constants set.
    // The scene lives on so that its effect does.
    Bench::ConstantBlocks blocks;
    const CompiledEffect* effect = nullptr;
    KinectEngineScene scene;
    {
        // The target is needed for the one engine frame only, so it ends with this block, while
        // the scene outside the block lives on.
        Core::Ref<D3D11::RenderTarget> target = BindKinectTarget(setup.context.Get());
        if (!scene.Open())
            return state.SkipWithError("the source images were not made");
        scene.Frame(setup.context.Get());
        Fwd::BaseShader* shader = scene.node.GetGeneratorShader();
        if (!shader || !shader->GetEffect())
            return state.SkipWithError("the generator effect was not compiled");
        // This has to follow Frame(), since the constants are those the frame has just set.
        blocks = Bench::SnapshotBlocks(*shader);
        effect = &shader->GetEffect()->GetEffect();
        setup.context->ClearState();
    }
    // The same two functions feed both halves, so the images are identical texel for texel.
    const std::vector<uint8_t> colours = KinectBenchColours();
    const std::vector<float> depths = KinectBenchDepths();

    // Declared after the scene, so this context is closed before the scene's own objects are
    // destroyed.
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no plain GL context");
    {
        // The inner block makes the peer's passes go away while the plain context is still open.
        Bench::PlainEffectPasses peer(*effect, blocks);
        // Each pass is linked by name up front. The pointers are used until the block ends, so an
        // earlier one must stay valid while later ones are linked.
        const Bench::PlainEffectPass* vertices = peer.Link("GenerateVerticesKinect");
        const Bench::PlainEffectPass* pin = peer.Link("PinVertices");
        const Bench::PlainEffectPass* indices = peer.Link("GenerateIndices");
        const Bench::PlainEffectPass* dispatchArgs = peer.Link("GenerateDispatchArgs");
        const Bench::PlainEffectPass* countEdges = peer.Link("CountFaceEdges");
        const Bench::PlainEffectPass* edgeOffsets = peer.Link("GenerateEdgeOffsets");
        const Bench::PlainEffectPass* assignEdges = peer.Link("AssignFaceEdges");
        const Bench::PlainEffectPass* removeDuplicates = peer.Link("RemoveDuplicateEdges");
        const Bench::PlainEffectPass* smooth = peer.Link("SmoothVertices");
        const Bench::PlainEffectPass* clearUsed = peer.Link("ClearUsedVertices");
        const Bench::PlainEffectPass* findUsed = peer.Link("FindUsedVertices");
        const Bench::PlainEffectPass* collectUsed = peer.Link("CollectUsedVertices");
        const Bench::PlainEffectPass* remap = peer.Link("RemapIndices");
        const Bench::PlainEffectPass* clearNormals = peer.Link("ClearNormals");
        const Bench::PlainEffectPass* normals = peer.Link("GenerateNormals");
        // All 15 passes are checked here once, because the frame below dereferences them without a
        // test.
        for (const Bench::PlainEffectPass* pass : {vertices, pin, indices, dispatchArgs, countEdges, edgeOffsets, assignEdges,
                                           removeDuplicates, smooth, clearUsed, findUsed, collectUsed, remap,
                                           clearNormals, normals})
            if (!pass)
                return state.SkipWithError("a generator pass did not link");
        const GLuint drawArgs = Bench::GlslComputeProgram(kKinectPeerDrawArgs);
        const GLuint draw = Bench::GlslProgram(kKinectPeerVertex, kKinectPeerFragment);
        if (!drawArgs || !draw)
            return state.SkipWithError("a peer program did not link");

        // Single-level textures with fixed storage. A row is 2560 bytes in both images, a multiple
        // of 4, so GL's default unpack alignment suits them.
        GLuint images[2] = {};
        glCreateTextures(GL_TEXTURE_2D, 2, images);
        glTextureStorage2D(images[0], 1, GL_RGBA8, kKinectW, kKinectH);
        glTextureSubImage2D(images[0], 0, 0, 0, kKinectW, kKinectH, GL_RGBA, GL_UNSIGNED_BYTE, colours.data());
        glTextureStorage2D(images[1], 1, GL_R32F, kKinectW, kKinectH);
        glTextureSubImage2D(images[1], 0, 0, 0, kKinectW, kKinectH, GL_RED, GL_FLOAT, depths.data());
        // The depth image is offered under two names, so a pass finds the same texture whichever
        // of them it declares.
        const std::map<std::string, GLuint> textures = {
            {"IMAGETEXTURE", images[0]}, {"DEPTHIMAGETEXTURE", images[1]}, {"FAKEDEPTHTEXTURE", images[1]}};

        // Each storage buffer goes through make(), which records its name, so the single
        // glDeleteBuffers call at the end covers them all.
        std::vector<GLuint> owned;
        auto make = [&](GLsizeiptr bytes) {
            owned.push_back(Bench::StorageBuffer(bytes, nullptr));
            return owned.back();
        };
        // Everything below is in bytes. The largest buffer is edges, with 64 bytes for each of
        // 614400 vertices, or 39321600 bytes.
        const GLsizeiptr V = kKinectV, F = kKinectF;
        // Generation: grid positions (with their counter), texture
        // coordinates, colours and the cell-to-vertex map; the faces.
        const GLuint gridPositions = make(V * 16), gridCounter = make(4), uvs = make(V * 8), colourList = make(V * 4);
        // A face takes 16 bytes, four 32-bit words. The counters are 4 bytes, while the count
        // buffers they are copied into are 16, of which only the first word is copied.
        const GLuint cellMap = make(V * 4), vertexCount = make(16), faces = make(F * 16), faceCounter = make(4);
        // 12 bytes are the three group counts an indirect dispatch reads.
        const GLuint faceCount = make(16), vertexArgs = make(12), faceArgs = make(12);
        // Neighbour lists and the smoothed positions, one per pass.
        const GLuint edgeCounters = make(V * 4), edgeOffsetList = make(V * 8), edgeTotal = make(16);
        const GLuint edges = make(8 * V * 8), smoothed[2] = {make(V * 16), make(V * 16)};
        // Compaction.
        const GLuint used = make(V * 4), usedMap = make(V * 4), usedCounter = make(4);
        const GLuint outPositions = make(V * 16), outUvs = make(V * 8), outColours = make(V * 4);
        // Six 32-bit indices per face, two triangles' worth, make the 24 bytes per face of the
        // render and line index buffers.
        const GLuint outFaces = make(F * 16), outFaceCounter = make(4), renderIndices = make(24 * F);
        const GLuint renderList = make(6 * F * 4), lineIndices = make(24 * F), renderCount = make(16);
        const GLuint lineCount = make(16), polygonOffsets = make(2 * F * 8), polygonIndices = make(6 * F * 4);
        // 16 bytes hold the four words of glDrawArraysIndirect, and 20 bytes the five words of
        // glDrawElementsIndirect, matching what the argument program writes.
        const GLuint normalList = make(V * 16), triangleArgs = make(16), lineArgs = make(20);
        GLuint vertexArray = 0;
        // The vertex array has no attributes, as the vertex program reads its data from storage
        // buffers. A core context still needs one bound to draw, and it also carries the line
        // index buffer.
        glCreateVertexArrays(1, &vertexArray);
        GLuint colourTarget = 0, framebuffer = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &colourTarget);
        glTextureStorage2D(colourTarget, 1, GL_RGBA8, kKinectW, kKinectH);
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, colourTarget, 0);

        // One group per 8 x 8 block of pixels, rounded up: 640 x 480 gives 80 x 60 groups, and a
        // width of 641 would give 81 so that the last column is still covered.
        const uint32_t gx = (kKinectW + 7) / 8, gy = (kKinectH + 7) / 8;
        const uint32_t none = 0xFFFFFFFFu, zero = 0;
        // Repeats one 32-bit word over the whole buffer, which serves both for zeroing counters
        // and for marking entries as none.
        auto fill = [](GLuint buffer, const uint32_t& value) {
            glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &value);
        };
        auto copyCount = [](GLuint counter, GLuint count) { glCopyNamedBufferSubData(counter, count, 0, 0, 4); };
        // Turns a count on the GPU into indirect dispatch arguments without reading it back. It
        // must run after the count has been copied and before the passes that use args. MAXCOUNT
        // is set on each call because vertices and faces have different capacities.
        auto arguments = [&](GLuint count, uint32_t capacity, GLuint args) {
            peer.SetWord("MAXCOUNT", capacity);
            peer.Dispatch(*dispatchArgs, {{"COUNTBUFFER", count}, {"RWARGSBUFFER", args}}, {}, 1, 1);
        };
        // With the identity, a mesh position is also its clip position, so only what lies within
        // -1 to 1 in x and y reaches the target.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float surface[4] = {1.0f, 1.0f, 1.0f, 1.0f}, wire[4] = {0.5f, 0.5f, 0.5f, 1.0f};

        auto frame = [&] {
            // Vertices and the pinned border.
            fill(gridCounter, zero);
            // Cells that receive no vertex this frame must read as none; otherwise they would keep
            // an index from the previous frame.
            fill(cellMap, none);
            peer.Dispatch(*vertices,
                          {{"RWPOSITIONBUFFER", gridPositions}, {"RWPOSITIONBUFFER@count", gridCounter},
                           {"RWUVBUFFER", uvs}, {"RWCOLOURBUFFER", colourList}, {"RWINDEXMAPBUFFER", cellMap}},
                          textures, gx, gy);
            // From here until compaction, vertexArgs covers all generated vertices. The pinning
            // pass does not use it, as it walks the cell map and takes the grid's group counts.
            copyCount(gridCounter, vertexCount);
            arguments(vertexCount, kKinectV, vertexArgs);
            // Pinning changes the positions in place, so it has to come before the faces and the
            // smoothing that read them.
            peer.Dispatch(*pin, {{"INDEXMAPBUFFER", cellMap}, {"RWPOSITIONBUFFER", gridPositions}}, {}, gx, gy);
            // Faces.
            fill(faces, none);
            // The counter decides where new faces are appended. Without the reset, each frame
            // would add its faces behind those of the last.
            fill(faceCounter, zero);
            peer.Dispatch(*indices,
                          {{"POSITIONBUFFER", gridPositions}, {"UVBUFFER", uvs}, {"MESHCOLOURBUFFER", colourList},
                           {"INDEXMAPBUFFER", cellMap}, {"RWINDEXBUFFER", faces}, {"RWINDEXBUFFER@count", faceCounter}},
                          {}, gx, gy);
            copyCount(faceCounter, faceCount);
            arguments(faceCount, kKinectF, faceArgs);
            // Neighbour lists and two smoothing passes.
            fill(edgeCounters, zero);
            // First of the neighbour-list steps: faces add to a counter per vertex, then the
            // offsets give each vertex its range, and only then are the neighbours written into
            // those ranges.
            peer.DispatchIndirect(*countEdges, {{"MESHINDEXBUFFER", faces}, {"RWEDGECOUNTERBUFFER", edgeCounters}},
                                  faceArgs);
            // The offsets pass binds this single total under the name that the neighbouring passes
            // use for the per-vertex counters. It starts at zero so that the ranges begin at the
            // start of the edge buffer.
            fill(edgeTotal, zero);
            peer.DispatchIndirect(*edgeOffsets,
                                  {{"EDGECOUNTERBUFFER", edgeCounters}, {"RWEDGEOFFSETCOUNTBUFFER", edgeOffsetList},
                                   {"RWEDGECOUNTERBUFFER", edgeTotal}},
                                  vertexArgs);
            // The per-vertex counters are cleared and used a second time, now while the ranges are
            // filled. That works because the offset list already holds what was taken from the
            // first counts.
            fill(edgeCounters, zero);
            peer.DispatchIndirect(*assignEdges,
                                  {{"MESHINDEXBUFFER", faces}, {"EDGEOFFSETCOUNTBUFFER", edgeOffsetList},
                                   {"RWEDGECOUNTERBUFFER", edgeCounters}, {"RWEDGEBUFFER", edges}},
                                  faceArgs);
            // Faces that share an edge both list it, so a neighbour can appear twice and would
            // weigh double in the smoothing. The pass edits the lists in place.
            peer.DispatchIndirect(*removeDuplicates, {{"RWEDGEOFFSETCOUNTBUFFER", edgeOffsetList}, {"RWEDGEBUFFER", edges}},
                                  vertexArgs);
            // Each pass reads one buffer and writes another, so no vertex sees a neighbour already
            // moved in the same pass. The chain is gridPositions, smoothed[0], smoothed[1], and
            // current ends on the last.
            GLuint current = gridPositions;
            for (GLuint next : smoothed)
            {
                peer.DispatchIndirect(*smooth,
                                      {{"RWPOSITIONBUFFER", next}, {"POSITIONBUFFER", current}, {"UVBUFFER", uvs},
                                       {"COLOURBUFFER", colourList}, {"EDGEOFFSETCOUNTBUFFER", edgeOffsetList},
                                       {"EDGEBUFFER", edges}},
                                      vertexArgs);
                current = next;
            }
            // Compaction.
            peer.DispatchIndirect(*clearUsed, {{"RWUSEDVERTEXBUFFER", used}, {"RWINDEXMAPBUFFER", usedMap},
                                               {"POSITIONBUFFER", current}, {"MESHINDEXBUFFER", faces}},
                                  vertexArgs);
            // Marking goes by face and clearing by vertex, hence the different arguments. The
            // clearing has to come first, or marks of the last frame would keep vertices alive.
            peer.DispatchIndirect(*findUsed, {{"RWUSEDVERTEXBUFFER", used}, {"RWINDEXMAPBUFFER", usedMap},
                                              {"POSITIONBUFFER", current}, {"MESHINDEXBUFFER", faces}},
                                  faceArgs);
            fill(usedCounter, zero);
            // Packs the marked vertices together and writes the map that the remap pass then reads
            // to renumber the faces. It still needs the old vertexArgs, since it visits the
            // vertices from before compaction.
            peer.DispatchIndirect(*collectUsed,
                                  {{"RWPOSITIONBUFFER", outPositions}, {"RWUVBUFFER", outUvs},
                                   {"RWCOLOURBUFFER", outColours}, {"POSITIONBUFFER", current}, {"UVBUFFER", uvs},
                                   {"COLOURBUFFER", colourList}, {"MESHCOLOURBUFFER", colourList},
                                   {"USEDVERTEXBUFFER", used}, {"RWINDEXMAPBUFFER", usedMap},
                                   {"RWINDEXMAPBUFFER@count", usedCounter}},
                                  vertexArgs);
            // Overwrites the vertex count and its arguments with the compacted ones. Passes after
            // this point, and the vertices counter at the end, see the smaller number.
            copyCount(usedCounter, vertexCount);
            arguments(vertexCount, kKinectV, vertexArgs);
            for (GLuint cleared : {renderCount, lineCount, polygonOffsets, polygonIndices, outFaceCounter})
                fill(cleared, zero);
            peer.DispatchIndirect(*remap,
                                  {{"RWINDEXBUFFER", outFaces}, {"RWINDEXBUFFER@count", outFaceCounter},
                                   {"INDEXMAPBUFFER", usedMap}, {"MESHINDEXBUFFER", faces},
                                   {"RWRENDERINDEXBUFFER", renderIndices}, {"RWRENDERINDEXSTRUCTUREDBUFFER", renderList},
                                   {"RWLINEINDEXBUFFER", lineIndices}, {"RWCOUNTBUFFER", renderCount},
                                   {"RWLINECOUNTBUFFER", lineCount}, {"RWPOLYGONOFFSETCOUNTBUFFER", polygonOffsets},
                                   {"RWPOLYGONINDEXBUFFER", polygonIndices}},
                                  faceArgs);
            // The order of argBuffers is the order of bindings 0 to 3 in the program. At full
            // capacity the triangle count is 6 * 307200 = 1843200, well under the program's limit
            // of 16777216.
            glUseProgram(drawArgs);
            const GLuint argBuffers[4] = {renderCount, lineCount, triangleArgs, lineArgs};
            for (GLuint b = 0; b < 4; ++b)
                glBindBufferBase(GL_SHADER_STORAGE_BUFFER, b, argBuffers[b]);
            glDispatchCompute(1, 1, 1);
            // The draws take their arguments from buffers that a shader has just written. Without
            // the barrier, GL could read the commands before those writes are visible.
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
            // Normals are cleared per compacted vertex before the per-face pass writes them, so
            // nothing of the last frame is left in the sums.
            peer.DispatchIndirect(*clearNormals, {{"RWNORMALBUFFER", normalList}, {"POSITIONBUFFER", outPositions},
                                                  {"MESHINDEXBUFFER", outFaces}},
                                  vertexArgs);
            peer.DispatchIndirect(*normals, {{"RWNORMALBUFFER", normalList}, {"POSITIONBUFFER", outPositions},
                                             {"MESHINDEXBUFFER", outFaces}},
                                  faceArgs);
            // Both draws.
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glViewport(0, 0, kKinectW, kKinectH);
            glUseProgram(draw);
            glProgramUniformMatrix4fv(draw, 0, 1, GL_FALSE, identity);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, outPositions);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, normalList);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, renderList);
            glBindVertexArray(vertexArray);
            // The surface is drawn without an index buffer, so gl_VertexID counts 0, 1, 2 and has
            // to be looked up in renderList. For the indexed lines it already is the vertex
            // number, and the flag is 0.
            glProgramUniform1i(draw, 1, 1);
            glProgramUniform4fv(draw, 2, 1, surface);
            glBindBuffer(GL_DRAW_INDIRECT_BUFFER, triangleArgs);
            glDrawArraysIndirect(GL_TRIANGLES, nullptr);
            // Blending is on for the wireframe only, which the engine half draws in its
            // transparent pass. With an alpha of 1 the line colour replaces the surface, but the
            // blending work is still done.
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glProgramUniform1i(draw, 1, 0);
            glProgramUniform4fv(draw, 2, 1, wire);
            // The element buffer belongs to the vertex array, not to the context, so it is
            // attached there for the indexed draw.
            glVertexArrayElementBuffer(vertexArray, lineIndices);
            glBindBuffer(GL_DRAW_INDIRECT_BUFFER, lineArgs);
            glDrawElementsIndirect(GL_LINES, GL_UNSIGNED_INT, nullptr);
            // Switched off again so that the next frame's surface is drawn opaque.
            glDisable(GL_BLEND);
            glFinish();
        };
        // Two untimed frames, as in the engine half, so that first-use costs in the driver stay
        // out of the loop.
        frame();
        frame();
        for (auto _ : state)
            frame();
        // Read once after the timing, as a read-back would stall the frames. The numbers stand
        // beside the engine's counters of the same names, to show that both halves built the same
        // mesh.
        uint32_t counts[2] = {};
        glGetNamedBufferSubData(vertexCount, 0, 4, &counts[0]);
        glGetNamedBufferSubData(faceCount, 0, 4, &counts[1]);
        state.counters["vertices"] = double(counts[0]);
        state.counters["faces"] = double(counts[1]);

        // Deleted while the plain context is still open. The linked passes are left to peer, which
        // ends with this block.
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &colourTarget);
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteBuffers(GLsizei(owned.size()), owned.data());
        glDeleteTextures(2, images);
        glDeleteProgram(drawArgs);
        glDeleteProgram(draw);
    }
}
// Same unit, minimum time and clock as the engine benchmark, so the two results can be set side by
// side.
BENCHMARK(BM_PlainGlKinectMesh640x480)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
