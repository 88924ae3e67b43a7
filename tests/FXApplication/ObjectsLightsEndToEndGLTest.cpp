// Objects, materials, cameras and lights as a whole, seen from outside: the
// built player plays the objects-and-lights project
// (tests/fixtures/objects-lights, packed at build time) and each captured
// frame is compared with the picture computed here from the project's
// numbers: the cube in the "Material" its overlay links (unlit red, times a
// gradient shading node's ramp along world y), the ground plane's texture lit by the
// directional light (Lambert's N.L as the forward path computes it) and the
// area light's visible surface in the light's colour, over the root's
// background, the drop shadow the cube's top throws onto the ground along
// the light (the ground under it darkened by its alpha), seen through the
// orthographic camera, or through the fisheye
// camera while its keyed "Priority" is the higher; once the colour ramp's
// time has come, its black-to-white gradient previewed over everything.
#include <array>
#include <cstdlib>
#include <future>
#include <iterator>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AutomatedFrameTimes.h"
#include "CapturedRuns.h"
#include "Core/Zip/ZipUtils.h"
#include "D3D11/D3D11TestDevice.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "PathComparison.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "SceneMath.h"
#include "TestSupport/TempFolder.h"
#include "TestPaths.h"

namespace Halvenmark::FXApplication {
namespace {

using Testing::Dot;
using Testing::Rotation;
using Testing::SecondsOfFrame;
using Testing::ToByte;
using Testing::V3;

constexpr uint32_t kOutputWidth = 640;
constexpr uint32_t kOutputHeight = 360;
constexpr double kAspect = double(kOutputWidth) / kOutputHeight;
constexpr double kEdgeBand = 2.0;

// The project's numbers (tests/fixtures/objects-lights/objects-lights.script
// and the sizes and colours its build step writes).
constexpr double kBackground[3] = {0.05, 0.05, 0.10};
const V3 kCameraPosition{0.0, 5.0, -6.0};
constexpr double kCameraPitch = 0.694738;
constexpr double kCameraZoom = 0.4;
// The fisheye camera and the seconds in which its priority, keyed in steps,
// is 2 and beats the orthographic camera's 1.
const V3 kFisheyePosition{0.0, 1.5, -3.0};
constexpr double kFisheyePitch = 0.463648;
constexpr double kFisheyeAngleDegrees = 120.0;
constexpr double kFisheyeFrom = 3.0, kFisheyeUntil = 5.0;
// The colour ramp's segment starts at 5.5 s; it previews its gradient over
// the whole output from then on.
constexpr double kRampFrom = 5.5;
constexpr int kRampTexels = 512;
constexpr double kLightHeading = 0.3;
constexpr double kLightPitch = 1.0;
constexpr double kGroundHalfSize = 3.0;
constexpr double kGroundTexel[3] = {200.0 / 255.0, 190.0 / 255.0, 170.0 / 255.0};
// The cube of half size 1 scaled by a half, resting on the ground.
const V3 kCubeMin{-0.5, 0.0, -0.5};
const V3 kCubeMax{0.5, 1.0, 0.5};
// The linked material's colour, multiplied by the gradient shading node's
// saturate((y - 0) / (1 - 0)) ^ 1 of the world position it shades.
constexpr double kCubeColour[3] = {1.0, 0.0, 0.0};
constexpr double kGradientMin = 0.0, kGradientMax = 1.0, kGradientPower = 1.0;
// The area light: a wall in its local xy plane of half extents its scale,
// drawn in its colour times its brightness.
const V3 kAreaCentre{-1.8, 1.2, 1.0};
constexpr double kAreaHalfX = 0.8;
constexpr double kAreaHalfY = 0.6;
constexpr double kAreaColour[3] = {0.9 * 0.6, 0.8 * 0.6, 0.3 * 0.6};
// The drop shadow: its quad (half extent 1 in its local xy plane) scaled by
// a half and turned flat onto the cube's top, drawn black with alpha 0.5
// from a point 100 units back along the directional light.
const V3 kShadowNodePosition{0.0, 1.0, 0.0};
constexpr double kShadowHalfSize = 0.5;
constexpr double kShadowAlpha = 0.5;
constexpr double kShadowLightDistance = 100.0;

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
    int object = -1; // 0 cube, 1 ground, 2 area surface, 3 shadowed ground; -1 background
    double t = 1e30;
    const double* colour = nullptr;
    double lambert = 1.0; // what scales the colour: the light reaching a lit surface, the cube's gradient
    bool lit = false;
};

// The orthographic camera: an image 2 / zoom high, the output's aspect
// wide, rays parallel to the camera's forward axis.
Ray OrthographicRay(double px, double py)
{
    const std::array<V3, 3> axes = Rotation(kCameraPitch, 0.0);
    const double height = 2.0 / kCameraZoom, width = height * kAspect;
    const double xn = px / kOutputWidth * 2.0 - 1.0, yn = 1.0 - py / kOutputHeight * 2.0;
    return {kCameraPosition + axes[0] * (xn * width * 0.5) + axes[1] * (yn * height * 0.5), axes[2]};
}

// The fisheye camera: the output's square of [-1, 1] coordinates (y up)
// at radius r and angle theta looks r x half the camera's angle away from
// its forward axis, towards theta; the corners beyond the inscribed circle
// are not masked.
Ray FisheyeRay(double px, double py)
{
    const std::array<V3, 3> axes = Rotation(kFisheyePitch, 0.0);
    const double x = px / kOutputWidth * 2.0 - 1.0, y = 1.0 - py / kOutputHeight * 2.0;
    const double r = std::sqrt(x * x + y * y), theta = std::atan2(y, x);
    const double alpha = r * kFisheyeAngleDegrees * std::numbers::pi / 180.0 * 0.5;
    const V3 c{std::sin(alpha) * std::cos(theta), std::sin(alpha) * std::sin(theta), std::cos(alpha)};
    return {kFisheyePosition, axes[0] * c.x + axes[1] * c.y + axes[2] * c.z};
}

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
    if (!(enter <= leave && enter > 0.0 && enter < hit.t))
        return;
    const double y = (ray.origin + ray.direction * enter).y;
    const double gradient =
        std::pow(std::clamp((y - kGradientMin) / (kGradientMax - kGradientMin), 0.0, 1.0), kGradientPower);
    hit = {0, enter, kCubeColour, gradient, false};
}

