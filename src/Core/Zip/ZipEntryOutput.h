#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "Core/Zip/ZipCrc32.h"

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

    // Exactly one of block and sink is set. Bytes handed to Put where
    // GetDestination points are already in place and are not copied.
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
        if (!m_block)
        {
            if (!(*m_sink)(data, n))
                return Result::SinkFailed;
        }
        else if (data != m_block + m_produced)
            std::memcpy(m_block + m_produced, data, n);
        m_crc = ZipCrc32(m_crc, data, n);
        m_produced += n;
        return Result::Ok;
    }

    // Where the next bytes may be decoded in place, and how many fit before
    // the declared size; null when they go to a sink.
    uint8_t* GetDestination() const { return m_block ? m_block + m_produced : nullptr; }
    uint64_t GetRoom() const { return m_expected - m_produced; }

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
