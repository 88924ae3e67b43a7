/*
 * Connects to a NatNet motion-capture server through a library loaded at run time and keeps the
 * poses and markers it streams. Initialise loads the library and creates the client, Connect finds
 * the server and builds the body and marker lists from its descriptions, and Shutdown takes it all
 * down. Frames come in through OnFrame, where TakeFrame stores them as pending values; Update
 * later makes those current. m_lock guards the lists, the server description and the discovery
 * results, which the library's callbacks also use.
 */
#include "Core/System/NatNetManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Base/LogMessage.h"

// The manager's reports name the manager, not the file they are made in.
#define NATNET_REPORT(severity) ::Halvenmark::Core::LogMessage((severity), kLogSource, __LINE__, "").Stream()

namespace Halvenmark::Core {

namespace {

namespace Lib = Platform::NatNet;

constexpr const char* kLogSource = "System/NatNetManager";
constexpr const char* kUnableToConnect = "NatNet: Unable to connect to NatNet server.";

// A request answer of at least one 32-bit value; null otherwise.
const void* FirstValueOf(const void* response, int32_t size)
{
    return response && size >= 4 ? response : nullptr;
}

// Markers keep the order of the description, because TakeFrame later matches positions to them by
// index alone.
MotiveMarkerSet MakeMarkerSet(const Lib::MarkerSetDescription& description)
{
    MotiveMarkerSet set;
    set.m_name = description.name;
    set.m_markers.reserve(description.markerNames.size());
    for (const std::string& name : description.markerNames)
        set.m_markers.push_back(MotiveMarker{name, Vector3(), Vector3()});
    return set;
}

MotiveRigidBody MakeRigidBody(const Lib::RigidBodyDescription& description)
{
    MotiveRigidBody body;
    body.m_name = description.name;
    body.m_id = description.id;
    body.m_parentId = description.parentId;
    body.m_offset = Vector3(description.offset[0], description.offset[1], description.offset[2]);
    // Markers only when the description carries both their positions and
    // their labels, and no more than either holds.
    const size_t count = description.markerCount > 0 ? size_t(description.markerCount) : 0;
    // A count of 3 with only two labels gives a body without markers, not one with two. A negative
    // count has already become 0, as the cast would turn it into a huge number.
    if (count > 0 && description.markerPositions.size() >= count && description.markerRequiredLabels.size() >= count)
    {
        body.m_markers.reserve(count);
        for (size_t i = 0; i < count; ++i)
        {
            const std::array<float, 3>& p = description.markerPositions[i];
            body.m_markers.push_back(
                MotiveRigidBodyMarker{int32_t(i), description.markerRequiredLabels[i], Vector3(p[0], p[1], p[2])});
        }
    }
    return body;
}

} // namespace

// The initialiser list reads the slot before the body overwrites it, so m_previous is the manager
// that was current until now. Managers nest: when B is made after A, destroying B makes A current
// again.
NatNetManager::NatNetManager(LibraryLoader loader, DiscoveryWait wait)
    : m_loader(std::move(loader)), m_wait(std::move(wait)), m_previous(InstanceSlot())
{
    InstanceSlot() = this;
}

NatNetManager::~NatNetManager()
{
    // Has to come first: the client's frame callback carries this object's pointer and must stop
    // before the members go away.
    Shutdown();
    if (InstanceSlot() == this)
        InstanceSlot() = m_previous;
}

NatNetManager*& NatNetManager::InstanceSlot()
{
    static NatNetManager* instance = nullptr;
    return instance;
}

void NatNetManager::SleepFor(std::chrono::milliseconds time)
{
    std::this_thread::sleep_for(time);
}

int32_t NatNetManager::Initialise()
{
    if (m_initialised)
        return 0;
    if (!m_library)
    {
        // A missing loader and a loader that finds nothing end in the same error. m_initialised
        // stays false then, so a later call tries again.
        if (m_loader)
            m_library = m_loader(kLibraryName);
        if (!m_library)
        {
            OutputDebugString("Failed to load NatNetLib.dll\n");
            return kErrorLibraryNotFound;
        }
    }
    uint8_t version[4] = {};
    m_library->GetVersion(version);
    char text[64];
    // The line break becomes part of m_version. The longest text, four times 255, takes 17 bytes
    // with its terminator.
    std::snprintf(text, sizeof(text), "%d.%d.%d.%d\n", version[0], version[1], version[2], version[3]);
    m_version = text;
    m_library->SetLogCallback(&NatNetManager::OnLog);
    m_client = m_library->CreateClient();
    m_initialised = true;
    return 0;
}

bool NatNetManager::Connect(const std::string& serverAddress, const std::string& localAddress, int32_t port)
{
    // Without a client there was no Initialise, or a Shutdown since. A connected manager must be
    // disconnected before it can take another server.
    if (!m_client || m_connected)
        return false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_rigidBodies.clear();
        m_markerSets.clear();
    }
    // Registered before the connection exists, so the first frames find a receiver. TakeFrame
    // drops them as long as there is no server description.
    m_client->SetFrameReceivedCallback(&NatNetManager::OnFrame, this);

