/*
 * Opens zip archives, walks their directory and unpacks entries to a sink, a memory stream or
 * files. The minizip library reads the directory, while entry data is read straight from the file
 * descriptor. The library's current entry is shared state: the Goto calls move it, and GetFileInfo
 * and the unpacking calls without an index act on it. Every unpacking call ends in Decompress,
 * which checks the entry's claims, finds its data, deciphers, decompresses and verifies.
 * UnzipRecordToStream needs no open archive, only a saved record and a descriptor. Failures inside
 * these steps are kept in m_lastError.
 */
#include "Core/Zip/Unzipper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>

#include "Core/File/AtomicFile.h"
#include "Core/File/DiskPath.h"
#include "Core/File/FileUtils.h"
#include "Base/LogMessage.h"
#include "Core/File/MemStream.h"
#include "Core/File/PosixFile.h"
#include "Core/System/StringUtils.h"
#include "Core/Zip/ZipArchiveFile.h"
#include "Core/Zip/ZipCipher.h"
#include "Core/Zip/ZipEntryInput.h"
#include "Core/Zip/ZipEntryOutput.h"
#include "Core/Zip/ZipInflate.h"

namespace Halvenmark::Core {

namespace {

// One byte goes to the terminator, so a longer comment is cut to 255 bytes rather than refused.
constexpr size_t kCommentLimit = 256;
// The bits of an entry's flags that are tested here: the first asks for a password, the second
// says the local header's CRC and sizes cannot be relied on, and the third makes the entry
// unsupported.
constexpr uint32_t kFlagEnciphered = 0x0001;
constexpr uint32_t kFlagSizesFollowData = 0x0008;
constexpr uint32_t kFlagStrongCipher = 0x0040;
constexpr uint32_t kMethodStored = 0;
constexpr uint32_t kMethodDeflated = 8;
// Deflate cannot expand data by more than this factor; a directory entry
// that claims more is lying about its size.
constexpr uint64_t kMaxDeflateRatio = 1032;

unzFile Handle(void* unzip)
{
    return static_cast<unzFile>(unzip);
}

std::string Backslashed(const std::string& path)
{
    std::string out = path;
    FileUtils::ToBackslashes(out);
    return out;
}

// Only spaces and backslashes are cut, so callers convert forward slashes first. A path of nothing
// but backslashes becomes empty, which CreateFolder refuses.
std::string TrimTrailing(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\\'))
        text.pop_back();
    return text;
}

// The wanted extension comes without its dot, and an empty one matches every name. With "png"
// wanted, an own extension of ".PNG" loses its dot and matches; a lone "." never does.
bool ExtensionMatches(const std::string& name, const std::string& extension)
{
    if (extension.empty())
        return true;
    const std::string own = GetExtensionFromPath(name);
    return own.size() > 1 && CompareNoCase(own.substr(1), extension) == 0;
}

// Zip fields are little-endian and may lie at odd addresses, so they are put together byte by
// byte: 0x34 0x12 gives 0x1234.
uint32_t Get16(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0] | (at[1] << 8));
}

uint32_t Get32(const uint8_t* at)
{
    return Get16(at) | (Get16(at + 2) << 16);
}

// A file that is nothing but an end-of-directory record for no entries
// (and its comment): a valid, empty archive.
bool IsBareEmptyArchive(int fd)
{
    constexpr size_t kRecordSize = 22;
    uint8_t record[kRecordSize];
    struct stat info;
    if (::fstat(fd, &info) != 0 || !PosixFile::ReadExactlyAt(fd, record, kRecordSize, 0))
        return false;
    // The two counts are the entries on this disk and in all, and the last field is the comment's
    // length. The file must end exactly there: a comment of 5 bytes needs a file of 27, and any
    // extra byte means this is something else.
    return std::memcmp(record, "PK\x05\x06", 4) == 0 && Get16(record + 8) == 0 && Get16(record + 10) == 0 &&
           static_cast<uint64_t>(info.st_size) == kRecordSize + Get16(record + 20);
}

bool IsBareEmptyArchive(const std::string& path)
{
    // This form opens and closes its own descriptor; the one above leaves the caller's open.
    const int fd = PosixFile::Open(path, O_RDONLY);
    if (fd < 0)
        return false;
    const bool empty = IsBareEmptyArchive(fd);
    ::close(fd);
    return empty;
}

