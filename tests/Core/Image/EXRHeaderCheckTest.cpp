/*
 * Builds OpenEXR files in memory and checks that EXRHeaderCheck accepts sound headers and refuses
 * broken ones with an exact reason, and that EXRLoader follows its verdict. HeaderWriter puts
 * headers together byte by byte, including values the OpenEXR library would not write, while
 * ScanlineFile(), TiledFile() and MultiPartFile() let the library write the files. Pixels supplies
 * both the image written and the values expected after loading. Reasons are compared as whole
 * strings, so a change of wording in the checker has to be made here too.
 */
#include "Core/Image/EXRHeaderCheck.h"

#include "Core/Image/EXRLoader.h"
#include "Core/File/MemStream.h"
#include "Core/Image/ExrTestSupport.h"
#include "TestSupport/ReportCapture.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfTiledOutputFile.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Halvenmark::Core {
namespace {

using Bytes = std::vector<uint8_t>;

// Flag bits of the OpenEXR version field. They sit above the low byte, which holds the version
// number, and may be combined.
constexpr uint32_t kTiled = 0x200;
constexpr uint32_t kLongNames = 0x400;
constexpr uint32_t kDeep = 0x800;
constexpr uint32_t kMultiPart = 0x1000;

// Writes the low byte first, as OpenEXR stores integers, whatever the byte order of the machine:
// 0x200 becomes 00 02 00 00.
void PutU32(Bytes& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

// For names and types, which end at a zero byte. String values use Text() instead.
void PutString(Bytes& bytes, const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
}

// Both corners are inclusive: Box(0, 0, 3, 1) is 4 pixels wide and 2 high. The value takes 16
// bytes.
Bytes Box(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY)
{
    Bytes value;
    for (int32_t v : {minX, minY, maxX, maxY})
        PutU32(value, uint32_t(v));
    return value;
}

// Nine bytes. The low half of the mode byte selects one level (0), mipmap (1) or ripmap (2); the
// high half selects the rounding, where 0 rounds down.
Bytes TileDescription(uint32_t width, uint32_t height, uint8_t mode)
{
    Bytes value;
    PutU32(value, width);
    PutU32(value, height);
    value.push_back(mode);
    return value;
}

// Also used for float attributes by passing the bit pattern: 0x3f800000 is 1.0.
Bytes Int(int32_t v)
{
    Bytes value;
    PutU32(value, uint32_t(v));
    return value;
}

// No closing zero, because the attribute's size gives the length of the text.
Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Writes headers byte by byte, so a test can state any value or size.
class HeaderWriter
{
public:
    // A file starts with the magic number and the version field, here version 2 combined with the
    // flags. Header attributes follow at once, so the other methods simply append in call order.
    explicit HeaderWriter(uint32_t flags)
    {
        PutU32(bytes, EXRHeaderCheck::kMagic);
        PutU32(bytes, 2 | flags);
    }

    // States the true size of the value.
    HeaderWriter& Attribute(const std::string& name, const std::string& type, const Bytes& value)
    {
        return Attribute(name, type, int32_t(value.size()), value);
    }
    // Lets the stated size differ from the bytes that follow, or be negative. The layout is the
    // name, the type, a four-byte size and the value.
    HeaderWriter& Attribute(const std::string& name, const std::string& type, int32_t size, const Bytes& value)
    {
        PutString(bytes, name);
        PutString(bytes, type);
        PutU32(bytes, uint32_t(size));
        bytes.insert(bytes.end(), value.begin(), value.end());
        // Returns the writer so that a case can be written as one chain of calls.
        return *this;
    }
    // The attributes every image header carries, with a data window of the
    // given box; no compression, so one scanline a chunk.
    HeaderWriter& ImageAttributes(const Bytes& dataWindow = Box(0, 0, 3, 1))
    {
        // One channel takes 2 bytes of name and 16 of fields, and a zero byte closes the list, 19
        // bytes in all.
        Bytes channels;
        PutString(channels, "R");
        PutU32(channels, 2);             // FLOAT
        channels.insert(channels.end(), 4, 0); // linear flag, reserved
        // Sampling of 1 in x and then in y: a value for each pixel.
        PutU32(channels, 1);
        PutU32(channels, 1);
        // An empty channel name ends the list.
        channels.push_back(0);
        Attribute("channels", "chlist", channels);
        Attribute("compression", "compression", Bytes{0});
        Attribute("dataWindow", "box2i", dataWindow);
        // Stays at 4 x 2 whatever data window is passed, so a case that needs another display
        // window adds a second attribute of that name.
        Attribute("displayWindow", "box2i", Box(0, 0, 3, 1));
        Attribute("lineOrder", "lineOrder", Bytes{0});
        Attribute("pixelAspectRatio", "float", Int(0x3f800000));
        Attribute("screenWindowCenter", "v2f", Bytes(8, 0));
        Attribute("screenWindowWidth", "float", Int(0x3f800000));
        return *this;
    }
    // A zero byte where a name should start ends the header. In a multi-part file each part's
    // header ends this way, and one more End() closes the list of headers.
    HeaderWriter& End()
    {
        bytes.push_back(0);
        return *this;
    }
    // Room for the offsets of the given number of chunks.
    HeaderWriter& Offsets(size_t chunks)
    {
        // Each offset takes 8 bytes. They are all zero, and the well-formed cases still pass, so
        // the check asks for room in the file and not for usable offsets.
        bytes.insert(bytes.end(), chunks * 8, 0);
        return *this;
    }

    // Public, so that the case tables can take the finished bytes from a temporary writer at the
    // end of its chain.
    Bytes bytes;
};

using TestSupport::VectorOutput;

// Neither side is a multiple of the 8 x 4 tiles used below, so the last tile column and row are
// only partly filled. Rounding up and rounding down also give different level sizes.
constexpr int kWidth = 37;
constexpr int kHeight = 21;

// A kWidth x kHeight image of one FLOAT channel "R" holding x + 100 * y,
// its data window moved to (-3, 5).
Imf::Header ImageHeader(Imf::Compression compression)
{
    Imf::Header header(kWidth, kHeight);
    // The maximum corner is inclusive, so the window runs from (-3, 5) to (33, 25). The
    // constructor's display window still starts at the origin, which makes the two windows differ.
    header.dataWindow() = Imath::Box2i(Imath::V2i(-3, 5), Imath::V2i(-3 + kWidth - 1, 5 + kHeight - 1));
    header.compression() = compression;
    header.channels().insert("R", Imf::Channel(Imf::FLOAT));
    return header;
}

// The frame buffer keeps a raw pointer into values. The object must therefore outlive the writing,
// and a copy's frame would still point at the original's pixels.
struct Pixels
{
    Pixels()
    {
        // The width is below 100, so each pixel has its own value and a shifted or swapped row
        // shows up in the comparison.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                values[size_t(y * kWidth + x)] = float(x + 100 * y);
        // The frame buffer is addressed in data-window coordinates.
        char* base = reinterpret_cast<char*>(values.data()) - (-3 * 4) - 5 * kWidth * 4;
        // Strides are 4 bytes a pixel and 37 * 4 = 148 bytes a row. The library adds x * 4 + y *
        // 148 to base, so pixel (-3, 5) lands exactly on values[0].
        frame.insert("R", Imf::Slice(Imf::FLOAT, base, 4, size_t(kWidth) * 4));
    }
    std::vector<float> values = std::vector<float>(size_t(kWidth * kHeight));
    Imf::FrameBuffer frame;
};

Bytes ScanlineFile(Imf::Compression compression)
{
    VectorOutput out;
    Pixels pixels;
    Imf::OutputFile file(out, ImageHeader(compression));
    file.setFrameBuffer(pixels.frame);
    file.writePixels(kHeight);
    return out.bytes;
}

// Writes all levels of the chosen mode in 8 x 4 tiles. Rounding down halves a width of 37 to 18,
// 9, 4, 2, 1; rounding up gives 19, 10, 5, 3, 2, 1, one level more.
Bytes TiledFile(Imf::LevelMode mode, Imf::LevelRoundingMode rounding)
{
    VectorOutput out;
    Pixels pixels;
    Imf::Header header = ImageHeader(Imf::ZIP_COMPRESSION);
    header.setTileDescription(Imf::TileDescription(8, 4, mode, rounding));
    {
        // The inner scope matters: the library fills in the tile offset table when the file object
        // is destroyed, so that has to happen before the bytes are copied out.
        Imf::TiledOutputFile file(out, header);
        file.setFrameBuffer(pixels.frame);
        // Every level holds the full-size pixels' first rows; the values of
        // the smaller levels are not read back.
        for (int ly = 0; ly < (mode == Imf::RIPMAP_LEVELS ? file.numYLevels() : 1); ++ly)
            for (int lx = 0; lx < (mode == Imf::ONE_LEVEL ? 1 : file.numXLevels()); ++lx)
            {
                // A ripmap combines each x level with each y level. In a mipmap both directions
                // shrink together, so one number serves for both.
                const int levelY = mode == Imf::RIPMAP_LEVELS ? ly : lx;
                if (mode == Imf::MIPMAP_LEVELS && lx >= file.numLevels())
                    break;
                // Tile ranges are inclusive, hence the - 1.
                file.writeTiles(0, file.numXTiles(lx) - 1, 0, file.numYTiles(levelY) - 1, lx, levelY);
            }
    }
    return out.bytes;
}

Bytes MultiPartFile()
{
    VectorOutput out;
    Pixels pixels;
    // A multi-part file needs a type and a unique name for each part, so both are set on the
    // copied headers.
    std::vector<Imf::Header> headers(2, ImageHeader(Imf::PIZ_COMPRESSION));
    headers[0].setName("first");
    headers[0].setType(Imf::SCANLINEIMAGE);
    headers[1].setName("second");
    headers[1].setType(Imf::SCANLINEIMAGE);
    {
        // Closed before the bytes are returned, for the same reason as the tiled file.
        Imf::MultiPartOutputFile file(out, headers.data(), 2);
        for (int part = 0; part < 2; ++part)
        {
            // Both parts receive the same image, so the test can compare with one set of expected
            // pixels.
            Imf::OutputPart output(file, part);
            output.setFrameBuffer(pixels.frame);
            output.writePixels(kHeight);
        }
    }
    return out.bytes;
}

bool Check(const Bytes& bytes, std::string& reason)
{
    return EXRHeaderCheck::Check(bytes.data(), bytes.size(), reason);
}

TEST(EXRHeaderCheckTest, WellFormedHeadersPass)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    // Several rows sit right at a limit. Box(-5, 7, 32762, 32774) is exactly 32768 pixels a side,
    // and 255 characters is the longest name tried with the long-name flag. Without a compression
    // attribute 32 lines need only 2 chunks. A deep part passes when it is not the first; its two
    // lines and the first part's two chunks need 4 offsets. The 1 x 2 preview holds 8 bytes of
    // RGBA, and the string vector ends with an empty string.
    const Case cases[] = {
        {"scanlines, one offset a line", HeaderWriter(0).ImageAttributes().End().Offsets(2).bytes},
        {"ZIP by default, sixteen lines a chunk",
         HeaderWriter(0).Attribute("dataWindow", "box2i", Box(0, 0, 0, 31)).End().Offsets(2).bytes},
        {"largest image", HeaderWriter(0).ImageAttributes(Box(-5, 7, 32762, 32774)).End().Offsets(32768).bytes},
        {"tiled, one level",
         HeaderWriter(kTiled).ImageAttributes(Box(0, 0, 99, 99))
             .Attribute("tiles", "tiledesc", TileDescription(8192, 8192, 0)).End().Offsets(1).bytes},
        // 5 x 3 image in 2 x 2 tiles rounded down: levels 5x3, 2x1, 1x1 hold 6 + 1 + 1 tiles.
        {"tiled mipmap",
         HeaderWriter(kTiled).ImageAttributes(Box(0, 0, 4, 2))
             .Attribute("tiles", "tiledesc", TileDescription(2, 2, 1)).End().Offsets(8).bytes},
        {"long names", HeaderWriter(kLongNames).ImageAttributes()
                           .Attribute(std::string(255, 'n'), "string", Text("x")).End().Offsets(2).bytes},
        {"two parts, the second deep",
         HeaderWriter(kMultiPart).ImageAttributes().Attribute("type", "string", Text("scanlineimage"))
             .Attribute("chunkCount", "int", Int(2)).End()
             .ImageAttributes().Attribute("type", "string", Text("deepscanline")).End()
             .End().Offsets(4).bytes},
        {"preview and string vector",
         HeaderWriter(0).ImageAttributes()
             .Attribute("preview", "preview", Bytes{1, 0, 0, 0, 2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8})
             .Attribute("names", "stringvector", Bytes{2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0})
             .End().Offsets(2).bytes},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string reason;
        // The reason is printed only if a good header is refused.
        EXPECT_TRUE(Check(c.bytes, reason)) << reason;
    }
}

// What the codec writes passes the check and loads as before.
TEST(EXRHeaderCheckTest, FilesTheCodecWritesLoad)
{
    struct Case
    {
        std::string name;
        Bytes bytes;
        // Set for the compressions whose pixels do not come back exactly.
        bool lossy = false;
    };
    std::vector<Case> cases;
    // Runs up to the library's own count, so a compression method added there is tested without a
    // change here. A new lossy one would need adding to the condition below.
    for (int compression = Imf::NO_COMPRESSION; compression < Imf::NUM_COMPRESSION_METHODS; ++compression)
        cases.push_back({"compression " + std::to_string(compression), ScanlineFile(Imf::Compression(compression)),
                         compression == Imf::DWAA_COMPRESSION || compression == Imf::DWAB_COMPRESSION});
    // Three level modes with two roundings give six files.
    for (Imf::LevelMode mode : {Imf::ONE_LEVEL, Imf::MIPMAP_LEVELS, Imf::RIPMAP_LEVELS})
        for (Imf::LevelRoundingMode rounding : {Imf::ROUND_DOWN, Imf::ROUND_UP})
            cases.push_back({"tiled mode " + std::to_string(mode) + " rounding " + std::to_string(rounding),
                             TiledFile(mode, rounding)});
    cases.push_back({"two parts", MultiPartFile()});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string reason;
        EXPECT_TRUE(Check(c.bytes, reason)) << reason;
        MemStream stream;
        // Open() takes a pointer to mutable bytes, hence the cast.
        stream.Open(const_cast<uint8_t*>(c.bytes.data()), c.bytes.size(), 0);
        EXRLoader loader;
        ASSERT_TRUE(loader.Load(stream));
        // The size comes from the data window's extent, so its moved origin must not change it.
        ASSERT_EQ(loader.GetWidth(), kWidth);
        ASSERT_EQ(loader.GetHeight(), kHeight);
        std::vector<float> plane(size_t(kWidth * kHeight));
        loader.CopyChannel(reinterpret_cast<uint8_t*>(plane.data()), 0, 4, 4, 0);
        // A fresh Pixels gives the expected values row by row from the window's first pixel.
        const std::vector<float> expected = Pixels().values;
        // Lossless files must match exactly. The values are whole numbers up to 2036, which
        // survive even in PXR24, where floats keep fewer bits. Lossy files may be off by 5 percent
        // plus 0.05: about 102 at the largest value, and 0.05 where the value is zero.
        for (size_t i = 0; i < plane.size(); ++i)
            ASSERT_NEAR(plane[i], expected[i], c.lossy ? 0.05f * expected[i] + 0.05f : 0.0f) << "pixel " << i;
    }
}

