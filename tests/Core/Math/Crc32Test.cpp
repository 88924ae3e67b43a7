#include "Core/Math/Crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace Halvenmark::Core {
namespace {

TEST(Crc32Test, KnownInputsGiveKnownChecksums)
{
    struct Case
    {
        std::string bytes;
        uint32_t crc;
    };
    const Case cases[] = {
        {"", 0u},
        {"abc", 0x2C17398Cu},
        {"123456789", 0x89A1897Fu},
        // A single byte's checksum is its table entry; byte 1 gives the polynomial.
        {std::string(1, '\x01'), 0x04C11DB7u},
        // The register starts at 0 with no final inversion: zeros stay 0.
        {std::string(2, '\0'), 0u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Crc32(c.bytes.data(), c.bytes.size()), c.crc);
        EXPECT_EQ(Crc32String(c.bytes.c_str()), c.bytes.find('\0') == std::string::npos ? c.crc : 0u);
    }
    EXPECT_EQ(Crc32String("abc"), 739719564u);
    EXPECT_EQ(Crc32String(nullptr), 0u);
    EXPECT_EQ(Crc32(nullptr, 5), 0u);
}

} // namespace
} // namespace Halvenmark::Core
