/*
 * Computes an animatable value for a given time and manages who frees the keyframe set behind it.
 * UpdateFromSources starts from the constant, replaces it with a keyframe channel when there are
 * keys, and lets ApplyArtnet override the result. The set may be owned, borrowed or held through a
 * shared pointer; the setters drop the former one through DeleteOwnedKeyframes before storing the
 * new, and raise the change count so that derived values can be refreshed.
 */
#include "Core/System/Envelope.h"

#include "Core/Math/Keyframe.h"
#include "Core/Net/ArtnetManager.h"

namespace Halvenmark::Core {

Envelope::Envelope() : m_input(this, kManyLinkInput)
{
}

Envelope::Envelope(float value) : m_value(value), m_input(this, kManyLinkInput)
{
}

Envelope::~Envelope()
{
    DeleteOwnedKeyframes(nullptr);
}

void Envelope::AddInputNode(BaseNode* node)
{
    m_input.AddNode(node, nullptr);
}

void Envelope::RemoveInputNode(BaseNode* node)
{
    m_input.RemoveNode(node);
}

// An unowned m_keyframes is left pointing at the old set, so a caller that goes on using the
// envelope must assign it straight after.
void Envelope::DeleteOwnedKeyframes(const Keyframe* keeping)
{
    // A set handed back in again must survive its own replacement.
    if (m_ownsKeyframes && m_keyframes && m_keyframes != keeping)
        delete m_keyframes;
    if (m_ownsKeyframes)
    {
        m_keyframes = nullptr;
        m_ownsKeyframes = false;
    }
    if (m_keyframesShare.get() != keeping)
        m_keyframesShare.reset();
}

void Envelope::CreateKeyframes()
{
    if (m_keyframes)
        return;
    NoteChange();
    m_keyframes = new Keyframe;
    m_keyframes->Create(1, false);
    m_ownsKeyframes = true;
}

void Envelope::SetKeyframes(Keyframe* keyframes, int32_t channel)
{
    NoteChange();
    DeleteOwnedKeyframes(keyframes);
    m_keyframes = keyframes;
    m_ownsKeyframes = true;
    m_channel = channel;
}

void Envelope::SetKeyframes(Keyframe* keyframes, float value, int32_t channel, float timeScale, float timeOffset)
{
    NoteChange();
    DeleteOwnedKeyframes(keyframes);
    m_keyframes = keyframes;
    m_ownsKeyframes = false;
    m_value = value;
    m_channel = channel;
    m_timeScale = timeScale;
    m_timeOffset = timeOffset;
}

void Envelope::SetKeyframes(std::shared_ptr<Keyframe> keyframes, float value, int32_t channel, float timeScale,
                            float timeOffset)
{
    // The parameter keeps the set alive through this call, which may drop the former share; the
    // new one is stored only afterwards.
    SetKeyframes(keyframes.get(), value, channel, timeScale, timeOffset);
    m_keyframesShare = std::move(keyframes);
}

void Envelope::ShareKeyframesWith(Envelope* target)
{
    if (!target || target == this)
        return;
    NoteChange();
    target->DeleteOwnedKeyframes(m_keyframes);
    target->m_keyframes = m_keyframes;
    target->m_keyframesShare = m_keyframesShare;
    target->m_ownsKeyframes = false;
    target->m_value = m_value;
    target->m_channel = 0;
    target->m_timeScale = 1.0f;
    target->m_timeOffset = 0.0f;
}

void Envelope::UpdateFromSources(float time)
{
    float value = m_value;
    if (m_keyframes && m_keyframes->GetNumKeys() > 0)
    {
        // Time is scaled before the offset is added: time 10 at scale 0.5 and offset 2 evaluates
        // at 7. A channel outside the set reads channel 0.
        const float* values = m_keyframes->IsHeld() ? m_keyframes->GetHeldValues()
                                                    : m_keyframes->Evaluate(time * m_timeScale + m_timeOffset);
        const bool channelValid = m_channel >= 0 && static_cast<uint32_t>(m_channel) < m_keyframes->GetNumChannels();
        value = values[channelValid ? m_channel : 0];
    }
    m_currentValue = value;
    ApplyArtnet();
}

void Envelope::ApplyArtnet()
{
    const ArtnetManager* manager = g_artnetManager;
    // kNoArtnetChannel is -1, whose bits include the wide marker, so it must be ruled out before
    // the bits are split.
    if (m_artnetChannel == kNoArtnetChannel || !manager || !manager->IsEnabled())
        return;
    const uint32_t channel = static_cast<uint32_t>(m_artnetChannel);
    const bool wide = (channel & kArtnetWideChannelBit) != 0;
    const int64_t index = channel & ~kArtnetWideChannelBit;
    const int64_t size = manager->GetDataSize();
    const uint8_t* data = manager->GetData();
    // A channel whose bytes lie outside the received data is ignored.
    if (!data || index + (wide ? 1 : 0) >= size)
        return;
    // Both widths map their full range to 0 to 1: byte 51 gives 51 / 255 = 0.2, which with limits
    // 0 and 10 yields 2.
    const float fraction = wide ? static_cast<float>(data[index] * 256 + data[index + 1]) / 65535.0f
                                : static_cast<float>(data[index]) / 255.0f;
    m_currentValue = m_artnetMin + (m_artnetMax - m_artnetMin) * fraction;
}

} // namespace Halvenmark::Core
