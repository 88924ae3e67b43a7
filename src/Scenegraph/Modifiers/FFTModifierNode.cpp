/*
 * Reads the loudness of a sound around the current scene time and runs it through a small state
 * machine to get a node value. Step picks the source, Integrate cuts the frame into sub-steps,
 * Level looks up the sound for each, and StepFollower advances m_state, whose result
 * ApplyToEnvelope hands to the base. ChooseSource has to run before Level, which reads the
 * analysis and start time it leaves behind. SamplePreview uses the same lookup and follower on a
 * state of its own, leaving m_state alone.
 */
#include "Scenegraph/Modifiers/FFTModifierNode.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Core/System/SoundLevelHistory.h"
#include "Scenegraph/Objects/AudioNode.h"
#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::Scenegraph {

namespace {

// Fractions from this up round the hundredths up.
constexpr double kRoundUp = 0.49998998641967773;
// Hundredths of a second times the sample rate over this is analysis frames
// (blocks of 512 samples).
constexpr int64_t kHundredthsPerBlockRate = 51200;
constexpr int64_t kFrameLead = 4;
// Keeps the division by the range defined when Max Value is not above Min Value, as with their
// defaults of 0, where every level normalises to 0.
constexpr float kRangeFloor = 0.0001f;

// One bit for each channel: 1 for left, 2 for right, 3 for both.
uint32_t ChannelMask(int32_t channel)
{
    if (channel == 0)
        return 3;
    return channel == 1 ? 1 : 2;
}

// c clamped to lower..upper, lower winning when the range is empty.
float ClampTo(float c, float lower, float upper)
{
    return std::max(std::min(c, upper), lower);
}

} // namespace

FFTModifierNode::FFTModifierNode()
{
    m_soundInput.AddAllowedNodeType(AudioNode::m_nodeTypeId);
}

int32_t FFTModifierNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_soundInput);
    return count + BaseNode::GetInputs(out + count, capacity - count);
}

int32_t FFTModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Envelope* e : {&m_blendAmount, &m_scale, &m_offset, &m_attack, &m_decay, &m_smoothness, &m_minValue,
                        &m_maxValue, &m_maxClamp, &m_changeThreshold, &m_spikiness, &m_timeOffset})
        AppendBounded<Core::Envelope>(out, capacity, count, e);
    return count;
}

void FFTModifierNode::SetBandWeights(const float* values, int32_t count)
{
    if (!values)
        return;
    // A negative count copies nothing, and weights past a short count keep their earlier values.
    const int32_t n = std::clamp(count, 0, kBands);
    for (int32_t i = 0; i < n; ++i)
        m_bandWeights[i] = values[i];
}

void FFTModifierNode::ChooseSource()
{
    m_frameAnalysis = m_analysis;
    m_frameStartTime = m_soundStartTime;
    for (int32_t i = 0; i < m_soundInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_soundInput.GetNode(i);
        if (!node || !node->IsAKindOf(AudioNode::m_nodeTypeId))
            continue;
        if (auto* audio = dynamic_cast<AudioNode*>(node))
        {
            // The start time is taken even if the audio node has no analysis, in which case the
            // member analysis is read from that node's start.
            m_frameStartTime = audio->m_startTime;
            if (audio->m_analysis)
                m_frameAnalysis = audio->m_analysis;
        }
        // The first audio node wins, while empty connections and other kinds of node before it are
        // passed over.
        break;
    }
}

