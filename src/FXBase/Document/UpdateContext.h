#pragma once

#include <cstdint>

namespace Halvenmark::FXBase {

// The argument of every Update of scenes, layers and nodes. Senders fill the
// four times with the same value; property modifiers get a context with only
// time set.
struct UpdateContext
{
    double time = 0.0;
    double documentTime = 0.0;
    double secondTime = 0.0;
    double secondDocumentTime = 0.0;
    // The frame step in seconds.
    double deltaTime = 0.0;
    bool skipNodes = false;
    int32_t stepIndex = 0;
};

} // namespace Halvenmark::FXBase