// The fixed parts of a directory record and of a local header.
constexpr size_t kDirectoryRecordSize = 46;
constexpr size_t kLocalHeaderSize = 30;
// Room read beyond a local header's name for its extra field, so that one
// read usually brings the whole header (and a small entry's data with it).
constexpr size_t kLocalExtraRoom = 64;
// In a 32-bit size or offset field this says that the real value is in the 64-bit extra field.
// ReadStoredRecord refuses such an entry, while LocateDirectEntryData accepts the mark in a local
// header.
constexpr uint32_t kNoValue32 = 0xFFFFFFFFu;

// A DOS date and time, read as local time.
bool DosTimeToTimespec(uint32_t dosDateTime, struct timespec& out)
{
    struct tm local;
    std::memset(&local, 0, sizeof(local));
    // DOS years count from 1980 and tm_year from 1900, so a stored 44 becomes 124. Months are
    // stored from 1 but tm_mon starts at 0.
    local.tm_year = static_cast<int>((dosDateTime >> 25) & 0x7F) + 80;
    local.tm_mon = static_cast<int>((dosDateTime >> 21) & 0x0F) - 1;
    local.tm_mday = static_cast<int>((dosDateTime >> 16) & 0x1F);
    local.tm_hour = static_cast<int>((dosDateTime >> 11) & 0x1F);
    local.tm_min = static_cast<int>((dosDateTime >> 5) & 0x3F);
    // Seconds are stored halved to fit five bits: 29 means 58, and odd seconds are lost.
    local.tm_sec = static_cast<int>((dosDateTime & 0x1F) * 2);
    // A negative value leaves it to mktime to work out whether daylight saving time applied on
    // that date.
    local.tm_isdst = -1;
    const time_t when = ::mktime(&local);
    if (when == static_cast<time_t>(-1))
        return false;
    out = {when, 0};
    return true;
}

// Closes the open entry on every path out of a decompression.
class EntryGuard
{
public:
    explicit EntryGuard(unzFile file) : m_file(file) {}
    ~EntryGuard() { unzCloseCurrentFile(m_file); }
    // A copy would close the library's current entry a second time.
    EntryGuard(const EntryGuard&) = delete;
    EntryGuard& operator=(const EntryGuard&) = delete;

private:
    unzFile m_file;
};

} // namespace

CUnzipper::CUnzipper(const std::string& archivePath)
{
    // A constructor cannot answer: IsOpen and GetLastError tell.
    if (!archivePath.empty() && !OpenZip(archivePath))
        m_lastError = UnzipError::NoArchive;
}

CUnzipper::~CUnzipper()
{
    CloseZip();
}

// Answers false in every case, so a failing step can record its reason and return in one
// statement.
bool CUnzipper::Fail(UnzipError error)
{
    m_lastError = error;
    return false;
}

bool CUnzipper::OpenZip(const std::string& archivePath)
{
    return OpenZipFrom(archivePath, -1);
}

bool CUnzipper::OpenZipDescriptor(const std::string& archivePath, int fd)
{
    // A negative descriptor is refused here because OpenZipFrom takes -1 to mean that the archive
    // is opened by its path. The refusal comes before CloseZip, so an archive already open stays
    // open.
    return fd >= 0 && OpenZipFrom(archivePath, fd);
}

bool CUnzipper::OpenZipFrom(const std::string& archivePath, int fd)
{
    // The previous archive goes first, so a failed open leaves none open.
    CloseZip();
    if (archivePath.empty())
        return false;
    std::string fullPath;
    if (!FileUtils::GetFullPath(archivePath, fullPath))
        return false;
    const std::string disk = DiskPath::Resolve(fullPath);
    if (disk.empty())
        return false;
    m_file = std::make_unique<ZipArchiveFile>();
    m_unzip = m_file->OpenArchive(disk, fd);
    // The bare empty archive is looked for only when the library has refused the file. It then
    // counts as open although m_unzip stays null, so the file count is 0 and the Goto calls answer
    // false.
    m_emptyArchive = !m_unzip && (fd >= 0 ? IsBareEmptyArchive(fd) : IsBareEmptyArchive(fullPath));
    if (!m_unzip && !m_emptyArchive)
        return false;
    // Each successful open resets the output folder to the archive's own, so SetOutputFolder has
    // to be called after opening.
    m_outputFolder = GetDriveFromPath(fullPath) + GetDirectoryFromPath(fullPath);
    return true;
}

