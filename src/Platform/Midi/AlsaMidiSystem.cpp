/*
 * Connects MIDI inputs and outputs to the ports of other ALSA sequencer clients and translates
 * between sequencer events and packed short messages. Asking for a count lists the ports, and the
 * ids used to open a port index that list, so a count has to come before an open. Each open input
 * has its own sequencer handle and thread, which hands messages to the receiver; the outputs share
 * one handle and send on the caller's thread. One lock guards the lists and the tables of open
 * ports, and a second one in each input guards its started flag and buffers.
 */
#include "Platform/Midi/MidiSystem.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Halvenmark::Platform::Midi {

namespace {

// A port as the sequencer addresses it: the port number counts within its client, so neither
// number identifies a port alone.
struct PortAddress
{
    int client = 0;
    int port = 0;
    std::string name;
};

// A sequencer handle of our own: one for listing ports and sending, one per
// open input so that each input's receive thread waits on its own events.
snd_seq_t* OpenSequencer(const char* clientName)
{
    // Without the sequencer device there is nothing to open, and the
    // library would say so on the error stream at every attempt.
    if (access("/dev/snd/seq", R_OK | W_OK) != 0)
        return nullptr;
    snd_seq_t* seq = nullptr;
    // Non-blocking mode is what lets the receive loop drain events until the call fails, then go
    // back to waiting. With a blocking handle that loop would stay in the read and miss the
    // request to stop. For sending, it means a full queue is reported as a failure instead of
    // holding up the caller.
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
        return nullptr;
    snd_seq_set_client_name(seq, clientName);
    return seq;
}

// Every port of other clients whose capabilities hold `caps`, in the order
// the sequencer lists them; the system client's timer and announce ports are
// not MIDI devices.
std::vector<PortAddress> ListPorts(snd_seq_t* seq, unsigned int caps)
{
    std::vector<PortAddress> ports;
    if (!seq)
        return ports;
    // This handle's own output ports are readable and open to subscription, just what an input is
    // listed by, so without the skip below they would appear as inputs.
    const int self = snd_seq_client_id(seq);
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // The queries look for the next number above the one set, so -1 makes client 0, and below port
    // 0, the first candidate.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0)
    {
        const int id = snd_seq_client_info_get_client(client);
        if (id == self || id == SND_SEQ_CLIENT_SYSTEM)
            continue;
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0)
        {
            const unsigned int have = snd_seq_port_info_get_capability(port);
            // All the requested bits must be present: a port that can be read but not subscribed
            // to could not be connected later, so it gets no id.
            if ((have & caps) != caps || (have & SND_SEQ_PORT_CAP_NO_EXPORT) != 0)
                continue;
            ports.push_back(PortAddress{id, snd_seq_port_info_get_port(port), snd_seq_port_info_get_name(port)});
        }
    }
    return ports;
}

// The short message of a sequencer event; false for events that are not
// channel messages or whose values do not fit data bytes, which are dropped.
bool ToShortMessage(const snd_seq_event_t& event, uint32_t& message)
{
    // Takes a long so that signed and unsigned event fields are compared alike. A value of 128 or
    // more would spill into the top bit, which marks a status byte.
    const auto fits = [](long value) { return value >= 0 && value <= 127; };
    switch (event.type)
    {
    case SND_SEQ_EVENT_NOTEON:
    case SND_SEQ_EVENT_NOTEOFF:
    case SND_SEQ_EVENT_KEYPRESS:
    {
        const snd_seq_ev_note_t& note = event.data.note;
        if (!fits(note.note) || !fits(note.velocity))
            return false;
        const uint32_t status = event.type == SND_SEQ_EVENT_NOTEON    ? 0x90u
                                : event.type == SND_SEQ_EVENT_NOTEOFF ? 0x80u
                                                                      : 0xA0u;
        // Note 60 at velocity 100 on channel 0 gives 0x90 | 60 << 8 | 100 << 16 = 0x643C90.
        message = PackShortMessage(status | (note.channel & 0x0Fu), note.note, note.velocity);
        return true;
    }
    case SND_SEQ_EVENT_CONTROLLER:
    {
        const snd_seq_ev_ctrl_t& control = event.data.control;
        if (!fits(long(control.param)) || !fits(control.value))
            return false;
        message = PackShortMessage(0xB0u | (control.channel & 0x0Fu), control.param, uint32_t(control.value));
        return true;
    }
    case SND_SEQ_EVENT_PGMCHANGE:
    case SND_SEQ_EVENT_CHANPRESS:
    {
        const snd_seq_ev_ctrl_t& control = event.data.control;
        if (!fits(control.value))
            return false;
        const uint32_t status = event.type == SND_SEQ_EVENT_PGMCHANGE ? 0xC0u : 0xD0u;
        // These two messages have a single data byte; the second stays 0.
        message = PackShortMessage(status | (control.channel & 0x0Fu), uint32_t(control.value), 0);
        return true;
    }
    case SND_SEQ_EVENT_PITCHBEND:
    {
        // -8192..8191 as the two 7-bit halves of the 14-bit wire value.
        const snd_seq_ev_ctrl_t& control = event.data.control;
        // The centre value 0 becomes 8192, sent as low half 0 and high half 64; -8192 gives 0 and
        // 0, and 8191 gives 127 and 127.
        const long wire = long(control.value) + 8192;
        if (wire < 0 || wire > 16383)
            return false;
        message = PackShortMessage(0xE0u | (control.channel & 0x0Fu), uint32_t(wire & 0x7F), uint32_t(wire >> 7));
        return true;
    }
    default: return false;
    }
}