float FFTModifierNode::Level(double h) const
{
    const Core::SoundLevelHistory* analysis = m_frameAnalysis;
    if (!analysis)
        return 0.0f;
    const double diff = h - static_cast<double>(m_frameStartTime);
    // Nothing plays before the sound starts.
    if (!(diff >= 0.0))
        return 0.0f;
    const double whole = std::floor(diff);
    int64_t k = static_cast<int64_t>(std::min(whole, 1e15));
    if (diff - whole >= kRoundUp)
        ++k;
    // At a rate of 48000, one second (k of 100) gives 4800000 / 51200, cut to 93, plus the lead of
    // 4: frame 97.
    const int64_t frame64 = k * static_cast<int64_t>(analysis->GetRate()) / kHundredthsPerBlockRate + kFrameLead;
    // Capped before narrowing, so a large frame number cannot wrap to a negative one.
    const auto frame = static_cast<int32_t>(std::min<int64_t>(frame64, std::numeric_limits<int32_t>::max()));
    if (analysis->GetBandCount() <= 0)
        return 0.0f;
    const uint32_t mask = ChannelMask(m_channel);
    const bool loop = m_looping != 0;
    // The band number matters by its sign here: from 0 up, the weights decide which bands count.
    if (m_frequencyBand < 0)
        return analysis->GetLevel(m_frequencyBand, kReadFrames, kReadSmoothing, 0, frame, mask, loop);
    return analysis->GetWeightedLevel(kReadFrames, kReadSmoothing, 0, frame, mask, m_bandWeights, loop);
}

// The two forms share pendingOrPeak with different meanings, so after a switch of m_restoreValues
// the new form starts from the other's number unless ResetFollower is called.
void FFTModifierNode::StepFollower(SoundFollowerState& s, float c, float dt) const
{
    // The floor keeps the exponent above 0; pow(0, 0) is 1 and would turn silence into full
    // output.
    const float spike = std::max(m_spikiness.m_currentValue, 0.02f);
    // With the floor, an attack of 0 still moves at a rate of 0.24 per second.
    const float attack = std::max(m_attack.m_currentValue, 0.001f) * 240.0f;
    const float decay = std::max(m_decay.m_currentValue, 0.001f) * 240.0f;
    const float minimum = m_minValue.m_currentValue;
    const float maximum = m_maxValue.m_currentValue;
    const float range = std::max(maximum - minimum, kRangeFloor);
    const float threshold = m_changeThreshold.m_currentValue;
    float g = 0.0f;
    if (m_restoreValues)
    {
        g = std::max(m_smoothness.m_currentValue, 0.0f) * 240.0f;
    }
    else
    {
        // 1 for no smoothness, falling to 0 as it nears 1.
        const float m = std::clamp(m_smoothness.m_currentValue, 0.0001f, 0.99f);
        // A smoothness of 0.5 gives about 0.26. The upper limit of 0.99 keeps g above 0, so a
        // waiting rise is still paid out.
        g = std::exp2(std::exp2(std::exp2(1.0f - m) - 1.0f) - 1.0f) - 1.0f;
    }

    float v = 0.0f;
    if (m_restoreValues)
    {
        if (threshold > c)
            c = 0.0f;
        // With a range of 0.2 to 0.6, a level of 0.4 becomes 0.5.
        const float n = (ClampTo(c, minimum, maximum) - minimum) / range;
        const float kA = 1.0f - std::exp(-attack * dt);
        // The peak jumps to a louder level at once and otherwise fades at the attack rate; the
        // envelope climbs towards it while below it and decays towards 0 when not.
        s.pendingOrPeak = std::max(n, (1.0f - kA) * s.pendingOrPeak);
        if (s.pendingOrPeak > s.envelope)
        {
            s.envelope = (1.0f - kA) * s.envelope + kA * s.pendingOrPeak;
        }
        else
        {
            const float kD = 1.0f - std::exp(-decay * dt);
            s.envelope = (1.0f - kD) * s.envelope;
        }
        float p = std::pow(s.envelope, spike);
        p = std::max(p, 0.0f) * m_scale.m_currentValue;
        // Measured before Max Clamp, smoothing and Offset, so the preview's answer can exceed the
        // points it lists.
        s.largest = std::max(s.largest, p);
        const float q = p < 0.0f ? 0.0f : std::min(p, m_maxClamp.m_currentValue);
        // kS is the share of the old value kept: 0 without smoothness, and about 0.62 for a
        // smoothness of 1 over 0.004 s.
        const float kS = 1.0f - std::exp(-g * dt);
        s.smoothed = (1.0f - kS) * q + kS * s.smoothed;
        v = s.smoothed;
    }
    else
    {
        // A small rise leaves lastLevel alone, so slow rises gather: with a threshold of 0.1 and
        // lastLevel 0, a level of 0.06 adds nothing but 0.12 after it adds 0.12. A fall sets the
        // reference to 0.
        const float diff = c - s.lastLevel;
        if (diff < 0.0f)
        {
            s.lastLevel = 0.0f;
        }
        else if (diff > threshold)
        {
            s.pendingOrPeak += diff;
            s.lastLevel = (ClampTo(c, minimum, maximum) - minimum) / range;
        }
        if (s.pendingOrPeak > 0.0f)
        {
            // Pays the rise out gradually: with g at 1 and dt at 0.004, 0.4 of what is left goes
            // in each step. The cap stops a long step from paying out more than is waiting.
            const float step = std::min(s.pendingOrPeak * g * dt * 100.0f, s.pendingOrPeak);
            s.pendingOrPeak = std::max(s.pendingOrPeak - step, 0.0f);
            s.accumulated += step * m_scale.m_currentValue * dt;
        }
        else
        {
            s.pendingOrPeak = 0.0f;
        }
        v = s.accumulated;
    }
    s.result = m_offset.m_currentValue + v;
}

