#include "FXBase/Sound/InMemoryLibrary.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <strings.h>
#include <vector>

namespace Halvenmark::FXBase {

namespace {

constexpr uint32_t kDosHeaderSize = 64;
constexpr uint32_t kNtHeadersSize = 248;
constexpr uint32_t kSectionSize = 40;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kRelocsStripped = 0x0001;
constexpr uint32_t kDirectoryExport = 0;
constexpr uint32_t kDirectoryImport = 1;
constexpr uint32_t kDirectoryRelocation = 5;
constexpr uint32_t kSectionCode = 0x00000020;
constexpr uint32_t kSectionExecute = 0x20000000;
constexpr uint32_t kSectionRead = 0x40000000;
constexpr uint32_t kSectionWrite = 0x80000000;

const InMemoryLibrary::ImportModule* g_importModules = nullptr;
size_t g_importModuleCount = 0;

uint16_t Get16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// The relative addresses [lowest, highest) of the mapped block.
struct Block
{
    uint8_t* base = nullptr; // relative address 0
    uint64_t lowest = 0;
    uint64_t highest = 0;

    bool Holds(uint64_t rva, uint64_t count) const
    {
        return rva >= lowest && rva <= highest && count <= highest - rva;
    }
    uint8_t* At(uint64_t rva) const { return base + rva; }
    // A zero-terminated string at rva inside the block, or null.
    const char* String(uint64_t rva) const
    {
        if (!Holds(rva, 1))
            return nullptr;
        const void* end = std::memchr(At(rva), 0, size_t(highest - rva));
        return end ? reinterpret_cast<const char*>(At(rva)) : nullptr;
    }
};

struct Directory
{
    uint32_t rva = 0;
    uint32_t size = 0;
};

Directory GetDirectory(const uint8_t* optional, uint32_t index)
{
    const uint32_t count = Get32(optional + 92);
    if (index >= std::min<uint32_t>(count, 16))
        return {};
    return {Get32(optional + 96 + index * 8), Get32(optional + 100 + index * 8)};
}

// The working record of one load.
struct Loader
{
    InMemoryLibrary::ReadCallback read = nullptr;
    void* user = nullptr;
    uint32_t flags = 0;
    uint8_t dos[kDosHeaderSize] = {};
    uint8_t nt[kNtHeadersSize] = {};
    std::vector<uint8_t> sections;
    uint32_t sectionCount = 0;
    uint64_t sectionTableOffset = 0;
    Block block;
    uint8_t* allocation = nullptr;
    size_t allocationSize = 0;
    std::vector<const InMemoryLibrary::ImportModule*> modules;

    const uint8_t* Optional() const { return nt + 24; }
    uint32_t ImageBase() const { return Get32(Optional() + 28); }
    const uint8_t* Section(uint32_t i) const { return sections.data() + size_t(i) * kSectionSize; }

    ~Loader()
    {
        if (allocation)
            munmap(allocation, allocationSize);
    }

    int32_t ReadHeaders()
    {
        if (!read(dos, 0, kDosHeaderSize, user))
            return InMemoryLibrary::kReadFailed;
        const uint32_t ntOffset = Get32(dos + 0x3C);
        if (dos[0] != 'M' || dos[1] != 'Z' || ntOffset == 0)
            return InMemoryLibrary::kNotPe32;
        if (!read(nt, ntOffset, kNtHeadersSize, user))
            return InMemoryLibrary::kReadFailed;
        if (std::memcmp(nt, "PE\0\0", 4) != 0 || Get16(Optional()) != kMagicPe32)
            return InMemoryLibrary::kNotPe32;
        sectionCount = Get16(nt + 6);
        if (sectionCount == 0)
            return InMemoryLibrary::kNotPe32;
        sections.resize(size_t(sectionCount) * kSectionSize);
        sectionTableOffset = uint64_t(ntOffset) + 24 + Get16(nt + 20);
        if (!read(sections.data(), sectionTableOffset, sections.size(), user))
            return InMemoryLibrary::kReadFailed;
        return InMemoryLibrary::kOk;
    }

