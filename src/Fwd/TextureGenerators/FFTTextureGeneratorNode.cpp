/*
 * Turns the analysis of a sound into 16 follower values and keeps a scrolling texture of them up
 * to date. StepLevels picks the analysis, reads its band levels at short intervals across the
 * frame and feeds them to the followers in m_bands. ComputeWaveform runs the same read and step on
 * a follower state of its own, so it can be called without disturbing playback.
 * AdvanceLevelHistory stands apart from the class: it turns saved-up time into whole history steps
 * on the GPU. Times passed to the read methods are in hundredths of a second, while follower steps
 * are in seconds.
 */
#include "Fwd/TextureGenerators/FFTTextureGeneratorNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "Core/System/SoundLevelHistory.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Objects/AudioNode.h"

namespace Halvenmark::Fwd {

namespace {

constexpr Platform::Gpu::Format kFFTHistoryFormat = Platform::Gpu::Format::R16_Float;

// The context's services come first, then the current ones; the result can still be null, so the
// caller tests it.
RenderServices* FFTTextureServices(const RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    return services ? services : RenderServices::Current();
}

} // namespace

int32_t AdvanceLevelHistory(RenderContext& ctx, BaseShader& effect, D3D11::TextureLease& history,
                            double& historyTime, float dt, float decay, uint32_t groupsX, uint32_t groupsY)
{
    // The time is added before the early returns below, so a frame that gets no cache or no
    // texture leaves its time for a later call. Whatever exceeds the cap is dropped.
    historyTime = std::min(historyTime + double(dt), FFTTextureGeneratorNode::kMaxHistoryTime);
    RenderServices* services = FFTTextureServices(ctx);
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache)
        return 0;
    D3D11::TextureLease next =
        cache->LeaseTexture(FFTTextureGeneratorNode::kHistoryWidth, FFTTextureGeneratorNode::kHistoryHeight,
                            kFFTHistoryFormat, kFFTHistoryFormat, 1, true, kFFTHistoryFormat);
    // Until this point the caller's history is untouched, so a failed lease keeps the previous
    // texture.
    if (!next)
        return 0;
    const float zero[4] = {};
    (void)next->ClearUAVFloat(zero);
    // The small bias keeps 1/6 s at ten whole steps despite rounding.
    const auto steps = int32_t(historyTime / FFTTextureGeneratorNode::kHistoryStep + 1e-9);
    effect.SetIntParam("NUMUPDATESTEPS", steps);
    effect.SetFloatParam("DECAY", decay);
    D3D11::ShaderParam* target = effect.GetParamBySemantic("RWHISTORYTEXTURE");
    if (target)
        target->Set(next->m_unorderedAccessView.Get(), 0);
    if (D3D11::ShaderTechnique* technique = effect.GetTechniqueByName(FFTTextureGeneratorNode::kHistoryTechnique))
    {
        // The pass is dispatched even when steps is 0, because the new texture replaces the old
        // one either way.
        effect.SetTechnique(technique);
        effect.Dispatch(ctx, groupsX, groupsY, 1);
    }
    // Neither view stays bound to entries the cache may hand elsewhere.
    if (target)
        target->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
    // The parameter takes a pointer to a texture pointer, so clearing it needs a null variable to
    // point at.
    D3D11::Texture* none = nullptr;
    effect.SetTextureParam("HISTORYTEXTURE", &none);
    // The swap waits until after the dispatch, which reads the previous history while it writes
    // the next one.
    history = std::move(next);
    // Only whole steps are paid for: with 0.04 s saved up, 2 steps are run and about 0.0067 s
    // stays for the next call.
    historyTime -= double(steps) / 60.0;
    // The bias above can count a step that is a hair short of complete, which would leave a tiny
    // negative rest.
    if (!(historyTime > 0.0))
        historyTime = 0.0;
    return steps;
}

