#pragma once

// Shared by the two civetweb servers of this folder only.

#include <cstdint>
#include <string>

struct mg_context;

namespace Halvenmark::Core {

// Stops a civetweb server without waiting out its accept loop's two-second
// poll: the listening port is touched until the server has seen its stop
// request. The address 0.0.0.0 is touched on 127.0.0.1.
void StopHttpServer(mg_context* context, const std::string& address, int32_t port);

} // namespace Halvenmark::Core
