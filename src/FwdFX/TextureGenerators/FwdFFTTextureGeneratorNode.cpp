/*
 * Connects a sound's level analysis and the shaping settings to the engine's level texture, and
 * draws a waveform preview for the editor. Each update looks up the analysis for the chosen sound
 * and hands it to the embedded engine node, whose state certain events reset. UpdateEngineNode
 * copies the discrete settings and binds the animatable ones as envelopes. The property names link
 * the constructor, the bindings and the queries, so a renamed property must change in all of them.
 */
#include "FwdFX/TextureGenerators/FwdFFTTextureGeneratorNode.h"

#include <string>

#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Sound/Sound.h"
#include "FXBase/Sound/SoundAnalysis.h"
#include "FXBase/Sound/SoundResource.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/Resources/SceneSoundAnalysis.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr int32_t kFFTWidgetWaveform = 10;
constexpr int32_t kFFTWidgetBandLevels = 11;
constexpr WrapperQueries::Option kFFTChannels[] = {{0, "Stereo"}, {1, "Left"}, {2, "Right"}};

} // namespace

// Tells whether the engine's accumulated levels should start over. A time event counts only while
// its time divided by 100 lies below kResetBefore; out-of-range and reset-state events count at
// any time. A null event never does.
bool IsLevelTextureResetEvent(const FXBase::Event* event)
{
    if (!event)
        return false;
    const int32_t type = event->GetType();
    return (type == FXBase::Event::kTime && event->m_time / 100.0 < FwdFFTTextureGeneratorNode::kResetBefore) ||
           type == FXBase::Event::kOutOfRange || type == FXBase::Event::kResetState;
}

FwdFFTTextureGeneratorNode::FwdFFTTextureGeneratorNode() : FwdBaseGeneratorNode(kTypeName)
{
    AddResourceProperty(kAttributes, "Sound", "0", &m_sound);
    AddIntProperty(kAttributes, "Looping", "1", &m_looping);
    AddIntProperty(kAttributes, "Channel", "0", &m_channel);
    // A single property with sixteen values, written into the m_bandEQ array; all ones is the
    // default.
    AddFloatProperty(kAttributes, "Band EQ", "1,1,1,1, 1,1,1,1, 1,1,1,1, 1,1,1,1", m_bandEQ);
    // The minimum is set on the number property, hence the cast; it lets the offset go down to -1.
    if (auto* time =
            dynamic_cast<FXBase::PropertyNumber*>(AddFloatProperty(kAttributes, "Time Offset", "0.0", &m_timeOffset)))
        time->SetRangeMin(-1.0f);
    AddFloatProperty(kAttributes, "Change Threshold", "0", &m_changeThreshold);
    AddFloatProperty(kAttributes, "Attack", "0.5", &m_attack);
    AddFloatProperty(kAttributes, "Decay", "0.5", &m_decay);
    AddFloatProperty(kAttributes, "Min Value", "0", &m_minValue);
    AddFloatProperty(kAttributes, "Max Value", "1", &m_maxValue);
    AddFloatProperty(kAttributes, "Max Clamp", "100", &m_maxClamp);
    AddFloatProperty(kAttributes, "Spikiness", "1.0", &m_spikiness);
    AddFloatProperty(kAttributes, "Scale", "1", &m_scale);
    AddFloatProperty(kAttributes, "Offset", "0", &m_offset);
    AddFloatProperty(kAttributes, "Smoothness", "0", &m_smoothness);
    AddFloatProperty(kAttributes, "Falloff Range", "0.3", &m_falloffRange);
    // Has no member behind it: it gives the editor a place for the waveform widget, and the curve
    // comes from the preview query.
    AddUnboundIntProperty(kAttributes, "Waveform");
    SetName(kTypeName);
}

FwdFFTTextureGeneratorNode::~FwdFFTTextureGeneratorNode() = default;

const Core::SoundLevelHistory* FwdFFTTextureGeneratorNode::FindSoundAnalysis(int32_t& startTime) const
{
    return FindSceneSoundAnalysis(*this, m_sound, startTime);
}

void FwdFFTTextureGeneratorNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseGeneratorNode::Update(context);
    int32_t start = 0;
    // Looked up anew at each update after the base's, so a changed sound reaches the engine with
    // the next one. The start time stays 0 unless the lookup sets it.
    m_engine.m_defaultAnalysis = FindSoundAnalysis(start);
    m_engine.m_defaultStartTime = start;
}

void FwdFFTTextureGeneratorNode::HandleEvent(FXBase::Event* event)
{
    UpdateEnvelopes(0.0f, 0.0f);
    // The engine is cleared before the base handles the same event.
    if (IsLevelTextureResetEvent(event))
        m_engine.Reset();
    FwdBaseGeneratorNode::HandleEvent(event);
}

void FwdFFTTextureGeneratorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseGeneratorNode::UpdateEngineNode(engineNode);
    // An instance's or the player's copy is bound in place of the own node.
    auto* given = engineNode && engineNode->IsAKindOf(Fwd::BaseGeneratorNode::m_nodeTypeId)
                      ? dynamic_cast<Fwd::FFTTextureGeneratorNode*>(engineNode)
                      : nullptr;
    Fwd::FFTTextureGeneratorNode& engine = given ? *given : m_engine;
    // Channel mode, band levels and looping are copied as they stand now, so a change needs
    // another call of this method. The settings below are bound to envelopes instead, which the
    // engine can evaluate over time.
    engine.m_channelMode = m_channel;
    engine.SetBandEQ(m_bandEQ, kBands);
    engine.m_looping = m_looping;
    BindPropertyEnvelope(kAttributes, "Scale", 0, &engine.m_scale);
    BindPropertyEnvelope(kAttributes, "Offset", 0, &engine.m_offset);
    BindPropertyEnvelope(kAttributes, "Smoothness", 0, &engine.m_smoothness);
    BindPropertyEnvelope(kAttributes, "Attack", 0, &engine.m_attack);
    BindPropertyEnvelope(kAttributes, "Decay", 0, &engine.m_decay);
    BindPropertyEnvelope(kAttributes, "Min Value", 0, &engine.m_minValue);
    BindPropertyEnvelope(kAttributes, "Max Value", 0, &engine.m_maxValue);
    BindPropertyEnvelope(kAttributes, "Max Clamp", 0, &engine.m_maxClamp);
    BindPropertyEnvelope(kAttributes, "Change Threshold", 0, &engine.m_changeThreshold);
    BindPropertyEnvelope(kAttributes, "Spikiness", 0, &engine.m_spikiness);
    BindPropertyEnvelope(kAttributes, "Time Offset", 0, &engine.m_timeOffset);
    BindPropertyEnvelope(kAttributes, "Falloff Range", 0, &engine.m_falloffRange);
}

bool FwdFFTTextureGeneratorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Comes before the null check because a preview query is answered without looking at its
    // property.
    if (query.m_kind == FXBase::kQueryPreviewRange)
    {
        m_waveform.Clear();
        // Fills m_waveform with the levels between the two preview times and returns their peak,
        // which becomes the top of the query's range.
        const float peak = m_engine.ComputeWaveform(m_waveform, query.m_previewStart, query.m_previewEnd,
                                                    kWaveformPoints, kWaveformWarmUp);
        const int32_t count = m_waveform.GetCount();
        // Positions start at 0 and stop short of 1: four values land at 0, 0.25, 0.5 and 0.75.
        // With no values the loop is skipped, and so is the division by the count.
        for (int32_t i = 0; i < count; ++i)
            query.m_previewPoints.push_back({static_cast<float>(i) / static_cast<float>(count), m_waveform[i]});
        query.m_max = peak;
        return true;
    }
    if (!query.m_property)
        return FwdBaseGeneratorNode::QueryProperty(query);
    const std::string& name = query.m_property->GetName();
    // A case that doesn't know the property's name breaks out to the base's answer at the end;
    // only recognised names return early.
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        if (name == "Channel")
        {
            WrapperQueries::AppendOptions(query, kFFTChannels);
            return true;
        }
        break;
    case FXBase::kQueryAnimatable:
    case FXBase::kQueryExposable:
        // Both query kinds get the same refusal: neither property can be animated or exposed.
        if (name == "Band EQ" || name == "Waveform")
        {
            query.m_animatable = false;
            query.m_kind15Flag = false;
            return true;
        }
        break;
    case FXBase::kQueryWidget:
        if (name == "Channel" || name == "Looping" || name == "Waveform" || name == "Band EQ")
        {
            // The condition above admits just four names, so the last branch can only mean "Band
            // EQ".
            query.m_widget = name == "Channel"   ? FXBase::kWidgetChoice
                             : name == "Looping" ? WrapperQueries::kWidgetSwitch
                             : name == "Waveform" ? kFFTWidgetWaveform
                                                  : kFFTWidgetBandLevels;
            return true;
        }
        break;
    case FXBase::kQueryResourceClasses:
        if (name == "Sound")
        {
            // Limits the choice for this property to sound resources.
            query.m_resourceClassIds.push_back(FXBase::SoundResource::kClassId);
            return true;
        }
        break;
    default: break;
    }
    return FwdBaseGeneratorNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
