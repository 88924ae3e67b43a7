/*
 * Checks that reading a zip entry straight from a file descriptor gives the same data and errors
 * as reading it through the zip library. WriteSamples builds an archive with one entry for each
 * kind of case; ThroughLibrary and Direct then read the same entry both ways into an Outcome. The
 * record that Direct needs comes from a CUnzipper standing on that entry. The library's behaviour
 * is the yardstick: for wrong passwords and damaged headers the tests compare the two outcomes and
 * state no expected error of their own.
 */
#include "Core/Zip/Unzipper.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/File/MemStream.h"
#include "Core/Zip/NoiseBytes.h"
#include "Core/Zip/ZipCipher.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Core {
namespace {

using TestSupport::Noise;
using TestSupport::TempFolder;

// Repetitive text that deflates well. The ids run 0, 919, 838 and so on, and the last line is cut
// to reach the exact size.
std::string Words(size_t size)
{
    std::string out;
    for (int i = 0; out.size() < size; ++i)
        out += "<Node id=\"" + std::to_string(i * 7919 % 1000) + "\"/>\n";
    out.resize(size);
    return out;
}

// An extra field of one block of the given total size.
std::string ExtraField(size_t size)
{
    // A two-byte id, then the payload length with the low byte first. A size of 10 gives a length
    // of 6 and six payload bytes. The size must be at least 4, or the subtraction wraps.
    std::string out = "\xFE\xCA";
    out += static_cast<char>((size - 4) & 0xFF);
    out += static_cast<char>((size - 4) >> 8);
    return out + std::string(size - 4, 'e');
}

struct SampleEntry
{
    const char* name;
    std::string data;
    int method; // 0 stored, Z_DEFLATED
    // Null leaves the entry unenciphered.
    const char* password;
    std::string localExtra;
    int zip64; // sizes in the local header left to the 64-bit extra field
};

// Entries of every kind a direct read takes a different turn for: small
// (read with the header) and large, enciphered or not, stored or deflated,
// local extra fields within and beyond what the header read takes along.
std::vector<SampleEntry> Samples()
{
    // The order matters: entries are written in it, and the tests match them to the archive by
    // index. The noise is seeded, so repeated calls return equal data.
    return {
        {"scene\\object1.xml", Words(230), Z_DEFLATED, "pw", "", 0},
        {"plain.txt", Words(300), Z_DEFLATED, nullptr, "", 0},
        {"stored.bin", Noise(200, 1), 0, nullptr, "", 0},
        {"stored-pw.bin", Noise(150, 2), 0, "pw", "", 0},
        {"large.bin", Noise(9000, 3), Z_DEFLATED, "pw", "", 0},
        {"large-stored.bin", Noise(6000, 4), 0, nullptr, "", 0},
        {"short-extra.txt", Words(100), Z_DEFLATED, "pw", ExtraField(10), 0},
        {"long-extra.txt", Words(100), Z_DEFLATED, nullptr, ExtraField(120), 0},
        {"zip64.txt", Words(500), Z_DEFLATED, "pw", "", 1},
        {"empty.txt", "", Z_DEFLATED, nullptr, "", 0},
    };
}

std::string RawDeflate(const std::string& data)
{
    z_stream stream{};
    // Negative window bits leave out the zlib header and trailer, since a zip entry holds a bare
    // deflate stream.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The output has room for the worst case, so one call with Z_FINISH completes the stream.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Written raw, deflated and enciphered here as the system's writer does.
bool WriteSamples(const std::string& path)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const SampleEntry& s : Samples())
    {
        // Taken over the plain data, before deflating and enciphering, as the zip format requires.
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(s.data.data()), static_cast<uInt>(s.data.size())));
        std::string raw = s.method == 0 ? s.data : RawDeflate(s.data);
        if (s.password)
        {
            ZipCipher cipher(s.password);
            uint8_t header[ZipCipher::kHeaderSize];
            // The header must be made before the data is enciphered, because the cipher's keys run
            // on from one to the other. Its check byte comes from the CRC and lets a reader notice
            // a wrong password.
            cipher.MakeHeader(ZipCipher::CheckByte(crc, 0, false), header);
            cipher.Encipher(reinterpret_cast<uint8_t*>(raw.data()), raw.size());
            // The enciphered header stands in front of the data and counts towards the entry's
            // compressed size.
            raw.insert(0, reinterpret_cast<const char*>(header), sizeof(header));
        }
        zip_fileinfo info{};
        // The entry is opened in raw mode, so the bytes are stored exactly as prepared. The flag
        // value 1 marks it as enciphered. The extra field goes only into the local header, not
        // into the directory.
        ok = ok && zipOpenNewFileInZip4_64(zip, s.name, &info, s.localExtra.data(),
                                           static_cast<uInt>(s.localExtra.size()), nullptr, 0, nullptr, s.method,
                                           Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                           s.password ? 1 : 0, s.zip64) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, raw.data(), static_cast<unsigned>(raw.size())) == ZIP_OK;
        // In raw mode the writer has not seen the plain data, so its size and CRC are passed in
        // here.
        ok = ok && zipCloseFileInZipRaw64(zip, s.data.size(), crc) == ZIP_OK;
    }
    // zipClose is called first, so the archive is closed even after an earlier failure.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Low byte first, as zip stores its numbers: FFFFFFFE becomes FE FF FF FF.
