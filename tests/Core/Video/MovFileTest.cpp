/*
 * Feeds movies built in memory to MovFile and checks the tracks, frame rate and sample positions
 * it derives, along with its answers to damaged or incomplete input. The usual path runs from a
 * TrackSpec and its samples through MovieFile, which fills in sizes and chunk offsets, then
 * through MemoryStream into Open; ReadFrameBytes then fetches frames for comparison with the
 * original samples. Tests that need a special layout call MovieAtom directly and set the tables
 * themselves. Open has to precede the frame checks, and it succeeds even when the stream holds no
 * movie, so the track and frame counts tell what was found.
 */
#include "Core/Video/MovFile.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/File/BaseFileStream.h"
#include "Core/File/FileTestSupport.h"
#include "Core/File/MemStream.h"
#include "Core/Video/MovTestFiles.h"
#include "Core/Zip/ZipUtils.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"
#include "TestSupport/ZipFixtures.h"

namespace Halvenmark::Core {
namespace {

using namespace TestSupport::Mov;
using TestSupport::ReportCapture;
using TestSupport::TempFolder;

constexpr uint64_t kGiB = uint64_t(1) << 30;

std::unique_ptr<Stream> MemoryStream(const Bytes& bytes)
{
    auto stream = std::make_unique<MemStream>();
    // One byte more than the content is allocated, but the stream is told the true length, so the
    // spare byte is not part of the movie.
    uint8_t* copy = new uint8_t[bytes.size() + 1];
    std::memcpy(copy, bytes.data(), bytes.size());
    (void)stream->Open(copy, bytes.size(), 1);
    return stream;
}

// Reads a frame into a buffer of exactly its size, so that the sanitizer
// sees any write past it; empty when the reader answers 0.
Bytes ReadFrameBytes(MovFile& mov, int32_t frame)
{
    const uint32_t size = mov.GetSampleSize(frame);
    std::vector<uint8_t> buffer(size);
    if (mov.ReadFrame(frame, buffer.data(), buffer.size()) == 0)
        return "<none>";
    return Bytes(buffer.begin(), buffer.end());
}

// Leaves the sample and chunk tables empty: MovieFile fills them in, while a track passed straight
// to MovieAtom has no samples unless the test sets them.
TrackSpec VideoTrack(const std::string& codec = "Hap1")
{
    TrackSpec spec;
    spec.codec = codec;
    spec.width = 64;
    spec.height = 32;
    return spec;
}

// Lengths grow by one from 10, so four samples have 10, 11, 12 and 13 bytes. A reader that took
// the size or offset of a neighbouring sample would return different bytes.
std::vector<Bytes> Samples(size_t track, size_t count)
{
    std::vector<Bytes> out;
    for (size_t s = 0; s < count; ++s)
        out.push_back(SampleBytes(track, s, 10 + s));
    return out;
}

// A stream of `size` bytes that are zero except for the given pieces: a
// file larger than the test could write.
class SparseStream : public Stream
{
public:
    SparseStream(uint64_t size, std::map<uint64_t, Bytes> pieces) : m_size(size), m_pieces(std::move(pieces)) {}