bool CUnzipper::CloseZip()
{
    // Cleared before the test below, since an empty archive has no library handle and returns
    // there.
    m_emptyArchive = false;
    if (!m_unzip)
        return true;
    // An entry still open is closed before its archive, and m_file, which supplied the handle, is
    // let go last.
    unzCloseCurrentFile(Handle(m_unzip));
    const int result = unzClose(Handle(m_unzip));
    m_unzip = nullptr;
    m_file.reset();
    return result == UNZ_OK;
}

uint32_t CUnzipper::GetFileCount() const
{
    if (!m_unzip)
        return 0;
    unz_global_info64 info;
    if (unzGetGlobalInfo64(Handle(m_unzip), &info) != UNZ_OK)
        return 0;
    // The library counts in 64 bits; a larger count is capped instead of wrapping round to a small
    // one.
    return static_cast<uint32_t>(std::min<ZPOS64_T>(info.number_entry, UINT32_MAX));
}

bool CUnzipper::GotoFirstFile(const std::string& extension)
{
    if (!m_unzip || unzGoToFirstFile(Handle(m_unzip)) != UNZ_OK)
        return false;
    if (extension.empty())
        return true;
    UnzipFileInfo info;
    if (GetFileInfo(info) && ExtensionMatches(info.name, extension))
        return true;
    // The first entry did not match, so the search goes on from the second.
    return GotoNextFile(extension);
}

bool CUnzipper::GotoNextFile(const std::string& extension)
{
    if (!m_unzip)
        return false;
    while (unzGoToNextFile(Handle(m_unzip)) == UNZ_OK)
    {
        UnzipFileInfo info;
        // Without a filter the entry's information is not read at all, so an entry whose name is
        // too long for GetFileInfo is still stopped at.
        if (extension.empty() || (GetFileInfo(info) && ExtensionMatches(info.name, extension)))
            return true;
    }
    return false;
}

bool CUnzipper::GotoFile(int32_t index)
{
    if (!m_unzip || index < 0 || static_cast<uint32_t>(index) >= GetFileCount())
        return false;
    // The directory can only be walked forward, so each call starts at the first entry and takes
    // index steps. Going through an archive is cheaper with GotoNextFile, and returning to a known
    // entry with GotoEntryPosition.
    if (!GotoFirstFile())
        return false;
    for (int32_t i = 0; i < index; ++i)
        if (!GotoNextFile())
            return false;
    return true;
}

bool CUnzipper::GotoFile(const std::string& name, bool ignorePath)
{
    if (!m_unzip)
        return false;
    // GetFileInfo gives names with backslashes, so the wanted name gets them too before the two
    // are compared.
    const std::string wanted = Backslashed(name);
    UnzipFileInfo info;
    // The whole archive is searched for the full name before any bare file name is tried, so
    // "b.txt" finds a top-level b.txt even when a\b.txt comes earlier. A search that fails does
    // not go back to the entry that was current before.
    for (bool more = GotoFirstFile(); more; more = GotoNextFile())
        if (GetFileInfo(info) && CompareNoCase(info.name, wanted) == 0)
            return true;
    if (!ignorePath)
        return false;
    for (bool more = GotoFirstFile(); more; more = GotoNextFile())
        if (GetFileInfo(info) && CompareNoCase(GetFilenameFromPath(info.name), wanted) == 0)
            return true;
    return false;
}

bool CUnzipper::GetEntryPosition(UnzipEntryPosition& position) const
{
    // The pair lets GotoEntryPosition jump back without walking the directory. It has a meaning
    // only for the archive it was taken from.
    unz64_file_pos pos;
    if (!m_unzip || unzGetFilePos64(Handle(m_unzip), &pos) != UNZ_OK)
        return false;
    position.directoryOffset = pos.pos_in_zip_directory;
    position.index = pos.num_of_file;
    return true;
}

bool CUnzipper::GotoEntryPosition(const UnzipEntryPosition& position)
{
    if (!m_unzip)
        return false;
    unz64_file_pos pos;
    pos.pos_in_zip_directory = position.directoryOffset;
    pos.num_of_file = position.index;
    return unzGoToFilePos64(Handle(m_unzip), &pos) == UNZ_OK;
}

bool CUnzipper::GetFileInfo(UnzipFileInfo& out) const
{
    return ReadFileInfo(out, nullptr, nullptr);
}

