/*
 * Wraps the time-driven math and beat pulse modifiers and the frame counter, and turns sampled
 * output into the curve shown for "Modifier Values". UpdateEngineNode passes settings to the
 * engine node, floats as envelope bindings and integers as copies. For a preview, QueryProperty
 * has SamplePreview fill the wrapper's sample array from m_node, then ModifierPreview::Answer asks
 * Range for the vertical limits and writes scaled points into the query. The samples stay in that
 * one array, which the next preview clears and refills.
 */
#include "FwdFX/Modifiers/FwdTimeModifiers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "FXBase/Document/Event.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::AnswerOptions;
using WrapperQueries::kAttributes;

// This property has no member behind it. It gives the editor something to query, and its name is
// how IsCurve recognises those queries.
constexpr const char* kModifierValues = "Modifier Values";

using WrapperQueries::Option;

// The number beside each label is what m_function holds and what the engine node receives, so
// relabelling is harmless but renumbering changes which function runs.
constexpr Option kMathFunctions[] = {
    {0, "Sine"},         {1, "Cosine"}, {2, "Interpolated Noise"}, {3, "Square"},  {4, "Square - Inverted"},
    {5, "Random Noise"}, {6, "Perlin Noise"}, {7, "Saw"},          {8, "Triangle"},
};
constexpr Option kTimeModes[] = {{0, "Use Deltas (Continuous/Looping)"}, {1, "Locked To Timecode"}};
constexpr Option kInputTimes[] = {{0, "Node-Local"}, {1, "Global"}};
constexpr Option kCounterModes[] = {{0, "FPS"}, {1, "CPU Milliseconds"}, {2, "GPU Milliseconds"}};

bool IsCurve(const FXBase::PropertyQuery& query)
{
    return query.m_property && query.m_property->GetName() == kModifierValues;
}

// The curve display of "Modifier Values" is its widget.
bool AnswerCurveWidget(FXBase::PropertyQuery& query)
{
    if (query.m_kind != FXBase::kQueryWidget || !IsCurve(query))
        return false;
    query.m_widget = WrapperQueries::kWidgetCurve;
    return true;
}

} // namespace

// ---- Preview ----------------------------------------------------------------------------

void ModifierPreview::Range(const float* samples, int32_t count, float minimum, float maximum, float& low,
                            float& high)
{
    // The starting bounds can only be widened here, so a caller that passes a wide range keeps at
    // least that much.
    for (int32_t i = 0; i < count; ++i)
    {
        minimum = std::min(minimum, samples[i]);
        maximum = std::max(maximum, samples[i]);
    }
    const float centre = (maximum + minimum) * 0.5f;
    // Half the spread is rounded up and doubled, giving an even whole number. Bounds of 0 and 2.5
    // give a centre of 1.25 and a span of 4, so the range is -0.75 to 3.25. The floor of 1 makes
    // the span of a flat curve 2, which keeps Answer from dividing by zero at ordinary magnitudes.
    const float span = 2.0f * std::ceil(std::max(maximum - minimum, 1.0f) * 0.5f);
    low = centre - span * 0.5f;
    high = centre + span * 0.5f;
}

bool ModifierPreview::Answer(FXBase::PropertyQuery& query, const Core::Array<float>& samples, float minimum,
                             float maximum)
{
    // Cleared before the count is checked, so a preview without samples leaves no points from an
    // earlier answer. In that case m_min and m_max keep what they held.
    query.m_previewPoints.clear();
    const int32_t count = samples.GetCount();
    if (count == 0)
        return false;
    float low = 0.0f;
    float high = 0.0f;
    Range(samples.GetData(), count, minimum, maximum, low, high);
    const float span = high - low;
    query.m_previewPoints.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
    {
        // Dividing by the count, not by one less, means x starts at 0 and stops short of 1: with
        // 1000 samples the last point is at 0.999.
        const float x = static_cast<float>(i) / static_cast<float>(count);
        // Maps low to 0 and high to 1. With a range of -1 to 1, a sample of 0.5 becomes 1.5 / 2 =
        // 0.75.
        query.m_previewPoints.push_back({x, (samples[i] - low) / span});
    }
    query.m_min = low;
    query.m_max = high;
    query.m_kind16Flag = false;
    return true;
}