    int32_t Allocate()
    {
        uint64_t lowest = (flags & InMemoryLibrary::kNoHeaders) ? std::numeric_limits<uint64_t>::max() : 0;
        uint64_t highest = 0;
        for (uint32_t i = 0; i < sectionCount; ++i)
        {
            const uint32_t virtualSize = Get32(Section(i) + 8);
            const uint32_t address = Get32(Section(i) + 12);
            if (virtualSize == 0)
                continue;
            lowest = std::min<uint64_t>(lowest, address);
            highest = std::max<uint64_t>(highest, uint64_t(address) + virtualSize);
        }
        if (highest <= lowest)
            return InMemoryLibrary::kNotPe32;
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        allocationSize = size_t((highest - lowest + page - 1) / page * page);
        const int protection = PROT_READ | PROT_WRITE | PROT_EXEC;
        const uint64_t wanted = uint64_t(ImageBase()) + lowest;
        void* at = mmap(reinterpret_cast<void*>(uintptr_t(wanted)), allocationSize, protection,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (at == MAP_FAILED || uintptr_t(at) != wanted)
        {
            if (at != MAP_FAILED)
                munmap(at, allocationSize);
            if (Get16(nt + 22) & kRelocsStripped)
                return InMemoryLibrary::kCannotPlace;
            at = mmap(nullptr, allocationSize, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (at == MAP_FAILED)
                return InMemoryLibrary::kOutOfMemory;
        }
        allocation = static_cast<uint8_t*>(at);
        block.base = allocation - lowest;
        block.lowest = lowest;
        block.highest = highest;
        return InMemoryLibrary::kOk;
    }

    int32_t Copy()
    {
        if (!(flags & InMemoryLibrary::kNoHeaders))
        {
            const uint64_t headers = sectionTableOffset + sections.size();
            if (!block.Holds(0, headers))
                return InMemoryLibrary::kNotPe32;
            if (!read(block.At(0), 0, headers, user))
                return InMemoryLibrary::kReadFailed;
        }
        for (uint32_t i = 0; i < sectionCount; ++i)
        {
            const uint8_t* s = Section(i);
            const uint32_t virtualSize = Get32(s + 8);
            const uint32_t address = Get32(s + 12);
            const uint32_t count = std::min(Get32(s + 16), virtualSize);
            if (count == 0)
                continue;
            if (!block.Holds(address, count))
                return InMemoryLibrary::kNotPe32;
            if (!read(block.At(address), Get32(s + 20), count, user))
                return InMemoryLibrary::kReadFailed;
        }
        return InMemoryLibrary::kOk;
    }

    int32_t Relocate()
    {
        const auto delta = uint32_t(uintptr_t(block.base) - uintptr_t(ImageBase()));
        if (uintptr_t(block.base) == uintptr_t(ImageBase()))
            return InMemoryLibrary::kOk;
        const Directory relocations = GetDirectory(Optional(), kDirectoryRelocation);
        if (relocations.rva == 0 || relocations.size == 0)
            return InMemoryLibrary::kCannotPlace;
        if (!block.Holds(relocations.rva, relocations.size))
            return InMemoryLibrary::kBadRelocation;
        uint64_t at = relocations.rva;
        uint64_t left = relocations.size;
        while (left > 8)
        {
            const uint32_t page = Get32(block.At(at));
            const uint32_t blockSize = Get32(block.At(at + 4));
            if (blockSize < 8 || blockSize > left)
                return InMemoryLibrary::kBadRelocation;
            for (uint32_t e = 8; e + 2 <= blockSize; e += 2)
            {
                const uint16_t entry = Get16(block.At(at + e));
                const uint32_t type = entry >> 12;
                const uint64_t target = uint64_t(page) + (entry & 0x0FFF);
                if (type == 0)
                    continue;
                if (type == 3)
                {
                    if (!block.Holds(target, 4))
                        return InMemoryLibrary::kBadRelocation;
                    Put32(block.At(target), Get32(block.At(target)) + delta);
                }
                else if (type == 10)
                {
                    if (!block.Holds(target, 8))
                        return InMemoryLibrary::kBadRelocation;
                    uint64_t word;
                    std::memcpy(&word, block.At(target), 8);
                    word += uint64_t(delta);
                    std::memcpy(block.At(target), &word, 8);
                }
                else
                {
                    return InMemoryLibrary::kBadRelocation;
                }
            }
            at += blockSize;
            left -= blockSize;
        }
        return InMemoryLibrary::kOk;
    }

    static const InMemoryLibrary::ImportModule* FindModule(const char* name)
    {
        for (size_t i = 0; i < g_importModuleCount; ++i)
            if (g_importModules[i].name && strcasecmp(g_importModules[i].name, name) == 0)
                return &g_importModules[i];
        return nullptr;
    }

    int32_t Import()
    {
        const Directory imports = GetDirectory(Optional(), kDirectoryImport);
        if (imports.rva == 0 || imports.size == 0)
            return InMemoryLibrary::kOk;
        for (uint64_t at = imports.rva;; at += 20)
        {
            if (!block.Holds(at, 20))
                return InMemoryLibrary::kImportMissing;
            const uint8_t* descriptor = block.At(at);
            const uint32_t nameRva = Get32(descriptor + 12);
            if (nameRva == 0)
                break;
            const char* name = block.String(nameRva);
            const InMemoryLibrary::ImportModule* module = name ? FindModule(name) : nullptr;
            if (!module)
                return InMemoryLibrary::kImportMissing;
            modules.push_back(module);
            const uint32_t firstThunk = Get32(descriptor + 16);
            uint32_t lookup = firstThunk;
            if (Get32(descriptor + 4) != 0)
            {
                lookup = Get32(descriptor);
                if (lookup == 0)
                    return InMemoryLibrary::kBoundWithoutLookup;
            }
            for (uint64_t i = 0;; i += 4)
            {
                if (!block.Holds(uint64_t(lookup) + i, 4) || !block.Holds(uint64_t(firstThunk) + i, 4))
                    return InMemoryLibrary::kImportMissing;
                const uint32_t entry = Get32(block.At(uint64_t(lookup) + i));
                if (entry == 0)
                    break;
                void* address = nullptr;
                if (entry & 0x80000000u)
                {
                    address = module->find ? module->find(nullptr, uint16_t(entry & 0xFFFF)) : nullptr;
                }
                else
                {
                    // A hint/name entry: the 2-byte hint, then the name.
                    const char* function = block.String(uint64_t(entry) + 2);
                    address = function && module->find ? module->find(function, 0) : nullptr;
                }
                if (!address)
                    return InMemoryLibrary::kImportMissing;
                Put32(block.At(uint64_t(firstThunk) + i), uint32_t(uintptr_t(address)));
            }
        }
        return InMemoryLibrary::kOk;
    }

    int32_t Protect()
    {
        const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
        for (uint32_t i = 0; i < sectionCount; ++i)
        {
            const uint8_t* s = Section(i);
            const uint32_t virtualSize = Get32(s + 8);
            if (virtualSize == 0)
                continue;
            uint32_t characteristics = Get32(s + 36);
            if (characteristics & kSectionCode)
                characteristics |= kSectionExecute | kSectionRead;
            const bool execute = characteristics & kSectionExecute;
            const bool write = characteristics & kSectionWrite;
            int protection = PROT_READ;
            if (write)
                protection |= PROT_WRITE;
            if (execute)
                protection |= PROT_EXEC;
            if (execute && !write && !(characteristics & kSectionRead))
                protection = PROT_EXEC;
            const auto start = uintptr_t(block.At(Get32(s + 12)));
            const uintptr_t first = start / page * page;
            const uintptr_t end = (start + virtualSize + page - 1) / page * page;
            if (mprotect(reinterpret_cast<void*>(first), size_t(end - first), protection) != 0)
                return InMemoryLibrary::kProtectFailed;
        }
        return InMemoryLibrary::kOk;
    }
};

void* FindExport(const Block& block, uint32_t directoryRva, const char* name)
{
    if (directoryRva == 0 || !block.Holds(directoryRva, 40))
        return nullptr;
    const uint8_t* directory = block.At(directoryRva);
    const uint32_t base = Get32(directory + 16);
    const uint32_t functions = Get32(directory + 20);
    const uint32_t names = Get32(directory + 24);
    const uint32_t functionTable = Get32(directory + 28);
    const uint32_t nameTable = Get32(directory + 32);
    const uint32_t ordinalTable = Get32(directory + 36);
    uint64_t index = 0;
    if (uintptr_t(name) <= 0xFFFF)
    {
        const auto ordinal = uint32_t(uintptr_t(name));
        if (ordinal < base)
            return nullptr;
        index = ordinal - base;
    }
    else
    {
        bool found = false;
        for (uint32_t i = 0; i < names && !found; ++i)
        {
            if (!block.Holds(uint64_t(nameTable) + 4ull * i, 4))
                return nullptr;
            const char* entry = block.String(Get32(block.At(uint64_t(nameTable) + 4ull * i)));
            if (entry && std::strcmp(entry, name) == 0)
            {
                if (!block.Holds(uint64_t(ordinalTable) + 2ull * i, 2))
                    return nullptr;
                index = Get16(block.At(uint64_t(ordinalTable) + 2ull * i));
                found = true;
            }
        }
        if (!found)
            return nullptr;
    }
    if (index >= functions || !block.Holds(uint64_t(functionTable) + 4 * index, 4))
        return nullptr;
    const uint32_t rva = Get32(block.At(uint64_t(functionTable) + 4 * index));
    if (!block.Holds(rva, 0))
        return nullptr;
    return block.At(rva);
}

struct FileSource
{
    std::FILE* file;
    uint64_t base;
    uint64_t limit;
};

} // namespace

bool InMemoryLibrary::ReadMemory(void* to, uint64_t offset, uint64_t count, void* user)
{
    if (count == 0)
        return true;
    const auto* source = static_cast<const std::pair<const uint8_t*, uint64_t>*>(user);
    if (!source || offset > source->second || count > source->second - offset)
        return false;
    std::memcpy(to, source->first + offset, size_t(count));
    return true;
}

bool InMemoryLibrary::ReadFile(void* to, uint64_t offset, uint64_t count, void* user)
{
    if (count == 0)
        return true;
    const auto* source = static_cast<const FileSource*>(user);
    if (!source || offset > source->limit || count > source->limit - offset)
        return false;
    if (fseeko(source->file, off_t(source->base + offset), SEEK_SET) != 0)
        return false;
    return std::fread(to, 1, size_t(count), source->file) == count;
}

int32_t InMemoryLibrary::Load(const void* image, uint64_t imageSize, uint32_t flags, InMemoryLibrary* record)
{
    std::pair<const uint8_t*, uint64_t> source{static_cast<const uint8_t*>(image), image ? imageSize : 0};
    return LoadWithReader(&ReadMemory, &source, flags, record);
}

int32_t InMemoryLibrary::LoadFile(const char* path, uint32_t flags, InMemoryLibrary* record)
{
    return LoadFileRange(path, 0, std::numeric_limits<uint64_t>::max(), flags, record);
}

int32_t InMemoryLibrary::LoadFileRange(const char* path, uint64_t base, uint64_t limit, uint32_t flags,
                                       InMemoryLibrary* record)
{
    std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file)
        return kCannotOpen;
    const int32_t result = LoadOpenFile(file, base, limit, flags, record);
    std::fclose(file);
    return result;
}

int32_t InMemoryLibrary::LoadOpenFile(std::FILE* file, uint64_t base, uint64_t limit, uint32_t flags,
                                      InMemoryLibrary* record)
{
    if (!file)
        return kCannotOpen;
    FileSource source{file, base, limit};
    return LoadWithReader(&ReadFile, &source, flags, record);
}

int32_t InMemoryLibrary::LoadWithReader(ReadCallback read, void* user, uint32_t flags, InMemoryLibrary* record)
{
    if (!read)
        return kNoReader;
    try
    {
        Loader loader;
        loader.read = read;
        loader.user = user;
        loader.flags = flags;
        int32_t result = loader.ReadHeaders();
        if (result == kOk)
            result = loader.Allocate();
        if (result == kOk)
            result = loader.Copy();
        if (result == kOk)
            result = loader.Relocate();
        if (result == kOk)
            result = loader.Import();
        if (result == kOk)
            result = loader.Protect();
        if (result != kOk)
            return result;
        // The entry point is not called on this platform.
        if (record)
        {
            const auto** modules = new const ImportModule*[loader.modules.size() + 1];
            std::copy(loader.modules.begin(), loader.modules.end(), modules);
            record->size = kRecordSize;
            record->flags = flags;
            record->mappedBase = loader.block.base;
            record->allocation = loader.allocation;
            record->allocationSize = loader.allocationSize;
            record->entryPoint = 0;
            record->exportDirectory = GetDirectory(loader.Optional(), kDirectoryExport).rva;
            record->modules = modules;
            record->moduleCount = uint32_t(loader.modules.size());
        }
        // Without a record the image stays mapped.
        loader.allocation = nullptr;
        return kOk;
    }
    catch (const std::bad_alloc&)
    {
        return kOutOfMemory;
    }
    catch (...)
    {
        return kException;
    }
}

void* InMemoryLibrary::GetFunction(const InMemoryLibrary* record, const char* name)
{
    if (!record || record->size != kRecordSize || !record->mappedBase)
        return nullptr;
    // The block's extent: the headers' section table gives it again.
    Block block;
    block.base = record->mappedBase;
    block.lowest = uint64_t(record->allocation - record->mappedBase);
    block.highest = block.lowest + record->allocationSize;
    return FindExport(block, record->exportDirectory, name);
}

void* InMemoryLibrary::GetModuleFunction(const void* dosHeader, const char* name)
{
    const auto* dos = static_cast<const uint8_t*>(dosHeader);
    if (!dos || dos[0] != 'M' || dos[1] != 'Z')
        return nullptr;
    const uint8_t* nt = dos + Get32(dos + 0x3C);
    if (std::memcmp(nt, "PE\0\0", 4) != 0 || Get16(nt + 24) != kMagicPe32)
        return nullptr;
    // A mapped image: its size from the optional header.
    Block block;
    block.base = const_cast<uint8_t*>(dos);
    block.highest = Get32(nt + 24 + 56);
    return FindExport(block, GetDirectory(nt + 24, kDirectoryExport).rva, name);
}

int32_t InMemoryLibrary::Free(InMemoryLibrary* record)
{
    if (!record || record->size != kRecordSize || !record->mappedBase || !record->allocation)
        return 0;
    delete[] record->modules;
    record->modules = nullptr;
    record->moduleCount = 0;
    munmap(record->allocation, record->allocationSize);
    record->allocation = nullptr;
    record->mappedBase = nullptr;
    record->size = 0;
    return 1;
}

void InMemoryLibrary::SetImportModules(const ImportModule* modules, size_t count)
{
    g_importModules = modules;
    g_importModuleCount = modules ? count : 0;
}

} // namespace Halvenmark::FXBase
