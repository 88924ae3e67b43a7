#pragma once

#include "Fwd/TextureGenerators/MIDITextureGeneratorNode.h"
#include "FwdFX/FwdBaseGeneratorNode.h"

namespace Halvenmark::FwdFX {

// The document side of "MIDI Keyboard Texture": the device (listed by the
// MIDI handler, "<Default>" for the first) and channel, and the followers'
// and history's envelopes.
class FwdMIDITextureGeneratorNode : public FwdBaseGeneratorNode
{
public:
    static constexpr const char* kTypeName = "MIDI Keyboard Texture";
    static constexpr const char* kDefaultName = "MIDI Keyboard";
    static constexpr int32_t kDefaultDevice = 65535;
    static constexpr int32_t kListedDevices = 16;

    FwdMIDITextureGeneratorNode();
    ~FwdMIDITextureGeneratorNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void HandleEvent(FXBase::Event* event) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    Fwd::MIDITextureGeneratorNode m_engine;

private:
    int32_t m_device = 0;
    int32_t m_channel = 0;
    float m_attack = 0.5f;
    float m_decay = 0.5f;
    float m_minValue = 0.0f;
    float m_maxValue = 1.0f;
    float m_maxClamp = 100.0f;
    float m_spikiness = 1.0f;
    float m_scale = 1.0f;
    float m_offset = 0.0f;
    float m_smoothness = 0.0f;
    float m_falloffRange = 0.3f;
};

} // namespace Halvenmark::FwdFX
