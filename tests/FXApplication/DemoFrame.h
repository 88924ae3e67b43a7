// The picture the built-in demo must show at a captured frame, computed from
// the numbers its project and its build-time cube are made from: the cube
// turning under the camera's perspective, each face its texture's colour
// times the directional light's Lambert term, over the sky a skybox shows
// from a picture of one colour; above it the title, and in the lower left
// the four-quarter picture, slid to the right by a modifier as the
// timeline runs; right of the cube an orange disc, lifted by a script as
// the layer's time runs, and above it a ball
// meshed from a distance graph; left of it the picture again through a
// mirroring video chain on a plane; below the disc a thick line drawn by
// a line renderer from a lines node; and the whole frame warmed by a tint
// post effect, after a frame delay and a slit scan that shows each of its
// thirty columns from the third on one frame before the column left of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ScreenMath.h"

namespace Halvenmark::FXApplication::Testing {

constexpr uint32_t kDemoWidth = 640;
constexpr uint32_t kDemoHeight = 360;

struct DemoExpectation
{
    bool known = false;  // false on the band along the cube's edges
    bool covered = false; // the cube, not the background
    bool lit = false;     // a face the light reaches
    bool meshed = false;  // the meshed ball, not the background
    bool video = false;   // the plane showing the video chain
    bool sky = false;     // nothing in front of the skybox
    bool line = false;    // the line renderer's segment over the sky
    bool disc = false;    // the disc the script lifts
    uint8_t rgba[4] = {};
};

// The frame whose scene column x of captured frame `frame` shows: the post
// chain delays the frame and shows part of it from a frame before.
int DemoShownFrame(int frame, uint32_t x);

// The expected pixel (x, y) of frame `frame` of an automated run.
DemoExpectation ExpectedDemoPixel(int frame, uint32_t x, uint32_t y);

// Where the sliding picture lies in the scene frame `frame` shows before
// the slit scan (DemoShownFrame gives each column's own), and the bounds
// the title's letters stay inside.
Box DemoImageBox(int frame);
Box DemoTitleBox();

struct DemoFrameResult
{
    size_t wrong = 0;
    size_t imageChecked = 0; // pixels of the picture compared
    size_t titlePixels = 0;  // pixels inside the title's bounds that are not background
    size_t covered = 0;
    size_t lit = 0;
    size_t meshed = 0; // pixels of the meshed ball compared
    size_t video = 0;  // pixels of the video plane compared
    size_t sky = 0;    // pixels of the sky compared
    size_t line = 0;   // pixels of the line compared
    size_t disc = 0;   // pixels of the disc compared
    std::vector<std::string> firstWrong; // the first few, described
};

// Compares a 640 x 360 RGBA capture with the expected frame: 2/255 per
// channel, 3/255 on lit faces, a 2-pixel band along every edge of the cube
// left out; the picture's pixels within 2/255 of it, those its edge cuts
// through left out; inside the title's bounds (widened by 2 pixels) the
// letters are counted, not compared.
DemoFrameResult CompareDemoFrame(const uint8_t* rgba, int frame);

} // namespace Halvenmark::FXApplication::Testing