// Truncating a file inside its headers or offset tables is refused before
// the codec reads anything; no cut reaches the codec with a short table.
TEST(EXRHeaderCheckTest, EveryCutInsideTheHeadersIsRefused)
{
    // Ripmap levels rounded up give the longest offset table of the tiled variants, and so the
    // most places to cut.
    const Bytes file = TiledFile(Imf::RIPMAP_LEVELS, Imf::ROUND_UP);
    std::string reason;
    // The whole file must pass first, or the refusals below would prove nothing about the cut.
    ASSERT_TRUE(Check(file, reason));
    size_t passing = file.size();
    // Tries each length from zero and stops at the first accepted one, so all shorter prefixes
    // have been refused by then. The buffer keeps its full length; only the stated size shrinks.
    for (size_t size = 0; size < file.size(); ++size)
        if (EXRHeaderCheck::Check(file.data(), size, reason))
        {
            passing = size;
            break;
        }
    // The shortest accepted prefix still holds every chunk offset.
    EXPECT_LT(passing, file.size());
    // Tiles across all levels number 14 x 14 = 196, so the offsets alone take 1568 bytes. The
    // pixel data after them is not needed to pass, which is why the accepted prefix is shorter
    // than the file.
    EXPECT_GT(passing, size_t(200));
}

