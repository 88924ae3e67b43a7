/*
 * Reads ZIP archives through the minizip library and unpacks entries to memory, a sink or files.
 * OpenZip gives the library an ArchiveFile as its file layer; the Goto methods then move the
 * library's one current entry, on which GetFileInfo and the unzip methods work. Unpacking meets in
 * Decompress, which asks the library only where the data starts and then reads, deciphers and
 * inflates the bytes itself through RawInput, on the same descriptor. Verify ends a complete run
 * by checking size and CRC, and an entry that fails leaves its reason in m_lastError.
 */
#include "Core/System/Unzipper.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "Core/System/DiskPath.h"
#include "Core/System/FileStreamPosix.h"
#include "Core/System/FileUtils.h"
#include "Core/System/MemStream.h"
#include "Core/System/StringUtils.h"
#include "Core/System/ZipCipher.h"
#include "Core/System/ZipCrc32.h"
#include "Core/System/ZipReadAhead.h"

namespace Halvenmark::Core {

namespace {

constexpr size_t kInputChunk = 256 * 1024;
constexpr size_t kOutputChunk = 256 * 1024;
// Includes the terminator, so GetFileInfo returns at most 255 characters of a comment and drops
// the rest.
constexpr size_t kCommentLimit = 256;
// Bits of an entry's general-purpose flags, followed by the method numbers, as the ZIP format
// defines them.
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

// Callers join folder and name with a backslash of their own, so a trailing one has to go first.
// Only backslashes and spaces are cut, which is why Backslashed runs before it: "out/" becomes
// "out\" and then "out". A text of nothing but these characters ends up empty, which CreateFolder
// refuses.
std::string TrimTrailing(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\\'))
        text.pop_back();
    return text;
}

bool IsDirectory(const std::string& path)
{
    struct stat info;
    const std::string disk = DiskPath::Resolve(path);
    return !disk.empty() && ::stat(disk.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The extension is given without its dot: "png" matches "a.PNG", while ".png" matches nothing. An
// empty extension accepts every name. The size test comes before substr because a name may have no
// extension, or only a dot.
bool ExtensionMatches(const std::string& name, const std::string& extension)
{
    if (extension.empty())
        return true;
    const std::string own = GetExtensionFromPath(name);
    return own.size() > 1 && CompareNoCase(own.substr(1), extension) == 0;
}

// A file that is nothing but an end-of-directory record for no entries
// (and its comment): a valid, empty archive.
bool IsBareEmptyArchive(const std::string& disk)
{
    constexpr size_t kRecordSize = 22;
    uint8_t record[kRecordSize];
    const int fd = ::open(disk.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    const bool read = ::fstat(fd, &info) == 0 && ::read(fd, record, kRecordSize) == static_cast<ssize_t>(kRecordSize);
    ::close(fd);
    if (!read)
        return false;
    // The record's numbers are little-endian, so bytes 05 00 read as 5. Offsets 8 and 10 hold the
    // two entry counts and offset 20 the comment length. A record with a 5-byte comment must
    // therefore be a file of exactly 27 bytes; any other size means the file holds something else
    // as well.
    const auto u16 = [&](size_t at) { return static_cast<uint32_t>(record[at] | (record[at + 1] << 8)); };
    return std::memcmp(record, "PK\x05\x06", 4) == 0 && u16(8) == 0 && u16(10) == 0 &&
           static_cast<uint64_t>(info.st_size) == kRecordSize + u16(20);
}


// The raw bytes of the open entry, read straight from the archive file and
// deciphered, chunk by chunk. The cipher is a serial chain of table lookups
// (each byte's key depends on the byte before) costing about as much as
// inflating, so a large entry is deciphered on the shared read-ahead worker
// while the caller inflates; when that worker is busy, it runs inline.
class RawInput
{
public:
    RawInput(int fd, uint64_t start, uint64_t size) : m_fd(fd), m_offset(start), m_remaining(size) {}

    // Comes after the cipher header has been read, so that m_offset stands at the first payload
    // byte. When the worker accepts the data, m_remaining drops to 0 and ReadExactly refuses
    // further bytes; from then on Next takes its chunks from the worker alone. When it does not,
    // Next deciphers each chunk itself with the same cipher.
    void SetCipher(ZipCipher* cipher)
    {
        m_cipher = cipher;
        if (m_remaining >= kReadAheadMinimum && m_readAhead.Start(m_fd, m_offset, m_remaining, *cipher))
            m_remaining = 0;
    }

    bool IsReadingAhead() const { return m_readAhead.IsActive(); }

    bool ReadExactly(uint8_t* buffer, size_t size)
    {
        // The size is tested against the entry's remaining bytes first, so a read cannot run on
        // into the data of the next entry. Offset and count move only after a complete read.
        if (size > m_remaining || !ReadArchiveBytes(m_fd, buffer, size, m_offset))
            return false;
        m_offset += size;
        m_remaining -= size;
        return true;
    }

    // The next chunk: its size (data set), 0 at the end, -1 when the file
    // ends before the entry does.
    int64_t Next(const uint8_t*& data)
    {
        if (m_readAhead.IsActive())
            return m_readAhead.Next(data);
        const size_t n = static_cast<size_t>(std::min<uint64_t>(m_remaining, kInputChunk));
        if (n > 0 && !m_chunk)
            m_chunk.reset(new uint8_t[n]);
        if (n > 0 && !ReadExactly(m_chunk.get(), n))
            return -1;
        // The cipher's key depends on the bytes before, so chunks must pass through here once each
        // and in file order.
        if (m_cipher)
            m_cipher->Decipher(m_chunk.get(), n);
        data = m_chunk.get();
        return static_cast<int64_t>(n);
    }

private:
    // Below this, handing the data over costs more than the overlap gains.
    static constexpr uint64_t kReadAheadMinimum = 16 * 1024;

    // Borrowed from the ArchiveFile, which closes it; this class only reads at offsets of its own.
    int m_fd;
    uint64_t m_offset;
    uint64_t m_remaining;
    ZipCipher* m_cipher = nullptr;
    // Sized by the first chunk, the largest; uninitialised: filled before use.
    std::unique_ptr<uint8_t[]> m_chunk;
    // Declared last: stopped first, while the file is still open.
    ZipReadAhead m_readAhead;
};

using Sink = std::function<bool(const uint8_t*, size_t)>;

// Inflates a whole entry in one call whose input call-back waits for the
// read-ahead worker. Fed a few kilobytes a call, inflate() would resolve
// every back-reference that crosses a call boundary through its window, which
// costs it a fifth of its speed; here the output passes through the window
// once instead. The output goes to the block or the sink, counted against the
// declared size and added to the CRC.
UnzipError InflateWithCallbacks(RawInput& input, uint8_t* block, const Sink* sink, uint64_t expected,
                                uint64_t& produced, uint32_t& crc)
{
    // The state both call-backs share, since zlib passes them nothing but an opaque pointer. The
    // results are copied out to the caller after inflateBack returns.
    struct Context
    {
        RawInput* input;
        uint8_t* block;
        const Sink* sink;
        uint64_t expected;
        uint64_t produced = 0;
        uint32_t crc = 0;
        bool sinkFailed = false;
    } context{&input, block, sink, expected};

    const auto pull = [](void* opaque, unsigned char** data) -> unsigned {
        auto* c = static_cast<Context*>(opaque);
        const uint8_t* chunk = nullptr;
        const int64_t got = c->input->Next(chunk);
        if (got <= 0)
            return 0; // the end of the data or of the file: either way the stream ends early
        *data = const_cast<uint8_t*>(chunk);
        return static_cast<unsigned>(got);
    };
    // A nonzero answer makes inflateBack stop. The subtraction cannot wrap, because produced grows
    // only after this test has passed and so stays at or below expected. The same test keeps the
    // copy inside the block, which has room for exactly the expected bytes.
    const auto push = [](void* opaque, unsigned char* data, unsigned n) -> int {
        auto* c = static_cast<Context*>(opaque);
        if (n > c->expected - c->produced)
            return 1; // runs past the declared size
        if (c->block)
            std::memcpy(c->block + c->produced, data, n);
        else if (n > 0 && !(*c->sink)(data, n))
        {
            c->sinkFailed = true;
            return 1;
        }
        c->crc = ZipCrc32(c->crc, data, n);
        c->produced += n;
        return 0;
    };

    // inflateBack works in a window supplied by its caller, 32 KiB for MAX_WBITS, and expects raw
    // deflate data without a zlib header, which is how ZIP stores it. The window has to live until
    // inflateBackEnd.
    std::unique_ptr<uint8_t[]> window(new (std::nothrow) uint8_t[size_t(1) << MAX_WBITS]);
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    if (!window || inflateBackInit(&stream, MAX_WBITS, window.get()) != Z_OK)
        return UnzipError::OutOfMemory;
    // With no input set, inflateBack begins by calling pull for the first chunk.
    stream.next_in = Z_NULL;
    stream.avail_in = 0;
    const int result = inflateBack(&stream, pull, &context, push, &context);
    inflateBackEnd(&stream);
    produced = context.produced;
    crc = context.crc;
    // A refusing sink and data that runs past its size both stop inflateBack in the same way
    // through push; only this flag tells them apart, so it is looked at before the result code.
    if (context.sinkFailed)
        return UnzipError::WriteFailed;
    if (result == Z_MEM_ERROR)
        return UnzipError::OutOfMemory;
    return result == Z_STREAM_END ? UnzipError::None : UnzipError::Damaged;
}

// Closes the open entry on every path out of a decompression.
class EntryGuard
{
public:
    explicit EntryGuard(unzFile file) : m_file(file) {}
    ~EntryGuard() { unzCloseCurrentFile(m_file); }
    EntryGuard(const EntryGuard&) = delete;
    EntryGuard& operator=(const EntryGuard&) = delete;

private:
    unzFile m_file;
};

} // namespace

// Where decompressed bytes go: straight into a block of the entry's size, or
// through a bounded buffer to a sink.
struct CUnzipper::Output
{
    // For an entry with data one of the two is set. An empty entry unpacked by UnzipToStream
    // leaves both null, so code that uses them has to check the byte count first.
    uint8_t* block = nullptr;
    const std::function<bool(const uint8_t*, size_t)>* sink = nullptr;
};

// The archive file as the zip library sees it: a descriptor and a position
// read with pread, so that the library's many seeks cost no system call.
struct CUnzipper::ArchiveFile
{
    static constexpr size_t kWindowSize = 64 * 1024;

    int fd = -1;
    uint64_t position = 0;
    uint64_t size = 0;
    std::unique_ptr<uint8_t[]> window;
    uint64_t windowStart = 0;
    uint64_t windowSize = 0;

    static voidpf ZCALLBACK Open(voidpf opaque, const void* filename, int mode)
    {
        auto* file = static_cast<ArchiveFile*>(opaque);
        // Serves reading only, and one open at a time: a second open while the descriptor is held
        // would replace it and leak the first.
        if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ || file->fd >= 0)
            return nullptr;
        const int fd = ::open(static_cast<const char*>(filename), O_RDONLY | O_CLOEXEC);
        struct stat info;
        // Only regular files pass. Size and positioned reads, on which everything below relies,
        // have no such meaning for a pipe or a directory.
        if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        {
            if (fd >= 0)
                ::close(fd);
            return nullptr;
        }
        file->fd = fd;
        file->position = 0;
        file->size = static_cast<uint64_t>(info.st_size);
        // The object itself serves as the library's stream handle. It belongs to CUnzipper, so
        // Close gives up the descriptor but does not delete the object.
        return file;
    }
    // The library reads directory records a few bytes at a time: small reads
    // come from a read-ahead window, large ones go straight to the file.
    static uLong ZCALLBACK Read(voidpf, voidpf stream, void* buffer, uLong size)
    {
        auto* file = static_cast<ArchiveFile*>(stream);
        // Cut at the end of the file; a position at or past the end reads 0 bytes. Testing that
        // first keeps the subtraction from wrapping.
        const uint64_t n = file->position >= file->size ? 0 : std::min<uint64_t>(size, file->size - file->position);
        if (n == 0)
            return 0;
        uint8_t* out = static_cast<uint8_t*>(buffer);
        if (n >= kWindowSize)
        {
            if (!ReadArchiveBytes(file->fd, out, static_cast<size_t>(n), file->position))
                return 0;
        }
        else
        {
            if (file->position < file->windowStart || file->position + n > file->windowStart + file->windowSize)
            {
                // The directory search walks backwards from the end of the
                // file: a window placed before a backward step serves the
                // steps that follow it.
                const bool backwards = file->windowSize > 0 && file->position < file->windowStart;
                // A backward step places the window so that it ends where the request ends. With a
                // window starting at 100,000, a read of 4 bytes at 99,000 sets the start to 99,004
                // - 65,536 = 33,468, and the next reads further down find their bytes in memory.
                // Near the front of the file the window starts at 0. A forward step starts it at
                // the request itself.
                const uint64_t start = backwards && file->position + n > kWindowSize ? file->position + n - kWindowSize
                                       : backwards                                   ? 0
                                                                                     : file->position;
                const size_t fill = static_cast<size_t>(std::min<uint64_t>(kWindowSize, file->size - start));
                if (!file->window)
                    file->window.reset(new uint8_t[kWindowSize]);
                if (!ReadArchiveBytes(file->fd, file->window.get(), fill, start))
                    return 0;
                // Recorded after the read has succeeded. As n is below the window size and was cut
                // to the end of the file, the new window covers the whole request.
                file->windowStart = start;
                file->windowSize = fill;
            }
            std::memcpy(out, file->window.get() + (file->position - file->windowStart), static_cast<size_t>(n));
        }
        file->position += n;
        return static_cast<uLong>(n);
    }
    static uLong ZCALLBACK Write(voidpf, voidpf, const void*, uLong) { return 0; }
    static ZPOS64_T ZCALLBACK Tell(voidpf, voidpf stream) { return static_cast<ArchiveFile*>(stream)->position; }
    // Moves only the number; no system call is made until a read needs bytes. Positions are not
    // checked here, since Read gives nothing past the end.
    static long ZCALLBACK Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
    {
        auto* file = static_cast<ArchiveFile*>(stream);
        switch (origin)
        {
        case ZLIB_FILEFUNC_SEEK_SET: file->position = offset; return 0;
        case ZLIB_FILEFUNC_SEEK_CUR: file->position += offset; return 0;
        case ZLIB_FILEFUNC_SEEK_END: file->position = file->size + offset; return 0;
        default: return -1;
        }
    }
    static int ZCALLBACK Close(voidpf, voidpf stream)
    {
        auto* file = static_cast<ArchiveFile*>(stream);
        if (file->fd >= 0)
            ::close(file->fd);
        file->fd = -1;
        return 0;
    }
    static int ZCALLBACK Error(voidpf, voidpf) { return 0; }
};

CUnzipper::CUnzipper(const std::string& archivePath)
{
    if (!archivePath.empty())
        OpenZip(archivePath);
}

CUnzipper::~CUnzipper()
{
    CloseZip();
}

bool CUnzipper::Fail(UnzipError error)
{
    m_lastError = error;
    return false;
}

// Closes the archive that is open before anything can fail, so after a false answer no earlier
// archive is left current. On success the output folder is reset to the archive's own, so a
// SetOutputFolder meant for this archive has to come after this call.
bool CUnzipper::OpenZip(const std::string& archivePath)
{
    CloseZip();
    if (archivePath.empty())
        return false;
    std::string fullPath;
    if (!FileUtils::GetFullPath(archivePath, fullPath))
        return false;
    const std::string disk = DiskPath::Resolve(fullPath);
    if (disk.empty())
        return false;
    m_file = std::make_unique<ArchiveFile>();
    zlib_filefunc64_def functions;
    functions.zopen64_file = &ArchiveFile::Open;
    functions.zread_file = &ArchiveFile::Read;
    functions.zwrite_file = &ArchiveFile::Write;
    functions.ztell64_file = &ArchiveFile::Tell;
    functions.zseek64_file = &ArchiveFile::Seek;
    functions.zclose_file = &ArchiveFile::Close;
    functions.zerror_file = &ArchiveFile::Error;
    // The library keeps this pointer and passes it to the open call-back, so m_file must outlive
    // the handle.
    functions.opaque = m_file.get();
    m_unzip = unzOpen2_64(disk.c_str(), &functions);
    // The library's refusal alone does not decide: a file that holds only the end record counts as
    // opened, with a null handle. The methods that need an entry then answer as they do without an
    // archive, and GetFileCount gives 0.
    m_emptyArchive = !m_unzip && IsBareEmptyArchive(disk);
    if (!m_unzip && !m_emptyArchive)
        return false;
    // For "c:\data\pack.zip" this is "c:\data\", the folder used when an unzip call names none.
    m_outputFolder = GetDriveFromPath(fullPath) + GetDirectoryFromPath(fullPath);
    return true;
}

bool CUnzipper::CloseZip()
{
    m_emptyArchive = false;
    if (!m_unzip)
        return true;
    // The open entry is closed first, because minizip expects that before the archive is closed.
    // The file object goes last, since unzClose still calls its Close.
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
    return static_cast<uint32_t>(std::min<ZPOS64_T>(info.number_entry, UINT32_MAX));
}

// With an extension, the first entry is tested here and the search goes on in GotoNextFile only
// when it does not match. On success the matching entry is the current one.
bool CUnzipper::GotoFirstFile(const std::string& extension)
{
    if (!m_unzip || unzGoToFirstFile(Handle(m_unzip)) != UNZ_OK)
        return false;
    if (extension.empty())
        return true;
    UnzipFileInfo info;
    if (GetFileInfo(info) && ExtensionMatches(info.name, extension))
        return true;
    return GotoNextFile(extension);
}

// Starts with the entry after the current one, so repeated calls walk through all matches. Under a
// filter, an entry whose information cannot be read is passed over; without one, each entry
// counts.
bool CUnzipper::GotoNextFile(const std::string& extension)
{
    if (!m_unzip)
        return false;
    while (unzGoToNextFile(Handle(m_unzip)) == UNZ_OK)
    {
        UnzipFileInfo info;
        if (extension.empty() || (GetFileInfo(info) && ExtensionMatches(info.name, extension)))
            return true;
    }
    return false;
}

// Indexes count from 0 in directory order. The walk starts at the first entry each time, so its
// cost grows with the index; to come back to an entry seen before, GetEntryPosition and
// GotoEntryPosition avoid it.
bool CUnzipper::GotoFile(int32_t index)
{
    if (!m_unzip || index < 0 || static_cast<uint32_t>(index) >= GetFileCount())
        return false;
    if (!GotoFirstFile())
        return false;
    for (int32_t i = 0; i < index; ++i)
        if (!GotoNextFile())
            return false;
    return true;
}

// Compares without regard to case and with either slash. The full names are searched first, so
// with ignorePath an entry "a.png" wins over "img\a.png" even when that one stands earlier in the
// directory. A miss does not restore the entry that was current before.
bool CUnzipper::GotoFile(const std::string& name, bool ignorePath)
{
    if (!m_unzip)
        return false;
    const std::string wanted = Backslashed(name);
    UnzipFileInfo info;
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
    unz64_file_pos pos;
    if (!m_unzip || unzGetFilePos64(Handle(m_unzip), &pos) != UNZ_OK)
        return false;
    position.directoryOffset = pos.pos_in_zip_directory;
    position.index = pos.num_of_file;
    return true;
}

// A position has meaning only for the archive it was taken from, as it is an offset into that
// archive's directory. It needs no walk from the first entry.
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
    // A name of kMaxPath - 1 characters still fits whole. A longer one has been cut by the library
    // and is refused, because a cut name would stand for a different file; a long comment is
    // simply shortened.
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
    return true;
}

bool CUnzipper::GetFileInfo(int32_t index, UnzipFileInfo& info)
{
    return GotoFile(index) && GetFileInfo(info);
}

// Unpacks the current entry, which info must describe. Flags and sizes are judged before anything
// is opened, then the data is located, the cipher set up if needed, and the bytes are run through
// one of two loops into the output. Both loops count against the declared size and keep a CRC, and
// both end in Verify. On failure the block or sink may already hold part of the data, so callers
// have to discard it.
bool CUnzipper::Decompress(Output& output, const UnzipFileInfo& info)
{
    const bool enciphered = (info.flags & kFlagEnciphered) != 0;
    if ((info.flags & kFlagStrongCipher) != 0 ||
        (info.compressionMethod != kMethodStored && info.compressionMethod != kMethodDeflated))
        return Fail(UnzipError::Unsupported);
    if (enciphered && m_password.empty())
        return Fail(UnzipError::PasswordRequired);

    const uint64_t headerSize = enciphered ? ZipCipher::kHeaderSize : 0;
    if (info.compressedSize < headerSize)
        return Fail(UnzipError::SizeInvalid);
    const uint64_t payload = info.compressedSize - headerSize;
    // Stored data must have exactly the declared size. For deflated data the division avoids the
    // overflow that multiplying could bring: 10 payload bytes allow up to 11,351 bytes, while
    // 11,352 / 1032 = 11 exceeds 10 and is refused. UnzipToStream allocates by the declared size
    // before this test.
    if (info.compressionMethod == kMethodStored ? payload != info.uncompressedSize
                                                : info.uncompressedSize / kMaxDeflateRatio > payload)
        return Fail(UnzipError::SizeInvalid);

    int method = 0;
    int level = 0;
    // The last argument opens the entry raw: the library checks the local header but sets up no
    // inflating of its own.
    if (unzOpenCurrentFile2(Handle(m_unzip), &method, &level, 1) != UNZ_OK)
        return Fail(UnzipError::Damaged);
    EntryGuard guard(Handle(m_unzip));

    // The entry's data is read directly: the library has checked the local
    // header and knows where the data starts. Data that the file is too
    // short to hold ends early, whatever point it is read up to.
    const uint64_t start = unzGetCurrentFileZStreamPos64(Handle(m_unzip));
    // Start is tested first so that the subtraction cannot wrap.
    if (start > m_file->size || info.compressedSize > m_file->size - start)
        return Fail(UnzipError::Damaged);
    RawInput input(m_file->fd, start, info.compressedSize);
    ZipCipher cipher(m_password);
    if (enciphered)
    {
        uint8_t header[ZipCipher::kHeaderSize];
        if (!input.ReadExactly(header, sizeof(header)))
            return Fail(UnzipError::Damaged);
        // The header ends in a byte that tells a wrong password before any data is written. A
        // single byte can also match by chance; if the data then still unpacks to the right size,
        // Verify finds the CRC wrong and reports the password as well.
        const uint8_t check = ZipCipher::CheckByte(info.crc32, info.dosDate, (info.flags & kFlagSizesFollowData) != 0);
        if (!cipher.ReadHeader(header, check))
            return Fail(UnzipError::WrongPassword);
        input.SetCipher(&cipher);
    }

    const uint64_t expected = info.uncompressedSize;
    uint64_t produced = 0;
    uint32_t crc = 0;
    // Only deflated data gains from the call-back form. A stored entry that is read ahead goes
    // through the loop below, where Next hides which source its chunks come from.
    if (info.compressionMethod == kMethodDeflated && input.IsReadingAhead())
    {
        const UnzipError error = InflateWithCallbacks(input, output.block, output.sink, expected, produced, crc);
        if (error != UnzipError::None)
            return Fail(error);
        return Verify(info, produced, crc);
    }

    const bool stored = info.compressionMethod == kMethodStored;
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    // Negative window bits select raw deflate, since ZIP data carries no zlib header or checksum.
    if (!stored && inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return Fail(UnzipError::OutOfMemory);
    struct InflateGuard
    {
        // Null for stored data, whose stream was never initialised; otherwise every return below
        // frees the inflater through this guard.
        z_stream* stream;
        ~InflateGuard()
        {
            if (stream)
                inflateEnd(stream);
        }
    } inflateGuard{stored ? nullptr : &stream};

    std::unique_ptr<uint8_t[]> buffer(output.block ? nullptr : new uint8_t[kOutputChunk]);
    bool inputEnded = false;
    bool streamEnded = false;

    // Hands n bytes at dest on; they have been counted against the size.
    auto deliver = [&](const uint8_t* dest, size_t n) {
        crc = ZipCrc32(crc, dest, n);
        produced += n;
        // The count is tested before the sink is touched, because an empty entry unpacked to a
        // stream has neither block nor sink.
        return output.block || n == 0 || (*output.sink)(dest, n);
    };

    while (!streamEnded)
    {
        // Inflating takes a new chunk only when the last one is used up, as Next reuses the memory
        // that next_in points into. Stored data uses up its chunk in each round.
        if ((stored || stream.avail_in == 0) && !inputEnded)
        {
            const uint8_t* data = nullptr;
            const int64_t got = input.Next(data);
            if (got < 0)
                return Fail(UnzipError::Damaged);
            if (got == 0)
                inputEnded = true;
            stream.next_in = const_cast<uint8_t*>(data);
            stream.avail_in = static_cast<uInt>(got);
        }

        if (stored)
        {
            const size_t n = stream.avail_in;
            if (n > expected - produced)
                return Fail(UnzipError::Damaged);
            const uint8_t* dest = stream.next_in;
            if (output.block && n > 0)
            {
                std::memcpy(output.block + produced, stream.next_in, n);
                dest = output.block + produced;
            }
            if (!deliver(dest, n))
                return Fail(UnzipError::WriteFailed);
            stream.avail_in = 0;
            // The empty chunk that marks the end of the input also ends the loop; Verify then
            // finds out whether enough bytes came.
            streamEnded = inputEnded;
            continue;
        }

        // Past the declared size only a single byte of room is offered: any
        // output there means the data runs long.
        uint8_t probe = 0;
        uint8_t* dest;
        size_t room;
        if (output.block)
        {
            // zlib counts output room in an unsigned int, so a block of 5 GiB is offered as
            // 4,294,967,295 bytes first and the rest in later rounds.
            room = static_cast<size_t>(std::min<uint64_t>(expected - produced, UINT_MAX));
            dest = output.block + produced;
        }
        else
        {
            room = static_cast<size_t>(std::min<uint64_t>(expected - produced, kOutputChunk));
            dest = buffer.get();
        }
        // The room can be used up before the stream has ended. With 100 declared bytes, the end
        // marker may still be unread after byte 100: reading it yields no output and the entry is
        // good, while a 101st byte lands in the probe and fails it. An empty entry starts out
        // here.
        if (room == 0)
        {
            dest = &probe;
            room = 1;
        }
        stream.next_out = dest;
        stream.avail_out = static_cast<uInt>(room);
        const int result = inflate(&stream, Z_NO_FLUSH);
        const size_t n = room - stream.avail_out;
        if (dest == &probe && n > 0)
            return Fail(UnzipError::Damaged);
        // Z_BUF_ERROR means no progress was possible, which more input can cure. Once the input
        // has ended it cannot, and this test is what stops the loop on data that breaks off early.
        if (result != Z_OK && result != Z_STREAM_END && !(result == Z_BUF_ERROR && !inputEnded))
            return Fail(UnzipError::Damaged);
        if (!deliver(dest, n))
            return Fail(UnzipError::WriteFailed);
        streamEnded = result == Z_STREAM_END;
    }

    return Verify(info, produced, crc);
}

// A CRC that fails on an enciphered entry is put down to the password, as deciphering with a wrong
// one gives wrong bytes. Success clears the error an earlier call left.
bool CUnzipper::Verify(const UnzipFileInfo& info, uint64_t produced, uint32_t crc)
{
    if (produced != info.uncompressedSize)
        return Fail(UnzipError::Damaged);
    if (crc != info.crc32)
        return Fail((info.flags & kFlagEnciphered) != 0 ? UnzipError::WrongPassword : UnzipError::CrcMismatch);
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
    Output output;
    output.sink = &sink;
    return Decompress(output, info);
}

bool CUnzipper::UnzipToStream(std::unique_ptr<MemStream>& out)
{
    UnzipFileInfo info;
    if (!m_unzip)
        return Fail(UnzipError::NoArchive);
    if (!GetFileInfo(info))
        return Fail(UnzipError::NoEntry);
    // Keeps the cast to size_t below from cutting a 64-bit size.
    if (info.uncompressedSize > SIZE_MAX / 2)
        return Fail(UnzipError::SizeInvalid);

    uint8_t* block = nullptr;
    if (info.uncompressedSize > 0)
    {
        block = new (std::nothrow) uint8_t[static_cast<size_t>(info.uncompressedSize)];
        if (!block)
            return Fail(UnzipError::OutOfMemory);
    }
    Output output;
    output.block = block;
    // Until this succeeds the block belongs to this method, which frees it on failure and leaves
    // out as it was. Afterwards the stream is given the block and it is not deleted here.
    if (!Decompress(output, info))
    {
        delete[] block;
        return false;
    }
    auto stream = std::make_unique<MemStream>();
    stream->Open(block, info.uncompressedSize, block ? 1 : 0);
    out = std::move(stream);
    return true;
}

// Refuses a colon anywhere, a leading separator and any part that is exactly "..". In "a\..\b" the
// second part runs from 2 to 4 and is refused; "a..b\c" is accepted, because dots inside a longer
// part do not climb.
bool CUnzipper::IsSafeEntryName(const std::string& name)
{
    if (name.empty() || name.find(':') != std::string::npos || name[0] == '\\' || name[0] == '/')
        return false;
    size_t start = 0;
    while (start <= name.size())
    {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

// Unpacks the current entry below the given folder, or below m_outputFolder when the folder is
// null, creating missing folders on the way. An existing file of that name is replaced, but only
// by a complete one. With ignorePath a file lands directly in the folder, so entries that share a
// file name replace one another.
bool CUnzipper::UnzipFile(const char* folderIn, bool ignorePath)
{
    if (!m_unzip)
        return Fail(UnzipError::NoArchive);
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

    if (info.folder)
        return CreateFolder(folder + "\\" + info.name) || Fail(UnzipError::WriteFailed);

    const std::string name = ignorePath ? GetFilenameFromPath(info.name) : info.name;
    if (name.empty())
        return Fail(UnzipError::Unsupported);
    const std::string target = folder + "\\" + name;
    if (!CreateFilePath(target))
        return Fail(UnzipError::WriteFailed);

    // The data goes to a temporary file that takes the target's name only
    // once complete and verified, so a failure leaves no partial file.
    const std::string targetDisk = DiskPath::Resolve(target);
    // Placed beside the target because rename works only within one file system. mkstemp fills in
    // the X's with a name not yet taken, so the temporary file cannot overwrite an existing one.
    std::string temporary = targetDisk + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return Fail(UnzipError::WriteFailed);
    ::close(fd);

    FileStreamPosix file;
    if (!file.OpenForWrite(temporary, true, false))
    {
        ::unlink(temporary.c_str());
        return Fail(UnzipError::WriteFailed);
    }
    Output output;
    const std::function<bool(const uint8_t*, size_t)> sink = [&file](const uint8_t* data, size_t n) {
        // A short write counts as a failure and ends the decompression with WriteFailed.
        return file.Write(data, n) == n;
    };
    output.sink = &sink;
    const bool ok = Decompress(output, info);
    file.Close();
    if (!ok || ::rename(temporary.c_str(), targetDisk.c_str()) != 0)
    {
        ::unlink(temporary.c_str());
        // When the data was at fault, Decompress has already recorded the reason, which a second
        // Fail would overwrite.
        return ok ? Fail(UnzipError::WriteFailed) : false;
    }
    // Done by name after the rename, when the target exists. A date that cannot be set does not
    // make the entry fail.
    SetFileModTime(target, info.dosDate);
    return true;
}

bool CUnzipper::UnzipFile(int32_t index, const char* folder, bool ignorePath)
{
    return GotoFile(index) && UnzipFile(folder, ignorePath);
}

// The first entry that fails ends the walk; files unpacked before it stay on disk, and m_lastError
// tells why it failed.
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
    // Read after OpenZip, which has just set m_outputFolder to the archive's folder. CloseZip
    // leaves m_lastError alone, so the reason for a failure can still be asked for afterwards.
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

// Calls itself for the parent first, so for "c:\a\b" the folder "c:\a" is attempted before
// "c:\a\b". The results of the single steps are not looked at: the test at the end decides, so a
// folder that someone else created in the meantime counts as success.
bool CUnzipper::CreateFolder(const std::string& pathIn)
{
    const std::string path = TrimTrailing(Backslashed(pathIn));
    if (path.empty())
        return false;
    if (IsDirectory(path))
        return true;
    const size_t slash = path.rfind('\\');
    if (slash != std::string::npos && slash > 0)
        CreateFolder(path.substr(0, slash));
    FileUtils::CreateDirectories(path);
    return IsDirectory(path);
}

bool CUnzipper::CreateFilePath(const std::string& filePath)
{
    const std::string path = Backslashed(filePath);
    const size_t slash = path.rfind('\\');
    if (slash == std::string::npos)
        return false;
    // A separator at position 0 means the file lies in the root, where there is nothing to create.
    // A path without any separator is refused above.
    return slash == 0 || CreateFolder(path.substr(0, slash));
}

// Unpacks the DOS form: seven bits of year from 1980, four of month, five of day, five of hour,
// six of minute and five of seconds halved. A low half of 0x6A55 gives 13:18:42. As tm_year counts
// from 1900 and tm_mon from 0, a year field of 44 becomes 124 and month 6 becomes 5.
bool CUnzipper::SetFileModTime(const std::string& path, uint32_t dosDateTime)
{
    struct tm local;
    std::memset(&local, 0, sizeof(local));
    local.tm_year = static_cast<int>((dosDateTime >> 25) & 0x7F) + 80;
    local.tm_mon = static_cast<int>((dosDateTime >> 21) & 0x0F) - 1;
    local.tm_mday = static_cast<int>((dosDateTime >> 16) & 0x1F);
    local.tm_hour = static_cast<int>((dosDateTime >> 11) & 0x1F);
    local.tm_min = static_cast<int>((dosDateTime >> 5) & 0x3F);
    local.tm_sec = static_cast<int>((dosDateTime & 0x1F) * 2);
    // DOS times are local and say nothing of daylight saving, so mktime is left to work it out.
    local.tm_isdst = -1;
    const time_t when = ::mktime(&local);
    if (when == static_cast<time_t>(-1))
        return false;
    // The first element is the access time, which stays as it is; the second sets the modification
    // time.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
    const std::string disk = DiskPath::Resolve(path);
    return !disk.empty() && ::utimensat(AT_FDCWD, disk.c_str(), times, 0) == 0;
}

} // namespace Halvenmark::Core
