#pragma once

#include <cstdint>
#include <string>

namespace Halvenmark::VideoProcessor {

// The processor's side of the channel: it opens the channel named on its
// command line, answers the start message (or the codec-list query), hands
// every frame block to the output and completes the output at the end
// marker. The result is the process's exit code (FXBase::VideoProcessMessages).
//
// A block is acknowledged only once it has been handled; a processor that
// cannot go on exits without acknowledging, so the exporter learns of the
// failure at its next wait. While waiting for data it watches the exporter:
// when that process is gone, nothing more can come.
int RunVideoProcessor(const std::string& channelName);

} // namespace Halvenmark::VideoProcessor
