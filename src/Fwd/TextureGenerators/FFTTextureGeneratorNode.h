#pragma once

#include <cstdint>

#include "D3D11/RenderTargetCache.h"
#include "Fwd/TextureGenerators/LevelTextureGeneratorNode.h"
#include "Fwd/TextureGenerators/LevelFollowers.h"

namespace Halvenmark::Core {
class SoundLevelHistory;
}

namespace Halvenmark::Fwd {

// FFT Texture: the 16 frequency bands of a sound's analysis, read at the
// playback time, shaped by envelope followers in steps of 4 ms and written
// into a 16 x 1 band texture; a compute pass folds them into a scrolling
// history of 256 columns by 128 rows (8 rows a band, Catmull-Rom between
// bands, modulated by value noise and faded by the decay), one column per
// 1/60 s. The image shows the history: the newest column at the left edge,
// band 0 at the top.
class FFTTextureGeneratorNode : public LevelTextureGeneratorNode
{
public:
    static constexpr const char* kEffectKey = "FFTTextureGeneratorNode/effect";
    static constexpr GeneratorPass kPass2D{"EmitFFT2D", "GenerateFFT2D"};
    static constexpr GeneratorPass kPass3D{"EmitFFT3D", "GenerateFFT3D"};
    static constexpr const char* kHistoryTechnique = "UpdateHistory";
    static constexpr int32_t kBands = 16;
    static constexpr uint32_t kHistoryWidth = 256;
    static constexpr uint32_t kHistoryHeight = 128;
    static constexpr uint32_t kHistoryGroupsX = 32;
    static constexpr uint32_t kHistoryGroupsY = 16;
    static constexpr float kEnvelopeStep = 0.004f;
    static constexpr double kHistoryStep = 1.0 / 60.0;
    // At most ten history steps a frame.
    static constexpr double kMaxHistoryTime = 1.0 / 6.0;
    static constexpr int32_t kAudioPrime = 1933;
    // Read at the sampling time: two frames, lightly smoothed.
    static constexpr int32_t kReadFrames = 2;
    static constexpr float kReadSmoothing = 0.2f;
    // A fractional hundredth from this on rounds the time up.
    static constexpr double kRoundUp = 0.49998998641967773;

    using Bands = LevelFollowerBank<kBands>;

    FFTTextureGeneratorNode();
    ~FFTTextureGeneratorNode() override;

    Core::BaseNode* CreateClone() override { return new FFTTextureGeneratorNode(); }
    // "Sound", then the base's inputs.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The base's, then the twelve follower and history envelopes.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Generation time, followers and history start again from zero.
    void Reset() override;

    // The 16 band levels of the analysis at a time in hundredths of a second.
    void ReadBandLevels(const Core::SoundLevelHistory* analysis, int32_t startTime, double time,
                        float* levels) const;
    // One 4 ms step (or dt) of the followers with the envelopes' values.
    void StepBandEnvelopes(float dt, Bands& bands, const float* levels) const;
    // The analysis and its start time this frame: a linked audio node's, else
    // the default one.
    const Core::SoundLevelHistory* ChooseAnalysis(int32_t& startTime) const;
    void SetBandEQ(const float* values, int32_t count);
    // The waveform widget's data: the sum of the final values at `count`
    // times from start to end (hundredths), after `warmUp` earlier times run
    // on a private follower state. The answer is that state's maximum.
    float ComputeWaveform(Core::Array<float>& values, double start, double end, int32_t count,
                          int32_t warmUp) const;
    LevelFollowerSettings FollowerSettings() const;
    // The channel mask of a channel mode: both, left, or right for any other.
    static uint32_t ChannelMask(int32_t mode);
    // The analysis frame a time after the start reads (hundredths), or -1
    // before the start.
    static int64_t FrameAt(double sinceStart, int32_t sampleRate);
    D3D11::Texture* GetBandTexture() const { return m_bandTexture.Get(); }
    D3D11::Texture* GetHistoryTexture() const { return m_historyTexture.Get(); }

    // Written by the wrapper every update; not owned.
    const Core::SoundLevelHistory* m_defaultAnalysis = nullptr;
    int32_t m_defaultStartTime = 0;
    Bands m_bands;
    Scenegraph::NodeInput m_soundInput{"Sound", 1};
    Scenegraph::Envelope m_scale{"Scale", 1.0f};
    Scenegraph::Envelope m_offset{"Offset", 0.0f};
    Scenegraph::Envelope m_attack{"Attack", 0.0f};
    Scenegraph::Envelope m_decay{"Decay", 0.0f};
    Scenegraph::Envelope m_smoothness{"Smoothness", 0.0f};
    Scenegraph::Envelope m_minValue{"Min Value", 0.0f};
    Scenegraph::Envelope m_maxValue{"Max Value", 0.0f};
    Scenegraph::Envelope m_maxClamp{"Max Clamp", 1.0f};
    Scenegraph::Envelope m_changeThreshold{"Change Threshold", 0.0f};
    Scenegraph::Envelope m_spikiness{"Spikiness", 0.0f};
    Scenegraph::Envelope m_timeOffset{"Time Offset", 0.0f};
    Scenegraph::Envelope m_falloffRange{"Falloff Range", 1.0f};
    int32_t m_channelMode = 0;
    int32_t m_looping = 1;
    float m_bandEQ[kBands] = {1.0f};
    // Follower steps run so far, for checks.
    int32_t m_envelopeSteps = 0;

protected:
    // The 4 ms follower steps over the frame, reading the analysis at each.
    void StepLevels(RenderContext& ctx) override;
    const float* LevelValues() const override { return m_bands.final; }
    float HistoryDecay() const override;
    float FalloffRange() const override { return m_falloffRange.m_currentValue; }
};

// What the FFT and MIDI textures share of the history step, run after the
// node's shader parameters are bound (HISTORYTEXTURE the previous history):
// the time grows by dt up to 1/6 s, a new 256 x 128 history from the cache
// with its unordered view cleared (texels the pass leaves are 0, not what
// the cache entry held before), NUMUPDATESTEPS whole 1/60 s
// steps, the groups dispatched, the new history kept and the old one given
// back. Returns the steps taken.
int32_t AdvanceLevelHistory(RenderContext& ctx, BaseShader& effect, D3D11::TextureLease& history,
                            double& historyTime, float dt, float decay, uint32_t groupsX, uint32_t groupsY);

} // namespace Halvenmark::Fwd