// ---- Math Modifier ----------------------------------------------------------------------

FwdMathModifierNode::FwdMathModifierNode()
{
    SetModifierDisplay(kValueModifierDisplay, "Math Modifier");
    // Time Mode starts at 1, "Locked To Timecode", and Math Function at 0, "Sine".
    DeclareCurrentValue();
    AddIntProperty(kAttributes, "Math Function", "0", &m_function);
    AddFloatProperty(kAttributes, "Blend Amount", "1", &m_blendAmount);
    AddFloatProperty(kAttributes, "Scale", "1", &m_scale);
    AddFloatProperty(kAttributes, "Offset", "0", &m_offset);
    AddFloatProperty(kAttributes, "Speed", "1", &m_speed);
    AddFloatProperty(kAttributes, "Time Offset", "0", &m_timeOffset);
    AddIntProperty(kAttributes, "Time Mode", "1", &m_timeMode);
    AddIntProperty(kAttributes, "Operation", "0", &m_operation);
    AddIntProperty(kAttributes, "Restore Values", "1", &m_restoreValues);
    AddIntProperty(kAttributes, "Use Absolute Value (Ignore Sign)", "0", &m_absolute);
    AddIntProperty(kAttributes, "Perlin Noise Octaves", "4", &m_octaves);
    AddUnboundIntProperty(kAttributes, kModifierValues);
}

FwdMathModifierNode::~FwdMathModifierNode() = default;

void FwdMathModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    auto& node = Target(engineNode);
    BindPropertyEnvelope(kAttributes, "Blend Amount", 0, &node.m_blendAmount);
    BindPropertyEnvelope(kAttributes, "Scale", 0, &node.m_scale);
    BindPropertyEnvelope(kAttributes, "Offset", 0, &node.m_offset);
    BindPropertyEnvelope(kAttributes, "Speed", 0, &node.m_speed);
    BindPropertyEnvelope(kAttributes, "Time Offset", 0, &node.m_timeOffset);
    node.m_operation = m_operation;
    node.m_absolute = m_absolute;
    node.m_function = m_function;
    node.m_perlinOctaves = m_octaves;
    node.m_timeMode = m_timeMode;
    node.m_restoreValues = m_restoreValues;
}

bool FwdMathModifierNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The tests run left to right and stop at the first that answers, so the curve widget is
    // settled before the shared helper sees the query.
    if (AnswerOptions(query, "Math Function", kMathFunctions) || AnswerOptions(query, "Time Mode", kTimeModes) ||
        AnswerCurveWidget(query) ||
        AnswerModifierQuery(query, {"Math Function", "Time Mode"},
                            {"Use Absolute Value (Ignore Sign)", "Restore Values"}))
        return true;
    if (IsCurve(query) && query.m_kind == FXBase::kQueryExposable)
    {
        // Marks the curve as not exposable, since it is a display with no stored value behind it.
        query.m_kind15Flag = false;
        return true;
    }
    if (IsCurve(query) && query.m_kind == FXBase::kQueryPreviewRange)
    {
        // The limits start from the reach of a unit wave after scale and offset, with absolute
        // values because either may be negative. Scale -2 and offset 0.5 give a bound of 2.5, a
        // spread of 5 and, after rounding, a range of -3 to 3. Samples beyond the bound still
        // widen it.
        const float bound = std::fabs(m_scale) + std::fabs(m_offset);
        // The result is ignored on purpose of the return below: without samples the query still
        // counts as answered, with an empty curve.
        ModifierPreview::Answer(query, SamplePreview(query), -bound, bound);
        return true;
    }
    return FwdBaseModifier::QueryProperty(query);
}

// ---- Beat Pulse Modifier ----------------------------------------------------------------

