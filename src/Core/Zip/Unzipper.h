#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Halvenmark::Core {

class MemStream;
class ZipArchiveFile;
class ZipCipher;
class ZipEntryInput;
class ZipEntryOutput;

// One entry of an archive as its central directory describes it. The name's
// slashes are turned into backslashes.
struct UnzipFileInfo
{
    std::string name;
    std::string comment;
    uint32_t version = 0;
    uint32_t versionNeeded = 0;
    uint32_t flags = 0;
    uint32_t compressionMethod = 0;
    uint32_t dosDate = 0;
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    // Set by the Windows directory attribute.
    bool folder = false;
};

// Where an entry sits in its archive's directory, for returning to it
// without a walk.
struct UnzipEntryPosition
{
    uint64_t directoryOffset = 0;
    uint64_t index = 0;
};

// What an entry's directory record says, as far as reading the entry takes,
// and where its local header is: enough to read the entry again without the
// directory.
struct UnzipEntryRecord
{
    uint32_t flags = 0;
    uint32_t compressionMethod = 0;
    uint32_t dosDate = 0;
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t localHeaderOffset = 0;
    uint32_t nameLength = 0; // in bytes, as stored
};

// Why the last entry could not be decompressed.
enum class UnzipError
{
    None,
    NoArchive,
    NoEntry,
    Unsupported,      // a compression method or cipher other than deflate/store and the traditional one
    PasswordRequired, // an enciphered entry and no password
    WrongPassword,    // the header's check byte or the data's CRC disagrees
    Damaged,          // the data is not valid deflate, ends early or runs long
    CrcMismatch,      // an unenciphered entry whose data does not match its CRC
    SizeInvalid,      // a declared size that the compressed data cannot produce
    OutOfMemory,
    WriteFailed,
};

// Reads zip archives: walks the entries, extracts them to disk or into a
// memory stream. Deflated and stored entries, plain or enciphered with the
// traditional PKWARE cipher; every decompressed entry is checked against its
// size and CRC, so a wrong password or damaged data is a failure, never
// garbage. An archive may follow other data in its file. Paths and names are
// Windows-form; extraction refuses names that would leave the target folder.
class CUnzipper
{
public:
    static constexpr size_t kMaxPath = 2048;
    static constexpr uint32_t kAttributeDirectory = 0x10;

    explicit CUnzipper(const std::string& archivePath = std::string());
    virtual ~CUnzipper();

    CUnzipper(const CUnzipper&) = delete;
    CUnzipper& operator=(const CUnzipper&) = delete;

    // The output folder becomes the archive's own folder.
    [[nodiscard]] bool OpenZip(const std::string& archivePath);
    // The same, reading through a copy of a descriptor the caller holds open
    // on the archive; the path only names it (output folder, reports).
    [[nodiscard]] bool OpenZipDescriptor(const std::string& archivePath, int fd);
    // Closing a reader loses nothing: its result needs no check.
    bool CloseZip();
    bool IsOpen() const { return m_unzip != nullptr || m_emptyArchive; }

    void SetPassword(const std::string& password) { m_password = password; }

    uint32_t GetFileCount() const;
    // With a non-empty extension (no dot), steps on to the first entry whose
    // extension matches, ignoring case. False at the end.
    [[nodiscard]] bool GotoFirstFile(const std::string& extension = std::string());
    [[nodiscard]] bool GotoNextFile(const std::string& extension = std::string());
    [[nodiscard]] bool GotoFile(int32_t index);
    // The entry of that name (slashes and backslashes alike, ignoring case);
    // failing that, with ignorePath, the first whose file name and extension
    // equal the name.
    [[nodiscard]] bool GotoFile(const std::string& name, bool ignorePath);
    [[nodiscard]] bool GetEntryPosition(UnzipEntryPosition& position) const;
    [[nodiscard]] bool GotoEntryPosition(const UnzipEntryPosition& position);

    [[nodiscard]] bool GetFileInfo(UnzipFileInfo& info) const;
    [[nodiscard]] bool GetFileInfo(int32_t index, UnzipFileInfo& info);

    // The current entry's record, read as stored and checked field by field
    // against what the library read from it. False when it cannot be had
    // that way (sizes or offset kept in the 64-bit extra field, data before
    // the archive in its file): such entries are read through the library.
    [[nodiscard]] bool GetEntryRecord(UnzipEntryRecord& record) const;
    // Both at once, at the cost of one: hasRecord tells whether the record
    // could be had.
    [[nodiscard]] bool GetFileInfo(UnzipFileInfo& info, UnzipEntryRecord& record, bool& hasRecord) const;