    uint64_t Read(void* buffer, uint64_t size) override
    {
        // Seek and Read keep m_position at or below m_size, so the subtraction cannot wrap; at the
        // end of the stream it gives 0 and nothing is copied.
        const uint64_t n = std::min(size, m_size - m_position);
        uint8_t* out = static_cast<uint8_t*>(buffer);
        std::memset(out, 0, size_t(n));
        for (const auto& [at, bytes] : m_pieces)
        {
            // Copies the overlap of the piece with the range being read. For a 20-byte piece at
            // 100 and a read of 10 bytes from 110, begin is 110 and end is 120, so bytes 10 to 19
            // of the piece land at the start of the buffer.
            const uint64_t begin = std::max(at, m_position);
            const uint64_t end = std::min(at + bytes.size(), m_position + n);
            if (begin < end)
                std::memcpy(out + (begin - m_position), bytes.data() + (begin - at), size_t(end - begin));
        }
        m_position += n;
        return n;
    }
    uint64_t Write(const void*, uint64_t) override { return 0; }
    uint64_t GetSize() const override { return m_size; }
    uint64_t GetPosition() const override { return m_position; }
    uint64_t Seek(int64_t offset, int32_t origin) override
    {
        const uint64_t base = origin == kSeekCurrent ? m_position : (origin == kSeekEnd ? m_size : 0);
        // A negative offset works through unsigned wraparound: base 10 with offset -4 gives 6. The
        // minimum stops a seek past the end at m_size, which Read depends on.
        m_position = std::min<uint64_t>(base + uint64_t(offset), m_size);
        return m_position;
    }

private:
    uint64_t m_size;
    uint64_t m_position = 0;
    std::map<uint64_t, Bytes> m_pieces;
};

TEST(MovFileTest, MovieAfterMediaDataGivesTracksSizeRateCodecAndFrames)
{
    const std::vector<Bytes> samples = Samples(0, 4);
    const Bytes file = MovieFile({VideoTrack("DXT5")}, {samples});
    // Guards the premise of the test: the reader has to get past the media data before it meets
    // the tables that describe it.
    ASSERT_LT(file.find("mdat"), file.find("moov"));

    MovFile mov;
    ASSERT_NE(mov.Open(MemoryStream(file)), nullptr);
    EXPECT_EQ(mov.GetTrackCount(), 1);
    EXPECT_EQ(mov.GetVideoTrackCount(), 1);
    EXPECT_EQ(mov.GetCodecName(), "DXT5");
    uint32_t width = 0, height = 0;
    mov.GetFrameSize(width, height);
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(height, 32u);
    EXPECT_EQ(mov.GetNumFrames(), 4);
    // The spec sets no durations, so MovieFile supplies 1001 ticks a sample, against the default
    // time scale of 30000.
    EXPECT_NEAR(mov.GetFrameRate(), 30000.0 / 1001.0, 1e-9);
    // An atom starts at its four-byte size field, just before the type. The "ftyp" atom takes 8 +
    // 12 = 20 bytes, so "mdat" is found at 24 and its atom starts at 20.
    EXPECT_EQ(mov.GetMediaDataAtom().start, file.find("mdat") - 4);
    // Reading backwards means no frame can come out right merely because the stream already stood
    // at its start.
    for (int32_t frame = 3; frame >= 0; --frame)
    {
        SCOPED_TRACE(frame);
        EXPECT_EQ(mov.GetSampleSize(frame), samples[frame].size());
        EXPECT_EQ(ReadFrameBytes(mov, frame), samples[frame]);
    }
}

TEST(MovFileTest, OpensThroughTheMountedArchiveAndFailsOnAMissingPath)
{
    TempFolder dir;
    const std::vector<Bytes> samples = Samples(0, 2);
    const std::string zipPath = dir / "project.zip";
    ASSERT_TRUE(TestSupport::WriteRawZip(zipPath, {{"clips/a.mov", MovieFile({VideoTrack()}, {samples})}}));
    std::unique_ptr<ZipUtils::ZipFile> archive;
    ASSERT_TRUE(ZipUtils::OpenZipFile(zipPath, &archive));
    ZipUtils::ZipFile* previous = g_mountedArchive;
    g_mountedArchive = archive.get();

    MovFile mov;
    // The entry is stored as clips/a.mov, so the lookup has to match it without the drive and with
    // the other slashes.
    EXPECT_NE(mov.Open("c:\\clips\\a.mov"), nullptr);
    EXPECT_EQ(ReadFrameBytes(mov, 1), samples[1]);
    MovFile missing;
    EXPECT_EQ(missing.Open("c:\\clips\\b.mov"), nullptr);
    EXPECT_EQ(missing.GetNumFrames(), 0);
    g_mountedArchive = previous;
}

// Size 0 moves the walk on by one byte: at offset 1 the bytes read as a
// 120-byte "free" atom, behind which the movie lies.
TEST(MovFileTest, AnAtomOfSizeZeroIsSkippedByOneByte)
{
    // At offset 0 the size is 0 and the type reads "xfre", four letters, so the type does not end
    // the walk. At offset 1 the size bytes are 0, 0, 0 and 'x', which is 0x78 or 120, followed by
    // "free"; that atom ends at 121, where the movie begins.
    Bytes head("\0\0\0\0xfree", 9);
    head.resize(1 + 120, '\0');
    const Bytes moov = MovieAtom({VideoTrack()});
    MovFile mov;
    ASSERT_NE(mov.Open(MemoryStream(head + moov)), nullptr);
    EXPECT_EQ(mov.GetVideoTrackCount(), 1);

    // One byte more or less and the walk finds no movie.
    for (size_t filler : {119u, 121u})
    {
        // The walk still lands at 121. With 119 the movie starts at 120 and is entered one byte
        // late; with 121 it starts at 122 and is met one byte early.
        Bytes shifted = head;
        shifted.resize(1 + filler, '\0');
        MovFile other;
        ASSERT_NE(other.Open(MemoryStream(shifted + moov)), nullptr);
        EXPECT_EQ(other.GetVideoTrackCount(), 0) << filler;
    }
}

TEST(MovFileTest, ASixtyFourBitSizeSkipsFiveGibibytes)
{
    const uint64_t dataSize = 5 * kGiB;
    Bytes mdat;
    // A 32-bit size of 1 announces a 64-bit size after the type. That size counts the whole atom,
    // its 16-byte header included, so the movie follows at exactly dataSize.
    Put32(mdat, 1);
    mdat += "mdat";
    Put64(mdat, dataSize);
    const Bytes sample = SampleBytes(0, 0, 20);
    // The sample lies beyond what 32 bits can address, so its chunk offset needs the 64-bit table
    // chosen by wideOffsets below.
    const uint64_t sampleAt = dataSize - 100;
    TrackSpec track = VideoTrack();
    track.sampleSizes = {uint32_t(sample.size())};
    track.timeToSample = {{1, 1000}};
    track.chunkOffsets = {sampleAt};
    track.wideOffsets = true;
    const Bytes moov = MovieAtom({track});

    MovFile mov;
    // Three pieces stand in for the whole file: the media header at 0, the sample 100 bytes before
    // the end of the media data, and the movie right behind it.
    ASSERT_NE(mov.Open(std::make_unique<SparseStream>(dataSize + moov.size(),
                                                      std::map<uint64_t, Bytes>{{0, mdat}, {sampleAt, sample}, {dataSize, moov}})),
              nullptr);
    EXPECT_EQ(mov.GetMediaDataAtom().end, dataSize);
    EXPECT_EQ(mov.GetMediaDataAtom().size, dataSize);
    ASSERT_EQ(mov.GetNumFrames(), 1);
    std::vector<uint8_t> buffer(sample.size());
    // The answer is the position after the sample, cut to 32 bits: 5 GiB - 80 becomes 1 GiB - 80,
    // or 1073741744.
    EXPECT_EQ(mov.ReadFrame(0, buffer.data(), buffer.size()), uint32_t(sampleAt + sample.size()));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), sample);
}

