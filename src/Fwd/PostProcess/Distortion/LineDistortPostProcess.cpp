/*
 * Runs a two-stage GPU effect in which the CPU never reads back how many lines there are. Render
 * has GenerateLines fill a leased structured buffer with a compute dispatch, then DrawLines hands
 * that buffer's counter to the indirect draw arguments and draws one point per record into a fresh
 * target, which takes the place of inOut. Both stages work through the same shader object, to
 * which buffers and textures are bound by name. If no line buffer or target can be had, inOut
 * keeps the image it came with.
 */
#include "Fwd/PostProcess/Distortion/LineDistortPostProcess.h"

#include <new>

#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Stylisation/ScopedViewportRecord.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kLineDistortShader;
extern const size_t kLineDistortShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace LineDistortDetail {

constexpr const char* kLineDistortShaderKey = "LineDistortPostProcess/builtInShader";
constexpr const char* kLineDistortTablesKey = "LineDistortPostProcess";
// Render skips values below this, so an "Active" of exactly 0.1 still draws.
constexpr float kLineActiveThreshold = 0.1f;

void SetTexture(BaseShader& shader, const char* semantic, D3D11::Texture* texture)
{
    // The parameter takes the address of a texture pointer, so clearing a slot means passing the
    // address of a null pointer, not a null address.
    shader.SetTextureParam(semantic, &texture);
}

} // namespace LineDistortDetail

uint32_t LineDistortPostProcess::RecordCapacity(uint32_t width, uint32_t height)
{
    // Each side is rounded down on its own: 1920 x 1080 gives 480 * 270 = 129600 records. A side
    // under 4 pixels gives 0, on which GenerateLines returns no buffer.
    return (width / kCellSize) * (height / kCellSize);
}

std::array<uint32_t, 2> LineDistortPostProcess::GroupCounts(uint32_t width, uint32_t height)
{
    // 1920 x 1080 gives 60 x 33 groups, as 1080 / 32 is cut from 33.75, so 24 rows fall outside
    // the dispatch. At 64 cells a group that makes at most 126720 records, within the 129600 of
    // RecordCapacity. Keep kGroupPixels a multiple of kCellSize so that one record a cell still
    // fits the buffer.
    return {width / kGroupPixels, height / kGroupPixels};
}

LineDistortPostProcess::LineDistortPostProcess()
    : m_lineGeometry(Core::MakeRefAdopted(new BaseGeometry))
    , m_drawArguments(D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDrawInstanced))
{
    // No vertex data: the geometry shader reads the record of each point.
    m_lineGeometry->m_topology = kPointListTopology;
    m_randomTables.Acquire(LineDistortDetail::kLineDistortTablesKey);
}

LineDistortPostProcess::~LineDistortPostProcess()
{
    // The context may still hold the input layout of the effect's pass,
    // which this node may be the last to hold.
    BaseGeometry::UnbindAll();
    // Compared before the reset below, while the built-in pointer is still there to compare with.
    // A different shader in m_shader is left alone.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
    m_randomTables.Release();
    m_lineGeometry = nullptr;
    m_drawArguments = nullptr;
}

BaseShader* LineDistortPostProcess::GetBuiltInShader()
{
    // Fetched on first use and then held by this node, so later calls return the same effect
    // without another lookup.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(LineDistortDetail::kLineDistortShaderKey,
                                                               EmbeddedEffectBlob::kLineDistortShader,
                                                               EmbeddedEffectBlob::kLineDistortShaderSize);
    return m_builtInShader.Get();
}

int32_t LineDistortPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base class fills its envelopes in first and returns their number, and the node's own
    // follow from there in the order of the list.
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::Envelope* const own[] = {&m_amount,     &m_rotation,       &m_threshold,
                                         &m_sparseness, &m_lineWaveAmount, &m_lineWidth};
    for (Scenegraph::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

Core::BaseNode* LineDistortPostProcess::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(LineDistortPostProcess));
    // The clone is default-constructed in the memory obtained above; no envelope values are copied
    // here. Failed allocation gives null.
    return memory ? new (memory) LineDistortPostProcess() : nullptr;
}

void LineDistortPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

void LineDistortPostProcess::SetParameters(BaseShader& shader, D3D11::Texture& input)
{
    shader.SetFloatParam("AMOUNT", m_amount.m_currentValue);
    shader.SetFloatParam("LINEROTATION", m_rotation.m_currentValue);
    shader.SetFloatParam("BRIGHTNESSTHRESHOLD", m_threshold.m_currentValue);
    shader.SetFloatParam("SPARSENESS", m_sparseness.m_currentValue);
    shader.SetFloatParam("LINEWAVEAMOUNT", m_lineWaveAmount.m_currentValue);
    shader.SetFloatParam("LINEWIDTH", m_lineWidth.m_currentValue);
    // Asked for again on every run, so that Bind does not depend on the constructor's request
    // alone.
    m_randomTables.Acquire(LineDistortDetail::kLineDistortTablesKey);
    m_randomTables.Bind(shader);
    LineDistortDetail::SetTexture(shader, "INPUTBUFFER", &input);
}

