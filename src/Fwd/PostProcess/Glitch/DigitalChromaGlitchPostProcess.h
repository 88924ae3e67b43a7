#pragma once

#include <cstdint>

#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/Glitch/BlockGlitchPostProcess.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// "Digital Chroma Glitch": the block glitch's runs of blocks, each adding
// its displacement to the blocks it covers, shift the colour channels of
// the image (or of the held frame) apart there.
class DigitalChromaGlitchPostProcess : public BlockGlitchPostProcess
{
public:
    static constexpr const char* kEffectName = "DigitalChromaGlitchShader";
    // "Colour Channel Mode".
    static constexpr int32_t kRedGreenBlue = 0;
    static constexpr int32_t kLuminanceSplit = 1;
    static constexpr int32_t kNoSplit = 2;

    DigitalChromaGlitchPostProcess();
    ~DigitalChromaGlitchPostProcess() override;
    Core::BaseNode* CreateClone() override;

    // The screen pass of a channel mode.
    static const char* ScreenTechnique(int32_t mode);

    Scenegraph::Envelope m_glitchLevelBlend{"Glitch Level Blend", 0.5f};
    int32_t m_holdGlitchFrames = 0;
    int32_t m_colourChannelMode = kRedGreenBlue;

protected:
    void AppendOwnEnvelopes(Core::Envelope** out, int32_t capacity, int32_t& count) override;
    bool BeginBlockMarks(D3D11::RenderTargetCache& cache, const BlockGrid& grid) override;
    const char* EndBlockMarks() override;
    void ReleaseBlockMarks() override;
    bool ShowsHeldFrame() const override { return m_holdGlitchFrames != 0; }
    void SetOwnParameters(BaseShader& shader) override;

private:
    D3D11::TextureLease m_blockX;
    D3D11::TextureLease m_blockY;
};

} // namespace Halvenmark::Fwd
