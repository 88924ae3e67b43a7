#pragma once

#include <cstdint>

#include "Core/System/Array.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "Scenegraph/Modifiers/FFTModifierNode.h"

namespace Halvenmark::Core {
class SoundLevelHistory;
}
namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Sound Modifier": the level of a sound, or of chosen frequency bands of
// it, as a modifier value.
class FwdBeatModifierNode : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::FFTModifierNode>
{
public:
    static constexpr int32_t kBands = Scenegraph::FFTModifierNode::kBands;
    // A jump to a time before this (seconds) starts the follower afresh.
    static constexpr double kResetBefore = 0.2;

    FwdBeatModifierNode();
    ~FwdBeatModifierNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void HandleEvent(FXBase::Event* event) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Sound Modifier"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;

    // The analysis to follow this frame and its start (hundredths of a
    // second): the "Sound" resource's, else the first sound playing in the
    // node's scene; none when neither has one.
    const Core::SoundLevelHistory* FindSoundSource(int32_t& offset) const;

    // The 16 band weights a band choice stands for.
    static void BandPreset(int32_t band, float (&weights)[kBands]);

private:
    float m_currentValue = 0.0f;
    float m_blendAmount = 1.0f;
    FXBase::Resource* m_sound = nullptr;
    int32_t m_looping = 1;
    int32_t m_operation = 0;
    int32_t m_restoreValues = 1;
    int32_t m_channel = 0;
    float m_bandEQ[kBands] = {1.0f};
    int32_t m_frequencyBand = 0;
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
    Core::Array<float> m_samples;
};

} // namespace Halvenmark::FwdFX
