#include "Core/Image/PNGInflater.h"

#include "Base/LogMessage.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Halvenmark::Core {

namespace {

// History a back-reference may reach.
constexpr size_t kHistory = 32768;
// Bytes produced per decoding call on top of the history; larger chunks make
// the history move rarer.
constexpr size_t kChunk = 256 * 1024;
constexpr size_t kDecodeLimit = kHistory + kChunk;
// A match started just below the limit may run 258 bytes past it, and match
// copies write in 8-byte steps that may overshoot by 7 more.
constexpr size_t kWindowCapacity = kDecodeLimit + 258 + 16;

constexpr int kEndOfBlock = 256;
constexpr int kLiteralCodes = 288;
constexpr int kDistanceCodes = 32;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The order in which a dynamic block lists the code-length code lengths.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

uint32_t ReverseBits(uint32_t code, int length)
{
    uint32_t r = 0;
    for (int i = 0; i < length; ++i)
    {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

// Repeats the `length` bytes that start `distance` bytes before `dst`. The
// window keeps slack past its decode limit, so the wide copy may write up
// to 7 bytes beyond `length`.
void CopyBackReference(uint8_t* dst, size_t distance, size_t length)
{
    const uint8_t* src = dst - distance;
    if (distance >= 8)
    {
        // Every 8-byte step reads bytes that are already final.
        for (size_t done = 0; done < length; done += 8)
            std::memcpy(dst + done, src + done, 8);
    }
    else if (distance == 1)
    {
        std::memset(dst, *src, length);
    }
    else
    {
        for (size_t k = 0; k < length; ++k)
            dst[k] = src[k];
    }
}

} // namespace

PNGInflater::PNGInflater() = default;
PNGInflater::~PNGInflater() = default;

bool PNGInflater::Fail(const char* text)
{
    // A source that failed has said why; the inflater's view of it (data
    // ending early) would only repeat that.
    if (!m_failed && !m_sourceFailed)
        HM_ERROR() << "PNGInflater: " << text;
    return Stop();
}

bool PNGInflater::Stop()
{
    m_failed = true;
    m_endOfStream = true;
    return false;
}

bool PNGInflater::Begin(const uint8_t* data, size_t size)
{
    m_source = nullptr;
    m_in = data;
    m_inEnd = data + size;
    return Start();
}

bool PNGInflater::Begin(Source& source)
{
    m_source = &source;
    if (!m_inputBuffer)
    {
        m_inputBuffer.reset(new (std::nothrow) uint8_t[kInputCapacity]);
        if (!m_inputBuffer)
        {
            m_source = nullptr;
            return Fail("out of memory");
        }
    }
    m_in = m_inputBuffer.get();
    m_inEnd = m_in;
    return Start();
}

bool PNGInflater::Start()
{
    m_sourceEnded = false;
    m_sourceFailed = false;
    m_bitBuffer = 0;
    m_bitCount = 0;
    m_padBits = 0;
    m_finalBlock = false;
    m_inBlock = false;
    m_fill = 0;
    m_readPos = 0;
    m_endOfStream = false;
    m_failed = false;

    if (!m_window)
    {
        m_window.reset(new (std::nothrow) uint8_t[kWindowCapacity]);
        m_literals.reset(new (std::nothrow) HuffmanTable);
        m_distances.reset(new (std::nothrow) HuffmanTable);
        m_codeLengths.reset(new (std::nothrow) HuffmanTable);
        if (!m_window || !m_literals || !m_distances || !m_codeLengths)
        {
            m_window.reset();
            return Fail("out of memory");
        }
    }
    return ReadStreamHeader();
}

void PNGInflater::TopUp()
{
    if (m_sourceEnded)
        return;
    uint8_t* const buffer = m_inputBuffer.get();
    const size_t keep = std::min<size_t>(m_in - buffer, kInputKeep);
    const size_t unread = static_cast<size_t>(m_inEnd - m_in);
    std::memmove(buffer, m_in - keep, keep + unread);
    m_in = buffer + keep;
    m_inEnd = m_in + unread;
    // Small pieces (a file may cut its data into chunks of a few bytes) are
    // gathered until a whole word can be loaded.
    while (m_inEnd - m_in < 8)
    {
        size_t produced = 0;
        const size_t room = kInputCapacity - static_cast<size_t>(m_inEnd - buffer);
        if (!m_source->Supply(buffer + (m_inEnd - buffer), room, produced))
        {
            m_sourceFailed = true;
            m_sourceEnded = true;
            return;
        }
        if (produced == 0)
        {
            m_sourceEnded = true;
            return;
        }
        m_inEnd += produced;
    }
}

bool PNGInflater::NextInputByte(uint8_t& out)
{
    if (m_in == m_inEnd && m_source)
        TopUp();
    if (m_in == m_inEnd)
        return false;
    out = *m_in++;
    return true;
}

bool PNGInflater::SkipInput(size_t count)
{
    uint8_t ignored;
    for (size_t i = 0; i < count; ++i)
        if (!NextInputByte(ignored))
            return false;
    return true;
}

bool PNGInflater::ReadStreamHeader()
{
    uint8_t method = 0;
    if (!NextInputByte(method))
        return Fail("compressed data ends in its header");

    if ((method & 0x0F) == 8)
    {
        uint8_t flags = 0;
        if (!NextInputByte(flags))
            return Fail("compressed data ends in its header");
        // A preset dictionary is named by its checksum; its contents are not
        // in the file, so references into it fail as beyond the window.
        if ((flags & 0x20) && !SkipInput(4))
            return Fail("compressed data ends in its header");
    }
    else if (method == 31)
    {
        // gzip member header: ID2, CM, FLG, MTIME(4), XFL, OS, then the
        // optional fields in the order their flags are defined.
        uint8_t id2 = 0, cm = 0, flags = 0;
        if (!NextInputByte(id2) || !NextInputByte(cm) || !NextInputByte(flags) || !SkipInput(6))
            return Fail("compressed data ends in its header");
        if (flags & 0x04)
        {
            uint8_t lo = 0, hi = 0;
            if (!NextInputByte(lo) || !NextInputByte(hi) || !SkipInput(size_t(lo) | (size_t(hi) << 8)))
                return Fail("compressed data ends in its header");
        }
        for (uint8_t textFlag : {uint8_t(0x08), uint8_t(0x10)})
        {
            if (!(flags & textFlag))
                continue;
            uint8_t c = 1;
            while (c != 0)
                if (!NextInputByte(c))
                    return Fail("compressed data ends in its header");
        }
        if ((flags & 0x02) && !SkipInput(2))
            return Fail("compressed data ends in its header");
        method = 0x78;
    }
    else
    {
        return Fail("unsupported compression method");
    }
    m_method = method;
    return true;
}

void PNGInflater::RefillNearEnd()
{
    while (m_bitCount <= 56)
    {
        uint64_t byte = 0;
        if (m_in < m_inEnd)
            byte = *m_in++;
        else
            m_padBits += 8;
        m_bitBuffer |= byte << m_bitCount;
        m_bitCount += 8;
    }
}

uint32_t PNGInflater::GetBits(int n)
{
    if (m_bitCount < n)
        Refill();
    const uint32_t v = PeekBits(n);
    DropBits(n);
    return v;
}

bool PNGInflater::BuildTable(HuffmanTable& table, const uint8_t* lengths, int n, bool literals)
{
    std::memset(table.count, 0, sizeof(table.count));
    for (int i = 0; i < n; ++i)
        ++table.count[lengths[i]];
    table.count[0] = 0;

    // An over-subscribed set would give two symbols the same code.
    int left = 1;
    for (int len = 1; len <= kMaxCodeLength; ++len)
    {
        left = (left << 1) - table.count[len];
        if (left < 0)
            return Fail("over-subscribed Huffman code");
    }

    // The first code of length 1 is 0; of length n, (first(n-1) + count(n-1)) * 2.
    // Symbols are listed by length, ascending within a length.
    uint16_t offset = 0;
    for (int len = 1; len <= kMaxCodeLength; ++len)
    {
        table.first[len] = len == 1 ? 0 : static_cast<uint16_t>((table.first[len - 1] + table.count[len - 1]) << 1);
        table.offset[len] = offset;
        offset = static_cast<uint16_t>(offset + table.count[len]);
    }

    uint16_t next[kMaxCodeLength + 1];
    std::memcpy(next, table.offset, sizeof(next));
    std::memset(table.fast, 0, sizeof(table.fast));
    for (int sym = 0; sym < n; ++sym)
    {
        const int len = lengths[sym];
        if (len == 0)
            continue;
        const uint16_t index = next[len]++;
        table.symbols[index] = static_cast<uint16_t>(sym);
        if (len > kTableBits)
            continue;
        const uint32_t canonical = table.first[len] + (index - table.offset[len]);
        const uint32_t entry = (uint32_t(sym) << kEntrySymbolShift) | uint32_t(len);
        for (uint32_t r = ReverseBits(canonical, len); r < (1u << kTableBits); r += 1u << len)
            table.fast[r] = entry;
    }
    if (literals)
        BuildPairs(table);
    return true;
}

void PNGInflater::BuildPairs(HuffmanTable& table)
{
    // A literal's code is followed by the bits of the next code; when that
    // code is a literal too and both fit the index, one lookup gives both.
    // The second code's entry is found from the bits after the first alone:
    // a code no longer than those bits does not depend on the rest.
    for (uint32_t r = 0; r < (1u << kTableBits); ++r)
    {
        const uint32_t first = table.fast[r];
        const uint32_t firstLength = first & kEntryLengthMask;
        const uint32_t firstSymbol = first >> kEntrySymbolShift;
        if (first == 0 || firstSymbol >= kEndOfBlock)
        {
            table.pairs[r] = 0;
            continue;
        }
        uint32_t pair = firstLength | (1u << kPairCountShift) | (firstSymbol << 8);
        const uint32_t second = table.fast[r >> firstLength];
        const uint32_t secondLength = second & kEntryLengthMask;
        const uint32_t secondSymbol = second >> kEntrySymbolShift;
        if (second != 0 && secondSymbol < kEndOfBlock && firstLength + secondLength <= uint32_t(kTableBits))
            pair = (firstLength + secondLength) | (2u << kPairCountShift) | (firstSymbol << 8) | (secondSymbol << 16);
        table.pairs[r] = pair;
    }
}

int PNGInflater::DecodeSlow(const HuffmanTable& table)
{
    uint32_t code = 0;
    for (int len = 1; len <= kMaxCodeLength; ++len)
    {
        code = (code << 1) | static_cast<uint32_t>((m_bitBuffer >> (len - 1)) & 1);
        const uint32_t index = code - table.first[len];
        if (index < table.count[len])
        {
            DropBits(len);
            return table.symbols[table.offset[len] + index];
        }
    }
    return -1;
}

inline int PNGInflater::DecodeSymbol(const HuffmanTable& table)
{
    const uint32_t entry = table.fast[PeekBits(kTableBits)];
    if (entry != 0)
    {
        DropBits(static_cast<int>(entry & kEntryLengthMask));
        return static_cast<int>(entry >> kEntrySymbolShift);
    }
    return DecodeSlow(table);
}

bool PNGInflater::BuildFixedTables()
{
    uint8_t lengths[kLiteralCodes];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    if (!BuildTable(*m_literals, lengths, kLiteralCodes, true))
        return false;
    std::memset(lengths, 5, kDistanceCodes);
    return BuildTable(*m_distances, lengths, kDistanceCodes);
}

bool PNGInflater::ReadDynamicTables()
{
    Refill();
    const int literalCount = static_cast<int>(GetBits(5)) + 257;
    const int distanceCount = static_cast<int>(GetBits(5)) + 1;
    const int codeLengthCount = static_cast<int>(GetBits(4)) + 4;

    uint8_t codeLengthLengths[19] = {};
    for (int i = 0; i < codeLengthCount; ++i)
        codeLengthLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(GetBits(3));
    if (!BuildTable(*m_codeLengths, codeLengthLengths, 19))
        return false;

    // Both alphabets' lengths form one sequence: a repeat may cross from the
    // literal/length lengths into the distance lengths.
    const int total = literalCount + distanceCount;
    if (total > PC_MAX_HUF)
    {
        HM_REPORT(Assert, "(i+m_h1) < PC_MAX_HUF") << "PNGInflater: distance lengths reach past the table";
        return Stop();
    }
    uint8_t lengths[PC_MAX_HUF] = {};
    int i = 0;
    while (i < total)
    {
        Refill();
        if (InputOverrun())
            return Fail("compressed data ends early");
        const int sym = DecodeSymbol(*m_codeLengths);
        int repeat = 1;
        uint8_t value = 0;
        if (sym < 0)
            return Fail("invalid Huffman code");
        if (sym < 16)
        {
            value = static_cast<uint8_t>(sym);
        }
        else if (sym == 16)
        {
            if (i == 0)
                return Fail("length repeat without a previous length");
            value = lengths[i - 1];
            repeat = 3 + static_cast<int>(GetBits(2));
        }
        else if (sym == 17)
        {
            repeat = 3 + static_cast<int>(GetBits(3));
        }
        else
        {
            repeat = 11 + static_cast<int>(GetBits(7));
        }
        // A repeat may overshoot the declared count (the extra lengths are
        // ignored) but never the table.
        if (i + repeat > PC_MAX_HUF)
        {
            HM_REPORT(Assert, "i < PC_MAX_HUF") << "PNGInflater: code lengths repeat past the table";
            return Stop();
        }
        std::memset(lengths + i, value, static_cast<size_t>(repeat));
        i += repeat;
    }
    if (lengths[kEndOfBlock] == 0)
        return Fail("block has no end-of-block code");
    if (!BuildTable(*m_literals, lengths, literalCount, true))
        return false;
    return BuildTable(*m_distances, lengths + literalCount, distanceCount);
}

bool PNGInflater::ReadBlockHeader()
{
    Refill();
    m_finalBlock = GetBits(1) != 0;
    m_blockType = static_cast<int>(GetBits(2));
    switch (m_blockType)
    {
    case 0:
    {
        // Drop to the byte boundary and hand the whole bytes still buffered
        // back to the input, so the stored bytes are copied straight from it.
        DropBits(m_bitCount & 7);
        if (InputOverrun())
            return Fail("compressed data ends early");
        m_in -= (m_bitCount - m_padBits) >> 3;
        m_bitBuffer = 0;
        m_bitCount = 0;
        m_padBits = 0;
        if (m_inEnd - m_in < 4 && m_source)
            TopUp();
        if (m_inEnd - m_in < 4)
            return Fail("compressed data ends early");
        // The one's complement of the length is not checked.
        m_storedLeft = uint32_t(m_in[0]) | (uint32_t(m_in[1]) << 8);
        m_in += 4;
        break;
    }
    case 1:
        if (!BuildFixedTables())
            return false;
        break;
    case 2:
        if (!ReadDynamicTables())
            return false;
        break;
    default:
        return Fail("block of the reserved type 3");
    }
    if (InputOverrun())
        return Fail("compressed data ends early");
    m_inBlock = true;
    return true;
}

bool PNGInflater::DecodeStored()
{
    const size_t space = kDecodeLimit - m_fill;
    size_t n = std::min<size_t>(space, m_storedLeft);
    m_storedLeft -= static_cast<uint32_t>(n);
    while (n > 0)
    {
        if (m_in == m_inEnd && m_source)
            TopUp();
        const size_t available = std::min(n, static_cast<size_t>(m_inEnd - m_in));
        if (available == 0)
            return Fail("compressed data ends early");
        std::memcpy(m_window.get() + m_fill, m_in, available);
        m_in += available;
        m_fill += available;
        n -= available;
    }
    if (m_storedLeft == 0)
        m_inBlock = false;
    return true;
}

// The bulk of a block: while a whole word of input is at hand, the bit
// buffer, the input position and the output fill live in locals. The window
// is bytes, and a store through a byte pointer may change any member as far
// as the compiler knows, so members would be reloaded after every byte.
// After a refill at least 56 bits are at hand, enough for a length code, its
// extra bits, a distance code and its extra bits (15 + 5 + 15 + 13), or for
// two literals. Returns 1 to go on in the careful loop, 0 at the end of the
// block, -1 after a reported fault.
int PNGInflater::DecodeHuffmanFast(size_t& fillInOut)
{
    uint8_t* const out = m_window.get();
    const HuffmanTable& literals = *m_literals;
    const HuffmanTable& distances = *m_distances;
    const uint8_t* in = m_in;
    const uint8_t* const inEnd = m_inEnd;
    uint64_t bits = m_bitBuffer;
    int count = m_bitCount;
    size_t fill = fillInOut;
    const char* fault = nullptr;
    int result = 1;

    auto drop = [&](int n) {
        bits >>= n;
        count -= n;
    };
    auto decode = [&](const HuffmanTable& table) -> int {
        const uint32_t entry = table.fast[bits & ((1u << kTableBits) - 1)];
        if (entry != 0)
        {
            drop(static_cast<int>(entry & kEntryLengthMask));
            return static_cast<int>(entry >> kEntrySymbolShift);
        }
        uint32_t code = 0;
        for (int len = 1; len <= kMaxCodeLength; ++len)
        {
            code = (code << 1) | static_cast<uint32_t>((bits >> (len - 1)) & 1);
            const uint32_t index = code - table.first[len];
            if (index < table.count[len])
            {
                drop(len);
                return table.symbols[table.offset[len] + index];
            }
        }
        return -1;
    };

    while (fill < kDecodeLimit && inEnd - in >= 8)
    {
        uint64_t word;
        std::memcpy(&word, in, 8);
        bits |= word << count;
        in += (63 - count) >> 3;
        count |= 56;

        // A run of literals with short codes goes on without refills for as
        // long as the bits at hand hold a whole table index, one or two
        // literals a lookup. Both bytes are stored either way (the window
        // has slack past its limit); the second only counts when decoded.
        uint32_t pair = literals.pairs[bits & ((1u << kTableBits) - 1)];
        if (pair & kPairCountMask)
        {
            do
            {
                drop(static_cast<int>(pair & kEntryLengthMask));
                const uint16_t both = static_cast<uint16_t>(pair >> 8);
                std::memcpy(out + fill, &both, 2);
                fill += (pair >> kPairCountShift) & 3;
                pair = literals.pairs[bits & ((1u << kTableBits) - 1)];
            } while (count >= kTableBits && fill < kDecodeLimit && (pair & kPairCountMask));
            continue;
        }
        int sym = decode(literals);
        if (sym < 0)
        {
            fault = "invalid Huffman code";
            break;
        }
        if (sym < kEndOfBlock)
        {
            // A literal with a code longer than the table.
            out[fill++] = static_cast<uint8_t>(sym);
            continue;
        }
        if (sym == kEndOfBlock)
        {
            result = 0;
            break;
        }
        sym -= 257;
        if (sym >= 29)
        {
            fault = "invalid length code";
            break;
        }
        const size_t length = kLengthBase[sym] + (bits & ((uint64_t(1) << kLengthExtra[sym]) - 1));
        drop(kLengthExtra[sym]);
        const int dsym = decode(distances);
        if (dsym < 0 || dsym >= 30)
        {
            fault = "invalid distance code";
            break;
        }
        const size_t distance = kDistanceBase[dsym] + (bits & ((uint64_t(1) << kDistanceExtra[dsym]) - 1));
        drop(kDistanceExtra[dsym]);
        if (distance > fill)
        {
            fault = "back-reference beyond the window";
            break;
        }
        CopyBackReference(out + fill, distance, length);
        fill += length;
    }

    m_in = in;
    m_bitBuffer = bits;
    m_bitCount = count;
    m_fill = fillInOut = fill;
    if (fault)
    {
        Fail(fault);
        return -1;
    }
    if (result == 0)
        m_inBlock = false;
    return result;
}

bool PNGInflater::DecodeHuffman()
{
    uint8_t* const out = m_window.get();
    size_t fill = m_fill;
    const HuffmanTable& literals = *m_literals;
    const HuffmanTable& distances = *m_distances;
    while (fill < kDecodeLimit)
    {
        if (m_inEnd - m_in >= 8)
        {
            const int fast = DecodeHuffmanFast(fill);
            if (fast < 0)
                return false;
            if (fast == 0)
                break;
            if (fill >= kDecodeLimit)
                break;
        }
        Refill();
        if (InputOverrun())
        {
            m_fill = fill;
            return Fail("compressed data ends early");
        }
        int sym = DecodeSymbol(literals);
        if (sym < kEndOfBlock)
        {
            if (sym < 0)
            {
                m_fill = fill;
                return Fail("invalid Huffman code");
            }
            out[fill++] = static_cast<uint8_t>(sym);
            continue;
        }
        if (sym == kEndOfBlock)
        {
            m_inBlock = false;
            break;
        }
        sym -= 257;
        if (sym >= 29)
        {
            m_fill = fill;
            return Fail("invalid length code");
        }
        const size_t length = kLengthBase[sym] + PeekBits(kLengthExtra[sym]);
        DropBits(kLengthExtra[sym]);
        const int dsym = DecodeSymbol(distances);
        if (dsym < 0 || dsym >= 30)
        {
            m_fill = fill;
            return Fail("invalid distance code");
        }
        const size_t distance = kDistanceBase[dsym] + PeekBits(kDistanceExtra[dsym]);
        DropBits(kDistanceExtra[dsym]);
        if (distance > fill)
        {
            m_fill = fill;
            return Fail("back-reference beyond the window");
        }
        CopyBackReference(out + fill, distance, length);
        fill += length;
    }
    m_fill = fill;
    if (InputOverrun())
        return Fail("compressed data ends early");
    return true;
}

bool PNGInflater::Decode()
{
    if (m_fill > kHistory)
    {
        // Every byte has been read by now; keep only the reachable history.
        std::memmove(m_window.get(), m_window.get() + m_fill - kHistory, kHistory);
        m_fill = kHistory;
        m_readPos = kHistory;
    }
    while (m_fill < kDecodeLimit)
    {
        if (!m_inBlock)
        {
            if (m_finalBlock)
            {
                m_endOfStream = true;
                return true;
            }
            if (!ReadBlockHeader())
                return false;
        }
        const bool ok = m_blockType == 0 ? DecodeStored() : DecodeHuffman();
        if (!ok)
            return false;
    }
    return true;
}

bool PNGInflater::Read(uint8_t* destination, size_t count)
{
    while (count > 0)
    {
        const size_t available = m_fill - m_readPos;
        if (available > 0)
        {
            const size_t n = std::min(available, count);
            std::memcpy(destination, m_window.get() + m_readPos, n);
            m_readPos += n;
            destination += n;
            count -= n;
            continue;
        }
        if (m_endOfStream || m_failed || !m_window)
            break;
        if (!Decode())
            return false;
    }
    if (count > 0)
        return Fail("data ends before the image is complete");
    return true;
}

} // namespace Halvenmark::Core
