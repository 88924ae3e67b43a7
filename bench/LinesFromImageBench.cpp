// The Lines From Image node tracing a 512 x 512 image each frame (scratch
// buffers and textures from the render-target cache, counters turned into
// indirect arguments, the node's own bookkeeping) beside the same dispatch
// chain through the same effect on buffers made once. Each frame reads the
// line count back, so its time holds the GPU's work. The GPU objects made
// from the third frame on are counted; a steady frame makes none.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Geometry/LinesFromImageGeometryNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace {

using namespace Halvenmark;
using Node = Fwd::LinesFromImageGeometryNode;
using Platform::Gpu::Format;

// The image, both pixel textures and the dispatch size follow this value. It must stay a multiple
// of 8, because the group count is kSize >> 3 and a remainder would be dropped. The ring centre in
// RingImage is written as 256, half of 512, and has to move with it.
constexpr uint32_t kSize = 512;
constexpr int32_t kLongTime = 100000;

// Concentric rings 16 pixels apart: a few tens of thousands of segments,
// within the node's capacities.
Core::Ref<D3D11::Texture> RingImage()
{
    // Every byte starts at 255 and the loop below writes only the first three channels, so alpha
    // stays opaque.
    std::vector<uint8_t> texels(size_t(kSize) * kSize * 4, 255);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            const float dx = float(x) - 256.0f, dy = float(y) - 256.0f;
            // Eight pixels bright, then eight dark, by distance from the centre. The centre itself
            // gives 0 and is bright, a texel 10 pixels out gives 10 and is dark, and one 16 pixels
            // out wraps to 0 and is bright again.
            const bool bright = std::fmod(std::sqrt(dx * dx + dy * dy), 16.0f) < 8.0f;
            for (int c = 0; c < 3; ++c)
                texels[(size_t(y) * kSize + x) * 4 + size_t(c)] = bright ? 255 : 0;
        }
    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    (void)texture->Create(kSize, kSize, 1, Format::R8G8B8A8_Unorm, false, texels.data(), kSize * 4);
    return texture;
}

// Brings the first integer of a GPU buffer to the CPU. The staging buffer is made once and kept,
// so reading in every frame adds nothing to the count of objects made.
struct ReadCount
{
    explicit ReadCount(Bench::RenderDeviceSetup& setup) : setup(setup)
    {
        staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        // The same 4 x 4 shape as DirectBuffers::lineCount, since CopyResource copies whole
        // resources and needs their sizes to match.
        ok = staging->CreateStaging(4, 4);
    }
    // Answers 0 for a null source, a staging buffer that was not created or a lock that gave no
    // pointer, so a "lines" counter of 0 can also mean that the read did not happen.
    uint32_t operator()(D3D11::StructuredBuffer* source) const
    {
        if (!ok || !source)
            return 0;
        setup.context->CopyResource(staging->m_buffer.Get(), source->m_buffer.Get());
        const auto* count = static_cast<const uint32_t*>(staging->LockRead(true));
        // The value is copied out while the buffer is still locked, because the mapped pointer
        // must not be used after Unlock.
        const uint32_t value = count ? count[0] : 0;
        staging->Unlock();
        return value;
    }
    Bench::RenderDeviceSetup& setup;
    Core::Ref<D3D11::StructuredBuffer> staging;
    bool ok = false;
};