TEST(MovFileTest, AWideAtomHandsOverToTheMediaDataBehindIt)
{
    const Bytes payload(40, 'x');
    const Bytes file = Atom("wide", Bytes()) + Atom("mdat", payload) + MovieAtom({VideoTrack()});
    MovFile mov;
    ASSERT_NE(mov.Open(MemoryStream(file)), nullptr);
    const MovAtomHeader& mdat = mov.GetMediaDataAtom();
    EXPECT_STREQ(mdat.type, "mdat");
    // The empty "wide" atom is just its eight-byte header, so the media data starts at 8 and ends
    // at 8 + 8 + 40 = 56.
    EXPECT_EQ(mdat.start, 8u);
    EXPECT_EQ(mdat.end, 8u + 8u + payload.size());
    EXPECT_EQ(mov.GetVideoTrackCount(), 1);
}

TEST(MovFileTest, SampleToChunkRunsPlaceEachSampleInItsChunk)
{
    TrackSpec track = VideoTrack();
    // Chunks 1 and 2 hold two samples each, and from chunk 3 on there is one a chunk. Six samples
    // therefore fill four chunks: 0 and 1, 2 and 3, 4, 5.
    track.runs = {{1, 2}, {3, 1}};
    const std::vector<Bytes> samples = Samples(0, 6);
    MovFile mov;
    ASSERT_NE(mov.Open(MemoryStream(MovieFile({track}, {samples}))), nullptr);
    const std::vector<uint64_t>& offsets = mov.GetTrack(0).chunkOffsets;
    ASSERT_EQ(offsets.size(), 4u);

    struct Case
    {
        int64_t sample, chunk, firstSample;
    };
    // Samples count from 0 but chunks from 1. Sample 3 is the second in chunk 2, so its first
    // sample is 2 and reading it means stepping over the 12 bytes of sample 2.
    for (const Case& c : {Case{0, 1, 0}, Case{1, 1, 0}, Case{2, 2, 2}, Case{3, 2, 2}, Case{4, 3, 4}, Case{5, 4, 5}})
    {
        SCOPED_TRACE(c.sample);
        MovFile::SampleLocation at;
        ASSERT_TRUE(mov.LocateSample(c.sample, at));
        EXPECT_EQ(at.chunk, c.chunk);
        EXPECT_EQ(at.firstSample, c.firstSample);
        EXPECT_EQ(ReadFrameBytes(mov, int32_t(c.sample)), samples[c.sample]);
    }
    MovFile::SampleLocation last;
    ASSERT_TRUE(mov.LocateSample(5, last));
    // Sample 5 opens chunk 4, so its offset is the chunk's own, found at index 3.
    EXPECT_EQ(last.offset, offsets[3]);
}