std::string Bytes32(uint64_t value)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>(value >> (8 * i));
    return out;
}

// The data stays empty when a read fails, so two failed reads compare equal in data.
struct Outcome
{
    bool ok = false;
    UnzipError error = UnzipError::None;
    std::string data;
};

// The entry read through the zip library, as a reader walking the archive
// reads it.
Outcome ThroughLibrary(CUnzipper& reader)
{
    Outcome out;
    std::unique_ptr<MemStream> stream;
    out.ok = reader.UnzipToStream(stream);
    out.error = reader.GetLastError();
    if (out.ok)
        out.data.assign(reinterpret_cast<const char*>(stream->GetData()), static_cast<size_t>(stream->GetSize()));
    return out;
}

// The same entry read straight from a descriptor by its record.
Outcome Direct(const std::string& path, const UnzipEntryRecord& record, const char* password)
{
    Outcome out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // The seek leaves the descriptor at the end of the file, so the read that follows cannot count
    // on starting at the beginning.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    // This reader opens no archive; the descriptor, the size and the record are all it has to go
    // by.
    CUnzipper reader;
    reader.SetPassword(password ? password : "");
    std::unique_ptr<MemStream> stream;
    out.ok = reader.UnzipRecordToStream(fd, static_cast<uint64_t>(size), record, stream);
    out.error = reader.GetLastError();
    if (out.ok)
        out.data.assign(reinterpret_cast<const char*>(stream->GetData()), static_cast<size_t>(stream->GetSize()));
    ::close(fd);
    return out;
}

TEST(ZipDirectReadTest, IntactEntriesReadAsThroughTheLibrary)
{
    TempFolder dir;
    const std::string path = dir / "samples.zip";
    ASSERT_TRUE(WriteSamples(path));
    CUnzipper reader(path);
    ASSERT_TRUE(reader.IsOpen());
    size_t i = 0;
    for (bool more = reader.GotoFirstFile(); more; more = reader.GotoNextFile(), ++i)
    {
        // A copy, because the vector that Samples returns is gone at the end of this statement.
        const SampleEntry sample = Samples()[i];
        SCOPED_TRACE(sample.name);
        UnzipEntryRecord record;
        ASSERT_TRUE(reader.GetEntryRecord(record));
        EXPECT_EQ(record.nameLength, std::strlen(sample.name));
        reader.SetPassword(sample.password ? sample.password : "");
        const Outcome library = ThroughLibrary(reader);
        const Outcome direct = Direct(path, record, sample.password);
        ASSERT_TRUE(library.ok && direct.ok) << static_cast<int>(direct.error);
        // Comparing inside EXPECT_TRUE keeps binary data out of the failure message.
        EXPECT_TRUE(direct.data == sample.data);

        // A missing or wrong password is told apart as the library tells it.
        for (const char* password : {"", "wrong"})
        {
            // The reader stays on the same entry and reads it again with another password. The
            // next round sets the right one before it reads.
            reader.SetPassword(password);
            const Outcome refused = ThroughLibrary(reader);
            const Outcome wrong = Direct(path, record, password);
            EXPECT_EQ(wrong.ok, refused.ok) << password;
            EXPECT_EQ(wrong.error, refused.error) << password;
        }
    }
    EXPECT_EQ(i, Samples().size());
}