// The shadow's corners on the ground (x, z), in the order of its outline:
// each corner carried from its place along the line from the shadow's
// light point until it meets y = 0.
std::array<std::array<double, 2>, 4> ShadowCorners(const V3& lightDirection)
{
    const V3 from = kShadowNodePosition - lightDirection * kShadowLightDistance;
    const double h = kShadowHalfSize;
    const V3 corners[4] = {{-h, 0, -h}, {-h, 0, h}, {h, 0, h}, {h, 0, -h}};
    std::array<std::array<double, 2>, 4> out{};
    for (int i = 0; i < 4; ++i)
    {
        const V3 w = kShadowNodePosition + corners[i];
        V3 d = w - from;
        d = d * (1.0 / std::sqrt(Dot(d, d)));
        const V3 g = w + d * (w.y / std::fabs(d.y));
        out[i] = {g.x, g.z};
    }
    return out;
}

bool InsideConvex(const std::array<std::array<double, 2>, 4>& quad, double x, double z)
{
    int sign = 0;
    for (int i = 0; i < 4; ++i)
    {
        const auto& a = quad[i];
        const auto& b = quad[(i + 1) % 4];
        const double side = (b[0] - a[0]) * (z - a[1]) - (b[1] - a[1]) * (x - a[0]);
        const int s = side > 0.0 ? 1 : -1;
        if (sign != 0 && s != sign)
            return false;
        sign = s;
    }
    return true;
}

