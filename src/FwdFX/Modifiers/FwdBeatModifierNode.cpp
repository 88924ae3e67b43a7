/*
 * Presents a sound's level as a modifier value that the user can shape. The constructor ties named
 * properties to members, and UpdateEngineNode hands those settings to the engine node, by copy for
 * the integer choices and band weights and by envelope for the values that can be animated. Update
 * then gives the own engine node the analysis to follow and publishes the value that node holds.
 * HandleEvent resets the follower when playback jumps or leaves range. A new "Frequency Band"
 * choice overwrites "Band EQ" through BandPreset, so the weights are what reaches the node as the
 * audible selection, next to the band number itself.
 */
#include "FwdFX/Modifiers/FwdBeatModifierNode.h"

#include <cstdio>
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

constexpr int32_t kWidgetWaveform = 10;
constexpr int32_t kWidgetBandLevels = 11;

using WrapperQueries::Option;

// The number is what "Channel" stores and UpdateEngineNode copies unchanged to the engine node, so
// a label may be reworded but a number must keep its meaning.
constexpr Option kChannels[] = {{0, "Stereo"}, {1, "Left"}, {2, "Right"}};

// The values offered here are the ones BandPreset takes: -1 for the plain waveform, then one per
// single band, then 16 to 18 for the weighted groups. The two lists have to be changed together.
void AppendBandOptions(FXBase::PropertyQuery& query)
{
    query.m_options.push_back(FXBase::PropertyOption{-1, std::string(), "Waveform"});
    for (int32_t band = 0; band < FwdBeatModifierNode::kBands; ++band)
        query.m_options.push_back(FXBase::PropertyOption{band, std::string(), "Band " + std::to_string(band)});
    query.m_options.push_back(FXBase::PropertyOption{16, std::string(), "Bass Bands"});
    query.m_options.push_back(FXBase::PropertyOption{17, std::string(), "Mid Bands"});
    query.m_options.push_back(FXBase::PropertyOption{18, std::string(), "Treble Bands"});
}

} // namespace

FwdBeatModifierNode::FwdBeatModifierNode()
{
    SetModifierDisplay(kValueModifierDisplay, "Sound Modifier");
    DeclareCurrentValue(kAttributes, &m_currentValue);
    AddFloatProperty(kAttributes, "Blend Amount", "1", &m_blendAmount);
    AddResourceProperty(kAttributes, "Sound", "0", &m_sound);
    AddIntProperty(kAttributes, "Looping", "1", &m_looping);
    AddIntProperty(kAttributes, "Operation", "0", &m_operation);
    AddIntProperty(kAttributes, "Restore Values", "1", &m_restoreValues);
    AddIntProperty(kAttributes, "Channel", "0", &m_channel);
    // One weight per band. The default, 1 followed by zeros, is what BandPreset yields for band 0,
    // the default of "Frequency Band", so both properties agree in a new node.
    AddFloatProperty(kAttributes, "Band EQ", "1,0,0,0, 0,0,0,0, 0,0,0,0, 0,0,0,0", m_bandEQ);
    AddIntProperty(kAttributes, "Frequency Band", "0", &m_frequencyBand);
    // The cast guards the range call, which needs a number property. QueryProperty answers the
    // same minimum of -1 for "Time Offset", so keep the two in step.
    if (auto* time = dynamic_cast<FXBase::PropertyNumber*>(
            AddFloatProperty(kAttributes, "Time Offset", "0.0", &m_timeOffset)))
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
    // Has no member behind it: what it shows is sampled on demand in the preview branch of
    // QueryProperty.
    AddUnboundIntProperty(kAttributes, "Waveform");
}

FwdBeatModifierNode::~FwdBeatModifierNode() = default;

const Core::SoundLevelHistory* FwdBeatModifierNode::FindSoundSource(int32_t& offset) const
{
    return FindSceneSoundAnalysis(*this, m_sound, offset);
}

