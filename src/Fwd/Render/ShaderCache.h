#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/RefCounter.h"

namespace Halvenmark::Fwd {

// Compiled effects of uber-shader variants, keyed by a 64-bit hash of the
// preprocessed source, in memory and as files "shader_<hash>.scache" in the
// render device's shader-cache folder. One instance per process, shared by
// every uber-shader; main thread only.
//
// The hash only names the file. Each file starts with a header (magic, the
// file layout's version, the effect layer's blob version, the compiler's
// version, the SHA-256 of the preprocessed source, the blob's size and its
// SHA-256); a file is used only when all of them match, so a colliding,
// planted, cut, damaged or foreign file is never taken for the shader.
// Memory hits compare the source text as well.
class ShaderCache : public Core::RefCounter
{
public:
    struct Entry
    {
        uint64_t m_hash = 0;
        std::string m_source;
        std::vector<uint8_t> m_data;
        uint32_t m_size = 0;
    };

    static constexpr uint32_t kFileMagic = 0x43534D48; // "HMSC"
    static constexpr uint32_t kFileVersion = 2;
    // magic, file version, blob version, compiler version, SHA-256 of the
    // source, size, SHA-256 of the blob
    static constexpr size_t kFileHeaderSize = 4 + 4 + 4 + 4 + 32 + 8 + 32;
    // Larger blobs are neither written nor read.
    static constexpr uint64_t kMaxBlobSize = 64ull << 20;

    ShaderCache();
    ~ShaderCache() override;

    // The process-wide cache with one more reference on it, created on the
    // first call; the caller releases that reference. The slot empties when
    // the last reference goes, which frees every memory entry.
    static ShaderCache* AddRefInstance();
    static ShaderCache* GetInstance();

    // The render device's shader-cache folder (a device setting); empty, the
    // default, keeps the cache in memory only.
    static void SetDeviceFolder(const std::string& folder);
    static const std::string& GetDeviceFolder();
    // The user's folder for the player's cache: $XDG_CACHE_HOME/quilm/shaders,
    // or ~/.cache/quilm/shaders when XDG_CACHE_HOME is unset or relative;
    // empty without an absolute HOME either.
    static std::string UserFolder();
    // The user's folder, created when missing, as the device's folder; the
    // memory-only cache when there is none or it cannot be made.
    static void UseUserFolder();

    // h = 0; per byte c up to the first zero: h = (h ^ c) * 0x100000001B3.
    static uint64_t HashSource(const char* text);
    // "shader_" + the hash in lower-case hexadecimal + ".scache".
    static std::string FileName(uint64_t hash);
    // The compiler's version as the cache file header records it.
    static uint32_t CompilerVersion();

    // The entry of a source: memory first (hash and text equal), then the
    // folder's file, which must match the source. Null, with a line
    // "Miss Hash : <hash>" to the debugger output, when neither has it.
    const Entry* Load(const std::string& source);
    // Keeps a copy in memory (a new entry even when one of the same source
    // exists) and writes the file, atomically, when the folder is usable. A
    // file that cannot be written is reported and skipped; the memory entry
    // stays.
    const Entry* Store(const std::string& source, const void* data, uint32_t size);

    // The whole content of a cache file for a source and its blob.
    static std::vector<uint8_t> MakeFile(const std::string& source, const void* data, uint32_t size);
    // The blob of a cache file when the file matches the source; otherwise
    // false with the reason.
    static bool ReadFile(const std::vector<uint8_t>& file, const std::string& source, std::vector<uint8_t>& blob,
                         std::string& reason);

    const std::vector<std::unique_ptr<Entry>>& GetEntries() const { return m_entries; }
    // The folder seen at the last Load or Store.
    const std::string& GetFolder() const { return m_folder; }

private:
    // Copies the device's folder; true when it names an existing file or
    // folder.
    bool RefreshFolder();
    std::string FilePath(uint64_t hash) const;

    std::vector<std::unique_ptr<Entry>> m_entries;
    std::string m_folder;
};

} // namespace Halvenmark::Fwd