bool CUnzipper::GetFileInfo(UnzipFileInfo& info, UnzipEntryRecord& record, bool& hasRecord) const
{
    hasRecord = false;
    return ReadFileInfo(info, &record, &hasRecord);
}

bool CUnzipper::ReadFileInfo(UnzipFileInfo& out, UnzipEntryRecord* record, bool* hasRecord) const
{
    if (!m_unzip)
        return false;
    unz_file_info64 raw;
    char name[kMaxPath];
    char comment[kCommentLimit];
    std::memset(name, 0, sizeof(name));
    std::memset(comment, 0, sizeof(comment));
    // One byte of each buffer stays free for the terminator, which the
    // library does not write when a text fills its buffer.
    if (unzGetCurrentFileInfo64(Handle(m_unzip), &raw, name, sizeof(name) - 1, nullptr, 0, comment,
                                sizeof(comment) - 1) != UNZ_OK)
        return false;
    // size_filename is the full length even when the library cut the name to fit. A cut name could
    // stand for another entry, so it is refused; this also keeps the name within the fixed buffer
    // of ReadStoredRecord.
    if (raw.size_filename >= kMaxPath)
        return false;

    out.name = Backslashed(name);
    out.comment = comment;
    out.version = static_cast<uint32_t>(raw.version);
    out.versionNeeded = static_cast<uint32_t>(raw.version_needed);
    out.flags = static_cast<uint32_t>(raw.flag);
    out.compressionMethod = static_cast<uint32_t>(raw.compression_method);
    out.dosDate = static_cast<uint32_t>(raw.dosDate);
    out.crc32 = static_cast<uint32_t>(raw.crc);
    out.compressedSize = raw.compressed_size;
    out.uncompressedSize = raw.uncompressed_size;
    out.internalAttributes = static_cast<uint32_t>(raw.internal_fa);
    out.externalAttributes = static_cast<uint32_t>(raw.external_fa);
    out.folder = (out.externalAttributes & kAttributeDirectory) != 0;
    // The name goes on as the library gave it, because it is compared with the bytes in the file
    // and out.name already has its slashes changed. Failing to get a record does not fail the
    // call; only hasRecord tells.
    if (record)
        *hasRecord = ReadStoredRecord(&raw, name, *record);
    return true;
}

bool CUnzipper::GetFileInfo(int32_t index, UnzipFileInfo& info)
{
    return GotoFile(index) && GetFileInfo(info);
}

bool CUnzipper::GetEntryRecord(UnzipEntryRecord& record) const
{
    UnzipFileInfo info;
    bool hasRecord = false;
    return GetFileInfo(info, record, hasRecord) && hasRecord;
}

bool CUnzipper::ReadStoredRecord(const void* libraryInfo, const char* name, UnzipEntryRecord& record) const
{
    const unz_file_info64& raw = *static_cast<const unz_file_info64*>(libraryInfo);
    unz64_file_pos pos;
    if (unzGetFilePos64(Handle(m_unzip), &pos) != UNZ_OK)
        return false;
    // The library keeps directory offsets relative to the archive's start;
    // they are file offsets unless data comes before the archive, and then
    // the bytes found there are not this record.
    uint8_t stored[kDirectoryRecordSize + kMaxPath];
    // The name length was checked against kMaxPath by ReadFileInfo, so the record and its name fit
    // the buffer.
    const size_t size = kDirectoryRecordSize + raw.size_filename;
    if (!m_file->ReadAt(pos.pos_in_zip_directory, stored, size))
        return false;
    // The bytes read must agree with the library in signature, flags, method, CRC, sizes and name.
    // Otherwise the offset is not that of this record, and the local header offset taken from it
    // would point anywhere.
    const uint32_t compressed = Get32(stored + 20);
    const uint32_t uncompressed = Get32(stored + 24);
    const uint32_t localOffset = Get32(stored + 42);
    if (std::memcmp(stored, "PK\x01\x02", 4) != 0 || Get16(stored + 8) != raw.flag ||
        Get16(stored + 10) != raw.compression_method || Get32(stored + 16) != raw.crc ||
        compressed == kNoValue32 || compressed != raw.compressed_size || uncompressed == kNoValue32 ||
        uncompressed != raw.uncompressed_size || localOffset == kNoValue32 || Get16(stored + 28) != raw.size_filename ||
        std::memcmp(stored + kDirectoryRecordSize, name, raw.size_filename) != 0)
        return false;
    record.flags = static_cast<uint32_t>(raw.flag);
    record.compressionMethod = static_cast<uint32_t>(raw.compression_method);
    record.dosDate = static_cast<uint32_t>(raw.dosDate);
    record.crc32 = static_cast<uint32_t>(raw.crc);
    record.compressedSize = raw.compressed_size;
    record.uncompressedSize = raw.uncompressed_size;
    record.localHeaderOffset = localOffset;
    record.nameLength = static_cast<uint32_t>(raw.size_filename);
    return true;
}