// The sound is looked up again on each call, so a changed resource, or another sound starting in
// the scene, is picked up without any notification. The offset starts at 0 in case the lookup
// leaves it alone.
void FwdBeatModifierNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseModifier::Update(context);
    int32_t offset = 0;
    m_node.m_analysis = FindSoundSource(offset);
    m_node.m_soundStartTime = offset;
    WriteCurrentValue(kAttributes, &m_currentValue, m_node.m_value);
    m_node.m_operation = m_operation;
}

// Event times are in hundredths of a second: a time event at 19 is 0.19 s and resets the follower,
// one at 20 is 0.2 s and does not. Out-of-range and reset events do so whatever their time. A null
// event skips the test but still reaches the base class.
void FwdBeatModifierNode::HandleEvent(FXBase::Event* event)
{
    UpdateEnvelopes(0.0f, 0.0f);
    if (event)
    {
        const int32_t type = event->GetType();
        const bool early = type == FXBase::Event::kTime && event->m_time / 100.0 < kResetBefore;
        if (early || type == FXBase::Event::kOutOfRange || type == FXBase::Event::kResetState)
            m_node.ResetFollower();
    }
    FwdBaseModifier::HandleEvent(event);
}

// Copied settings change in the engine node only when this runs again, whereas the bound ones
// follow their property's envelope. A new property therefore needs a binding here if it is to be
// animated.
void FwdBeatModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    auto& node = Target(engineNode);
    node.m_operation = m_operation;
    node.m_frequencyBand = m_frequencyBand;
    node.m_channel = m_channel;
    node.m_restoreValues = m_restoreValues;
    node.SetBandWeights(m_bandEQ, kBands);
    node.m_looping = m_looping;
    BindPropertyEnvelope(kAttributes, "Blend Amount", 0, &node.m_blendAmount);
    BindPropertyEnvelope(kAttributes, "Scale", 0, &node.m_scale);
    BindPropertyEnvelope(kAttributes, "Offset", 0, &node.m_offset);
    BindPropertyEnvelope(kAttributes, "Smoothness", 0, &node.m_smoothness);
    BindPropertyEnvelope(kAttributes, "Attack", 0, &node.m_attack);
    BindPropertyEnvelope(kAttributes, "Decay", 0, &node.m_decay);
    BindPropertyEnvelope(kAttributes, "Min Value", 0, &node.m_minValue);
    BindPropertyEnvelope(kAttributes, "Max Value", 0, &node.m_maxValue);
    BindPropertyEnvelope(kAttributes, "Max Clamp", 0, &node.m_maxClamp);
    BindPropertyEnvelope(kAttributes, "Change Threshold", 0, &node.m_changeThreshold);
    BindPropertyEnvelope(kAttributes, "Spikiness", 0, &node.m_spikiness);
    BindPropertyEnvelope(kAttributes, "Time Offset", 0, &node.m_timeOffset);
}

