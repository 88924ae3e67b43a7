/*
 * Writes small movies with Qrv16File, reads them back from disk and from memory, and compares both
 * the decoded planes and the raw header words. MakePlanes supplies repeatable input, Write takes
 * it through Create, AddFrame and Finish in that order, and ExpectFramesRead reopens the result.
 * The offsets used throughout follow one layout: a 48-byte header, 12 bytes of index per frame,
 * room reserved at 8192 bytes per unit of fps, then the records. Damaged files are made by
 * patching words of a good file or cutting it.
 */
#include "Core/Video/Qrv16File.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Core {
namespace {

using TestSupport::TempFolder;

// One frame's uncompressed planes. Plane A takes four bytes per element and plane B one, so the
// default shape gives 256 and 4096 bytes.
struct Planes
{
    std::vector<uint8_t> a;
    std::vector<uint8_t> b;
};

// The shape of a movie: frame size, plane A elements, plane B bytes.
struct Shape
{
    uint32_t width = 64;
    uint32_t height = 64;
    uint32_t aWidth = 8;
    uint32_t aHeight = 8;
    uint32_t bWidth = 4096;
    uint32_t bHeight = 1;
    // Also decides how much index room the writer reserves: 25 x 8192 = 204,800 bytes.
    uint32_t fps = 25;
};

// Frame f's planes: a smooth pattern, or random bytes that do not shrink.
Planes MakePlanes(const Shape& s, uint32_t frame, bool noise = false)
{
    Planes p{std::vector<uint8_t>(size_t(s.aWidth) * s.aHeight * 4), std::vector<uint8_t>(size_t(s.bWidth) * s.bHeight)};
    // Seeded from the frame number alone, so a second call for the same frame gives the same noise
    // and a test can rebuild its expected planes.
    std::mt19937 random(frame + 1);
    // The smooth pattern holds a value for 16 bytes, which leaves runs to compress. In frame 1
    // bytes 0 to 15 are 7 and bytes 16 to 31 are 8. The step of 7 per frame makes neighbouring
    // frames differ, so a reader that returns the wrong one is noticed.
    for (size_t i = 0; i < p.a.size(); ++i)
        p.a[i] = noise ? uint8_t(random()) : uint8_t(i / 16 + frame * 7);
    for (size_t i = 0; i < p.b.size(); ++i)
        p.b[i] = noise ? uint8_t(random()) : uint8_t((i / 64) ^ frame);
    return p;
}

// Stops at the first refusal, without calling Finish. An empty frame list is allowed and gives a
// finished movie of no frames, which the header test uses.
bool Write(const std::string& path, const Shape& s, const std::vector<Planes>& frames)
{
    Qrv16File file;
    if (!file.Create(path, s.width, s.height, s.aWidth, s.aHeight, s.bWidth, s.bHeight, s.fps, 0))
        return false;
    for (const Planes& p : frames)
        if (!file.AddFrame(p.a.data(), p.b.data()))
            return false;
    return file.Finish();
}

// Copies the word out because a header offset into a string has no promised alignment. The caller
// must keep at + 4 within the string.
uint32_t Word(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Overwrites four bytes in place; the length of the file image and the offsets of its other words
// stay the same.
void PutWord(std::string& bytes, size_t at, uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

// Decodes frame with plane A rows a pitch of width x 4 + 12 apart; the
// padding must stay as it was.
bool DecodeInto(Qrv16File& file, int32_t frame, Planes& out)
{
    // For a plane 8 elements wide a row is 32 bytes and the pitch 44, so a decoder that ignores
    // the pitch puts the second row in the wrong place.
    const uint32_t row = file.GetPlaneAWidth() * 4;
    const uint32_t pitch = row + 12;
    std::vector<uint8_t> rows(size_t(pitch) * file.GetPlaneAHeight(), 0xCD);
    // Must be sized before the decode, which gets just a pointer. The 0xCD fill also lets callers
    // see that a failed decode wrote nothing.
    out.b.assign(size_t(file.GetPlaneBWidth()) * file.GetPlaneBHeight(), 0xCD);
    const bool ok = file.DecodeFrame(rows.data(), pitch, out.b.data(), frame);
    out.a.clear();
    for (uint32_t r = 0; r < file.GetPlaneAHeight(); ++r)
    {
        // Drops the padding, so that the result can be compared directly with the tightly packed
        // planes from MakePlanes.
        out.a.insert(out.a.end(), rows.begin() + r * pitch, rows.begin() + r * pitch + row);
        // Checked after a failed decode too. EXPECT is needed here, since ASSERT does not compile
        // in a function that returns a value.
        for (uint32_t i = row; i < pitch; ++i)
            EXPECT_EQ(rows[r * pitch + i], 0xCD);
    }
    return ok;
}

void ExpectFramesRead(const std::string& path, const std::vector<Planes>& frames)
{
    for (bool memory : {false, true})
    {
        SCOPED_TRACE(memory ? "memory" : "disk");
        Qrv16File file;
        ASSERT_TRUE(memory ? file.OpenIntoMemory(path) : file.OpenFromDisk(path));
        ASSERT_EQ(file.GetFrameCount(), int32_t(frames.size()));
        // Reading from the last frame to the first makes the reader find each record through the
        // index; simply reading on from the previous record would fail.
        for (int32_t f = int32_t(frames.size()) - 1; f >= 0; --f)
        {
            Planes got;
            ASSERT_TRUE(DecodeInto(file, f, got)) << f;
            EXPECT_EQ(got.a, frames[size_t(f)].a) << f;
            EXPECT_EQ(got.b, frames[size_t(f)].b) << f;
        }
    }
}

TEST(Qrv16FileTest, FramesRoundTripWithTheHeader)
{
    const Shape s;
    std::vector<Planes> frames;
    for (uint32_t f = 0; f < 3; ++f)
        frames.push_back(MakePlanes(s, f));
    TempFolder dir;
    const std::string path = dir / "movie.qrv";
    ASSERT_TRUE(Write(path, s, frames));
    ExpectFramesRead(path, frames);

    Qrv16File file;
    ASSERT_TRUE(file.OpenFromDisk(path));
    EXPECT_EQ(file.GetWidth(), 64u);
    EXPECT_EQ(file.GetHeight(), 64u);
    EXPECT_EQ(file.GetPlaneAWidth(), 8u);
    EXPECT_EQ(file.GetPlaneAHeight(), 8u);
    EXPECT_EQ(file.GetPlaneBWidth(), 4096u);
    EXPECT_EQ(file.GetPlaneBHeight(), 1u);
    EXPECT_EQ(file.GetFramesPerSecond(), 25u);
    const std::string bytes = TempFolder::Read(path);
    EXPECT_EQ(bytes.substr(0, 4), "CTCF");
    EXPECT_EQ(Word(bytes, 8), 0u);
    // Records back to back after the reserved area; each index entry's sizes
    // add up.
    EXPECT_EQ(file.GetFrameOffset(0), 48u + 25 * 8192);
    for (int32_t f = 0; f < 3; ++f)
    {
        // An index entry is three words: record size, stored size of plane A, stored size of plane
        // B. Frame 1's entry starts at 60.
        const size_t at = 48 + 12 * size_t(f);
        EXPECT_EQ(Word(bytes, at), Word(bytes, at + 4) + Word(bytes, at + 8));
        if (f > 0)
        {
            // at - 12 is the previous entry's record size, so this proves there is no gap between
            // records.
            EXPECT_EQ(file.GetFrameOffset(f), file.GetFrameOffset(f - 1) + Word(bytes, at - 12));
        }
    }
}

TEST(Qrv16FileTest, HeaderWordsOfTheWriter)
{
    struct Case
    {
        uint32_t width;
        uint32_t height;
        uint32_t fps;
        int32_t frames;
        // The pixel count rounded up to a power of two: 1920 x 1080 = 2,073,600 becomes 2,097,152,
        // while 1024 x 1024 stays as it is. The 5 x 3 case shows that the product is rounded and
        // not the sides: 15 becomes 16, where 8 x 4 would give 32.
        uint32_t sizeWord;
        // Stays 0 for a movie without frames, even when index room is reserved.
        uint32_t firstRecord;
    } cases[] = {
        {1920, 1080, 25, 0, 2097152, 0},
        {1024, 1024, 25, 0, 1048576, 0},
        {64, 64, 30, 1, 4096, 245808}, // 245,760 reserved bytes after the header
        {5, 3, 0, 0, 16, 0},
    };
    TempFolder dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.fps);
        Shape s;
        s.width = c.width;
        s.height = c.height;
        s.fps = c.fps;
        std::vector<Planes> frames;
        for (int32_t f = 0; f < c.frames; ++f)
            frames.push_back(MakePlanes(s, uint32_t(f)));
        const std::string path = dir / "header.qrv";
        ASSERT_TRUE(Write(path, s, frames));
        const std::string bytes = TempFolder::Read(path);
        EXPECT_EQ(Word(bytes, 4), c.firstRecord);
        EXPECT_EQ(Word(bytes, 12), c.sizeWord);
        EXPECT_EQ(Word(bytes, 40), uint32_t(c.frames));
        EXPECT_EQ(Word(bytes, 44), c.fps);
        const size_t reservedEnd = 48 + size_t(c.fps) * 8192;
        // The reserved room is written in full even with no frames. The substr below relies on
        // this length.
        ASSERT_GE(bytes.size(), reservedEnd);
        // The reserved area holds zeros after the index.
        const size_t indexEnd = 48 + 12 * size_t(c.frames);
        EXPECT_EQ(bytes.substr(indexEnd, reservedEnd - indexEnd), std::string(reservedEnd - indexEnd, '\0'));

        Qrv16File file;
        ASSERT_TRUE(file.OpenFromDisk(path));
        EXPECT_EQ(file.GetFrameCount(), c.frames);
        // With no frames, asking for frame 0 gives offset 0, the same value as the header word.
        EXPECT_EQ(file.GetFrameOffset(0), uint64_t(c.firstRecord));
        Planes out;
        EXPECT_EQ(DecodeInto(file, 0, out), c.frames > 0);
    }
}

TEST(Qrv16FileTest, NoiseFramesAreKeptBitExact)
{
    const Shape s;
    // The noise sits between two smooth frames, so a wrong record size for it would also spoil the
    // frame after it.
    const std::vector<Planes> frames = {MakePlanes(s, 0), MakePlanes(s, 1, true), MakePlanes(s, 2)};
    TempFolder dir;
    const std::string path = dir / "noise.qrv";
    ASSERT_TRUE(Write(path, s, frames));
    const std::string bytes = TempFolder::Read(path);
    // The noise frame's planes are stored larger than they are.
    EXPECT_GT(Word(bytes, 48 + 12 + 4), 8u * 8 * 4);
    // Frame 1's entry is at 60, so its plane sizes are at 64 and 68. A reader must not take the
    // unpacked size as the upper limit of the stored one.
    EXPECT_GT(Word(bytes, 48 + 12 + 8), 4096u);
    ExpectFramesRead(path, frames);
}

// The reserved 8192 bytes hold 682 entries of 12 bytes, which is 8184. Entry 683 needs 8196, so
// the first record moves from 8240 to 8244. The records are already written by the time the index
// outgrows its room, so the frames are read back to prove that they and their offsets moved
// together.
TEST(Qrv16FileTest, AnIndexPastItsReservedRoomMovesTheRecordsUp)
{
    struct Case
    {
        uint32_t fps;
        int32_t frames;
        uint32_t firstRecord;
    } cases[] = {
        {1, 682, 48 + 8192},      // the last frame the reserved room holds
        {1, 683, 48 + 683 * 12},  // one past it
        {0, 2, 48 + 2 * 12},      // nothing reserved
        {0, 1, 48 + 12},
    };
    Shape s;
    // Planes of 24 and 80 bytes keep the movies of several hundred frames small.
    s.aWidth = 2;
    s.aHeight = 3;
    s.bWidth = 40;
    s.bHeight = 2;
    TempFolder dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.frames << " at " << c.fps);
        s.fps = c.fps;
        std::vector<Planes> frames;
        // Frames 1, 4, 7 and so on are noise, which varies the record sizes; with equal sizes a
        // wrong offset could go unnoticed.
        for (int32_t f = 0; f < c.frames; ++f)
            frames.push_back(MakePlanes(s, uint32_t(f), f % 3 == 1));
        const std::string path = dir / "long.qrv";
        ASSERT_TRUE(Write(path, s, frames));
        EXPECT_EQ(Word(TempFolder::Read(path), 4), c.firstRecord);
        ExpectFramesRead(path, frames);
    }
}

