#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The motion-capture streaming client library: a runtime loaded by name,
// with a client object that connects to a tracking server, answers
// requests and delivers frames on a thread of its own. The records below
// carry only what its caller reads.
namespace Halvenmark::Platform::NatNet {

// 0 is success; any other value is the library's failure code.
using ErrorCode = int32_t;
constexpr ErrorCode kErrorOk = 0;

enum ConnectionType : int32_t
{
    kConnectionMulticast = 0,
    kConnectionUnicast = 1,
};

enum DataDescriptionType : int32_t
{
    kDescriptionMarkerSet = 0,
    kDescriptionRigidBody = 1,
};

// Bit 0 of a frame rigid body's parameters: the body was tracked.
constexpr int16_t kRigidBodyTrackingValid = 0x01;

struct ConnectParams
{
    int32_t connectionType = kConnectionMulticast;
    // 0 takes the library's default.
    int32_t serverCommandPort = 0;
    int32_t serverDataPort = 0;
    std::string serverAddress;
    std::string localAddress;
    // Empty: none.
    std::string multicastAddress;
};

struct ServerDescription
{
    bool hostPresent = false;
};

// One server found by discovery.
struct DiscoveredServer
{
    std::array<uint8_t, 4> multicastAddress = {};
    bool multicast = false;
    uint16_t commandPort = 0;
    uint16_t dataPort = 0;
    std::string serverAddress;
    std::string localAddress;
};

struct MarkerSetDescription
{
    std::string name;
    std::vector<std::string> markerNames;
};

struct RigidBodyDescription
{
    std::string name;
    int32_t id = 0;
    int32_t parentId = -1;
    float offset[3] = {};
    int32_t markerCount = 0;
    // Either may be absent (empty) even when the count is positive.
    std::vector<std::array<float, 3>> markerPositions;
    std::vector<int32_t> markerRequiredLabels;
};

struct DataDescription
{
    int32_t type = kDescriptionMarkerSet;
    MarkerSetDescription markerSet;
    RigidBodyDescription rigidBody;
};

struct DataDescriptions
{
    std::vector<DataDescription> descriptions;
};

struct FrameRigidBody
{
    int32_t id = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float qx = 0.0f, qy = 0.0f, qz = 0.0f, qw = 1.0f;
    int16_t params = 0;
};

struct FrameMarkerSet
{
    std::string name;
    std::vector<std::array<float, 3>> markers;
};

struct FrameLabeledMarker
{
    // Composite: model and marker id, taken apart by DecodeID.
    int32_t id = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float size = 0.0f;
    int16_t params = 0;
    float residual = 0.0f;
};

struct FrameOfMocapData
{
    std::vector<FrameRigidBody> rigidBodies;
    std::vector<FrameMarkerSet> markerSets;
    std::vector<FrameLabeledMarker> labeledMarkers;
};

using LogCallback = void (*)(int32_t level, const char* text);
// Called on the library's thread, once per server found.
using DiscoveryCallback = void (*)(const DiscoveredServer& server, void* user);
// Called on the library's thread, once per frame received.
using FrameCallback = void (*)(const FrameOfMocapData& frame, void* user);

class Client
{
public:
    virtual ~Client() = default;
    virtual void SetFrameReceivedCallback(FrameCallback callback, void* user) = 0;
    virtual ErrorCode Connect(const ConnectParams& params) = 0;
    virtual ErrorCode GetServerDescription(ServerDescription& description) = 0;
    // The response stays valid until the next request.
    virtual ErrorCode SendMessageAndWait(const char* request, const void*& response, int32_t& responseSize) = 0;
    // Hands out a list that FreeDescriptions gives back.
    virtual ErrorCode GetDataDescriptionList(DataDescriptions*& descriptions) = 0;
    // After it returns no frame callback runs.
    virtual void Disconnect() = 0;
};

// A running discovery; discovery stops, and its callback is no longer
// called, when this is destroyed.
class ServerDiscovery
{
public:
    virtual ~ServerDiscovery() = default;
};

class Library
{
public:
    virtual ~Library() = default;
    virtual void GetVersion(uint8_t (&version)[4]) = 0;
    virtual void SetLogCallback(LogCallback callback) = 0;
    virtual ErrorCode CreateAsyncServerDiscovery(std::unique_ptr<ServerDiscovery>& discovery,
                                                 DiscoveryCallback callback, void* user) = 0;
    virtual std::unique_ptr<Client> CreateClient() = 0;
    virtual void FreeDescriptions(DataDescriptions* descriptions) = 0;
    virtual void DecodeID(int32_t compositeId, int32_t& modelId, int32_t& markerId) = 0;
};

// Loads the runtime library by name; null when it is not there. On this
// platform no such library exists.
std::unique_ptr<Library> LoadNatNetLibrary(const std::string& libraryName);

} // namespace Halvenmark::Platform::NatNet
