#pragma once

#include <cstdint>

#include "Fwd/TextureGenerators/LevelTextureGeneratorNode.h"
#include "Fwd/TextureGenerators/LevelFollowers.h"

namespace Halvenmark::Fwd {

// MIDI Keyboard Texture: the 128 note levels of one channel of a MIDI
// input, read once a frame, through the FFT texture's followers into a
// 128 x 1 note texture; the image shows note i's value in column
// floor(u x 128). The FFT texture's history pass runs over the notes too.
class MIDITextureGeneratorNode : public LevelTextureGeneratorNode
{
public:
    static constexpr const char* kEffectKey = "MIDITextureGeneratorNode/effect";
    static constexpr GeneratorPass kPass2D{"EmitMIDI2D", "GenerateClear2D"};
    static constexpr GeneratorPass kPass3D{"EmitMIDI3D", "GenerateClear3D"};
    static constexpr int32_t kNotes = 128;
    // Device numbers above this read device 0 ("<Default>" is 65535).
    static constexpr int32_t kMaxDevice = 256;
    static constexpr uint32_t kHistoryGroupsX = 2;
    static constexpr uint32_t kHistoryGroupsY = 1;

    using Notes = LevelFollowerBank<kNotes>;

    MIDITextureGeneratorNode();
    ~MIDITextureGeneratorNode() override;

    Core::BaseNode* CreateClone() override { return new MIDITextureGeneratorNode(); }
    // The base's, then the ten follower and history envelopes.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Reset() override;

    // The 128 levels of the device and channel; 0 without a MIDI handler.
    void ReadNoteLevels(float* levels);
    LevelFollowerSettings FollowerSettings() const;
    D3D11::Texture* GetNoteTexture() const { return m_bandTexture.Get(); }
    D3D11::Texture* GetHistoryTexture() const { return m_historyTexture.Get(); }

    Notes m_notes;
    int32_t m_device = 0;
    int32_t m_channel = 0;
    Scenegraph::Envelope m_scale{"Scale", 1.0f};
    Scenegraph::Envelope m_offset{"Offset", 0.0f};
    Scenegraph::Envelope m_attack{"Attack", 0.0f};
    Scenegraph::Envelope m_decay{"Decay", 0.0f};
    Scenegraph::Envelope m_smoothness{"Smoothness", 0.0f};
    Scenegraph::Envelope m_minValue{"Min Value", 0.0f};
    Scenegraph::Envelope m_maxValue{"Max Value", 0.0f};
    Scenegraph::Envelope m_maxClamp{"Max Clamp", 1.0f};
    Scenegraph::Envelope m_spikiness{"Spikiness", 0.0f};
    Scenegraph::Envelope m_falloffRange{"Falloff Range", 1.0f};
    int32_t m_envelopeSteps = 0;

protected:
    // The frame's note read and follower steps.
    void StepLevels(RenderContext& ctx) override;
    const float* LevelValues() const override { return m_notes.final; }
    float HistoryDecay() const override;
    float FalloffRange() const override { return m_falloffRange.m_currentValue; }
};

} // namespace Halvenmark::Fwd