// One open input: a private sequencer handle, a port subscribed to the source and the thread that
// reads it. The receiver is not owned and must outlive the input, as it can be called until Close
// has joined the thread. The source address is a copy, so a new port listing does not disturb an
// open input.
class AlsaInput
{
public:
    AlsaInput(const PortAddress& source, InputReceiver* receiver) : m_source(source), m_receiver(receiver) {}
    ~AlsaInput() { Close(); }

    bool Open()
    {
        m_seq = OpenSequencer("Halvenmark MIDI input");
        if (!m_seq)
            return false;
        // Capabilities describe what other clients may do with the port, so a port that receives
        // is a writable one.
        m_port = snd_seq_create_simple_port(m_seq, "input", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // Close copes with a half-built state, as it releases just what was obtained.
        if (m_port < 0 || m_wake < 0 || snd_seq_connect_from(m_seq, m_port, m_source.client, m_source.port) < 0)
        {
            Close();
            return false;
        }
        // The thread starts last because it reads the handle and the wake descriptor without a
        // lock.
        m_thread = std::thread([this] { Receive(); });
        return true;
    }

    void SetStarted(bool started)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_started = started;
        // Stopping forgets the queued buffers without calling the receiver, while starting keeps
        // those added since the input was opened.
        if (!started)
            m_buffers.clear();
    }

    bool AddBuffer(uint8_t* data, uint32_t length)
    {
        if (!data || length == 0)
            return false;
        const std::lock_guard<std::mutex> guard(m_lock);
        // The memory stays the caller's and must remain valid until a long message has used it or
        // the queue is dropped.
        m_buffers.push_back({data, length});
        return true;
    }

    // Wakes and joins the thread before closing the descriptor and the handle it waits on. It must
    // not run on the receive thread, which would then be joining itself. The fields are reset, so
    // the destructor finds nothing left to do after an earlier Close.
    void Close()
    {
        if (m_thread.joinable())
        {
            const uint64_t one = 1;
            (void)!write(m_wake, &one, sizeof(one));
            m_thread.join();
        }
        if (m_wake >= 0)
            close(m_wake);
        m_wake = -1;
        if (m_seq)
            snd_seq_close(m_seq);
        m_seq = nullptr;
    }

private:
    struct Buffer
    {
        uint8_t* data;
        uint32_t length;
    };

