/*
 * Checks that deciphering an entry ahead of its consumer gives the same bytes and the same
 * failures as doing it inline. The direct tests put enciphered bytes behind a prefix, pass Start a
 * descriptor, an offset, a size and a fresh cipher, then drain Next until it answers 0 or -1. The
 * later tests go through an enciphered archive and CUnzipper, from several threads and with
 * damaged data. All readers share one worker, so a second Start is refused until the first reader
 * lets go, and the failure cases end by checking that the worker is free again.
 */
#include "Core/Zip/ZipReadAhead.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/File/MemStream.h"
#include "Core/Zip/NoiseBytes.h"
#include "Core/Zip/Unzipper.h"
#include "Core/Zip/Zipper.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Core {
namespace {

using TestSupport::Noise;
using TestSupport::TempFolder;

const char* const kPassword = "read ahead";
constexpr size_t kPrefix = 100; // bytes before the entry's data in the file

// Text that shrinks but not to nothing: about 12 random bits go into each nine or ten characters,
// so 600000 bytes still deflate to something near 100 KB. The damage at data byte 50000 further
// down needs that much. The same seed gives the same text, and resize trims the last word or
// number that ran over.
std::string Compressible(size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    const char* words[] = {"mesh ", "vertex ", "shader ", "colour ", "matrix\n"};
    std::string out;
    while (out.size() < size)
        out += words[generator() % 5] + std::to_string(generator() % 1000);
    out.resize(size);
    return out;
}

// A file holding plain enciphered after a few unrelated bytes.
std::string WriteEnciphered(const TempFolder& dir, const std::string& plain)
{
    // Encipher changes the bytes in place, hence the copy. The cipher starts fresh from the
    // password, as must the one handed to Start, or the two key streams would not line up.
    std::string data = plain;
    ZipCipher cipher(kPassword);
    cipher.Encipher(reinterpret_cast<uint8_t*>(data.data()), data.size());
    // The prefix stays outside the cipher, so reading from offset 0 or running the cipher over it
    // would spoil the result.
    return dir.Write("data.bin", std::string(kPrefix, 'p') + data);
}

// The bytes a read-ahead hands over for size bytes of the file, and the
// last answer of Next (0 at the end, -1 for a failure).
struct Drained
{
    std::string bytes;
    int64_t last = 0;
};

// Each piece is copied out before Next is called again, so nothing here relies on an earlier piece
// staying valid. Bytes handed over before a failure are kept for the caller to check.
Drained Drain(ZipReadAhead& readAhead)
{
    Drained out;
    for (;;)
    {
        const uint8_t* data = nullptr;
        out.last = readAhead.Next(data);
        if (out.last <= 0)
            return out;
        EXPECT_LE(static_cast<size_t>(out.last), ZipReadAhead::kRingSize);
        out.bytes.append(reinterpret_cast<const char*>(data), static_cast<size_t>(out.last));
    }
}

// Declared before the read-ahead that uses it: locals are destroyed in reverse, so the descriptor
// is still open while the read-ahead shuts down. A failed open leaves -1, which is not closed.
class FileDescriptor
{
public:
    explicit FileDescriptor(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Get() const { return m_fd; }

private:
    int m_fd;
};

TEST(ZipReadAheadTest, HandsOverWhatInlineDecipheringGives)
{
    if (!ZipReadAhead::HasSecondProcessor())
        GTEST_SKIP() << "a single processor: entries are deciphered inline";
    TempFolder dir;
    // Around the first piece and read, a slot, and several laps of the ring.
    const size_t sizes[] = {1, 512, 513, 4096, 4097, 40000, ZipReadAhead::kRingSize + 5000,
                            3 * ZipReadAhead::kRingSize + 1};
    for (size_t size : sizes)
    {
        SCOPED_TRACE(size);
        // The size doubles as the seed, so bytes left over from an earlier pass would not match
        // this one.
        const std::string plain = Noise(size, static_cast<unsigned>(size));
        FileDescriptor file(WriteEnciphered(dir, plain));
        ZipReadAhead readAhead;
        ASSERT_TRUE(readAhead.Start(file.Get(), kPrefix, size, ZipCipher(kPassword)));
        const Drained drained = Drain(readAhead);
        EXPECT_EQ(drained.last, 0);
        // Compared inside EXPECT_TRUE so that a mismatch does not print the binary data.
        EXPECT_TRUE(drained.bytes == plain);
        const uint8_t* data = nullptr;
        EXPECT_EQ(readAhead.Next(data), 0) << "stays at the end";
    }
}

TEST(ZipReadAheadTest, FileEndingEarlyGivesWhatThereIsThenFails)
{
    if (!ZipReadAhead::HasSecondProcessor())
        GTEST_SKIP() << "a single processor: entries are deciphered inline";
    TempFolder dir;
    for (size_t size : {size_t(100), size_t(40000), ZipReadAhead::kRingSize + 100})
    {
        SCOPED_TRACE(size);
        const std::string plain = Noise(size, 5);
        FileDescriptor file(WriteEnciphered(dir, plain));
        ZipReadAhead readAhead;
        // Start is promised 1000 bytes more than the file holds: in the first pass 100 are there
        // and 1100 are asked for. The end must then come as -1, not as the 0 of a complete entry.
        ASSERT_TRUE(readAhead.Start(file.Get(), kPrefix, size + 1000, ZipCipher(kPassword)));
        const Drained drained = Drain(readAhead);
        EXPECT_EQ(drained.last, -1);
        // Whole slots before the end are handed over, deciphered.
        EXPECT_LE(drained.bytes.size(), plain.size());
        // What did arrive must be a correct beginning of the data. An empty result passes too, as
        // when the file ends inside the first slot.
        EXPECT_TRUE(plain.compare(0, drained.bytes.size(), drained.bytes) == 0);
    }
}

TEST(ZipReadAheadTest, ServesOneEntryAtATimeAndStopsMidEntry)
{
    if (!ZipReadAhead::HasSecondProcessor())
        GTEST_SKIP() << "a single processor: entries are deciphered inline";
    TempFolder dir;
    // Larger than the ring, so that the worker is waiting for room when the
    // first reader stops.
    const std::string plain = Noise(3 * ZipReadAhead::kRingSize, 9);
    FileDescriptor file(WriteEnciphered(dir, plain));

    ZipReadAhead first;
    ASSERT_TRUE(first.Start(file.Get(), kPrefix, plain.size(), ZipCipher(kPassword)));
    const uint8_t* data = nullptr;
    ASSERT_GT(first.Next(data), 0);

    ZipReadAhead second;
    EXPECT_FALSE(second.Start(file.Get(), kPrefix, plain.size(), ZipCipher(kPassword))) << "worker busy";
    EXPECT_FALSE(second.IsActive());
    // A refused Start makes Next answer -1 rather than 0, so a refusal cannot be taken for an
    // empty entry.
    EXPECT_EQ(second.Next(data), -1);

    first.Stop();
    EXPECT_FALSE(first.IsActive());
    // The object that was refused can start later, from the entry's first byte with a new cipher,
    // and gets none of the first reader's unread data.
    ASSERT_TRUE(second.Start(file.Get(), kPrefix, plain.size(), ZipCipher(kPassword)));
    const Drained drained = Drain(second);
    EXPECT_EQ(drained.last, 0);
    EXPECT_TRUE(drained.bytes == plain);
}

// ---- Through the archive reader ------------------------------------------------

struct Sample
{
    std::string name;
    std::string data;
};

// The noise hardly deflates, so its enciphered data stays near 300000 bytes, while the texts
// shrink.
std::vector<Sample> LargeSamples()
{
    return {
        {"big.bin", Compressible(600000, 1)},
        {"noise.raw", Noise(300000, 2)},
        {"small.txt", Compressible(3000, 3)},
    };
}

std::string WriteArchive(const TempFolder& dir, const std::vector<Sample>& samples)
{
    const std::string path = dir / "assets.zip";
    CZipper writer;
    EXPECT_TRUE(writer.OpenZip(path));
    writer.SetPassword(kPassword);
    for (const Sample& s : samples)
        EXPECT_TRUE(writer.AddFileToZip(s.data.data(), s.data.size(), s.name));
    EXPECT_TRUE(writer.CloseZip());
    return path;
}

void Patch(const std::string& path, size_t offset, const std::string& bytes)
{
    // Opening for both reading and writing keeps the contents; writing alone would empty the file
    // first.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(ZipReadAheadTest, ReadersOnSeveralThreadsAllGetTheirEntries)
{
    TempFolder dir;
    const std::vector<Sample> samples = LargeSamples();
    const std::string path = WriteArchive(dir, samples);

    // Readers race for the one worker; those that lose decipher inline.
    constexpr int kThreads = 4;
    constexpr int kRounds = 3;
    // Each thread writes its own counter and the vector is not resized, so no lock is needed. The
    // counts are read after the joins.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The current entry, the password and the last error belong to a reader, so each
            // thread opens its own.
            CUnzipper reader(path);
            reader.SetPassword(kPassword);
            for (int round = 0; round < kRounds; ++round)
                for (const Sample& s : samples)
                {
                    std::unique_ptr<MemStream> stream;
                    // The order matters: the stream is looked into after both calls have
                    // succeeded.
                    if (!reader.GotoFile(s.name, false) || !reader.UnzipToStream(stream) ||
                        std::string(reinterpret_cast<const char*>(stream->GetData()),
                                    static_cast<size_t>(stream->GetSize())) != s.data)
                        ++failures[t];
                }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// Where the first entry's data (its cipher header first) starts.
size_t FirstEntryData(const std::string& path)
{
    // A local header has 30 fixed bytes, then the name and the extra field, whose little-endian
    // lengths stand at 26 and 28. With the name big.bin and no extra field that gives 30 + 7 + 0 =
    // 37.
    const std::string bytes = TempFolder::Read(path);
    const auto u16 = [&](size_t at) { return static_cast<size_t>(uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8)); };
    return 30 + u16(26) + u16(28);
}

size_t FirstDirectoryRecord(const std::string& path)
{
    // Takes the first match, so the signature must not occur by chance in the data before it.
    return TempFolder::Read(path).find(std::string("PK\x01\x02", 4));
}

// True when the worker is free for the next reader.
bool WorkerIsFree(const std::string& path)
{
    // Asks for one byte at offset 0; its value does not matter. The probe gives the worker back
    // when it is destroyed, which the next case relies on.
    FileDescriptor file(path);
    ZipReadAhead probe;
    return probe.Start(file.Get(), 0, 1, ZipCipher(kPassword));
}

TEST(ZipReadAheadTest, LargeEncipheredEntriesKeepTheirFailures)
{
    TempFolder dir;
    const std::vector<Sample> samples = {{"big.bin", Compressible(600000, 1)}};
    // The sizes written over the directory record are little-endian. For 600000 real bytes, 20 A1
    // 07 00 declares 500000, so the data runs long, and 00 00 0A 00 declares 655360, so it ends
    // early.
    struct Case
    {
        const char* what;
        void (*damage)(const std::string& path);
        size_t sinkLimit; // the sink refuses data past this many bytes
        UnzipError error; // None: Damaged or WrongPassword
    } cases[] = {
        {"sink refuses midway", nullptr, 100000, UnzipError::WriteFailed},
        {"data damaged", [](const std::string& path) { Patch(path, FirstEntryData(path) + 12 + 50000, std::string(8, '\x55')); },
         SIZE_MAX, UnzipError::None},
        {"data runs long",
         [](const std::string& path) { Patch(path, FirstDirectoryRecord(path) + 24, std::string("\x20\xA1\x07\x00", 4)); },
         SIZE_MAX, UnzipError::Damaged},
        {"data ends early",
         [](const std::string& path) { Patch(path, FirstDirectoryRecord(path) + 24, std::string("\x00\x00\x0A\x00", 4)); },
         SIZE_MAX, UnzipError::Damaged},
        {"data past the end of the file",
         [](const std::string& path) {
             // The compressed size becomes 0x7FFFFFF0 in the local header and the directory alike,
             // so the two agree and the failure comes from reading past the file's end.
             Patch(path, 18, std::string("\xF0\xFF\xFF\x7F", 4));
             Patch(path, FirstDirectoryRecord(path) + 20, std::string("\xF0\xFF\xFF\x7F", 4));
         },
         SIZE_MAX, UnzipError::Damaged},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Written anew for each case, since the damage is done in place.
        const std::string path = WriteArchive(dir, samples);
        if (c.damage)
            c.damage(path);
        CUnzipper reader(path);
        reader.SetPassword(kPassword);
        ASSERT_TRUE(reader.GotoFirstFile());
        size_t received = 0;
        // Counts a piece before judging it, so the refused piece is included in received. With
        // SIZE_MAX as the limit nothing is refused.
        const std::function<bool(const uint8_t*, size_t)> sink = [&](const uint8_t*, size_t n) {
            received += n;
            return received <= c.sinkLimit;
        };
        EXPECT_FALSE(reader.UnzipToSink(sink));
        if (c.error == UnzipError::None)
            EXPECT_TRUE(reader.GetLastError() == UnzipError::Damaged || reader.GetLastError() == UnzipError::WrongPassword);
        else
            EXPECT_EQ(reader.GetLastError(), c.error);
        // Checked while the reader still exists: the failed extraction itself must release the
        // worker, not the reader's destructor.
        EXPECT_TRUE(WorkerIsFree(path) || !ZipReadAhead::HasSecondProcessor());
    }
}

} // namespace
} // namespace Halvenmark::Core
