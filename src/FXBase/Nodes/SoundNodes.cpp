/*
 * Connects two sound nodes to the frame loop, to document events and to the editor. Several play
 * nodes may share one sound, so the sound's owner pointer decides who may act: the node that
 * starts a sound claims it, and the others leave it alone. Rendering starts or stops the sound and
 * sets its volume, while event handling covers seeks, loops and transport stops between frames.
 * The capture node plays nothing and only picks a live analysis source. Both leave their result in
 * m_audio before calling Effect::Render. Node times count hundredths of a second, while sound
 * positions are in seconds.
 */
#include "FXBase/Nodes/SoundNodes.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "Core/System/BaseSoundDevice.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Nodes/ControlNodeQueries.h"
#include "FXBase/Property/AttributesGroup.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Sound/Sound.h"
#include "FXBase/Sound/SoundAnalysis.h"
#include "FXBase/Sound/SoundResource.h"

namespace Halvenmark::FXBase {

namespace {

constexpr int32_t kWidgetWaveform = 10;
constexpr int32_t kKeyA = 65;
constexpr int32_t kKeyS = 83;
// The transport state that means stopped.
constexpr int32_t kTransportStopped = 2;

// Events are ignored while the current document is being made or read.
bool EventsSuppressed()
{
    // With no current document there is nothing being loaded, so events are let through.
    const Document* document = Document::GetCurrent();
    return document && document->IsSuppressingSoundEvents();
}

} // namespace

// --- Play Sound

PlaySound::PlaySound()
{
    AddResourceProperty(kAttributes, "Sound", "0", &m_soundResource);
    AddFloatProperty(kAttributes, "Volume Control", "1", &m_volumeControl);
    AddIntProperty(kAttributes, "Looping", "0", &m_looping);
    AddFloatProperty(kAttributes, "Time Offset", "0.0", &m_timeOffset);
    // Bound to no member: the row exists so that the editor has a place for the waveform widget
    // chosen in QueryProperty.
    AddIntProperty(kAttributes, "Waveform", "0", nullptr);
    SetName("Play Sound");
}

bool PlaySound::Initialise()
{
    // The volume is bound when a property changes, loading included.
    return true;
}

Sound* PlaySound::GetSound() const
{
    // The cast gives null both when no resource is chosen and when it is not a sound, so callers
    // need only one test.
    const auto* resource = dynamic_cast<SoundResource*>(m_soundResource);
    return resource ? resource->GetSound() : nullptr;
}

void PlaySound::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    BuiltInNode::UpdateEngineNode(engineNode);
    BindPropertyEnvelope(kAttributes, "Volume Control", 0, &m_audio.m_volumeControl);
    // Evaluates the envelope at second 0, so m_currentValue is filled before the first Follow.
    m_audio.m_volumeControl.Update(0.0f);
}

void PlaySound::WriteTimeOffset(Sound& sound) const
{
    const int32_t start = GetTime().GetStartFrame();
    Layer* layer = GetLayer();
    const int32_t onTimeline = layer ? layer->GetTime().LocalToTimeline(start, nullptr) : start;
    // With an offset of 1.5 and a start at timeline frame 400 this writes 150 - 400 = -250.
    // Timeline frame 500 then falls at 250, or 2.5 seconds into the sound, which matches Follow:
    // 100 / 100 + 1.5. Without a layer the node's own start is taken as the timeline frame.
    sound.SetTimeOffset(static_cast<double>(m_timeOffset) * 100.0 - onTimeline);
}

void PlaySound::OnPropertyChanged(Property* property)
{
    Effect::OnPropertyChanged(property);
    // The volume envelope is bound again on each property change; Initialise relies on this.
    UpdateEngineNode(GetEngineNode());
    if (Sound* sound = GetSound())
        WriteTimeOffset(*sound);
}

bool PlaySound::IsOwnerOrFree(const Sound& sound) const
{
    // A sound without an owner may be handled by whichever node gets to it; one claimed by another
    // node may not.
    return sound.GetOwner() == this || sound.GetOwner() == nullptr;
}