// Clears all weights first, so a value with no preset, such as -1, gives all zeros. Neighbouring
// groups overlap at their edges: channel 4 gets 0.2 from both 16 and 17, channel 10 gets 0.2 from
// both 17 and 18.
void FwdBeatModifierNode::BandPreset(int32_t band, float (&weights)[kBands])
{
    for (float& weight : weights)
        weight = 0.0f;
    // Writes without a bounds check, so the channels listed below must stay under kBands.
    auto set = [&weights](std::initializer_list<std::pair<int32_t, float>> values) {
        for (const auto& [channel, value] : values)
            weights[channel] = value;
    };
    if (band >= 0 && band < kBands)
        weights[band] = 1.0f;
    else if (band == 16)
        set({{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {3, 0.5f}, {4, 0.2f}});
    else if (band == 17)
        set({{4, 0.2f}, {5, 0.5f}, {6, 1.0f}, {7, 1.0f}, {8, 1.0f}, {9, 0.5f}, {10, 0.2f}});
    else if (band == 18)
        set({{10, 0.2f}, {11, 0.5f}, {12, 1.0f}, {13, 1.0f}, {14, 1.0f}, {15, 1.0f}});
}

void FwdBeatModifierNode::OnPropertyChanged(FXBase::Property* property)
{
    // While loading, the saved "Band EQ" stands whatever band was chosen.
    if (property && IsInitialised() && property->GetName() == "Frequency Band")
    {
        // Brings m_frequencyBand up to date before BandPreset reads it; otherwise the weights
        // would be those of the previous choice.
        property->Update(0.0f, true);
        auto* bands = dynamic_cast<FXBase::PropertyNumber*>(FindProperty(kAttributes, "Band EQ"));
        if (bands)
        {
            float weights[kBands];
            BandPreset(m_frequencyBand, weights);
            for (int32_t c = 0; c < kBands; ++c)
                bands->SetChannelValue(weights[c], static_cast<uint32_t>(c));
            // Carries the new channel values into m_bandEQ before the base class reacts to the
            // change.
            bands->Update(0.0f, true);
        }
    }
    FwdBaseModifier::OnPropertyChanged(property);
}

// A case that recognises the property returns at once; a name it doesn't know breaks out to the
// shared modifier answers and then to the base class.
bool FwdBeatModifierNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (!query.m_property)
        return FwdBaseModifier::QueryProperty(query);
    const std::string& name = query.m_property->GetName();
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        if (name == "Channel")
        {
            WrapperQueries::AppendOptions(query, kChannels);
            return true;
        }
        if (name == "Frequency Band")
        {
            AppendBandOptions(query);
            return true;
        }
        break;
    case FXBase::kQueryAnimatable:
        // "Band EQ" is copied as plain weights in UpdateEngineNode, not bound to an envelope, so
        // animating it would have no effect there.
        if (name == "Band EQ" || name == "Waveform")
        {
            query.m_animatable = false;
            return true;
        }
        break;
    case FXBase::kQueryWidget:
        if (name == "Band EQ")
        {
            query.m_widget = kWidgetBandLevels;
            return true;
        }
        if (name == "Waveform")
        {
            query.m_widget = kWidgetWaveform;
            return true;
        }
        break;
    case FXBase::kQueryRange:
        if (name == "Frequency Band")
        {
            query.m_min = 0.0f;
            query.m_max = 28.0f;
            return true;
        }
        if (name == "Time Offset")
        {
            query.m_min = -1.0f;
            return true;
        }
        break;
    case FXBase::kQueryResourceClasses:
        if (name == "Sound")
        {
            query.m_resourceClassIds.push_back(FXBase::SoundResource::kClassId);
            return true;
        }
        break;
    case FXBase::kQueryFlag12:
        // The band editor only means something for a band choice.
        if (name == "Band EQ")
        {
            query.m_kind12Flag = m_frequencyBand != -1;
            return true;
        }
        break;
    case FXBase::kQueryExposable:
        if (name == "Band EQ" || name == "Waveform")
        {
            query.m_kind15Flag = false;
            return true;
        }
        break;
    case FXBase::kQueryPreviewRange:
        if (name == "Waveform")
        {
            query.m_previewPoints.clear();
            m_samples.Clear();
            // The returned peak becomes the top of the preview's range, so the curve fills the
            // height whatever the level.
            const float peak =
                m_node.SamplePreview(m_samples, static_cast<float>(query.m_previewStart),
                                     static_cast<float>(query.m_previewEnd), 1000, 200);
            // Positions run from 0 to just under 1: four samples land at 0, 0.25, 0.5 and 0.75.
            // With no samples the loop, and so the division, is skipped.
            const int32_t count = m_samples.GetCount();
            for (int32_t i = 0; i < count; ++i)
                query.m_previewPoints.push_back({static_cast<float>(i) / static_cast<float>(count), m_samples[i]});
            query.m_min = 0.0f;
            query.m_max = peak;
            query.m_kind16Flag = false;
            return true;
        }
        break;
    default: break;
    }
    if (AnswerModifierQuery(query, {"Channel", "Frequency Band"}, {"Looping", "Restore Values"}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
