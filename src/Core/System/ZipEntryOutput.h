#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "Core/System/ZipCrc32.h"

namespace Halvenmark::Core {

// Where an entry's decompressed bytes go: straight into a block of the
// entry's declared size, or to a sink in the pieces they come in. Every
// byte is counted against the declared size and added to the CRC, so data
// that runs long is caught before it lands past the block.
class ZipEntryOutput
{
public:
    using Sink = std::function<bool(const uint8_t*, size_t)>;

    enum class Result
    {
        Ok,
        RunsLong,   // more bytes than the entry declares
        SinkFailed, // the sink refused them
    };

    // Exactly one of block and sink is set.
    ZipEntryOutput(uint8_t* block, const Sink* sink, uint64_t expected)
        : m_block(block), m_sink(sink), m_expected(expected)
    {
    }

    Result Put(const uint8_t* data, size_t n)
    {
        if (n > m_expected - m_produced)
            return Result::RunsLong;
        if (n == 0)
            return Result::Ok;
        if (m_block)
            std::memcpy(m_block + m_produced, data, n);
        else if (!(*m_sink)(data, n))
            return Result::SinkFailed;
        m_crc = ZipCrc32(m_crc, data, n);
        m_produced += n;
        return Result::Ok;
    }

    uint64_t GetProduced() const { return m_produced; }
    uint32_t GetCrc() const { return m_crc; }

private:
    uint8_t* m_block;
    const Sink* m_sink;
    uint64_t m_expected;
    uint64_t m_produced = 0;
    uint32_t m_crc = 0;
};

} // namespace Halvenmark::Core
