#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Base/RefCounter.h"

namespace Halvenmark::HalvenmarkResource {

// A colour lookup table: one axis of entries (dimension 1) or a cube of them
// (dimension 3), each four floats (R, G, B, A) in the file's order, x
// varying fastest. The render side turns it into a texture.
class CubeLUTFile : public Core::RefCounter
{
public:
    struct Entry
    {
        float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
    };

    // A size line's entries per axis are clamped to this.
    static constexpr uint32_t kMaxAxisSize = 1u << 24;
    // A table whose entries take more bytes than this is refused before it
    // is allocated.
    static constexpr uint64_t kMaxTableBytes = 1ull << 30;
    // Longer files are refused before they are read.
    static constexpr uint64_t kMaxFileBytes = 1ull << 30;
    // ".3dl" integers are 12-bit values over 4096 (so 4095 stays below 1).
    static constexpr float k3dlScale = 1.0f / 4096.0f;

    CubeLUTFile() = default;
    ~CubeLUTFile() override = default;

    // Reads a ".3dl" table (the extension in any case) or else a ".cube"
    // table.
    bool Load(const std::string& path);
    // False when the file does not open, or as the text reader answers.
    bool LoadCube(const std::string& path);
    bool Load3dl(const std::string& path);

    // The readers over a file's text. Both end with CreateGPUResources. A
    // ".cube" text fails on a size of 0, no number or a negative one; a
    // ".3dl" text always loads. Either fails on a table too large to hold
    // (see kMaxTableBytes and GetAxisLimit), which is reported and stays
    // empty. Missing entries stay zero, with a warning.
    bool ReadCube(std::string_view text);
    bool Read3dl(std::string_view text);

    // The render side builds its textures here; this class has none.
    virtual bool CreateGPUResources() { return true; }

    std::string m_title;
    int32_t m_dimension = 0;
    uint32_t m_size = 0;
    uint32_t m_count = 0;
    std::vector<Entry> m_data;

protected:
    // The most entries per axis a table of the dimension may have; a larger
    // size line refuses the file. This class takes whatever kMaxTableBytes
    // allows; the render side answers its textures' limits.
    virtual uint32_t GetAxisLimit(int32_t /*dimension*/) const { return kMaxAxisSize; }

private:
    // Takes the size a size line or range line names: sets the dimension,
    // the size (clamped) and the count and allocates the zeroed table. False,
    // with nothing allocated, for a size that is not positive (reported when
    // negative) or a table too large.
    bool Allocate(int32_t dimension, int64_t requested);
    // Stores a ".cube" data line at the fill index; false for a line of
    // fewer than two values.
    bool StoreCubeLine(std::string_view line, uint32_t index);
    void Store3dlLine(std::string_view line, uint32_t index);
    // The warning for a file that supplied fewer or more entries than its
    // size says.
    void CheckFillCount(uint32_t filled) const;
};

} // namespace Halvenmark::HalvenmarkResource
