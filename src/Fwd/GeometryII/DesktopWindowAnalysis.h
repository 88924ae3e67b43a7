#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/DesktopCapture/DesktopCapture.h"

namespace Halvenmark::Fwd {

using DesktopRect = Platform::DesktopCapture::ScreenRect;

// One accepted window of a desktop snapshot.
struct DesktopWindowRecord
{
    // Clamped to non-negative coordinates and cut by every ancestor.
    DesktopRect m_clipped;
    // Clamped to non-negative coordinates.
    DesktopRect m_window;
    // Position in the enumeration; lower is nearer.
    uint32_t m_zIndex = 0;
    // Desktop pixels the window owns once nearer windows have covered it.
    uint32_t m_visiblePixels = 0;
};

// A window of the enumeration as the desktop's queries answered it: a window
// that vanished while it was asked about is one that is not shown.
struct DesktopWindowEntry
{
    bool m_visible = false;
    DesktopRect m_rect;
    // The rectangles up the parent chain, nearest first.
    std::vector<DesktopRect> m_ancestorRects;
    std::string m_text;
};

// Per label: its random depth fraction and step, its pixels and their box.
struct DesktopLabel
{
    float m_fraction = 0.0f;
    uint32_t m_step = 0;
    uint32_t m_pixelCount = 0;
    uint32_t m_minColumn = 10000;
    uint32_t m_minRow = 10000;
    uint32_t m_maxColumn = 0;
    uint32_t m_maxRow = 0;
    float m_extrusion = 0.0f;
};

// The analysis of one snapshot. Per-pixel buffers are width x height in the
// snapshot's row order (row 0 is the bottom row of the screen); the box mesh
// is in the same bottom-up pixel units.
struct DesktopAnalysis
{
    static constexpr uint32_t kVerticesPerBox = 8;
    static constexpr uint32_t kIndicesPerBox = 36;

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    std::vector<DesktopWindowRecord> m_windows;
    // The windows that got a background colour, and those colours.
    std::vector<DesktopRect> m_analysedRects;
    std::vector<uint32_t> m_analysedColours;
    std::vector<float> m_depth;
    std::vector<int32_t> m_owner;
    std::vector<uint32_t> m_background;
    std::vector<uint32_t> m_foreground;
    std::vector<uint32_t> m_mask;
    std::vector<uint32_t> m_labels;
    std::vector<DesktopLabel> m_labelTable;
    uint32_t m_boxCount = 0;
    std::vector<float> m_positions;  // x, y, z a vertex
    std::vector<uint32_t> m_colours; // 0xAARRGGBB a vertex
    std::vector<float> m_extrusion;  // depth offset, extrusion length a vertex
    std::vector<uint32_t> m_indices;
};

namespace DesktopAnalysisSteps {

constexpr float kEmptyDepth = 1000000.0f;
constexpr uint32_t kNoBackground = 0xFFFFFFFFu;
constexpr uint32_t kBridgeMask = 0x80000000u;
constexpr uint32_t kMinimumVisiblePixels = 100;
constexpr uint32_t kForegroundThreshold = 16;
constexpr uint32_t kHistogramBins = 262144;
constexpr size_t kWindowTextCapacity = 1024;

// The label hash of the depth fractions and steps.
uint32_t LabelHash(uint32_t n);

} // namespace DesktopAnalysisSteps

// The window records, occlusion, background colours, foreground mask,
// labels, depths and the box mesh of a snapshot: `pixels` is the block of
// width x height 0xXXRRGGBB words, bottom row first; `list` the windows in
// enumeration order (descendants before their window, nearer before
// farther). Each accepted window's text and clipped rectangle go to the
// debugger output. False, with nothing built, when the box mesh would not
// fit 32-bit indices.
bool AnalyseDesktopPixels(const uint32_t* pixels, uint32_t width, uint32_t height,
                          const std::vector<DesktopWindowEntry>& list, DesktopAnalysis& out);

} // namespace Halvenmark::Fwd