// Video samples of one fixed size, two to a chunk: the second of each
// chunk lies one sample size after its chunk's start.
TEST(MovFileTest, AFixedSampleSizeStepsThroughTheChunk)
{
    TrackSpec track = VideoTrack();
    // With a fixed size set, the size table is written as this size and sampleCount alone, without
    // the list that MovieFile derives. That is why the reader's sampleSizes must be empty further
    // down.
    track.fixedSampleSize = 6;
    track.sampleCount = 5;
    track.runs = {{1, 2}};
    std::vector<Bytes> samples;
    for (size_t s = 0; s < 5; ++s)
        samples.push_back(SampleBytes(0, s, 6));
    MovFile mov;
    ASSERT_NE(mov.Open(MemoryStream(MovieFile({track}, {samples}))), nullptr);
    ASSERT_EQ(mov.GetNumFrames(), 5);
    EXPECT_TRUE(mov.GetTrack(0).sampleSizes.empty());
    for (int32_t frame = 0; frame < 5; ++frame)
    {
        SCOPED_TRACE(frame);
        EXPECT_EQ(mov.GetSampleSize(frame), 6u);
        EXPECT_EQ(ReadFrameBytes(mov, frame), samples[frame]);
    }
}

TEST(MovFileTest, FrameRateIsTheTimeScaleOverTheMeanSampleDuration)
{
    struct Case
    {
        std::vector<std::pair<uint32_t, uint32_t>> timeToSample;
        uint32_t timeScale;
        double rate;
    };
    // The second row averages (50 * 1000 + 50 * 1002) / 100 = 1001 ticks, the same as the first.
    // The third gives 12800 / 512 = 25. The last two have no duration to divide by and must answer
    // 0.
    const Case cases[] = {
        {{{100, 1001}}, 30000, 29.97002997002997},
        {{{50, 1000}, {50, 1002}}, 30000, 29.97002997002997},
        {{{10, 512}}, 12800, 25.0},
        // Sums past 32 bits: ten million samples of 1001 ticks.
        {{{10000000, 1001}}, 30000, 29.97002997002997},
        {{}, 30000, 0.0},
        {{{10, 0}}, 30000, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.timeScale);
        TrackSpec track = VideoTrack();
        track.timeToSample = c.timeToSample;
        track.timeScale = c.timeScale;
        MovFile mov;
        // MovieFile would replace an empty duration table with 1001 ticks a sample and so defeat
        // the case without entries; MovieAtom writes the table as given.
        ASSERT_NE(mov.Open(MemoryStream(MovieAtom({track}))), nullptr);
        EXPECT_NEAR(mov.GetFrameRate(), c.rate, 1e-8);
        EXPECT_FLOAT_EQ(mov.GetFrameRateFloat(), float(c.rate));
    }
}

TEST(MovFileTest, OfTwoVideoTracksOnlyTheFirstIsRead)
{
    TrackSpec second = VideoTrack("avc1");
    second.width = 320;
    const std::vector<Bytes> first = Samples(0, 3), other = Samples(1, 5);
    MovFile mov;
    ASSERT_NE(mov.Open(MemoryStream(MovieFile({VideoTrack("Hap5"), second}, {first, other}))), nullptr);
    EXPECT_EQ(mov.GetVideoTrackCount(), 2);
    EXPECT_EQ(mov.GetCodecName(), "Hap5");
    EXPECT_EQ(mov.GetWidth(), 64u);
    EXPECT_EQ(mov.GetNumFrames(), 3);
    for (int32_t frame = 0; frame < 3; ++frame)
        EXPECT_EQ(ReadFrameBytes(mov, frame), first[frame]);
    // Frame 3 exists in the second track, which has five samples, but not in the first, so it must
    // be refused.
    EXPECT_EQ(ReadFrameBytes(mov, 3), "<none>");
}