bool CUnzipper::CheckEntry(const UnzipFileInfo& info)
{
    // Unsupported entries are turned away before the password is looked at, so nobody is asked for
    // one that could not help.
    const bool enciphered = (info.flags & kFlagEnciphered) != 0;
    if ((info.flags & kFlagStrongCipher) != 0 ||
        (info.compressionMethod != kMethodStored && info.compressionMethod != kMethodDeflated))
        return Fail(UnzipError::Unsupported);
    if (enciphered && m_password.empty())
        return Fail(UnzipError::PasswordRequired);

    const uint64_t headerSize = enciphered ? ZipCipher::kHeaderSize : 0;
    if (info.compressedSize < headerSize)
        return Fail(UnzipError::SizeInvalid);
    // The compressed size includes the cipher's header, which is not part of the data. The test
    // above keeps this subtraction from wrapping.
    const uint64_t payload = info.compressedSize - headerSize;
    // Stored data must have exactly the claimed size. For deflated data the division rounds down,
    // so the limit is slightly loose: 10 bytes may claim up to 11351, and 11352 is refused. This
    // runs before any data is read.
    if (info.compressionMethod == kMethodStored ? payload != info.uncompressedSize
                                                : info.uncompressedSize / kMaxDeflateRatio > payload)
        return Fail(UnzipError::SizeInvalid);
    return true;
}

bool CUnzipper::LocateEntryData(const UnzipFileInfo& info, uint64_t& start)
{
    // The entry is opened raw: the library checks the local header and
    // knows where the data starts, and the data is then read directly. Data
    // that the file is too short to hold ends early, whatever point it is
    // read up to.
    int method = 0;
    int level = 0;
    if (unzOpenCurrentFile2(Handle(m_unzip), &method, &level, 1) != UNZ_OK)
        return Fail(UnzipError::Damaged);
    start = unzGetCurrentFileZStreamPos64(Handle(m_unzip));
    // The start is tested first so that the subtraction cannot wrap, and the sizes are never
    // added, which could overflow.
    if (start > m_file->GetSize() || info.compressedSize > m_file->GetSize() - start)
        return Fail(UnzipError::Damaged);
    return true;
}

bool CUnzipper::LocateDirectEntryData(const DirectEntry& direct, uint64_t& start, HeldData& held)
{
    // The checks the library makes of a local header before it reads an
    // entry: its signature, its method and name length as the directory
    // says and, unless the sizes follow the data, its CRC and sizes (a size
    // of all ones standing for one kept in the 64-bit extra field).
    const UnzipEntryRecord& record = *direct.record;
    const uint64_t at = record.localHeaderOffset;
    // A header offset at or past the end of the file leaves 0 bytes available, which the size test
    // below reports as damage.
    const uint64_t available = at < direct.fileSize ? direct.fileSize - at : 0;
    const bool small = record.compressedSize <= ZipEntryInput::kHeldMaximum;
    const uint64_t wanted =
        kLocalHeaderSize + record.nameLength + kLocalExtraRoom + (small ? record.compressedSize : 0);
    // The guess is cut to what the file holds, so a small entry at the very end is not taken for a
    // short read. At least the fixed header must remain, as its fields are read without further
    // tests.
    const size_t size = static_cast<size_t>(std::min(wanted, available));
    if (size < kLocalHeaderSize)
        return Fail(UnzipError::Damaged);
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size]);
    if (!block)
        return Fail(UnzipError::OutOfMemory);
    const uint8_t* header = block.get();
    if (!PosixFile::ReadExactlyAt(direct.fd, block.get(), size, at))
        return Fail(UnzipError::Damaged);
    const uint32_t flags = Get16(header + 6);
    const bool sizesChecked = (flags & kFlagSizesFollowData) == 0;
    const auto sizeAgrees = [&](uint32_t local, uint64_t central) {
        return !sizesChecked || local == kNoValue32 || local == central;
    };
    if (std::memcmp(header, "PK\x03\x04", 4) != 0 || Get16(header + 8) != record.compressionMethod ||
        (sizesChecked && Get32(header + 14) != record.crc32) ||
        !sizeAgrees(Get32(header + 18), record.compressedSize) ||
        !sizeAgrees(Get32(header + 22), record.uncompressedSize) || Get16(header + 26) != record.nameLength)
        return Fail(UnzipError::Damaged);
    // The extra field's length comes from the local header, since it may differ from the one in
    // the directory.
    start = at + kLocalHeaderSize + record.nameLength + Get16(header + 28);
    if (start > direct.fileSize || record.compressedSize > direct.fileSize - start)
        return Fail(UnzipError::Damaged);
    // The block is kept only when it holds all the data. With a name of 10 bytes and 100 bytes of
    // data, 204 are read: an extra field of 28 ends the data at 168 and the block is held from
    // offset 68, while one of 80 ends it at 220 and the data is read from the file later.
    if (small && start + record.compressedSize <= at + size)
    {
        held.block = std::move(block);
        held.at = static_cast<size_t>(start - at);
    }
    return true;
}