void BM_LinesFromImageNode(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    // Leaves before any texture or node is made, as all of them need the device.
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    Core::Ref<D3D11::Texture> image = RingImage();
    // A source on the stack that plays no video: its output texture is simply set to the ring
    // image.
    Fwd::VideoProcessingBaseNode video;
    video.SetEndTime(kLongTime);
    video.m_outputTexture = image.Get();
    auto node = std::make_unique<Node>();
    node->SetEndTime(kLongTime);
    // The node now refers to a local variable, which is why the node list is cleared before the
    // teardown below.
    node->m_videoSource.AddNode(&video);
    Fwd::RenderContext ctx;
    const ReadCount read(setup);
    // Overwritten by each frame, so the counter reports the last frame's lines.
    uint32_t lines = 0;
    auto frame = [&] {
        (void)node->BuildLines(ctx);
        lines = read(node->GetLineCount());
    };
    // Two frames run before the timed loop, so the objects they create fall before createdBefore
    // and outside the measured time.
    frame();
    frame();
    const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
    for (auto _ : state)
        frame();
    // A total over all timed iterations, not a figure per frame: one object made in each of 200
    // frames would show as 200.
    state.counters["gpu_objects_made_after_frame_2"] = double(setup.device->GetCreatedObjectCount() - createdBefore);
    state.counters["lines"] = double(lines);
    // The node lets go of the video first, then is destroyed, and only then does the video give up
    // the image.
    node->m_videoSource.ClearNodes();
    node.reset();
    video.m_outputTexture = nullptr;
    // The device context is shared with the other benchmarks, so nothing bound here may stay bound
    // for the next one.
    setup.context->ClearState();
}
// Wall time is used because a thread waiting for the GPU spends little CPU time.
BENCHMARK(BM_LinesFromImageNode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same seven techniques in the same order through the effect, on
// buffers made once.
struct DirectBuffers
{
    // Makes a buffer of count elements of size bytes. The counter is asked for only by the three
    // buffers whose element count is reset and copied out each frame: lines, positions and
    // indexed.
    static Core::Ref<D3D11::StructuredBuffer> Make(uint32_t count, uint32_t size, bool counter)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (counter)
            (void)buffer->CreateWithCounter(count, size, true);
        else
            (void)buffer->Create(count, size, false, true, nullptr);
        return buffer;
    }
    // One unsigned integer per image pixel, writable by the shaders and cleared with ClearUAVUint.
    static Core::Ref<D3D11::Texture> MakeTexture()
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        (void)texture->Create(kSize, kSize, 1, Format::R32_Uint, false, nullptr, 0, Format::R32_Uint, true,
                              Format::R32_Uint);
        return texture;
    }

    Core::Ref<D3D11::Texture> use = MakeTexture(), index = MakeTexture();
    Core::Ref<D3D11::StructuredBuffer> lines = Make(Node::kLineCapacity, 16, true);
    // Used twice in a frame: first for the lines that "MarchingSquares" finds, later for the
    // indexed lines.
    Core::Ref<D3D11::StructuredBuffer> lineCount = Make(4, 4, false);
    Core::Ref<D3D11::StructuredBuffer> positions = Make(Node::kVertexCapacity, 16, true);
    // The per-vertex buffers from here to pixels have the capacity of positions but no counter;
    // the vertex count comes from positions alone.
    Core::Ref<D3D11::StructuredBuffer> normals = Make(Node::kVertexCapacity, 16, false);
    Core::Ref<D3D11::StructuredBuffer> uvs = Make(Node::kVertexCapacity, 8, false);
    Core::Ref<D3D11::StructuredBuffer> colours = Make(Node::kVertexCapacity, 4, false);
    Core::Ref<D3D11::StructuredBuffer> pixels = Make(Node::kVertexCapacity, 8, false);
    Core::Ref<D3D11::StructuredBuffer> vertexCount = Make(4, 4, false);
    // Three sets of counts and lists, because two passes each read one set and write the next: 0
    // to 1, then 1 to 2.
    Core::Ref<D3D11::StructuredBuffer> counts[3] = {Make(Node::kVertexCapacity, 4, false),
                                                    Make(Node::kVertexCapacity, 4, false),
                                                    Make(Node::kVertexCapacity, 4, false)};
    // Room for eight 4-byte entries per vertex.
    Core::Ref<D3D11::StructuredBuffer> lists[3] = {Make(Node::kVertexCapacity * 8, 4, false),
                                                   Make(Node::kVertexCapacity * 8, 4, false),
                                                   Make(Node::kVertexCapacity * 8, 4, false)};
    Core::Ref<D3D11::StructuredBuffer> indexed = Make(Node::kIndexedLineCapacity, 8, true);
    // Sized in bytes, hence four for each 32-bit index. The lambda is called on the spot so that
    // the member can be made in its initialiser.
    Core::Ref<D3D11::IndexBuffer> indices = [] {
        auto buffer = Core::MakeRefAdopted(new D3D11::IndexBuffer);
        (void)buffer->Create(Node::kIndexCapacity * 4, false, nullptr, true);
        return buffer;
    }();
    Core::Ref<D3D11::GenerateDrawCall> generator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall);
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> dispatch = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> draw = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
};

// A semantic the effect does not have is passed over without an error. A null view unbinds.
void SetView(Fwd::BaseShader& shader, const char* semantic, Platform::Gpu::UnorderedAccessView* view)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(view);
}