void HitGround(const Ray& ray, const V3& toLight, const std::array<std::array<double, 2>, 4>& shadow, Hit& hit)
{
    if (std::fabs(ray.direction.y) < 1e-12)
        return;
    const double t = -ray.origin.y / ray.direction.y;
    const V3 p = ray.origin + ray.direction * t;
    if (!(t > 0.0 && t < hit.t && std::fabs(p.x) <= kGroundHalfSize && std::fabs(p.z) <= kGroundHalfSize))
        return;
    const bool shadowed = InsideConvex(shadow, p.x, p.z);
    const double lambert = std::max(0.0, toLight.y) * (shadowed ? 1.0 - kShadowAlpha : 1.0);
    hit = {shadowed ? 3 : 1, t, kGroundTexel, lambert, true};
}

void HitAreaSurface(const Ray& ray, Hit& hit)
{
    if (std::fabs(ray.direction.z) < 1e-12)
        return;
    const double t = (kAreaCentre.z - ray.origin.z) / ray.direction.z;
    const V3 p = ray.origin + ray.direction * t;
    if (t > 0.0 && t < hit.t && std::fabs(p.x - kAreaCentre.x) <= kAreaHalfX &&
        std::fabs(p.y - kAreaCentre.y) <= kAreaHalfY)
        hit = {2, t, kAreaColour, 1.0, false};
}

// The ramp's 512-texel gradient from black to white: texel j at
// t = j / 511 takes the smootherstep weight of t, stored truncated to a
// byte; the preview samples it linearly across the output's columns.
double RampPreview(uint32_t x)
{
    const auto texel = [](int j) {
        const double t = std::clamp(j, 0, kRampTexels - 1) / double(kRampTexels - 1);
        const double w = ((6.0 * t - 15.0) * t + 10.0) * t * t * t;
        return std::floor(std::clamp(w, 0.0, 1.0) * 255.0) / 255.0;
    };
    const double s = (x + 0.5) / kOutputWidth * kRampTexels - 0.5;
    const int i = int(std::floor(s));
    const double f = s - i;
    return texel(i) * (1.0 - f) + texel(i + 1) * f;
}

// A pixel is known when the rays through it and through the points
// kEdgeBand pixels around it all meet the same object: the bands along
// every outline, as the camera bends them, are left out.
class ExpectedFrame
{
public:
    explicit ExpectedFrame(double seconds)
        : m_fisheye(seconds >= kFisheyeFrom && seconds < kFisheyeUntil), m_ramp(seconds >= kRampFrom),
          m_toLight(Rotation(kLightPitch, kLightHeading)[2] * -1.0), m_shadow(ShadowCorners(m_toLight * -1.0))
    {
    }

    Expectation At(uint32_t x, uint32_t y) const
    {
        Expectation e;
        if (m_ramp)
        {
            e.known = true;
            for (int c = 0; c < 3; ++c)
                e.rgba[c] = ToByte(RampPreview(x));
            return e;
        }
        const double px = x + 0.5, py = y + 0.5;
        const Hit hit = Trace(px, py);
        e.known = true;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (Trace(px + dx * kEdgeBand, py + dy * kEdgeBand).object != hit.object)
                    e.known = false;
        const double* colour = hit.colour ? hit.colour : kBackground;
        e.lit = hit.lit;
        for (int c = 0; c < 3; ++c)
            e.rgba[c] = ToByte(colour[c] * hit.lambert);
        return e;
    }

private:
    Hit Trace(double px, double py) const
    {
        const Ray ray = m_fisheye ? FisheyeRay(px, py) : OrthographicRay(px, py);
        Hit hit;
        HitBox(ray, hit);
        HitGround(ray, m_toLight, m_shadow, hit);
        HitAreaSurface(ray, hit);
        return hit;
    }

    bool m_fisheye;
    bool m_ramp;
    V3 m_toLight;
    std::array<std::array<double, 2>, 4> m_shadow;
};