void FFTModifierNode::Integrate(SoundFollowerState& state, double t, float dt) const
{
    const double offset = static_cast<double>(m_timeOffset.m_currentValue) * 100.0;
    int32_t i = 0;
    // The body runs at least once, so a frame shorter than a sub-step still advances the follower.
    // A frame of 0.0167 s takes four sub-steps.
    do
    {
        const double c = static_cast<double>(i) * kSubStep;
        StepFollower(state, Level((t + c) * 100.0 + offset), kSubStep);
        ++i;
    } while (static_cast<double>(dt) - static_cast<double>(i) * kSubStep >= static_cast<double>(kSubStep));
}

void FFTModifierNode::Step(TransformState& ctx)
{
    ChooseSource();
    const float dt = ctx.m_timeStep;
    // With no time passing the follower stands still, though the source has already been chosen
    // anew.
    if (!(dt > 0.0f))
        return;
    Integrate(m_state, ctx.m_sceneTime, dt);
}

void FFTModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                      float ownerLocalTime, int32_t alternateTime)
{
    // The envelopes were brought up to date by Evaluate.
    StoreValue(m_state.result);
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

// Appends to out without clearing it, and replaces the source that Level reads.
float FFTModifierNode::SamplePreview(Core::Array<float>& out, float start, float end, int32_t count, int32_t preRoll)
{
    const int32_t points = count + std::max(preRoll, 0);
    if (points <= 0 || count <= 0)
        return 0.0f;
    ChooseSource();
    SoundFollowerState state;
    const double spacing = (static_cast<double>(end) - start) / count;
    const double spacingSeconds = std::fabs(spacing) * 0.01;
    // For 50 points over 0 to 100 the spacing is 0.02 s, giving five sub-steps of 0.004 s. The
    // small subtraction keeps rounding error from adding another.
    const int32_t subSteps = std::max(1, static_cast<int32_t>(std::ceil(spacingSeconds / kSubStep - 1e-9)));
    const auto dt = static_cast<float>(spacingSeconds / subSteps);
    const double offset = static_cast<double>(m_timeOffset.m_currentValue) * 100.0;
    const double first = start - spacing * std::max(preRoll, 0);
    for (int32_t i = 0; i < points; ++i)
    {
        const double h = first + spacing * i;
        for (int32_t j = 0; j < subSteps; ++j)
            StepFollower(state, Level(h + static_cast<double>(j) * dt * 100.0 + offset), dt);
        // Pre-roll points advance the state so that it has settled by the first listed point.
        if (i >= points - count)
            out.Add(state.result);
    }
    return state.largest;
}

} // namespace Halvenmark::Scenegraph
