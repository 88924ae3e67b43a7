#pragma once

#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/Glitch/BlockGlitchPostProcess.h"

namespace Halvenmark::Fwd {

// "Digital Block Glitch": runs of square blocks show a displaced,
// posterised and recoloured copy of the held frame, the recolouring ending
// in a 70 % saturation. Each record XORs its flag bits into its blocks, so
// two equal records on one block cancel.
class DigitalColourBlocksPostProcess : public BlockGlitchPostProcess
{
public:
    static constexpr const char* kEffectName = "DigitalColourBlocksShader";

    DigitalColourBlocksPostProcess();
    ~DigitalColourBlocksPostProcess() override;
    Core::BaseNode* CreateClone() override;

protected:
    bool BeginBlockMarks(D3D11::RenderTargetCache& cache, const BlockGrid& grid) override;
    const char* EndBlockMarks() override;
    void ReleaseBlockMarks() override;
    void SetOwnParameters(BaseShader& shader) override;

private:
    D3D11::TextureLease m_blockInfo;
};

} // namespace Halvenmark::Fwd
