/*
 * Stands in for the system's MIDI devices in a test, running entirely on the caller's thread with
 * no lock. A device id is an index into one of two public vectors, which the test may also read
 * and change directly. An input must be opened, which stores its receiver, and then started before
 * anything sent to it reaches that receiver. An output only has to be open, and keeps the messages
 * sent to it in order.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Midi/MidiSystem.h"

namespace Halvenmark::Test {

// A MIDI layer made of named inputs that the test feeds: Send delivers a
// short message to an open, started input as the system's thread would,
// and outputs record what they were sent.
class GeneratedMidiSystem final : public Platform::Midi::MidiSystem
{
public:
    struct Input
    {
        std::string name;
        // Set by the test through inputs to make OpenInput fail as if the device were unavailable.
        bool refuseOpen = false;
        bool open = false;
        bool started = false;
        // Not owned: it has to stay alive until CloseInput clears it.
        Platform::Midi::InputReceiver* receiver = nullptr;
        std::vector<std::pair<uint8_t*, uint32_t>> buffers;
    };
    struct Output
    {
        std::string name;
        bool open = false;
        // Survives CloseOutput and a later reopening, so a test can check it after the client has
        // shut down.
        std::vector<uint32_t> sent;
    };

    explicit GeneratedMidiSystem(std::vector<std::string> inputNames = {}, std::vector<std::string> outputNames = {})
    {
        for (std::string& name : inputNames)
        {
            Input input;
            input.name = std::move(name);
            inputs.push_back(std::move(input));
        }
        for (std::string& name : outputNames)
        {
            Output output;
            output.name = std::move(name);
            outputs.push_back(std::move(output));
        }
    }

    // A short message on input `id`; nothing unless it is started.
    void Send(int32_t id, uint32_t status, uint32_t data1, uint32_t data2, uint32_t timestamp = 0)
    {
        Input* input = Find(id);
        if (input && input->started && input->receiver)
            input->receiver->OnShortMessage(Platform::Midi::PackShortMessage(status, data1, data2), timestamp);
    }
    // A long message fills the input's oldest buffer.
    void SendLong(int32_t id)
    {
        Input* input = Find(id);
        if (input && input->started && input->receiver && !input->buffers.empty())
        {
            // The entry leaves the list before the callback, because a receiver that resets or
            // closes the input from inside OnLongMessage empties the list, and erasing afterwards
            // would then act on an empty vector. No bytes are written through the stored pointer.
            input->buffers.erase(input->buffers.begin());
            input->receiver->OnLongMessage();
        }
    }

    int32_t GetInputCount() override { return int32_t(inputs.size()); }
    bool GetInputName(int32_t id, std::string& name) override
    {
        const Input* input = Find(id);
        if (input)
            name = input->name;
        return input != nullptr;
    }
    bool OpenInput(int32_t id, Platform::Midi::InputReceiver* receiver) override
    {
        Input* input = Find(id);
        // A second open fails and leaves the first receiver in place.
        if (!input || input->refuseOpen || input->open)
            return false;
        input->open = true;
        input->receiver = receiver;
        return true;
    }
    bool StartInput(int32_t id) override
    {
        Input* input = Find(id);
        if (!input || !input->open)
            return false;
        input->started = true;
        return true;
    }
    bool ResetInput(int32_t id) override
    {
        Input* input = Find(id);
        if (!input || !input->open)
            return false;
        // The input stays open and keeps its receiver, so StartInput alone lets short messages
        // through again. Long messages also need new buffers, since the list is emptied without a
        // call to the receiver.
        input->started = false;
        input->buffers.clear();
        return true;
    }
    bool CloseInput(int32_t id) override
    {
        Input* input = Find(id);
        if (!input || !input->open)
            return false;
        input->open = false;
        input->started = false;
        input->receiver = nullptr;
        input->buffers.clear();
        return true;
    }
    bool AddInputBuffer(int32_t id, uint8_t* data, uint32_t length) override
    {
        Input* input = Find(id);
        if (!input || !input->open)
            return false;
        // Only the pointer and length are kept, and the input need not be started yet.
        input->buffers.emplace_back(data, length);
        return true;
    }

    int32_t GetOutputCount() override { return int32_t(outputs.size()); }
    bool GetOutputName(int32_t id, std::string& name) override
    {
        if (id < 0 || size_t(id) >= outputs.size())
            return false;
        name = outputs[size_t(id)].name;
        return true;
    }
    bool OpenOutput(int32_t id) override
    {
        if (id < 0 || size_t(id) >= outputs.size() || outputs[size_t(id)].open)
            return false;
        outputs[size_t(id)].open = true;
        return true;
    }
    bool CloseOutput(int32_t id) override
    {
        if (id < 0 || size_t(id) >= outputs.size() || !outputs[size_t(id)].open)
            return false;
        outputs[size_t(id)].open = false;
        return true;
    }
    bool SendShortMessage(int32_t id, uint32_t message) override
    {
        if (id < 0 || size_t(id) >= outputs.size() || !outputs[size_t(id)].open)
            return false;
        outputs[size_t(id)].sent.push_back(message);
        return true;
    }

    std::vector<Input> inputs;
    std::vector<Output> outputs;

private:
    // With two inputs, ids 0 and 1 give a pointer and -1 or 2 give null. The pointer goes stale if
    // inputs grows, so it is looked up anew in each call.
    Input* Find(int32_t id) { return id >= 0 && size_t(id) < inputs.size() ? &inputs[size_t(id)] : nullptr; }
};

} // namespace Halvenmark::Test