FFTTextureGeneratorNode::FFTTextureGeneratorNode()
    : LevelTextureGeneratorNode(kEffectKey, kPass2D, kPass3D, kBands, kHistoryGroupsX, kHistoryGroupsY)
{
    m_soundInput.AddAllowedNodeType(kAudioPrime);
}

FFTTextureGeneratorNode::~FFTTextureGeneratorNode() = default;

int32_t FFTTextureGeneratorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_soundInput);
    // The base writes behind the entries added here and gets only the capacity that is left.
    return count + BaseGeneratorNode::GetInputs(out + count, capacity - count);
}

int32_t FFTTextureGeneratorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseGeneratorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_scale, &m_offset, &m_attack, &m_decay, &m_smoothness, &m_minValue, &m_maxValue, &m_maxClamp,
          &m_changeThreshold, &m_spikiness, &m_timeOffset, &m_falloffRange})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// A null pointer changes nothing, and bands past count keep their former gain: a count of 4 writes
// bands 0 to 3, a count of 20 writes all 16.
void FFTTextureGeneratorNode::SetBandEQ(const float* values, int32_t count)
{
    if (!values)
        return;
    const int32_t n = std::clamp(count, 0, kBands);
    for (int32_t i = 0; i < n; ++i)
        m_bandEQ[i] = values[i];
}

// The base's state and the followers must restart together, or old levels would flow into the new
// history. m_envelopeSteps is not reset and keeps counting.
void FFTTextureGeneratorNode::Reset()
{
    LevelTextureGeneratorNode::Reset();
    m_bands.Reset();
}

uint32_t FFTTextureGeneratorNode::ChannelMask(int32_t mode)
{
    // Bit 0 selects the left channel and bit 1 the right, so both together are 3.
    return mode == 0 ? 3u : (mode == 1 ? 1u : 2u);
}

int64_t FFTTextureGeneratorNode::FrameAt(double sinceStart, int32_t sampleRate)
{
    // Written as a negated test so that a NaN time also counts as before the start.
    if (!(sinceStart >= 0.0))
        return -1;
    const double whole = std::floor(std::min(sinceStart, 1e15));
    auto a = int64_t(whole);
    // Rounds to the nearest hundredth, with a threshold just under one half: 12.4 stays 12, while
    // 12.5 becomes 13.
    if (sinceStart - whole >= kRoundUp)
        ++a;
    // Multiplying before the integer division keeps the fraction of a frame from being lost too
    // early; the lead is added to the finished frame number.
    return int64_t(sampleRate) * a / Core::SoundLevelHistory::kHundredthsPerFrameRate +
           Core::SoundLevelHistory::kFrameLead;
}

// Only the first link is looked at. The result is null when neither the link nor the default
// supplies an analysis, which ReadBandLevels accepts.
const Core::SoundLevelHistory* FFTTextureGeneratorNode::ChooseAnalysis(int32_t& startTime) const
{
    const Core::SoundLevelHistory* analysis = m_defaultAnalysis;
    startTime = m_defaultStartTime;
    if (m_soundInput.GetNumNodes() > 0)
    {
        Core::BaseNode* node = m_soundInput.GetNode(0);
        if (node && node->IsAKindOf(kAudioPrime))
            if (auto* audio = dynamic_cast<Scenegraph::AudioNode*>(node))
            {
                startTime = audio->m_startTime;
                if (audio->m_analysis)
                    analysis = audio->m_analysis;
            }
    }
    return analysis;
}

void FFTTextureGeneratorNode::ReadBandLevels(const Core::SoundLevelHistory* analysis, int32_t startTime,
                                            double time, float* levels) const
{
    // Zeroing first means that each early return below hands the followers silence instead of
    // uninitialised values.
    std::fill(levels, levels + kBands, 0.0f);
    if (!analysis)
        return;
    const int64_t frame = FrameAt(time - double(startTime), analysis->GetRate());
    if (frame < 0 || analysis->GetRingLength() <= 0)
        return;
    // The read position is 32 bits wide, so a later frame is held at the largest value instead of
    // wrapping to a negative one.
    const auto position = int32_t(std::min<int64_t>(frame, std::numeric_limits<int32_t>::max()));
    analysis->GetBandLevels(levels, kReadFrames, kReadSmoothing, 0, position, ChannelMask(m_channelMode), m_bandEQ,
                            m_looping != 0);
}