// 2/255 a channel, 3/255 where lit, the bands along the outlines left out.
size_t CountWrongPixels(const std::vector<uint8_t>& pixels, const ExpectedFrame& expected)
{
    size_t wrong = 0;
    for (uint32_t y = 0; y < kOutputHeight; ++y)
        for (uint32_t x = 0; x < kOutputWidth; ++x)
        {
            const Expectation e = expected.At(x, y);
            if (!e.known)
                continue;
            const uint8_t* got = &pixels[(size_t(y) * kOutputWidth + x) * 4];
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

// Frame n of an automated run shows the project at (n + 1) / 30 s: 1/30 s
// through the orthographic camera, 4 s through the fisheye, 6 s the ramp's
// preview.
constexpr int kCapturedFrames[] = {0, 119, 179};

// The played runs open no device of their own; the test that writes object
// files loads the objects on one.
class ObjectsLightsEndToEndGLTest : public D3D11::Test::D3D11GLTest
{
};

TEST_F(ObjectsLightsEndToEndGLTest, TheComputedFrameHoldsEveryObject)
{
    const ExpectedFrame expected(SecondsOfFrame(0));
    // The cube in the middle, red at its top and darker towards the ground,
    // the area surface to the upper left, lit ground around both,
    // background in the corner.
    EXPECT_GT(expected.At(320, 110).rgba[0], 240);
    EXPECT_LT(expected.At(320, 195).rgba[0], 120);
    EXPECT_EQ(expected.At(320, 150).rgba[1], 0);
    EXPECT_TRUE(expected.At(400, 250).lit);
    EXPECT_EQ(expected.At(190, 60).rgba[0], ToByte(kAreaColour[0]));
    EXPECT_FALSE(expected.At(2, 2).lit);
    // The shadow beside the cube's right side, half as bright as the ground.
    EXPECT_EQ(expected.At(362, 150).rgba[0], ToByte(kGroundTexel[0] * expected.At(400, 150).rgba[0] / 255.0 /
                                                     kGroundTexel[0] * (1.0 - kShadowAlpha)));
    // From the fisheye, close in front of it, the cube fills the middle
    // and the ground bends away below.
    const ExpectedFrame fisheye(4.0);
    EXPECT_GT(fisheye.At(320, 135).rgba[0], 200);
    EXPECT_TRUE(fisheye.At(320, 330).lit);
    EXPECT_FALSE(fisheye.At(320, 20).lit);
    // From 5.5 s the ramp's preview covers everything, dark to light.
    const ExpectedFrame ramp(6.0);
    EXPECT_EQ(ramp.At(0, 100).rgba[0], 0);
    EXPECT_EQ(ramp.At(639, 100).rgba[0], 255);
    EXPECT_EQ(ramp.At(320, 0).rgba[1], ramp.At(320, 359).rgba[1]);
    // Past 5 s the orthographic camera is back.
    EXPECT_EQ(ExpectedFrame(5.1).At(190, 60).rgba[0], ToByte(kAreaColour[0]));
}

TEST_F(ObjectsLightsEndToEndGLTest, PlayedFramesMatchTheComputedPicture)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    for (const Testing::CapturedRun& run : Testing::CaptureFrames(
             HM_OBJECTS_LIGHTS_ARCHIVE, {std::begin(kCapturedFrames), std::end(kCapturedFrames)}, folder.Path()))
    {
        SCOPED_TRACE("frame " + std::to_string(run.frame));
        ASSERT_EQ(run.exitCode, 0);
        const std::vector<uint8_t> pixels =
            Testing::ReadRgbaCapture(run.folder + "/objects-lights.png", kOutputWidth, kOutputHeight);
        ASSERT_FALSE(pixels.empty());
        EXPECT_EQ(CountWrongPixels(pixels, ExpectedFrame(SecondsOfFrame(run.frame))), 0u);
    }
}

// The project again with an object file beside each OBJ, written from the
// OBJ by the loader as a show's packaging does; the OBJs themselves are
// made unreadable, so the frame can only come from the object files.
TEST_F(ObjectsLightsEndToEndGLTest, WithAnObjectFileBesideEachObjTheFrameIsTheSame)
{
    if (NoDevice())
        GTEST_SKIP();
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::string source = HM_OBJECTS_LIGHTS_FOLDER;
    const std::string archive = folder.Path() + "/objects-lights.zip";
    {
        Core::Ref<Fwd::ObjectLoaderHandler> handler(new Fwd::ObjectLoaderHandler(), Core::AdoptRef);
        // The project's object resources keep the default import options.
        HalvenmarkResource::ObjectImportProperties options;
        handler->SetImportProperties(&options);
        ASSERT_TRUE(Core::ZipUtils::CreateZipFile(archive));
        std::unique_ptr<Core::ZipUtils::ZipFile> writer;
        ASSERT_TRUE(Core::ZipUtils::OpenZipFileForWriting(archive, &writer, false));
        for (const char* stem : {"cube", "ground"})
        {
            Fwd::ObjectLoaderHandler::ObjectHandle handle = handler->LoadObject(source + "/" + stem + ".obj");
            ASSERT_NE(handle, nullptr) << stem;
            const std::string objectFile = folder.Path() + "/" + stem + ".hob";
            ASSERT_TRUE((*handle)->SaveToFile(objectFile));
            handler->ReleaseObject(handle);
            ASSERT_TRUE(Core::ZipUtils::AddFile(writer.get(), objectFile, std::string(stem) + ".hob"));
            const std::string unreadable = "this is not an object\n";
            ASSERT_TRUE(Core::ZipUtils::AddFileFromMemory(writer.get(), unreadable.data(), unreadable.size(),
                                                          std::string(stem) + ".obj"));
        }
        handler->SetImportProperties(nullptr);
        ASSERT_TRUE(Core::ZipUtils::AddFile(writer.get(), source + "/Halvenmark.script", "Halvenmark.script"));
        ASSERT_TRUE(Core::ZipUtils::AddFile(writer.get(), source + "/ground.png", "ground.png"));
    }
    const std::vector<Testing::CapturedRun> runs = Testing::CaptureFrames(archive, {0}, folder.Path());
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].exitCode, 0);
    const std::vector<uint8_t> pixels =
        Testing::ReadRgbaCapture(runs[0].folder + "/objects-lights.png", kOutputWidth, kOutputHeight);
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(CountWrongPixels(pixels, ExpectedFrame(SecondsOfFrame(0))), 0u);
}

