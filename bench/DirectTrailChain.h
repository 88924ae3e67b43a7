/*
 * Three dispatches share one set of GPU buffers each frame. The first writes trail positions,
 * vertices and info. The second reads these back and writes output vertices and sort keys, and the
 * third reads the keys and writes the index buffers. The key buffer's counter links the last two,
 * because its copied value sizes the indirect dispatch and draw arguments without a trip to the
 * CPU. Trail buffers keep their contents between frames, while the counter and the min/max buffer
 * are reset in each. Open must return true before Frame runs, and the setup and particles must
 * outlive the chain, which holds plain pointers to them.
 */
#pragma once

// The trail renderer's per-frame dispatch chain run directly through the
// node's own effect on buffers made once (ring update, ribbon segments,
// unsorted index assignment, counts turned into indirect arguments), and the
// particle set the trail benchmarks feed it: every particle alive in spawn 1
// of emitter 0, white, in two position sets a small step apart.

#include <cstdint>
#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Renderers/ParticleGPUTrailRenderNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::Bench::Trails {

// 512 times 512, the grid that the Particles constructor lays out; with a larger count the rows
// would run past y = 1.
constexpr uint32_t kParticles = 262144;
constexpr uint32_t kTrailPoints = 16;
// One slot per trail point of each particle: 262144 * 16 = 4194304. Byte sizes derived from it are
// 32-bit products; the largest, 4194304 * 6 * 4 = 100663296, fits, but 64 times as many slots
// would wrap.
constexpr uint32_t kSlots = kParticles * kTrailPoints;
constexpr uint32_t kRibbonIndices = 6;

struct Float4
{
    float x, y, z, w;
};

// Every particle alive in spawn 1 of emitter 0, white, in two position sets
// a small step apart.
struct Particles
{
    explicit Particles(Bench::RenderDeviceSetup& setup)
    {
        // `ok` covers both the buffer creation and the material upload, so callers should test it
        // before using the set.
        ok = buffers.Create(kParticles);
        if (!ok)
            return;
        // Set ahead of UploadMaterials so that the upload carries this size.
        buffers.m_materials[0].m_particleSize = 1.0f;
        ok = buffers.UploadMaterials();
        std::vector<Float4> a(kParticles), b(kParticles);
        for (uint32_t i = 0; i < kParticles; ++i)
        {
            // Column and row of a 512-wide grid, mapped to -1 up to 1 - 1/256. Particle 513 is
            // column 1, row 1, so x = y = 1/256 - 1 = -0.99609375.
            const float x = float(i % 512) / 256.0f - 1.0f, y = float(i / 512) / 256.0f - 1.0f;
            a[i] = Float4{x, y, 0.5f, 1.0f};
            // The 0.001 shift is about a quarter of the 1/256 grid spacing, so a particle moves
            // without reaching its neighbour's place.
            b[i] = Float4{x + 0.001f, y, 0.5f, 1.0f};
        }
        std::vector<Fwd::ShaderStructures::ParticlePropertiesElement> properties(kParticles, {0, 0, 1, 0});
        // Two 32-bit words per particle, since four 16-bit halves take 8 bytes; particle 3 fills
        // words 6 and 7.
        std::vector<uint32_t> colours(size_t(kParticles) * 2);
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        for (uint32_t i = 0; i < kParticles; ++i)
            Fwd::ShaderStructures::PackHalf4(white, &colours[size_t(i) * 2]);
        setup.context->UpdateSubresource(buffers.m_positionLife->m_buffer.Get(), 0, nullptr, a.data(), 0, 0);
        setup.context->UpdateSubresource(buffers.m_previousPositionLife->m_buffer.Get(), 0, nullptr, b.data(), 0, 0);
        setup.context->UpdateSubresource(buffers.m_property->m_buffer.Get(), 0, nullptr, properties.data(), 0, 0);
        setup.context->UpdateSubresource(buffers.m_shadedColour->m_buffer.Get(), 0, nullptr, colours.data(), 0, 0);
    }
    ~Particles()
    {
        buffers.Release();
        buffers.m_materialBuffer = nullptr;
    }
    Fwd::ParticleBufferSet buffers;
    bool ok = false;
};

