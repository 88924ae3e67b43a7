/*
 * Reads point caches, which hold the position of every mesh point in every frame, drops frames
 * that interpolation can replace, and converts a cache to rigid chunks. Read takes big-endian
 * floats and ReadOptimised half floats in native byte order; both check the counts against the
 * stream before allocating and hand float arrays to Adopt, which sets the members. Positions lie
 * frame after frame in m_points, and Optimise keeps that layout when it removes one. The writer,
 * Optimise and BuildChunkAnimation rely on GetPositionCount to tell whether m_points really covers
 * the counts.
 */
#include "Resource/MDDFile.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "Base/LogMessage.h"
#include "Core/File/Stream.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Core/System/StringUtils.h"
#include "Resource/HalfToFloat.h"
#include "Resource/MDDChunkAnimation.h"
#include "Resource/ObjectLayer.h"
#include "Resource/PointCacheStreams.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

constexpr uint64_t kBigEndianPointBytes = 12;
constexpr uint64_t kHalfPointBytes = 6;

// Reverses the four bytes. The big-endian bytes 00 00 00 0A load as 0x0A000000 on a little-endian
// machine and come out as 10.
uint32_t SwapBytes(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// The bits are copied with memcpy because reading a float through an integer pointer is undefined
// behaviour in C++.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float BitsFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// The counts come from the file: F times of 4 bytes and F x P points of
// pointBytes must fit in what is left of it. Checked by division so that
// no product of two header words can wrap.
bool CountsFitTheFile(uint64_t frames, uint64_t points, uint64_t pointBytes, uint64_t available)
{
    if (frames > available / 4)
        return false;
    const uint64_t left = available - frames * 4;
    // Divides by frames, so callers must refuse a count of 0 first. With 2 frames, 12 bytes a
    // point and 100 bytes available, 92 are left after the times, 92 / 12 = 7 and 7 / 2 = 3: three
    // points need 80 bytes in all, four would need 104.
    return points <= left / pointBytes / frames;
}

Core::Vector3 PointAt(const float* xyz)
{
    return Core::Vector3(xyz[0], xyz[1], xyz[2]);
}

// Neighbour lists of every point in one compact array: the sides of every
// polygon, the last one closing it, make both ends neighbours, each listed
// once. A corner naming no point of the layer is left out.
struct NeighbourLists
{
    // Where the slots of each point begin in m_points. It has one entry more than there are
    // points, the last being the total number of slots.
    std::vector<uint32_t> m_first;
    // How many slots of each point are in use; this can be fewer than were reserved, so readers
    // must stop at this count and not at the next m_first.
    std::vector<uint32_t> m_count;
    std::vector<int32_t> m_points;

    NeighbourLists(const RetainedVertexIndices* polygons, int32_t numPoints)
    {
        const size_t points = static_cast<size_t>(numPoints);
        m_first.assign(points + 1, 0);
        m_count.assign(points, 0);
        // Both passes below go through this one walk, so the room counted in the first covers
        // whatever the second adds.
        const auto forEachSide = [&](auto&& visit) {
            if (!polygons)
                return;
            for (const RetainedPolygon& polygon : polygons->polygons)
            {
                const int32_t n = polygon.cornerCount;
                if (n <= 0 || !polygon.vertexIndices)
                    continue;
                for (int32_t k = 0; k < n; ++k)
                {
                    const int32_t a = polygon.vertexIndices[k], b = polygon.vertexIndices[(k + 1) % n];
                    // A side from a point to itself comes from a polygon with one corner or from a
                    // corner repeated in a row, and makes no neighbour.
                    if (a < 0 || b < 0 || a >= numPoints || b >= numPoints || a == b)
                        continue;
                    visit(a, b);
                }
            }
        };
        // Room for every side at both ends, then filled without repeats.
        std::vector<uint32_t> room(points, 0);
        // Triangles (0, 1, 2) and (1, 0, 3) share a side, so point 0 gets room for 4 entries while
        // its list ends with 3: points 1, 2 and 3.
        forEachSide([&](int32_t a, int32_t b) {
            ++room[size_t(a)];
            ++room[size_t(b)];
        });
        for (size_t i = 0; i < points; ++i)
            m_first[i + 1] = m_first[i] + room[i];
        m_points.assign(m_first[points], -1);
        const auto add = [&](int32_t from, int32_t to) {
            int32_t* list = m_points.data() + m_first[size_t(from)];
            uint32_t& count = m_count[size_t(from)];
            for (uint32_t i = 0; i < count; ++i)
                if (list[i] == to)
                    return;
            list[count++] = to;
        };
        forEachSide([&](int32_t a, int32_t b) {
            add(a, b);
            add(b, a);
        });
    }
};

} // namespace

