#pragma once

#include <string>

#include "Core/System/Array.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Property/PropertyQuery.h"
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

// The wrapper base of the modifiers whose value is a function of time (math
// and beat pulse): "Current Value" written every frame, the engine node's
// timer restarted on a reset, and the samples of the preview curve.
template <typename Engine>
class FwdTimedValueModifier : public FwdEngineWrapper<FwdBaseModifier, Engine>
{
public:
    void Update(const FXBase::UpdateContext& context) override
    {
        FwdBaseModifier::Update(context);
        this->WriteCurrentValue(kCurrentValueGroup, &m_currentValue, this->m_node.m_value);
    }

    void HandleEvent(FXBase::Event* event) override
    {
        // The engine node restarts on a reset only; other time events leave
        // its running state alone.
        FXBase::Effect::HandleEvent(event);
        if (event && event->GetType() == FXBase::Event::kResetState)
            this->m_node.ResetTimer();
    }

protected:
    static constexpr const char* kCurrentValueGroup = "Attributes";

    // "Current Value", read-only, in "Attributes".
    void DeclareCurrentValue() { FwdBaseModifier::DeclareCurrentValue(kCurrentValueGroup, &m_currentValue); }

    // The engine node's output over the query's preview span, after the
    // lead-in the preview starts with.
    const Core::Array<float>& SamplePreview(const FXBase::PropertyQuery& query)
    {
        m_samples.Clear();
        this->m_node.SamplePreview(m_samples, static_cast<float>(query.m_previewStart),
                                   static_cast<float>(query.m_previewEnd), ModifierPreview::kSamples,
                                   ModifierPreview::kLeadIn);
        return m_samples;
    }

private:
    float m_currentValue = 0.0f;
    Core::Array<float> m_samples;
};

// "Math Modifier": a periodic or noise function of time.
class FwdMathModifierNode : public FwdTimedValueModifier<Scenegraph::MathModifierNode>
{
public:
    FwdMathModifierNode();
    ~FwdMathModifierNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Math Modifier"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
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
};

// "Beat Pulse Modifier": a shaped pulse on every beat of a tempo.
class FwdBeatPulseModifierNode : public FwdTimedValueModifier<Scenegraph::BeatPulseModifierNode>
{
public:
    FwdBeatPulseModifierNode();
    ~FwdBeatPulseModifierNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Beat Pulse Modifier"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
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