// The project played with "Deferred Rendering" on, as its root sets it,
// shows in every frame what the forward frame of the same project shows
// (outside edges, within 3/255 a channel): the area light's surface too,
// which draws over the lit composite, never into the G-buffer; with
// "Antialiasing" as well, the ground's outline resolves sample by sample
// over the background as the forward path resolves it. Where the paths may
// differ by design: along outlines (left out as edges), and where a
// see-through surface lies over another surface, since the G-buffer keeps
// the nearest surface only (this project has no such place).
TEST_F(ObjectsLightsEndToEndGLTest, DeferredFramesMatchTheForwardFrames)
{
    struct Variant
    {
        const char* name;
        std::vector<Testing::RootSetting> settings;
        std::vector<int> frames;
    };
    // The first frame, as the project is and antialiased: a run plays every
    // frame up to the one it captures, and each deferred run spends seconds
    // compiling its effects.
    const Variant variants[] = {{"plain", {}, {0}}, {"antialiased", {{"Antialiasing", "1"}}, {0}}};
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    // Every player at once: each spends most of its run compiling effects.
    std::vector<std::future<std::vector<Testing::CapturedRun>>> forward, deferred;
    for (const Variant& variant : variants)
    {
        const std::string place = folder.Path() + "/" + variant.name;
        std::vector<Testing::RootSetting> settings = variant.settings;
        const std::string forwardArchive =
            settings.empty()
                ? std::string(HM_OBJECTS_LIGHTS_ARCHIVE)
                : Testing::ArchiveWithRootSettings(HM_OBJECTS_LIGHTS_ARCHIVE, place + "/forward", settings);
        settings.push_back({"Deferred Rendering", "1"});
        const std::string deferredArchive =
            Testing::ArchiveWithRootSettings(HM_OBJECTS_LIGHTS_ARCHIVE, place + "/deferred", settings);
        ASSERT_FALSE(forwardArchive.empty() || deferredArchive.empty());
        forward.push_back(std::async(std::launch::async, Testing::CaptureFrames, forwardArchive, variant.frames,
                                     place + "/forward-runs", false));
        deferred.push_back(std::async(std::launch::async, Testing::CaptureFrames, deferredArchive, variant.frames,
                                      place + "/deferred-runs", true));
    }
    for (size_t v = 0; v < std::size(variants); ++v)
    {
        const std::vector<Testing::CapturedRun> forwardRuns = forward[v].get();
        const std::vector<Testing::CapturedRun> deferredRuns = deferred[v].get();
        ASSERT_EQ(forwardRuns.size(), deferredRuns.size());
        for (size_t i = 0; i < forwardRuns.size(); ++i)
        {
            const std::string name = std::string(variants[v].name) + "-frame-" + std::to_string(forwardRuns[i].frame);
            SCOPED_TRACE(name);
            ASSERT_EQ(forwardRuns[i].exitCode, 0);
            ASSERT_EQ(deferredRuns[i].exitCode, 0);
            EXPECT_TRUE(Testing::LogShowsDeferredTiles(deferredRuns[i].log)) << "the deferred renderer lit the frame";
            const std::vector<uint8_t> reference =
                Testing::ReadRgbaCapture(forwardRuns[i].folder + "/objects-lights.png", kOutputWidth, kOutputHeight);
            const std::vector<uint8_t> pixels =
                Testing::ReadRgbaCapture(deferredRuns[i].folder + "/objects-lights.png", kOutputWidth, kOutputHeight);
            ASSERT_FALSE(reference.empty() || pixels.empty());
            Testing::ExpectSameOutsideEdges(reference, pixels, kOutputWidth, kOutputHeight,
                                            std::string(HM_OBJECTS_LIGHTS_FOLDER) + "/failures", name);
        }
    }
}