// Converts by cutting off mantissa bits, so values move toward zero: 2051 becomes 2050, as halves
// are 2 apart there. The exponent bias changes from 127 to 15, a difference of 112, which gives
// 1.0 (exponent 127, mantissa 0) the half 15 << 10 = 0x3C00.
uint16_t FloatToHalfTruncated(float value)
{
    const uint32_t bits = FloatBits(value);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    const uint32_t mantissa = bits & 0x7FFFFFu;
    // A NaN must keep a non-zero mantissa, or it would turn into an infinity. The sign survives,
    // the other mantissa bits do not.
    if (exponent == 0xFFu && mantissa != 0)
        return static_cast<uint16_t>(sign | 0x7C01u);
    // Magnitudes below 2^-24, the smallest half above zero, become a zero of the same sign.
    if (exponent <= 102)
        return sign;
    if (exponent == 103)
        return static_cast<uint16_t>(sign | 0x0001u);
    // These become subnormal halves, which have no implicit leading one, so that bit is added
    // before the shift. For 2^-15 the exponent is 112, the shift 14 and the result 0x200, which is
    // 512 steps of 2^-24.
    if (exponent <= 112)
        return static_cast<uint16_t>(sign | ((mantissa | 0x800000u) >> (126 - exponent)));
    if (exponent <= 142)
        return static_cast<uint16_t>(sign | ((exponent - 112) << 10) | (mantissa >> 13));
    // Infinity and every finite magnitude from 65536 up end here. Values just below that are cut
    // to 65504, the largest finite half.
    return static_cast<uint16_t>(sign | 0x7C00u);
}

MDDFile::~MDDFile() = default;

// The extension alone, in either case, picks the format. A half-float file under another name has
// to go through LoadOptimised.
bool MDDFile::Load(const std::string& path)
{
    if (Core::CompareNoCase(Core::GetExtensionFromPath(path), ".mddopt") == 0)
        return LoadOptimised(path);
    return PointCacheStreams::ReadFile(path, [&](Core::Stream& stream) { return Read(stream, path); });
}

bool MDDFile::LoadOptimised(const std::string& path)
{
    return PointCacheStreams::ReadFile(path, [&](Core::Stream& stream) { return ReadOptimised(stream, path); });
}

bool MDDFile::Read(Core::Stream& stream, const std::string& name)
{
    uint32_t header[2] = {};
    if (!PointCacheStreams::ReadBlock(stream, header, sizeof(header)))
    {
        HM_WARNING() << "MDDFile: " << name << " is shorter than its header";
        return false;
    }
    const int32_t frames = static_cast<int32_t>(SwapBytes(header[0]));
    const int32_t points = static_cast<int32_t>(SwapBytes(header[1]));
    // The refusal of 0 also keeps CountsFitTheFile from dividing by zero.
    if (frames <= 0 || points <= 0)
    {
        HM_WARNING() << "MDDFile: " << name << " holds " << frames << " frames of " << points << " points";
        return false;
    }
    if (!CountsFitTheFile(uint64_t(frames), uint64_t(points), kBigEndianPointBytes,
                          PointCacheStreams::RemainingBytes(stream)))
    {
        HM_WARNING() << "MDDFile: " << frames << " frames of " << points << " points need more bytes than " << name
                     << " holds";
        return false;
    }
    std::vector<float> times(static_cast<size_t>(frames));
    std::vector<float> positions(static_cast<size_t>(frames) * static_cast<size_t>(points) * 3);
    if (!PointCacheStreams::ReadBlock(stream, times.data(), times.size() * 4) ||
        !PointCacheStreams::ReadBlock(stream, positions.data(), positions.size() * 4))
    {
        HM_WARNING() << "MDDFile: " << name << " could not be read whole";
        return false;
    }
    // The values were read as raw bytes and mean nothing as floats until they are swapped here,
    // before Adopt sees them.
    for (float& time : times)
        time = BitsFloat(SwapBytes(FloatBits(time)));
    for (float& coordinate : positions)
        coordinate = BitsFloat(SwapBytes(FloatBits(coordinate)));
    return Adopt(frames, points, times, std::move(positions), name);
}