// Reads the first word of a small buffer back, through a staging copy of
// the same size made on first use.
struct ReadCount
{
    explicit ReadCount(Bench::RenderDeviceSetup& setup) : setup(setup) {}
    // Zero is also the answer for a null source, a failed staging creation or a failed lock, so it
    // does not by itself prove that the GPU counted nothing.
    uint32_t operator()(D3D11::StructuredBuffer* source)
    {
        if (!source)
            return 0;
        // The staging buffer takes its size from the first source and is then kept. CopyResource
        // needs both resources to be the same size, so use one reader per buffer size.
        if (!staging)
        {
            staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
            if (!staging->CreateStaging(source->m_elementCount, source->m_elementSize))
                return 0;
        }
        setup.context->CopyResource(staging->m_buffer.Get(), source->m_buffer.Get());
        const auto* count = static_cast<const uint32_t*>(staging->LockRead(true));
        const uint32_t value = count ? count[0] : 0;
        staging->Unlock();
        return value;
    }
    Bench::RenderDeviceSetup& setup;
    Core::Ref<D3D11::StructuredBuffer> staging;
};

struct DirectBuffers
{
    static Core::Ref<D3D11::StructuredBuffer> Make(uint32_t count, uint32_t size, bool counter)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (counter)
            (void)buffer->CreateWithCounter(count, size, true);
        else
            (void)buffer->Create(count, size, false, true, nullptr);
        return buffer;
    }

    Core::Ref<D3D11::StructuredBuffer> positions = Make(kSlots, 16, false);
    Core::Ref<D3D11::StructuredBuffer> vertices = Make(kSlots, 8, false);
    Core::Ref<D3D11::StructuredBuffer> info = Make(kParticles, 16, false);
    Core::Ref<D3D11::StructuredBuffer> output = Make(kSlots, 24, false);
    // The one buffer made with a counter: Frame resets it before the keys are written and copies
    // it out afterwards to learn how many there are.
    Core::Ref<D3D11::StructuredBuffer> keys = Make(kSlots, 16, true);
    Core::Ref<D3D11::StructuredBuffer> minMax = Make(4, 4, false);
    Core::Ref<D3D11::StructuredBuffer> count = Make(4, 4, false);
    // Sized in elements, 4194304 * 6 = 25165824 of 4 bytes, whereas the index buffer below is
    // given the same capacity in bytes. Both are bound as outputs of the index step, so change the
    // two sizes together.
    Core::Ref<D3D11::StructuredBuffer> structured = Make(kSlots * kRibbonIndices, 4, false);
    Core::Ref<D3D11::IndexBuffer> indices = [] {
        auto buffer = Core::MakeRefAdopted(new D3D11::IndexBuffer);
        (void)buffer->Create(kSlots * kRibbonIndices * 4, false, nullptr, true);
        return buffer;
    }();
    Core::Ref<D3D11::GenerateDrawCall> generator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall);
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> dispatch = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> draw = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
};

// A semantic the effect does not have is skipped, which lets ClearViews go through one fixed list
// of names.
inline void SetView(Fwd::BaseShader& shader, const char* semantic, Platform::Gpu::UnorderedAccessView* view)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(view);
}

// Run between steps because D3D11 does not allow a buffer to be bound for writing and reading at
// once, and what one step writes the next one reads. A new buffer semantic used in Frame belongs
// in the matching list here.
inline void ClearViews(Fwd::BaseShader& shader)
{
    for (const char* semantic : {"RWTRAILVERTEXPOSITIONBUFFER", "RWTRAILVERTEXBUFFER", "RWTRAILINFOBUFFER",
                                 "RWOUTPUTVERTEXBUFFER", "RWSORTKEYBUFFER", "RWMINMAXDISTANCEBUFFER",
                                 "RWOUTPUTINDEXBUFFER", "RWOUTPUTINDEXSTRUCTUREDBUFFER"})
        SetView(shader, semantic, nullptr);
    for (const char* semantic : {"TRAILVERTEXPOSITIONBUFFER", "TRAILVERTEXBUFFER", "TRAILINFOBUFFER",
                                 "SORTKEYBUFFER", "MINMAXDISTANCEBUFFER", "OUTPUTINDEXCOUNTBUFFER"})
        Fwd::SetReadable(shader, semantic, nullptr);
}

