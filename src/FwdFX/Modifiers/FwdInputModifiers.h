#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Core/System/MIDIHandler.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "Scenegraph/Modifiers/KeyboardModifierNode.h"
#include "Scenegraph/Modifiers/MIDIModifierNode.h"
#include "Scenegraph/Modifiers/OSCModifierNode.h"

namespace Halvenmark::FwdFX {

// "MIDI Modifier": follows a MIDI controller, records it into keys, or
// learns which one to follow from the next message.
class FwdMIDIModifierNode : public FwdBaseModifier
{
public:
    // "Device" value that stands for the default input.
    static constexpr int32_t kDefaultDevice = 65535;
    static constexpr int32_t kMapSlots = 8;
    // Changes of the controller this small are not recorded.
    static constexpr float kRecordThreshold = 0.0001f;

    // Hears the MIDI input thread while the wrapper listens for a
    // controller; it only records what it learned.
    class FwdMIDIModifierListener : public Core::MIDIListener
    {
    public:
        explicit FwdMIDIModifierListener(FwdMIDIModifierNode* owner) : m_owner(owner) {}
        void OnMIDIMessage(int32_t device, int32_t channel, int32_t data1, int32_t data2) override;

    private:
        FwdMIDIModifierNode* m_owner;
    };

    FwdMIDIModifierNode();
    ~FwdMIDIModifierNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "MIDI Modifier"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;

    Scenegraph::MIDIModifierNode& GetNode() { return m_node; }
    FwdMIDIModifierListener& GetListener() { return m_listener; }
    bool IsLearnPending() const { return m_learnPending.load(std::memory_order_acquire) != 0; }

    // "Device" through the current document's device map; slots beyond the
    // map pass unchanged.
    int32_t MappedDevice() const;

private:
    // On the main thread: takes a learned controller into "Channel", "CC"
    // and "Device" and stops listening.
    void ApplyLearnState();
    void Record(const FXBase::UpdateContext& context);

    float m_currentValue = 0.0f;
    int32_t m_device = 0;
    int32_t m_channel = 0;
    int32_t m_controller = 0;
    int32_t m_useRecorded = 0;
    int32_t m_recording = 0;
    float m_scale = 1.0f;
    float m_offset = 0.0f;
    int32_t m_operation = 0;
    float m_recordedValue = 0.0f;

    FwdMIDIModifierListener m_listener{this};
    // Written by the input thread before the flag is published (release),
    // read by the main thread after it sees the flag (acquire).
    std::atomic<int32_t> m_learnedDevice{0};
    std::atomic<int32_t> m_learnedChannel{0};
    std::atomic<int32_t> m_learnedController{0};
    std::atomic<uint8_t> m_learnPending{0};
    float m_lastRecordedValue = -1.0f;
    Scenegraph::MIDIModifierNode m_node;
};

// "OSC Modifier": a value received over OSC on one address.
class FwdOSCModifierNode : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::OSCModifierNode>
{
public:
    FwdOSCModifierNode();
    ~FwdOSCModifierNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "OSC Modifier"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;

private:
    float m_currentValue = 0.0f;
    std::string m_address;
    int32_t m_valueIndex = 0;
    float m_scale = 1.0f;
    float m_offset = 0.0f;
    int32_t m_operation = 0;
};

// "Keyboard Modifier": a level that follows one key.
class FwdKeyboardModifierNode : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::KeyboardModifierNode>
{
public:
    FwdKeyboardModifierNode();
    ~FwdKeyboardModifierNode() override;

    void HandleEvent(FXBase::Event* event) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Keyboard Modifier"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    std::string m_key = "b";
    float m_scale = 1.0f;
    float m_attack = 1.0f;
    float m_decay = 0.1f;
    int32_t m_operation = 0;
    int32_t m_behaviour = 0;
};

} // namespace Halvenmark::FwdFX