bool MDDFile::ReadOptimised(Core::Stream& stream, const std::string& name)
{
    int32_t header[2] = {};
    if (!PointCacheStreams::ReadBlock(stream, header, sizeof(header)))
    {
        HM_WARNING() << "MDDFile: " << name << " is shorter than its header";
        return false;
    }
    const int32_t frames = header[0], points = header[1];
    // Negative counts can describe no data either.
    if (frames <= 0 || points <= 0)
    {
        HM_WARNING() << "MDDFile: " << name << " holds " << frames << " frames of " << points << " points";
        return false;
    }
    if (!CountsFitTheFile(uint64_t(frames), uint64_t(points), kHalfPointBytes,
                          PointCacheStreams::RemainingBytes(stream)))
    {
        HM_WARNING() << "MDDFile: " << frames << " frames of " << points << " points need more bytes than " << name
                     << " holds";
        return false;
    }
    std::vector<float> times(static_cast<size_t>(frames));
    std::vector<uint16_t> halves(static_cast<size_t>(frames) * static_cast<size_t>(points) * 3);
    if (!PointCacheStreams::ReadBlock(stream, times.data(), times.size() * 4) ||
        !PointCacheStreams::ReadBlock(stream, halves.data(), halves.size() * 2))
    {
        HM_WARNING() << "MDDFile: " << name << " could not be read whole";
        return false;
    }
    // The halves are widened once at load, so the other methods work on floats whichever format
    // the cache came from.
    std::vector<float> positions(halves.size());
    for (size_t i = 0; i < halves.size(); ++i)
        positions[i] = HalfToFloat(halves[i]);
    return Adopt(frames, points, times, std::move(positions), name);
}

// Takes over arrays that the readers have sized to match: one time per frame and frames x points x
// 3 coordinates. The old cache is replaced before CreateGPUResources runs, and its result is
// returned.
bool MDDFile::Adopt(int32_t frames, int32_t points, const std::vector<float>& times, std::vector<float>&& positions,
                    const std::string& name)
{
    m_numFrames = frames;
    m_numPoints = points;
    m_points = std::move(positions);
    m_frames.resize(static_cast<size_t>(frames));
    const uint64_t stride = uint64_t(points) * 3;
    for (size_t i = 0; i < m_frames.size(); ++i)
    {
        m_frames[i].m_frameTime = times[i];
        // An offset in floats, not in points: with 100 points, frame 2 starts at 600.
        m_frames[i].m_firstPoint = i * stride;
    }
    m_filename = name;
    return CreateGPUResources();
}

bool MDDFile::SaveOptimised(const std::string& path) const
{
    return PointCacheStreams::WriteFile(path, "MDDFile",
                                        [this](Core::Stream& stream) { return WriteOptimised(stream); });
}