bool CUnzipper::StartDeciphering(const UnzipFileInfo& info, ZipEntryInput& input, ZipCipher& cipher, bool streamed)
{
    // The cipher's header is taken from the input before the cipher is attached, so ReadHeader
    // gets the bytes as they are stored.
    uint8_t header[ZipCipher::kHeaderSize];
    if (!input.ReadExactly(header, sizeof(header)))
        return Fail(UnzipError::Damaged);
    // The check is a single byte, so about one wrong password in 256 passes it and is noticed only
    // by Verify.
    const uint8_t check = ZipCipher::CheckByte(info.crc32, info.dosDate, (info.flags & kFlagSizesFollowData) != 0);
    if (!cipher.ReadHeader(header, check))
        return Fail(UnzipError::WrongPassword);
    // Only data inflated in a stream is worth deciphering ahead of it.
    input.SetCipher(&cipher, streamed);
    return true;
}

// The steps of reading an entry, each failing with its own error: the
// directory record's claims, the local header, the raw data, deciphering,
// decompression and the size and CRC check.
bool CUnzipper::Decompress(ZipEntryOutput& output, const UnzipFileInfo& info, const DirectEntry* direct)
{
    if (!CheckEntry(info))
        return false;
    uint64_t start = 0;
    HeldData held;
    std::optional<EntryGuard> guard;
    // A direct entry is read without the library, so m_unzip and m_file may be null on that path.
    if (direct)
    {
        if (!LocateDirectEntryData(*direct, start, held))
            return false;
    }
    else
    {
        const bool located = LocateEntryData(info, start);
        // Set up before the result is looked at, because LocateEntryData can fail on the sizes
        // after the library has already opened the entry.
        guard.emplace(Handle(m_unzip));
        if (!located)
            return false;
    }

    // Declared first: the input deciphers with it until the input is gone.
    ZipCipher cipher(m_password);
    // The descriptor is only borrowed: it belongs to m_file or, for a direct entry, to the caller,
    // and has to stay open during the call.
    ZipEntryInput input(direct ? direct->fd : m_file->GetDescriptor(), start, info.compressedSize);
    if (held.block)
        input.Hold(std::move(held.block), held.at);
    // An output without a destination block passes its data on to a sink piece by piece.
    const bool streamed = output.GetDestination() == nullptr;
    if ((info.flags & kFlagEnciphered) != 0 && !StartDeciphering(info, input, cipher, streamed))
        return false;

    const UnzipError error = info.compressionMethod == kMethodStored ? CopyStoredEntry(input, output)
                                                                     : InflateEntry(input, output);
    if (error != UnzipError::None)
        return Fail(error);
    return Verify(info, output.GetProduced(), output.GetCrc());
}

bool CUnzipper::Verify(const UnzipFileInfo& info, uint64_t produced, uint32_t crc)
{
    if (produced != info.uncompressedSize)
        return Fail(UnzipError::Damaged);
    // Deciphering with a wrong password that slipped past the check byte gives noise of the right
    // length, so for an enciphered entry a bad CRC is put down to the password.
    if (crc != info.crc32)
        return Fail((info.flags & kFlagEnciphered) != 0 ? UnzipError::WrongPassword : UnzipError::CrcMismatch);
    // The last error is cleared here alone, once an entry has been verified.
    m_lastError = UnzipError::None;
    return true;
}