void PlaySound::Follow(Sound& sound, const RenderContext& context)
{
    const double t = context.time;
    const double start = GetTime().GetStartFrame();
    const double end = GetTime().GetEndFrame();
    const double rel = t - start;
    const bool active = IsVisible();
    const Layer* layer = GetLayer();
    const bool visible = layer && layer->IsVisible();
    // The range includes its start and excludes its end: for 100 to 300, frame 100 is inside and
    // frame 300 is outside.
    if (rel < 0.0 || rel >= end - start || !GetTime().ContainsTime(t))
    {
        // The owner test matters here too: without it, a node out of its range would silence a
        // sound that another node is playing.
        if (IsOwnerOrFree(sound))
            sound.Stop();
        return;
    }
    // A node that does not hold the sound sets no volume and delivers no samples, so two nodes
    // sharing it do not fight over it.
    if (!IsOwnerOrFree(sound))
        return;
    // Seconds into the sound: 250 frames after the start with an offset of 0.5 give 3.0.
    const double position = rel / 100.0 + m_timeOffset;
    // Only a sound that is not yet playing is started and positioned. One that already plays runs
    // on freely, and seeks reach it through HandleEvent.
    if (!sound.IsPlaying() && context.playing && active && visible)
    {
        // A negative "Time Offset" before the sound's own start waits.
        if (position >= 0.0)
        {
            sound.Play();
            // The claim that later lets this node pass the owner tests in HandleEvent.
            sound.SetOwner(this);
            sound.SetPosition(static_cast<float>(position));
            WriteTimeOffset(sound);
        }
    }
    else if (!(active && visible))
    {
        sound.Stop();
    }
    // The envelope runs on time since the node's start, without the "Time Offset", so shifting the
    // sound does not shift its volume curve.
    m_audio.m_volumeControl.Update(static_cast<float>(rel * 0.01));
    sound.SetVolume(m_audio.m_volumeControl.m_currentValue);
    if (AudioSampleRequest* request = context.audioSamples)
    {
        // Samples are fetched by position and do not depend on whether the sound is playing.
        if (request->buffer && request->capacityFrames > 0)
            request->framesWritten = sound.GetSamples(request->buffer, request->capacityFrames, request->sampleRate,
                                                      position, request->frameSeconds, 0, m_looping != 0);
    }
}

void PlaySound::Render(const RenderContext& context)
{
    WriteTimeRangeToEngine();
    Sound* sound = GetSound();
    if (sound)
        WriteTimeOffset(*sound);
    // Stays null when there is no sound or the context asks for none, so no old analysis is left
    // in m_audio.
    const Core::SoundLevelHistory* analysis = nullptr;
    if (sound && !context.noSound)
    {
        analysis = sound->GetAnalysis();
        Follow(*sound, context);
    }
    // Set before Effect::Render, so the engine node holds this frame's sound and analysis when
    // that call runs.
    m_audio.m_sound = sound;
    m_audio.m_analysis = analysis;
    Effect::Render(context);
}

void PlaySound::HandleEvent(Event* event)
{
    if (!event)
        return;
    // Done before the suppression test, so envelopes are refreshed even while a document is being
    // made or read.
    UpdateEnvelopes(0.0f, 0.0f);
    if (EventsSuppressed())
        return;
    Sound* sound = GetSound();
    const bool owns = sound && sound->GetOwner() == this;
    const double seconds = event->GetTime() / 100.0;
    const double from = std::max(static_cast<double>(m_timeOffset), 0.0);
    switch (event->GetType())
    {
    case Event::kTime:
        // Only the owner follows a seek. An offset of 1.5 and an event time of 200 move the sound
        // to 3.5 seconds.
        if (owns && IsVisible())
            sound->SetPosition(static_cast<float>(from + seconds));
        break;
    case Event::kState:
        if (owns && static_cast<const StateEvent*>(event)->m_state == kTransportStopped)
            sound->Stop();
        break;
    case Event::kOutOfRange:
    case Event::kStop:
        if (owns && sound->IsPlaying())
            sound->Stop();
        break;
    case Event::kTimeLooped:
        // With "Looping" on, the sound runs on across the timeline's jump; with it off, it jumps
        // back along with the timeline.
        if (owns && IsVisible() && m_looping == 0)
            sound->SetPosition(static_cast<float>(from + seconds));
        break;
    case Event::kLayerVisible:
        // A sound without an owner is stopped as well, unlike in the cases above. Nothing happens
        // when the layer is shown again, since Follow restarts the sound on a later frame.
        if (sound && !static_cast<const LayerVisibleEvent*>(event)->m_visible && IsOwnerOrFree(*sound) &&
            sound->IsPlaying())
            sound->Stop();
        break;
    default: break;
    }
    BuiltInNode::HandleEvent(event);
}

bool PlaySound::QueryProperty(PropertyQuery& query)
{
    if (query.m_property)
    {
        const std::string& name = query.m_property->GetName();
        if (name == "Looping" && query.m_kind == kQueryAnimatable)
        {
            query.m_animatable = false;
            return true;
        }
        if (name == "Looping" && query.m_kind == kQueryWidget)
        {
            query.m_widget = kWidgetCheckBox;
            return true;
        }
        if (name == "Waveform" && query.m_kind == kQueryWidget)
        {
            query.m_widget = kWidgetWaveform;
            return true;
        }
        if (name == "Waveform" && query.m_kind == kQueryExposable)
        {
            query.m_kind15Flag = false;
            return true;
        }
        if (name == "Sound" && query.m_kind == kQueryResourceClasses)
        {
            // Replaces the list with the single class that GetSound accepts in its cast.
            query.m_resourceClassIds.assign(1, SoundResource::kClassId);
            return true;
        }
    }
    return BuiltInNode::QueryProperty(query);
}