bool MDDFile::WriteOptimised(Core::Stream& stream) const
{
    const int32_t header[2] = {m_numFrames, m_numPoints};
    std::vector<float> times(m_frames.size());
    for (size_t i = 0; i < m_frames.size(); ++i)
        times[i] = m_frames[i].m_frameTime;
    const uint64_t count = GetPositionCount() * 3;
    std::vector<uint16_t> halves(static_cast<size_t>(count));
    // Positions lose precision here while the times stay full floats, and a coordinate of
    // magnitude 65536 or more is stored as infinity.
    for (size_t i = 0; i < halves.size(); ++i)
        halves[i] = FloatToHalfTruncated(m_points[i]);
    return PointCacheStreams::WriteBlock(stream, header, sizeof(header)) &&
           PointCacheStreams::WriteBlock(stream, times.data(), times.size() * 4) &&
           PointCacheStreams::WriteBlock(stream, halves.data(), halves.size() * 2);
}

// Removes each inner frame that linear interpolation between its current neighbours reproduces
// within the tolerance in every coordinate. The first and last frames stay, so the time range does
// not change. False means that nothing was removed, be it for lack of data or because each frame
// was needed.
bool MDDFile::Optimise(float tolerance)
{
    const int32_t original = m_numFrames;
    if (GetPositionCount() == 0 || m_frames.size() < static_cast<size_t>(m_numFrames))
        return false;
    const size_t stride = static_cast<size_t>(m_numPoints) * 3;
    int32_t i = 1;
    while (i < m_numFrames - 1)
    {
        const float before = m_frames[size_t(i - 1)].m_frameTime;
        // The position of the frame's time between its neighbours, so uneven spacing is respected:
        // times 0, 1 and 4 give g = 0.25. A coordinate going from 2 to 10 is then expected at 0.75
        // x 2 + 0.25 x 10 = 4.
        const float g = (m_frames[size_t(i)].m_frameTime - before) / (m_frames[size_t(i + 1)].m_frameTime - before);
        const float* previous = m_points.data() + size_t(i - 1) * stride;
        const float* current = previous + stride;
        const float* next = current + stride;
        // Without a time span between the neighbours there is no
        // interpolation to stand in for the frame.
        bool keep = !std::isfinite(g);
        for (size_t k = 0; k < stride && !keep; ++k)
            keep = std::fabs((1.0f - g) * previous[k] + g * next[k] - current[k]) > tolerance;
        if (keep)
        {
            ++i;
            continue;
        }
        const size_t moved = size_t(m_numFrames - 1 - i);
        // Closes the gap with memmove because source and target overlap when more than one frame
        // follows. Of 5 frames with i = 1, three move down. m_points keeps its length, and what
        // lies past the new frame count is no longer used.
        std::memmove(m_points.data() + size_t(i) * stride, next, moved * stride * sizeof(float));
        for (size_t f = size_t(i); f + 1 < size_t(m_numFrames); ++f)
            m_frames[f].m_frameTime = m_frames[f + 1].m_frameTime;
        --m_numFrames;
        m_frames.resize(size_t(m_numFrames));
        // Frame f must start at f x stride again, since the positions moved down while the list
        // only lost its last entry.
        for (size_t f = 0; f < m_frames.size(); ++f)
            m_frames[f].m_firstPoint = f * stride;
        // Only the frame before the removed one has a new neighbour: the
        // frames ahead of it would be kept again, so the scan resumes there.
        i = i > 1 ? i - 1 : 1;
    }
    return m_numFrames != original;
}