// A record made for writing does not let an unchecked file reach the codec.
TEST(EXRHeaderCheckTest, LoadWithAnExistingRecordChecksTheStream)
{
    const float pixel[4] = {1, 2, 3, 4};
    EXRLoader loader;
    // Gives the loader an image of its own first, one pixel of four floats, so that Load() starts
    // with a record already in place.
    ASSERT_TRUE(loader.SetImage(reinterpret_cast<const uint8_t*>(pixel), 1, 1, 4, 32));
    // Everything but the chunk count is sound, so only that value can cause the refusal.
    Bytes hostile = HeaderWriter(0).ImageAttributes().Attribute("chunkCount", "int", Int(-1)).End().Offsets(2).bytes;
    MemStream stream;
    stream.Open(hostile.data(), hostile.size(), 0);
    TestSupport::ReportCapture capture;
    EXPECT_FALSE(loader.Load(stream));
    // The prefix differs from the "Parse EXR err: " that a new loader reports in the test below.
    EXPECT_TRUE(capture.Contains("Load EXR err: chunkCount is negative"));
}

TEST(EXRHeaderCheckTest, HostileHeadersAreRefusedWithTheReason)
{
    // Stops where either the next attribute name or the closing zero byte has to follow.
    Bytes truncated = HeaderWriter(0).ImageAttributes().bytes;
    Bytes endless = HeaderWriter(0).ImageAttributes().bytes;
    PutString(endless, "dataWindow");
    struct Case
    {
        const char* name;
        Bytes bytes;
        // Compared word for word, including the numbers the checker puts into the message.
        const char* reason;
    };
    // Limits are missed by one where possible: 32769 pixels, a tile of 8193, 32767 offsets for
    // 32768 lines, 3 offsets for two parts of two lines. Where a row carries enough offsets, a
    // short table cannot be what refuses it. The display window from -40000 to 0 has 40001 rows,
    // as both ends count. Ripmap widths from 32768 down to 1 sum to 65535 tiles, and 65535 squared
    // is 4294836225. A chunk count of 0x10000000 is 268435456.
    const Case cases[] = {
        {"empty", {}, "not an OpenEXR file"},
        {"wrong magic", Bytes(64, 'x'), "not an OpenEXR file"},
        {"version 3", [] { Bytes b = HeaderWriter(0).bytes; b[4] = 3; return b; }(), "unsupported file version 3"},
        {"unknown flag", HeaderWriter(0x4000).ImageAttributes().End().Offsets(2).bytes,
         "unknown flags in the version field"},
        {"no terminator", truncated, "the header has no end"},
        {"name without its zero", endless, "the header has no end"},
        {"32-character name", HeaderWriter(0).Attribute(std::string(32, 'n'), "int", Int(0)).End().bytes,
         "a name longer than 31 characters"},
        {"attribute past the end",
         HeaderWriter(0).Attribute("comments", "string", 0x7fffffff, Text("x")).End().bytes,
         "attribute comments runs past the end of the file"},
        {"negative attribute size", HeaderWriter(0).Attribute("comments", "string", -4, {}).End().bytes,
         "attribute comments has a negative size"},
        {"window of the wrong type",
         HeaderWriter(0).Attribute("dataWindow", "box2f", Box(0, 0, 1, 1)).End().Offsets(2).bytes,
         "attribute dataWindow has type box2f"},
        {"window of the wrong size",
         HeaderWriter(0).Attribute("dataWindow", "box2i", Bytes(12, 0)).End().Offsets(2).bytes,
         "attribute dataWindow has size 12"},
        {"inverted window", HeaderWriter(0).ImageAttributes(Box(5, 0, 4, 1)).End().Offsets(2).bytes,
         "dataWindow is empty"},
        {"window far out", HeaderWriter(0).ImageAttributes(Box(0, 0x7fffff00, 1, 0x7fffff01)).End().Offsets(2).bytes,
         "dataWindow lies out of range"},
        {"window too wide", HeaderWriter(0).ImageAttributes(Box(0, 0, 32768, 0)).End().Offsets(1).bytes,
         "dataWindow of 32769 x 1 is larger than 32768 pixels a side"},
        {"display window too tall",
         HeaderWriter(0).ImageAttributes().Attribute("displayWindow", "box2i", Box(0, -40000, 0, 0)).End().bytes,
         "displayWindow of 1 x 40001 is larger than 32768 pixels a side"},
        {"unknown compression",
         HeaderWriter(0).Attribute("compression", "compression", Bytes{10}).End().Offsets(64).bytes,
         "unknown compression 10"},
        {"line offsets past the end", HeaderWriter(0).ImageAttributes(Box(0, 0, 0, 32767)).End().Offsets(32767).bytes,
         "an offset table of 32768 chunks does not fit in the file"},
        {"tiled without tiles", HeaderWriter(kTiled).ImageAttributes().End().Offsets(1).bytes,
         "a tiled image without tile description"},
        {"zero tile", HeaderWriter(kTiled).ImageAttributes()
                          .Attribute("tiles", "tiledesc", TileDescription(0, 4, 0)).End().Offsets(1).bytes,
         "tiles of 0 x 4 are out of range"},
        {"tile too large", HeaderWriter(kTiled).ImageAttributes()
                               .Attribute("tiles", "tiledesc", TileDescription(8193, 1, 0)).End().Offsets(8).bytes,
         "tiles of 8193 x 1 are out of range"},
        {"unknown level mode", HeaderWriter(kTiled).ImageAttributes()
                                   .Attribute("tiles", "tiledesc", TileDescription(4, 4, 3)).End().Offsets(1).bytes,
         "unknown tile level mode 3"},
        // The largest image in single-pixel ripmap tiles names over four
        // billion chunks; the codec would clear a table of 34 GB for it.
        {"ripmap of single pixels",
         HeaderWriter(kTiled).ImageAttributes(Box(0, 0, 32767, 32767))
             .Attribute("tiles", "tiledesc", TileDescription(1, 1, 2)).End().Offsets(16).bytes,
         "an offset table of 4294836225 chunks does not fit in the file"},
        {"negative chunk count",
         HeaderWriter(0).ImageAttributes().Attribute("chunkCount", "int", Int(-1)).End().Offsets(2).bytes,
         "chunkCount is negative"},
        {"chunk count past the end",
         HeaderWriter(0).ImageAttributes().Attribute("chunkCount", "int", Int(0x10000000)).End().Offsets(2).bytes,
         "an offset table of 268435456 chunks does not fit in the file"},
        {"deep flag", HeaderWriter(kDeep).ImageAttributes().End().Offsets(2).bytes, "deep data is not supported"},
        {"deep type", HeaderWriter(0).ImageAttributes().Attribute("type", "string", Text("deepscanline"))
                          .End().Offsets(2).bytes,
         "deep data is not supported"},
        {"deep first part",
         HeaderWriter(kMultiPart).ImageAttributes().Attribute("type", "string", Text("deeptile")).End().End().bytes,
         "deep data is not supported"},
        {"multi-part without parts", HeaderWriter(kMultiPart).End().Offsets(4).bytes,
         "a multi-part file without parts"},
        {"multi-part without the empty header", HeaderWriter(kMultiPart).ImageAttributes().End().bytes,
         "the header list has no end"},
        {"multi-part and tiled", HeaderWriter(kMultiPart | kTiled).ImageAttributes().End().End().bytes,
         "a multi-part file cannot carry the tiled flag"},
        {"offsets of all parts",
         HeaderWriter(kMultiPart).ImageAttributes().End().ImageAttributes().End().End().Offsets(3).bytes,
         "an offset table of 4 chunks does not fit in the file"},
        {"float of three bytes",
         HeaderWriter(0).ImageAttributes().Attribute("gain", "float", Bytes(3, 0)).End().Offsets(2).bytes,
         "attribute gain has size 3"},
        {"ragged float vector",
         HeaderWriter(0).ImageAttributes().Attribute("curve", "floatvector", Bytes(6, 0)).End().Offsets(2).bytes,
         "attribute curve has size 6"},
        // The codec reads a channel list to its empty name, past the stated
        // size, and would take the next attribute from inside this one.
        {"channel list longer than its size",
         HeaderWriter(0).Attribute("channels", "chlist", 18, [] {
             // The name and its 16 field bytes make exactly the 18 bytes the attribute states.
             Bytes b{'R', 0};
             b.insert(b.end(), 16, 0);
             // A second channel begins right after the stated end.
             b.insert(b.end(), {'G', 0});
             b.insert(b.end(), 16, 0);
             // The empty name that would close the list is the 37th byte, 19 bytes past the stated
             // size, so a check that keeps to the size finds no end.
             b.push_back(0);
             return b;
         }()).End().Offsets(64).bytes,
         "attribute channels has no end of list"},
        {"channel list shorter than its size",
         HeaderWriter(0).Attribute("channels", "chlist", Bytes{0, 'x', 'y'}).End().Offsets(64).bytes,
         "attribute channels ends before its size"},
        {"channel cut short",
         HeaderWriter(0).Attribute("channels", "chlist", Bytes{'R', 0, 2, 0, 0, 0}).End().Offsets(64).bytes,
         "attribute channels ends inside a channel"},
        {"huge preview",
         HeaderWriter(0).ImageAttributes()
             .Attribute("preview", "preview", Bytes{0xff, 0xff, 0, 0, 0xff, 0xff, 0, 0}).End().Offsets(2).bytes,
         "attribute preview holds a preview of the wrong size"},
        {"huge string in a vector",
         HeaderWriter(0).ImageAttributes().Attribute("views", "stringvector", Bytes{0, 0, 0, 0x70, 'a'})
             .End().Offsets(2).bytes,
         "attribute views holds a string beyond its end"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string reason;
        EXPECT_FALSE(Check(c.bytes, reason));
        // With several possible complaints in one header, the one found first decides the text, so
        // the order of checks matters here.
        EXPECT_EQ(reason, c.reason);

        // The loader refuses before the codec sees the file, and says why.
        TestSupport::ReportCapture capture;
        MemStream stream;
        // In the empty case the size is zero and data() may be null.
        stream.Open(const_cast<uint8_t*>(c.bytes.data()), c.bytes.size(), 0);
        EXRLoader loader;
        EXPECT_FALSE(loader.Load(stream));
        const auto reports = capture.Take();
        // Exactly one report: the loader must neither stay silent nor add a second message of its
        // own.
        ASSERT_EQ(reports.size(), 1u);
        // A refused file is reported as a warning, not as a failed assertion.
        EXPECT_EQ(reports[0].severity, Core::Warning);
        // The checker's reason has to reach the report unchanged after the prefix.
        EXPECT_EQ(reports[0].text, std::string("Parse EXR err: ") + c.reason);
    }
}

} // namespace
} // namespace Halvenmark::Core
