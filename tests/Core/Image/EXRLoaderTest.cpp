/*
 * Checks EXR reading and writing with files built in memory, so no test touches the disk. OpenEXR
 * itself writes small one-row FLOAT images whose values tell which channel a sample came from; the
 * bytes pass through a MemStream into a fresh loader, which is then asked for channel slots or
 * interleaved pixels. The round trip instead saves from one loader and reads with a second.
 * Damaged files must give a false result and a captured warning.
 */
#include "Core/Image/EXRLoader.h"

#include "Core/File/MemStream.h"
#include "Core/Image/ExrTestSupport.h"
#include "TestSupport/ReportCapture.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <half.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Halvenmark::Core {
namespace {

using Bytes = std::vector<uint8_t>;

using TestSupport::VectorOutput;

// A 2 x 1 file of FLOAT channels; channel i holds the values 10 * (i + 1)
// and 10 * (i + 1) + 1.
Bytes FloatChannelsFile(const std::vector<std::string>& names)
{
    VectorOutput out;
    Imf::Header header(2, 1);
    Imf::FrameBuffer frame;
    std::vector<std::vector<float>> planes;
    for (size_t i = 0; i < names.size(); ++i)
        planes.push_back({float(10 * (i + 1)), float(10 * (i + 1) + 1)});
    // The frame buffer keeps raw pointers into planes, so planes has to outlive writePixels. The
    // strides 4 and 8 are bytes: one float to the next sample, two floats to the next row.
    for (size_t i = 0; i < names.size(); ++i)
    {
        header.channels().insert(names[i].c_str(), Imf::Channel(Imf::FLOAT));
        frame.insert(names[i].c_str(), Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(planes[i].data()), 4, 8));
    }
    {
        // The inner scope matters: OutputFile goes back and fills in its line offset table when
        // destroyed, so out.bytes is complete only after the closing brace.
        Imf::OutputFile file(out, header);
        file.setFrameBuffer(frame);
        file.writePixels(1);
    }
    return out.bytes;
}

bool LoadFile(EXRLoader& loader, const Bytes& file)
{
    // The stream ends with this function, so whatever a test asks the loader afterwards must not
    // depend on it.
    MemStream stream;
    stream.Open(const_cast<uint8_t*>(file.data()), file.size(), 0);
    return loader.Load(stream);
}

TEST(EXRLoaderTest, ChannelLookupByFirstLetter)
{
    struct Case
    {
        std::vector<std::string> names; // written; the file keeps them sorted
        int found;
        int indices[4];
    };
    // Slots run red, green, blue, alpha, and each holds a position in the file's sorted channel
    // list, or -1 if no name fits. In the fourth case upper case sorts first, giving Z=0, alpha=1,
    // green=2, red=3; Z fits no slot, so three are found.
    const Case cases[] = {
        {{"R", "G", "B", "A"}, 4, {3, 2, 1, 0}},
        {{"B", "G", "R"}, 3, {2, 1, 0, -1}},
        {{"A"}, 1, {-1, -1, -1, 0}},
        // Sorted: Z, alpha, green, red.
        {{"red", "Z", "alpha", "green"}, 3, {3, 2, -1, 1}},
        {{"Y"}, 0, {-1, -1, -1, -1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.names[0] + "...");
        EXRLoader loader;
        ASSERT_TRUE(LoadFile(loader, FloatChannelsFile(c.names)));
        int indices[4];
        // Starts at -1 so that the 0 expected when nothing is found must have been written by the
        // call.
        int widest = -1;
        EXPECT_EQ(loader.GetChannelIndices(indices, widest), c.found);
        EXPECT_EQ(widest, c.found ? EXRLoader::kFloat : 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(indices[i], c.indices[i]) << "slot " << i;
    }
}

TEST(EXRLoaderTest, InterleavedIsRedGreenBlueAlphaWithMissingAlphaZero)
{
    struct Case
    {
        std::vector<std::string> names;
        std::vector<float> firstPixel;
    };
    // Sorted in the file: A=10, B=20, G=30, R=40 (values are by sorted index).
    const Case cases[] = {
        {{"A", "B", "G", "R"}, {40, 30, 20, 10}},
        {{"B", "G", "R"}, {30, 20, 10, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.names.size()) + " channels");
        EXRLoader loader;
        ASSERT_TRUE(LoadFile(loader, FloatChannelsFile(c.names)));
        // Two pixels of four floats. The -1 fill tells an alpha that was written as 0 from one
        // that was left alone.
        std::vector<float> out(8, -1.0f);
        loader.GetInterleaved(reinterpret_cast<uint8_t*>(out.data()), 0);
        EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), c.firstPixel);
        // Red of the second pixel: 41 with alpha present, 31 without.
        EXPECT_EQ(out[4], c.firstPixel[0] + 1);
    }
}

