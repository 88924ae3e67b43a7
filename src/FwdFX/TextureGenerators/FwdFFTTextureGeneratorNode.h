#pragma once

#include <cstdint>

#include "Core/System/Array.h"
#include "Fwd/TextureGenerators/FFTTextureGeneratorNode.h"
#include "FwdFX/FwdBaseGeneratorNode.h"

namespace Halvenmark::Core {
class SoundLevelHistory;
}

namespace Halvenmark::FwdFX {

// The document side of "FFT Texture": the sound (a resource, else the
// scene's first playing sound), the channel, band weights and looping, the
// followers' envelopes and the history's falloff, and the waveform widget.
class FwdFFTTextureGeneratorNode : public FwdBaseGeneratorNode
{
public:
    static constexpr const char* kTypeName = "FFT Texture";
    static constexpr int32_t kBands = Fwd::FFTTextureGeneratorNode::kBands;
    // Events to a time before this many seconds start the image again.
    static constexpr double kResetBefore = 0.2;
    static constexpr int32_t kWaveformPoints = 1000;
    static constexpr int32_t kWaveformWarmUp = 200;

    FwdFFTTextureGeneratorNode();
    ~FwdFFTTextureGeneratorNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void Update(const FXBase::UpdateContext& context) override;
    void HandleEvent(FXBase::Event* event) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    // The analysis of the "Sound" resource's sound, else of the scene's
    // first playing sound, with the timeline time it starts at.
    const Core::SoundLevelHistory* FindSoundAnalysis(int32_t& startTime) const;

    Fwd::FFTTextureGeneratorNode m_engine;

private:
    FXBase::Resource* m_sound = nullptr;
    int32_t m_looping = 1;
    int32_t m_channel = 0;
    float m_bandEQ[kBands] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    float m_timeOffset = 0.0f;
    float m_changeThreshold = 0.0f;
    float m_attack = 0.5f;
    float m_decay = 0.5f;
    float m_minValue = 0.0f;
    float m_maxValue = 1.0f;
    float m_maxClamp = 100.0f;
    float m_spikiness = 1.0f;
    float m_scale = 1.0f;
    float m_offset = 0.0f;
    float m_smoothness = 0.0f;
    float m_falloffRange = 0.3f;
    Core::Array<float> m_waveform;
};

// The FFT and MIDI wrappers' event rule: a time event before 0.2 s, leaving
// the time range and a state reset start the generator again.
bool IsLevelTextureResetEvent(const FXBase::Event* event);

} // namespace Halvenmark::FwdFX
