/*
 * Narrows a compute pass to a list of tiles that the GPU itself picks. Run leases a list and a
 * counter copy, lets the analysing technique fill the list, turns the count into indirect
 * arguments and then runs the work techniques with both buffers bound for reading. The order is
 * fixed: the count is complete only after the analysis, and the arguments must be written before a
 * work pass uses them. The CPU never reads back how many tiles were listed.
 */
#include "Fwd/ScreenSpaceLighting/ActiveTileDispatch.h"

#include <cstddef>
#include <string>

#include "Base/LogMessage.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Shader.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Platform/Gpu/GpuObjects.h"

namespace Halvenmark::Fwd {

// The effects find the flags by these byte positions, so a change to DeferredTileInfo that alters
// its size or moves the flags stops the build here.
static_assert(ActiveTileDispatch::kTileRecordSize == sizeof(DeferredRenderer::DeferredTileInfo));
static_assert(ActiveTileDispatch::kTileFlagsOffset == offsetof(DeferredRenderer::DeferredTileInfo, m_materialFlags));

namespace {

// The count copy of the active-tile list's hidden counter.
constexpr uint32_t kCountBufferSize = 16;

} // namespace

// Both are defined here because the header only forward-declares the classes its two references
// hold, and destroying those needs the full types.
ActiveTileDispatch::ActiveTileDispatch() = default;
ActiveTileDispatch::~ActiveTileDispatch() = default;

bool ActiveTileDispatch::EnsureArguments()
{
    if (!m_generator)
        m_generator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall());
    if (!m_arguments)
    {
        m_arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer());
        if (!m_arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, nullptr))
        {
            HM_WARNING() << "active-tile dispatch arguments not created";
            // Dropping the unusable buffer makes the next Run try again; kept, it would pass the
            // null test above and be used.
            m_arguments.Reset();
            return false;
        }
    }
    return true;
}

D3D11::ShaderTechnique* ActiveTileDispatch::SingleSampleTwin(BaseShader& shader, const char* name)
{
    std::string twin(name);
    twin += kSingleSampleSuffix;
    return shader.GetTechniqueByName(twin.c_str());
}

bool ActiveTileDispatch::Run(RenderContext& ctx, RenderLayer& layer, BaseShader& shader,
                             std::initializer_list<const char*> workTechniques)
{
    D3D11::StructuredBuffer* tiles = layer.m_tileInfoBuffer.Get();
    if (!tiles || !layer.m_tileCountBuffer || !layer.m_tileDispatchArguments)
        return false;
    D3D11::ShaderTechnique* analyse = shader.GetTechniqueByName("AnalyseTiles");
    if (!analyse)
        return false;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!cache)
        return false;

    // 1. One slot a tile of the layer, so that every tile can be listed.
    D3D11::StructuredBufferLease active =
        cache->LeaseStructuredBuffer(tiles->m_elementCount, sizeof(uint32_t), false, true);
    if (!active)
        return false;
    layer.BindBuffers(ctx, &shader);
    shader.SetParam("RWACTIVETILEBUFFER", active->m_unorderedAccessView.Get(), 0u);

    // 2.
    shader.SetTechnique(analyse);
    shader.DispatchIndirect(ctx, *layer.m_tileDispatchArguments);
    // D3D11 does not allow a buffer to be bound for writing and reading at once, so the write view
    // is cleared before the work passes read the list.
    shader.SetParam("RWACTIVETILEBUFFER", static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));

    // 3.
    if (!EnsureArguments())
        return false;
    D3D11::RawBufferLease count = cache->LeaseRawBuffer(kCountBufferSize);
    if (!count)
        return false;
    active->CopyCountTo(count.Get());

    // 4. Folded: a 4K layer alone has more tiles than one axis takes.
    m_generator->GenerateFoldedDispatchRaw(m_arguments.Get(), count.Get(), 1, kMaxGroups);

    // 5. The work passes fold the same count to find their tile.
    shader.SetParam("ACTIVETILEBUFFER", active.Get());
    shader.SetParam("ACTIVETILECOUNTBUFFER", count.Get());
    const D3D11::RenderTarget* normals = layer.m_normalTarget.Get();
    // A layer without normals counts as single-sampled. With 1 sample "ApplyDecal" is first looked
    // up as "ApplyDecal_1"; with 4 the plain name is used directly.
    const bool singleSample = !normals || normals->m_desc.sampleDesc.count <= 1;
    for (const char* name : workTechniques)
    {
        D3D11::ShaderTechnique* technique = singleSample ? SingleSampleTwin(shader, name) : nullptr;
        if (!technique)
            technique = shader.GetTechniqueByName(name);
        if (!technique)
            continue;
        shader.SetTechnique(technique);
        shader.DispatchIndirect(ctx, *m_arguments);
    }
    // The effect outlives this call but the leases do not, so it must not keep views of buffers
    // that have gone back to the cache.
    shader.SetParam("ACTIVETILEBUFFER", static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
    shader.SetParam("ACTIVETILECOUNTBUFFER", static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
    // 6. The leases give both lists back here.
    return true;
}

} // namespace Halvenmark::Fwd