FwdBeatPulseModifierNode::FwdBeatPulseModifierNode()
{
    SetModifierDisplay(kValueModifierDisplay, "Beat Pulse Modifier");
    DeclareCurrentValue();
    AddIntProperty(kAttributes, "Time Mode", "1", &m_timeMode);
    AddIntProperty(kAttributes, "Input Time", "1", &m_inputTime);
    AddIntProperty(kAttributes, "Operation", "0", &m_operation);
    AddFloatProperty(kAttributes, "BPM", "120", &m_bpm);
    AddFloatProperty(kAttributes, "Num Beats", "1", &m_numBeats);
    AddFloatProperty(kAttributes, "Num Beats Offset", "0", &m_numBeatsOffset);
    AddFloatProperty(kAttributes, "Time Offset", "0", &m_timeOffset);
    AddFloatProperty(kAttributes, "Attack", "0.1", &m_attack);
    AddFloatProperty(kAttributes, "Decay", "1", &m_decay);
    AddFloatProperty(kAttributes, "Scale", "1", &m_scale);
    AddFloatProperty(kAttributes, "Pulse Sharpness", "1", &m_sharpness);
    AddUnboundIntProperty(kAttributes, kModifierValues);
}

FwdBeatPulseModifierNode::~FwdBeatPulseModifierNode() = default;

void FwdBeatPulseModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    auto& node = Target(engineNode);
    // These three are plain integers, so they hold the values from the latest call, unlike the
    // floats bound below them.
    node.m_operation = m_operation;
    node.m_inputTime = m_inputTime;
    node.m_timeMode = m_timeMode;
    BindPropertyEnvelope(kAttributes, "BPM", 0, &node.m_bpm);
    BindPropertyEnvelope(kAttributes, "Num Beats", 0, &node.m_numBeats);
    BindPropertyEnvelope(kAttributes, "Num Beats Offset", 0, &node.m_numBeatsOffset);
    BindPropertyEnvelope(kAttributes, "Time Offset", 0, &node.m_timeOffset);
    BindPropertyEnvelope(kAttributes, "Attack", 0, &node.m_attack);
    BindPropertyEnvelope(kAttributes, "Decay", 0, &node.m_decay);
    BindPropertyEnvelope(kAttributes, "Scale", 0, &node.m_scale);
    BindPropertyEnvelope(kAttributes, "Pulse Sharpness", 0, &node.m_pulseSharpness);
}

bool FwdBeatPulseModifierNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (AnswerOptions(query, "Time Mode", kTimeModes) || AnswerOptions(query, "Input Time", kInputTimes) ||
        AnswerCurveWidget(query) || AnswerModifierQuery(query, {"Time Mode", "Input Time"}, {}))
        return true;
    if (IsCurve(query) && query.m_kind == FXBase::kQueryPreviewRange)
    {
        const Core::Array<float>& samples = SamplePreview(query);
        // Starting both limits at the first sample lets the samples alone set the range, without
        // forcing zero into it. Samples from 0 to 1 give a span of 2 centred on 0.5, so the curve
        // is drawn in a range of -0.5 to 1.5. The 0 for an empty array is never plotted, because
        // Answer stops at a zero count.
        const float first = samples.GetCount() > 0 ? samples[0] : 0.0f;
        ModifierPreview::Answer(query, samples, first, first);
        return true;
    }
    return FwdBaseModifier::QueryProperty(query);
}

// ---- FPS Counter Value ------------------------------------------------------------------

FwdFPSValueModifierNode::FwdFPSValueModifierNode()
{
    SetModifierDisplay(kUtilityModifierDisplay, "FPS Counter Value");
    AddIntProperty(kAttributes, "Counter Mode", "0", &m_counterMode);
}

FwdFPSValueModifierNode::~FwdFPSValueModifierNode() = default;

void FwdFPSValueModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    // The mode goes over unchanged, so the numbers in kCounterModes must agree with the modes of
    // the engine node.
    Target(engineNode).m_mode = m_counterMode;
}

std::string& FwdFPSValueModifierNode::GetInfoText(std::string& out)
{
    char text[64];
    // The widest finite float needs fewer than 50 characters in this format, so 64 holds it, and
    // snprintf would cut off anything longer. A value of 60 reads " : 60.0000".
    std::snprintf(text, sizeof(text), " : %.4f", static_cast<double>(m_node.m_value));
    out = text;
    return out;
}

bool FwdFPSValueModifierNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (AnswerOptions(query, "Counter Mode", kCounterModes))
        return true;
    // This wrapper does not go through AnswerModifierQuery as the other two do, so it names the
    // choice widget for its mode itself.
    if (query.m_kind == FXBase::kQueryWidget && query.m_property && query.m_property->GetName() == "Counter Mode")
    {
        query.m_widget = FXBase::kWidgetChoice;
        return true;
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