// Parameters keep their values from one technique to the next, so each step clears them before
// binding its own. Without this counts[1], written as the new count buffer in one pass, would
// still sit there when the next pass binds it as the current one, and D3D11 does not allow one
// resource in two writable slots.
void ClearViews(Fwd::BaseShader& shader)
{
    // A writable semantic newly bound in the chain must be added here too, or its view will
    // outlive its step.
    for (const char* semantic :
         {"RWLINEBUFFER", "RWINDEXEDLINEBUFFER", "RWLINEUSETEXTURE", "RWNEWPOSITIONBUFFER", "RWINDEXBUFFER",
          "RWLINEINDEXTEXTURE", "RWPOSITIONBUFFER", "RWVERTEXLINECOUNTBUFFER", "RWNORMALBUFFER",
          "RWVERTEXLINEINDEXBUFFER", "RWUVBUFFER", "RWNEWVERTEXLINECOUNTBUFFER", "RWCOLOURBUFFER",
          "RWNEWVERTEXLINEINDEXBUFFER", "RWLINEVERTEXBUFFER"})
        SetView(shader, semantic, nullptr);
}

// x and y are thread groups, not pixels or elements.
void Run(Fwd::BaseShader& shader, const char* technique, uint32_t x, uint32_t y)
{
    shader.SetTechnique(shader.GetTechniqueByName(technique));
    Fwd::DispatchOnImmediateContext(shader, x, y, 1);
}

// The group counts come from a GPU buffer, so the CPU never needs to know how many lines there
// are. The passes are written out because the indirect dispatch has to fall between BeginPass and
// EndPass.
void RunIndirect(Fwd::BaseShader& shader, const char* technique, D3D11::DrawIndirectArgumentBuffer& arguments)
{
    shader.SetTechnique(shader.GetTechniqueByName(technique));
    const uint32_t passes = shader.Begin();
    for (uint32_t i = 0; i < passes; ++i)
    {
        shader.BeginPass(i);
        arguments.Dispatch();
        shader.EndPass();
    }
    shader.End();
}

