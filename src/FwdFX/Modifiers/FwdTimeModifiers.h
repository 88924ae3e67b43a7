#pragma once

#include <string>

#include "Core/System/Array.h"
#include "Fwd/Modifiers/FPSValueModifierNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "Scenegraph/Modifiers/BeatPulseModifierNode.h"
#include "Scenegraph/Modifiers/MathModifierNode.h"

namespace Halvenmark::FwdFX {

// The preview curve of a modifier's output: the value range the editor
// draws and the samples scaled into it.
struct ModifierPreview
{
    static constexpr int32_t kSamples = 1000;
    static constexpr int32_t kLeadIn = 200;

    // From the starting bounds, widened by every sample, to a span of whole
    // even units (at least 2) centred on the values.
    static void Range(const float* samples, int32_t count, float minimum, float maximum, float& low, float& high);
    // Fills the query's points with the normalised samples and its range;
    // nothing without samples.
    static bool Answer(FXBase::PropertyQuery& query, const Core::Array<float>& samples, float minimum,
                       float maximum);
};

// "Math Modifier": a periodic or noise function of time.
class FwdMathModifierNode : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::MathModifierNode>
{
public:
    FwdMathModifierNode();
    ~FwdMathModifierNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void HandleEvent(FXBase::Event* event) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Math Modifier"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    float m_currentValue = 0.0f;
    int32_t m_function = 0;
    float m_blendAmount = 1.0f;
    float m_scale = 1.0f;
    float m_offset = 0.0f;
    float m_speed = 1.0f;
    float m_timeOffset = 0.0f;
    int32_t m_timeMode = 1;
    int32_t m_operation = 0;
    int32_t m_restoreValues = 1;
    int32_t m_absolute = 0;
    int32_t m_octaves = 4;
    Core::Array<float> m_samples;
};

// "Beat Pulse Modifier": a shaped pulse on every beat of a tempo.
class FwdBeatPulseModifierNode : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::BeatPulseModifierNode>
{
public:
    FwdBeatPulseModifierNode();
    ~FwdBeatPulseModifierNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void HandleEvent(FXBase::Event* event) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Beat Pulse Modifier"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    float m_currentValue = 0.0f;
    int32_t m_timeMode = 1;
    int32_t m_inputTime = 1;
    int32_t m_operation = 0;
    float m_bpm = 120.0f;
    float m_numBeats = 1.0f;
    float m_numBeatsOffset = 0.0f;
    float m_timeOffset = 0.0f;
    float m_attack = 0.1f;
    float m_decay = 1.0f;
    float m_scale = 1.0f;
    float m_sharpness = 1.0f;
    Core::Array<float> m_samples;
};

// "FPS Counter Value": the frame rate or the CPU or GPU frame time.
class FwdFPSValueModifierNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::FPSValueModifierNode>
{
public:
    FwdFPSValueModifierNode();
    ~FwdFPSValueModifierNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    std::string& GetInfoText(std::string& out) override;
    const char* GetNodeTypeName() const override { return "FPS Counter Value"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    int32_t m_counterMode = 0;
};

} // namespace Halvenmark::FwdFX