    Lib::ConnectParams params;
    // These values serve a server named by the caller. With an empty address Discover replaces
    // them by what the first server reported, or leaves them as they are when none was found.
    params.connectionType = Lib::kConnectionMulticast;
    params.serverCommandPort = 0;
    params.serverDataPort = port;
    params.serverAddress = serverAddress;
    params.localAddress = localAddress;
    if (serverAddress.empty())
        Discover(params);

    if (const Lib::ErrorCode code = m_client->Connect(params); code != Lib::kErrorOk)
    {
        NATNET_REPORT(Warning) << "NatNet: Unable to connect to NatNet server. Error code " << code;
        return false;
    }
    if (!ReadServerDescription())
    {
        NATNET_REPORT(Warning) << kUnableToConnect << " Host not present.";
        return false;
    }
    NATNET_REPORT(Info) << "NatNet connected.";
    // The rates are only extra information: a missing answer is reported but does not fail the
    // connection, unlike missing descriptions.
    RequestServerRates();
    if (!ReadDataDescriptions())
        return false;
    // Taken from params, not from the arguments, so that after a discovery they name the server
    // actually found.
    m_serverAddress = params.serverAddress;
    m_port = params.serverDataPort;
    m_connected = true;
    return true;
}

void NatNetManager::Discover(Lib::ConnectParams& params)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_discoveredServers.clear();
    }
    // The lock is free again by now and stays so during the wait, because OnServerDiscovered needs
    // it to add each server.
    std::unique_ptr<Lib::ServerDiscovery> discovery;
    const Lib::ErrorCode started =
        m_library->CreateAsyncServerDiscovery(discovery, &NatNetManager::OnServerDiscovered, this);
    // Nothing can be found without a running discovery: no point waiting.
    if (started == Lib::kErrorOk && m_wait)
        m_wait(kDiscoveryTime);
    // Stopped before the list is read, so that nothing is added meanwhile.
    discovery.reset();

    std::lock_guard<std::mutex> guard(m_lock);
    if (m_discoveredServers.empty())
        return;
    // The first server reported wins and later ones are ignored. The reference points into the
    // list, so the lock is kept until its fields are copied.
    const Lib::DiscoveredServer& found = m_discoveredServers.front();
    // "255.255.255.255" and its terminator fill the 16 bytes exactly.
    char multicast[16];
    std::snprintf(multicast, sizeof(multicast), "%hhu.%hhu.%hhu.%hhu", found.multicastAddress[0],
                  found.multicastAddress[1], found.multicastAddress[2], found.multicastAddress[3]);
    params.multicastAddress = multicast;
    params.connectionType = found.multicast ? Lib::kConnectionMulticast : Lib::kConnectionUnicast;
    params.serverCommandPort = found.commandPort;
    params.serverDataPort = found.dataPort;
    params.serverAddress = found.serverAddress;
    params.localAddress = found.localAddress;
}

bool NatNetManager::ReadServerDescription()
{
    Lib::ServerDescription description;
    // Asked before the lock is taken, for the same reason as the request in ReadDataDescriptions.
    const Lib::ErrorCode code = m_client->GetServerDescription(description);
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_serverDescription)
        m_serverDescription = std::make_unique<Lib::ServerDescription>();
    *m_serverDescription = code == Lib::kErrorOk ? description : Lib::ServerDescription();
    // An answer alone is not enough: a description that says no host is present fails the
    // connection too. After a failed request a default description has replaced the old one, so
    // nothing stale remains.
    return code == Lib::kErrorOk && m_serverDescription->hostPresent;
}

