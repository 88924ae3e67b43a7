/*
 * Turns the note levels of one MIDI channel into the row of values the level texture base
 * displays. StepLevels samples the notes and the envelopes once, then runs the followers in
 * m_notes over them in fixed steps. The results stay in m_notes.final, which LevelValues hands to
 * the base.
 */
#include "Fwd/TextureGenerators/MIDITextureGeneratorNode.h"

#include <algorithm>
#include <initializer_list>

#include "Core/System/MIDIHandler.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/TextureGenerators/FFTTextureGeneratorNode.h"

namespace Halvenmark::Fwd {

MIDITextureGeneratorNode::MIDITextureGeneratorNode()
    : LevelTextureGeneratorNode(kEffectKey, kPass2D, kPass3D, kNotes, kHistoryGroupsX, kHistoryGroupsY)
{
}

MIDITextureGeneratorNode::~MIDITextureGeneratorNode() = default;

int32_t MIDITextureGeneratorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseGeneratorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_scale, &m_offset, &m_attack, &m_decay, &m_smoothness, &m_minValue,
                                           &m_maxValue, &m_maxClamp, &m_spikiness, &m_falloffRange})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// The device choice and the m_envelopeSteps count survive a reset.
void MIDITextureGeneratorNode::Reset()
{
    LevelTextureGeneratorNode::Reset();
    m_notes.Reset();
}

LevelFollowerSettings MIDITextureGeneratorNode::FollowerSettings() const
{
    LevelFollowerSettings s;
    s.scale = m_scale.m_currentValue;
    s.offset = m_offset.m_currentValue;
    s.attack = m_attack.m_currentValue;
    s.decay = m_decay.m_currentValue;
    s.smoothness = m_smoothness.m_currentValue;
    s.minValue = m_minValue.m_currentValue;
    s.maxValue = m_maxValue.m_currentValue;
    s.maxClamp = m_maxClamp.m_currentValue;
    // Notes have no change threshold: a note at 0 counts as 0.
    s.changeThreshold = 0.0f;
    s.spikiness = m_spikiness.m_currentValue;
    return s;
}

// The zero fill comes first, so the early return still leaves all 128 levels defined. With a
// handler present, a device of 257 is rewritten to 0 in the node itself, while 256 is kept.
void MIDITextureGeneratorNode::ReadNoteLevels(float* levels)
{
    std::fill(levels, levels + kNotes, 0.0f);
    const Core::MIDIHandler* handler = Core::g_midiHandler;
    if (!handler)
        return;
    if (m_device > kMaxDevice)
        m_device = 0;
    for (int32_t i = 0; i < kNotes; ++i)
        levels[i] = handler->GetNoteLevel(m_device, m_channel, i);
}

void MIDITextureGeneratorNode::StepLevels(RenderContext& ctx)
{
    float levels[kNotes];
    ReadNoteLevels(levels);
    const float dt = ctx.m_timeStep;
    if (!(dt > 0.0f))
        return;
    const LevelFollowerSettings settings = FollowerSettings();
    float c = 0.0f;
    // At least one step runs, however short the frame. A frame of 2.5 steps runs two, and the
    // leftover half is not carried over.
    do
    {
        m_notes.Step(FFTTextureGeneratorNode::kEnvelopeStep, settings, levels);
        ++m_envelopeSteps;
        c += FFTTextureGeneratorNode::kEnvelopeStep;
    } while (dt - c >= FFTTextureGeneratorNode::kEnvelopeStep);
}

// The Decay envelope drives both the followers and this fade; the floor applies before scaling.
float MIDITextureGeneratorNode::HistoryDecay() const
{
    return std::max(m_decay.m_currentValue, Notes::kMinRate) * Notes::kRateScale;
}

} // namespace Halvenmark::Fwd
