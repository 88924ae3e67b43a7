#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The depth streaming client library: a library loaded by name at run time
// whose entry points are looked up by name. The shapes below are those its
// client relies on; a client handle of 0 means none.
namespace Halvenmark::Platform::DepthCamera {

using SvsClient = uint64_t;
using SvsCreateClient = SvsClient (*)();
using SvsDeleteClient = void (*)(SvsClient client);
// Non-zero when connected; the third argument is the library's own.
using SvsInit = int32_t (*)(SvsClient client, uint16_t port, int32_t option);
// Returns when the next frame is there (or the library gives up waiting).
using SvsWaitForFrame = void (*)(SvsClient client);
// 1 for a depth frame.
using SvsGetStreamType = int32_t (*)(SvsClient client);
using SvsGetStreamSize = uint16_t (*)(SvsClient client);
// Fills width x height 16-bit values.
using SvsGetDepthFrame = void (*)(SvsClient client, uint16_t* buffer);
using SvsFindServers = uint16_t (*)(SvsClient client);
using SvsGetServerText = const char* (*)(SvsClient client, int32_t server);
using SvsGetServerPort = uint16_t (*)(SvsClient client, int32_t server);

constexpr int32_t kSvsStreamDepth = 1;
constexpr int32_t kSvsInitOption = 100;

// The entry points, in the order they are looked up.
constexpr const char* kSvsFunctionNames[] = {
    "svs_create_client",         "svs_delete_client",
    "svs_init",                  "svs_wait_for_frame",
    "svs_get_stream_width",      "svs_get_stream_height",
    "svs_get_depth_pixel",       "svs_get_stream_intrinsics",
    "svs_get_stream_intrinsic_values", "svs_get_stream_timestamp",
    "svs_find_servers",          "svs_get_server_host_name",
    "svs_get_server_ip",         "svs_get_server_port",
    "svs_get_server_version",    "svs_get_client_version",
    "svs_get_stream_type",       "svs_get_depth_frame",
    "svs_get_depth_frame_pointer", "svs_send_server_command",
};
constexpr int32_t kSvsFunctionCount = int32_t(sizeof(kSvsFunctionNames) / sizeof(kSvsFunctionNames[0]));

class StreamerClientLibrary
{
public:
    virtual ~StreamerClientLibrary() = default;
    // The entry point of that name, null when the library has none.
    virtual void* FindFunction(const char* name) = 0;
};

// Loads the library by name; null when it is not there. On this platform no
// such library exists.
std::unique_ptr<StreamerClientLibrary> LoadStreamerClientLibrary(const std::string& libraryName);

} // namespace Halvenmark::Platform::DepthCamera