// For steps whose group counts are known on the CPU. The shader is told only `x`, the width of the
// group grid, and the third dimension is fixed at 1.
inline void RunTechnique(Fwd::BaseShader& shader, const char* technique, uint32_t x, uint32_t y)
{
    shader.SetTechnique(shader.GetTechniqueByName(technique));
    Fwd::SetUint(shader, "DISPATCHGROUPCOUNT", x);
    Fwd::DispatchOnImmediateContext(shader, x, y, 1);
}

class DirectTrailChain
{
public:
    using Node = Fwd::ParticleGPUTrailRenderNode;

    // Runs the node once to have its effect and the parameters it sets once.
    bool Open(Bench::RenderDeviceSetup& setup, Particles& particles)
    {
        m_setup = &setup;
        m_particles = &particles;
        m_node = std::make_unique<Node>();
        // Must agree with the kTrailPoints that sizes DirectBuffers, since the node's effect runs
        // on those buffers in Frame.
        m_node->m_numTrailVertices = int32_t(kTrailPoints);
        m_node->m_trailDecay.m_currentValue = 1.0f;
        m_ctx.m_timeStep = 1.0f / 60.0f;
        m_node->PrepareRenderStage1(m_ctx, &particles.buffers);
        m_node->PostLightingRender(m_ctx, nullptr);
        m_node->PostRender(m_ctx, nullptr);
        // On this path m_buffers and m_read stay null, and Frame dereferences both.
        if (!m_node->GetShader())
            return false;
        m_buffers = std::make_unique<DirectBuffers>();
        (void)m_buffers->dispatch->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, nullptr);
        (void)m_buffers->draw->Create(D3D11::DrawIndirectArgumentBuffer::kDrawIndexedInstanced, nullptr);
        // Filled once here and not in Frame, because these three tables carry the trails from one
        // frame to the next.
        for (D3D11::StructuredBuffer* table : {m_buffers->positions.Get(), m_buffers->vertices.Get(),
                                               m_buffers->info.Get()})
            table->ClearUAVUint(0xFFFFFFFFu);
        m_read = std::make_unique<ReadCount>(setup);
        return true;
    }

    // Off when another program writes the particles in place each frame.
    bool m_swapPositions = true;

    // One frame's chain; returns the index count read back, so the GPU's
    // work is done when it returns.
    uint32_t Frame()
    {
        Fwd::BaseShader& shader = *m_node->GetShader();
        DirectBuffers* b = m_buffers.get();
        auto uav = [](auto& resource) { return resource->m_unorderedAccessView.Get(); };
        const Fwd::ShaderStructures::ParticleDispatch groups = Fwd::ShaderStructures::ParticleDispatchFor(kParticles);
        // Looks the buffers up at each call, so it has to run after the swap below to bind the
        // current position set.
        auto bindSystem = [&] {
            Fwd::ParticleBufferSet& s = m_particles->buffers;
            Fwd::SetReadable(shader, "POSITIONLIFEBUFFER", s.m_positionLife);
            Fwd::SetReadable(shader, "PROPERTYBUFFER", s.m_property);
            Fwd::SetReadable(shader, "SHADEDCOLOURBUFFER", s.m_shadedColour);
            Fwd::SetReadable(shader, "DISPLACEMENTBUFFER", s.m_displacement);
        };
        // Exchanging the two sets every frame makes the particles step back and forth by 0.001 in
        // x, so the trails get fresh movement without an upload.
        if (m_swapPositions)
            m_particles->buffers.SwapPositionBuffers();
        // Advances by the same 1/60 step that Open gave the node, starting at 1/60 in the first
        // frame, so results do not depend on real elapsed time.
        m_time += 1.0f / 60.0f;
        if (D3D11::ShaderParam* param = shader.GetParamBySemantic("CURRENTTRAILFRAME"))
            param->Set(m_time);
        ClearViews(shader);
        bindSystem();
        SetView(shader, "RWTRAILVERTEXPOSITIONBUFFER", uav(b->positions));
        SetView(shader, "RWTRAILVERTEXBUFFER", uav(b->vertices));
        SetView(shader, "RWTRAILINFOBUFFER", uav(b->info));
        RunTechnique(shader, "UpdateTrail", groups.x, groups.y);

        // Both resets must precede GenerateTrailLines: without the counter reset, the count would
        // go on from the previous frame's keys.
        b->minMax->ClearUAVUint(0);
        b->keys->ResetCounter();
        ClearViews(shader);
        bindSystem();
        Fwd::SetReadable(shader, "TRAILVERTEXPOSITIONBUFFER", b->positions.Get());
        Fwd::SetReadable(shader, "TRAILVERTEXBUFFER", b->vertices.Get());
        Fwd::SetReadable(shader, "TRAILINFOBUFFER", b->info.Get());
        SetView(shader, "RWOUTPUTVERTEXBUFFER", uav(b->output));
        SetView(shader, "RWSORTKEYBUFFER", uav(b->keys));
        SetView(shader, "RWMINMAXDISTANCEBUFFER", uav(b->minMax));
        RunTechnique(shader, "GenerateTrailLines", groups.x, groups.y);
        // The counter is copied only after the keys are written, and both argument buffers are
        // generated from that copy. Moving this above the dispatch would size the index step and
        // the draw from a stale count.
        b->keys->CopyCountToBuffer(b->count.Get());
        b->generator->GenerateDrawIndexed(b->draw.Get(), b->count.Get(), 0, kRibbonIndices, kSlots);
        b->generator->GenerateDispatch(b->dispatch.Get(), b->count.Get(), 0, 64, kSlots);

        ClearViews(shader);
        Fwd::SetReadable(shader, "SORTKEYBUFFER", b->keys.Get());
        Fwd::SetReadable(shader, "MINMAXDISTANCEBUFFER", b->minMax.Get());
        Fwd::SetReadable(shader, "OUTPUTINDEXCOUNTBUFFER", b->count.Get());
        SetView(shader, "RWOUTPUTINDEXBUFFER", uav(b->indices));
        SetView(shader, "RWOUTPUTINDEXSTRUCTUREDBUFFER", uav(b->structured));
        // Walks the passes by hand instead of using RunTechnique, because the group counts now sit
        // in a GPU buffer and are unknown to the CPU.
        shader.SetTechnique(shader.GetTechniqueByName("AssignUnsortedLineQuads"));
        const uint32_t passes = shader.Begin();
        for (uint32_t i = 0; i < passes; ++i)
        {
            shader.BeginPass(i);
            b->dispatch->Dispatch();
            shader.EndPass();
        }
        shader.End();
        ClearViews(shader);
        // The first word of indexed draw arguments is the index count. With 6 indices per key,
        // 1000 keys should read back as 6000.
        return (*m_read)(b->draw->GetWritableBuffer());
    }

    ~DirectTrailChain()
    {
        // Released in the reverse order of their creation in Open, and explicitly, so that
        // ClearState afterwards drops bindings the context still holds. m_setup is null when Open
        // never ran.
        m_read.reset();
        m_buffers.reset();
        m_node.reset();
        if (m_setup)
            m_setup->context->ClearState();
    }

private:
    Bench::RenderDeviceSetup* m_setup = nullptr;
    Particles* m_particles = nullptr;
    std::unique_ptr<Node> m_node;
    std::unique_ptr<DirectBuffers> m_buffers;
    std::unique_ptr<ReadCount> m_read;
    Fwd::RenderContext m_ctx;
    float m_time = 0.0f;
};

} // namespace Halvenmark::Bench::Trails
