#pragma once

#include <cstdint>
#include <string>

// What the system's MIDI layer offers the MIDI handler: numbered inputs with
// a name, each opened with a receiver that the system calls on a thread of
// its own with every short message, and numbered outputs taking short
// messages. A short message packs the status in bits 0-7, the first data
// byte in bits 8-15 and the second in bits 16-23; data bytes are 0-127.
namespace Halvenmark::Platform::Midi {

class InputReceiver
{
public:
    virtual ~InputReceiver() = default;
    // A short message and the system's time of it in milliseconds.
    virtual void OnShortMessage(uint32_t message, uint32_t timestamp) = 0;
    // A long (system-exclusive) message filled the oldest buffer the input
    // was given.
    virtual void OnLongMessage() = 0;
};

class MidiSystem
{
public:
    virtual ~MidiSystem() = default;

    virtual int32_t GetInputCount() = 0;
    // The input's product name; false for an id the system does not list.
    virtual bool GetInputName(int32_t id, std::string& name) = 0;
    // Connects the input to the receiver, which hears nothing before
    // StartInput. False when the system refuses.
    virtual bool OpenInput(int32_t id, InputReceiver* receiver) = 0;
    virtual bool StartInput(int32_t id) = 0;
    // Stops delivery and drops the buffers given with AddInputBuffer.
    virtual bool ResetInput(int32_t id) = 0;
    virtual bool CloseInput(int32_t id) = 0;
    // A buffer for long messages; false unless the input is open.
    virtual bool AddInputBuffer(int32_t id, uint8_t* data, uint32_t length) = 0;

    virtual int32_t GetOutputCount() = 0;
    virtual bool GetOutputName(int32_t id, std::string& name) = 0;
    virtual bool OpenOutput(int32_t id) = 0;
    virtual bool CloseOutput(int32_t id) = 0;
    // False unless the output is open and the system took the message.
    virtual bool SendShortMessage(int32_t id, uint32_t message) = 0;
};

// The process's MIDI layer: the ALSA sequencer's ports. Without a sequencer
// device it lists no inputs and no outputs.
MidiSystem& SystemMidi();

// Packs a short message.
constexpr uint32_t PackShortMessage(uint32_t status, uint32_t data1, uint32_t data2)
{
    return (status & 0xFFu) | ((data1 & 0xFFu) << 8) | ((data2 & 0xFFu) << 16);
}

} // namespace Halvenmark::Platform::Midi