// Every byte of every local header damaged in turn, and directory records
// pointing elsewhere: the direct read refuses exactly what the library
// refuses, with the same error, and reads the same bytes otherwise.
TEST(ZipDirectReadTest, DamagedHeadersAreRefusedAsTheLibraryRefusesThem)
{
    TempFolder dir;
    const std::string pristine = dir / "pristine.zip";
    ASSERT_TRUE(WriteSamples(pristine));
    const std::string original = TempFolder::Read(pristine);
    const std::vector<SampleEntry> samples = Samples();

    // Taken from the intact archive, to know where the bytes to damage lie.
    std::vector<UnzipEntryRecord> records;
    std::vector<uint64_t> directoryRecords;
    {
        CUnzipper reader(pristine);
        for (bool more = reader.GotoFirstFile(); more; more = reader.GotoNextFile())
        {
            UnzipEntryRecord record;
            UnzipEntryPosition position;
            ASSERT_TRUE(reader.GetEntryRecord(record) && reader.GetEntryPosition(position));
            records.push_back(record);
            directoryRecords.push_back(position.directoryOffset);
        }
    }
    ASSERT_EQ(records.size(), samples.size());

    struct Damage
    {
        uint64_t offset;
        std::string bytes;
    };
    const std::string path = dir / "damaged.zip";
    size_t compared = 0;
    for (size_t e = 0; e < samples.size(); ++e)
    {
        const uint64_t header = records[e].localHeaderOffset;
        // The fixed part of a local header is 30 bytes. For long-extra.txt this gives 30 + 14 + 40
        // = 84, so only the first 40 bytes of its extra field are damaged.
        const size_t headerSize = 30 + records[e].nameLength + std::min<size_t>(samples[e].localExtra.size(), 40);
        std::vector<Damage> damages;
        // Flipping all eight bits guarantees that the byte changes.
        for (size_t i = 0; i < headerSize; ++i)
            damages.push_back({header + i, std::string(1, static_cast<char>(original[header + i] ^ 0xFF))});
        // The flag that the sizes follow the data lifts the CRC and size checks.
        damages.push_back({header + 6, std::string(1, static_cast<char>(original[header + 6] ^ 0x08))});
        // A size of all ones stands for one kept in the 64-bit extra field.
        for (const uint64_t field : {14u, 18u, 22u})
            damages.push_back({header + field, std::string(4, '\xFF')});
        // The directory's offset of the local header pointed elsewhere.
        const uint64_t offsetField = directoryRecords[e] + 42;
        // In turn: the end of the file, a place with too little room for a header, one byte into
        // the right header, the intact header of the next entry, and the highest offset below the
        // all-ones marker for a 64-bit one. The remainder takes the last entry round to the first.
        for (const uint64_t target : {uint64_t{original.size()}, uint64_t{original.size() - 10}, header + 1,
                                      records[(e + 1) % records.size()].localHeaderOffset, uint64_t{0xFFFFFFFE}})
            damages.push_back({offsetField, Bytes32(target)});

        for (const Damage& damage : damages)
        {
            SCOPED_TRACE(std::string(samples[e].name) + " at " + std::to_string(damage.offset));
            // Starts from the intact bytes again, so one damage is tested at a time. The
            // replacement has the same length and shifts nothing.
            std::string damaged = original;
            damaged.replace(damage.offset, damage.bytes.size(), damage.bytes);
            {
                // The stream must be closed before the archive is opened, or the reader could see
                // an incomplete file.
                std::ofstream out(path, std::ios::binary | std::ios::trunc);
                out << damaged;
            }
            CUnzipper reader(path);
            ASSERT_TRUE(reader.IsOpen());
            reader.SetPassword(samples[e].password ? samples[e].password : "");
            ASSERT_TRUE(reader.GotoFile(static_cast<int32_t>(e)));
            // Read from the damaged archive, so a changed directory offset reaches the direct read
            // through the record.
            UnzipEntryRecord record;
            ASSERT_TRUE(reader.GetEntryRecord(record));
            const Outcome library = ThroughLibrary(reader);
            const Outcome direct = Direct(path, record, samples[e].password);
            EXPECT_EQ(direct.ok, library.ok);
            EXPECT_EQ(direct.error, library.error);
            EXPECT_TRUE(direct.data == library.data);
            ++compared;
        }
    }
    // Guards against a loop that compares next to nothing. Even an entry with a nine-letter name
    // and no extra field gives 39 header bytes and 9 further damages, 48 in all.
    EXPECT_GT(compared, samples.size() * 30);
}

TEST(ZipDirectReadTest, RecordsAreNotOfferedForAnArchiveBehindOtherBytes)
{
    TempFolder dir;
    const std::string path = dir / "samples.zip";
    ASSERT_TRUE(WriteSamples(path));
    // Puts 4321 bytes in front of the archive, so the offsets in its directory are that much too
    // small for the file.
    const std::string player = dir.Write("player", Noise(4321, 5) + TempFolder::Read(path));
    CUnzipper reader(player);
    ASSERT_TRUE(reader.GotoFirstFile());
    UnzipEntryRecord record;
    EXPECT_FALSE(reader.GetEntryRecord(record)) << "directory offsets there are not file offsets";
    reader.SetPassword("pw");
    std::unique_ptr<MemStream> stream;
    // The library's way still works on such a file; a caller that gets no record can read the
    // entry through it.
    EXPECT_TRUE(reader.UnzipToStream(stream));
}

} // namespace
} // namespace Halvenmark::Core
