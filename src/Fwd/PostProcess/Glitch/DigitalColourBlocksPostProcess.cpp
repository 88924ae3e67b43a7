/*
 * Gives the block glitch a single texture of flag bits per block and a fixed colour matrix. The
 * base's Render sets the matrix through SetOwnParameters before any pass. DrawBlocks then has the
 * texture leased, cleared and marked, switches it to reading for "CopyToScreen" and releases it.
 * The screen pass reads the held frame, as this class leaves the base's choice alone.
 */
#include "Fwd/PostProcess/Glitch/DigitalColourBlocksPostProcess.h"

#include <new>

#include "Core/Math/Matrix.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kDigitalColourBlocksShader;
extern const size_t kDigitalColourBlocksShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace ColourBlocksDetail {

// An unsigned integer format keeps the flag bits exact, which XOR needs.
constexpr Platform::Gpu::Format kBlockFormat = Platform::Gpu::Format::R32_Uint;

// Each output channel is 0.7 x the channel + 0.3 x the luminance with the
// weights 0.3086, 0.6094 and 0.0820.
Core::Matrix Desaturation()
{
    Core::Matrix m;
    // Rows are input channels and columns are output channels, so pure red becomes (0.79258,
    // 0.09258, 0.09258). Each column adds up to 1, which keeps greys unchanged; transposed, the
    // matrix would tint them.
    const float rows[4][4] = {{0.79258f, 0.09258f, 0.09258f, 0.0f},
                              {0.18282f, 0.88282f, 0.18282f, 0.0f},
                              {0.0246f, 0.0246f, 0.7246f, 0.0f},
                              {0.0f, 0.0f, 0.0f, 1.0f}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = rows[r][c];
    return m;
}

} // namespace ColourBlocksDetail

DigitalColourBlocksPostProcess::DigitalColourBlocksPostProcess()
    : BlockGlitchPostProcess("DigitalColourBlocksPostProcess/builtInShader",
                             EmbeddedEffectBlob::kDigitalColourBlocksShader,
                             EmbeddedEffectBlob::kDigitalColourBlocksShaderSize)
{
}

DigitalColourBlocksPostProcess::~DigitalColourBlocksPostProcess() = default;

Core::BaseNode* DigitalColourBlocksPostProcess::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(DigitalColourBlocksPostProcess));
    return memory ? new (memory) DigitalColourBlocksPostProcess() : nullptr;
}

void DigitalColourBlocksPostProcess::SetOwnParameters(BaseShader& shader)
{
    shader.SetMatrixParam("CCMATRIX", ColourBlocksDetail::Desaturation());
}

bool DigitalColourBlocksPostProcess::BeginBlockMarks(D3D11::RenderTargetCache& cache, const BlockGrid& grid)
{
    using ColourBlocksDetail::kBlockFormat;
    m_blockInfo = cache.LeaseTexture(grid.width, grid.height, kBlockFormat, kBlockFormat, 1, true, kBlockFormat);
    // False makes DrawBlocks return with the image unchanged.
    if (!m_blockInfo || !m_blockInfo->m_unorderedAccessView)
        return false;
    (void)m_blockInfo->ClearUAVUint(0);
    // The texture must be all 0 by now: marks are XORed in, so a leftover bit would be flipped
    // instead of set.
    m_shader->SetWritable("RWBLOCKINFOTEXTURE", m_blockInfo.Get());
    return true;
}

const char* DigitalColourBlocksPostProcess::EndBlockMarks()
{
    // Taken off writing before it is bound for reading, as D3D11 allows only one of the two at a
    // time.
    m_shader->SetWritable("RWBLOCKINFOTEXTURE", static_cast<const D3D11::Texture*>(nullptr));
    SetTexture("BLOCKINFOTEXTURE", m_blockInfo.Get());
    return "CopyToScreen";
}

void DigitalColourBlocksPostProcess::ReleaseBlockMarks()
{
    // The binding is cleared before the lease ends, because the cache may give the texture to
    // another user.
    SetTexture("BLOCKINFOTEXTURE", nullptr);
    m_blockInfo.Reset();
}

} // namespace Halvenmark::Fwd
