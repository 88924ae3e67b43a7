/*
 * Keeps a GPU buffer of timed glitch records and draws the blocks they cover over the image.
 * Render sets the shared variables and advances two timers, calls Generate when the records or the
 * held frame are absent or the wait is over, and then calls DrawBlocks every frame. Generate
 * replaces the record buffer, the held frame and the indirect arguments together, and DrawBlocks
 * reuses them until the next generation. Derived classes supply the block textures and the screen
 * technique through BeginBlockMarks, EndBlockMarks and ReleaseBlockMarks, called in that order.
 */
#include "Fwd/PostProcess/Glitch/BlockGlitchPostProcess.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/RandomHashRange.h"

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace BlockGlitchDetail {

// The largest group count one dispatch axis takes; records past the
// buffer's end are lost anyway, so more would add nothing.
constexpr uint32_t kMaxGenerationGroups = 65535;
constexpr uint32_t kMaxIndirectGroups = 4194304;

} // namespace BlockGlitchDetail

BlockGlitchPostProcess::BlockGrid BlockGlitchPostProcess::GridFor(float blockSize, uint32_t width, uint32_t height)
{
    BlockGrid grid;
    // Clamping comes before the truncation, so the size is at least 1 and can divide below: 16.9
    // gives 16 and 0.2 gives 1.
    grid.blockSize = uint32_t(std::clamp(blockSize, kMinBlockSize, kMaxBlockSize));
    // Rounded up, so a partly covered block at the edge has a cell too: with blocks of 16, 1920 x
    // 1080 gives 120 x 68, the last row being half outside the image.
    grid.width = std::max((width + grid.blockSize - 1) / grid.blockSize, 1u);
    grid.height = std::max((height + grid.blockSize - 1) / grid.blockSize, 1u);
    return grid;
}

uint32_t BlockGlitchPostProcess::SeedOffsetAt(float time)
{
    // The seed changes once per hundredth of a second: 1.5 s gives 150 x 1337 = 200550. Renders
    // inside the same hundredth share a seed, and the unsigned product wraps harmlessly.
    return uint32_t(int64_t(time * 100.0f)) * 1337u;
}

uint32_t BlockGlitchPostProcess::NewRecordCount(float breakupAmount, float breakupFrameAmount, uint32_t seedOffset)
{
    // The frame draw starts from another counter than the amount draw below, so passing the first
    // test does not fix the second draw.
    uint32_t frameCounter = seedOffset * 1337u + 69u;
    // Written as a negated comparison so that a NaN amount also yields no records.
    if (!(breakupFrameAmount > Scenegraph::RandomRange(&frameCounter, 0.0f, 1.0f)))
        return 0;
    uint32_t amountCounter = seedOffset;
    const float draw = std::clamp(Scenegraph::RandomRange(&amountCounter, 0.0f, 1.0f), 0.0f, 1.0f);
    // An amount of 0.5 and a draw of 0.5 give 0.25 x 0.5 x 1024 = 128 records. Anything below 1
    // truncates to none.
    const float count = breakupAmount * breakupAmount * draw * float(kRecordCount);
    return count > 0.0f ? uint32_t(std::min(count, float(BlockGlitchDetail::kMaxGenerationGroups))) : 0u;
}

BlockGlitchPostProcess::BlockGlitchPostProcess(const char* effectKey, const uint8_t* blob, size_t size)
{
    UseClassWideEffect(effectKey, blob, size);
}

BlockGlitchPostProcess::~BlockGlitchPostProcess() = default;

void BlockGlitchPostProcess::ResetState()
{
    BaseImagePostProcessNode::ResetState();
    // The timers can stay as they are: the empty leases alone make the next Render generate, and
    // Generate then sets both.
    m_holdTarget.Reset();
    m_glitchBuffer.Reset();
}

int32_t BlockGlitchPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_blockSize, &m_breakupAmount, &m_breakupFrameAmount, &m_breakupSize,
                                           &m_displaceAmount, &m_glitchRate, &m_glitchDuration})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    // The hook runs last, so a derived class's envelopes follow the shared ones.
    AppendOwnEnvelopes(out, capacity, count);
    return count;
}

