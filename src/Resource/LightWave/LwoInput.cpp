/*
 * Reads big-endian numbers, indices and texts from a byte range and hands out copies in allocator
 * memory. All number reads go through Take, which stops at the end of the range, so a short input
 * yields zeros rather than an error; callers that must tell the difference check the bounds first.
 */
#include "Resource/LightWave/LwoInput.h"

#include <cstring>

#include "Resource/LightWave/LWLibAllocator.h"

namespace Halvenmark::HalvenmarkResource {

// If only the byte 0x12 is left, Take(4) gives 0x12000000 and leaves the position at the end.
uint32_t LwoInput::Take(uint32_t bytes)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < bytes; ++i)
    {
        const uint32_t byte = m_position < m_size ? m_data[m_position] : 0u;
        value = (value << 8) | byte;
        if (m_position < m_size)
            ++m_position;
    }
    return value;
}

uint32_t LwoInput::U1()
{
    return Take(1);
}

uint32_t LwoInput::U2()
{
    return Take(2);
}

uint32_t LwoInput::U4()
{
    return Take(4);
}

float LwoInput::F4()
{
    const uint32_t bits = Take(4);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

uint32_t LwoInput::VX()
{
    if (m_position < m_size && m_data[m_position] == 0xFF)
    {
        // The marker is no part of the value: FF 00 FF 00 gives 0xFF00.
        ++m_position;
        return Take(3);
    }
    return Take(2);
}

char* LwoInput::S0()
{
    char text[kMaxText + 1];
    size_t length = 0;
    size_t consumed = 0;
    while (m_position < m_size)
    {
        const char c = static_cast<char>(m_data[m_position++]);
        if (c == '\0')
            break;
        if (length < kMaxText)
            text[length++] = c;
        // Counts the characters that are cut too, so the pad test below also works for long texts.
        // "ab" counts 2, takes 3 bytes with its terminator, and has a pad to skip.
        ++consumed;
    }
    text[length] = '\0';
    // Text and terminator take an even count of bytes.
    if (consumed % 2 == 0 && m_position < m_size)
        ++m_position;
    char* copy = static_cast<char*>(LwoAllocate(length + 1));
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

uint8_t* LwoInput::Bytes(uint64_t end, int32_t& copied)
{
    copied = 0;
    const uint64_t stop = end < m_size ? end : m_size;
    if (stop <= m_position)
        return nullptr;
    const uint64_t count = stop - m_position;
    uint8_t* bytes = static_cast<uint8_t*>(LwoAllocate(static_cast<size_t>(count)));
    if (!bytes)
        return nullptr;
    std::memcpy(bytes, m_data + m_position, static_cast<size_t>(count));
    m_position = stop;
    copied = static_cast<int32_t>(count);
    return bytes;
}

void* LwoAllocate(size_t bytes)
{
    const size_t rounded = (bytes + 7) & ~size_t(7);
    void* memory = LWLibAllocator::Allocate(rounded);
    // The reader's records rely on this: their counts and links start at zero.
    if (memory)
        std::memset(memory, 0, rounded);
    return memory;
}

} // namespace Halvenmark::HalvenmarkResource