bool CUnzipper::UnzipToSink(const std::function<bool(const uint8_t*, size_t)>& sink)
{
    UnzipFileInfo info;
    if (!m_unzip)
        return Fail(UnzipError::NoArchive);
    if (!GetFileInfo(info))
        return Fail(UnzipError::NoEntry);
    // The CRC is known only after decompression, so what the sink has received counts for nothing
    // until this answers true.
    ZipEntryOutput output(nullptr, &sink, info.uncompressedSize);
    return Decompress(output, info);
}

bool CUnzipper::UnzipToStream(std::unique_ptr<MemStream>& out)
{
    UnzipFileInfo info;
    if (!m_unzip)
        return Fail(UnzipError::NoArchive);
    if (!GetFileInfo(info))
        return Fail(UnzipError::NoEntry);
    return ToNewStream(info, nullptr, out);
}

bool CUnzipper::UnzipRecordToStream(int fd, uint64_t fileSize, const UnzipEntryRecord& record,
                                    std::unique_ptr<MemStream>& out)
{
    // Only the fields that Decompress and its steps read are filled in; the name stays empty
    // because no file is made from it.
    UnzipFileInfo info;
    info.flags = record.flags;
    info.compressionMethod = record.compressionMethod;
    info.dosDate = record.dosDate;
    info.crc32 = record.crc32;
    info.compressedSize = record.compressedSize;
    info.uncompressedSize = record.uncompressedSize;
    const DirectEntry direct{fd, fileSize, &record};
    return ToNewStream(info, &direct, out);
}

bool CUnzipper::ToNewStream(const UnzipFileInfo& info, const DirectEntry* direct, std::unique_ptr<MemStream>& out)
{
    // The size is an archive's claim; it must fit size_t before it is cast for the allocation.
    if (info.uncompressedSize > SIZE_MAX / 2)
        return Fail(UnzipError::SizeInvalid);

    // An entry of no bytes keeps a null block and still gives an opened, empty stream.
    uint8_t* block = nullptr;
    if (info.uncompressedSize > 0)
    {
        block = new (std::nothrow) uint8_t[static_cast<size_t>(info.uncompressedSize)];
        if (!block)
            return Fail(UnzipError::OutOfMemory);
    }
    ZipEntryOutput output(block, nullptr, info.uncompressedSize);
    if (!Decompress(output, info, direct))
    {
        delete[] block;
        return false;
    }
    auto stream = std::make_unique<MemStream>();
    // The block is handed on to the stream and not freed here. The caller's pointer is replaced
    // only now, so a failure leaves its old stream in place.
    stream->Open(block, info.uncompressedSize, block ? 1 : 0);
    out = std::move(stream);
    return true;
}