void NatNetManager::RequestServerRates()
{
    const void* response = nullptr;
    int32_t size = 0;
    const Lib::ErrorCode rateCode = m_client->SendMessageAndWait("FrameRate", response, size);
    // An answer too short to hold the value counts as no answer.
    if (const void* value = FirstValueOf(response, size); rateCode != Lib::kErrorOk || !value)
    {
        NATNET_REPORT(Warning) << "NatNet: Error getting mocap framerate.";
    }
    else
    {
        // Copied as bytes because the answer is an untyped buffer with no promised alignment. When
        // the request fails, the member keeps its former value.
        std::memcpy(&m_mocapFrameRate, value, sizeof(m_mocapFrameRate));
        NATNET_REPORT(Info) << "NatNet: mocap frame rate: " << m_mocapFrameRate;
    }

    // Reset so that the first answer cannot pass for the second if the next request leaves its
    // outputs untouched.
    response = nullptr;
    size = 0;
    const Lib::ErrorCode analogCode = m_client->SendMessageAndWait("AnalogSamplesPerMocapFrame", response, size);
    if (const void* value = FirstValueOf(response, size); analogCode != Lib::kErrorOk || !value)
    {
        NATNET_REPORT(Warning) << "NatNet: Error getting analog framerate.";
    }
    else
    {
        std::memcpy(&m_analogSamplesPerFrame, value, sizeof(m_analogSamplesPerFrame));
        NATNET_REPORT(Info) << "NatNet: analog samples per frame: " << m_analogSamplesPerFrame;
    }
}

bool NatNetManager::ReadDataDescriptions()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_markerSets.clear();
        m_rigidBodies.clear();
    }
    // The library's request runs without the lock: its answer may wait on
    // the thread that delivers frames, and that thread takes the lock.
    Lib::DataDescriptions* descriptions = nullptr;
    const Lib::ErrorCode code = m_client->GetDataDescriptionList(descriptions);
    if (code != Lib::kErrorOk || !descriptions)
    {
        // A list handed over together with an error still has to go back to the library.
        if (descriptions)
            m_library->FreeDescriptions(descriptions);
        NATNET_REPORT(Warning) << "NatNet: unable to get data descriptions.";
        return false;
    }
    // Built in local lists, so the lock is needed only for the two moves at the end. Descriptions
    // of other types are passed over.
    std::vector<MotiveMarkerSet> markerSets;
    std::vector<MotiveRigidBody> rigidBodies;
    for (const Lib::DataDescription& description : descriptions->descriptions)
    {
        if (description.type == Lib::kDescriptionMarkerSet)
            markerSets.push_back(MakeMarkerSet(description.markerSet));
        else if (description.type == Lib::kDescriptionRigidBody)
            rigidBodies.push_back(MakeRigidBody(description.rigidBody));
    }
    // Freed only after the loop, which reads from it.
    m_library->FreeDescriptions(descriptions);
    // A frame arriving now meets either the empty lists or the whole new ones.
    std::lock_guard<std::mutex> guard(m_lock);
    m_markerSets = std::move(markerSets);
    m_rigidBodies = std::move(rigidBodies);
    return true;
}

void NatNetManager::Update()
{
    // Held throughout, so a frame arriving now cannot mix its values with the previous frame's. If
    // several frames came since the last call, the newest pending values count; if none came, the
    // same values are copied again.
    std::lock_guard<std::mutex> guard(m_lock);
    for (MotiveRigidBody& body : m_rigidBodies)
    {
        body.m_position = body.m_pendingPosition;
        body.m_orientation = body.m_pendingOrientation;
    }
    for (MotiveMarkerSet& set : m_markerSets)
    {
        for (MotiveMarker& marker : set.m_markers)
            marker.m_position = marker.m_pendingPosition;
    }
    // Copied, not moved: a second Update before the next frame must find the same markers, not an
    // empty list.
    m_labelledMarkers = m_incomingLabelledMarkers;
}

void NatNetManager::Disconnect()
{
    // The client itself is kept, so Connect can be called again without another Initialise.
    if (m_client)
        m_client->Disconnect();
    m_connected = false;
}

