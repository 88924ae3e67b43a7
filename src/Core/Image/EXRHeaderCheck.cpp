/*
 * Walks the headers of an OpenEXR file byte by byte, without decoding pixels, and stops at the
 * first rule the file breaks. Walk reads the magic and the version field, then handles either one
 * header or, through WalkParts, a list of them. ReadHeader collects each header's facts in an
 * ImagePart, CheckPart turns those into a chunk count, and CheckOffsetTables compares the total
 * with the bytes left. The methods share one cursor, m_pos, which is moved only after a length
 * check, so it never passes m_size. The first failure leaves its reason in the caller's string and
 * travels up as false.
 */
#include "Core/Image/EXRHeaderCheck.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Halvenmark::Core {

namespace {

// The low byte of the version field is the version number and the bits above it are flags: 0x202
// is version 2 with the tiled flag.
constexpr uint32_t kVersionMask = 0xff;
constexpr uint32_t kVersion = 2;
constexpr uint32_t kTiledFlag = 0x200;
constexpr uint32_t kLongNamesFlag = 0x400;
constexpr uint32_t kDeepFlag = 0x800;
constexpr uint32_t kMultiPartFlag = 0x1000;
constexpr uint32_t kKnownFlags = kTiledFlag | kLongNamesFlag | kDeepFlag | kMultiPartFlag;

// Both lengths leave out the closing zero, so searches for it look one byte further.
constexpr size_t kShortNameLength = 31;
constexpr size_t kLongNameLength = 255;
constexpr uint64_t kOffsetBytes = 8;
// The codec keeps window coordinates this far from the int limits so that
// its own width and offset sums cannot overflow.
constexpr int64_t kMaxCoordinate = std::numeric_limits<int32_t>::max() / 2;

// Scanlines a chunk holds, by compression code; the codec assumes ZIP when
// a header leaves compression out.
constexpr uint32_t kLinesPerChunk[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
// Also an index into kLinesPerChunk, where it selects 16 lines.
constexpr uint8_t kDefaultCompression = 3;

// Value sizes of the attribute types the codec reads field by field: it
// reads these many bytes whatever size the header states, so any other size
// would leave it reading the next attribute from inside a value.
struct FixedSize
{
    const char* type;
    uint32_t size;
};
// Attribute types not listed here pass with any size, unless ReadValue has a rule of its own for
// them.
constexpr FixedSize kFixedSizes[] = {
    {"box2i", 16}, {"box2f", 16}, {"chromaticities", 32}, {"compression", 1}, {"deepImageState", 1},
    {"double", 8}, {"envmap", 1}, {"float", 4}, {"int", 4}, {"keycode", 28}, {"lineOrder", 1},
    {"m33f", 36}, {"m33d", 72}, {"m44f", 64}, {"m44d", 128}, {"rational", 8}, {"tiledesc", 9},
    {"timecode", 8}, {"v2i", 8}, {"v2f", 8}, {"v2d", 16}, {"v3i", 12}, {"v3f", 12}, {"v3d", 24},
};

// A channel list entry after its name: pixel type, linear flag, three
// reserved bytes, x and y sampling.
constexpr uint32_t kChannelFieldBytes = 16;

// These values are compared with the low four bits of tileMode; the high four bits hold the
// rounding direction.
enum LevelMode : uint8_t { kOneLevel = 0, kMipmap = 1, kRipmap = 2 };

struct Window
{
    // The codec's default window when a header has none.
    int32_t minX = 0, minY = 0, maxX = 63, maxY = 63;
};

// What one header says about its image. The initial values stand for attributes the header leaves
// out, and an attribute given twice keeps its last value.
struct ImagePart
{
    Window dataWindow;
    Window displayWindow;
    uint8_t compression = kDefaultCompression;
    bool hasTiles = false;
    uint32_t tileWidth = 0, tileHeight = 0;
    uint8_t tileMode = 0;
    bool hasChunkCount = false;
    int32_t chunkCount = 0;
    std::string type;
};

// Builds a little-endian value from single bytes, so it works at any alignment and on any host: 00
// 02 00 00 gives 0x200. Each byte is widened before its shift, since a byte of 0x80 or more
// shifted by 24 would not fit a signed int. The caller must have checked that four bytes are
// there.
uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Copies the bits rather than converting the number, so FF FF FF FF reads as -1.
int32_t ReadI32(const uint8_t* p)
{
    const uint32_t value = ReadU32(p);
    int32_t result;
    std::memcpy(&result, &value, sizeof(result));
    return result;
}

// Keeps only a pointer to the bytes and a reference to the error string, so both must outlive the
// walker. The cursor is not rewound, which makes a walker good for one walk.
class HeaderWalker
{
public:
    HeaderWalker(const uint8_t* data, size_t size, std::string& error) : m_data(data), m_size(size), m_error(error) {}

    bool Walk()
    {
        // The size test comes first because the two reads that follow touch the first eight bytes.
        if (m_size < 8 || ReadU32(m_data) != EXRHeaderCheck::kMagic)
            return Fail("not an OpenEXR file");
        const uint32_t version = ReadU32(m_data + 4);
        if ((version & kVersionMask) != kVersion)
            return Fail("unsupported file version " + std::to_string(version & kVersionMask));
        const uint32_t flags = version & ~kVersionMask;
        if (flags & ~kKnownFlags)
            return Fail("unknown flags in the version field");
        m_pos = 8;
        // Must be set before any header is read: attribute names, type names and channel names are
        // all measured against it.
        m_maxNameLength = (flags & kLongNamesFlag) ? kLongNameLength : kShortNameLength;
        if (flags & kMultiPartFlag)
        {
            if (flags & kTiledFlag)
                return Fail("a multi-part file cannot carry the tiled flag");
            return WalkParts();
        }
        if (flags & kDeepFlag)
            return Fail("deep data is not supported");
        ImagePart part;
        if (!ReadHeader(part))
            return false;
        // In a single-part file the flag decides whether the image is tiled; in a multi-part file
        // each part's type attribute does.
        const bool tiled = (flags & kTiledFlag) != 0;
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix "deep".
        if (part.type.rfind("deep", 0) == 0)
            return Fail("deep data is not supported");
        uint64_t chunks = 0;
        return CheckPart(part, tiled, chunks) && CheckOffsetTables(chunks);
    }

private:
    // Returns false so that a check can record its reason and leave in one statement.
    bool Fail(const std::string& reason)
    {
        m_error = reason;
        return false;
    }

    // Cannot wrap below zero, because the cursor never passes the end.
    size_t Left() const { return m_size - m_pos; }

    // Headers follow one another until an empty one; the codec reads only
    // the first part's pixels but sizes every part's offset table.
    bool WalkParts()
    {
        uint64_t chunks = 0;
        for (size_t index = 0;; ++index)
        {
            // The next line reads a byte, so one must be left.
            if (Left() == 0)
                return Fail("the header list has no end");
            // A header starts with an attribute name, so a zero byte here is a header without
            // attributes, which closes the list.
            if (m_data[m_pos] == 0)
            {
                ++m_pos;
                if (index == 0)
                    return Fail("a multi-part file without parts");
                return CheckOffsetTables(chunks);
            }
            // A new part on each round, so values from one header do not leak into the next.
            ImagePart part;
            if (!ReadHeader(part))
                return false;
            const bool deep = part.type == "deepscanline" || part.type == "deeptile";
            // Only a deep first part is refused; later deep parts are still walked and counted for
            // their offset tables.
            if (index == 0 && deep)
                return Fail("deep data is not supported");
            const bool tiled = part.type == "tiledimage" || part.type == "deeptile";
            uint64_t partChunks = 0;
            if (!CheckPart(part, tiled, partChunks))
                return false;
            // The tables of all parts follow the last header, so the counts are summed and
            // compared with the file once, at the end of the list.
            chunks += partChunks;
        }
    }

    // A name or type name: at most the file's name length, ended by a zero.
    bool ReadName(std::string& name)
    {
        // The extra byte is for the closing zero: a 31-character name takes 32 bytes. The smaller
        // of the two limits keeps the search inside the file.
        const size_t limit = std::min(Left(), m_maxNameLength + 1);
        const void* end = std::memchr(m_data + m_pos, 0, limit);
        if (!end)
        {
            // Without a zero in reach, either the file ran out or the name is too long; the limit
            // that applied tells which.
            if (limit == Left())
                return Fail("the header has no end");
            return Fail("a name longer than " + std::to_string(m_maxNameLength) + " characters");
        }
        const size_t length = size_t(static_cast<const uint8_t*>(end) - (m_data + m_pos));
        name.assign(reinterpret_cast<const char*>(m_data + m_pos), length);
        m_pos += length + 1;
        return true;
    }

    // Reads attributes until an empty name. Each is a name, a type name, a four-byte size and the
    // value: a compression attribute takes 12 + 12 + 4 + 1 = 29 bytes.
    bool ReadHeader(ImagePart& part)
    {
        for (;;)
        {
            std::string name;
            if (!ReadName(name))
                return false;
            if (name.empty())
                return true;
            std::string type;
            if (!ReadName(type))
                return false;
            if (Left() < 4)
                return Fail("the header has no end");
            const int32_t size = ReadI32(m_data + m_pos);
            m_pos += 4;
            if (size < 0)
                return Fail("attribute " + name + " has a negative size");
            // The sign was tested just before, so the widened size is the true one, and comparing
            // it with the bytes left avoids adding to the cursor first.
            if (uint64_t(size) > Left())
                return Fail("attribute " + name + " runs past the end of the file");
            const uint8_t* value = m_data + m_pos;
            // The cursor moves by the stated size whatever the value holds; ReadValue works on the
            // value alone and never touches the cursor.
            m_pos += size_t(size);
            if (!ReadValue(name, type, value, uint32_t(size), part))
                return false;
        }
    }

    // A wantedSize of 0 accepts any size, as the type attribute needs for its string.
    bool Expect(const std::string& name, const std::string& type, uint32_t size, const char* wantedType,
                uint32_t wantedSize)
    {
        if (type != wantedType)
            return Fail("attribute " + name + " has type " + type);
        if (wantedSize && size != wantedSize)
            return Fail("attribute " + name + " has size " + std::to_string(size));
        return true;
    }

    // Reads 16 bytes unchecked; the caller has already required that size through Expect.
    static Window ReadWindow(const uint8_t* value)
    {
        Window window;
        window.minX = ReadI32(value);
        window.minY = ReadI32(value + 4);
        window.maxX = ReadI32(value + 8);
        window.maxY = ReadI32(value + 12);
        return window;
    }

    // Values the later checks need; values whose readers size a buffer from
    // a count inside the value; and values the codec reads by their layout
    // rather than by their stated size, which must agree with it.
    bool ReadValue(const std::string& name, const std::string& type, const uint8_t* value, uint32_t size, ImagePart& part)
    {
        if (name == "dataWindow" || name == "displayWindow")
        {
            if (!Expect(name, type, size, "box2i", 16))
                return false;
            (name == "dataWindow" ? part.dataWindow : part.displayWindow) = ReadWindow(value);
        }
        else if (name == "compression")
        {
            if (!Expect(name, type, size, "compression", 1))
                return false;
            // The code becomes an index into kLinesPerChunk in CheckPart, so it must stay within
            // the ten entries, 0 to 9.
            if (value[0] >= std::size(kLinesPerChunk))
                return Fail("unknown compression " + std::to_string(value[0]));
            part.compression = value[0];
        }
        else if (name == "tiles")
        {
            if (!Expect(name, type, size, "tiledesc", 9))
                return false;
            // Only stored here. CheckTiles judges the ranges later, and only for parts that turn
            // out to be tiled.
            part.hasTiles = true;
            part.tileWidth = ReadU32(value);
            part.tileHeight = ReadU32(value + 4);
            part.tileMode = value[8];
        }
        else if (name == "chunkCount")
        {
            if (!Expect(name, type, size, "int", 4))
                return false;
            part.hasChunkCount = true;
            part.chunkCount = ReadI32(value);
        }
        else if (name == "type")
        {
            if (!Expect(name, type, size, "string", 0))
                return false;
            // The value has no closing zero, so its length comes from the attribute size.
            part.type.assign(reinterpret_cast<const char*>(value), size);
        }
        else if (type == "chlist")
        {
            if (!CheckChannelList(name, value, size))
                return false;
        }
        else if (type == "floatvector")
        {
            if (size % 4 != 0)
                return Fail("attribute " + name + " has size " + std::to_string(size));
        }
        else if (type == "preview")
        {
            // Width and height, then four bytes a pixel.
            if (size < 8 || uint64_t(ReadU32(value)) * ReadU32(value + 4) * 4 != uint64_t(size) - 8)
                return Fail("attribute " + name + " holds a preview of the wrong size");
        }
        else if (type == "stringvector")
        {
            // Each string is its length, then its bytes.
            for (uint32_t at = 0; at < size;)
            {
                // Subtracting from size cannot wrap, since at never passes it, while at + 4 could
                // overflow near the top of the range.
                if (size - at < 4)
                    return Fail("attribute " + name + " ends inside a string");
                const int32_t length = ReadI32(value + at);
                at += 4;
                // The sign test must come before the cast, which would turn a negative length into
                // a huge one. In an 11-byte value, a 3-byte string takes bytes 0 to 6 and an empty
                // one bytes 7 to 10.
                if (length < 0 || uint32_t(length) > size - at)
                    return Fail("attribute " + name + " holds a string beyond its end");
                at += uint32_t(length);
            }
        }
        // Goes by type, not name, so it also covers attributes the branches above do not mention.
        for (const FixedSize& fixed : kFixedSizes)
            if (type == fixed.type && size != fixed.size)
                return Fail("attribute " + name + " has size " + std::to_string(size));
        return true;
    }

    // The codec reads entries until an empty name, whatever the stated
    // size; the list must end exactly where the value does.
    bool CheckChannelList(const std::string& name, const uint8_t* value, uint32_t size)
    {
        // One channel named R makes a 19-byte list: two bytes of name, 16 of fields and the empty
        // name that ends it.
        for (uint32_t at = 0; at < size;)
        {
            const size_t limit = std::min<size_t>(size - at, m_maxNameLength + 1);
            const void* end = std::memchr(value + at, 0, limit);
            if (!end)
                return Fail("attribute " + name + " holds a channel name without its end");
            const uint32_t length = uint32_t(static_cast<const uint8_t*>(end) - (value + at));
            at += length + 1;
            if (length == 0)
            {
                // Bytes after the empty name would be skipped by this walk but taken by the codec
                // as the next attribute.
                if (at != size)
                    return Fail("attribute " + name + " ends before its size");
                return true;
            }
            if (size - at < kChannelFieldBytes)
                return Fail("attribute " + name + " ends inside a channel");
            at += kChannelFieldBytes;
        }
        // Reached when the value is empty or its last channel fills it exactly, leaving no room
        // for the closing empty name.
        return Fail("attribute " + name + " has no end of list");
    }

    bool CheckWindow(const char* name, const Window& window)
    {
        for (int64_t coordinate : {window.minX, window.minY, window.maxX, window.maxY})
            if (coordinate <= -kMaxCoordinate || coordinate >= kMaxCoordinate)
                return Fail(std::string(name) + " lies out of range");
        // Both corners belong to the window, so 0 to 63 is 64 pixels. The sums are in 64 bits
        // because the difference of two int coordinates may not fit an int.
        const int64_t width = int64_t(window.maxX) - window.minX + 1;
        const int64_t height = int64_t(window.maxY) - window.minY + 1;
        if (width <= 0 || height <= 0)
            return Fail(std::string(name) + " is empty");
        if (width > EXRHeaderCheck::kMaxDimension || height > EXRHeaderCheck::kMaxDimension)
            return Fail(std::string(name) + " of " + std::to_string(width) + " x " + std::to_string(height) +
                        " is larger than " + std::to_string(EXRHeaderCheck::kMaxDimension) + " pixels a side");
        return true;
    }

    // Turns a checked header into its number of chunks. The windows are tested first, since the
    // narrowing below and the tile counts rely on sides between 1 and kMaxDimension.
    bool CheckPart(const ImagePart& part, bool tiled, uint64_t& chunks)
    {
        if (!CheckWindow("displayWindow", part.displayWindow) || !CheckWindow("dataWindow", part.dataWindow))
            return false;
        const uint32_t width = uint32_t(int64_t(part.dataWindow.maxX) - part.dataWindow.minX + 1);
        const uint32_t height = uint32_t(int64_t(part.dataWindow.maxY) - part.dataWindow.minY + 1);
        if (tiled)
        {
            if (!part.hasTiles)
                return Fail("a tiled image without tile description");
            if (!CheckTiles(part))
                return false;
            chunks = TileCount(part, width, height);
        }
        else
        {
            const uint32_t lines = kLinesPerChunk[part.compression];
            // Rounds up so that a partly filled last chunk counts: 100 lines at 16 a chunk give
            // 115 / 16 = 7.
            chunks = (height + lines - 1) / lines;
        }
        if (part.hasChunkCount)
        {
            if (part.chunkCount < 0)
                return Fail("chunkCount is negative");
            // Takes the larger of the computed and the stated count, so a small chunkCount cannot
            // hide the table the window implies, and a large one has to fit the file too.
            chunks = std::max(chunks, uint64_t(part.chunkCount));
        }
        return true;
    }

    // Must pass before TileCount runs, because LevelTiles divides by the tile sides and a zero
    // would stop the program.
    bool CheckTiles(const ImagePart& part)
    {
        const uint32_t limit = EXRHeaderCheck::kMaxTileDimension;
        if (part.tileWidth == 0 || part.tileHeight == 0 || part.tileWidth > limit || part.tileHeight > limit)
            return Fail("tiles of " + std::to_string(part.tileWidth) + " x " + std::to_string(part.tileHeight) +
                        " are out of range");
        // A mode byte of 0x11 is a mipmap that rounds up: 1 in the low half for the levels, 1 in
        // the high half for the rounding.
        if ((part.tileMode & 0x0f) > kRipmap || (part.tileMode >> 4) > 1)
            return Fail("unknown tile level mode " + std::to_string(part.tileMode));
        return true;
    }

    // Counts the halvings from size down to one pixel, plus the full level. A size of 100 gives 7
    // levels rounding down (64 is the power below) and 8 rounding up (128 is the power above). The
    // size must be at least 1.
    static uint32_t LevelCount(uint32_t size, bool roundUp)
    {
        uint32_t log = 0;
        while ((uint64_t(1) << (log + 1)) <= size)
            ++log;
        if (roundUp && (uint64_t(1) << log) < size)
            ++log;
        return log + 1;
    }

    // Tiles along one side of one level. For size 100 at level 3 the step is 8, so the level is 12
    // pixels rounding down or 13 rounding up; with tiles of 4 that makes 3 or 4 tiles.
    static uint64_t LevelTiles(uint32_t size, uint32_t level, bool roundUp, uint32_t tile)
    {
        const uint64_t step = uint64_t(1) << level;
        uint64_t levelSize = size / step;
        if (roundUp && levelSize * step < size)
            ++levelSize;
        // In a mipmap the shorter side reaches zero before the longer one is done, yet each level
        // keeps at least one pixel: a side of 4 at level 5 is 4 / 32 = 0, raised to 1.
        levelSize = std::max<uint64_t>(levelSize, 1);
        return (levelSize + tile - 1) / tile;
    }

    // Tiles in every level, as the codec counts them for its offset table.
    static uint64_t TileCount(const ImagePart& part, uint32_t width, uint32_t height)
    {
        const uint8_t mode = part.tileMode & 0x0f;
        const bool roundUp = (part.tileMode >> 4) == 1;
        // Level 0 has a step of 1, so the rounding direction makes no difference here.
        if (mode == kOneLevel)
            return LevelTiles(width, 0, roundUp, part.tileWidth) * LevelTiles(height, 0, roundUp, part.tileHeight);
        if (mode == kMipmap)
        {
            uint64_t count = 0;
            // The longer side sets the number of levels. A 64 x 32 image with 32 x 32 tiles,
            // rounding down, has 7 levels: 2 tiles in the first and 1 in each of the other six, 8
            // in all.
            const uint32_t levels = LevelCount(std::max(width, height), roundUp);
            for (uint32_t level = 0; level < levels; ++level)
                count += LevelTiles(width, level, roundUp, part.tileWidth) *
                         LevelTiles(height, level, roundUp, part.tileHeight);
            return count;
        }
        // A ripmap pairs each width level with each height level, so the total is the product of
        // the two sums. The same 64 x 32 image gives 8 columns and 6 rows, 48 tiles.
        uint64_t columns = 0, rows = 0;
        for (uint32_t level = 0; level < LevelCount(width, roundUp); ++level)
            columns += LevelTiles(width, level, roundUp, part.tileWidth);
        for (uint32_t level = 0; level < LevelCount(height, roundUp); ++level)
            rows += LevelTiles(height, level, roundUp, part.tileHeight);
        return columns * rows;
    }

    // Each chunk has an eight-byte offset after the headers; a table the
    // rest of the file cannot hold is never a real one.
    bool CheckOffsetTables(uint64_t chunks)
    {
        // Divides the bytes left instead of multiplying the count, which avoids an overflow. 100
        // chunks need 800 bytes after the headers.
        if (chunks > Left() / kOffsetBytes)
            return Fail("an offset table of " + std::to_string(chunks) + " chunks does not fit in the file");
        return true;
    }

    const uint8_t* m_data;
    size_t m_size;
    std::string& m_error;
    size_t m_pos = 0;
    size_t m_maxNameLength = kShortNameLength;
};

} // namespace

// Null data counts as an empty file, so it fails the first size test instead of being read.
bool EXRHeaderCheck::Check(const uint8_t* data, size_t size, std::string& error)
{
    if (!data)
        size = 0;
    return HeaderWalker(data, size, error).Walk();
}

} // namespace Halvenmark::Core
