// The picture the built-in demo must show at a captured frame, computed from
// the numbers its project and its build-time cube are made from: the cube
// turning under the camera's perspective, each face its texture's colour
// times the directional light's Lambert term, over the root's background.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Halvenmark::FXApplication::Testing {

constexpr uint32_t kDemoWidth = 640;
constexpr uint32_t kDemoHeight = 360;

struct DemoExpectation
{
    bool known = false;  // false on the band along the cube's edges
    bool covered = false; // the cube, not the background
    bool lit = false;     // a face the light reaches
    uint8_t rgba[4] = {};
};

// The expected pixel (x, y) of frame `frame` of an automated run.
DemoExpectation ExpectedDemoPixel(int frame, uint32_t x, uint32_t y);

struct DemoFrameResult
{
    size_t wrong = 0;
    size_t covered = 0;
    size_t lit = 0;
    std::vector<std::string> firstWrong; // the first few, described
};

// Compares a 640 x 360 RGBA capture with the expected frame: 2/255 per
// channel, 3/255 on lit faces, a 2-pixel band along every edge of the cube
// left out.
DemoFrameResult CompareDemoFrame(const uint8_t* rgba, int frame);

} // namespace Halvenmark::FXApplication::Testing