bool CUnzipper::IsSafeEntryName(const std::string& name)
{
    // A colon could name a drive, and a leading slash would start from the root instead of the
    // target folder.
    if (name.empty() || name.find(':') != std::string::npos || name[0] == '\\' || name[0] == '/')
        return false;
    size_t start = 0;
    while (start <= name.size())
    {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = name.size();
        // Each part between separators is compared as a whole, so a\..\b is refused while a..b\c
        // passes.
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

bool CUnzipper::UnzipFile(const char* folderIn, bool ignorePath)
{
    if (!m_unzip)
        return Fail(UnzipError::NoArchive);
    // A null folder stands for the output folder set by opening or by SetOutputFolder.
    const std::string folder = TrimTrailing(Backslashed(folderIn ? folderIn : m_outputFolder));
    if (!CreateFolder(folder))
        return Fail(UnzipError::WriteFailed);
    UnzipFileInfo info;
    if (!GetFileInfo(info))
        return Fail(UnzipError::NoEntry);
    // A name that climbs out of the target folder would let an archive
    // write anywhere on the disk.
    if (!IsSafeEntryName(info.name))
        return Fail(UnzipError::Unsupported);

    // Folder entries are created with their full path even when ignorePath is set, and nothing is
    // decompressed for them.
    if (info.folder)
        return CreateFolder(folder + "\\" + info.name) || Fail(UnzipError::WriteFailed);

    const std::string name = ignorePath ? GetFilenameFromPath(info.name) : info.name;
    // An empty name would make the target the folder itself.
    if (name.empty())
        return Fail(UnzipError::Unsupported);
    const std::string target = folder + "\\" + name;
    if (!CreateFilePath(target))
        return Fail(UnzipError::WriteFailed);

    // The data goes to a file that takes the target's name only once
    // complete and verified, so a failure leaves no partial file.
    AtomicFile file;
    if (!file.Begin(target))
        return Fail(UnzipError::WriteFailed);
    // A short write answers false to the output.
    const ZipEntryOutput::Sink sink = [&file](const uint8_t* data, size_t n) { return file.Write(data, n) == n; };
    ZipEntryOutput output(nullptr, &sink, info.uncompressedSize);
    if (!Decompress(output, info))
        return false;
    // The time is set after the data, as later writes would change it, and before Commit, so the
    // file appears under its name with its time in place. The access time is left alone. Failing
    // to set it only gives a warning.
    struct timespec modified = {};
    const bool dated = DosTimeToTimespec(info.dosDate, modified);
    const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
    if (dated && ::futimens(file.GetDescriptor(), times) != 0)
        HM_WARNING() << "CUnzipper: cannot set the time of " << target;
    if (!file.Commit())
        return Fail(UnzipError::WriteFailed);
    return true;
}

bool CUnzipper::UnzipFile(int32_t index, const char* folder, bool ignorePath)
{
    return GotoFile(index) && UnzipFile(folder, ignorePath);
}

bool CUnzipper::UnzipTo(const char* folder, bool ignorePath)
{
    if (!m_unzip || !folder || !*folder)
        return false;
    if (!CreateFolder(Backslashed(folder)) || GetFileCount() == 0)
        return false;
    if (!GotoFirstFile())
        return false;
    do
    {
        // The first entry that fails ends the run; files unpacked before it stay on the disk.
        if (!UnzipFile(folder, ignorePath))
            return false;
    } while (GotoNextFile());
    return true;
}

bool CUnzipper::Unzip(bool ignorePath)
{
    const std::string folder = m_outputFolder;
    return UnzipTo(folder.c_str(), ignorePath);
}

bool CUnzipper::UnzipArchive(const std::string& archivePath, const char* folder, bool ignorePath)
{
    if (!OpenZip(archivePath))
        return false;
    // Read after OpenZip, which has just set the output folder, so a null folder unpacks beside
    // the archive.
    const std::string target = folder ? std::string(folder) : m_outputFolder;
    const bool ok = UnzipTo(target.c_str(), ignorePath);
    CloseZip();
    return ok;
}

bool CUnzipper::SetOutputFolder(const std::string& folder)
{
    if (!FileUtils::IsDirectoryOrMissing(folder))
        return false;
    m_outputFolder = Backslashed(folder);
    return CreateFolder(m_outputFolder);
}

bool CUnzipper::CreateFolder(const std::string& pathIn)
{
    const std::string path = TrimTrailing(Backslashed(pathIn));
    if (path.empty())
        return false;
    if (PosixFile::IsFolder(path))
        return true;
    const size_t slash = path.rfind('\\');
    // Parents are made first: for a\b\c the calls go down to a, or to the first folder that
    // exists, and create on the way back.
    if (slash != std::string::npos && slash > 0 && !CreateFolder(path.substr(0, slash)))
        return false;
    FileUtils::CreateDirectories(path);
    // The outcome is judged by what is on the disk, so a folder that something else created in the
    // meantime counts as success.
    return PosixFile::IsFolder(path);
}

bool CUnzipper::CreateFilePath(const std::string& filePath)
{
    const std::string path = Backslashed(filePath);
    const size_t slash = path.rfind('\\');
    if (slash == std::string::npos)
        return false;
    // A file directly under the root needs no folder, and the empty path left before its slash
    // would be refused by CreateFolder.
    return slash == 0 || CreateFolder(path.substr(0, slash));
}

bool CUnzipper::SetFileModTime(const std::string& path, uint32_t dosDateTime)
{
    struct timespec modified;
    if (!DosTimeToTimespec(dosDateTime, modified))
        return false;
    const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
    // System calls need the resolved disk path; an empty answer counts as failure.
    const std::string disk = DiskPath::Resolve(path);
    return !disk.empty() && ::utimensat(AT_FDCWD, disk.c_str(), times, 0) == 0;
}

} // namespace Halvenmark::Core
