#pragma once

// An OpenEXR output stream into memory, so tests write files with the
// library itself and hand the bytes to our loader.

#include <ImfIO.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace Halvenmark::TestSupport {

class VectorOutput : public Imf::OStream
{
public:
    VectorOutput() : Imf::OStream("test") {}
    void write(const char c[], int n) override
    {
        if (m_pos + size_t(n) > bytes.size())
            bytes.resize(m_pos + size_t(n));
        std::memcpy(bytes.data() + m_pos, c, size_t(n));
        m_pos += size_t(n);
    }
    uint64_t tellp() override { return m_pos; }
    void seekp(uint64_t pos) override { m_pos = pos; }
    std::vector<uint8_t> bytes;

private:
    size_t m_pos = 0;
};

} // namespace Halvenmark::TestSupport
