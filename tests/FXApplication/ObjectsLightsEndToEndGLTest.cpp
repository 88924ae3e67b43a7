// Objects, materials, cameras and lights as a whole, seen from outside: the
// built player plays the objects-and-lights project
// (tests/fixtures/objects-lights, packed at build time) and each captured
// frame is compared with the picture computed here from the project's
// numbers: through the orthographic camera, the unlit red cube, the ground
// plane's texture lit by the directional light (Lambert's N.L as the
// forward path computes it) and the area light's visible surface in the
// light's colour, over the root's background.
#include <array>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedRuns.h"
#include "SceneMath.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXApplication {
namespace {

using Testing::Dot;
using Testing::Rotation;
using Testing::ToByte;
using Testing::V3;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr double kAspect = double(kWidth) / kHeight;
constexpr double kEdgeBand = 2.0;

// The project's numbers (tests/fixtures/objects-lights/objects-lights.script
// and the sizes and colours its build step writes).
constexpr double kBackground[3] = {0.05, 0.05, 0.10};
const V3 kCameraPosition{0.0, 5.0, -6.0};
constexpr double kCameraPitch = 0.694738;
constexpr double kCameraZoom = 0.4;
constexpr double kLightHeading = 0.3;
constexpr double kLightPitch = 1.0;
constexpr double kGroundHalfSize = 3.0;
constexpr double kGroundTexel[3] = {200.0 / 255.0, 190.0 / 255.0, 170.0 / 255.0};
// The cube of half size 1 scaled by a half, resting on the ground.
const V3 kCubeMin{-0.5, 0.0, -0.5};
const V3 kCubeMax{0.5, 1.0, 0.5};
constexpr double kCubeColour[3] = {1.0, 0.0, 0.0};
// The area light: a wall in its local xy plane of half extents its scale,
// drawn in its colour times its brightness.
const V3 kAreaCentre{-1.8, 1.2, 1.0};
constexpr double kAreaHalfX = 0.8;
constexpr double kAreaHalfY = 0.6;
constexpr double kAreaColour[3] = {0.9 * 0.6, 0.8 * 0.6, 0.3 * 0.6};

struct Expectation
{
    bool known = false;
    bool lit = false;
    uint8_t rgba[4] = {0, 0, 0, 255};
};

struct Ray
{
    V3 origin, direction;
};

struct Hit
{
    double t = 1e30;
    const double* colour = nullptr;
    double lambert = 1.0; // the light reaching a lit surface, 1 for unlit ones
    bool lit = false;
};

// The orthographic camera: an image 2 / zoom high, the output's aspect
// wide, rays parallel to the camera's forward axis.
class OrthographicView
{
public:
    OrthographicView() : m_axes(Rotation(kCameraPitch, 0.0)) {}

    Ray RayThrough(double px, double py) const
    {
        const double height = 2.0 / kCameraZoom, width = height * kAspect;
        const double xn = px / kWidth * 2.0 - 1.0, yn = 1.0 - py / kHeight * 2.0;
        return {kCameraPosition + m_axes[0] * (xn * width * 0.5) + m_axes[1] * (yn * height * 0.5), m_axes[2]};
    }
    std::array<double, 2> Project(V3 p) const
    {
        const double height = 2.0 / kCameraZoom, width = height * kAspect;
        const V3 v = p - kCameraPosition;
        const double xn = Dot(v, m_axes[0]) / (width * 0.5), yn = Dot(v, m_axes[1]) / (height * 0.5);
        return {(xn + 1.0) * 0.5 * kWidth, (1.0 - yn) * 0.5 * kHeight};
    }

private:
    std::array<V3, 3> m_axes;
};

void HitBox(const Ray& ray, Hit& hit)
{
    const double o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const double lo[3] = {kCubeMin.x, kCubeMin.y, kCubeMin.z}, hi[3] = {kCubeMax.x, kCubeMax.y, kCubeMax.z};
    double enter = -1e30, leave = 1e30;
    for (int a = 0; a < 3; ++a)
    {
        if (std::fabs(d[a]) < 1e-12)
        {
            if (o[a] < lo[a] || o[a] > hi[a])
                return;
            continue;
        }
        double t0 = (lo[a] - o[a]) / d[a], t1 = (hi[a] - o[a]) / d[a];
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
    }
    if (enter <= leave && enter > 0.0 && enter < hit.t)
        hit = {enter, kCubeColour, 1.0, false};
}

void HitGround(const Ray& ray, const V3& toLight, Hit& hit)
{
    if (std::fabs(ray.direction.y) < 1e-12)
        return;
    const double t = -ray.origin.y / ray.direction.y;
    const V3 p = ray.origin + ray.direction * t;
    if (t > 0.0 && t < hit.t && std::fabs(p.x) <= kGroundHalfSize && std::fabs(p.z) <= kGroundHalfSize)
        hit = {t, kGroundTexel, std::max(0.0, toLight.y), true};
}

void HitAreaSurface(const Ray& ray, Hit& hit)
{
    if (std::fabs(ray.direction.z) < 1e-12)
        return;
    const double t = (kAreaCentre.z - ray.origin.z) / ray.direction.z;
    const V3 p = ray.origin + ray.direction * t;
    if (t > 0.0 && t < hit.t && std::fabs(p.x - kAreaCentre.x) <= kAreaHalfX &&
        std::fabs(p.y - kAreaCentre.y) <= kAreaHalfY)
        hit = {t, kAreaColour, 1.0, false};
}

// The outlines of everything drawn, as 3D segments.
std::vector<std::array<V3, 2>> Outlines()
{
    std::vector<std::array<V3, 2>> segments;
    const auto boxCorner = [](int i) {
        return V3{i & 1 ? kCubeMax.x : kCubeMin.x, i & 2 ? kCubeMax.y : kCubeMin.y, i & 4 ? kCubeMax.z : kCubeMin.z};
    };
    for (int i = 0; i < 8; ++i)
        for (int bit : {1, 2, 4})
            if (!(i & bit))
                segments.push_back({boxCorner(i), boxCorner(i | bit)});
    const auto quad = [&](const std::array<V3, 4>& c) {
        for (int i = 0; i < 4; ++i)
            segments.push_back({c[i], c[(i + 1) % 4]});
    };
    const double g = kGroundHalfSize;
    quad({V3{-g, 0, -g}, V3{-g, 0, g}, V3{g, 0, g}, V3{g, 0, -g}});
    const V3 a = kAreaCentre;
    quad({V3{a.x - kAreaHalfX, a.y - kAreaHalfY, a.z}, V3{a.x - kAreaHalfX, a.y + kAreaHalfY, a.z},
          V3{a.x + kAreaHalfX, a.y + kAreaHalfY, a.z}, V3{a.x + kAreaHalfX, a.y - kAreaHalfY, a.z}});
    return segments;
}

class ExpectedFrame
{
public:
    ExpectedFrame() : m_toLight(Rotation(kLightPitch, kLightHeading)[2] * -1.0)
    {
        for (const auto& segment : Outlines())
            m_outlines.push_back({m_view.Project(segment[0]), m_view.Project(segment[1])});
    }

