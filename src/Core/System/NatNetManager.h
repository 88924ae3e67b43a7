#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Platform/NatNet/NatNetLibrary.h"

namespace Halvenmark::Core {

// A named marker of a marker set: the position the nodes read and the one
// the frame callback last wrote.
struct MotiveMarker
{
    std::string m_name;
    Vector3 m_position;
    Vector3 m_pendingPosition;
};

struct MotiveMarkerSet
{
    std::string m_name;
    // In the order of the server's description.
    std::vector<MotiveMarker> m_markers;
};

// A marker of a rigid body's description.
struct MotiveRigidBodyMarker
{
    int32_t m_index = 0;
    int32_t m_requiredLabel = 0;
    Vector3 m_position;
};

struct MotiveRigidBody
{
    std::string m_name;
    int32_t m_id = 0;
    int32_t m_parentId = 0;
    Vector3 m_offset;
    Vector3 m_position;
    Quaternion m_orientation;
    Vector3 m_pendingPosition;
    Quaternion m_pendingOrientation;
    std::vector<MotiveRigidBodyMarker> m_markers;
};

struct MotiveLabelledMarker
{
    int32_t m_markerId = 0;
    int32_t m_modelId = 0;
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_z = 0.0f;
    float m_size = 0.0f;
    int16_t m_parameters = 0;
    float m_residual = 0.0f;
};

// The client of a motion-capture tracking server: connects (by address or
// by discovery), reads the server's rigid bodies and marker sets, takes
// frames on the library's thread and publishes their poses, marker
// positions and labelled markers to the main thread once a frame.
//
// One manager serves the process at a time: the newest registers itself
// and the one before it takes over again when it is destroyed. The render
// device publishes through Update while the manager is initialised.
class NatNetManager
{
public:
    using Library = Platform::NatNet::Library;
    using LibraryLoader = std::function<std::unique_ptr<Library>(const std::string& name)>;
    // Blocks the caller while discovery looks for servers.
    using DiscoveryWait = std::function<void(std::chrono::milliseconds)>;

    static constexpr const char* kLibraryName = "NatNetLib.dll";
    // The system's answer when a runtime library cannot be loaded.
    static constexpr int32_t kErrorLibraryNotFound = 1114;
    static constexpr std::chrono::milliseconds kDiscoveryTime{5000};

    explicit NatNetManager(LibraryLoader loader = Platform::NatNet::LoadNatNetLibrary,
                           DiscoveryWait wait = SleepFor);
    ~NatNetManager();
    NatNetManager(const NatNetManager&) = delete;
    NatNetManager& operator=(const NatNetManager&) = delete;

    static NatNetManager* GetInstance() { return InstanceSlot(); }

    // 0, also when already initialised; kErrorLibraryNotFound when the
    // library cannot be loaded (the manager stays uninitialised and may try
    // again).
    int32_t Initialise();
    // False at once without a client or while connected. An empty server
    // address looks for a server first.
    bool Connect(const std::string& serverAddress, const std::string& localAddress, int32_t port);
    // Main thread, once a frame: the frame callback's pending values become
    // the current ones.
    void Update();
    void Disconnect();
    void Shutdown();

    bool IsInitialised() const { return m_initialised; }
    bool IsConnected() const { return m_connected; }
    const std::string& GetVersion() const { return m_version; }
    const std::string& GetServerAddress() const { return m_serverAddress; }
    int32_t GetPort() const { return m_port; }
    float GetMocapFrameRate() const { return m_mocapFrameRate; }
    int32_t GetAnalogSamplesPerFrame() const { return m_analogSamplesPerFrame; }
    const std::vector<MotiveMarkerSet>& GetMarkerSets() const { return m_markerSets; }
    const std::vector<MotiveRigidBody>& GetRigidBodies() const { return m_rigidBodies; }
    const std::vector<MotiveLabelledMarker>& GetLabelledMarkers() const { return m_labelledMarkers; }

    // The library's log line as it is printed: empty for the levels below 2.
    static std::string FormatLogLine(int32_t level, const char* text);

private:
    static NatNetManager*& InstanceSlot();
    static void SleepFor(std::chrono::milliseconds time);
    static void OnLog(int32_t level, const char* text);
    static void OnServerDiscovered(const Platform::NatNet::DiscoveredServer& server, void* user);
    static void OnFrame(const Platform::NatNet::FrameOfMocapData& frame, void* user);

    void TakeFrame(const Platform::NatNet::FrameOfMocapData& frame);
    void Discover(Platform::NatNet::ConnectParams& params);
    bool ReadServerDescription();
    void RequestServerRates();
    bool ReadDataDescriptions();

    LibraryLoader m_loader;
    DiscoveryWait m_wait;
    NatNetManager* m_previous = nullptr;

    std::unique_ptr<Library> m_library;
    bool m_initialised = false;
    bool m_connected = false;
    std::string m_version;
    std::string m_serverAddress;
    int32_t m_port = 0;
    float m_mocapFrameRate = 0.0f;
    int32_t m_analogSamplesPerFrame = 0;
    std::unique_ptr<Platform::NatNet::Client> m_client;

    // Guards what the library's threads write: the pending values, the
    // incoming labelled markers, the discovered servers, and the lists'
    // shapes while Connect rebuilds them.
    std::mutex m_lock;
    std::unique_ptr<Platform::NatNet::ServerDescription> m_serverDescription;
    std::vector<MotiveMarkerSet> m_markerSets;
    std::vector<MotiveRigidBody> m_rigidBodies;
    std::vector<MotiveLabelledMarker> m_labelledMarkers;
    std::vector<MotiveLabelledMarker> m_incomingLabelledMarkers;
    std::vector<Platform::NatNet::DiscoveredServer> m_discoveredServers;
};

} // namespace Halvenmark::Core