// Splits the mesh into connected pieces, picks three reference points for each in the rest pose,
// stores every point in the frame those three span, and copies the references' cached positions
// for each frame. A layer with another point count, or a cache without data, leaves the animation
// as it was. CreateGPUResources of the animation is not called here.
void MDDFile::BuildChunkAnimation(MDDChunkAnimation& animation, const ObjectLayer& layer) const
{
    const int32_t numPoints = layer.GetNumRetainedVertices();
    if (numPoints != m_numPoints || GetPositionCount() == 0)
    {
        HM_WARNING() << "MDDFile: a layer of " << numPoints << " points cannot take a cache of " << m_numPoints
                     << " points";
        return;
    }
    const RetainedVertex* rest = layer.GetRetainedVertices();
    const size_t points = static_cast<size_t>(numPoints);
    const NeighbourLists neighbours(layer.GetRetainedVertexIndices(), numPoints);

    // Breadth-first over the neighbours from every point still without a
    // chunk; each chunk is a contiguous run of the traversal, seed first.
    std::vector<int32_t> chunkOf(points, -1);
    std::vector<int32_t> traversal;
    traversal.reserve(points);
    std::vector<size_t> runStart;
    for (size_t seed = 0; seed < points; ++seed)
    {
        if (chunkOf[seed] >= 0)
            continue;
        const int32_t chunk = static_cast<int32_t>(runStart.size());
        runStart.push_back(traversal.size());
        chunkOf[seed] = chunk;
        traversal.push_back(static_cast<int32_t>(seed));
        // The traversal is its own queue: points found in the loop are appended and reached later
        // by the same index. Since a point gets its chunk before it is appended, it enters once
        // and the run ends when the piece is used up.
        for (size_t next = runStart.back(); next < traversal.size(); ++next)
        {
            const size_t p = size_t(traversal[next]);
            for (uint32_t k = 0; k < neighbours.m_count[p]; ++k)
            {
                const int32_t q = neighbours.m_points[neighbours.m_first[p] + k];
                if (chunkOf[size_t(q)] == chunk)
                    continue;
                if (chunkOf[size_t(q)] >= 0)
                {
                    HM_WARNING() << "Warning: chunks overlap!";
                    continue;
                }
                chunkOf[size_t(q)] = chunk;
                traversal.push_back(q);
            }
        }
    }
    const size_t chunks = runStart.size();
    // An end mark, so that runStart[c + 1] also bounds the last chunk. It is added after the
    // chunks are counted and is not one of them.
    runStart.push_back(traversal.size());

    std::vector<float> bindPoints(points * 3);
    // Per chunk: the points A, B and C, the last two -1 for a chunk too
    // small to have them.
    std::vector<int32_t> references(chunks * 3, -1);
    for (size_t c = 0; c < chunks; ++c)
    {
        const int32_t* run = traversal.data() + runStart[c];
        const size_t n = runStart[c + 1] - runStart[c];
        // A is the seed, the lowest-numbered point of its chunk, because seeds are tried in rising
        // order.
        const int32_t a = run[0];
        references[c * 3] = a;
        const Core::Vector3 pointA = PointAt(rest[a].position);
        if (n < 3)
        {
            // Such a chunk plays A's translation alone: its points are kept
            // relative to A, as the translation's inverse gives them, so
            // that a lone point plays exactly where the cache puts it.
            HM_WARNING() << "Warning: chunk too small!";
            for (size_t k = 0; k < n; ++k)
            {
                const Core::Vector3 local = PointAt(rest[run[k]].position) - pointA;
                float* out = &bindPoints[size_t(run[k]) * 3];
                out[0] = local.x;
                out[1] = local.y;
                out[2] = local.z;
            }
            continue;
        }
        // B is the point farthest from A, as a long axis turns less when a position is slightly
        // off. If all points coincide, B stays A and MatrixFromThreePoints falls back to the
        // translation.
        int32_t b = a;
        float farthest = 0.0f;
        for (size_t k = 0; k < n; ++k)
        {
            const float d = (PointAt(rest[run[k]].position) - pointA).Length();
            if (d > farthest)
            {
                farthest = d;
                b = run[k];
            }
        }
        Core::Vector3 alongB = PointAt(rest[b].position) - pointA;
        alongB.Normalise();
        // C should be far from A and off the line to B. When no point passes the test below, the
        // third of the run stays; should that be B itself, the points span no plane and
        // MatrixFromThreePoints uses A's translation alone.
        int32_t third = run[2];
        float threshold = 0.1f * farthest;
        float best = 1.0f;
        for (size_t k = 1; k < n; ++k)
        {
            if (run[k] == b)
                continue;
            Core::Vector3 toPoint = PointAt(rest[run[k]].position) - pointA;
            const float d = toPoint.Length();
            toPoint.Normalise();
            // The absolute value treats 170 degrees like 10: both lie close to the line through A
            // and B.
            const float cosine = std::fabs(Core::Vector3Dot(toPoint, alongB));
            // A candidate must be both farther out and closer to a right angle than the one held.
            // With B at 10 the threshold starts at 1: a point at 2 with cosine 0.5 is taken, one
            // at 3 with 0.2 replaces it, and one at 2.5 with 0.1 does not.
            if (d > threshold && cosine < best)
            {
                third = run[k];
                threshold = d;
                best = cosine;
            }
        }
        references[c * 3 + 1] = b;
        references[c * 3 + 2] = third;

        float frame[9];
        std::memcpy(frame, rest[a].position, 12);
        std::memcpy(frame + 3, rest[b].position, 12);
        std::memcpy(frame + 6, rest[third].position, 12);
        Core::Matrix bind;
        MatrixFromThreePoints(bind, frame);
        Core::Matrix inverse;
        // The inverse takes rest positions into the chunk's frame, where A lies at the origin.
        // Playback builds its matrix from the same three points in the same order, so in the rest
        // pose each point returns to its place, up to rounding.
        inverse.Invert(bind, false);
        for (size_t k = 0; k < n; ++k)
        {
            Core::Vector3 local;
            Core::Vector3TransformPoint(local, PointAt(rest[run[k]].position), inverse);
            // Stored by mesh point number and not by place in the run, so that it lines up with
            // m_chunkIndices.
            float* out = &bindPoints[size_t(run[k]) * 3];
            out[0] = local.x;
            out[1] = local.y;
            out[2] = local.z;
        }
    }

    const size_t frames = static_cast<size_t>(m_numFrames);
    std::vector<float> chunkPoints(frames * chunks * MDDChunkAnimation::kFloatsPerChunkFrame);
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < chunks; ++c)
        {
            // With 4 chunks, frame 2 of chunk 1 starts at (2 x 4 + 1) x 9 = 81.
            float* out = &chunkPoints[(f * chunks + c) * MDDChunkAnimation::kFloatsPerChunkFrame];
            for (size_t r = 0; r < 3; ++r)
            {
                // A chunk of one or two points repeats A in place of B and C. The zero distance
                // makes MatrixFromThreePoints return the translation, which matches the bind
                // points kept relative to A.
                const int32_t reference = references[c * 3 + r] >= 0 ? references[c * 3 + r] : references[c * 3];
                std::memcpy(out + r * 3, &m_points[(f * points + size_t(reference)) * 3], 12);
            }
        }

    animation.m_numFrames = m_numFrames;
    animation.m_numChunks = static_cast<int32_t>(chunks);
    animation.m_numPoints = numPoints;
    animation.m_bindPoints = std::move(bindPoints);
    // No -1 is left to turn into a huge unsigned index, because the seed loop gives every point a
    // chunk.
    animation.m_chunkIndices.assign(chunkOf.begin(), chunkOf.end());
    animation.m_chunkPoints = std::move(chunkPoints);
    animation.m_frameTimes.resize(frames);
    for (size_t f = 0; f < frames; ++f)
        animation.m_frameTimes[f] = m_frames[f].m_frameTime;
}

// Counts positions, not floats, over all frames; 0 stands for no data as well as for an m_points
// too short for the counts. A longer array is accepted, which Optimise depends on after removing
// frames. Two positive 32-bit counts times 3 stay below 2^64, so the comparison cannot wrap.
uint64_t MDDFile::GetPositionCount() const
{
    if (m_numFrames <= 0 || m_numPoints <= 0)
        return 0;
    const uint64_t count = static_cast<uint64_t>(m_numFrames) * static_cast<uint64_t>(m_numPoints);
    return m_points.size() >= count * 3 ? count : 0;
}

} // namespace Halvenmark::HalvenmarkResource