TEST(EXRLoaderTest, LoadIntoPlacesChannelsBySlotAtTheRowPitch)
{
    const Bytes file = FloatChannelsFile({"A", "B", "G", "R"});
    EXRLoader loader;
    MemStream stream;
    stream.Open(const_cast<uint8_t*>(file.data()), file.size(), 0);
    // The last two floats lie beyond the two pixels and must stay -1, which shows that LoadInto
    // stops at the end of the row.
    std::vector<float> out(2 * 4 + 2, -1.0f);
    ASSERT_TRUE(loader.LoadInto(stream, reinterpret_cast<uint8_t*>(out.data()), 0));
    EXPECT_EQ(out, (std::vector<float>{40, 30, 20, 10, 41, 31, 21, 11, -1, -1}));
}

TEST(EXRLoaderTest, HalfAndFloatImagesRoundTrip)
{
    for (int bits : {16, 32})
    {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        const int width = 3, height = 2;
        std::vector<float> floats(width * height * 4);
        // The 24 values run from 0 to 5.75 in quarter steps, which a half holds exactly, so both
        // depths can be compared byte for byte at the end.
        for (size_t i = 0; i < floats.size(); ++i)
            floats[i] = 0.25f * float(i);
        std::vector<half> halves(floats.begin(), floats.end());
        const uint8_t* pixels = bits == 32 ? reinterpret_cast<const uint8_t*>(floats.data())
                                           : reinterpret_cast<const uint8_t*>(halves.data());
        EXRLoader writer;
        ASSERT_TRUE(writer.SetImage(pixels, width, height, 4, bits));
        ASSERT_EQ(writer.GetNumChannels(), 4);
        const char* names[4] = {"r", "g", "b", "a"};
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_EQ(writer.GetRecord()->channels[c].name, names[c]);
            EXPECT_EQ(writer.GetPixelType(c), bits == 32 ? EXRLoader::kFloat : EXRLoader::kHalf);
        }
        EXPECT_EQ(writer.GetRecord()->compression, EXRLoader::kZipCompression);
        Bytes buffer(1 << 16);
        // Goes in as the capacity and comes back as the number of bytes written, which then trims
        // the buffer.
        size_t size = buffer.size();
        ASSERT_TRUE(writer.SaveToMemory(buffer.data(), size));
        buffer.resize(size);

        EXRLoader reader;
        ASSERT_TRUE(LoadFile(reader, buffer));
        EXPECT_EQ(reader.GetWidth(), width);
        EXPECT_EQ(reader.GetHeight(), height);
        const size_t element = bits / 8;
        Bytes out(width * height * 4 * element);
        // A pitch of 0 means tightly packed rows: the second one starts at byte 48 for floats and
        // 24 for halves.
        reader.GetInterleaved(out.data(), 0);
        EXPECT_EQ(0, std::memcmp(out.data(), pixels, out.size()));
    }
}

TEST(EXRLoaderTest, BrokenFilesAreWarnings)
{
    const Bytes file = FloatChannelsFile({"R"});
    struct Case
    {
        const char* name;
        Bytes bytes;
        const char* text;
    };
    // Losing only the last 12 bytes leaves the header readable, so the failure comes from the
    // later load step and carries the other prefix.
    const Case cases[] = {
        {"not an image", Bytes(64, 'x'), "Parse EXR err: "},
        {"header only", Bytes(file.begin(), file.begin() + file.size() - 12), "Load EXR err: "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Must exist before the load, or the warning would not be captured.
        TestSupport::ReportCapture capture;
        EXRLoader loader;
        EXPECT_FALSE(LoadFile(loader, c.bytes));
        const auto reports = capture.Take();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports[0].severity, Core::Warning);
        // rfind with position 0 can match only at the start, so this is a prefix test; the rest of
        // the message is free to vary.
        EXPECT_EQ(reports[0].text.rfind(c.text, 0), 0u) << reports[0].text;
    }
}

} // namespace
} // namespace Halvenmark::Core
