#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace Halvenmark::FXBase {

// Lays a 32-bit PE image out in memory of its own: headers and sections
// copied to their virtual addresses, relocated when the block is not at the
// image's preferred base, imports bound, sections protected, exports found
// by name or ordinal. Input comes only through a read callback, so images in
// memory, in files and in ranges of open files load alike.
//
// This platform has no system modules and does not run 32-bit image code:
// imports are bound through a resolver table of our own (empty unless set),
// and the entry point is never called, as if load flag bit 0 were always
// set. Every address an image's own words name is checked against the
// mapped block before it is read or written.
struct InMemoryLibrary
{
    static constexpr uint32_t kRecordSize = 32;
    // Load flags.
    static constexpr uint32_t kNoEntryPoint = 1;
    static constexpr uint32_t kNoHeaders = 2;

    // Error codes.
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kReadFailed = 1;
    static constexpr int32_t kNotPe32 = 2;
    static constexpr int32_t kOutOfMemory = 3;
    static constexpr int32_t kCannotPlace = 4;
    static constexpr int32_t kBadRelocation = 5;
    static constexpr int32_t kImportMissing = 6;
    static constexpr int32_t kBoundWithoutLookup = 8;
    static constexpr int32_t kProtectFailed = 9;
    static constexpr int32_t kEntryRefused = 10;
    static constexpr int32_t kCannotOpen = 11;
    static constexpr int32_t kException = -1;
    static constexpr int32_t kNoReader = -2;

    // (destination, offset in the source, count, user data) → true when
    // exactly count bytes were delivered.
    using ReadCallback = bool (*)(void* to, uint64_t offset, uint64_t count, void* user);

    // A module an image may import from: its name (compared without case)
    // and a lookup by name, or by ordinal when name is null.
    struct ImportModule
    {
        const char* name;
        void* (*find)(const char* name, uint16_t ordinal);
    };

    uint32_t size = 0;
    uint32_t flags = 0;
    uint8_t* mappedBase = nullptr;
    uint8_t* allocation = nullptr;
    uintptr_t entryPoint = 0;
    uint32_t exportDirectory = 0;
    const ImportModule** modules = nullptr;
    uint32_t moduleCount = 0;
    // Bytes of the allocation (for releasing it).
    size_t allocationSize = 0;

    static int32_t Load(const void* image, uint64_t imageSize, uint32_t flags, InMemoryLibrary* record);
    static int32_t LoadFile(const char* path, uint32_t flags, InMemoryLibrary* record);
    static int32_t LoadFileRange(const char* path, uint64_t base, uint64_t limit, uint32_t flags,
                                 InMemoryLibrary* record);
    static int32_t LoadOpenFile(std::FILE* file, uint64_t base, uint64_t limit, uint32_t flags,
                                InMemoryLibrary* record);
    static int32_t LoadWithReader(ReadCallback read, void* user, uint32_t flags, InMemoryLibrary* record);

    // A name whose pointer value is at most 0xFFFF is an ordinal.
    static void* GetFunction(const InMemoryLibrary* record, const char* name);
    static void* GetModuleFunction(const void* dosHeader, const char* name);
    // 1 (no entry point was called), or 0 for a record that was never
    // filled.
    static int32_t Free(InMemoryLibrary* record);

    // The modules imports resolve against: `count` entries, not copied.
    static void SetImportModules(const ImportModule* modules, size_t count);

    static bool ReadMemory(void* to, uint64_t offset, uint64_t count, void* user);
    static bool ReadFile(void* to, uint64_t offset, uint64_t count, void* user);
};

} // namespace Halvenmark::FXBase
