/*
 * Feeds generated images to the GPU compressor and to CPU reference encoders, then compares the
 * two results as 64-bit words. A Codec value steers both sides: it picks the output format and
 * compressor call on the GPU path, and the encoder calls in ReferenceBlocks on the other. HAP Q
 * needs an extra step on the CPU side, where HapQCopy first repeats the colour conversion that the
 * GPU does in its own copy pass. The plain tests need no device, while the fixture's tests skip
 * themselves without one. The last test goes one step further and decodes the blocks back to
 * pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/PostProcess/BlockEncoderReference.h"
#include "Fwd/PostProcess/ImageCompression/DXTCompressionPostProcess.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"

// The GPU block compressor on the software rasteriser: its checks, the
// blocks it writes against the encoders written again on the CPU, and the
// post effect's decoded image.
namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Test::ReferenceBlock;
using Test::ReferenceImage;

// The numeric values matter as well as the names: GpuBlocksEqualTheReferenceEncoders adds them to
// its image seeds, so reordering the list changes which random images each codec is tested with.
enum class Codec
{
    kDXT1,
    kDXT1Alpha,
    kDXT5,
    kHapQ,
    kBC4,
};

// Both DXT5 and HAP Q fill 16-byte BC3 blocks, a value half and a colour half. The default covers
// the two DXT1 variants, which differ in how they encode but not in format.
Format OutputFormat(Codec codec)
{
    switch (codec)
    {
    case Codec::kDXT5:
    case Codec::kHapQ:
        return Format::BC3_Unorm;
    case Codec::kBC4:
        return Format::BC4_Unorm;
    default:
        return Format::BC1_Unorm;
    }
}

// The standard fixes the output sequence of mt19937, so a seed names the same image on every
// platform and a failing seed can be replayed. Alpha is random too, which gives the DXT5 value
// block something to encode.
ReferenceImage RandomImage(uint32_t width, uint32_t height, uint32_t seed, bool smooth)
{
    std::mt19937 random(seed);
    ReferenceImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < 4; ++c)
            {
                // Smooth images are gradients with a little noise, so that
                // the colours of a block lie near a line.
                const int noise = int(random() % 256);
                // The gradient is at most 199 and the noise at most 23, so the sum peaks at 222
                // and never wraps in a byte. The modulo does put a jump in the gradient: x = 7, y
                // = 7, c = 3 gives 218, which becomes 18.
                const int value = smooth ? int(x * 9 + y * 5 + c * 40) % 200 + noise % 24 : noise;
                image.rgba[(size_t(y) * width + x) * 4 + c] = uint8_t(value);
            }
    return image;
}

// Random colours whose scaled YCoCg values are whole 8-bit levels, so that
// the copy pass's conversion to 8 bits has no rounding to disagree on: red
// and blue of one parity, green of the parity of blue + (red - blue) / 2.
ReferenceImage YCoCgExactImage(uint32_t width, uint32_t height, uint32_t seed)
{
    std::mt19937 random(seed);
    ReferenceImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    for (size_t i = 0; i < image.rgba.size(); i += 4)
    {
        const int b = int(random() % 256);
        int r = int(random() % 256);
        // Gives red the parity of blue, so that (r - b) / 2 is whole. Stepping down can reach -1,
        // which the next line lifts by 2 to keep the parity: r = 0, b = 5 goes to -1 and then to
        // 1.
        r -= (r - b) % 2 != 0 ? 1 : 0;
        r = r < 0 ? r + 2 : r;
        const int m = (r - b) / 2;
        // Drawn from 0 to 254, so that the parity step below can add 1 without passing 255.
        int g = int(random() % 255);
        // The inner remainder can be -1, and adding 2 before the second modulo turns it into 1.
        // With r = 1, b = 5 and m = -2, a green of 10 leaves 7, which is odd, so green becomes 11.
        // The three scaled values are then whole: -2, 4 and 7.
        g += ((g - b - m) % 2 + 2) % 2;
        image.rgba[i] = uint8_t(r);
        image.rgba[i + 1] = uint8_t(g);
        image.rgba[i + 2] = uint8_t(b);
        image.rgba[i + 3] = 255;
    }
    return image;
}

// The image the copy pass makes for HAP Q (scaled YCoCg), in 8 bits.
ReferenceImage HapQCopy(const ReferenceImage& source)
{
    ReferenceImage copy = source;
    for (size_t i = 0; i < source.rgba.size(); i += 4)
    {
        const float r = source.rgba[i] / 255.0f, g = source.rgba[i + 1] / 255.0f, b = source.rgba[i + 2] / 255.0f;
        // This is 128 / 255, a whole 8-bit level, so adding the offset to a whole chroma value
        // keeps it whole. Both chroma channels are signed and need it to fit an unsigned byte;
        // luma does not.
        const float half = 0.501960814f;
        // Luma goes into the fourth channel because BC3 compresses that one on its own in the
        // value block, which is finer than the colour block that takes the two chroma values.
        const float channels[4] = {(2 * r - 2 * b) / 4 + half, (2 * g - r - b) / 4 + half, 0.0f, (r + 2 * g + b) / 4};
        // Clamps first, then adds 0.5 before the truncating cast to round to the nearest level, as
        // a write to an 8-bit unorm target does.
        for (int c = 0; c < 4; ++c)
            copy.rgba[i + c] = uint8_t(std::min(1.0f, std::max(0.0f, channels[c])) * 255.0f + 0.5f);
    }
    return copy;
}

// The blocks the CPU encoders make of the (copied) image, in block order.
std::vector<ReferenceBlock> ReferenceBlocks(const ReferenceImage& image, Codec codec)
{
    std::vector<ReferenceBlock> blocks;
    // The divisions drop partial blocks, so the image's sides must be multiples of four. A caller
    // with a smaller source pads it first, as PixelsPastTheSourceEncodeBlack does.
    for (uint32_t by = 0; by < image.height / 4; ++by)
        for (uint32_t bx = 0; bx < image.width / 4; ++bx)
        {
            switch (codec)
            {
            case Codec::kDXT1:
                blocks.push_back(Test::EncodeColourBlock(image, bx, by, -1.0f));
                break;
            case Codec::kDXT1Alpha:
                blocks.push_back(Test::EncodeColourBlock(image, bx, by, 0.3f));
                break;
            case Codec::kBC4:
                blocks.push_back(Test::EncodeValueBlock(image, bx, by, 0));
                break;
            case Codec::kDXT5:
            case Codec::kHapQ:
                // BC3 stores the value half in the first eight bytes and the colour half in the
                // next eight, so the push order must stay as it is for word i here to face word i
                // of the GPU's output.
                blocks.push_back(Test::EncodeValueBlock(image, bx, by, 3));
                blocks.push_back(Test::EncodeColourBlock(image, bx, by, -1.0f, false));
                break;
            }
        }
    return blocks;
}

// Reads eight bytes by copy, since a byte vector promises no 64-bit alignment. On a little-endian
// host the block's first endpoint lands in the lowest bits, which the masks in the tests rely on.
// There is no bounds check: callers compare the sizes first or know the block exists.
uint64_t Word(const std::vector<uint8_t>& bytes, size_t index)
{
    uint64_t word = 0;
    std::memcpy(&word, &bytes[index * 8], 8);
    return word;
}

class DXTCompressionGLTest : public Test::FwdDeviceGLTest
{
protected:
    Core::Ref<D3D11::Texture> Source(const ReferenceImage& image)
    {
        // The unorm format lets the shader see byte / 255, the same scale HapQCopy uses on the
        // CPU.
        Core::Ref<D3D11::Texture> texture = Core::MakeRefAdopted(new D3D11::Texture());
        EXPECT_TRUE(texture->Create(image.width, image.height, 1, Format::R8G8B8A8_Unorm, false, image.rgba.data(),
                                    image.width * 4));
        return texture;
    }

    // A block texture filled with `fill`, to see what a call wrote.
    Core::Ref<D3D11::Texture> Output(uint32_t width, uint32_t height, Format format, uint8_t fill = 0xA5)
    {
        // Row pitch counts rows of blocks, not of pixels, and a partial block takes a whole one: a
        // BC1 texture 1918 wide has 480 blocks per row and a pitch of 3840 bytes.
        const uint32_t blockBytes = format == Format::BC3_Unorm ? 16 : 8;
        const uint32_t rowPitch = (width + 3) / 4 * blockBytes;
        const std::vector<uint8_t> bytes(size_t(rowPitch) * ((height + 3) / 4), fill);
        Core::Ref<D3D11::Texture> texture = Core::MakeRefAdopted(new D3D11::Texture());
        EXPECT_TRUE(texture->Create(width, height, 1, format, false, bytes.data(), rowPitch));
        return texture;
    }

    // Hands back the compressor's own verdict, so tests can expect a refusal as well as a success.
    // Both DXT1 variants go through the same call and differ in its last argument alone.
    bool Compress(DXTCompressionPostProcess& compressor, Codec codec, D3D11::Texture* output,
                  D3D11::Texture* source)
    {
        RenderContext ctx;
        switch (codec)
        {
        case Codec::kDXT1:
            return compressor.CompressDXT1(output, source, ctx, false);
        case Codec::kDXT1Alpha:
            return compressor.CompressDXT1(output, source, ctx, true);
        case Codec::kDXT5:
            return compressor.CompressDXT5(output, source, ctx);
        case Codec::kHapQ:
            return compressor.CompressHapQ(output, source, ctx);
        case Codec::kBC4:
            return compressor.CompressBC4(output, source, ctx);
        }
        return false;
    }

    // The blocks the GPU writes for the image, as 64-bit words.
    std::vector<uint8_t> GpuBlocks(const ReferenceImage& image, Codec codec)
    {
        DXTCompressionPostProcess compressor;
        Core::Ref<D3D11::Texture> source = Source(image);
        Core::Ref<D3D11::Texture> output = Output(image.width, image.height, OutputFormat(codec));
        // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a
        // value. The output has the image's own size, so the image's sides must be multiples of
        // four or the call is refused.
        EXPECT_TRUE(Compress(compressor, codec, output.Get(), source.Get()));
        return Read(*output);
    }
};

TEST(DXTCompressionTest, OneThreadPerBlockInGroupsOfEight)
{
    struct Case
    {
        uint32_t side, rounded, groups;
    };
    // A group covers 8 x 8 blocks, or 32 pixels a side, and both steps round up: side 33 becomes
    // 36, which is 9 blocks and so 2 groups; 1080 is 270 blocks, or 33.75 groups, hence 34.
    const Case cases[] = {{1920, 1920, 60}, {1080, 1080, 34}, {1918, 1920, 60}, {1078, 1080, 34},
                          {4, 4, 1},        {32, 32, 1},      {33, 36, 2},     {1, 4, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.side);
        EXPECT_EQ(DXTCompressionPostProcess::RoundUpToBlock(c.side), c.rounded);
        EXPECT_EQ(DXTCompressionPostProcess::GroupCount(c.side), c.groups);
    }
    EXPECT_EQ(DXTCompressionPostProcess::RoundUpToBlock(1920) / 4 * DXTCompressionPostProcess::RoundUpToBlock(1080) / 4,
              480u * 270u);
}

TEST(DXTCompressionTest, TheDitherMatrixFollowsTheRecursion)
{
    const std::array<uint32_t, 256> bayer = Fwd::Test::BayerMatrix16();
    const uint32_t firstRow[16] = {0, 128, 32, 160, 8, 136, 40, 168, 2, 130, 34, 162, 10, 138, 42, 170};
    for (uint32_t x = 0; x < 16; ++x)
        EXPECT_EQ(bayer[x], firstRow[x]) << x;
    // The matrix has 256 entries, so all 256 flags can be set only if no level occurs twice.
    std::vector<bool> seen(256, false);
    for (uint32_t value : bayer)
        seen[value] = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 256) << "every level once";
}

TEST(DXTCompressionTest, SubmitsOnlyWhileEnabledAndActive)
{
    struct Case
    {
        float active;
        bool enabled;
        bool activeFlag;
        int listed;
    };
    // The threshold of 0.1 belongs to the active side, and 0.0999 falls just short. Each of the
    // two switches is also turned off alone with the envelope at 1, to show that either one blocks
    // the job by itself.
    const Case cases[] = {{1.0f, true, true, 1},   {0.1f, true, true, 1},  {0.0999f, true, true, 0},
                          {1.0f, false, true, 0},  {1.0f, true, false, 0}, {0.0f, true, true, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.active << " " << c.enabled << " " << c.activeFlag);
        // A new manager for each case keeps the job list from carrying over into the next count.
        RenderManager manager;
        RenderLayer layer;
        RenderContext ctx;
        ctx.m_currentRenderLayer = &layer;
        DXTCompressionPostProcess node;
        node.m_active.m_currentValue = c.active;
        node.m_subtreeEnabled = c.enabled;
        node.SetActiveFlag(c.activeFlag);
        node.SubmitRenderJobs(ctx, &manager);
        ASSERT_EQ(manager.m_postProcesses.GetCount(), c.listed);
        if (c.listed)
        {
            EXPECT_EQ(manager.m_postProcesses[0].m_node, &node);
            EXPECT_EQ(manager.m_postProcesses[0].m_renderLayer, &layer);
        }
    }
}

TEST(DXTCompressionTest, ACloneIsANewNodeOfTheClass)
{
    DXTCompressionPostProcess node;
    // Moves the source off its default, so that the clone's 1.0 below proves the value was not
    // carried over.
    node.m_active.m_currentValue = 0.25f;
    std::unique_ptr<Core::BaseNode> clone(node.CreateClone());
    auto* copy = dynamic_cast<DXTCompressionPostProcess*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_active.m_currentValue, 1.0f) << "default state";
    EXPECT_FALSE(copy->IsImageProcessor());
    EXPECT_TRUE(copy->IsAKindOf(BasePostProcessNode::m_nodeTypeId));
}

TEST_F(DXTCompressionGLTest, TheEffectIsSharedAndGoesWithTheLastInstance)
{
    if (NoDevice())
        GTEST_SKIP();
    {
        DXTCompressionPostProcess first;
        DXTCompressionPostProcess second;
        ASSERT_NE(DXTCompressionPostProcess::SharedEffect(), nullptr);
        EXPECT_TRUE(first.HasEffect());
        EXPECT_NE(DXTCompressionPostProcess::SharedEffect()->GetTechniqueByName("DXT1Compress"), nullptr);
        for (const char* technique : {"CopyToOutput", "DXT5Compress", "BC4Compress", "CopySources", "CopySourcesHapQ"})
            EXPECT_NE(DXTCompressionPostProcess::SharedEffect()->GetTechniqueByName(technique), nullptr) << technique;
    }
    EXPECT_EQ(DXTCompressionPostProcess::SharedEffect(), nullptr);
}

TEST_F(DXTCompressionGLTest, OutputsOfAnotherShapeOrFormatAreRefusedUntouched)
{
    if (NoDevice())
        GTEST_SKIP();
    DXTCompressionPostProcess compressor;
    // A 6 x 8 source rounds up to 8 x 8, so that is the one output size to be accepted. The cases
    // miss it by one block in each direction, or keep the size and give a format that belongs to
    // another codec.
    Core::Ref<D3D11::Texture> source = Source(RandomImage(6, 8, 3, false));
    struct Case
    {
        Codec codec;
        uint32_t width, height;
        Format format;
    };
    const Case cases[] = {
        {Codec::kDXT1, 12, 8, Format::BC1_Unorm}, {Codec::kDXT1, 4, 8, Format::BC1_Unorm},
        {Codec::kDXT1, 8, 12, Format::BC1_Unorm}, {Codec::kDXT1, 8, 4, Format::BC1_Unorm},
        {Codec::kDXT1, 8, 8, Format::BC3_Unorm},  {Codec::kDXT5, 8, 8, Format::BC1_Unorm},
        {Codec::kHapQ, 8, 8, Format::BC4_Unorm},  {Codec::kBC4, 8, 8, Format::BC1_Unorm},
        {Codec::kBC4, 12, 8, Format::BC4_Unorm},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.codec) << ": " << c.width << " x " << c.height);
        Core::Ref<D3D11::Texture> output = Output(c.width, c.height, c.format);
        // The fill pattern is read back before the call, so a refusal that had already written or
        // cleared something would show as a difference.
        const std::vector<uint8_t> before = Read(*output);
        EXPECT_FALSE(Compress(compressor, c.codec, output.Get(), source.Get()));
        EXPECT_EQ(Read(*output), before);
    }
    // The null cases reuse the pair that succeeds in the last line. That success also shows the
    // source and compressor were usable throughout, so the refusals came from the outputs.
    Core::Ref<D3D11::Texture> output = Output(8, 8, Format::BC1_Unorm);
    EXPECT_FALSE(Compress(compressor, Codec::kDXT1, nullptr, source.Get()));
    EXPECT_FALSE(Compress(compressor, Codec::kDXT1, output.Get(), nullptr));
    EXPECT_TRUE(Compress(compressor, Codec::kDXT1, output.Get(), source.Get())) << "the exact size";
}

TEST_F(DXTCompressionGLTest, GpuBlocksEqualTheReferenceEncoders)
{
    if (NoDevice())
        GTEST_SKIP();
    for (Codec codec : {Codec::kDXT1, Codec::kDXT1Alpha, Codec::kDXT5, Codec::kHapQ, Codec::kBC4})
    {
        // Near ties are places where rounding may tip the GPU to the other choice, so they are
        // counted and not compared. The check after the loop keeps this from hollowing out the
        // test: of the 24 words a DXT1 or BC4 run yields, 5 ties pass (19 > 15) but 6 fail (18 is
        // not above 18).
        size_t compared = 0, ties = 0;
        for (uint32_t seed = 1; seed <= 6; ++seed)
        {
            SCOPED_TRACE(testing::Message() << "codec " << int(codec) << ", seed " << seed);
            // Multiplying by 17 keeps the seeds of the five codecs apart, so no two runs share
            // one.
            const uint32_t imageSeed = seed * 17 + uint32_t(codec);
            const ReferenceImage image =
                codec == Codec::kHapQ ? YCoCgExactImage(8, 8, imageSeed) : RandomImage(8, 8, imageSeed, seed % 2 == 0);
            // The GPU gets the plain RGB image even for HAP Q, as its copy pass converts it; only
            // the reference needs the converted copy.
            const std::vector<uint8_t> gpu = GpuBlocks(image, codec);
            const std::vector<ReferenceBlock> cpu =
                ReferenceBlocks(codec == Codec::kHapQ ? HapQCopy(image) : image, codec);
            ASSERT_EQ(gpu.size(), cpu.size() * 8);
            for (size_t i = 0; i < cpu.size(); ++i)
            {
                if (cpu[i].nearTie)
                {
                    ++ties;
                    continue;
                }
                ++compared;
                EXPECT_EQ(Word(gpu, i), cpu[i].bits) << "word " << i << std::hex << " gpu " << Word(gpu, i)
                                                     << " cpu " << cpu[i].bits;
            }
        }
        EXPECT_GT(compared, 3 * ties) << "too few blocks without near ties for codec " << int(codec);
    }
}

// One hand-checked block. The ramp raises red and lowers blue by 60 per column and leaves green
// alone; changedPixel counts row by row from the top left, with -1 for none.
struct BlockCase
{
    const char* name;
    Codec codec;
    // The 4 x 4 block: one RGBA colour (a ramp across the block with
    // `ramp`), and optionally one pixel changed.
    uint8_t rgba[4];
    bool ramp;
    int changedPixel;
    uint8_t changed[4];
};

TEST_F(DXTCompressionGLTest, ModesAndEndpointsOfSingleBlocks)
{
    if (NoDevice())
        GTEST_SKIP();
    // In the two alpha cases pixel 5 lies in column 1, where the ramp already gives red 60 and
    // blue 195. The changed pixel therefore keeps its colour and differs in alpha alone (51 / 255
    // = 0.2), so the flag is all that separates the two results.
    const BlockCase cases[] = {
        // Green 170 is 42 of 63 exactly: the dither leaves every pixel there.
        {"uniform colour", Codec::kDXT1, {0, 170, 0, 255}, false, -1, {}},
        {"alpha 0.2 with the flag", Codec::kDXT1Alpha, {0, 128, 255, 255}, true, 5, {60, 128, 195, 51}},
        {"alpha 0.2 without it", Codec::kDXT1, {0, 128, 255, 255}, true, 5, {60, 128, 195, 51}},
        {"BC4 all 1.0", Codec::kBC4, {255, 0, 0, 255}, false, -1, {}},
        {"BC4 all 128/255", Codec::kBC4, {128, 0, 0, 255}, false, -1, {}},
    };
    for (const BlockCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReferenceImage image{4, 4, {}};
        for (int i = 0; i < 16; ++i)
        {
            image.rgba.insert(image.rgba.end(), c.rgba, c.rgba + 4);
            if (c.ramp)
            {
                image.rgba[size_t(i) * 4] = uint8_t(c.rgba[0] + (i % 4) * 60);
                image.rgba[size_t(i) * 4 + 2] = uint8_t(c.rgba[2] - (i % 4) * 60);
            }
        }
        if (c.changedPixel >= 0)
            std::memcpy(&image.rgba[size_t(c.changedPixel) * 4], c.changed, 4);
        const uint64_t block = Word(GpuBlocks(image, c.codec), 0);
        // A BC1 block holds two 16-bit 5:6:5 endpoints, then sixteen 2-bit indices from bit 32.
        // The order of the endpoints is itself data: first above second selects four colours,
        // otherwise three.
        const uint32_t first = uint32_t(block & 0xFFFF), second = uint32_t(block >> 16 & 0xFFFF);
        switch (c.codec)
        {
        case Codec::kDXT1:
            if (c.changedPixel < 0)
            {
                EXPECT_EQ(first, second) << "colour0 = colour1";
                // Green sits above the five blue bits, hence the shift; red and blue are 0, so the
                // whole endpoint is 42 x 32 = 1344.
                EXPECT_EQ(first, 42u << 5);
            }
            else
            {
                EXPECT_GT(first, second) << "four colours when nothing is transparent";
            }
            break;
        case Codec::kDXT1Alpha:
            // In three-colour mode index 3 decodes to transparent black. The loop pins that the
            // flag changes the mode without any pixel taking that index, pixel 5 with its low
            // alpha included.
            EXPECT_LT(first, second) << "three colours, the smaller endpoint first";
            for (uint32_t pixel = 0; pixel < 16; ++pixel)
                EXPECT_NE(block >> (32 + 2 * pixel) & 3, 3u) << "no transparent index at " << pixel;
            break;
        case Codec::kBC4:
            // BC4 selects its eight-value mode when the first endpoint is the larger, so even a
            // flat block gets two different ones. Level 128 is paired with 129 above it; 255 has
            // no level above, so the second endpoint drops to 254.
            if (c.rgba[0] == 255)
            {
                EXPECT_EQ(block & 0xFF, 255u);
                EXPECT_EQ(block >> 8 & 0xFF, 254u);
            }
            else
            {
                EXPECT_EQ(block & 0xFF, 129u);
                EXPECT_EQ(block >> 8 & 0xFF, 128u);
                // Sixteen 3-bit indices fill the upper 48 bits, all ones here. Index 7 stands for
                // (129 + 6 x 128) / 7, about 128.14.
                EXPECT_EQ(block >> 16, 0xFFFFFFFFFFFFull) << "every index 7";
            }
            break;
        default:
            break;
        }
        const std::vector<ReferenceBlock> cpu = ReferenceBlocks(image, c.codec);
        // Unlike the random-image test, this one ignores nearTie: the chosen blocks must match bit
        // for bit.
        EXPECT_EQ(block, cpu[0].bits);
    }
}

TEST_F(DXTCompressionGLTest, PixelsPastTheSourceEncodeBlack)
{
    if (NoDevice())
        GTEST_SKIP();
    ReferenceImage white{6, 6, std::vector<uint8_t>(6 * 6 * 4, 255)};
    // The expected border is zero in all four channels, alpha included, which matters for DXT5
    // because its value block encodes alpha.
    ReferenceImage padded{8, 8, std::vector<uint8_t>(8 * 8 * 4, 0)};
    for (uint32_t y = 0; y < 6; ++y)
        std::memset(&padded.rgba[size_t(y) * 8 * 4], 255, 6 * 4);
    DXTCompressionPostProcess compressor;
    Core::Ref<D3D11::Texture> source = Source(white);
    for (Codec codec : {Codec::kDXT1, Codec::kDXT5, Codec::kBC4})
    {
        SCOPED_TRACE(int(codec));
        Core::Ref<D3D11::Texture> output = Output(8, 8, OutputFormat(codec));
        ASSERT_TRUE(Compress(compressor, codec, output.Get(), source.Get()));
        const std::vector<uint8_t> gpu = Read(*output);
        const std::vector<ReferenceBlock> cpu = ReferenceBlocks(padded, codec);
        ASSERT_EQ(gpu.size(), cpu.size() * 8);
        for (size_t i = 0; i < cpu.size(); ++i)
            EXPECT_EQ(Word(gpu, i), cpu[i].bits) << "word " << i;
        // The last block's last pixel is black: its colour index points at a
        // black endpoint (DXT1) or its value index at 0 (BC4).
        const uint64_t last = Word(gpu, cpu.size() - 1);
        if (codec == Codec::kBC4)
        {
            // The second byte of a BC4 block is its second endpoint, the smaller one in
            // eight-value mode.
            EXPECT_EQ(last & 0xFF00, 0u) << "the smaller endpoint is 0";
        }
        if (codec == Codec::kDXT1)
        {
            // The low 16 bits are the first endpoint. Black there cannot exceed the second, which
            // is what puts the block in three-colour mode.
            EXPECT_EQ(last & 0xFFFF, 0u) << "three-colour mode, black first";
        }
    }
}

TEST_F(DXTCompressionGLTest, AnOddSizedFrameNeedsTheRoundedOutput)
{
    if (NoDevice())
        GTEST_SKIP();
    const uint32_t width = 1918, height = 1078;
    const ReferenceImage white{width, height, std::vector<uint8_t>(size_t(width) * height * 4, 255)};
    DXTCompressionPostProcess compressor;
    Core::Ref<D3D11::Texture> source = Source(white);
    // An output of the source's own size is refused here, since neither 1918 nor 1078 is a
    // multiple of four; callers must round both sides up themselves.
    Core::Ref<D3D11::Texture> exact = Output(width, height, Format::BC1_Unorm);
    EXPECT_FALSE(Compress(compressor, Codec::kDXT1, exact.Get(), source.Get()));
    Core::Ref<D3D11::Texture> output = Output(1920, 1080, Format::BC1_Unorm);
    ASSERT_TRUE(Compress(compressor, Codec::kDXT1, output.Get(), source.Get()));
    const std::vector<uint8_t> blocks = Read(*output);
    ASSERT_EQ(blocks.size(), size_t(480) * 270 * 8);
    // The last block holds 2 x 2 white pixels and black around them; the
    // dither repeats every 16 pixels, so block (3, 1) of a 16 x 16 image
    // stands for it (1916 and 1076 are 12 and 4 modulo 16).
    ReferenceImage corner{16, 16, std::vector<uint8_t>(16 * 16 * 4, 0)};
    // Block (3, 1) covers columns 12 to 15 and rows 4 to 7, and the white goes into its top left 2
    // x 2 pixels, just as the frame's last two columns and rows fall into its last block.
    for (uint32_t y = 4; y < 6; ++y)
        std::memset(&corner.rgba[(size_t(y) * 16 + 12) * 4], 255, 2 * 4);
    // Both palettes fit the two colours exactly (errors 0 and 0): the tie
    // goes to three colours on every processor.
    const ReferenceBlock expected = Fwd::Test::EncodeColourBlock(corner, 3, 1, -1.0f);
    EXPECT_EQ(Word(blocks, 480 * 270 - 1), expected.bits);
    // A block inside stays white.
    ReferenceImage inside{4, 4, std::vector<uint8_t>(4 * 4 * 4, 255)};
    // Block 0 starts at the dither's origin, so a lone 4 x 4 image sees the same dither values
    // without any offset.
    EXPECT_EQ(Word(blocks, 0), Fwd::Test::EncodeColourBlock(inside, 0, 0, -1.0f).bits);
}

// Hardware BC1 decoding of one pixel, as the sampler does it.
std::array<float, 3> DecodeBC1(uint64_t block, uint32_t pixel)
{
    const uint32_t c0 = uint32_t(block & 0xFFFF), c1 = uint32_t(block >> 16 & 0xFFFF);
    auto unpack = [](uint32_t c) {
        // Each field is scaled by its own maximum, 31 or 63, so full fields give exactly 1.0.
        return std::array<float, 3>{float(c >> 11) / 31.0f, float(c >> 5 & 63) / 63.0f, float(c & 31) / 31.0f};
    };
    const std::array<float, 3> a = unpack(c0), b = unpack(c1);
    const uint32_t index = uint32_t(block >> (32 + 2 * pixel)) & 3;
    std::array<float, 3> out{};
    for (int k = 0; k < 3; ++k)
    {
        // Indices 0 and 1 are the endpoints in either mode; 2 and 3 depend on the endpoints'
        // order. With white first and black second they give 2/3 and 1/3; with the two swapped,
        // 1/2 and black. Alpha is not returned, so a transparent index 3 simply reads as black.
        if (index == 0)
            out[k] = a[k];
        else if (index == 1)
            out[k] = b[k];
        else if (c0 > c1)
            out[k] = index == 2 ? (2 * a[k] + b[k]) / 3 : (a[k] + 2 * b[k]) / 3;
        else
            out[k] = index == 2 ? (a[k] + b[k]) / 2 : 0.0f;
    }
    return out;
}

TEST_F(DXTCompressionGLTest, ThePostEffectShowsTheLayerAsDecodedBlocks)
{
    if (NoDevice())
        GTEST_SKIP();
    const ReferenceImage image = RandomImage(8, 8, 99, true);
    D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
    D3D11::RenderTarget* input = cache.GetRenderTarget(8, 8, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(input, nullptr);
    m_context->UpdateSubresource(input->m_texture->m_texture.Get(), 0, nullptr, image.rgba.data(), 8 * 4, 0);

    DXTCompressionPostProcess node;
    RenderContext ctx;
    // Render takes the pointer by reference and swaps in the target it drew. From then on the test
    // releases whatever slot holds, not input.
    D3D11::RenderTarget* slot = input;
    node.Render(slot, ctx);
    ASSERT_NE(slot, input) << "a new target holds the result";
    EXPECT_EQ(node.m_shader, DXTCompressionPostProcess::SharedEffect());
    const std::vector<uint8_t> pixels = Read(*slot->m_texture);
    const std::vector<ReferenceBlock> blocks = ReferenceBlocks(image, Codec::kDXT1);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
        {
            // The image is two blocks wide. Pixel (5, 6) belongs to block 1 x 2 + 1 = 3 and is
            // pixel 2 x 4 + 1 = 9 inside it.
            const ReferenceBlock& block = blocks[(y / 4) * 2 + x / 4];
            if (block.nearTie)
                continue;
            const std::array<float, 3> expected = DecodeBC1(block.bits, (y % 4) * 4 + x % 4);
            // The margin of 2.5 levels leaves room for the sampler's own interpolation precision
            // and for rounding into the 8-bit target.
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(pixels[(y * 8 + x) * 4 + k] / 255.0f, expected[k], 2.5f / 255.0f)
                    << x << ", " << y << " channel " << k;
        }
    cache.UnlockRenderTarget(slot);

    // In the chain the layer's target is replaced by the decoded one, which
    // the layer then holds locked.
    {
        RenderManager manager;
        RenderLayer layer;
        layer.m_compositionBuffer = cache.LeaseRenderTarget(8, 8, Format::R8G8B8A8_Unorm, 1);
        m_context->UpdateSubresource(layer.m_compositionBuffer->m_texture->m_texture.Get(), 0, nullptr,
                                     image.rgba.data(), 8 * 4, 0);
        D3D11::RenderTarget* const before = layer.m_compositionBuffer.Get();
        manager.m_renderLayers.Add(&layer);
        ctx.m_currentRenderLayer = &layer;
        node.Execute(ctx, &manager);
        ASSERT_NE(layer.m_compositionBuffer.Get(), before);
        EXPECT_EQ(Read(*layer.m_compositionBuffer->m_texture), pixels) << "the same decoded image";
        // The order of cleanup matters. The empty lease gives the target back to the cache; the
        // manager was handed the address of a layer that is destroyed before it, so its list is
        // emptied first; and ctx outlives this scope, so it must not keep pointing at the layer.
        layer.m_compositionBuffer = D3D11::RenderTargetLease();
        manager.m_renderLayers.Clear();
        ctx.m_currentRenderLayer = nullptr;
    }

    // A node that is switched off leaves the slot alone.
    D3D11::RenderTarget* again = cache.GetRenderTarget(8, 8, Format::R8G8B8A8_Unorm, 1);
    // A second pointer goes into Render so that again still names the target afterwards, both for
    // the comparison and for the unlock.
    D3D11::RenderTarget* kept = again;
    node.m_subtreeEnabled = false;
    node.Render(kept, ctx);
    EXPECT_EQ(kept, again);
    cache.UnlockRenderTarget(again);
}

} // namespace
} // namespace Halvenmark::Fwd
