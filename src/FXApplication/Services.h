#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace Halvenmark::Core {
class ArtnetManager;
class MIDIHandler;
class OscHandler;
} // namespace Halvenmark::Core

namespace Halvenmark::Platform::Midi {
class MidiSystem;
}

namespace Halvenmark::FXBase {
class Settings;
}

namespace Halvenmark::FXApplication {

// The project's network services and MIDI input: started once the document
// has loaded, served once an idle turn, stopped at shutdown. OSC, Art-Net
// and the MIDI handler are held here; the comms server and the control page plug in through hooks, so that
// the player starts them without knowing how they are built.
class Services
{
public:
    static constexpr uint16_t kDefaultCommsPort = 3776;
    static constexpr uint16_t kDefaultOscPort = 3333;

    // What the control page asks of the transport, newest first.
    enum TransportAction : int32_t
    {
        kTransportNone = 0,
        kTransportPlay = 1,
        kTransportPause = 2,
        kTransportRewind = 3,
    };

    // A service provided elsewhere. Start answers whether it runs; update
    // answers a transport action (the control page's), kTransportNone for
    // none.
    struct Hooks
    {
        std::function<bool(const FXBase::Settings& settings, uint16_t port)> start;
        std::function<int32_t()> update;
        std::function<void()> stop;
    };

    Services();
    ~Services();

    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    void SetCommsHooks(Hooks hooks) { m_comms = std::move(hooks); }
    void SetWebHooks(Hooks hooks) { m_web = std::move(hooks); }
    // The UDP port Art-Net input listens on (the Art-Net port unless a host
    // moves it; 0 picks a free one).
    void SetArtnetPort(uint16_t port) { m_artnetPort = port; }
    // The MIDI layer the handler opens (the system's unless a host or a
    // test hands in another; not owned).
    void SetMidiSystem(Platform::Midi::MidiSystem* system) { m_midiSystem = system; }

    // Starts what the settings switch on: the comms server when networking
    // is on (its port, or 3776), the control page when enabled, OSC input
    // when enabled (its port, or 3333), Art-Net input when enabled. OSC and
    // Art-Net listen on the project's address only where the operator's
    // remote-access file allows it, otherwise on the file's address for them
    // (loopback by default); Art-Net answers polls only from loopback and the
    // senders that file allows. A service that fails to start is reported and
    // left off. The MIDI handler opens every MIDI input there is, so that
    // the project's MIDI modifiers read them.
    void Start(const FXBase::Settings& settings);
    // Comms, page, then the new OSC messages, Art-Net data and MIDI messages.
    // Answers the page's transport action.
    int32_t Update();
    void Stop();

    bool IsCommsRunning() const { return m_commsRunning; }
    bool IsWebRunning() const { return m_webRunning; }
    Core::OscHandler* GetOscHandler() const { return m_osc.get(); }
    Core::ArtnetManager* GetArtnetManager() const { return m_artnet.get(); }
    Core::MIDIHandler* GetMIDIHandler() const { return m_midi.get(); }

private:
    Hooks m_comms;
    Hooks m_web;
    bool m_commsRunning = false;
    bool m_webRunning = false;
    uint16_t m_artnetPort;
    std::unique_ptr<Core::OscHandler> m_osc;
    std::unique_ptr<Core::ArtnetManager> m_artnet;
    Platform::Midi::MidiSystem* m_midiSystem = nullptr;
    std::unique_ptr<Core::MIDIHandler> m_midi;
};

} // namespace Halvenmark::FXApplication