D3D11::StructuredBufferLease LineDistortPostProcess::GenerateLines(BaseShader& shader, RenderContext& ctx,
                                                                  D3D11::Texture& input, uint32_t width,
                                                                  uint32_t height)
{
    RenderServices* const services = ctx.Services();
    D3D11::RenderTargetCache* const cache = services ? services->Cache() : nullptr;
    const uint32_t capacity = RecordCapacity(width, height);
    // Tested before any parameter is set. An empty lease tells Render to leave the image as it is.
    if (!cache || capacity == 0)
        return {};
    SetParameters(shader, input);
    D3D11::StructuredBufferLease lines =
        cache->LeaseStructuredBuffer(capacity, uint32_t(sizeof(LineRecord)), true, false);
    if (!lines)
        return {};
    // The buffer comes from a cache and may carry the count of an earlier use; appending has to
    // start at record 0.
    lines->ResetCounter();
    D3D11::ShaderTechnique* const generate = shader.GetTechniqueByName("GenerateLines");
    const std::array<uint32_t, 2> groups = GroupCounts(width, height);
    // An image of 4 to 31 pixels on a side has room for records but no whole group. The buffer is
    // then returned with a count of 0, and DrawLines still replaces the image, with an empty one.
    if (generate && groups[0] > 0 && groups[1] > 0)
    {
        shader.SetStructuredBufferParam("RWLINEBUFFER", lines.Get());
        shader.SetTechnique(generate);
        shader.Dispatch(ctx, groups[0], groups[1], 1);
        // DrawLines reads the same buffer as LINEBUFFER next, and D3D11 does not allow a resource
        // to be bound for unordered access and for reading at once.
        shader.SetStructuredBufferParam("RWLINEBUFFER", nullptr);
    }
    return lines;
}

void LineDistortPostProcess::DrawLines(BaseShader& shader, RenderContext& ctx, D3D11::StructuredBuffer& lines,
                                       D3D11::RenderTarget*& inOut)
{
    RenderServices* const services = ctx.Services();
    // Services and cache need no test here, because GenerateLines returns a buffer only if this
    // same context supplied both.
    D3D11::RenderTargetCache* const cache = services->Cache();
    D3D11::ShaderTechnique* const draw = shader.GetTechniqueByName("RenderLines");
    if (!draw || !m_drawArguments || !m_lineGeometry)
        return;
    const Platform::Gpu::Texture2DDesc& desc = inOut->m_desc;
    // Has to follow the dispatch, since only then does the counter hold this frame's number of
    // records.
    m_drawArguments->UpdateCountBuffer(&lines);
    const uint32_t capacity = RecordCapacity(desc.width, desc.height);
    // An upper bound, with one primitive per vertex as the geometry is a point list. The number
    // really drawn comes from the indirect arguments.
    m_lineGeometry->m_vertexCount = capacity;
    m_lineGeometry->m_primitiveCount = capacity;
    shader.SetStructuredBufferParam("LINEBUFFER", &lines);

    D3D11::RenderTargetLease result =
        cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
    if (!result)
        return;
    // A cached target may hold an old picture, and the streaks cover just part of it, so the rest
    // must be made transparent black.
    result->ClearARGB(0);
    D3D11::RenderTarget* const targets[1] = {result.Get()};
    // If the target cannot be pushed, the lease ends with this function and inOut stays untouched.
    if (!services->TargetStack().Push(targets, 1, nullptr, false))
        return;
    const ScopedViewportRecord viewport(services->Device(), desc.width, desc.height);
    shader.SetTechnique(draw);
    (void)m_lineGeometry->DrawIndirect(ctx, &shader, nullptr, m_drawArguments.Get());
    (void)services->TargetStack().Pop();
    shader.SetStructuredBufferParam("LINEBUFFER", nullptr);
    // Done after the pop, so the new image is no longer the bound target when it becomes the
    // chain's image.
    ReplaceChainImage(*cache, inOut, result);
}

void LineDistortPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    using namespace LineDistortDetail;
    // Tested before the effect is fetched, so a node that is switched off does not load its
    // shader.
    if (!HasActiveFlag() || m_active.m_currentValue < kLineActiveThreshold || !inOut || !inOut->m_texture)
        return;
    // Filled in only when empty, so a shader that was already set takes precedence over the
    // built-in one.
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = m_shader;
    if (!shader || !D3D11::GpuContext())
        return;
    const Platform::Gpu::Texture2DDesc& desc = inOut->m_desc;
    D3D11::StructuredBufferLease lines = GenerateLines(*shader, ctx, *inOut->m_texture, desc.width, desc.height);
    if (lines)
        DrawLines(*shader, ctx, *lines, inOut);
    // Reached with or without lines, because GenerateLines may have bound the input and the tables
    // before failing to lease a buffer.
    SetTexture(*shader, "INPUTBUFFER", nullptr);
    m_randomTables.Unbind(*shader);
    // The line buffer goes back to the cache as its lease ends.
}

} // namespace Halvenmark::Fwd
