#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Halvenmark::Fwd {

// One datagram of a booth client as it travels: 532 little-endian bytes.
// The bytes are kept as received, so a recording writes exactly what came
// in; the fields are read from them on demand.
struct ClientEventPacket
{
    static constexpr size_t kSize = 532;
    static constexpr uint32_t kMagic = 0xAABBCCDD;
    static constexpr int32_t kBoothCount = 4;
    static constexpr int32_t kProductCount = 12;
    static constexpr int32_t kPointCount = 34;
    static constexpr int32_t kExpressionCount = 15;
    static constexpr int32_t kEmotionCount = 9;

    static constexpr size_t kMagicOffset = 0;
    static constexpr size_t kBoothOffset = 8;
    static constexpr size_t kTimeOffset = 12;
    static constexpr size_t kProductOffset = 16;
    static constexpr size_t kPointCountOffset = 24;
    static constexpr size_t kPointsOffset = 28;
    static constexpr size_t kExpressionsOffset = 436;
    static constexpr size_t kEmotionsOffset = 496;

    uint8_t m_bytes[kSize] = {};

    uint32_t GetMagic() const { return ReadWord(kMagicOffset); }
    int32_t GetBooth() const { return static_cast<int32_t>(ReadWord(kBoothOffset)); }
    float GetTime() const
    {
        const uint32_t word = ReadWord(kTimeOffset);
        float value;
        std::memcpy(&value, &word, sizeof(value));
        return value;
    }
    int32_t GetProduct() const { return static_cast<int32_t>(ReadWord(kProductOffset)); }
    // index 0 .. kExpressionCount - 1
    int32_t GetExpression(int32_t index) const
    {
        return static_cast<int32_t>(ReadWord(kExpressionsOffset + 4 * static_cast<size_t>(index)));
    }
    // index 0 .. kEmotionCount - 1
    int32_t GetEmotion(int32_t index) const
    {
        return static_cast<int32_t>(ReadWord(kEmotionsOffset + 4 * static_cast<size_t>(index)));
    }

    void SetMagic(uint32_t value) { WriteWord(kMagicOffset, value); }
    void SetBooth(int32_t value) { WriteWord(kBoothOffset, static_cast<uint32_t>(value)); }
    void SetTime(float value)
    {
        uint32_t word;
        std::memcpy(&word, &value, sizeof(word));
        WriteWord(kTimeOffset, word);
    }
    void SetProduct(int32_t value) { WriteWord(kProductOffset, static_cast<uint32_t>(value)); }
    void SetExpression(int32_t index, int32_t value)
    {
        WriteWord(kExpressionsOffset + 4 * static_cast<size_t>(index), static_cast<uint32_t>(value));
    }
    void SetEmotion(int32_t index, int32_t value)
    {
        WriteWord(kEmotionsOffset + 4 * static_cast<size_t>(index), static_cast<uint32_t>(value));
    }

    // A datagram is taken only whole, with the magic and a booth of 0 to 3
    // (compared unsigned, so a negative booth is refused too).
    static bool IsAcceptable(const uint8_t* data, size_t size)
    {
        if (!data || size < kSize)
            return false;
        ClientEventPacket probe;
        std::memcpy(probe.m_bytes, data, kBoothOffset + 4);
        return probe.GetMagic() == kMagic && static_cast<uint32_t>(probe.GetBooth()) < kBoothCount;
    }

private:
    uint32_t ReadWord(size_t offset) const
    {
        return static_cast<uint32_t>(m_bytes[offset]) | (static_cast<uint32_t>(m_bytes[offset + 1]) << 8) |
               (static_cast<uint32_t>(m_bytes[offset + 2]) << 16) | (static_cast<uint32_t>(m_bytes[offset + 3]) << 24);
    }
    void WriteWord(size_t offset, uint32_t value)
    {
        for (size_t i = 0; i < 4; ++i)
            m_bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
};

// The local time of day at which a run started, in the 16-byte layout
// stored with run records: eight 16-bit fields.
struct RunStartTime
{
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t dayOfWeek = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};
static_assert(sizeof(RunStartTime) == 16);

// One run of a booth: the highest smile and brow scores seen for each
// product while one visitor looked at them.
struct ClientEventRecord
{
    struct Pair
    {
        int32_t smile = 0;
        int32_t brow = 0;
    };

    int32_t booth = 0;
    int32_t run = 0;
    RunStartTime started;
    Pair products[ClientEventPacket::kProductCount];
};
static_assert(sizeof(ClientEventRecord) == 120);

} // namespace Halvenmark::Fwd