// --- Capture Sound

CaptureSound::CaptureSound()
{
    AddIntProperty(kAttributes, "Input Channel", "0", &m_inputChannel);
    AddIntProperty(kAttributes, "Volume", "255", &m_volume);
    SetName("Capture Sound");
}

bool CaptureSound::Initialise()
{
    if (Core::BaseSoundDevice* device = Core::g_soundDevice)
    {
        const int32_t configured = device->m_captureDeviceNumber;
        // Zero or a negative number counts as not configured and selects device 1. A missing sound
        // device is no failure either: the node still initialises.
        device->SetCaptureDevice(configured > 0 ? configured : 1);
    }
    return true;
}

void CaptureSound::OnPropertyChanged(Property*)
{
    // The properties are read as they are each frame.
}

void CaptureSound::Render(const RenderContext& context)
{
    WriteTimeRangeToEngine();
    const Core::SoundLevelHistory* analysis = nullptr;
    Core::BaseSoundDevice* device = Core::g_soundDevice;
    if (device && !context.noSound)
    {
        const int32_t channels = device->GetNumInputChannels();
        if (channels > 0)
        {
            // A channel the device does not have captures the first one.
            const int32_t channel = m_inputChannel < 0 || m_inputChannel >= channels ? 0 : m_inputChannel;
            analysis = device->GetInputChannel(channel)->analysis;
        }
        Sound* capture = device->m_captureSource;
        // The capture source is a fallback, used only when no input channel gave an analysis.
        // Volume and gain act on this path alone.
        if (!analysis && capture && capture->GetAnalysis())
        {
            analysis = capture->GetAnalysis();
            const double t = context.time;
            const double start = GetTime().GetStartFrame();
            const double rel = t - start;
            // The range decides only whether volume and gain are written; the analysis is passed
            // on at any time.
            if (rel >= 0.0 && rel < GetTime().GetEndFrame() - start && GetTime().ContainsTime(t))
            {
                capture->SetVolume(static_cast<float>(m_volume));
                capture->SetGain(m_gain);
            }
        }
    }
    m_audio.m_analysis = analysis;
    Effect::Render(context);
}

void CaptureSound::HandleEvent(Event* event)
{
    if (!event)
        return;
    UpdateEnvelopes(0.0f, 0.0f);
    if (EventsSuppressed())
        return;
    if (event->GetType() == Event::kKeyboard)
    {
        const int32_t key = static_cast<const KeyboardEvent*>(event)->m_key;
        // The gain is no property and changes only here. From 1.0, one press of A gives 0.9 and
        // one of S gives 1.1, held within 0 and kMaxGain.
        if (key == kKeyA)
            m_gain = std::max(m_gain - kGainStep, 0.0f);
        else if (key == kKeyS)
            m_gain = std::min(m_gain + kGainStep, kMaxGain);
    }
    BuiltInNode::HandleEvent(event);
}

bool CaptureSound::QueryProperty(PropertyQuery& query)
{
    if (query.m_property)
    {
        const std::string& name = query.m_property->GetName();
        if (name == "Input Channel" && query.m_kind == kQueryWidget)
        {
            query.m_widget = kWidgetChoice;
            return true;
        }
        if (name == "Input Channel" && query.m_kind == kQueryOptions)
        {
            query.m_options.clear();
            // The value -1 lies outside the device's channels, so Render turns it into channel 0.
            query.m_options.push_back({-1, "<Default>", "<Default>"});
            const Core::BaseSoundDevice* device = Core::g_soundDevice;
            for (int32_t i = 0; i < kListedChannels; ++i)
            {
                char text[32];
                // Labels count from 1 and stored values from 0: value 3 reads "Channel 4",
                // followed by the input's name if the device has that channel.
                std::snprintf(text, sizeof(text), "Channel %d", i + 1);
                std::string label = text;
                if (const Core::SoundInputChannel* input = device ? device->GetInputChannel(i) : nullptr)
                    label += ": " + input->name;
                query.m_options.push_back({i, label, label});
            }
            return true;
        }
        if (name == "Volume" && query.m_kind == kQueryRange)
        {
            query.m_min = 0.0f;
            query.m_max = 255.0f;
            return true;
        }
    }
    return BuiltInNode::QueryProperty(query);
}

} // namespace Halvenmark::FXBase