// The project played forward with "High Dynamic Range" on, as its root sets
// it, shows what it shows without (outside edges, within 3/255 a channel,
// alpha included): no colour of this project goes past 1, so floating-point
// targets change nothing but rounding. Where the two may differ by design:
// where a colour exceeds 1 (an 8-bit target clamps it at every draw, a
// floating-point one keeps it until the output), and along outlines.
TEST_F(ObjectsLightsEndToEndGLTest, HighDynamicRangeForwardFrameMatchesTheForwardFrame)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::string archive = Testing::ArchiveWithRootSettings(HM_OBJECTS_LIGHTS_ARCHIVE, folder.Path() + "/hdr",
                                                                 {{"High Dynamic Range", "1"}});
    ASSERT_FALSE(archive.empty());
    // Both players at once: each spends most of its run compiling effects.
    auto plain = std::async(std::launch::async, Testing::CaptureFrames, std::string(HM_OBJECTS_LIGHTS_ARCHIVE),
                            std::vector<int>{0}, folder.Path() + "/plain-runs", false);
    const std::vector<Testing::CapturedRun> hdrRuns =
        Testing::CaptureFrames(archive, {0}, folder.Path() + "/hdr-runs");
    const std::vector<Testing::CapturedRun> plainRuns = plain.get();
    ASSERT_EQ(plainRuns.size(), 1u);
    ASSERT_EQ(hdrRuns.size(), 1u);
    ASSERT_EQ(plainRuns[0].exitCode, 0);
    ASSERT_EQ(hdrRuns[0].exitCode, 0);
    const std::vector<uint8_t> reference =
        Testing::ReadRgbaCapture(plainRuns[0].folder + "/objects-lights.png", kOutputWidth, kOutputHeight);
    const std::vector<uint8_t> pixels =
        Testing::ReadRgbaCapture(hdrRuns[0].folder + "/objects-lights.png", kOutputWidth, kOutputHeight);
    ASSERT_FALSE(reference.empty() || pixels.empty());
    Testing::ExpectSameOutsideEdges(reference, pixels, kOutputWidth, kOutputHeight,
                                    std::string(HM_OBJECTS_LIGHTS_FOLDER) + "/failures", "hdr-frame-0");
}

} // namespace
} // namespace Halvenmark::FXApplication
