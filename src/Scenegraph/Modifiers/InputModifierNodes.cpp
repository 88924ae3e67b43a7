// The modifiers whose value comes from outside the scene: OSC messages, MIDI
// controllers and keys.

#include <algorithm>
#include <cstring>

#include "Core/Net/OscHandler.h"
#include "Core/System/MIDIHandler.h"
#include "Scenegraph/Modifiers/KeyboardModifierNode.h"
#include "Scenegraph/Modifiers/MIDIModifierNode.h"
#include "Scenegraph/Modifiers/OSCModifierNode.h"
#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::Scenegraph {

// --- OSC

int32_t OSCModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Envelope* e : {&m_blendAmount, &m_scale, &m_offset})
        AppendBounded<Core::Envelope>(out, capacity, count, e);
    return count;
}

// Null is taken as an empty address. An address set while there is no handler is kept but not
// registered here.
void OSCModifierNode::SetAddress(const char* address)
{
    m_oscAddress = address ? address : "";
    if (!m_oscAddress.empty() && Core::g_oscHandler)
        Core::g_oscHandler->RegisterAddress(m_oscAddress.c_str());
}

void OSCModifierNode::ReadValue()
{
    Core::OscHandler* handler = Core::g_oscHandler;
    // Without a handler or a registered address the value drops to 0, unlike the case below, where
    // a missing message or an index out of range holds the last value.
    if (!handler || m_oscAddress.empty() || !handler->IsRegistered(m_oscAddress.c_str()))
    {
        m_lastValue = 0.0f;
        return;
    }
    const Core::OscValue* values = nullptr;
    int32_t count = 0;
    if (!handler->GetLastMessage(m_oscAddress.c_str(), &values, &count) || !values || m_valueIndex < 0 ||
        m_valueIndex >= count)
        return;
    const Core::OscValue& value = values[m_valueIndex];
    if (value.isFloat == 1)
    {
        float f = 0.0f;
        // Copies the bit pattern unchanged, where a cast would convert the number: the bits
        // 0x3F800000 become 1.0.
        std::memcpy(&f, &value.bits, sizeof(f));
        m_lastValue = f;
    }
    else if (value.isFloat == 0)
    {
        // The bits are read as a signed integer first, so negative numbers keep their sign. Any
        // isFloat other than 0 or 1 leaves the last value in place.
        m_lastValue = static_cast<float>(static_cast<int32_t>(value.bits)) * kIntegerScale;
    }
}

void OSCModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                      float ownerLocalTime, int32_t alternateTime)
{
    UpdateOwnEnvelopes(ctx, alternateTime);
    ReadValue();
    // Offset is added after scaling: 0.5 with a scale of 2 and an offset of 1 gives 2.
    StoreValue(m_lastValue * m_scale.m_currentValue + m_offset.m_currentValue);
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

// --- MIDI

int32_t MIDIModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Envelope* e : {&m_blendAmount, &m_scale, &m_offset, &m_recordedValue})
        AppendBounded<Core::Envelope>(out, capacity, count, e);
    return count;
}

float MIDIModifierNode::ReadRawValue()
{
    float raw = 0.0f;
    // A recorded value takes the place of the live controller entirely; with neither a recording
    // nor a handler the result is 0.
    if (m_useRecordedValue)
    {
        raw = m_recordedValue.m_currentValue;
    }
    else if (const Core::MIDIHandler* handler = Core::g_midiHandler)
    {
        // The member itself is corrected, so an index out of range stays at device 0 from then on.
        if (m_deviceIndex < 0 || m_deviceIndex > kMaxDeviceIndex)
            m_deviceIndex = 0;
        // The handler answers 0 for a channel or number outside its table,
        // which a project file may hold.
        raw = handler->GetValue(m_deviceIndex, m_channel, m_number);
    }
    m_rawValue = raw;
    return raw;
}

void MIDIModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                       float ownerLocalTime, int32_t alternateTime)
{
    // Has to come before ReadRawValue, which may read the recorded-value envelope.
    UpdateOwnEnvelopes(ctx, alternateTime);
    StoreValue(m_scale.m_currentValue * ReadRawValue() + m_offset.m_currentValue);
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

// --- keyboard

int32_t KeyboardModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Envelope* e : {&m_blendAmount, &m_attack, &m_decay, &m_scale})
        AppendBounded<Core::Envelope>(out, capacity, count, e);
    return count;
}

void KeyboardModifierNode::OnKey()
{
    // Repeated calls between two steps count as one press, so the toggle flips once; Step clears
    // m_keyDown and lets the next call flip it again.
    if (m_keyDown)
        return;
    m_keyDown = 1;
    m_toggleState = m_toggleState ? 0 : 1;
}

void KeyboardModifierNode::Step(TransformState& ctx)
{
    const bool pressed = m_behaviour == Toggle ? m_toggleState != 0 : m_keyDown != 0;
    const float dt = ctx.m_timeStep;
    // Attack and decay are amounts per sixtieth of a second: an attack of 0.1 takes the level from
    // 0 to 1 in ten such steps, about 0.17 s.
    const float level = pressed ? m_level + m_attack.m_currentValue * dt * 60.0f
                                : m_level - m_decay.m_currentValue * dt * 60.0f;
    m_level = std::clamp(level, 0.0f, 1.0f);
    // Cleared after it was read, so outside Toggle the key must be reported again before the next
    // step, or the level starts to fall.
    m_keyDown = 0;
}

void KeyboardModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                           float ownerLocalTime, int32_t alternateTime)
{
    UpdateOwnEnvelopes(ctx, alternateTime);
    // Step moves the level; applying the node just reads it, so several applications in a frame do
    // not speed up the attack.
    StoreValue(m_scale.m_currentValue * m_level);
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

} // namespace Halvenmark::Scenegraph