TEST(MovFileTest, WithoutAVideoTrackPositioningWarnsTwiceAndAccessorsAnswerZero)
{
    TrackSpec sound = VideoTrack("sowt");
    // Switches the media header to "smhd" and the handler to "soun", so the track counts as audio
    // although its samples are stored like those of a video track.
    sound.video = false;
    MovFile mov;
    ASSERT_NE(mov.Open(MemoryStream(MovieFile({sound}, {Samples(0, 2)}))), nullptr);
    EXPECT_EQ(mov.GetAudioTrackCount(), 1);
    EXPECT_EQ(mov.GetVideoTrackCount(), 0);
    EXPECT_EQ(mov.GetWidth(), 0u);
    EXPECT_EQ(mov.GetHeight(), 0u);
    EXPECT_EQ(mov.GetCodecName(), "");
    EXPECT_EQ(mov.GetFrameRate(), 0.0);
    EXPECT_EQ(mov.GetNumFrames(), 0);
    EXPECT_EQ(mov.GetSampleSize(0), 0u);

    ReportCapture capture;
    uint8_t buffer[64];
    EXPECT_EQ(mov.ReadFrame(0, buffer, sizeof(buffer)), 0u);
    const auto reports = capture.Take();
    // One failed read gives two reports in a fixed order: first the positioning error with the
    // track asked for and the track count, both 0, then the error of the step that called for it.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].severity, int(Core::Warning));
    EXPECT_EQ(reports[0].text, "Error in quicktime_set_video_position: track 0 >= file->total_vtracks 0\n");
    EXPECT_EQ(reports[1].severity, int(Core::Warning));
    EXPECT_EQ(reports[1].text, "Error setting video position setVideoPosition: track >= file->total_vtracks\n");
}

TEST(MovFileTest, AFileWithoutAMovieOpensWithNothingInIt)
{
    // The accessors have to answer without a preceding Open.
    MovFile unopened;
    EXPECT_EQ(unopened.GetNumFrames(), 0);
    EXPECT_EQ(unopened.GetCodecName(), "");
    uint8_t buffer[4];
    EXPECT_EQ(unopened.ReadFrame(0, buffer, sizeof(buffer)), 0u);

    MovFile mov;
    EXPECT_NE(mov.Open(MemoryStream(Atom("ftyp", "qt  ") + Atom("mdat", Bytes(16, 'x')))), nullptr);
    EXPECT_EQ(mov.GetTrackCount(), 0);
    EXPECT_EQ(mov.GetNumFrames(), 0);
    // The "ftyp" atom takes 8 + 4 bytes and the media data 8 + 16, so the latter ends at 36.
    EXPECT_EQ(mov.GetMediaDataAtom().end, 12u + 24u);

    // The walk stops at a type that is not four letters; what came before
    // stays.
    MovFile stopped;
    // The digit in "mo0v" ends the walk, so the valid movie behind it is not reached. The media
    // data before it has 8 + 1 bytes and therefore ends at 9.
    ASSERT_NE(stopped.Open(MemoryStream(Atom("mdat", "x") + Atom("mo0v", "") + MovieAtom({VideoTrack()}))), nullptr);
    EXPECT_EQ(stopped.GetMediaDataAtom().end, 9u);
    EXPECT_EQ(stopped.GetTrackCount(), 0);
}

