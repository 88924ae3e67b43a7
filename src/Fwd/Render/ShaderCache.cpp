/*
 * Keeps compiled effects by source text, in memory for the run and in one file per source on disk.
 * Load searches the memory entries, then the disk, and on a miss returns null so that the caller
 * compiles and passes the result to Store. A 64-bit hash names the file and speeds up the search,
 * but the full text or its SHA-256 digest decides a match. The folder is process-wide and is read
 * again at each disk access; an empty one leaves only the memory entries.
 */
#include "Fwd/Render/ShaderCache.h"

#include <glslang/build_info.h>
#include <openssl/sha.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/LogMessage.h"
#include "Core/File/AtomicFile.h"
#include "Core/File/BaseFileStream.h"
#include "Core/File/FileStream.h"
#include "Core/File/FileUtils.h"
#include "Platform/Effects/EffectBlob.h"

namespace Halvenmark::Fwd {

namespace {

// The process's blob cache; the slot holds no reference, and the last
// holder to go clears it.
ShaderCache*& InstanceSlot()
{
    static ShaderCache* instance = nullptr;
    return instance;
}

std::string& DeviceFolder()
{
    static std::string folder;
    return folder;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    // Lowest byte first whatever the host's byte order: 0x01020304 is written as 04 03 02 01.
    // GetU32 reads the same order.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p)
{
    // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would not
    // fit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::array<uint8_t, 32> Sha256(const void* data, size_t size)
{
    std::array<uint8_t, 32> digest{};
    SHA256(static_cast<const unsigned char*>(data), size, digest.data());
    return digest;
}

std::array<uint8_t, 32> Sha256(const std::string& text)
{
    return Sha256(text.data(), text.size());
}

// The source as the hash sees it: up to its first zero byte.
std::string HashedPart(const std::string& source)
{
    // HashSource stops at the same byte, so the hash, the stored text and the digest all cover the
    // same part of the source.
    return std::string(source.c_str());
}

} // namespace

ShaderCache::ShaderCache() = default;

ShaderCache::~ShaderCache()
{
    // The check keeps an object that is not the shared one from clearing the slot.
    if (InstanceSlot() == this)
        InstanceSlot() = nullptr;
}

ShaderCache* ShaderCache::AddRefInstance()
{
    ShaderCache*& instance = InstanceSlot();
    // Each call hands the caller a reference of its own; GetInstance adds none.
    if (instance)
        instance->AddRef();
    else
        instance = new ShaderCache();
    return instance;
}

ShaderCache* ShaderCache::GetInstance()
{
    return InstanceSlot();
}

void ShaderCache::SetDeviceFolder(const std::string& folder)
{
    DeviceFolder() = folder;
}

const std::string& ShaderCache::GetDeviceFolder()
{
    return DeviceFolder();
}

uint64_t ShaderCache::HashSource(const char* text)
{
    uint64_t h = 0;
    // Bytes are read as unsigned because a sign-extended byte above 127 would change the upper
    // bits of the hash. The product wraps at 64 bits. Empty text gives 0 and "a" gives
    // 0x61000000a4d3. Changing this function renames the files, so existing ones are no longer
    // found.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
        h = (h ^ *c) * 0x100000001B3ull;
    return h;
}

std::string ShaderCache::FileName(uint64_t hash)
{
    char name[64];
    // The hash is not padded with zeros; at its longest the name has 7 + 16 + 7 = 30 characters,
    // well inside the buffer.
    std::snprintf(name, sizeof(name), "shader_%" PRIx64 ".scache", hash);
    return name;
}

uint32_t ShaderCache::CompilerVersion()
{
    // Minor and patch get ten bits each, so they stay distinct up to 1023. Version 2.3.4 would
    // become 2097152 + 3072 + 4 = 2100228.
    return uint32_t(GLSLANG_VERSION_MAJOR) << 20 | uint32_t(GLSLANG_VERSION_MINOR) << 10 |
           uint32_t(GLSLANG_VERSION_PATCH);
}

std::vector<uint8_t> ShaderCache::MakeFile(const std::string& source, const void* data, uint32_t size)
{
    std::vector<uint8_t> file;
    file.reserve(kFileHeaderSize + size);
    // The header holds four numbers at offsets 0 to 15, the source digest at 16, the blob size at
    // 48 and the blob digest at 56; the blob follows at 88. ReadFile uses these offsets directly,
    // so kFileHeaderSize has to be 88 and a change of layout must be made in both methods.
    PutU32(file, kFileMagic);
    PutU32(file, kFileVersion);
    PutU32(file, Platform::Effects::EffectBlob::kVersion);
    PutU32(file, CompilerVersion());
    const std::array<uint8_t, 32> digest = Sha256(HashedPart(source));
    file.insert(file.end(), digest.begin(), digest.end());
    PutU32(file, size);
    // Upper half of the 64-bit size that ReadFile expects, zero because the size passed in has 32
    // bits.
    PutU32(file, 0);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const std::array<uint8_t, 32> blobDigest = Sha256(bytes, size);
    file.insert(file.end(), blobDigest.begin(), blobDigest.end());
    file.insert(file.end(), bytes, bytes + size);
    return file;
}

bool ShaderCache::ReadFile(const std::vector<uint8_t>& file, const std::string& source, std::vector<uint8_t>& blob,
                           std::string& reason)
{
    // The length test must stay first: the reads at fixed offsets below, and the subtraction in
    // the size check, depend on a complete header.
    if (file.size() < kFileHeaderSize || GetU32(file.data()) != kFileMagic)
    {
        reason = "not a cache file of this program";
        return false;
    }
    const uint8_t* p = file.data();
    if (GetU32(p + 4) != kFileVersion || GetU32(p + 8) != Platform::Effects::EffectBlob::kVersion ||
        GetU32(p + 12) != CompilerVersion())
    {
        reason = "written by another version";
        return false;
    }
    // Two sources with the same 64-bit hash share a file name; the digest tells them apart.
    const std::array<uint8_t, 32> digest = Sha256(HashedPart(source));
    if (std::memcmp(p + 16, digest.data(), digest.size()) != 0)
    {
        reason = "made from another source";
        return false;
    }
    const uint64_t size = uint64_t(GetU32(p + 48)) | uint64_t(GetU32(p + 52)) << 32;
    // The stored size must match the bytes present before it is used, otherwise hashing the blob
    // could run past the end of the file buffer.
    if (size == 0 || size > kMaxBlobSize || size != file.size() - kFileHeaderSize)
    {
        reason = "cut short or padded";
        return false;
    }
    const uint8_t* bytes = p + kFileHeaderSize;
    if (std::memcmp(p + 56, Sha256(bytes, size).data(), 32) != 0)
    {
        reason = "damaged: its effect does not match its digest";
        return false;
    }
    // The output is filled only after the last check, so a refused file leaves the caller's blob
    // unchanged.
    blob.assign(bytes, bytes + size);
    return true;
}

std::string ShaderCache::UserFolder()
{
    // A relative XDG_CACHE_HOME is ignored, as the base-directory rules say.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/')
        return std::string(cache) + "/quilm/shaders";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.cache/quilm/shaders";
    // An empty result means that neither variable holds an absolute path, and UseUserFolder then
    // sets no folder.
    return {};
}

void ShaderCache::UseUserFolder()
{
    std::string folder = UserFolder();
    if (!folder.empty() && !Core::FileUtils::FileExists(folder))
    {
        // The conversion works on a copy, so the folder that is checked, reported and stored keeps
        // its forward slashes.
        std::string levels = folder;
        Core::FileUtils::ToBackslashes(levels);
        (void)Core::FileUtils::CreateDirectories(levels);
        // Whether the folder exists now decides, not the result of the creation, so one made by
        // another process in the meantime counts as well.
        if (!Core::FileUtils::FileExists(folder))
        {
            HM_WARNING() << "The shader cache folder " << folder
                         << " cannot be made; compiled shaders are kept for this run only";
            folder.clear();
        }
    }
    SetDeviceFolder(folder);
}

bool ShaderCache::RefreshFolder()
{
    // Copying the folder on each call lets a later SetDeviceFolder take effect at the next Load or
    // Store. FilePath uses this copy and so needs a RefreshFolder before it.
    m_folder = DeviceFolder();
    return !m_folder.empty() && Core::FileUtils::FileExists(m_folder);
}

std::string ShaderCache::FilePath(uint64_t hash) const
{
    return m_folder + "\\" + FileName(hash);
}

const ShaderCache::Entry* ShaderCache::Load(const std::string& source)
{
    const uint64_t h = HashSource(source.c_str());
    const std::string hashed = HashedPart(source);
    for (const std::unique_ptr<Entry>& entry : m_entries)
    {
        // The hash comparison spares most text comparisons; the text comparison rules out a
        // collision.
        if (entry->m_hash == h && entry->m_source == hashed)
            return entry.get();
    }
    if (RefreshFolder())
    {
        // The cache lives on disk even while a project archive is mounted.
        Core::DiskAccessScope onDisk;
        Core::FileStream stream;
        const std::string path = FilePath(h);
        if (stream.Open(path, true))
        {
            const uint64_t length = stream.GetSize();
            // The length is bounded before the buffer is allocated, so an oversized file costs no
            // memory.
            if (length <= kFileHeaderSize + kMaxBlobSize)
            {
                std::vector<uint8_t> file(static_cast<size_t>(length));
                const bool read = stream.Read(file.data(), length) == length;
                stream.Close();
                std::vector<uint8_t> blob;
                // This reason stands when the read falls short, since ReadFile is then not called
                // to set its own.
                std::string reason = "unreadable";
                if (read && ReadFile(file, source, blob, reason))
                {
                    auto entry = std::make_unique<Entry>();
                    entry->m_hash = h;
                    entry->m_source = hashed;
                    // The size has to be taken before the move on the next line empties the blob.
                    entry->m_size = static_cast<uint32_t>(blob.size());
                    entry->m_data = std::move(blob);
                    m_entries.push_back(std::move(entry));
                    // Entries are held through unique_ptr, so the returned pointer stays valid
                    // when the list grows and moves its elements.
                    return m_entries.back().get();
                }
                HM_WARNING() << "Shader cache file " << path << " refused (" << reason
                             << "); the shader is compiled again";
            }
            else
            {
                HM_WARNING() << "Shader cache file " << path << " refused: too large";
            }
        }
    }
    char line[64];
    std::snprintf(line, sizeof(line), "Miss Hash : %" PRIx64 "\n", h);
    Core::OutputDebugString(line);
    return nullptr;
}

// No search for an existing entry is made: storing a source twice adds a second entry, while Load
// keeps returning the first. The data is copied, so the caller may free its own afterwards.
const ShaderCache::Entry* ShaderCache::Store(const std::string& source, const void* data, uint32_t size)
{
    auto entry = std::make_unique<Entry>();
    entry->m_hash = HashSource(source.c_str());
    entry->m_source = HashedPart(source);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    entry->m_data.assign(bytes, bytes + size);
    entry->m_size = size;
    m_entries.push_back(std::move(entry));
    const Entry* stored = m_entries.back().get();

    // Empty or oversized results stay in memory only, because ReadFile would refuse them.
    // RefreshFolder also sets the folder that FilePath uses below.
    if (size > 0 && size <= kMaxBlobSize && RefreshFolder())
    {
        // Written whole under a temporary name and then renamed: a start that
        // reads the file meanwhile, or a write cut short, never sees half a
        // file. A write that fails is reported and leaves the memory entry.
        Core::DiskAccessScope onDisk;
        const std::vector<uint8_t> file = MakeFile(source, data, size);
        (void)Core::WriteFileAtomically(FilePath(stored->m_hash), file.data(), file.size());
    }
    return stored;
}

} // namespace Halvenmark::Fwd