// A snapshot of the envelopes' current values. Time offset and falloff range are absent because
// the read time and FalloffRange use them instead.
LevelFollowerSettings FFTTextureGeneratorNode::FollowerSettings() const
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
    s.changeThreshold = m_changeThreshold.m_currentValue;
    s.spikiness = m_spikiness.m_currentValue;
    return s;
}

void FFTTextureGeneratorNode::StepBandEnvelopes(float dt, Bands& bands, const float* levels) const
{
    bands.Step(dt, FollowerSettings(), levels);
}

void FFTTextureGeneratorNode::StepLevels(RenderContext& ctx)
{
    int32_t startTime = 0;
    const Core::SoundLevelHistory* analysis = ChooseAnalysis(startTime);
    const float dt = ctx.m_timeStep;
    const double T = double(ctx.m_sceneTime);
    // With no time passed, as in a paused scene, the followers hold their values.
    if (dt > 0.0f)
    {
        float levels[kBands];
        const double offset = double(m_timeOffset.m_currentValue) * 100.0;
        float c = 0.0f;
        // At least one full step is run, however short the frame: 1 ms gives one step, 10 ms gives
        // two, at offsets 0 and 4 ms.
        do
        {
            // Seconds become hundredths here: scene time 2 with a time offset of 0.5 reads at 250
            // in the first step.
            ReadBandLevels(analysis, startTime, (T + double(c)) * 100.0 + offset, levels);
            StepBandEnvelopes(kEnvelopeStep, m_bands, levels);
            ++m_envelopeSteps;
            c += kEnvelopeStep;
        } while (dt - c >= kEnvelopeStep);
    }
}

float FFTTextureGeneratorNode::HistoryDecay() const
{
    // A decay below kMinRate counts as kMinRate, so the default of 0 still gives the minimum rate
    // times 240.
    return std::max(m_decay.m_currentValue, LevelFollowerBank<1>::kMinRate) * 240.0f;
}

float FFTTextureGeneratorNode::ComputeWaveform(Core::Array<float>& values, double start, double end, int32_t count,
                                               int32_t warmUp) const
{
    // Cleared before the count is tested, so a count of zero or less leaves an empty array and not
    // old values.
    values.Clear();
    if (count <= 0)
        return 0.0f;
    warmUp = std::max(warmUp, 0);
    int32_t startTime = 0;
    const Core::SoundLevelHistory* analysis = ChooseAnalysis(startTime);
    // The end itself is not sampled: 0 to 4 with a count of 4 gives times 0, 1, 2 and 3, and a
    // warmUp of 2 starts the run at -2.
    const double step = (end - start) / double(count);
    const double t0 = start - double(warmUp) * step;
    const double g = step * 0.01;
    const double offset = double(m_timeOffset.m_currentValue) * 100.0;
    Bands bands;
    float levels[kBands];
    for (int32_t i = 0; i < count + warmUp; ++i)
    {
        const double t = t0 + double(i) * step;
        // The interval is cut into steps of at most 4 ms, the last one shorter: 0.01 s runs as 4,
        // 4 and 2 ms. If end is not after start, g is not positive and the followers are never
        // stepped.
        for (double l = 0.0; l < g;)
        {
            const double d = std::min(g - l, double(kEnvelopeStep));
            ReadBandLevels(analysis, startTime, offset + t + l * 100.0, levels);
            StepBandEnvelopes(float(d), bands, levels);
            l += d;
        }
        // Warm-up rounds only bring the followers to a settled state; their sums are not stored.
        if (i >= warmUp)
        {
            float sum = 0.0f;
            for (float v : bands.final)
                sum += v;
            values.Add(sum);
        }
    }
    return bands.maximum;
}

} // namespace Halvenmark::Fwd
