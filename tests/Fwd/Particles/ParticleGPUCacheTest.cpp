/*
 * Writes particle runs to a temporary folder and reads them back, checking the bytes on disk as
 * well as the decoded frames. A file is a 24-byte header, an index of 32-byte entries and then two
 * blocks per frame: positions with life, and colours. The writer goes through Begin, AddFrame and
 * Finish, and the counts that make a file readable appear with Finish. The reader checks header
 * and index in Open and the single entries in ReadFrame, so one bad entry costs one frame. Damaged
 * inputs are made by patching copies of a good file.
 */
#include <gtest/gtest.h>

#include <lzf.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Fwd/Particles/Core/ParticleCacheWriterThread.h"
#include "Fwd/Particles/Core/ParticleGPUCache.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"
#include "Fwd/Particles/ParticleCacheFiles.h"

// Recorded particle runs on disk: what the writer lays down byte by byte,
// what the reader decodes, and what it refuses.

namespace Halvenmark::Fwd {
namespace {

using ParticleCacheFormat::kBlockACompressed;
using ParticleCacheFormat::kBlockBCompressed;
using ParticleCacheFormat::kFirstFrameOffset;
using ParticleCacheFormat::kMaxFrames;
using ParticleCacheFormat::StoreBlock;
using CacheFiles::CacheFrame;

// Every slot the same: compresses far below half.
CacheFrame ConstantFrame(uint32_t particles, float value)
{
    // A particle takes 16 bytes in the first block and 8 in the second, which is where the 24
    // bytes per particle in the size checks below come from.
    CacheFrame out;
    for (uint32_t p = 0; p < particles; ++p)
    {
        out.m_positionLife.insert(out.m_positionLife.end(), {value, value * 2.0f, -value, 1.0f});
        out.m_colours.insert(out.m_colours.end(), {0x3C003C00u, 0x3C003C00u});
    }
    return out;
}

// Random bytes: never compress to half.
CacheFrame NoiseFrame(uint32_t particles, uint32_t seed)
{
    // A fixed seed keeps the data the same from run to run, so the block sizes do not vary either.
    std::mt19937 random(seed);
    CacheFrame out;
    out.m_positionLife.resize(size_t(particles) * 4);
    out.m_colours.resize(size_t(particles) * 2);
    for (float& value : out.m_positionLife)
        value = std::uniform_real_distribution<float>(-100.0f, 100.0f)(random);
    for (uint32_t& word : out.m_colours)
        word = random();
    return out;
}

// Reads one frame and compares it exactly. The buffers start out filled with -7 and 7, so values
// the reader failed to write show up as differences. Sizes are passed in bytes, hence the factor
// 4.
void ExpectDecodes(ParticleGPUCache& cache, uint32_t frame, const CacheFrame& expected)
{
    SCOPED_TRACE(frame);
    std::vector<float> positions(expected.m_positionLife.size(), -7.0f);
    std::vector<uint32_t> colours(expected.m_colours.size(), 7u);
    ASSERT_TRUE(cache.ReadFrame(frame, positions.data(), positions.size() * 4, colours.data(), colours.size() * 4));
    EXPECT_EQ(positions, expected.m_positionLife);
    EXPECT_EQ(colours, expected.m_colours);
}

// Copies the value out because a file offset need not be aligned for T. There is no range check;
// the caller makes sure that offset plus the size of T lies inside the bytes.
template <typename T>
T FieldAt(const std::string& bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

class ParticleGPUCacheTest : public ::testing::Test
{
protected:
    // The reader without a worker: these tests only decode.
    bool OpenCache(ParticleGPUCache& cache, const std::string& path)
    {
        // Must come before Open. The step refers to the caller's cache, which therefore has to
        // stay where it is while the step can still run.
        cache.SetLoaderStep([&cache] { cache.LoadNextQueued(); });
        return cache.Open(path);
    }

    TestSupport::TempFolder m_folder;
};

// One frame that compresses and one that does not, so both ways of storing a block appear in the
// same file.
TEST_F(ParticleGPUCacheTest, AWrittenFileOfTwoFramesDecodesToTheCapturedData)
{
    const std::string path = m_folder / "run.pcache";
    const std::vector<CacheFrame> frames = {ConstantFrame(256, 3.0f), NoiseFrame(256, 11)};
    {
        // The inner scope destroys the writer before the file is read back.
        ParticleGPUCacheWriter writer;
        ASSERT_TRUE(writer.Begin(path, 256));
        for (const CacheFrame& frame : frames)
            ASSERT_TRUE(writer.AddFrame(frame.m_positionLife.data(), frame.m_colours.data()));
        ASSERT_TRUE(writer.Finish());
    }
    const std::string bytes = TestSupport::TempFolder::Read(path);
    // Fatal, because the FieldAt calls below read the header and the first two entries without
    // checking the length.
    ASSERT_GT(bytes.size(), kFirstFrameOffset);
    EXPECT_EQ(FieldAt<uint32_t>(bytes, 0), 1u);
    EXPECT_EQ(FieldAt<uint32_t>(bytes, 4), 256u);
    EXPECT_EQ(FieldAt<uint32_t>(bytes, 8), 2u);
    EXPECT_EQ(FieldAt<uint32_t>(bytes, 12), 0u);
    // The index is reserved at full size whatever the frame count: 30000 entries of 32 bytes are
    // 960000 bytes. With the 24-byte header before it, the first frame starts at 960024.
    EXPECT_EQ(FieldAt<uint64_t>(bytes, 16), 960000u);
    // Frame 0 starts right after the reserved index; frame 1 after frame 0.
    EXPECT_EQ(FieldAt<uint64_t>(bytes, 24), 960024u);
    EXPECT_EQ(FieldAt<uint32_t>(bytes, 24 + 8), kBlockACompressed | kBlockBCompressed);
    // Frame 1 begins at frame 0's offset plus its two stored sizes, which sit 16 and 24 bytes into
    // the entry. There is no padding between frames.
    EXPECT_EQ(FieldAt<uint64_t>(bytes, 56),
              960024u + FieldAt<uint64_t>(bytes, 24 + 16) + FieldAt<uint64_t>(bytes, 24 + 24));
    EXPECT_EQ(FieldAt<uint32_t>(bytes, 56 + 8), 0u);
    // Noise is stored raw, so the sizes are the full 4096 and 2048 bytes, and the file ends 6144
    // bytes after the frame's offset.
    EXPECT_EQ(FieldAt<uint64_t>(bytes, 56 + 16), 256u * 16);
    EXPECT_EQ(FieldAt<uint64_t>(bytes, 56 + 24), 256u * 8);
    EXPECT_EQ(bytes.size(), FieldAt<uint64_t>(bytes, 56) + 256u * 24);

    ParticleGPUCache cache;
    ASSERT_TRUE(OpenCache(cache, path));
    EXPECT_EQ(cache.GetParticleCount(), 256u);
    EXPECT_EQ(cache.GetFrameCount(), 2u);
    ExpectDecodes(cache, 0, frames[0]);
    ExpectDecodes(cache, 1, frames[1]);
}

// Pins the threshold of StoreBlock: a block is kept compressed when the result is strictly smaller
// than half, here below 2048 of 4096 bytes. At exactly 2048 the raw bytes are stored and the
// return value is false.
TEST_F(ParticleGPUCacheTest, ABlockCompressingToExactlyHalfIsStoredRaw)
{
    // Random bytes followed by zeros: grow the random part until LZF gives
    // exactly half, and one step below it.
    const size_t raw = 4096;
    std::mt19937 random(5);
    std::vector<uint8_t> block(raw, 0);
    for (uint8_t& byte : block)
        byte = static_cast<uint8_t>(random());
    std::vector<uint8_t> out(raw);
    bool foundHalf = false, foundBelow = false;
    // Starts from all zeros, which compress very well, and turns one more byte random per round.
    // The size creeps up towards half, and the search ends once both outcomes have been seen.
    for (size_t zeros = raw; zeros > 0 && !(foundHalf && foundBelow); --zeros)
    {
        std::vector<uint8_t> candidate = block;
        std::fill(candidate.end() - static_cast<long>(zeros), candidate.end(), 0);
        // LZF returns 0 when the result does not fit the output buffer, so 0 means incompressible
        // and must not be counted as below half.
        const unsigned int size = lzf_compress(candidate.data(), raw, out.data(), raw);
        std::vector<uint8_t> stored;
        if (size == raw / 2)
        {
            foundHalf = true;
            EXPECT_FALSE(StoreBlock(candidate.data(), raw, stored));
            EXPECT_EQ(stored, candidate);
        }
        else if (size > 0 && size < raw / 2)
        {
            foundBelow = true;
            EXPECT_TRUE(StoreBlock(candidate.data(), raw, stored));
            EXPECT_EQ(stored.size(), size);
        }
    }
    // Without these two checks the test would pass even if the search never met the sizes it is
    // about.
    EXPECT_TRUE(foundHalf);
    EXPECT_TRUE(foundBelow);
}

TEST_F(ParticleGPUCacheTest, RawAndCompressedFramesDecodeTheSame)
{
    const std::vector<CacheFrame> frames = {ConstantFrame(64, 2.0f), ConstantFrame(64, 9.0f)};
    const std::string packed = m_folder.Write("packed.pcache", CacheFiles::ComposeCache(64, frames));
    // The last argument stores the blocks raw although they would compress, which gives two files
    // with the same content and different flags.
    const std::string raw = m_folder.Write("raw.pcache", CacheFiles::ComposeCache(64, frames, true));
    ParticleGPUCache a, b;
    ASSERT_TRUE(OpenCache(a, packed));
    ASSERT_TRUE(OpenCache(b, raw));
    EXPECT_EQ(a.GetEntry(1).m_flags, kBlockACompressed | kBlockBCompressed);
    EXPECT_EQ(b.GetEntry(1).m_flags, 0u);
    for (uint32_t f = 0; f < 2; ++f)
    {
        ExpectDecodes(a, f, frames[f]);
        ExpectDecodes(b, f, frames[f]);
    }
}

// Begin leaves the particle and frame counts at zero, and they stay zero after AddFrame. A run cut
// off before Finish is thus recognised by its header alone. The file is read while the writer is
// still open.
TEST_F(ParticleGPUCacheTest, AnUnfinishedFileShowsNoParticlesAndNoFramesAndIsRefused)
{
    const std::string path = m_folder / "unfinished.pcache";
    ParticleGPUCacheWriter writer;
    ASSERT_TRUE(writer.Begin(path, 16));
    const CacheFrame frame = ConstantFrame(16, 1.0f);
    ASSERT_TRUE(writer.AddFrame(frame.m_positionLife.data(), frame.m_colours.data()));
    const std::string bytes = TestSupport::TempFolder::Read(path);
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(FieldAt<uint32_t>(bytes, 4), 0u);
    EXPECT_EQ(FieldAt<uint32_t>(bytes, 8), 0u);
    TestSupport::ReportCapture capture;
    ParticleGPUCache cache;
    EXPECT_FALSE(OpenCache(cache, path));
    EXPECT_TRUE(capture.Contains("holds no frames"));
}

TEST_F(ParticleGPUCacheTest, AnAtomicRunAppearsOnlyWhenFinishedAndADiscardedOneLeavesNothing)
{
    const std::string path = m_folder / "atomic.pcache";
    const CacheFrame frame = ConstantFrame(16, 2.0f);
    {
        ParticleGPUCacheWriter writer;
        ASSERT_TRUE(writer.Begin(path, 16, ParticleGPUCacheWriter::Placement::Atomic));
        ASSERT_TRUE(writer.AddFrame(frame.m_positionLife.data(), frame.m_colours.data()));
        ASSERT_TRUE(writer.AddFrame(frame.m_positionLife.data(), frame.m_colours.data()));
        // With Atomic placement the target path stays free until Finish, so nobody can open a
        // half-written run under the final name.
        EXPECT_FALSE(std::filesystem::exists(path));
        ASSERT_TRUE(writer.Finish());
    }
    ParticleGPUCache cache;
    ASSERT_TRUE(OpenCache(cache, path));
    EXPECT_EQ(cache.GetParticleCount(), 16u);
    EXPECT_EQ(cache.GetFrameCount(), 2u);
    ExpectDecodes(cache, 1, frame);

    // A second run given up, and one abandoned: the finished file stays and
    // nothing else is left in the folder.
    const std::string before = TestSupport::TempFolder::Read(path);
    {
        ParticleGPUCacheWriter writer;
        ASSERT_TRUE(writer.Begin(path, 16, ParticleGPUCacheWriter::Placement::Atomic));
        ASSERT_TRUE(writer.AddFrame(frame.m_positionLife.data(), frame.m_colours.data()));
        writer.Discard();
        // Finish after Discard fails, so a run that was given up cannot still replace the finished
        // file.
        EXPECT_FALSE(writer.Finish());
    }
    {
        // Neither Finish nor Discard is called here; leaving the scope has to clean up the
        // unfinished run.
        ParticleGPUCacheWriter writer;
        ASSERT_TRUE(writer.Begin(path, 16, ParticleGPUCacheWriter::Placement::Atomic));
    }
    EXPECT_EQ(TestSupport::TempFolder::Read(path), before);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
        files += entry.is_regular_file() ? 1 : 0;
    // Counts the files that remain, so a leftover temporary file would make it 2.
    EXPECT_EQ(files, 1u);
}

// One particle keeps a frame at 24 bytes, and so small a frame is stored raw. The last of the
// 30000 frames therefore starts at 960024 + 29999 * 24 = 1680000. The refused extra frame does not
// spoil the run: Finish still succeeds and the file opens with the full count.
TEST_F(ParticleGPUCacheTest, AWriterStopsAtTheRoomOfItsIndex)
{
    const std::string path = m_folder / "long.pcache";
    ParticleGPUCacheWriter writer;
    ASSERT_TRUE(writer.Begin(path, 1));
    const float position[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    const uint32_t colour[2] = {5u, 6u};
    for (uint32_t f = 0; f < kMaxFrames; ++f)
        ASSERT_TRUE(writer.AddFrame(position, colour)) << f;
    TestSupport::ReportCapture capture;
    EXPECT_FALSE(writer.AddFrame(position, colour));
    EXPECT_TRUE(capture.Contains("at most 30000 frames"));
    ASSERT_TRUE(writer.Finish());
    ParticleGPUCache cache;
    ASSERT_TRUE(OpenCache(cache, path));
    EXPECT_EQ(cache.GetFrameCount(), kMaxFrames);
    // The last entry still points past the reserved index.
    EXPECT_EQ(cache.GetEntry(0).m_offset, kFirstFrameOffset);
    EXPECT_EQ(cache.GetEntry(kMaxFrames - 1).m_offset, kFirstFrameOffset + uint64_t(kMaxFrames - 1) * 24);
}

// Frames handed to the writer's thread land in the order given, more of
// them than may wait at once, and come back for reuse once written; a
// frame that cannot be written stops the run: later ones are refused and
// the drain reports it.
TEST_F(ParticleGPUCacheTest, TheWriterThreadWritesInOrderAndStopsAtAFailure)
{
    const std::string path = m_folder / "threaded.pcache";
    std::vector<CacheFrame> frames;
    // Even numbers are constant and odd ones noise, so compressed and raw frames alternate and a
    // swap in the order would be noticed.
    for (uint32_t f = 0; f < ParticleCacheWriterThread::kMaxQueued + 3; ++f)
        frames.push_back(f % 2 ? NoiseFrame(64, f) : ConstantFrame(64, float(f)));
    ParticleGPUCacheWriter writer;
    ASSERT_TRUE(writer.Begin(path, 64));
    size_t spent = 0;
    {
        // The thread object uses the writer by reference, so its scope ends before Finish is
        // called on that writer.
        ParticleCacheWriterThread writing(writer);
        for (const CacheFrame& frame : frames)
        {
            // A copy is handed over because Push takes the frame by move, and the original is
            // needed for the comparison at the end.
            ParticleCapture::Frame handed;
            handed.m_positionLife = frame.m_positionLife;
            handed.m_shadedColours = frame.m_colours;
            ASSERT_TRUE(writing.Push(std::move(handed)));
            // Collects what has been written so far, which depends on timing. Drain waits for the
            // rest, and the last TakeSpent picks that up; the sum must match exactly, so no frame
            // is lost or returned twice.
            spent += writing.TakeSpent().size();
        }
        EXPECT_TRUE(writing.Drain());
        spent += writing.TakeSpent().size();
    }
    EXPECT_EQ(spent, frames.size());
    ASSERT_TRUE(writer.Finish());
    ParticleGPUCache cache;
    ASSERT_TRUE(OpenCache(cache, path));
    ASSERT_EQ(cache.GetFrameCount(), frames.size());
    for (uint32_t f = 0; f < frames.size(); ++f)
        ExpectDecodes(cache, f, frames[f]);

    // A writer that was never begun takes no frame.
    ParticleGPUCacheWriter closed;
    ParticleCacheWriterThread failing(closed);
    ParticleCapture::Frame frame;
    frame.m_positionLife.assign(4, 1.0f);
    frame.m_shadedColours.assign(2, 1u);
    // The first Push is accepted because the failure only happens later, on the thread. Drain
    // waits for it and reports false, and from then on Push refuses frames.
    EXPECT_TRUE(failing.Push(ParticleCapture::Frame(frame)));
    EXPECT_FALSE(failing.Drain());
    EXPECT_FALSE(failing.Push(std::move(frame)));
}

// Files whose header or index cannot describe a readable run are refused
// with a report.
TEST_F(ParticleGPUCacheTest, HeadersAndIndexesThatCannotBeReadAreRefused)
{
    const std::string good = CacheFiles::ComposeCache(8, CacheFiles::MakeFrames(3, 8));
    // Patches one 32-bit header word in a fresh copy of the good file: the particle count is at
    // offset 4 and the frame count at offset 8.
    auto withWord = [&good](size_t offset, uint32_t value) {
        std::string bytes = good;
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    // The sizes are chosen against the layout. A count of 1000000 frames would need 32000000 bytes
    // of index, far more than the file has. Cutting at 24 + 2 * 32 = 88 bytes leaves two entries
    // where the header promises three, which need 120.
    const struct
    {
        const char* name;
        std::string bytes;
        const char* report;
    } cases[] = {
        {"empty", std::string(), "too short"},
        {"truncated header", good.substr(0, 20), "too short"},
        {"no frames", withWord(8, 0), "holds no frames"},
        {"no particles", withWord(4, 0), "holds no frames"},
        {"index past the end", withWord(8, 1000000), "runs past the end"},
        {"index cut short", good.substr(0, 24 + 2 * 32), "runs past the end"},
        {"far too many particles", withWord(4, 0x7FFFFFFF), "too small"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = m_folder.Write("bad.pcache", c.bytes);
        // Created anew for each case, so a report from an earlier case cannot satisfy the check.
        TestSupport::ReportCapture capture;
        ParticleGPUCache cache;
        EXPECT_FALSE(OpenCache(cache, path));
        EXPECT_TRUE(capture.Contains(c.report));
    }
    ParticleGPUCache missing;
    // A missing file is a plain failure of Open, like a damaged one.
    EXPECT_FALSE(OpenCache(missing, m_folder / "absent.pcache"));
}

// Entries that point outside the file or whose blocks cannot decode to
// the slots make that frame unreadable; the others still read.
TEST_F(ParticleGPUCacheTest, BadEntriesMakeOnlyTheirFrameUnreadable)
{
    const uint32_t particles = 8;
    std::vector<CacheFrame> frames = {ConstantFrame(particles, 1.0f), ConstantFrame(particles, 2.0f)};
    const std::string good = CacheFiles::ComposeCache(particles, frames);
    // Entry 1 starts at byte 56. Within an entry the offset is at 0, the flags at 8 and the sizes
    // of blocks A and B at 16 and 24, which are the field values passed to the helpers below.
    const size_t entry1 = 24 + 32;
    auto withEntry = [&good, entry1](size_t field, uint64_t value, size_t width = 8) {
        std::string bytes = good;
        std::memcpy(bytes.data() + entry1 + field, &value, width);
        return bytes;
    };
    const std::string raw = CacheFiles::ComposeCache(particles, frames, true);
    // The same patch on the raw file, where a block has to match its slot exactly: 8 particles
    // make 128 bytes for block A and 64 for block B.
    auto rawWithEntry = [&raw, entry1](size_t field, uint64_t value) {
        std::string bytes = raw;
        std::memcpy(bytes.data() + entry1 + field, &value, 8);
        return bytes;
    };
    std::string corrupt = good;
    // The compressed bytes of frame 1's block A turned to a back reference
    // before any output.
    const uint64_t offset1 = FieldAt<uint64_t>(good, entry1);
    // In LZF these three bytes ask for a copy of 264 bytes from 256 bytes back. Nothing has been
    // written yet and the block holds just 128 bytes, so the decoder has to give up.
    corrupt[offset1] = static_cast<char>(0xE0);
    corrupt[offset1 + 1] = static_cast<char>(0xFF);
    corrupt[offset1 + 2] = static_cast<char>(0xFF);
    // The wrapping offset is 2^64 - 5: adding a block size overflows to a small number, so a check
    // on the plain sum would let it through. The raw sizes of 132 and 56 bytes miss their slots of
    // 128 and 64 from either side.
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"offset past the end", withEntry(0, 1u << 30)},
        {"offset wrapping", withEntry(0, ~uint64_t(0) - 4)},
        {"block A past the end", withEntry(16, 1u << 20)},
        {"block B past the end", withEntry(24, ~uint64_t(0))},
        {"raw block larger than the slot", rawWithEntry(16, particles * 16 + 4)},
        {"raw block smaller than the slot", rawWithEntry(24, particles * 8 - 8)},
        {"compressed flag on a raw block", rawWithEntry(8, kBlockACompressed)},
        {"compressed block that does not decode", corrupt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = m_folder.Write("entry.pcache", c.bytes);
        TestSupport::ReportCapture capture;
        ParticleGPUCache cache;
        // Open succeeds in these cases, since the header and the extent of the index are intact;
        // the damage is found when the frame is read.
        ASSERT_TRUE(OpenCache(cache, path));
        ExpectDecodes(cache, 0, frames[0]);
        std::vector<uint8_t> positions(particles * 16), colours(particles * 8);
        EXPECT_FALSE(cache.ReadFrame(1, positions.data(), positions.size(), colours.data(), colours.size()));
        // A buffer of the wrong size is never written.
        EXPECT_FALSE(cache.ReadFrame(0, positions.data(), positions.size() - 16, colours.data(), colours.size()));
        // Two frames are stored, so index 2 is the first one out of range.
        EXPECT_FALSE(cache.ReadFrame(2, positions.data(), positions.size(), colours.data(), colours.size()));
    }
}

} // namespace
} // namespace Halvenmark::Fwd