    // The thread's loop: waits without a timeout on the sequencer's descriptors plus the wake
    // descriptor, drains the pending events, and returns once Close has written to the wake
    // descriptor.
    void Receive()
    {
        const auto start = std::chrono::steady_clock::now();
        const int count = snd_seq_poll_descriptors_count(m_seq, POLLIN);
        // The extra last slot is for the wake descriptor: with one sequencer descriptor, count is
        // 1 and the wake is fds[1].
        std::vector<pollfd> fds(size_t(count) + 1);
        snd_seq_poll_descriptors(m_seq, fds.data(), unsigned(count), POLLIN);
        fds[size_t(count)] = pollfd{m_wake, POLLIN, 0};
        for (;;)
        {
            if (poll(fds.data(), nfds_t(fds.size()), -1) < 0)
                continue;
            if (fds[size_t(count)].revents & POLLIN)
                return;
            snd_seq_event_t* event = nullptr;
            while (snd_seq_event_input(m_seq, &event) >= 0 && event)
            {
                // Milliseconds since this thread began, not since StartInput and not the event's
                // own time; the 32-bit value wraps after about 49 days.
                const uint32_t timestamp = uint32_t(
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                        .count());
                uint32_t message = 0;
                std::unique_lock<std::mutex> guard(m_lock);
                // Events arriving while stopped are still read and thrown away, so a later start
                // does not deliver old ones.
                if (!m_started)
                    continue;
                if (event->type == SND_SEQ_EVENT_SYSEX)
                {
                    // Without a queued buffer the long message is dropped; each system-exclusive
                    // event that is delivered uses up one buffer.
                    if (m_buffers.empty())
                        continue;
                    Buffer buffer = m_buffers.front();
                    m_buffers.erase(m_buffers.begin());
                    // The shorter length wins: a 300-byte event fills a 256-byte buffer and the
                    // rest is not kept. Copying under the lock means that no buffer is written
                    // once SetStarted(false) has returned.
                    const uint32_t length = std::min<uint32_t>(buffer.length, event->data.ext.len);
                    std::copy_n(static_cast<const uint8_t*>(event->data.ext.ptr), length, buffer.data);
                    // Released before the call because the receiver may add the next buffer from
                    // inside it, which takes this same lock.
                    guard.unlock();
                    m_receiver->OnLongMessage();
                }
                else if (ToShortMessage(*event, message))
                {
                    guard.unlock();
                    m_receiver->OnShortMessage(message, timestamp);
                }
            }
        }
    }

    PortAddress m_source;
    InputReceiver* m_receiver;
    snd_seq_t* m_seq = nullptr;
    int m_port = -1;
    int m_wake = -1;
    std::thread m_thread;
    std::mutex m_lock;
    bool m_started = false;
    std::vector<Buffer> m_buffers;
};

// The system side of the interface. Methods take m_lock first and an input's own lock second; the
// receive thread holds neither while it calls a receiver, so receivers can call back in here.
class AlsaMidiSystem final : public MidiSystem
{
public:
    ~AlsaMidiSystem() override
    {
        // Destroying the inputs joins their threads. Closing the shared handle then removes the
        // output ports with their connections, so those need no loop.
        m_inputs.clear();
        if (m_seq)
            snd_seq_close(m_seq);
    }

