#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <string>
#include <vector>

#include "FXBase/Sound/InMemoryLibrary.h"
#include "FXBase/Sound/PeImageBuilder.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::InMemoryPeImage;

// Holds a page at an address so that an image preferring it must move.
struct InMemoryOccupied
{
    explicit InMemoryOccupied(uint32_t address)
    {
        at = mmap(reinterpret_cast<void*>(uintptr_t(address)), 0x10000, PROT_READ,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    }
    ~InMemoryOccupied()
    {
        if (at != MAP_FAILED)
            munmap(at, 0x10000);
    }
    void* at;
};

int32_t InMemoryLoad(const std::vector<uint8_t>& bytes, InMemoryLibrary& record)
{
    return InMemoryLibrary::Load(bytes.data(), bytes.size(), 0, &record);
}

TEST(InMemoryLibraryTest, HeadersThatAreShortOrNotPe32AreRefused)
{
    const std::vector<uint8_t> good = InMemoryPeImage::WithData(std::vector<uint8_t>(16, 1)).Build();
    InMemoryPeImage wide = InMemoryPeImage::WithData({1});
    wide.magic = 0x20B;
    InMemoryPeImage empty = InMemoryPeImage::WithData({1});
    empty.sections.clear();
    std::vector<uint8_t> noMz = good;
    noMz[0] = 'X';
    std::vector<uint8_t> noPe = good;
    noPe[64] = 'X';
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t expected;
    };
    const Case cases[] = {
        {"shorter than the DOS header", std::vector<uint8_t>(good.begin(), good.begin() + 40), 1},
        {"shorter than the NT headers", std::vector<uint8_t>(good.begin(), good.begin() + 200), 1},
        {"64-bit magic", wide.Build(), 2},
        {"no MZ", noMz, 2},
        {"no PE signature", noPe, 2},
        {"no sections", empty.Build(), 2},
        {"raw data cut", std::vector<uint8_t>(good.begin(), good.end() - 1), 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        InMemoryLibrary record;
        EXPECT_EQ(InMemoryLoad(c.bytes, record), c.expected);
        EXPECT_EQ(record.size, 0u);
    }
    EXPECT_EQ(InMemoryLibrary::LoadWithReader(nullptr, nullptr, 0, nullptr), InMemoryLibrary::kNoReader);
    InMemoryLibrary record;
    EXPECT_EQ(InMemoryLibrary::LoadFile("/no/such/image.dll", 0, &record), InMemoryLibrary::kCannotOpen);
}

TEST(InMemoryLibraryTest, AnImageAtItsBaseNeedsNoRelocationsElsewhereItDoes)
{
    // Raw data longer than the section: cut to the virtual size.
    InMemoryPeImage image = InMemoryPeImage::WithData(std::vector<uint8_t>(0x1400, 0xAA));
    image.sections[0].virtualSize = 0x10;
    image.sections[0].characteristics = 0xC0000040; // read, write
    const std::vector<uint8_t> bytes = image.Build();
    InMemoryLibrary record;
    ASSERT_EQ(InMemoryLoad(bytes, record), 0);
    EXPECT_EQ(record.size, 32u);
    EXPECT_EQ(uintptr_t(record.mappedBase), uintptr_t(image.imageBase));
    EXPECT_EQ(record.entryPoint, 0u);
    // The headers are mapped too.
    EXPECT_EQ(std::memcmp(record.mappedBase, bytes.data(), 0x100), 0);
    EXPECT_EQ(record.mappedBase[0x1000], 0xAA);
    EXPECT_EQ(record.mappedBase[0x100F], 0xAA);
    EXPECT_EQ(record.mappedBase[0x1010], 0);

    // The base is taken now: without relocations the image cannot move.
    InMemoryLibrary second;
    EXPECT_EQ(InMemoryLoad(bytes, second), InMemoryLibrary::kCannotPlace);
    image.characteristics = 0x0001; // relocations stripped
    EXPECT_EQ(InMemoryLoad(image.Build(), second), InMemoryLibrary::kCannotPlace);
    EXPECT_EQ(InMemoryLibrary::Free(&record), 1);

    // A record never filled, or freed, is refused.
    EXPECT_EQ(InMemoryLibrary::Free(&record), 0);
    InMemoryLibrary blank;
    EXPECT_EQ(InMemoryLibrary::Free(&blank), 0);
    EXPECT_EQ(InMemoryLibrary::Free(nullptr), 0);
}

// An image whose one section holds a relocation directory at 0x800 with
// the given entries for page 0x1000, and words to relocate at 0x10 and
// 0x20.
InMemoryPeImage InMemoryRelocatable(const std::vector<uint16_t>& entries)
{
    std::vector<uint8_t> raw(0x1000);
    InMemoryPeImage::Put32(raw, 0x10, 0x3A001234);
    InMemoryPeImage::Put32(raw, 0x20, 0xFFFFFFF0);
    InMemoryPeImage::Put32(raw, 0x24, 7);
    InMemoryPeImage::Put32(raw, 0x800, 0x1000);
    InMemoryPeImage::Put32(raw, 0x804, uint32_t(8 + 2 * entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
        InMemoryPeImage::Put16(raw, 0x808 + 2 * i, entries[i]);
    InMemoryPeImage image = InMemoryPeImage::WithData(raw);
    image.directories[5][0] = 0x1800;
    image.directories[5][1] = uint32_t(8 + 2 * entries.size());
    return image;
}

TEST(InMemoryLibraryTest, RelocationsOfTypes3And10MoveWordsAndOthersFail)
{
    InMemoryOccupied taken(0x3A000000);
    ASSERT_NE(taken.at, MAP_FAILED);
    InMemoryLibrary record;
    ASSERT_EQ(InMemoryLoad(InMemoryRelocatable({0x0000, 0x3010, 0xA020}).Build(), record), 0);
    ASSERT_NE(uintptr_t(record.mappedBase), 0x3A000000u);
    const auto delta = uint32_t(uintptr_t(record.mappedBase) - 0x3A000000u);
    uint32_t word;
    std::memcpy(&word, record.mappedBase + 0x1010, 4);
    EXPECT_EQ(word, 0x3A001234u + delta);
    uint64_t wide;
    std::memcpy(&wide, record.mappedBase + 0x1020, 8);
    EXPECT_EQ(wide, ((uint64_t(7) << 32) | 0xFFFFFFF0u) + delta);
    EXPECT_EQ(InMemoryLibrary::Free(&record), 1);

    struct Case
    {
        const char* what;
        std::vector<uint16_t> entries;
        int32_t expected;
    };
    const Case cases[] = {
        {"type 1", {0x1010}, InMemoryLibrary::kBadRelocation},
        // Page 0x1000 + 0xFFE: the word would cross the block's end.
        {"a word past the block", {0x3FFE}, InMemoryLibrary::kBadRelocation},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        InMemoryLibrary failed;
        EXPECT_EQ(InMemoryLoad(InMemoryRelocatable(c.entries).Build(), failed), c.expected);
    }
    // A relocation page far outside the block.
    InMemoryPeImage outside = InMemoryRelocatable({0x3000});
    InMemoryPeImage::Put32(outside.sections[0].raw, 0x800, 0x7FFF0000);
    InMemoryLibrary failed;
    EXPECT_EQ(InMemoryLoad(outside.Build(), failed), InMemoryLibrary::kBadRelocation);
}

std::vector<std::pair<std::string, uint16_t>> g_inMemoryAsked;

void* InMemoryFind(const char* name, uint16_t ordinal)
{
    g_inMemoryAsked.push_back({name ? name : "", ordinal});
    if (name && std::strcmp(name, "missing") == 0)
        return nullptr;
    return reinterpret_cast<void*>(uintptr_t(0x5000 + ordinal));
}

// Imports from "audio.dll": an entry by name ("play", hint 0) and one by
// ordinal 0x80051234, the lookup table at 0x300, the address table at 0x400.
InMemoryPeImage InMemoryImporting(const char* module, const char* function, uint32_t stamp, uint32_t lookup)
{
    std::vector<uint8_t> raw(0x1000);
    InMemoryPeImage::Put32(raw, 0x100, lookup);
    InMemoryPeImage::Put32(raw, 0x104, stamp);
    InMemoryPeImage::Put32(raw, 0x10C, 0x1200);
    InMemoryPeImage::Put32(raw, 0x110, 0x1400);
    std::memcpy(&raw[0x200], module, std::strlen(module) + 1);
    for (const uint32_t table : {0x300u, 0x400u})
    {
        InMemoryPeImage::Put32(raw, table, 0x1500);
        InMemoryPeImage::Put32(raw, table + 4, 0x80051234);
    }
    std::memcpy(&raw[0x502], function, std::strlen(function) + 1);
    InMemoryPeImage image = InMemoryPeImage::WithData(raw);
    image.imageBase = 0x3B000000;
    image.directories[1][0] = 0x1100;
    image.directories[1][1] = 40;
    return image;
}

TEST(InMemoryLibraryTest, ImportsBindThroughTheResolverTable)
{
    const InMemoryLibrary::ImportModule modules[] = {{"AUDIO.DLL", &InMemoryFind}};
    // Without modules every import is missing.
    InMemoryLibrary record;
    EXPECT_EQ(InMemoryLoad(InMemoryImporting("audio.dll", "play", 0, 0).Build(), record),
              InMemoryLibrary::kImportMissing);
    InMemoryLibrary::SetImportModules(modules, 1);
    g_inMemoryAsked.clear();
    ASSERT_EQ(InMemoryLoad(InMemoryImporting("audio.dll", "play", 0, 0).Build(), record), 0);
    // By name, and by ordinal with the low 16 bits.
    ASSERT_EQ(g_inMemoryAsked.size(), 2u);
    EXPECT_EQ(g_inMemoryAsked[0], (std::pair<std::string, uint16_t>{"play", 0}));
    EXPECT_EQ(g_inMemoryAsked[1], (std::pair<std::string, uint16_t>{"", 0x1234}));
    uint32_t bound[2];
    std::memcpy(bound, record.mappedBase + 0x1400, 8);
    EXPECT_EQ(bound[0], 0x5000u);
    EXPECT_EQ(bound[1], 0x5000u + 0x1234u);
    EXPECT_EQ(record.moduleCount, 1u);
    EXPECT_EQ(InMemoryLibrary::Free(&record), 1);

    struct Case
    {
        const char* what;
        InMemoryPeImage image;
        int32_t expected;
    };
    InMemoryPeImage thunkOutside = InMemoryImporting("audio.dll", "play", 0, 0);
    InMemoryPeImage::Put32(thunkOutside.sections[0].raw, 0x110, 0x7FFFFFF0);
    const Case cases[] = {
        {"unknown module", InMemoryImporting("other.dll", "play", 0, 0), InMemoryLibrary::kImportMissing},
        {"unknown function", InMemoryImporting("audio.dll", "missing", 0, 0), InMemoryLibrary::kImportMissing},
        {"bound without a lookup table", InMemoryImporting("audio.dll", "play", 1, 0),
         InMemoryLibrary::kBoundWithoutLookup},
        {"thunks outside the block", thunkOutside, InMemoryLibrary::kImportMissing},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        InMemoryLibrary failed;
        EXPECT_EQ(InMemoryLoad(c.image.Build(), failed), c.expected);
    }
    // Bound with a lookup table: names come from it.
    ASSERT_EQ(InMemoryLoad(InMemoryImporting("audio.dll", "play", 1, 0x1300).Build(), record), 0);
    EXPECT_EQ(InMemoryLibrary::Free(&record), 1);
    InMemoryLibrary::SetImportModules(nullptr, 0);
}

TEST(InMemoryLibraryTest, ExportsAreFoundByNameOrOrdinal)
{
    // Export directory at 0x1100: ordinal base 5, three functions, two
    // names ("Beta" → function 2, "Alpha" → function 0).
    std::vector<uint8_t> raw(0x1000);
    InMemoryPeImage::Put32(raw, 0x100 + 16, 5);
    InMemoryPeImage::Put32(raw, 0x100 + 20, 3);
    InMemoryPeImage::Put32(raw, 0x100 + 24, 2);
    InMemoryPeImage::Put32(raw, 0x100 + 28, 0x1200);
    InMemoryPeImage::Put32(raw, 0x100 + 32, 0x1300);
    InMemoryPeImage::Put32(raw, 0x100 + 36, 0x1400);
    for (uint32_t f = 0; f < 3; ++f)
        InMemoryPeImage::Put32(raw, 0x200 + 4 * f, 0x1800 + 0x10 * f);
    InMemoryPeImage::Put32(raw, 0x300, 0x1500);
    InMemoryPeImage::Put32(raw, 0x304, 0x1510);
    InMemoryPeImage::Put16(raw, 0x400, 2);
    InMemoryPeImage::Put16(raw, 0x402, 0);
    std::memcpy(&raw[0x500], "Beta", 5);
    std::memcpy(&raw[0x510], "Alpha", 6);
    InMemoryPeImage image = InMemoryPeImage::WithData(raw);
    image.imageBase = 0x3C000000;
    image.sections[0].characteristics = 0xE0000020; // code, writable here
    image.directories[0][0] = 0x1100;
    image.directories[0][1] = 40;
    InMemoryLibrary record;
    ASSERT_EQ(InMemoryLoad(image.Build(), record), 0);
    const auto ordinal = [](uintptr_t value) { return reinterpret_cast<const char*>(value); };
    EXPECT_EQ(InMemoryLibrary::GetFunction(&record, "Beta"), record.mappedBase + 0x1820);
    EXPECT_EQ(InMemoryLibrary::GetFunction(&record, "Alpha"), record.mappedBase + 0x1800);
    EXPECT_EQ(InMemoryLibrary::GetFunction(&record, "alpha"), nullptr);
    EXPECT_EQ(InMemoryLibrary::GetFunction(&record, "Gamma"), nullptr);
    EXPECT_EQ(InMemoryLibrary::GetFunction(&record, ordinal(6)), record.mappedBase + 0x1810);
    EXPECT_EQ(InMemoryLibrary::GetFunction(&record, ordinal(4)), nullptr);
    EXPECT_EQ(InMemoryLibrary::GetFunction(&record, ordinal(8)), nullptr);
    EXPECT_EQ(InMemoryLibrary::GetModuleFunction(record.mappedBase, "Beta"), record.mappedBase + 0x1820);
    EXPECT_EQ(InMemoryLibrary::GetModuleFunction(record.mappedBase + 1, "Beta"), nullptr);
    // A name table pointing outside the block reads nothing.
    const uint32_t outside = 0x7FFFFFF0;
    std::memcpy(record.mappedBase + 0x1100 + 32, &outside, 4);
    EXPECT_EQ(InMemoryLibrary::GetFunction(&record, "Beta"), nullptr);
    EXPECT_EQ(InMemoryLibrary::Free(&record), 1);

    // The same image from a file and from a range of one.
    TestSupport::TempFolder temp;
    const std::vector<uint8_t> bytes = image.Build();
    const std::string path = temp / "lib.dll";
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite("pad!", 1, 4, file);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    ASSERT_EQ(InMemoryLibrary::LoadFileRange(path.c_str(), 4, bytes.size(), 0, &record), 0);
    EXPECT_EQ(InMemoryLibrary::GetFunction(&record, "Beta"), record.mappedBase + 0x1820);
    EXPECT_EQ(InMemoryLibrary::Free(&record), 1);
    EXPECT_EQ(InMemoryLibrary::LoadFileRange(path.c_str(), 4, bytes.size() - 1, 0, &record), 1);
    EXPECT_EQ(InMemoryLibrary::LoadFile(path.c_str(), 0, &record), InMemoryLibrary::kNotPe32);
}

} // namespace
} // namespace Halvenmark::FXBase
