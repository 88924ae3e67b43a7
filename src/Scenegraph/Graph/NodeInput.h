#pragma once

#include "Core/System/NodeInput.h"

namespace Halvenmark::Scenegraph {

// The plain input that scene-graph node classes declare ("Target Node",
// "Included Objects" ...): a named link with a connection limit and optional
// accepted type primes.
class NodeInput : public Core::NodeInput
{
public:
    NodeInput(const char* name, int32_t connectionLimit) : Core::NodeInput(name, connectionLimit) {}
};

} // namespace Halvenmark::Scenegraph