    // Extracts the current entry below the folder (the output folder when
    // null), under its relative path or, with ignorePath, its file name. The
    // file appears only once complete and verified.
    [[nodiscard]] bool UnzipFile(const char* folder = nullptr, bool ignorePath = false);
    [[nodiscard]] bool UnzipFile(int32_t index, const char* folder = nullptr, bool ignorePath = false);
    [[nodiscard]] bool UnzipTo(const char* folder, bool ignorePath = false);
    [[nodiscard]] bool Unzip(bool ignorePath = false);
    [[nodiscard]] bool UnzipArchive(const std::string& archivePath, const char* folder, bool ignorePath = false);

    // Decompresses the current entry into a new memory stream that owns it.
    [[nodiscard]] bool UnzipToStream(std::unique_ptr<MemStream>& out);
    // Decompresses the current entry in chunks handed to the sink; a sink
    // that returns false stops it.
    [[nodiscard]] bool UnzipToSink(const std::function<bool(const uint8_t*, size_t)>& sink);

    // As UnzipToStream, for an entry of an archive file the caller holds open
    // (fd, of fileSize bytes) whose record was had from GetEntryRecord: the
    // local header is read at its offset, with the same checks the library
    // makes of it, and a small entry's data comes in the same read. Every
    // check and refusal of UnzipToStream applies. Uses this reader's
    // password and last error; the reader itself need not be open.
    [[nodiscard]] bool UnzipRecordToStream(int fd, uint64_t fileSize, const UnzipEntryRecord& record,
                                           std::unique_ptr<MemStream>& out);

    UnzipError GetLastError() const { return m_lastError; }

    // Fails when the folder names an existing file; otherwise takes it as
    // the output folder and creates it.
    [[nodiscard]] bool SetOutputFolder(const std::string& folder);
    const std::string& GetOutputFolder() const { return m_outputFolder; }

    // Creates a folder and every missing level above it.
    [[nodiscard]] static bool CreateFolder(const std::string& path);
    // Creates the folder part (before the last backslash) of a file path.
    [[nodiscard]] static bool CreateFilePath(const std::string& filePath);
    // Sets the modification time from a DOS date and time read as local
    // time; the access time stays as it was.
    [[nodiscard]] static bool SetFileModTime(const std::string& path, uint32_t dosDateTime);

    // True for a relative name that stays inside the folder it is extracted
    // to: no drive, no leading separator, no ".." component.
    static bool IsSafeEntryName(const std::string& name);

private:
    // An entry read straight from a descriptor, past the library.
    struct DirectEntry
    {
        int fd;
        uint64_t fileSize;
        const UnzipEntryRecord* record;
    };
    // The raw data's first bytes when they came with the local header.
    struct HeldData
    {
        std::unique_ptr<uint8_t[]> block;
        size_t at = 0;
    };

    [[nodiscard]] bool OpenZipFrom(const std::string& archivePath, int fd);
    [[nodiscard]] bool ReadFileInfo(UnzipFileInfo& info, UnzipEntryRecord* record, bool* hasRecord) const;
    // The stored record of the current entry checked against the library's
    // reading of it (an unz_file_info64) and its name.
    [[nodiscard]] bool ReadStoredRecord(const void* libraryInfo, const char* name, UnzipEntryRecord& record) const;
    // Decompresses into a new block of the entry's size.
    [[nodiscard]] bool ToNewStream(const UnzipFileInfo& info, const DirectEntry* direct,
                                   std::unique_ptr<MemStream>& out);
    // The steps of reading an entry (see Decompress): the current one, or
    // the direct one.
    [[nodiscard]] bool Decompress(ZipEntryOutput& output, const UnzipFileInfo& info,
                                  const DirectEntry* direct = nullptr);
    // Refuses what the directory record claims that cannot be read: other
    // methods and ciphers, a missing password, sizes that cannot be true.
    [[nodiscard]] bool CheckEntry(const UnzipFileInfo& info);
    // Checks the local header and finds where the raw data starts.
    [[nodiscard]] bool LocateEntryData(const UnzipFileInfo& info, uint64_t& start);
    // The same for a direct entry, reading its local header itself.
    [[nodiscard]] bool LocateDirectEntryData(const DirectEntry& direct, uint64_t& start, HeldData& held);
    // Reads the cipher's header and checks the password against it.
    [[nodiscard]] bool StartDeciphering(const UnzipFileInfo& info, ZipEntryInput& input, ZipCipher& cipher,
                                        bool streamed);
    // Checks a finished decompression against the entry's size and CRC.
    [[nodiscard]] bool Verify(const UnzipFileInfo& info, uint64_t produced, uint32_t crc);
    bool Fail(UnzipError error);

    void* m_unzip = nullptr;
    // The archive file under the zip library, read directly for entry data.
    std::unique_ptr<ZipArchiveFile> m_file;
    // An archive of no entries at all, which the zip library cannot open
    // (its directory search takes a record at offset 0 for "not found").
    bool m_emptyArchive = false;
    std::string m_outputFolder;
    std::string m_password;
    UnzipError m_lastError = UnzipError::None;
};

} // namespace Halvenmark::Core
