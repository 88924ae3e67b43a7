/*
 * Gives the block glitch two signed block textures, one for each axis of the shift, and picks the
 * screen technique from the colour channel mode. DrawBlocks in the base drives it: BeginBlockMarks
 * leases and clears the pair, the marking pass writes it, EndBlockMarks turns it over to reading,
 * and ReleaseBlockMarks gives it back. The leases therefore last for one draw. Unless frames are
 * held, the screen pass reads the current input in place of the held frame.
 */
#include "Fwd/PostProcess/Glitch/DigitalChromaGlitchPostProcess.h"

#include <new>

#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kDigitalChromaGlitchShader;
extern const size_t kDigitalChromaGlitchShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

DigitalChromaGlitchPostProcess::DigitalChromaGlitchPostProcess()
    : BlockGlitchPostProcess("DigitalChromaGlitchPostProcess/builtInShader",
                             EmbeddedEffectBlob::kDigitalChromaGlitchShader,
                             EmbeddedEffectBlob::kDigitalChromaGlitchShaderSize)
{
}

DigitalChromaGlitchPostProcess::~DigitalChromaGlitchPostProcess() = default;

Core::BaseNode* DigitalChromaGlitchPostProcess::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(DigitalChromaGlitchPostProcess));
    return memory ? new (memory) DigitalChromaGlitchPostProcess() : nullptr;
}

const char* DigitalChromaGlitchPostProcess::ScreenTechnique(int32_t mode)
{
    // Mode 0 gives "CopyToScreen" and mode 1 "CopyToScreenLumSplit"; every other value, not just
    // 2, falls through to "CopyToScreenAll".
    if (mode == kRedGreenBlue)
        return "CopyToScreen";
    return mode == kLuminanceSplit ? "CopyToScreenLumSplit" : "CopyToScreenAll";
}

void DigitalChromaGlitchPostProcess::AppendOwnEnvelopes(Core::Envelope** out, int32_t capacity, int32_t& count)
{
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_glitchLevelBlend);
}

void DigitalChromaGlitchPostProcess::SetOwnParameters(BaseShader& shader)
{
    SetFloat(shader, "GLITCHLEVELBLEND", m_glitchLevelBlend.m_currentValue);
}

bool DigitalChromaGlitchPostProcess::BeginBlockMarks(D3D11::RenderTargetCache& cache, const BlockGrid& grid)
{
    // Signed, so that shifts in opposite directions can cancel as they add up in a block.
    constexpr Platform::Gpu::Format kShift = Platform::Gpu::Format::R32_Sint;
    m_blockX = cache.LeaseTexture(grid.width, grid.height, kShift, kShift, 1, true, kShift);
    m_blockY = cache.LeaseTexture(grid.width, grid.height, kShift, kShift, 1, true, kShift);
    // Both textures are needed. On false, DrawBlocks returns before any pass and the image stays
    // as it was.
    if (!m_blockX || !m_blockY || !m_blockX->m_unorderedAccessView || !m_blockY->m_unorderedAccessView)
        return false;
    (void)m_blockX->ClearUAVUint(0);
    (void)m_blockY->ClearUAVUint(0);
    // Bound only after the clear, as shifts are added to what is there and leftovers would move
    // blocks that no record covers.
    m_shader->SetWritable("RWBLOCKINFOXTEXTURE", m_blockX.Get());
    m_shader->SetWritable("RWBLOCKINFOYTEXTURE", m_blockY.Get());
    return true;
}

const char* DigitalChromaGlitchPostProcess::EndBlockMarks()
{
    // The write bindings go first, since the same textures are bound for reading just below.
    m_shader->SetWritable("RWBLOCKINFOXTEXTURE", static_cast<const D3D11::Texture*>(nullptr));
    m_shader->SetWritable("RWBLOCKINFOYTEXTURE", static_cast<const D3D11::Texture*>(nullptr));
    SetTexture("BLOCKINFOXTEXTURE", m_blockX.Get());
    SetTexture("BLOCKINFOYTEXTURE", m_blockY.Get());
    return ScreenTechnique(m_colourChannelMode);
}

void DigitalChromaGlitchPostProcess::ReleaseBlockMarks()
{
    // Unbound before the leases end, so the effect does not keep pointing at textures the cache
    // may hand out again.
    SetTexture("BLOCKINFOXTEXTURE", nullptr);
    SetTexture("BLOCKINFOYTEXTURE", nullptr);
    m_blockX.Reset();
    m_blockY.Reset();
}

} // namespace Halvenmark::Fwd
