/*
 * Starts the comms server, the control page, OSC, Art-Net and MIDI from the project's settings,
 * serves them in Update and takes them down in Stop. The OSC and Art-Net handlers become members
 * only once they have started, so a non-null pointer there means a running input; the two hooked
 * services keep a flag for the same purpose. Start reads the hooks, the Art-Net port and the MIDI
 * system, so they have to be set before it.
 */
#include "FXApplication/Services.h"

#include <string>

#include "Core/Net/ArtnetManager.h"
#include "Base/LogMessage.h"
#include "Core/Net/OscHandler.h"
#include "Core/Net/RemoteAccess.h"
#include "Core/System/MIDIHandler.h"
#include "FXBase/Document/Settings.h"

namespace Halvenmark::FXApplication {

Services::Services() : m_artnetPort(Core::ArtnetManager::kDefaultPort) {}

Services::~Services()
{
    Stop();
}

void Services::Start(const FXBase::Settings& settings)
{
    // Makes a second Start a restart: the old services let go before their replacements are
    // started.
    Stop();
    if (settings.m_networkEnabled && m_comms.start)
    {
        // The range test comes before the cast, which would otherwise turn 70000 into 4464; here 0
        // and 70000 both give 3776.
        const uint16_t port = settings.m_networkPort > 0 && settings.m_networkPort < 65536
                                  ? uint16_t(settings.m_networkPort)
                                  : kDefaultCommsPort;
        m_commsRunning = m_comms.start(settings, port);
        if (!m_commsRunning)
            HM_WARNING() << "the comms server did not start on port " << port;
    }
    if (settings.m_webGuiEnabled && m_web.start)
    {
        // There is no default port for the page: a setting out of range reaches the start hook as
        // 0.
        const uint16_t port =
            settings.m_webGuiPort > 0 && settings.m_webGuiPort < 65536 ? uint16_t(settings.m_webGuiPort) : 0;
        m_webRunning = m_web.start(settings, port);
        if (!m_webRunning)
            HM_WARNING() << "the control page did not start on port " << port;
    }
    // OSC and Art-Net carry an address in the project; it counts only as far
    // as the operator's remote-access file allows (loopback without it).
    const Core::RemoteAccess access = settings.m_oscEnabled || settings.m_artnet.m_enabled
                                          ? Core::RemoteAccess::LoadDefault()
                                          : Core::RemoteAccess();
    if (settings.m_oscEnabled)
    {
        // Held locally until it listens; after a failed start it is destroyed at the end of this
        // block and m_osc stays null.
        auto osc = std::make_unique<Core::OscHandler>();
        const std::string address = access.ChooseListenAddress(Core::RemoteAccess::Service::Osc, settings.m_oscAddress);
        osc->SetListenAddress(address.c_str());
        const uint16_t port =
            settings.m_oscPort > 0 && settings.m_oscPort < 65536 ? uint16_t(settings.m_oscPort) : kDefaultOscPort;
        if (osc->StartListener(port))
            m_osc = std::move(osc);
        else
            HM_WARNING() << "OSC input did not start on port " << port;
    }
    if (settings.m_artnet.m_enabled)
    {
        auto artnet = std::make_unique<Core::ArtnetManager>();
        const std::string address =
            access.ChooseListenAddress(Core::RemoteAccess::Service::Artnet, settings.m_artnet.m_ipAddr);
        artnet->SetAddress(address.c_str());
        artnet->SetPollPeers(access.GetArtnetPeers());
        artnet->SetPort(m_artnetPort);
        if (artnet->Start())
            m_artnet = std::move(artnet);
        else
            HM_WARNING() << "Art-Net input did not start";
    }
    // No setting governs MIDI, so the handler is made on every Start, whatever became of the
    // services above.
    m_midi = std::make_unique<Core::MIDIHandler>(m_midiSystem);
    m_midi->Init();
}

int32_t Services::Update()
{
    // The comms server shares the hook type, but its number is no transport action for the caller
    // and is dropped.
    if (m_commsRunning && m_comms.update)
        (void)m_comms.update();
    int32_t transport = kTransportNone;
    if (m_webRunning && m_web.update)
        transport = m_web.update();
    if (m_osc)
        m_osc->SwapBuffers();
    if (m_artnet)
        m_artnet->Update();
    if (m_midi)
        m_midi->Update();
    return transport;
}

// Can be repeated: flags and pointers are cleared, so the calls from Start and the destructor skip
// what is already down. A stop hook runs only if its start answered true.
void Services::Stop()
{
    if (m_webRunning && m_web.stop)
        m_web.stop();
    m_webRunning = false;
    if (m_commsRunning && m_comms.stop)
        m_comms.stop();
    m_commsRunning = false;
    if (m_artnet)
        m_artnet->Stop();
    m_artnet.reset();
    if (m_osc)
        m_osc->Stop();
    m_osc.reset();
    m_midi.reset();
}

} // namespace Halvenmark::FXApplication