TEST(Qrv16FileTest, UnfinishedFileReadsAsEmpty)
{
    const Shape s;
    TempFolder dir;
    const std::string path = dir / "open.qrv";
    {
        // The inner scope destroys the writer without Finish, before the file is opened again
        // below.
        Qrv16File file;
        ASSERT_TRUE(file.Create(path, s.width, s.height, s.aWidth, s.aHeight, s.bWidth, s.bHeight, s.fps, 7));
        EXPECT_EQ(file.GetReserved(), 7u);
        const Planes p = MakePlanes(s, 0);
        ASSERT_TRUE(file.AddFrame(p.a.data(), p.b.data()));
        EXPECT_EQ(file.GetFrameCount(), 1);
        // A writer does not read its own records.
        EXPECT_EQ(file.LoadFrame(0), -1);
    }
    Qrv16File file;
    ASSERT_TRUE(file.OpenFromDisk(path));
    // The open succeeds although a frame was added: the count reaches the file with Finish, and
    // until then the header says 0.
    EXPECT_EQ(file.GetFrameCount(), 0);
    Planes out;
    EXPECT_FALSE(DecodeInto(file, 0, out));
}

TEST(Qrv16FileTest, WriterRefusesWithoutAFile)
{
    const Shape s;
    const Planes p = MakePlanes(s, 0);
    Qrv16File idle;
    EXPECT_FALSE(idle.AddFrame(p.a.data(), p.b.data()));
    EXPECT_FALSE(idle.Finish());

    TempFolder dir;
    Qrv16File file;
    // The folder does not exist. The failed Create must leave the object refusing frames, yet
    // ready for the later Create calls in this test.
    EXPECT_FALSE(file.Create(dir / "missing/folder/movie.qrv", 64, 64, 8, 8, 4096, 1, 25, 0));
    EXPECT_FALSE(file.AddFrame(p.a.data(), p.b.data()));

    TestSupport::ReportCapture capture;
    // 65536 x 65536 x 4 is 2^34 bytes, which becomes 0 in 32-bit arithmetic. The size has to be
    // worked out wider than that for the limit to catch it.
    EXPECT_FALSE(file.Create(dir / "huge.qrv", 64, 64, 65536, 65536, 16, 1, 25, 0));
    EXPECT_TRUE(capture.Contains("huge.qrv"));

    ASSERT_TRUE(file.Create(dir / "once.qrv", 64, 64, 8, 8, 4096, 1, 25, 0));
    ASSERT_TRUE(file.AddFrame(p.a.data(), p.b.data()));
    // A null plane costs only this call: the movie stays open, and the Finish after it still
    // succeeds.
    EXPECT_FALSE(file.AddFrame(nullptr, p.b.data()));
    ASSERT_TRUE(file.Finish());
    // Finish ends the writing, so both a second Finish and a late frame are refused.
    EXPECT_FALSE(file.Finish());
    EXPECT_FALSE(file.AddFrame(p.a.data(), p.b.data()));
}