int32_t BlockGlitchPostProcess::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_blockImage);
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

void BlockGlitchPostProcess::Generate(RenderContext& ctx, D3D11::RenderTarget& input, uint32_t seedOffset)
{
    D3D11::RenderTargetCache* const cache = RenderCache(ctx);
    Platform::Gpu::DeviceContext* const context = D3D11::GpuContext();
    BaseShader& shader = *m_shader;
    const Platform::Gpu::Texture2DDesc& desc = input.m_desc;
    D3D11::RenderTargetLease hold = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
    D3D11::StructuredBufferLease fresh = cache->LeaseStructuredBuffer(kRecordCount, kRecordBytes, false, true);
    // Leaving here touches neither the old records nor the timers, so the old glitches go on being
    // drawn and the next render tries again.
    if (!context || !hold || !hold->m_texture || !fresh || !fresh->m_unorderedAccessView)
        return;
    // CopyResource needs matching size and format, which is why the hold target was leased with
    // the input's own.
    context->CopyResource(hold->m_texture->m_texture.Get(), input.m_texture->m_texture.Get());
    m_holdTarget = std::move(hold);

    // A leased buffer may carry old records and an old count; both must be zero before the passes
    // below fill it.
    fresh->ClearUAVUint(0);
    fresh->ResetCounter();
    SetWritable(shader, "RWGLITCHVALUEBUFFER", fresh.Get());
    // The survivors first, aged by the time since the last generation.
    SetReadable(shader, "GLITCHVALUEBUFFER", m_glitchBuffer.Get());
    // On the first generation, or after ResetState, there is no old buffer, and this flag tells
    // the effect so.
    shader.SetParam("HASGLITCHVALUES", m_glitchBuffer.Get() != nullptr);
    // The pass reads the old buffer and writes the fresh one. It covers all 1024 slots, 64 to a
    // group, because the CPU does not know how many are in use.
    if (SelectTechnique(shader, "UpdateGlitchValues"))
        shader.Dispatch(ctx, ComputeGroups(kRecordCount, kAgeGroupThreads), 1, 1);
    SetReadable(shader, "GLITCHVALUEBUFFER", nullptr);
    const uint32_t count =
        NewRecordCount(m_breakupAmount.m_currentValue, m_breakupFrameAmount.m_currentValue, seedOffset);
    // Runs after the ageing pass, so when the buffer fills up it is new records that are lost, not
    // survivors.
    if (count > 0 && SelectTechnique(shader, "GenerateGlitchValues"))
        shader.Dispatch(ctx, count, 1, 1);
    SetWritable(shader, "RWGLITCHVALUEBUFFER", nullptr);
    m_glitchBuffer = std::move(fresh);
    // The counter is final only after both passes. The arguments made from it serve every
    // DrawBlocks until the next generation, so they must be rebuilt whenever the buffer is
    // replaced.
    m_generateDrawCall->GenerateDispatchFromCounter(m_dispatchArguments.Get(), m_glitchBuffer.Get(), 1,
                                                    BlockGlitchDetail::kMaxIndirectGroups);

    const float rate = m_glitchRate.m_currentValue;
    // A rate of 15 waits about 0.067 s. A rate of 0 or less leaves no wait, so every render
    // generates. The wait starts afresh here and does not carry over any overshoot.
    m_timeToNextGeneration = rate > 0.0f ? 1.0f / rate : 0.0f;
    m_timeSinceGeneration = 0.0f;
}

