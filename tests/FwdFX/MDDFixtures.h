#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Point-cache files written by the tests that read them: the big-endian
// ".mdd" layout from frame times and positions, and a small OBJ object.

namespace Halvenmark::FwdFX::Testing {

struct MDDFrame
{
    float time;
    // x, y, z of every point.
    std::vector<float> points;
};

inline void AppendBigEndian(std::string& out, uint32_t word)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((word >> shift) & 0xFFu));
}

inline void AppendBigEndian(std::string& out, float value)
{
    uint32_t word = 0;
    std::memcpy(&word, &value, sizeof(word));
    AppendBigEndian(out, word);
}

// The bytes of a ".mdd" file of these frames (every frame as many points).
inline std::string MDDBytes(const std::vector<MDDFrame>& frames)
{
    std::string out;
    const uint32_t points = frames.empty() ? 0u : uint32_t(frames.front().points.size() / 3);
    AppendBigEndian(out, uint32_t(frames.size()));
    AppendBigEndian(out, points);
    for (const MDDFrame& frame : frames)
        AppendBigEndian(out, frame.time);
    for (const MDDFrame& frame : frames)
        for (float value : frame.points)
            AppendBigEndian(out, value);
    return out;
}

// A unit square in the z = 0 plane, its corners in this order, as one
// polygon of an OBJ file.
inline const std::vector<float>& SquareCorners()
{
    static const std::vector<float> corners = {-0.5f, -0.5f, 0.0f, -0.5f, 0.5f, 0.0f,
                                               0.5f,  0.5f,  0.0f, 0.5f,  -0.5f, 0.0f};
    return corners;
}

inline std::string SquareObj()
{
    std::string text = "g Square\n";
    const std::vector<float>& c = SquareCorners();
    for (size_t i = 0; i < c.size(); i += 3)
        text += "v " + std::to_string(c[i]) + " " + std::to_string(c[i + 1]) + " " + std::to_string(c[i + 2]) + "\n";
    return text + "f 1 2 3 4\n";
}

} // namespace Halvenmark::FwdFX::Testing
