#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Halvenmark::Core {

class ZipOutputFile;

// What a CZipper has added since its archive was opened.
struct ZipperInfo
{
    uint32_t filesAdded = 0;
    uint32_t foldersAdded = 0;
    uint32_t bytesAdded = 0;
};

// Writes zip archives: disk files, memory blocks and folder trees, deflated
// and, when a password is set, enciphered with the traditional PKWARE cipher.
// Archive names are stored with backslashes; paths are Windows-form (slashes
// are taken as backslashes). Paths and names are limited to 2,047 characters.
class CZipper
{
public:
    static constexpr size_t kMaxPath = 2048;
    // Windows file attributes as the archive stores them.
    static constexpr uint32_t kAttributeReadOnly = 0x01;
    static constexpr uint32_t kAttributeDirectory = 0x10;
    static constexpr uint32_t kAttributeArchive = 0x20;
    static constexpr uint32_t kAttributeNormal = 0x80;

    // Opens the archive at once when a path is given (see OpenZip).
    explicit CZipper(const std::string& archivePath = std::string(), const char* root = nullptr, bool append = false);
    virtual ~CZipper();

    CZipper(const CZipper&) = delete;
    CZipper& operator=(const CZipper&) = delete;

    // Closes any open archive, then opens the archive (made absolute):
    // appended to when asked and the file exists, otherwise created anew.
    // The root is the given one (an empty one stays empty) or, when null,
    // the archive's own folder.
    [[nodiscard]] bool OpenZip(const std::string& archivePath, const char* root = nullptr, bool append = false);
    // Writes the central directory and closes. True when nothing was open.
    [[nodiscard]] bool CloseZip();
    bool IsOpen() const { return m_zip != nullptr; }

    // A disk file under its path relative to the root, or, with ignorePath,
    // under its file name alone.
    [[nodiscard]] bool AddFileToZip(const std::string& path, bool ignorePath);
    // A disk file under the folder part of archiveName followed by the
    // source's own file name.
    [[nodiscard]] bool AddFileToZip(const std::string& sourcePath, const std::string& archiveName);
    [[nodiscard]] bool AddFileToZip(const std::string& sourcePath, const char* archiveName)
    {
        return AddFileToZip(sourcePath, std::string(archiveName ? archiveName : ""));
    }
    // A memory block, dated now, with the normal-file attribute.
    [[nodiscard]] bool AddFileToZip(const void* data, size_t size, const std::string& archiveName);
    // A memory block with a chosen DOS date and time and attributes; folder
    // entries (the directory attribute) are never enciphered.
    [[nodiscard]] bool AddMemoryEntry(const void* data, size_t size, const std::string& archiveName,
                        uint32_t dosDateTime, uint32_t externalAttributes);
    // A folder entry and, below it, every item of the folder whose name does
    // not begin with a dot. With ignorePath the whole tree lands flat.
    [[nodiscard]] bool AddFolderToZip(const std::string& folder, bool ignorePath);

    // file.ext gives file.zip beside it, holding the file.
    [[nodiscard]] bool ZipFile(const std::string& path);
    // folder gives folder.zip beside it, holding the folder's tree.
    [[nodiscard]] bool ZipFolder(const std::string& folder, bool ignorePath);

    void GetInfo(ZipperInfo& info) const { info = m_info; }
    const std::string& GetRoot() const { return m_root; }

    // An empty password stores entries unenciphered.
    void SetPassword(const std::string& password) { m_password = password; }

    static void ComputeCrc(const void* data, size_t size, uint32_t& crc);
    // The DOS date (high half) and time (low half) of a moment in local time;
    // moments before 1980 give 1 January 1980.
    static uint32_t ToDosDateTime(int64_t unixTime);

    // Trailing blanks and backslashes, then leading ones, removed.
    static std::string PrepareZipPath(const std::string& name);

    // Where the bytes of an entry being written come from.
    class EntrySource;

private:
    void CloseOrReport();
    [[nodiscard]] bool WriteEntry(const std::string& archiveName, EntrySource& source, uint64_t size, uint32_t crc,
                    uint32_t dosDateTime, uint32_t externalAttributes, bool encipher);
    [[nodiscard]] bool AddDiskFile(const std::string& sourcePath, const std::string& archiveName);
    std::string ResolveAgainstRoot(const std::string& path) const;
    [[nodiscard]] bool RelativeToRoot(const std::string& path, std::string& rest) const;

    void* m_zip = nullptr;
    std::unique_ptr<ZipOutputFile> m_output;
    std::string m_root;
    ZipperInfo m_info;
    std::string m_password;
};

} // namespace Halvenmark::Core