void BlockGlitchPostProcess::DrawBlocks(RenderContext& ctx, D3D11::RenderTarget*& inOut,
                                        D3D11::StructuredBuffer& records, const uint32_t* groups)
{
    D3D11::RenderTargetCache* const cache = RenderCache(ctx);
    // Checked again because this method is public and can be called without Render.
    if (!m_shader || !cache || !inOut || !inOut->m_texture)
        return;
    BaseShader& shader = *m_shader;
    const BlockGrid grid = GridFor(m_blockSize.m_currentValue, inOut->m_desc.width, inOut->m_desc.height);
    if (!BeginBlockMarks(*cache, grid))
        return;
    SetReadable(shader, "GLITCHVALUEBUFFER", &records);
    if (SelectTechnique(shader, "UpdateBlocks"))
    {
        // A pointer to 0 marks nothing, yet the screen pass still runs on the cleared block
        // textures; only a null pointer selects the indirect arguments.
        if (groups && *groups > 0)
            shader.Dispatch(ctx, *groups, 1, 1);
        else if (!groups && m_dispatchArguments)
            shader.DispatchIndirect(ctx, *m_dispatchArguments);
    }
    SetReadable(shader, "GLITCHVALUEBUFFER", nullptr);
    // Must come between the marking and the screen pass: D3D11 does not let a texture be bound for
    // writing and reading at once.
    const char* const technique = EndBlockMarks();
    D3D11::Texture* const held =
        ShowsHeldFrame() && m_holdTarget ? m_holdTarget->m_texture.Get() : inOut->m_texture.Get();
    SetTexture("HOLDTARGET", held);
    SetTexture("INPUTBUFFER", inOut->m_texture.Get());
    if (technique && shader.GetTechniqueByName(technique))
    {
        D3D11::RenderTargetLease result = RunPass(ctx, technique, *inOut);
        FinishRender(ctx, inOut, result);
    }
    SetTexture("INPUTBUFFER", nullptr);
    SetTexture("HOLDTARGET", nullptr);
    // Only now, since the screen pass has just read the block textures.
    ReleaseBlockMarks();
}

void BlockGlitchPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    D3D11::RenderTargetCache* const cache = RenderCache(ctx);
    if (!BeginRender() || !inOut || !inOut->m_texture || !cache)
        return;
    // 1.
    if (!m_dispatchArguments)
        m_dispatchArguments = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    if (!m_generateDrawCall)
        m_generateDrawCall = Core::MakeRefAdopted(new D3D11::GenerateDrawCall());
    // Both objects are made once and kept. If either is absent the image passes through unchanged,
    // and the next render tries to make it again.
    if (!m_dispatchArguments || !m_generateDrawCall)
        return;
    BaseShader& shader = *m_shader;
    const uint32_t width = inOut->m_desc.width, height = inOut->m_desc.height;
    SetFloat(shader, "BLOCKSIZE", m_blockSize.m_currentValue);
    SetFloat(shader, "BREAKUPAMOUNT", m_breakupAmount.m_currentValue);
    SetFloat(shader, "BREAKUPSIZE", m_breakupSize.m_currentValue);
    SetFloat(shader, "DISPLACEAMOUNT", m_displaceAmount.m_currentValue);
    SetFloat(shader, "GLITCHDURATION", m_glitchDuration.m_currentValue);
    SetInt(shader, "RENDERTARGETWIDTH", int32_t(width));
    SetInt(shader, "RENDERTARGETHEIGHT", int32_t(height));
    // 2.
    const BlockGrid grid = GridFor(m_blockSize.m_currentValue, width, height);
    SetInt(shader, "BLOCKSIZEINT", int32_t(grid.blockSize));
    SetInt(shader, "BLOCKTARGETWIDTH", int32_t(grid.width));
    SetInt(shader, "BLOCKTARGETHEIGHT", int32_t(grid.height));
    // 3.
    const uint32_t seedOffset = SeedOffsetAt(ctx.m_time);
    SetUint(shader, "SEEDOFFSET", seedOffset);
    m_timeToNextGeneration -= ctx.m_timeStep;
    m_timeSinceGeneration += ctx.m_timeStep;
    // The effect gets the full time since the last generation, not one frame's step, because
    // survivors age only when Generate runs. It has to be set before Generate zeroes the timer.
    SetFloat(shader, "TIMEDELTA", m_timeSinceGeneration);
    SetOwnParameters(shader);
    // 4. and 5.
    if (!m_glitchBuffer || !m_holdTarget || m_timeToNextGeneration <= 0.0f)
        Generate(ctx, *inOut, seedOffset);
    // 6. to 8.
    if (m_glitchBuffer)
        DrawBlocks(ctx, inOut, *m_glitchBuffer, nullptr);
}

} // namespace Halvenmark::Fwd
