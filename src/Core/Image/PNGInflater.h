#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace Halvenmark::Core {

// Inflater for the zlib (and, tolerated, gzip) wrapped deflate data of a PNG
// file. The compressed input is either held whole by the caller or pulled in
// pieces from a source (a file's data chunks, read as they are needed, so
// that no copy of the whole compressed data is ever held); the output is
// produced on demand into a sliding window that keeps the 32 KiB history the
// back-references may reach.
class PNGInflater
{
public:
    // Most code lengths one table may hold; the literal/length and distance
    // lengths of a dynamic block are decoded as one sequence of this bound.
    static constexpr int PC_MAX_HUF = 319;

    // Compressed bytes in order, a piece at a time.
    class Source
    {
    public:
        virtual ~Source() = default;
        // Copies up to capacity of the next compressed bytes to buffer and
        // sets produced (0 at the end of the data). False when reading
        // failed; the source has reported that itself.
        virtual bool Supply(uint8_t* buffer, size_t capacity, size_t& produced) = 0;
    };

    PNGInflater();
    ~PNGInflater();

    PNGInflater(const PNGInflater&) = delete;
    PNGInflater& operator=(const PNGInflater&) = delete;

    // Starts on a new stream and parses its zlib (or gzip) header. The data
    // must stay alive until the last Read. False when the header is unusable.
    [[nodiscard]] bool Begin(const uint8_t* data, size_t size);
    // Starts on a new stream whose bytes come from source, which must stay
    // alive until the last Read.
    [[nodiscard]] bool Begin(Source& source);

    // Copies the next count bytes of inflated data. False when the stream
    // ends before count bytes (the unfilled rest is left alone) or is
    // corrupt; both are reported once.
    [[nodiscard]] bool Read(uint8_t* destination, size_t count);

    bool IsEndOfStream() const { return m_endOfStream; }
    bool HasFailed() const { return m_failed; }

private:
    // Fast lookup over the first kTableBits bits of a code, with the
    // canonical description (counts, first codes, symbols by length) for the
    // longer codes.
    static constexpr int kTableBits = 10;
    // Input pulled from a source at a time, and the bytes already taken
    // that stay before the next one.
    static constexpr size_t kInputCapacity = 64 * 1024;
    static constexpr size_t kInputKeep = 8;
    static constexpr int kMaxCodeLength = 15;

    // A fast entry holds the code length in its low 6 bits (a shift by
    // the whole entry then drops exactly the code on this machine's shift,
    // which uses those bits only; the code masks them all the same) and the
    // symbol from bit 8; 0 means the code is longer than kTableBits.
    static constexpr uint32_t kEntryLengthMask = 63;
    static constexpr int kEntrySymbolShift = 8;

    // The literal table also decodes up to two literals a lookup: an entry
    // of `pairs` holds the bits both codes take in its low 6 bits, the
    // number of literals (1 or 2; 0 for anything else) in the next 2, and
    // the literals from bit 8 and bit 16.
    static constexpr uint32_t kPairCountShift = 6;
    static constexpr uint32_t kPairCountMask = 3u << kPairCountShift;

    struct HuffmanTable
    {
        uint32_t fast[1 << kTableBits];
        uint32_t pairs[1 << kTableBits];
        uint16_t count[kMaxCodeLength + 1];
        uint16_t first[kMaxCodeLength + 1];
        uint16_t offset[kMaxCodeLength + 1];
        uint16_t symbols[PC_MAX_HUF + 1];
    };

    [[nodiscard]] bool BuildTable(HuffmanTable& table, const uint8_t* lengths, int n, bool literals = false);
    static void BuildPairs(HuffmanTable& table);
    [[nodiscard]] bool ReadBlockHeader();
    [[nodiscard]] bool ReadDynamicTables();
    [[nodiscard]] bool BuildFixedTables();
    [[nodiscard]] bool Decode();
    [[nodiscard]] bool DecodeStored();
    [[nodiscard]] bool DecodeHuffman();
    int DecodeHuffmanFast(size_t& fill);
    int DecodeSymbol(const HuffmanTable& table);
    int DecodeSlow(const HuffmanTable& table);
    // Fail reports the fault; Stop is for paths that reported already.
    bool Fail(const char* text);
    bool Stop();

    bool Start();
    bool ReadStreamHeader();
    // Pulls more bytes from the source into the input buffer, keeping the
    // last bytes already taken (a stored block hands up to 7 back).
    void TopUp();
    bool NextInputByte(uint8_t& out);
    bool SkipInput(size_t count);
    void Refill()
    {
        if (m_inEnd - m_in < 8 && m_source)
            TopUp();
        if (m_inEnd - m_in >= 8)
        {
            // Whole-word refill: the bytes loaded above the new bit count
            // are the true next input bytes, so loading them again later is
            // harmless.
            uint64_t word;
            std::memcpy(&word, m_in, 8);
            m_bitBuffer |= word << m_bitCount;
            m_in += (63 - m_bitCount) >> 3;
            m_bitCount |= 56;
            return;
        }
        RefillNearEnd();
    }
    void RefillNearEnd();
    uint32_t PeekBits(int n) const { return static_cast<uint32_t>(m_bitBuffer & ((uint64_t(1) << n) - 1)); }
    void DropBits(int n)
    {
        m_bitBuffer >>= n;
        m_bitCount -= n;
    }
    uint32_t GetBits(int n);
    bool InputOverrun() const { return m_bitCount < m_padBits; }

    const uint8_t* m_in = nullptr;
    const uint8_t* m_inEnd = nullptr;
    Source* m_source = nullptr;
    bool m_sourceEnded = false;
    bool m_sourceFailed = false;
    std::unique_ptr<uint8_t[]> m_inputBuffer;
    uint64_t m_bitBuffer = 0;
    int m_bitCount = 0;
    // Zero bits appended past the end of the input; consuming any of them
    // means the data was cut short.
    int m_padBits = 0;

    uint8_t m_method = 0;
    bool m_finalBlock = false;
    bool m_inBlock = false;
    int m_blockType = 0;
    uint32_t m_storedLeft = 0;

    std::unique_ptr<HuffmanTable> m_literals;
    std::unique_ptr<HuffmanTable> m_distances;
    std::unique_ptr<HuffmanTable> m_codeLengths;

    std::unique_ptr<uint8_t[]> m_window;
    size_t m_fill = 0;
    size_t m_readPos = 0;
    bool m_endOfStream = false;
    bool m_failed = false;
};

} // namespace Halvenmark::Core