    Expectation At(uint32_t x, uint32_t y) const
    {
        Expectation e;
        const double px = x + 0.5, py = y + 0.5;
        e.known = true;
        for (const auto& segment : m_outlines)
            if (Testing::SegmentDistance(px, py, segment[0], segment[1]) < kEdgeBand)
                e.known = false;
        const Ray ray = m_view.RayThrough(px, py);
        Hit hit;
        HitBox(ray, hit);
        HitGround(ray, m_toLight, hit);
        HitAreaSurface(ray, hit);
        const double* colour = hit.colour ? hit.colour : kBackground;
        e.lit = hit.lit;
        for (int c = 0; c < 3; ++c)
            e.rgba[c] = ToByte(colour[c] * hit.lambert);
        return e;
    }

private:
    OrthographicView m_view;
    V3 m_toLight;
    std::vector<std::array<std::array<double, 2>, 2>> m_outlines;
};

// 2/255 a channel, 3/255 where lit, the bands along the outlines left out.
size_t CountWrongPixels(const std::vector<uint8_t>& pixels, const ExpectedFrame& expected)
{
    size_t wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const Expectation e = expected.At(x, y);
            if (!e.known)
                continue;
            const uint8_t* got = &pixels[(size_t(y) * kWidth + x) * 4];
            const int tolerance = e.lit ? 3 : 2;
            bool off = false;
            for (int c = 0; c < 4; ++c)
                off = off || std::abs(int(got[c]) - int(e.rgba[c])) > tolerance;
            if (off && ++wrong <= 4)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(got[0]) << ", " << int(got[1]) << ", "
                              << int(got[2]) << ", " << int(got[3]) << "; expected " << int(e.rgba[0]) << ", "
                              << int(e.rgba[1]) << ", " << int(e.rgba[2]) << ", " << int(e.rgba[3]);
        }
    return wrong;
}

// The first frame of an automated run shows the project at 1/30 s.
constexpr int kFrames[] = {0};

TEST(ObjectsLightsEndToEndGLTest, TheComputedFrameHoldsEveryObject)
{
    const ExpectedFrame expected;
    // The cube in the middle, the area surface to the upper left, lit
    // ground around both, background in the corner.
    EXPECT_EQ(expected.At(320, 150).rgba[0], 255);
    EXPECT_TRUE(expected.At(400, 250).lit);
    EXPECT_EQ(expected.At(190, 60).rgba[0], ToByte(kAreaColour[0]));
    EXPECT_FALSE(expected.At(2, 2).lit);
}

TEST(ObjectsLightsEndToEndGLTest, PlayedFramesMatchTheComputedPicture)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const ExpectedFrame expected;
    for (const Testing::CapturedRun& run :
         Testing::CaptureFrames(HM_OBJECTS_LIGHTS_ARCHIVE, {std::begin(kFrames), std::end(kFrames)}, folder.Path()))
    {
        SCOPED_TRACE("frame " + std::to_string(run.frame));
        ASSERT_EQ(run.exitCode, 0);
        const std::vector<uint8_t> pixels =
            Testing::ReadRgbaCapture(run.folder + "/objects-lights.png", kWidth, kHeight);
        ASSERT_FALSE(pixels.empty());
        EXPECT_EQ(CountWrongPixels(pixels, expected), 0u);
    }
}

} // namespace
} // namespace Halvenmark::FXApplication
