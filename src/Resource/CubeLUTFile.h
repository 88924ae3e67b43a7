#pragma once

#include <cstdint>
#include <string>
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

    CubeLUTFile() = default;
    ~CubeLUTFile() override = default;

    // Reads a ".cube" or ".3dl" table. The readers are not part of this
    // build: every load fails, with a report, and the table stays empty.
    bool Load(const std::string& path);
    // The render side builds its textures here; this class has none.
    virtual bool CreateGPUResources() { return true; }

    std::string m_title;
    int32_t m_dimension = 0;
    uint32_t m_size = 0;
    uint32_t m_count = 0;
    std::vector<Entry> m_data;
};

} // namespace Halvenmark::HalvenmarkResource
