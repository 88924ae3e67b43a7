#pragma once

// Feeds arbitrary bytes to both lookup-table readers, as a ".cube" text and
// as a ".3dl" text, and checks the table each leaves against its size.
// Shared by the libFuzzer target and by the test that replays the corpus.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Base/Ref.h"
#include "Resource/CubeLUTFile.h"

namespace Halvenmark::Fuzz {

namespace CubeLutFuzz {

// Tables stay small so that an input runs quickly; the refusal of larger
// ones is the path the texture limits take too.
class SmallTable : public HalvenmarkResource::CubeLUTFile
{
protected:
    uint32_t GetAxisLimit(int32_t dimension) const override { return dimension == 1 ? 4096 : 64; }
};

// A table's size, count and entries agree, whatever the reader answered.
inline void CheckShape(const HalvenmarkResource::CubeLUTFile& table)
{
    const uint64_t count = table.m_dimension == 1 ? uint64_t(table.m_size)
                                                  : uint64_t(table.m_size) * table.m_size * table.m_size;
    if (table.m_count != count || table.m_data.size() != table.m_count)
        std::abort();
}

} // namespace CubeLutFuzz

// Answers how many of the two readers made a table.
inline int FeedCubeLut(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    int taken = 0;
    for (bool threeDl : {false, true})
    {
        auto table = Core::MakeRefAdopted(new CubeLutFuzz::SmallTable());
        const bool read = threeDl ? table->Read3dl(text) : table->ReadCube(text);
        CubeLutFuzz::CheckShape(*table);
        if (read && table->m_count > 0)
            ++taken;
    }
    return taken;
}

} // namespace Halvenmark::Fuzz