TEST(Qrv16FileTest, BadFilesFailAtOpenOrOnlyTheirFrame)
{
    const Shape s;
    std::vector<Planes> frames;
    for (uint32_t f = 0; f < 3; ++f)
        frames.push_back(MakePlanes(s, f));
    TempFolder dir;
    const std::string good = dir / "good.qrv";
    ASSERT_TRUE(Write(good, s, frames));
    const std::string bytes = TempFolder::Read(good);

    // Refused at open, with a warning naming the file.
    struct Refused
    {
        const char* name;
        // Byte offset of the patched header or index word, as PutWord takes it.
        size_t word;
        uint32_t value;
        const char* text;
    } refused[] = {
        {"index", 40, 0x10000000, "runs past the end"},
        {"planeA", 24, 1u << 16, "buffer limit"},   // 65536 x 8 x 4 ... with the height below
        {"planeB", 32, 0x7FFFFFFF, "buffer limit"},
        {"record", 48, 0x7FFFFFFF, "buffer limit"},
    };
    for (const Refused& c : refused)
    {
        SCOPED_TRACE(c.name);
        std::string spoilt = bytes;
        PutWord(spoilt, c.word, c.value);
        // Both sides are needed to pass the limit. The width alone gives 65536 x 8 x 4 = 2,097,152
        // bytes, the two together 2^34.
        if (std::string(c.name) == "planeA")
            PutWord(spoilt, 28, 1u << 16);
        const std::string path = dir.Write(std::string(c.name) + ".qrv", spoilt);
        TestSupport::ReportCapture capture;
        Qrv16File file;
        EXPECT_FALSE(file.OpenIntoMemory(path));
        EXPECT_TRUE(capture.Contains(path));
        EXPECT_TRUE(capture.Contains(c.text));
    }
    {
        TestSupport::ReportCapture capture;
        Qrv16File file;
        // Thirty bytes end inside the 48-byte header.
        EXPECT_FALSE(file.OpenFromDisk(dir.Write("short.qrv", bytes.substr(0, 30))));
        EXPECT_TRUE(capture.Contains("too short"));
    }

    // Frame 1's planes claim more than its record; frame 2 is cut short.
    std::string spoilt = bytes;
    // Plane A now claims one byte more than the whole record. The record size itself is left
    // alone, so the damage stays within frame 1.
    PutWord(spoilt, 48 + 12 + 4, Word(spoilt, 48 + 12) + 1);
    Qrv16File reference;
    ASSERT_TRUE(reference.OpenFromDisk(good));
    // Leaves five bytes of frame 2's record. The offset comes from the undamaged file.
    spoilt.resize(size_t(reference.GetFrameOffset(2)) + 5);
    const std::string path = dir.Write("frames.qrv", spoilt);
    for (bool memory : {false, true})
    {
        SCOPED_TRACE(memory);
        Qrv16File file;
        ASSERT_TRUE(memory ? file.OpenIntoMemory(path) : file.OpenFromDisk(path));
        Planes out;
        EXPECT_TRUE(DecodeInto(file, 0, out));
        EXPECT_EQ(out.a, frames[0].a);
        // After the two damaged frames come the index just past the end and a negative one.
        // DecodeInto refills the buffers on each call, so finding 0xCD everywhere means that this
        // decode wrote nothing.
        for (int32_t f : {1, 2, 3, -1})
        {
            EXPECT_FALSE(DecodeInto(file, f, out)) << f;
            EXPECT_EQ(out.a, std::vector<uint8_t>(out.a.size(), 0xCD)) << f;
            EXPECT_EQ(out.b, std::vector<uint8_t>(out.b.size(), 0xCD)) << f;
        }
    }
}

} // namespace
} // namespace Halvenmark::Core
