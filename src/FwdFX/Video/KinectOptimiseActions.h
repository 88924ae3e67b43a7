#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "FXBase/Resource/FileDialog.h"

// The two actions that write an optimised ".kinect" recording, which the
// Kinect source and the Kinect stream exporter both offer, and the file
// chooser request they ask the host with.
namespace Halvenmark::FwdFX::KinectOptimiseActions {

inline constexpr const char* kFullRate = "Optimise Kinect Sequence";
inline constexpr const char* kHalfRate = "Optimise Kinect Sequence (Half FPS)";

inline bool IsAction(const std::string& action)
{
    return action == kFullRate || action == kHalfRate;
}

// The three flag bytes of an action's button: both actions set the first
// alone; any other name has none.
inline std::array<uint8_t, 3> Flags(const std::string& action)
{
    if (!IsAction(action))
        return {0, 0, 0};
    return {1, 0, 0};
}

// A ".kinect" file to write: the action makes it, so it need not exist, and
// choosing an existing one asks first.
inline FXBase::FileDialogRequest SaveRequest()
{
    FXBase::FileDialogRequest request;
    request.title = "Kinect Stream Files";
    request.filters = {{"Kinect Stream Files (*.kinect)", "*.kinect"}, {"All Files (*.*)", "*.*"}};
    request.defaultExtension = ".kinect";
    request.mustExist = false;
    request.overwritePrompt = true;
    return request;
}

} // namespace Halvenmark::FwdFX::KinectOptimiseActions