void NatNetManager::Shutdown()
{
    // Makes a repeated call harmless, such as the destructor's after an explicit Shutdown.
    if (!m_library || !m_initialised)
        return;
    // No frame callback runs once the client has disconnected.
    if (m_client)
        m_client->Disconnect();
    m_connected = false;
    m_client.reset();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_serverDescription.reset();
    }
    // Released after the client, which it created, and after frames have stopped, since TakeFrame
    // decodes marker ids through it.
    m_library.reset();
    m_initialised = false;
}

std::string NatNetManager::FormatLogLine(int32_t level, const char* text)
{
    // Levels 0 and 1 give an empty line, which OnLog does not print.
    if (level < 2)
        return {};
    const char* tag = " [?????]";
    switch (level)
    {
    case 2:
        tag = "  [INFO]";
        break;
    case 3:
        tag = "  [WARN]";
        break;
    case 4:
        tag = " [ERROR]";
        break;
    default:
        break;
    }
    // Level 3 with the text "slow" gives "[NatNetLib]  [WARN]: slow" between two line breaks. The
    // tags are all eight characters wide, so the messages line up; a null text counts as empty.
    return std::string("\n[NatNetLib]") + tag + ": " + (text ? text : "") + "\n";
}

void NatNetManager::OnLog(int32_t level, const char* text)
{
    const std::string line = FormatLogLine(level, text);
    if (!line.empty())
        std::fputs(line.c_str(), stdout);
}

void NatNetManager::OnServerDiscovered(const Lib::DiscoveredServer& server, void* user)
{
    // The pointer is the one Discover passed when it started the discovery.
    auto* self = static_cast<NatNetManager*>(user);
    std::lock_guard<std::mutex> guard(self->m_lock);
    self->m_discoveredServers.push_back(server);
}

void NatNetManager::OnFrame(const Lib::FrameOfMocapData& frame, void* user)
{
    static_cast<NatNetManager*>(user)->TakeFrame(frame);
}

void NatNetManager::TakeFrame(const Lib::FrameOfMocapData& frame)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Shutdown clears both, and the description is first made while connecting; a frame outside
    // that span is dropped.
    if (!m_client || !m_serverDescription)
        return;
    for (const Lib::FrameRigidBody& tracked : frame.rigidBodies)
    {
        // A body that lost tracking keeps its last pending pose and does not jump to whatever this
        // frame holds for it.
        if (!(tracked.params & Lib::kRigidBodyTrackingValid))
            continue;
        for (MotiveRigidBody& body : m_rigidBodies)
        {
            // The search goes on after a match, so every listed body with this id gets the pose.
            // An id not in the list changes nothing.
            if (body.m_id != tracked.id)
                continue;
            body.m_pendingPosition = Vector3(tracked.x, tracked.y, tracked.z);
            body.m_pendingOrientation = Quaternion(tracked.qx, tracked.qy, tracked.qz, tracked.qw);
        }
    }
    for (const Lib::FrameMarkerSet& received : frame.markerSets)
    {
        for (MotiveMarkerSet& set : m_markerSets)
        {
            if (set.m_name != received.name)
                continue;
            // The shorter list decides: with 5 known markers and 3 received, markers 0 to 2 move
            // and the last two keep their pending positions.
            const size_t count = std::min(set.m_markers.size(), received.markers.size());
            for (size_t j = 0; j < count; ++j)
            {
                const std::array<float, 3>& p = received.markers[j];
                set.m_markers[j].m_pendingPosition = Vector3(p[0], p[1], p[2]);
            }
        }
    }
    // Unlike bodies and marker sets, labelled markers are replaced as a whole, so one missing from
    // this frame disappears at the next Update.
    m_incomingLabelledMarkers.clear();
    for (const Lib::FrameLabeledMarker& marker : frame.labeledMarkers)
    {
        int32_t modelId = 0;
        int32_t markerId = 0;
        // One received id holds both numbers. The stored record takes the marker's first and the
        // model's second, the reverse of the order here.
        m_library->DecodeID(marker.id, modelId, markerId);
        m_incomingLabelledMarkers.push_back(MotiveLabelledMarker{markerId, modelId, marker.x, marker.y, marker.z,
                                                                 marker.size, marker.params, marker.residual});
    }
}

} // namespace Halvenmark::Core

#undef NATNET_REPORT