    int32_t GetInputCount() override
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        Refresh();
        return int32_t(m_inputPorts.size());
    }
    bool GetInputName(int32_t id, std::string& name) override
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        if (id < 0 || size_t(id) >= m_inputPorts.size())
            return false;
        name = m_inputPorts[size_t(id)].name;
        return true;
    }
    bool OpenInput(int32_t id, InputReceiver* receiver) override
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        // An id opens once until it is closed, and before the first count the list is empty, so no
        // id is accepted.
        if (!receiver || id < 0 || size_t(id) >= m_inputPorts.size() || m_inputs.count(id))
            return false;
        auto input = std::make_unique<AlsaInput>(m_inputPorts[size_t(id)], receiver);
        if (!input->Open())
            return false;
        m_inputs[id] = std::move(input);
        return true;
    }
    bool StartInput(int32_t id) override { return SetStarted(id, true); }
    bool ResetInput(int32_t id) override { return SetStarted(id, false); }
    bool CloseInput(int32_t id) override
    {
        std::unique_ptr<AlsaInput> input;
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            auto found = m_inputs.find(id);
            if (found == m_inputs.end())
                return false;
            input = std::move(found->second);
            m_inputs.erase(found);
        }
        // Destroyed outside the lock: this joins the receive thread, which may be in a receiver
        // call that is itself waiting for m_lock, and holding it here would deadlock. Once it
        // returns, the receiver is no longer called.
        input.reset();
        return true;
    }
    bool AddInputBuffer(int32_t id, uint8_t* data, uint32_t length) override
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_inputs.find(id);
        return found != m_inputs.end() && found->second->AddBuffer(data, length);
    }

    int32_t GetOutputCount() override
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        Refresh();
        return int32_t(m_outputPorts.size());
    }
    bool GetOutputName(int32_t id, std::string& name) override
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        if (id < 0 || size_t(id) >= m_outputPorts.size())
            return false;
        name = m_outputPorts[size_t(id)].name;
        return true;
    }
    bool OpenOutput(int32_t id) override
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        if (!m_seq || id < 0 || size_t(id) >= m_outputPorts.size() || m_outputs.count(id))
            return false;
        // Each output gets a port of its own, connected to one target, so that the source port
        // alone decides where an event goes.
        const int port = snd_seq_create_simple_port(m_seq, "output", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        const PortAddress& target = m_outputPorts[size_t(id)];
        if (port < 0 || snd_seq_connect_to(m_seq, port, target.client, target.port) < 0)
        {
            // Without this, a refused connection would leave an unused port on the shared handle.
            if (port >= 0)
                snd_seq_delete_simple_port(m_seq, port);
            return false;
        }
        m_outputs[id] = port;
        return true;
    }
    bool CloseOutput(int32_t id) override
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_outputs.find(id);
        if (found == m_outputs.end())
            return false;
        snd_seq_delete_simple_port(m_seq, found->second);
        m_outputs.erase(found);
        return true;
    }
    bool SendShortMessage(int32_t id, uint32_t message) override
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_outputs.find(id);
        if (found == m_outputs.end())
            return false;
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        snd_seq_ev_set_source(&event, found->second);
        // Addressed to the port's subscribers, here the target connected by OpenOutput, and
        // delivered at once rather than through a queue.
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        const uint32_t status = message & 0xF0u, channel = message & 0x0Fu;
        // Masking to seven bits keeps the data in range: 0x643C90 splits into status 0x90, channel
        // 0, data 60 and 100.
        const uint32_t data1 = (message >> 8) & 0x7Fu, data2 = (message >> 16) & 0x7Fu;
        switch (status)
        {
        case 0x80: snd_seq_ev_set_noteoff(&event, channel, data1, data2); break;
        case 0x90: snd_seq_ev_set_noteon(&event, channel, data1, data2); break;
        case 0xA0: snd_seq_ev_set_keypress(&event, channel, data1, data2); break;
        case 0xB0: snd_seq_ev_set_controller(&event, channel, data1, data2); break;
        case 0xC0: snd_seq_ev_set_pgmchange(&event, channel, data1); break;
        case 0xD0: snd_seq_ev_set_chanpress(&event, channel, data1); break;
        // Reverses the packing on input: halves 0 and 64 make 8192, which becomes the centre value
        // 0.
        case 0xE0: snd_seq_ev_set_pitchbend(&event, channel, int(data1 | (data2 << 7)) - 8192); break;
        // System messages (0xF0 and up) and values whose low byte is no status byte are refused
        // and not sent.
        default: return false;
        }
        return snd_seq_event_output_direct(m_seq, &event) >= 0;
    }

private:
    bool SetStarted(int32_t id, bool started)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_inputs.find(id);
        if (found == m_inputs.end())
            return false;
        found->second->SetStarted(started);
        return true;
    }

    // The port lists are read again whenever a count is asked for; ids
    // index the lists of the last count.
    void Refresh()
    {
        // The handle is opened at the first count and tried once only; after a failure it stays
        // null and both lists stay empty.
        if (!m_seq && !m_triedOpen)
        {
            m_triedOpen = true;
            m_seq = OpenSequencer("Halvenmark MIDI");
        }
        // Either count renews both lists, so asking for the outputs can also change which input an
        // id means. An input is a port we can read from, an output one we can write to.
        m_inputPorts = ListPorts(m_seq, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
        m_outputPorts = ListPorts(m_seq, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
    }

    std::mutex m_lock;
    snd_seq_t* m_seq = nullptr;
    bool m_triedOpen = false;
    std::vector<PortAddress> m_inputPorts;
    std::vector<PortAddress> m_outputPorts;
    // Both maps are keyed by the id given at opening. Refresh replaces the lists but leaves these
    // entries and their connections alone.
    std::map<int32_t, std::unique_ptr<AlsaInput>> m_inputs;
    std::map<int32_t, int> m_outputs;
};

} // namespace

MidiSystem& SystemMidi()
{
    // Built at the first call and destroyed at process exit, which also closes inputs still open.
    static AlsaMidiSystem system;
    return system;
}

} // namespace Halvenmark::Platform::Midi
