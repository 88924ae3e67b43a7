#pragma once

#include <cstdint>

namespace Halvenmark::Core {
class SoundLevelHistory;
}

namespace Halvenmark::FXBase {
class Node;
class Resource;
} // namespace Halvenmark::FXBase

namespace Halvenmark::FwdFX {

// The sound analysis a sound-driven node reads: its own "Sound" resource's,
// else that of the first sound its scene plays. `startTime` is the frame the
// analysis starts at on the node's timeline (0 for a resource of its own).
const Core::SoundLevelHistory* FindSceneSoundAnalysis(const FXBase::Node& node, FXBase::Resource* ownSound,
                                                      int32_t& startTime);

} // namespace Halvenmark::FwdFX