TEST(MovFileTest, ReadFrameRefusesFramesItCannotPlaceOrHold)
{
    const std::vector<Bytes> samples = Samples(0, 3);
    const Bytes file = MovieFile({VideoTrack()}, {samples});
    TrackSpec noRuns = VideoTrack();
    // Without runs, MovieFile places no samples in chunks, so the track lists three sample sizes
    // but has no chunk to find them in.
    noRuns.runs.clear();

    struct Case
    {
        const char* what;
        Bytes file;
        int32_t frame;
        // Added to the frame's size to give the capacity passed to ReadFrame; -1 makes the buffer
        // one byte too small.
        int64_t capacityDelta;
        bool reads;
    };
    const Case cases[] = {
        {"exact capacity", file, 2, 0, true},
        {"frame count", file, 3, 0, false},
        {"negative frame", file, -1, 0, false},
        {"one byte short", file, 1, -1, false},
        {"no sample-to-chunk entries", MovieFile({noRuns}, {samples}), 0, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MovFile mov;
        ASSERT_NE(mov.Open(MemoryStream(c.file)), nullptr);
        const size_t size = c.frame >= 0 && c.frame < 3 ? samples[c.frame].size() : 8;
        // The extra last byte is kept out of the capacity and acts as a guard. For "one byte
        // short", frame 1 has 11 bytes, so the buffer gets 11 and ReadFrame is told 10.
        std::vector<uint8_t> buffer(size_t(int64_t(size) + c.capacityDelta) + 1, 0xee);
        const uint32_t answer = mov.ReadFrame(c.frame, buffer.data(), buffer.size() - 1);
        EXPECT_EQ(answer != 0, c.reads);
        EXPECT_EQ(buffer.back(), 0xee);
        if (!c.reads)
        {
            // A refusal must come before anything is written, so the first byte keeps its filler
            // as well.
            EXPECT_EQ(buffer.front(), 0xee);
        }
    }
}

TEST(MovFileTest, ASampleBeyondTheEndOfTheFileIsNotRead)
{
    TrackSpec track = VideoTrack();
    track.sampleSizes = {8};
    track.timeToSample = {{1, 1000}};
    track.chunkOffsets = {0};
    // Built once just to learn its length. The offset stays a single 32-bit entry, so the second
    // build with the real value is equally long.
    const Bytes moov = MovieAtom({track});
    // The chunk starts four bytes before the end of the file.
    TrackSpec placed = track;
    placed.chunkOffsets = {moov.size() - 4};
    const Bytes file = MovieAtom({placed});
    MovFile mov;
    ASSERT_NE(mov.Open(MemoryStream(file)), nullptr);
    std::vector<uint8_t> buffer(8);
    EXPECT_EQ(mov.ReadFrame(0, buffer.data(), buffer.size()), 0u);
}

TEST(MovFileTest, CountsAndChildrenStayInsideTheirAtoms)
{
    const std::vector<Bytes> samples = Samples(1, 3);
    Bytes good = MovieFile({VideoTrack()}, {samples});
    // The search finds the type, and the atom begins four bytes earlier with its size.
    const size_t moovAt = good.find("moov") - 4;
    const size_t trackAt = good.find("trak") - 4;

    // A first track whose header claims 1 GiB: clamped to its track, it
    // hides only that track's media, and the second track is read.
    Bytes broken = TrackAtom(VideoTrack());
    const size_t tkhd = broken.find("tkhd") - 4;
    broken.replace(tkhd, 4, Bytes("\x40\0\0\0", 4));
    // The good track goes in unchanged behind the broken one. Its chunk offsets still hold,
    // because the media data lies before the movie and everything up to there is kept as it was.
    const Bytes body = FullAtom("mvhd", 0, Bytes(100, '\0')) + broken + good.substr(trackAt);
    const Bytes file = good.substr(0, moovAt) + Atom("moov", body);
    MovFile mov;
    ASSERT_NE(mov.Open(MemoryStream(file)), nullptr);
    EXPECT_EQ(mov.GetTrackCount(), 2);
    // Both tracks are counted, but the oversized header swallows the first one's "vmhd", so that
    // track is not recognised as video and the frames come from the second.
    EXPECT_EQ(mov.GetVideoTrackCount(), 1);
    EXPECT_EQ(ReadFrameBytes(mov, 2), samples[2]);

    // Tables whose counts claim billions of entries keep only those their
    // atoms hold.
    Bytes counts = good;
    for (const char* table : {"stts", "stsc", "stsz", "stco"})
    {
        // Steps over the type and the version and flags to reach the count. In "stsz" the fixed
        // sample size comes before the count, hence four bytes more.
        const size_t at = counts.find(table) + 4 + 4 + (std::strcmp(table, "stsz") == 0 ? 4 : 0);
        // Sets the count to 0xfffffff0, about 4.29 billion. Replacing four bytes by four keeps the
        // length of the file, so all atom sizes and chunk offsets remain right.
        counts.replace(at, 4, Bytes("\xff\xff\xff\xf0", 4));
    }
    MovFile bounded;
    ASSERT_NE(bounded.Open(MemoryStream(counts)), nullptr);
    const MovFile::Track& track = bounded.GetTrack(0);
    EXPECT_EQ(track.timeToSample.size(), 1u);
    EXPECT_EQ(track.sampleToChunk.size(), 1u);
    EXPECT_EQ(track.sampleSizes.size(), 3u);
    // The default run puts one sample in each chunk, so three samples give three offsets.
    EXPECT_EQ(track.chunkOffsets.size(), 3u);
    EXPECT_EQ(bounded.GetNumFrames(), 3);
    EXPECT_EQ(ReadFrameBytes(bounded, 1), samples[1]);
}

} // namespace
} // namespace Halvenmark::Core
