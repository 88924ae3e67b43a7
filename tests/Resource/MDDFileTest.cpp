/*
 * Checks the point caches of animated meshes: reading the big-endian form, writing and reading the
 * compact half-precision form, dropping frames that interpolation can replace, and turning a cache
 * into rigid chunks. Small helpers build caches as bytes or in memory, so expected sizes and
 * offsets can be worked out by hand. A chunk animation stores three reference points per chunk and
 * frame, and the tests rebuild a matrix from them to replay each point. Damaged files must be
 * refused with a report and without touching what the target object held.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/MemStream.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Resource/MDDChunkAnimation.h"
#include "Resource/MDDFile.h"
#include "Resource/ObjectLayer.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::HalvenmarkResource {
namespace {

struct Point
{
    float x, y, z;
};

// The most significant byte goes first: the count 2 becomes 00 00 00 02.
void PutBig(std::string& out, uint32_t word)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((word >> shift) & 0xFF));
}

void PutBigFloat(std::string& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutBig(out, bits);
}

// Appends the bytes as they lie in memory, which is little-endian only on a little-endian host.
template <typename T>
void PutLittle(std::string& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// A big-endian cache of the given frames (each a list of points), frame f
// at time f x 0.04.
std::string BigEndianCache(const std::vector<std::vector<Point>>& frames)
{
    // The point count is taken from the first frame, so all frames must have the same length. An
    // empty list writes two zero counts and nothing more.
    std::string out;
    PutBig(out, static_cast<uint32_t>(frames.size()));
    PutBig(out, static_cast<uint32_t>(frames.empty() ? 0 : frames[0].size()));
    for (size_t f = 0; f < frames.size(); ++f)
        PutBigFloat(out, 0.04f * static_cast<float>(f));
    for (const auto& frame : frames)
        for (const Point& p : frame)
        {
            PutBigFloat(out, p.x);
            PutBigFloat(out, p.y);
            PutBigFloat(out, p.z);
        }
    return out;
}

// A cache held in memory: F frames of the given points, times f x 0.04.
Core::Ref<MDDFile> MakeCache(const std::vector<std::vector<Point>>& frames, std::vector<float> times = {})
{
    // Needs at least one frame, and one time per frame when times are given. m_firstPoint counts
    // floats, not points: with two points per frame, frame 1 starts at 1 x 2 x 3 = 6.
    auto file = Core::MakeRefAdopted(new MDDFile);
    file->m_numFrames = static_cast<int32_t>(frames.size());
    file->m_numPoints = static_cast<int32_t>(frames[0].size());
    for (size_t f = 0; f < frames.size(); ++f)
    {
        MDDFile::Frame frame;
        frame.m_frameTime = times.empty() ? 0.04f * static_cast<float>(f) : times[f];
        frame.m_firstPoint = f * frames[0].size() * 3;
        file->m_frames.push_back(frame);
        for (const Point& p : frames[f])
            file->m_points.insert(file->m_points.end(), {p.x, p.y, p.z});
    }
    return file;
}

bool ReadBytes(MDDFile& file, const std::string& bytes, bool optimised)
{
    Core::MemStream stream;
    stream.Open(const_cast<char*>(bytes.data()), bytes.size(), 0);
    return optimised ? file.ReadOptimised(stream, "memory") : file.Read(stream, "memory");
}

bool ReadChunks(MDDChunkAnimation& animation, const std::string& bytes)
{
    Core::MemStream stream;
    stream.Open(const_cast<char*>(bytes.data()), bytes.size(), 0);
    return animation.Read(stream, "memory");
}

TEST(MDDFileReadTest, BigEndianCacheReadsItsFramesAndTimes)
{
    const std::vector<std::vector<Point>> frames = {{{1, 2, 3}, {-4, 5.5f, 6}}, {{7, 8, 9}, {10, 11, -12}}};
    TestSupport::TempFolder folder;
    // The scene reader's ".hdm" companion and any other name take the same
    // reader.
    for (const char* name : {"cache.mdd", "cache.hdm", "cache.pc2"})
    {
        SCOPED_TRACE(name);
        const std::string path = folder.Write(name, BigEndianCache(frames));
        auto file = Core::MakeRefAdopted(new MDDFile);
        ASSERT_TRUE(file->Load(path));
        EXPECT_EQ(file->m_filename, path);
        EXPECT_EQ(file->m_numFrames, 2);
        EXPECT_EQ(file->m_numPoints, 2);
        ASSERT_EQ(file->m_frames.size(), 2u);
        EXPECT_FLOAT_EQ(file->m_frames[1].m_frameTime, 0.04f);
        EXPECT_EQ(file->m_frames[1].m_firstPoint, 6u);
        EXPECT_EQ(file->m_points, (std::vector<float>{1, 2, 3, -4, 5.5f, 6, 7, 8, 9, 10, 11, -12}));
    }
    auto missing = Core::MakeRefAdopted(new MDDFile);
    EXPECT_FALSE(missing->Load(folder / "absent.mdd"));
}

TEST(MDDFileReadTest, HeadersThatDescribeNoDataOrMoreThanTheFileAreRefused)
{
    const std::string good = BigEndianCache({{{1, 2, 3}}, {{4, 5, 6}}});
    const auto header = [](uint32_t frames, uint32_t points) {
        // The 64 zero bytes stand for data, so that the counts decide the outcome. Two frames of
        // three points need 2 x 4 bytes of times and 2 x 3 x 12 of points, 80 in all, and so run
        // past the end.
        std::string out;
        PutBig(out, frames);
        PutBig(out, points);
        out.append(64, '\0');
        return out;
    };
    // Counts are signed 32-bit numbers, which makes 0x80000000 and 0xFFFFFFFF negative. With two
    // counts of 0x7FFFFFFF the product times 12 bytes goes beyond 64 bits, and a plain
    // multiplication could come out small enough to look right.
    const struct
    {
        const char* what;
        std::string bytes;
        const char* report;
    } cases[] = {
        {"a negative frame count", header(0x80000000u, 1), "holds"},
        {"a negative point count", header(1, 0xFFFFFFFFu), "holds"},
        {"no frames", header(0, 1), "holds"},
        {"no points", header(1, 0), "holds"},
        {"counts whose product wraps", header(0x7FFFFFFFu, 0x7FFFFFFFu), "need more bytes"},
        {"counts beyond the file", header(2, 3), "need more bytes"},
        {"a file cut one word short", good.substr(0, good.size() - 4), "need more bytes"},
        {"a header cut short", good.substr(0, 6), "shorter than its header"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The cache already holds a point when the bad bytes are read, so a reader that stored the
        // counts before checking the length would be noticed.
        auto file = MakeCache({{{9, 9, 9}}});
        TestSupport::ReportCapture reports;
        EXPECT_FALSE(ReadBytes(*file, c.bytes, false));
        EXPECT_TRUE(reports.Contains(c.report));
        // A refused file leaves the cache as it was.
        EXPECT_EQ(file->m_points, (std::vector<float>{9, 9, 9}));
        EXPECT_EQ(file->m_numFrames, 1);
    }
}

TEST(MDDFileReadTest, CompactFormRoundTripsThroughHalvesAndIsChosenByExtensionInAnyCase)
{
    // 3 frames of 5 points whose coordinates are exact in half precision.
    std::vector<std::vector<Point>> frames(3);
    for (int f = 0; f < 3; ++f)
        for (int p = 0; p < 5; ++p)
        {
            // The values are quarters no larger than 11 in size. They fit the 11 significant bits
            // of a half, so narrowing loses nothing and the points can be compared exactly.
            const float v = static_cast<float>(f * 15 + p * 3) * 0.25f;
            frames[size_t(f)].push_back({v, v + 0.25f, -(v + 0.5f)});
        }
    auto source = MakeCache(frames, {0.0f, 0.5f, 1.25f});
    TestSupport::TempFolder folder;
    const std::string path = folder / "cache.MDDOPT";
    ASSERT_TRUE(source->SaveOptimised(path));
    // That is 8 bytes of counts, 12 of times and 90 of points, 110 in all: times stay full floats
    // while each coordinate takes two bytes.
    EXPECT_EQ(TestSupport::TempFolder::Read(path).size(), 8u + 3 * 4 + 3 * 5 * 6);

    auto file = Core::MakeRefAdopted(new MDDFile);
    ASSERT_TRUE(file->Load(path));
    EXPECT_EQ(file->m_numFrames, 3);
    EXPECT_EQ(file->m_numPoints, 5);
    EXPECT_EQ(file->m_points, source->m_points);
    ASSERT_EQ(file->m_frames.size(), 3u);
    EXPECT_EQ(file->m_frames[2].m_frameTime, 1.25f);
    // Frame 2 starts at element 30 and ends at 44.
    EXPECT_EQ(file->m_frames[2].m_firstPoint, 30u);
    EXPECT_EQ(file->m_points[30], frames[2][0].x);
    EXPECT_EQ(file->m_points[44], frames[2][4].z);

    // The big-endian reader takes the same bytes for counts it cannot hold.
    auto misread = Core::MakeRefAdopted(new MDDFile);
    // In the other byte order, 3 frames and 5 points become 0x03000000 and 0x05000000, far more
    // than 110 bytes can hold.
    EXPECT_FALSE(ReadBytes(*misread, TestSupport::TempFolder::Read(path), false));

    // Refusals of the compact reader.
    std::string negative;
    PutLittle<int32_t>(negative, -1);
    PutLittle<int32_t>(negative, 1);
    negative.append(32, '\0');
    std::string overflow;
    PutLittle<int32_t>(overflow, 0x7FFFFFFF);
    PutLittle<int32_t>(overflow, 0x7FFFFFFF);
    overflow.append(32, '\0');
    for (const std::string& bytes : {negative, overflow})
    {
        TestSupport::ReportCapture reports;
        EXPECT_FALSE(ReadBytes(*misread, bytes, true));
    }
}

TEST(MDDFileWriteTest, FloatsNarrowToHalvesByTruncation)
{
    // Truncation drops what lies below the tenth fraction bit. The value 1 + 3 x 2^-11 is halfway
    // between 0x3C01 and 0x3C02, where rounding to even would go up. Values too small for a half
    // become a zero that keeps its sign, and a NaN keeps a fraction bit set, as 0x7C00 alone would
    // mean infinity.
    const struct
    {
        float value;
        uint16_t half;
    } cases[] = {
        {70000.0f, 0x7C00},        // beyond the largest half
        {-70000.0f, 0xFC00},       //
        {1.00146484375f, 0x3C01},  // 1 + 3 x 2^-11 truncates, never rounds to 0x3C02
        {std::ldexp(1.0f, -25), 0x0000},
        {-std::ldexp(1.0f, -25), 0x8000},
        {std::ldexp(1.0f, -24), 0x0001}, // the smallest subnormal
        {std::ldexp(1.0f, -15), 0x0200}, // the largest exponent of a subnormal
        {std::ldexp(3.0f, -16), 0x0300},
        {std::ldexp(1.0f, -14), 0x0400}, // the smallest normal
        {65504.0f, 0x7BFF},
        {-2.0f, 0xC000},
        {0.0f, 0x0000},
        {std::nanf(""), 0x7C01},
        {-std::nanf(""), 0xFC01},
        {INFINITY, 0x7C00},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FloatToHalfTruncated(c.value), c.half);
    }
}

TEST(MDDFileOptimiseTest, DropsOnlyFramesInterpolationReplaces)
{
    // Two frames: nothing to drop.
    auto two = MakeCache({{{0, 0, 0}}, {{1, 1, 1}}});
    // A frame can be dropped only if it has a neighbour on both sides, so two frames offer no
    // candidate and the result is false.
    EXPECT_FALSE(two->Optimise(0.02f));
    EXPECT_EQ(two->m_numFrames, 2);

    // Points on straight lines at constant speed: only the ends stay.
    std::vector<std::vector<Point>> line;
    for (int f = 0; f < 6; ++f)
        line.push_back({{float(f), 2.0f * float(f), 0}, {-float(f), 1, 0.5f * float(f)}});
    auto straight = MakeCache(line);
    EXPECT_TRUE(straight->Optimise(0.02f));
    // The last frame moves up into slot 1: its time stays 0.2, while its points now begin at float
    // 6.
    EXPECT_EQ(straight->m_numFrames, 2);
    ASSERT_EQ(straight->m_frames.size(), 2u);
    EXPECT_FLOAT_EQ(straight->m_frames[1].m_frameTime, 0.2f);
    EXPECT_EQ(straight->m_frames[1].m_firstPoint, 6u);
    EXPECT_EQ(std::vector<float>(straight->m_points.begin() + 6, straight->m_points.begin() + 12),
              (std::vector<float>{5, 10, 0, -5, 1, 2.5f}));

    // An error of exactly the tolerance drops the frame; just above keeps it.
    for (const auto& [offset, frames] : {std::pair<float, int>{0.02f, 2}, std::pair<float, int>{0.0201f, 3}})
    {
        SCOPED_TRACE(offset);
        // The outer frames are equal, so interpolation gives 0 for the middle one and its error is
        // the offset itself. At 0.02 the frame goes and two remain; at 0.0201 it stays and
        // Optimise returns false.
        auto bump = MakeCache({{{0, 0, 0}}, {{0, offset, 0}}, {{0, 0, 0}}});
        EXPECT_EQ(bump->Optimise(0.02f), frames == 2);
        EXPECT_EQ(bump->m_numFrames, frames);
    }

    // Uneven frame times weigh the neighbours: a point at constant speed over
    // times 0, 0.1, 0.4 lies on the interpolation.
    auto uneven = MakeCache({{{0, 0, 0}}, {{1, 0, 0}}, {{4, 0, 0}}}, {0.0f, 0.1f, 0.4f});
    // At time 0.1 the weight is 0.1 / 0.4 = 0.25, and 0.25 x 4 = 1 is the stored value. Equal
    // weights would give 2 and keep the frame.
    EXPECT_TRUE(uneven->Optimise(0.02f));
    // A kept middle frame between two dropped ones stays in place.
    auto kink = MakeCache({{{0, 0, 0}}, {{1, 0, 0}}, {{2, 0, 0}}, {{2, 5, 0}}, {{2, 10, 0}}});
    // Frame 1 lies midway between x = 0 and 2, frame 3 midway between y = 0 and 10. Frame 2 is the
    // corner and stays, which leaves frames 0, 2 and 4 with 0.08 as the middle time.
    EXPECT_TRUE(kink->Optimise(0.02f));
    ASSERT_EQ(kink->m_numFrames, 3);
    EXPECT_FLOAT_EQ(kink->m_frames[1].m_frameTime, 0.08f);
    EXPECT_EQ(kink->m_points[3], 2.0f);
    EXPECT_EQ(kink->m_points[4], 0.0f);
}

// A layer of retained points with the given polygons.
std::unique_ptr<ObjectLayer> MakeLayer(const std::vector<Point>& points, const std::vector<int32_t>& counts,
                                       const std::vector<int32_t>& corners)
{
    auto layer = std::make_unique<ObjectLayer>();
    for (const Point& p : points)
    {
        RetainedVertex vertex;
        vertex.position[0] = p.x;
        vertex.position[1] = p.y;
        vertex.position[2] = p.z;
        layer->m_retainedVertices.push_back(vertex);
    }
    layer->m_retainedVertexIndices = std::make_unique<RetainedVertexIndices>();
    // counts holds the number of corners per polygon, and corners their point numbers in one run.
    // A fatal ASSERT returns without a value, which this function cannot do, hence EXPECT.
    EXPECT_TRUE(layer->m_retainedVertexIndices->Assign(counts, corners));
    return layer;
}

// Where the animation puts point p in frame f: its bind point times the
// matrix of its chunk's reference points.
Core::Vector3 Played(const MDDChunkAnimation& animation, size_t f, size_t p)
{
    // Reference points are stored frame by frame, nine floats per chunk. With four chunks, chunk 2
    // of frame 1 starts at (1 x 4 + 2) x 9 = 54.
    const size_t chunk = animation.m_chunkIndices[p];
    Core::Matrix matrix;
    MatrixFromThreePoints(matrix,
                          animation.m_chunkPoints.data() + (f * size_t(animation.m_numChunks) + chunk) * 9);
    const float* bind = &animation.m_bindPoints[p * 3];
    Core::Vector3 out;
    Core::Vector3TransformPoint(out, Core::Vector3(bind[0], bind[1], bind[2]), matrix);
    return out;
}

TEST(MDDChunkBuildTest, SeparatePiecesBecomeChunksThatReplayTheirRigidMotion)
{
    // Two triangles, an isolated point and a chunk on a line (a degenerate
    // quad whose points are collinear).
    const std::vector<Point> rest = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0},  {5, 5, 5},  {6, 5, 5},
                                     {5, 5, 7}, {9, 9, 9}, {0, 0, 10}, {1, 0, 10}, {2, 0, 10}};
    // The polygons join points 0 to 2, 3 to 5 and 7 to 9. Point 6 belongs to none and becomes a
    // chunk of its own; chunks are numbered in the order of their first points.
    auto layer = MakeLayer(rest, {3, 3, 3}, {0, 1, 2, 3, 4, 5, 7, 8, 9});
    // Frame 1: the first triangle turns a quarter about z and moves, the
    // second moves, the lone point moves, the line slides along itself.
    const auto turned = [](const Point& p) { return Point{-p.y + 3.0f, p.x, p.z + 1.0f}; };
    // For example, (1, 0, 0) turns to (0, 1, 0) and then moves to (3, 1, 1).
    std::vector<Point> moved = {turned(rest[0]), turned(rest[1]), turned(rest[2]), {5, 6, 5}, {6, 6, 5},
                                {5, 6, 7},       {9, 9, 8},       {1, 0, 10},      {2, 0, 10}, {3, 0, 10}};
    auto cache = MakeCache({rest, moved});
    auto animation = Core::MakeRefAdopted(new MDDChunkAnimation);
    TestSupport::ReportCapture reports;
    cache->BuildChunkAnimation(*animation, *layer);
    EXPECT_TRUE(reports.Contains("Warning: chunk too small!"));

    ASSERT_EQ(animation->m_numChunks, 4);
    EXPECT_EQ(animation->m_numFrames, 2);
    EXPECT_EQ(animation->m_numPoints, 10);
    EXPECT_EQ(animation->m_chunkIndices, (std::vector<uint32_t>{0, 0, 0, 1, 1, 1, 2, 3, 3, 3}));
    EXPECT_EQ(animation->m_frameTimes, (std::vector<float>{0.0f, 0.04f}));
    EXPECT_TRUE(animation->IsConsistent());
    // The lone point's three stored points per frame are its own position,
    // and it is kept at the origin of that translation.
    EXPECT_EQ(std::vector<float>(animation->m_bindPoints.begin() + 18, animation->m_bindPoints.begin() + 21),
              (std::vector<float>{0, 0, 0}));
    const float* lone = animation->m_chunkPoints.data() + (1 * 4 + 2) * 9;
    EXPECT_EQ(std::vector<float>(lone, lone + 9), (std::vector<float>{9, 9, 8, 9, 9, 8, 9, 9, 8}));
    // The collinear chunk's C is its third point; its frame is a translation.
    const float* line = animation->m_chunkPoints.data() + 3 * 9;
    // A is the end at x = 0, B and C are both the end at x = 2. Points on one line fix no
    // rotation, so the slide by 1 along x is replayed by the translation alone.
    EXPECT_EQ(std::vector<float>(line, line + 9), (std::vector<float>{0, 0, 10, 2, 0, 10, 2, 0, 10}));

    // A bind point is the rest point seen from its chunk's frame, and a frame that cannot be
    // inverted would give values that are not finite.
    for (const float value : animation->m_bindPoints)
        ASSERT_TRUE(std::isfinite(value));
    for (size_t f = 0; f < 2; ++f)
        for (size_t p = 0; p < rest.size(); ++p)
        {
            SCOPED_TRACE(testing::Message() << "frame " << f << " point " << p);
            const Point expected = f == 0 ? rest[p] : moved[p];
            const Core::Vector3 played = Played(*animation, f, p);
            EXPECT_NEAR(played.x, expected.x, 1e-5f);
            EXPECT_NEAR(played.y, expected.y, 1e-5f);
            EXPECT_NEAR(played.z, expected.z, 1e-5f);
        }
}

TEST(MDDChunkBuildTest, CornersNamingNoPointAndMismatchedLayersAreLeftOut)
{
    auto cache = MakeCache({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
    auto stray = MakeLayer({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {3}, {0, 1, 7});
    auto animation = Core::MakeRefAdopted(new MDDChunkAnimation);
    {
        TestSupport::ReportCapture reports;
        cache->BuildChunkAnimation(*animation, *stray);
    }
    // Only the side 0-1 joins points: chunks {0, 1} and {2}.
    EXPECT_EQ(animation->m_chunkIndices, (std::vector<uint32_t>{0, 0, 1}));

    auto smaller = MakeLayer({{0, 0, 0}, {1, 0, 0}}, {}, {});
    auto untouched = Core::MakeRefAdopted(new MDDChunkAnimation);
    TestSupport::ReportCapture reports;
    // The cache has three points and the layer two. The mismatch is reported, and the animation
    // handed in gets no chunks.
    cache->BuildChunkAnimation(*untouched, *smaller);
    EXPECT_TRUE(reports.Contains("cannot take a cache"));
    EXPECT_EQ(untouched->m_numChunks, 0);
}

TEST(MatrixFromThreePointsTest, AxesFromThePointsAndATranslationForDegenerateOnes)
{
    const float unit[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    Core::Matrix m;
    MatrixFromThreePoints(m, unit);
    // A is the origin, B lies along x and C along y. The direction from A to B fills the second
    // group of four numbers, the in-plane direction across it the first, and the normal the third.
    EXPECT_EQ(m, Core::Matrix(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));

    const struct
    {
        const char* what;
        float points[9];
    } degenerate[] = {
        {"B at A", {2, 3, 4, 2, 3, 4, 9, 9, 9}},
        {"C on the line through A and B", {2, 3, 4, 3, 4, 5, 5, 6, 7}},
        {"C at A", {2, 3, 4, 5, 3, 4, 2, 3, 4}},
    };
    Core::Matrix translation;
    translation.SetTranslation(2, 3, 4);
    for (const auto& c : degenerate)
    {
        SCOPED_TRACE(c.what);
        // In the second case C - A is (3, 3, 3), three times B - A, so no plane is fixed. Each
        // case falls back to the same matrix, a translation to A.
        MatrixFromThreePoints(m, c.points);
        EXPECT_EQ(m, translation);
    }
}

TEST(MDDChunkFileTest, WrittenAnimationReadsBackWhateverItsVersionWord)
{
    auto animation = Core::MakeRefAdopted(new MDDChunkAnimation);
    animation->m_numFrames = 2;
    animation->m_numChunks = 2;
    animation->m_numPoints = 3;
    animation->m_bindPoints = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    animation->m_chunkIndices = {0, 1, 1};
    for (int i = 0; i < 36; ++i)
        animation->m_chunkPoints.push_back(0.5f * float(i));
    animation->m_frameTimes = {0.0f, 0.04f};
    TestSupport::TempFolder folder;
    const std::string path = folder / "cache.mddchk";
    ASSERT_TRUE(animation->Save(path));
    std::string bytes = TestSupport::TempFolder::Read(path);
    // The sum is a 16-byte header, 36 bytes of bind points, 144 of reference points (2 frames x 2
    // chunks x 9 floats), 12 of chunk indices and 8 of times: 216.
    ASSERT_EQ(bytes.size(), 16u + 12 * 3 + 36 * 4 + 4 * 3 + 4 * 2);
    int32_t version;
    std::memcpy(&version, bytes.data() + 12, 4);
    EXPECT_EQ(version, 1);

    const auto expectSame = [&](const MDDChunkAnimation& read) {
        EXPECT_EQ(read.m_numFrames, 2);
        EXPECT_EQ(read.m_numChunks, 2);
        EXPECT_EQ(read.m_numPoints, 3);
        EXPECT_EQ(read.m_bindPoints, animation->m_bindPoints);
        EXPECT_EQ(read.m_chunkIndices, animation->m_chunkIndices);
        EXPECT_EQ(read.m_chunkPoints, animation->m_chunkPoints);
        EXPECT_EQ(read.m_frameTimes, animation->m_frameTimes);
    };
    auto read = Core::MakeRefAdopted(new MDDChunkAnimation);
    ASSERT_TRUE(read->Load(path));
    expectSame(*read);

    const int32_t otherVersion = 7;
    std::memcpy(bytes.data() + 12, &otherVersion, 4);
    auto other = Core::MakeRefAdopted(new MDDChunkAnimation);
    // The version is the fourth header word. It is written as 1, but a file with 7 in its place
    // reads to the same content.
    ASSERT_TRUE(ReadChunks(*other, bytes));
    expectSame(*other);

    auto missing = Core::MakeRefAdopted(new MDDChunkAnimation);
    EXPECT_FALSE(missing->Load(folder / "absent.mddchk"));
}

TEST(MDDChunkFileTest, CountsBeyondTheFileAndChunksPastTheLastAreRefused)
{
    auto animation = Core::MakeRefAdopted(new MDDChunkAnimation);
    animation->m_numFrames = 1;
    animation->m_numChunks = 1;
    animation->m_numPoints = 2;
    animation->m_bindPoints.assign(6, 1.0f);
    animation->m_chunkIndices = {0, 0};
    animation->m_chunkPoints.assign(9, 2.0f);
    animation->m_frameTimes = {0.0f};
    Core::MemStream written;
    ASSERT_TRUE(animation->Write(written));
    const std::string good(reinterpret_cast<const char*>(written.GetData()), written.GetSize());

    // The file has 88 bytes: frames at 0, chunks at 4, bind points from 16, reference points from
    // 40, and the two chunk indices at 76 and 80.
    const auto withWord = [&](size_t offset, uint32_t word) {
        std::string bytes = good;
        std::memcpy(bytes.data() + offset, &word, 4);
        return bytes;
    };
    // With one chunk the only valid index is 0, so 1 is already too high. Playback uses the index
    // to reach into the reference points, where a wrong one would read outside the array.
    const struct
    {
        const char* what;
        std::string bytes;
        const char* report;
    } cases[] = {
        {"a point in chunk 1 of 1", withWord(16 + 24 + 36 + 4, 1), "places a point in chunk 1 of 1"},
        {"a point in chunk -1", withWord(16 + 24 + 36, 0xFFFFFFFFu), "places a point in chunk -1 of 1"},
        {"frames beyond the file", withWord(0, 0x7FFFFFFFu), "need more bytes"},
        {"chunks beyond the file", withWord(4, 0x7FFFFFFFu), "need more bytes"},
        {"a negative chunk count", withWord(4, 0x80000000u), "holds"},
        {"a file cut one word short", good.substr(0, good.size() - 4), "need more bytes"},
        {"a header cut short", good.substr(0, 12), "shorter than its header"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto read = Core::MakeRefAdopted(new MDDChunkAnimation);
        TestSupport::ReportCapture reports;
        EXPECT_FALSE(ReadChunks(*read, c.bytes));
        EXPECT_TRUE(reports.Contains(c.report));
        // The point count is still 0, so a refused read does not leave a count without the arrays
        // that belong to it.
        EXPECT_EQ(read->m_numPoints, 0);
    }
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
