#include "DemoFrame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <utility>

#include "AutomatedFrameTimes.h"
#include "DemoCube.h"
#include "DiscScript.h"
#include "SceneMath.h"
#include "SkyPicture.h"
#include "TilePattern.h"

namespace Halvenmark::FXApplication::Testing {

namespace {

using Demo::kFaces;

// The demo project's numbers (apps/player/demo/Halvenmark.script).
// Behind everything a "Skybox" shows its picture of one colour at "Skybox
// Brightness" 0.8; it hides the root's own background colour everywhere.
constexpr double kSkyBrightness = 0.8;
constexpr double kCameraPosition[3] = {0.0, 3.0, -7.0};
constexpr double kCameraPitch = 0.404892;
constexpr double kCameraZoom = 3.2;
constexpr double kLightHeading = 0.4;
constexpr double kLightPitch = 0.7;
// "Rotation Heading" is keyed linearly from 0 at 0 s to a whole turn at
// 10 s.
constexpr double kTurnSeconds = 10.0;
constexpr double kAspect = double(kDemoWidth) / kDemoHeight;
constexpr double kEdgeBand = 2.0;
// The Image 2D of the four-quarter picture: centred at clip x -0.8 plus 0.03
// a second of the timeline (a continuous modifier locked to the timecode),
// clip y -0.7, half size 0.1 by 0.177778 (64 x 64 pixels).
constexpr double kImageX = -0.8, kImageSpeed = 0.03, kImageY = -0.7, kImageHalfX = 0.1, kImageHalfY = 0.177778;
// The title "HALVENMARK" in DejaVu Sans at 32 pixels to the em and "Size
// Scale" 0.013, in the plane z = 0 from (-1.7, 1.6), without depth. Its line
// stands on its descender line; capitals are 0.729 em high above the
// baseline, which runs the font's descent of 0.236 em above the node, and
// none of its ten letters advances more than 0.75 em.
constexpr double kTitleX = -1.7, kTitleY = 1.6, kTitleEm = 32 * 0.013;
constexpr double kTitleDescentEm = 0.236, kTitleCapEm = 0.729, kTitleAdvanceEm = 0.75;
constexpr int kTitleLetters = 10;
constexpr double kTitleMargin = 2.0;
// The Shape 2D disc: a circle of radius 1 scaled by 0.25 in the plane
// z = 0 about x 2.3, in the unlit colour of its material, right of the
// cube and below the title. Its height is the "Javascript Node"'s: the
// demo's script sets it each update to -1.3 plus 0.05 a second of the
// layer's local time (DiscScript.h), from the -1.3 the project stores, so
// by frame 200 it has risen about 25 pixels. Pixels whose ray meets the
// plane within this much of the outline (in the circle's own units, about
// two pixels) may take either colour. The script may run after the disc
// took its height for the frame, so the disc may stand where the frame
// before put it: a frame step lifts it 0.13 pixels, well inside that band.
constexpr double kDiscX = 2.3, kDiscScale = 0.25;
constexpr double kDiscColour[3] = {1.0, 0.55, 0.1};
constexpr double kDiscEdgeBand = 0.15;
// The "Marching Cubes Meshing" ball: the node at (2.4, 1.2, 0) scaled by
// 0.5 meshes a sphere of radius 0.7 (0.35 in the world) roughened outwards
// by an fbm displacement of amplitude 0.1, which is added to the distance
// the grid samples in the world, in the unlit colour of its material, right
// of the title and above the disc. The mesh follows the surface to within a
// cell of its 64-cell grid (about 0.016 in the world), so pixels whose ray
// passes within the noise's reach plus two cells of the sphere may take
// either colour.
constexpr double kMeshCentre[3] = {2.4, 1.2, 0.0};
constexpr double kMeshRadius = 0.35, kMeshNoise = 0.1, kMeshEdgeBand = 0.035;
constexpr double kMeshColour[3] = {0.3, 0.8, 0.6};
// The video chain: a "Video Source" playing the four-quarter picture into a
// "Video Mirror" at (0, 0), which shows the left half in the right, seen on
// an unlit 2 x 2 "Image Plane" scaled by 0.4 about (-2.7, 0.1) in the plane
// z = 0, left of the cube: its upper half the top-left quarter's colour, its
// lower half the bottom-left one's. Pixels within this much (in the plane's
// own 0..1 units) of its outline may take either colour, and so may those
// within a texel of the picture of the line between the halves or of the
// top and bottom edges, where filtering blends in the wrapped-round row.
constexpr double kVideoPlaneX = -2.7, kVideoPlaneY = 0.1, kVideoPlaneHalf = 0.4;
constexpr double kVideoEdgeBand = 0.03;
constexpr double kVideoTexelBand = 1.0 / Demo::kTileSide;
// The "Line Renderer" draws the one segment of a "Lines" node, whose own
// drawing is hidden ("Visible" 0), from the null at (0.8, -2.4, 0) to the
// null at (3, -2.4, 0): below the disc and right of the cube's lowest
// corner, clear of both at every turn. The camera turns about x alone, so
// the segment runs along a pixel row. As a thick line of "Thickness" 10 its
// quad stands 0.1 (about 6.7 pixels) around the segment in view space; a
// pixel's view point at the line's depth lying d from the segment shows
// the line's colour over the sky by its "Linear" blend at alpha 1 - d / 0.1
// ("Falloff Power" 1), nothing from 0.1 on. The layer's depth has one
// sample, so the line is depth-tested rather than faded against it, and
// nothing stands in front of it.
constexpr double kLineStart[3] = {0.8, -2.4, 0.0}, kLineEnd[3] = {3.0, -2.4, 0.0};
constexpr double kLineHalfWidth = 10 * 0.01;
constexpr double kLineColour[3] = {0.9, 0.2, 0.8};
// The Tint post effect last in the root's chain multiplies the whole frame
// by this colour (its default blend mode, "Multiply", at full amount); its
// alpha of 1 leaves the alpha alone.
constexpr double kTint[3] = {1.0, 0.9, 0.75};

// The post chain before the tint. A "Frame Delay" of two frames shows the
// scene of two frames before, and the frames before that the scene of
// their own time. A "Slit Scan" of "Delay Range" 30 along "+X" cuts the
// frame into thirty columns of 640 / 30 pixels: the first two show its
// input of this frame, column i from then on its input of i - 1 frames
// before, or its oldest, that of the first frame, when it holds none so
// old. A pixel belongs to the column its centre lies in; no centre lies on
// a column's edge. "Pixel Sorting Glitches" at a "Brightness Threshold" of
// 2, above every pixel of the demo, sorts no run, and "Randomise Tiles" of
// 40 x 40 pixels without images shows every tile in its own place: 40
// divides both sides, so no tile is partial.
constexpr int kDelayFrames = 2;
constexpr int kSlitColumns = 30;

int DelayedFrame(int frame)
{
    return frame < kDelayFrames ? frame : frame - kDelayFrames;
}

int SlitColumnOf(uint32_t x)
{
    return std::min(int((x + 0.5) * kSlitColumns / kDemoWidth), kSlitColumns - 1);
}

// How many frames back a column's slice reaches: columns 0 and 1 none,
// column i from then on i - 1.
int SlitLagOf(int column)
{
    return std::max(column - 1, 0);
}

int ShownFrame(int frame, int column)
{
    return DelayedFrame(std::max(frame - SlitLagOf(column), 0));
}

// A channel of the picture before the post chain, as the tint leaves it.
uint8_t Tinted(double value, int channel)
{
    return ToByte(value * kTint[channel]);
}

// A channel of the sky, before the tint: the skybox shows its picture's
// colour scaled by its brightness.
double Sky(int channel)
{
    return Demo::kSkyColour[channel] / 255.0 * kSkyBrightness;
}

struct Scene
{
    std::array<V3, 3> cube;   // the cube's rotation
    std::array<V3, 3> camera; // right, up, forward
    V3 eye;
    V3 toLight;
    std::array<std::array<double, 2>, 8> corners; // projected, in pixels
    V3 lineStart, lineEnd;                        // the line's ends in view space
    double discY = 0.0;                           // where the script put the disc
};

// A world point in the camera's space: right, up, forward.
V3 ToView(const std::array<V3, 3>& camera, V3 eye, const double (&p)[3])
{
    const V3 v = V3{p[0], p[1], p[2]} - eye;
    return {Dot(v, camera[0]), Dot(v, camera[1]), Dot(v, camera[2])};
}

// Where a world point shows through the camera, in pixels.
std::array<double, 2> ProjectThroughCamera(const std::array<V3, 3>& camera, V3 eye, V3 p)
{
    const V3 v = p - eye;
    const double xv = Dot(v, camera[0]), yv = Dot(v, camera[1]), zv = Dot(v, camera[2]);
    const double xn = kCameraZoom / kAspect * xv / zv, yn = kCameraZoom * yv / zv;
    return {(xn + 1.0) * 0.5 * kDemoWidth, (1.0 - yn) * 0.5 * kDemoHeight};
}

Scene SceneAt(int frame)
{
    Scene s;
    const double seconds = SecondsOfFrame(frame);
    s.cube = Rotation(0.0, 2.0 * std::numbers::pi * std::min(seconds / kTurnSeconds, 1.0));
    s.camera = Rotation(kCameraPitch, 0.0);
    s.eye = {kCameraPosition[0], kCameraPosition[1], kCameraPosition[2]};
    // A light shines along its third row.
    s.toLight = Rotation(kLightPitch, kLightHeading)[2] * -1.0;
    for (int i = 0; i < 8; ++i)
    {
        const double h = Demo::kCubeHalfSize;
        const V3 local{i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h};
        s.corners[i] = ProjectThroughCamera(s.camera, s.eye, Transform(local, s.cube));
    }
    s.discY = Demo::kDiscStartY + Demo::kDiscRisePerSecond * seconds;
    s.lineStart = ToView(s.camera, s.eye, kLineStart);
    s.lineEnd = ToView(s.camera, s.eye, kLineEnd);
    return s;
}

bool NearAnEdge(const Scene& s, double px, double py)
{
    for (int i = 0; i < 8; ++i)
        for (int bit : {1, 2, 4})
            if (!(i & bit) && SegmentDistance(px, py, s.corners[i], s.corners[i | bit]) < kEdgeBand)
                return true;
    return false;
}

// The face of the cube the ray first enters, or -1.
int HitFace(const Scene& s, V3 direction)
{
    // Into the cube's own frame: the rotation's inverse is its transpose.
    const auto local = [&](V3 w) { return V3{Dot(w, s.cube[0]), Dot(w, s.cube[1]), Dot(w, s.cube[2])}; };
    const V3 o = local(s.eye), d = local(direction);
    const double origin[3] = {o.x, o.y, o.z}, dir[3] = {d.x, d.y, d.z};
    double enter = -1e30, leave = 1e30;
    int axis = -1;
    for (int a = 0; a < 3; ++a)
    {
        if (std::fabs(dir[a]) < 1e-12)
        {
            if (std::fabs(origin[a]) > Demo::kCubeHalfSize)
                return -1;
            continue;
        }
        double t0 = (-Demo::kCubeHalfSize - origin[a]) / dir[a], t1 = (Demo::kCubeHalfSize - origin[a]) / dir[a];
        if (t0 > t1)
            std::swap(t0, t1);
        if (t0 > enter)
        {
            enter = t0;
            axis = a;
        }
        leave = std::min(leave, t1);
    }
    if (axis < 0 || enter > leave || enter <= 0.0)
        return -1;
    // The entered face's outward normal points against the ray.
    const double sign = dir[axis] > 0.0 ? -1.0 : 1.0;
    for (int f = 0; f < 6; ++f)
        if (kFaces[f].n[axis] == sign)
            return f;
    return -1;
}

// The distance from the disc's centre, in its own units, at which the ray
// meets the disc's plane; none when it runs parallel to it or away.
double DiscRadiusAlong(const Scene& s, V3 direction)
{
    if (std::fabs(direction.z) < 1e-12)
        return 1e30;
    const double t = -s.eye.z / direction.z;
    if (t <= 0.0)
        return 1e30;
    const V3 hit = s.eye + direction * t;
    return std::hypot(hit.x - kDiscX, hit.y - s.discY) / kDiscScale;
}

// Where the ray meets the video plane, in its own units (u right, v down,
// 0..1 across it); outside 0..1 when it misses.
std::array<double, 2> VideoPlaneUvAlong(const Scene& s, V3 direction)
{
    if (std::fabs(direction.z) < 1e-12)
        return {-1.0, -1.0};
    const double t = -s.eye.z / direction.z;
    if (t <= 0.0)
        return {-1.0, -1.0};
    const V3 hit = s.eye + direction * t;
    const double side = 2.0 * kVideoPlaneHalf;
    return {(hit.x - (kVideoPlaneX - kVideoPlaneHalf)) / side, ((kVideoPlaneY + kVideoPlaneHalf) - hit.y) / side};
}

// How close the ray passes to the meshed ball's centre, in world units.
double MeshDistanceAlong(const Scene& s, V3 direction)
{
    const V3 toCentre = V3{kMeshCentre[0], kMeshCentre[1], kMeshCentre[2]} - s.eye;
    const double along = Dot(toCentre, direction) / Dot(direction, direction);
    if (along <= 0.0)
        return 1e30;
    const V3 off = toCentre - direction * along;
    return std::sqrt(Dot(off, off));
}

// The line's alpha at the pixel whose view-space ray (at unit depth) is
// `ray`: its falloff from the segment at the line's depth, 0 off its quad.
double LineAlphaAlong(const Scene& s, V3 ray)
{
    const V3 p = ray * s.lineStart.z;
    const V3 ab = s.lineEnd - s.lineStart;
    const double h = std::clamp(Dot(p - s.lineStart, ab) / Dot(ab, ab), 0.0, 1.0);
    const V3 off = p - (s.lineStart + ab * h);
    return std::max(0.0, 1.0 - std::sqrt(Dot(off, off)) / kLineHalfWidth);
}

DemoExpectation Expected(const Scene& s, uint32_t x, uint32_t y)
{
    DemoExpectation e;
    const double px = x + 0.5, py = y + 0.5;
    e.known = !NearAnEdge(s, px, py);
    const double xn = px / kDemoWidth * 2.0 - 1.0, yn = 1.0 - py / kDemoHeight * 2.0;
    const V3 direction = s.camera[0] * (xn * kAspect / kCameraZoom) + s.camera[1] * (yn / kCameraZoom) + s.camera[2];
    const int face = HitFace(s, direction);
    e.rgba[3] = 255;
    // The disc lies beside the cube's whole turn, so the cube never hides it.
    const double disc = DiscRadiusAlong(s, direction);
    if (std::fabs(disc - 1.0) < kDiscEdgeBand)
        e.known = false;
    // The ball lies clear of the cube's turn too.
    const double mesh = MeshDistanceAlong(s, direction);
    if (mesh > kMeshRadius - kMeshEdgeBand && mesh < kMeshRadius + kMeshNoise + kMeshEdgeBand)
        e.known = false;
    // The plane lies clear of the cube's turn as well.
    const auto uv = VideoPlaneUvAlong(s, direction);
    const auto inside = [](double t, double band) { return t > band && t < 1.0 - band; };
    if (inside(uv[0], -kVideoEdgeBand) && inside(uv[1], -kVideoEdgeBand))
    {
        if (!inside(uv[0], kVideoEdgeBand) || !inside(uv[1], kVideoTexelBand) ||
            std::fabs(uv[1] - 0.5) < kVideoTexelBand)
            e.known = false;
        e.video = true;
        const uint8_t* quarter = Demo::kTileQuarters[uv[1] < 0.5 ? 0 : 2];
        for (int c = 0; c < 3; ++c)
            e.rgba[c] = Tinted(quarter[c] / 255.0, c);
        return e;
    }
    if (face < 0 && mesh < kMeshRadius)
    {
        e.meshed = true;
        for (int c = 0; c < 3; ++c)
            e.rgba[c] = Tinted(kMeshColour[c], c);
        return e;
    }
    if (face < 0 && disc < 1.0)
    {
        e.disc = true;
        for (int c = 0; c < 3; ++c)
            e.rgba[c] = Tinted(kDiscColour[c], c);
        return e;
    }
    // The line lies clear of the cube's turn, the ball, the disc and the
    // plane, before the sky.
    const double line = LineAlphaAlong(s, V3{xn * kAspect / kCameraZoom, yn / kCameraZoom, 1.0});
    if (face < 0 && line > 0.0)
    {
        e.line = true;
        for (int c = 0; c < 3; ++c)
            e.rgba[c] = Tinted(kLineColour[c] * line + Sky(c) * (1.0 - line), c);
        return e;
    }
    if (face < 0)
    {
        e.sky = true;
        for (int c = 0; c < 3; ++c)
            e.rgba[c] = Tinted(Sky(c), c);
        return e;
    }
    e.covered = true;
    const V3 normal = Transform({kFaces[face].n[0], kFaces[face].n[1], kFaces[face].n[2]}, s.cube);
    // White light of brightness 1, Lambert's N.L; the material has no
    // specular part and gives off no light of its own.
    const double lambert = std::max(0.0, Dot(normal, s.toLight));
    e.lit = lambert > 0.0;
    for (int c = 0; c < 3; ++c)
        e.rgba[c] = Tinted(kFaces[face].rgb[c] / 255.0 * lambert, c);
    return e;
}

// The picture's box in the scene of a frame's own time.
Box ImageBoxOfScene(int sceneFrame)
{
    return Image2DBox(kImageX + kImageSpeed * SecondsOfFrame(sceneFrame), kImageY, kImageHalfX, kImageHalfY,
                      kDemoWidth, kDemoHeight);
}

} // namespace

int DemoShownFrame(int frame, uint32_t x)
{
    return ShownFrame(frame, SlitColumnOf(x));
}

DemoExpectation ExpectedDemoPixel(int frame, uint32_t x, uint32_t y)
{
    return Expected(SceneAt(DemoShownFrame(frame, x)), x, y);
}

Box DemoImageBox(int frame)
{
    // Before the slit scan: each column it covers shows it from the scene
    // of that column's frame, a few pixels further left.
    return ImageBoxOfScene(DelayedFrame(frame));
}

Box DemoTitleBox()
{
    const double baseline = kTitleY + kTitleDescentEm * kTitleEm, top = baseline + kTitleCapEm * kTitleEm;
    const double right = kTitleX + kTitleLetters * kTitleAdvanceEm * kTitleEm;
    const Scene s = SceneAt(0);
    Box box{1e30, 1e30, -1e30, -1e30};
    for (const V3& corner : {V3{kTitleX, baseline, 0.0}, V3{kTitleX, top, 0.0}, V3{right, baseline, 0.0},
                             V3{right, top, 0.0}})
    {
        const auto p = ProjectThroughCamera(s.camera, s.eye, corner);
        box = {std::min(box.x0, p[0]), std::min(box.y0, p[1]), std::max(box.x1, p[0]), std::max(box.y1, p[1])};
    }
    return box;
}

DemoFrameResult CompareDemoFrame(const uint8_t* rgba, int frame)
{
    // Each column of the slit scan shows the scene of its own frame.
    std::array<Scene, kSlitColumns> scenes;
    std::array<Box, kSlitColumns> images;
    for (int column = 0; column < kSlitColumns; ++column)
    {
        scenes[column] = SceneAt(ShownFrame(frame, column));
        images[column] = ImageBoxOfScene(ShownFrame(frame, column));
    }
    const Box title = DemoTitleBox().Grown(kTitleMargin);
    DemoFrameResult result;
    const auto describe = [](uint32_t x, uint32_t y, const uint8_t* got, const uint8_t* want) {
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(got[0]) + ", " +
               std::to_string(got[1]) + ", " + std::to_string(got[2]) + ", " + std::to_string(got[3]) +
               "; expected " + std::to_string(want[0]) + ", " + std::to_string(want[1]) + ", " +
               std::to_string(want[2]) + ", " + std::to_string(want[3]);
    };
    for (uint32_t y = 0; y < kDemoHeight; ++y)
        for (uint32_t x = 0; x < kDemoWidth; ++x)
        {
            const uint8_t* got = rgba + (size_t(y) * kDemoWidth + x) * 4;
            const int column = SlitColumnOf(x);
            const Scene& scene = scenes[column];
            const Box& image = images[column];
            if (image.HoldsAllOf(x, y))
            {
                const auto uv = QuadUv(image, x, y);
                const std::array<double, 3> c = TileColour(uv[0], uv[1]);
                const uint8_t want[4] = {Tinted(c[0], 0), Tinted(c[1], 1), Tinted(c[2], 2), 255};
                ++result.imageChecked;
                bool off = false;
                for (int k = 0; k < 3; ++k)
                    off = off || std::abs(int(got[k]) - int(want[k])) > 2;
                if (off && ++result.wrong <= 4)
                    result.firstWrong.push_back("picture " + describe(x, y, got, want));
                continue;
            }
            // The pixels the picture's edge cuts through.
            if (image.Grown(1.0).HoldsCentreOf(x, y))
                continue;
            if (title.HoldsCentreOf(x, y))
            {
                bool letter = false;
                for (int k = 0; k < 3; ++k)
                    letter = letter || std::abs(int(got[k]) - int(Tinted(Sky(k), k))) > 2;
                result.titlePixels += letter ? 1 : 0;
                continue;
            }
            const DemoExpectation e = Expected(scene, x, y);
            if (!e.known)
                continue;
            result.covered += e.covered ? 1 : 0;
            result.meshed += e.meshed ? 1 : 0;
            result.video += e.video ? 1 : 0;
            result.sky += e.sky ? 1 : 0;
            result.line += e.line ? 1 : 0;
            result.disc += e.disc ? 1 : 0;
            result.lit += e.lit ? 1 : 0;
            const int tolerance = e.lit ? 3 : 2;
            bool off = false;
            for (int c = 0; c < 4; ++c)
                off = off || std::abs(int(got[c]) - int(e.rgba[c])) > tolerance;
            if (!off)
                continue;
            if (++result.wrong <= 4)
                result.firstWrong.push_back(describe(x, y, got, e.rgba));
        }
    return result;
}

} // namespace Halvenmark::FXApplication::Testing