void BM_DirectLinesDispatchChain(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    Core::Ref<D3D11::Texture> image = RingImage();
    // The node only lends its effect.
    auto node = std::make_unique<Node>();
    // A reference into the node, so the node must live until the last use of the shader at the end
    // of this function.
    Fwd::BaseShader& shader = *node->GetGeneratorShader();
    auto b = std::make_unique<DirectBuffers>();
    (void)b->dispatch->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, nullptr);
    (void)b->draw->Create(D3D11::DrawIndirectArgumentBuffer::kDrawIndexedInstanced, nullptr);
    // Generic, so that it serves textures, structured buffers and the index buffer alike.
    auto uav = [](auto& resource) { return resource->m_unorderedAccessView.Get(); };
    const ReadCount read(setup);
    // The image and its sizes do not change between frames and ClearViews leaves them alone, so
    // they are set once.
    shader.GetParamBySemantic("IMAGETEXTURE")->Set(image.Get());
    shader.GetParamBySemantic("IMAGETEXTUREINVSIZE")->Set(Core::Vector2(1.0f / kSize, 1.0f / kSize));
    shader.GetParamBySemantic("IMAGESIZE")->Set(std::pair<uint32_t, uint32_t>(kSize, kSize));
    // 512 >> 3 gives 64 groups each way, one for each block of 8 x 8 pixels.
    constexpr uint32_t groups = kSize >> 3;
    // The per-vertex passes are dispatched over the full capacity rather than indirectly; the real
    // count reaches them through VERTEXCOUNTBUFFER. The division rounds down, so the capacity must
    // be a multiple of the group size.
    constexpr uint32_t whole = Node::kVertexCapacity / Node::kGroupSize;
    uint32_t lines = 0;
    auto frame = [&] {
        // The buffers survive from frame to frame, so the marks and the counter must go back to
        // zero or this frame would add to the last one's lines.
        b->use->ClearUAVUint(0);
        b->lines->ResetCounter();
        ClearViews(shader);
        SetView(shader, "RWLINEBUFFER", uav(b->lines));
        SetView(shader, "RWLINEUSETEXTURE", uav(b->use));
        Run(shader, "MarchingSquares", groups, groups);
        // The count goes from the hidden counter to lineCount and from there into the dispatch
        // arguments, all on the GPU. It can be copied only after the pass that appends the lines.
        b->lines->CopyCountToBuffer(b->lineCount.Get());
        b->generator->GenerateDispatch(b->dispatch.Get(), b->lineCount.Get(), 0, 64, Node::kLineCapacity);

        // Filled with the "no vertex" marker rather than 0, so that a pixel without a vertex
        // cannot be taken for one that holds vertex 0.
        b->index->ClearUAVUint(Node::kNoVertex);
        b->positions->ResetCounter();
        ClearViews(shader);
        // The use texture is bound again without a clear: this pass works from what the first one
        // wrote.
        SetView(shader, "RWLINEUSETEXTURE", uav(b->use));
        SetView(shader, "RWLINEINDEXTEXTURE", uav(b->index));
        SetView(shader, "RWPOSITIONBUFFER", uav(b->positions));
        SetView(shader, "RWNORMALBUFFER", uav(b->normals));
        SetView(shader, "RWUVBUFFER", uav(b->uvs));
        SetView(shader, "RWCOLOURBUFFER", uav(b->colours));
        SetView(shader, "RWLINEVERTEXBUFFER", uav(b->pixels));
        Run(shader, "CreateMarchingSquaresVertices", groups, groups);
        b->positions->CopyCountToBuffer(b->vertexCount.Get());

        b->counts[0]->ClearUAVUint(0);
        ClearViews(shader);
        Fwd::SetReadable(shader, "LINECOUNTBUFFER", b->lineCount.Get());
        SetView(shader, "RWLINEBUFFER", uav(b->lines));
        SetView(shader, "RWLINEUSETEXTURE", uav(b->use));
        SetView(shader, "RWLINEINDEXTEXTURE", uav(b->index));
        SetView(shader, "RWVERTEXLINECOUNTBUFFER", uav(b->counts[0]));
        SetView(shader, "RWVERTEXLINEINDEXBUFFER", uav(b->lists[0]));
        // Uses the arguments made from the first line count; they are overwritten further down, so
        // this must run before that.
        RunIndirect(shader, "GenerateIndexedLines", *b->dispatch);

        // Pass 0 reads set 0 and writes set 1, pass 1 reads set 1 and writes set 2. The target
        // counts are cleared first because they still hold the last frame's values.
        for (int pair = 0; pair < 2; ++pair)
        {
            b->counts[pair + 1]->ClearUAVUint(0);
            // Reset only before the first pass. Both passes bind the indexed lines, and a reset in
            // between would lose the count of those already written.
            if (pair == 0)
                b->indexed->ResetCounter();
            ClearViews(shader);
            Fwd::SetReadable(shader, "VERTEXCOUNTBUFFER", b->vertexCount.Get());
            SetView(shader, "RWVERTEXLINECOUNTBUFFER", uav(b->counts[pair]));
            SetView(shader, "RWVERTEXLINEINDEXBUFFER", uav(b->lists[pair]));
            SetView(shader, "RWNEWVERTEXLINECOUNTBUFFER", uav(b->counts[pair + 1]));
            SetView(shader, "RWNEWVERTEXLINEINDEXBUFFER", uav(b->lists[pair + 1]));
            SetView(shader, "RWINDEXEDLINEBUFFER", uav(b->indexed));
            // Only "JoinVertices" is given the vertex index texture and the per-vertex pixels.
            if (pair == 1)
            {
                SetView(shader, "RWLINEINDEXTEXTURE", uav(b->index));
                SetView(shader, "RWLINEVERTEXBUFFER", uav(b->pixels));
            }
            Run(shader, pair == 0 ? "RegenerateLines" : "JoinVertices", whole, 1);
        }
        // From here lineCount holds indexed lines, and that is the number the benchmark reports.
        b->indexed->CopyCountToBuffer(b->lineCount.Get());
        // The 2 matches the two indices of a line, as does the 8-byte element of the indexed
        // buffer.
        b->generator->GenerateDrawIndexed(b->draw.Get(), b->lineCount.Get(), 0, 2, Node::kIndexedLineCapacity);
        b->generator->GenerateDispatch(b->dispatch.Get(), b->lineCount.Get(), 0, 64, Node::kIndexedLineCapacity);

        ClearViews(shader);
        Fwd::SetReadable(shader, "LINECOUNTBUFFER", b->lineCount.Get());
        SetView(shader, "RWINDEXEDLINEBUFFER", uav(b->indexed));
        SetView(shader, "RWINDEXBUFFER", uav(b->indices));
        RunIndirect(shader, "GenerateIndices", *b->dispatch);
        // Unbinds the last writable views before the count is copied and read.
        ClearViews(shader);
        lines = read(b->lineCount.Get());
    };
    frame();
    frame();
    const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
    for (auto _ : state)
        frame();
    state.counters["gpu_objects_made_after_frame_2"] = double(setup.device->GetCreatedObjectCount() - createdBefore);
    state.counters["lines"] = double(lines);
    // The cast picks the texture overload of Set, which a bare nullptr would not settle. The
    // effect's references are cleared before the buffers and then the node go.
    shader.GetParamBySemantic("IMAGETEXTURE")->Set(static_cast<D3D11::Texture*>(nullptr));
    Fwd::SetReadable(shader, "LINECOUNTBUFFER", nullptr);
    Fwd::SetReadable(shader, "VERTEXCOUNTBUFFER", nullptr);
    b.reset();
    node.reset();
    setup.context->ClearState();
}
BENCHMARK(BM_DirectLinesDispatchChain)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
