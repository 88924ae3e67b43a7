/*
 * Defines the preset strings; their order matters, since kDefaultResolutionPreset (11,
 * "1920x1080") and kDefaultAspectPreset (0, "4:3") select entries by index.
 */
#include "Core/System/DisplayPresets.h"

namespace Halvenmark::Core {

const std::string ResolutionPresets[kNumResolutionPresets] = {
    "<Desktop>", "640x480",   "800x600",   "1024x768",  "1280x720",  "1280x800",  "1280x1024",
    "1400x1050", "1440x900",  "1600x1200", "1680x1050", "1920x1080", "1920x1200", "1024x384",
    "2048x768",  "2560x720",  "1280x360",  "2560x1024", "1280x512",  "1080x1920", "720x1280",
};

const std::string AspectPresets[kNumAspectPresets] = {"4:3", "16:9", "16:10", "5:4", "2x4:3"};

} // namespace Halvenmark::Core
