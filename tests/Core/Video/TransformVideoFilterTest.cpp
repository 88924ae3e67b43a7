// Media-type negotiation, buffer sizing and sample copies of the capture
// graph's transform filters.
#include "Core/Video/BaseTransformVideoFilter.h"
#include "Core/Video/TextureTransformVideoFilter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace Halvenmark::HalvenmarkVideo::Test {
namespace {


// Keeps subtype and bit count in agreement, which the filter requires. A negative height describes
// a top-down image.
Platform::Capture::MediaType Rgb32(int32_t width, int32_t height)
{
    return Platform::Capture::MediaType::MakeVideo(Platform::Capture::SubType::Rgb32, width, height, 32);
}

// The texture filter with its frame copies written down instead of sent to
// a GPU.
struct RecordingFilter : TextureTransformVideoFilter
{
    RecordingFilter() : TextureTransformVideoFilter("recording") {}
    // Keeps its own copy of the bytes, because source points into a sample's buffer. The length is
    // recorded as it was passed, so a test can see how much the filter handed on. Returning true
    // lets Transform finish with kOk.
    bool CopyFrame(const uint8_t* source, uint32_t length) override
    {
        copies.emplace_back(source, source + length);
        return true;
    }
    // One entry per CopyFrame call, in call order.
    std::vector<std::vector<uint8_t>> copies;
};

// An allocator that grants fewer or smaller buffers than asked for.
struct StingyAllocator : Platform::Capture::MemAllocator
{
    // shortBy is the number of bytes by which the granted size falls below the requested one; 0
    // grants it in full.
    StingyAllocator(int32_t buffers, int32_t shortBy) : m_buffers(buffers), m_shortBy(shortBy) {}
    // Answers kOk even when it grants less, so the filter can find the shortage only by comparing
    // the actual values with its request.
    Platform::Capture::Result SetProperties(const Platform::Capture::AllocatorProperties& request,
                                  Platform::Capture::AllocatorProperties& actual) override
    {
        actual = request;
        actual.buffers = m_buffers;
        actual.bufferSize = request.bufferSize - m_shortBy;
        return Platform::Capture::kOk;
    }
    int32_t m_buffers;
    int32_t m_shortBy;
};

// A sample whose sync-point query answers something other than yes or no.
struct ConfusedSample : Platform::Capture::MediaSample
{
    ConfusedSample() : MediaSample(16) {}
    // Neither kOk nor kFalse, to reach the branch for an answer that the filter cannot pass on.
    Platform::Capture::Result IsSyncPoint() const override { return 2; }
};

// Makes a sample with room for size bytes, of which length count as data. The fill covers the
// whole buffer, so bytes beyond the length look like real data and a copy that goes too far shows
// up in a comparison.
Core::Ref<Platform::Capture::MediaSample> MakeSample(uint32_t size, uint32_t length, uint8_t fill)
{
    Core::Ref<Platform::Capture::MediaSample> sample = Core::MakeRefAdopted(new Platform::Capture::MediaSample(size));
    uint8_t* data = nullptr;
    EXPECT_EQ(sample->GetPointer(&data), Platform::Capture::kOk);
    std::memset(data, fill, size);
    EXPECT_EQ(sample->SetActualDataLength(length), Platform::Capture::kOk);
    return sample;
}

TEST(TransformVideoFilterTest, FilterCarriesItsClassAndPins)
{
    Core::Ref<BaseTransformVideoFilter> filter = Core::MakeRefAdopted(new BaseTransformVideoFilter("f"));
    EXPECT_EQ(filter->GetClassId(), "{FD501043-8EBE-11CE-8183-00AA00577DA1}");
    // Asked before the first GetPin call, and it has to stay there: the filter is expected to have
    // no input pin yet at this point.
    EXPECT_EQ(filter->GetInputPin(), nullptr);
    ASSERT_NE(filter->GetPin(0), nullptr);
    EXPECT_EQ(filter->GetPin(0)->GetName(), "XForm In");
    EXPECT_EQ(filter->GetPin(1)->GetName(), "XForm Out");
    // Input and output are the only pins; the next index gives null.
    EXPECT_EQ(filter->GetPin(2), nullptr);
    EXPECT_EQ(filter->GetPixelType(), BaseTransformVideoFilter::kPixelTypeNone);
}

TEST(TransformVideoFilterTest, OnlyThirtyTwoBitRgbVideoIsAccepted)
{
    Platform::Capture::MediaType rgb24 = Platform::Capture::MediaType::MakeVideo(Platform::Capture::SubType::Rgb24, 8, 4, 24);
    Platform::Capture::MediaType rgb32With24Bits = Platform::Capture::MediaType::MakeVideo(Platform::Capture::SubType::Rgb32, 8, 4, 24);
    // This type and the two after it start from an accepted one and change a single property, so a
    // refusal can be traced to that property.
    Platform::Capture::MediaType audio = Rgb32(8, 4);
    audio.majorType = Platform::Capture::MajorType::Audio;
    Platform::Capture::MediaType noFormat = Rgb32(8, 4);
    noFormat.formatType = Platform::Capture::FormatType::None;
    Platform::Capture::MediaType shortBlock = Rgb32(8, 4);
    // Cuts the format block so that it no longer holds the whole video information, while
    // formatType still says it does. The length has to be checked before the block is read.
    shortBlock.format.resize(87);
    const Platform::Capture::MediaType good = Rgb32(8, 4);
    struct Case
    {
        const char* name;
        // A pointer, so that null can be a row of the table. The types above must outlive the
        // table.
        const Platform::Capture::MediaType* type;
        // The code tells the reasons apart: kErrorFail for a readable type of the wrong kind,
        // kErrorInvalidArgument for an unusable format block, kErrorPointer for null.
        Platform::Capture::Result expected;
    };
    const Case cases[] = {
        {"32-bit RGB", &good, Platform::Capture::kOk},
        {"24-bit RGB", &rgb24, Platform::Capture::kErrorFail},
        {"RGB32 with 24 bits", &rgb32With24Bits, Platform::Capture::kErrorFail},
        {"audio", &audio, Platform::Capture::kErrorFail},
        {"no video information", &noFormat, Platform::Capture::kErrorInvalidArgument},
        {"short format block", &shortBlock, Platform::Capture::kErrorInvalidArgument},
        {"null", nullptr, Platform::Capture::kErrorPointer},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // CheckInputType stores the pixel type and frame size of a type it accepts. A new filter
        // per case shows that a refused type leaves all three at zero.
        Core::Ref<BaseTransformVideoFilter> filter = Core::MakeRefAdopted(new BaseTransformVideoFilter("f"));
        EXPECT_EQ(filter->CheckInputType(c.type), c.expected);
        const bool accepted = c.expected == Platform::Capture::kOk;
        EXPECT_EQ(filter->GetPixelType(), accepted ? BaseTransformVideoFilter::kPixelTypeRgb32 : 0);
        EXPECT_EQ(filter->GetFrameWidth(), accepted ? 8 : 0);
        EXPECT_EQ(filter->GetFrameHeight(), accepted ? 4 : 0);
    }
}

TEST(TransformVideoFilterTest, TopDownFramesConfigureTheAbsoluteSize)
{
    Core::Ref<RecordingFilter> filter = Core::MakeRefAdopted(new RecordingFilter);
    ASSERT_EQ(filter->ConnectInput(Rgb32(-6, -3)), Platform::Capture::kOk);
    // The filter keeps the sign of the size it was given; ConfigureFrame is what turns -6 x -3
    // into 6 x 3.
    EXPECT_EQ(filter->GetFrameHeight(), -3);
    ASSERT_TRUE(filter->ConfigureFrame(filter->GetFrameWidth(), filter->GetFrameHeight(), filter->GetPixelType()));
    EXPECT_EQ(filter->GetConfiguredWidth(), 6u);
    EXPECT_EQ(filter->GetConfiguredHeight(), 3u);
    EXPECT_EQ(filter->GetConfiguredBytesPerPixel(), 4u);
    ASSERT_TRUE(filter->ConfigureFrame(5, 2, BaseTransformVideoFilter::kPixelTypeRgb24));
    EXPECT_EQ(filter->GetConfiguredBytesPerPixel(), 3u);
    // An unknown pixel type does not make ConfigureFrame fail. It returns true with 0 bytes per
    // pixel, unlike CopySample, which refuses such a type.
    ASSERT_TRUE(filter->ConfigureFrame(5, 2, 7));
    EXPECT_EQ(filter->GetConfiguredBytesPerPixel(), 0u);
}

TEST(TransformVideoFilterTest, TransformNeedsMatchingBitmaps)
{
    Core::Ref<BaseTransformVideoFilter> filter = Core::MakeRefAdopted(new BaseTransformVideoFilter("f"));
    const Platform::Capture::MediaType in = Rgb32(8, 4);
    // Equal to in but a separate object, so the comparison must go by content and not by address.
    const Platform::Capture::MediaType same = Rgb32(8, 4);
    const Platform::Capture::MediaType taller = Rgb32(8, 5);
    Platform::Capture::MediaType shortOut = Rgb32(8, 4);
    // An output type with a cut format block is refused as an invalid argument, before its
    // dimensions can be compared.
    shortOut.format.resize(40);
    const Platform::Capture::MediaType rgb24 = Platform::Capture::MediaType::MakeVideo(Platform::Capture::SubType::Rgb24, 8, 4, 24);
    EXPECT_EQ(filter->CheckTransform(&in, &same), Platform::Capture::kOk);
    EXPECT_EQ(filter->CheckTransform(&in, &taller), Platform::Capture::kErrorInvalidArgument);
    EXPECT_EQ(filter->CheckTransform(&in, &shortOut), Platform::Capture::kErrorInvalidArgument);
    // The output is a good type here. The result is the one CheckInputType gives for 24-bit input,
    // so the input's own check decides it.
    EXPECT_EQ(filter->CheckTransform(&rgb24, &same), Platform::Capture::kErrorFail);
    EXPECT_EQ(filter->CheckTransform(nullptr, &same), Platform::Capture::kErrorPointer);
    EXPECT_EQ(filter->CheckTransform(&in, nullptr), Platform::Capture::kErrorPointer);
}

TEST(TransformVideoFilterTest, OutputOffersTheInputTypeOnlyAtPositionZero)
{
    Core::Ref<BaseTransformVideoFilter> filter = Core::MakeRefAdopted(new BaseTransformVideoFilter("f"));
    Platform::Capture::MediaType offered;
    // Before the input is connected there is no type to offer, and even position 0 fails.
    EXPECT_EQ(filter->GetMediaType(0, &offered), Platform::Capture::kErrorUnexpected);
    ASSERT_EQ(filter->ConnectInput(Rgb32(8, 4)), Platform::Capture::kOk);
    EXPECT_EQ(filter->GetMediaType(-1, &offered), Platform::Capture::kErrorInvalidArgument);
    // The literal and the named constant on the next line must agree, which pins the numeric value
    // that callers of the filter see.
    EXPECT_EQ(filter->GetMediaType(1, &offered), 0x40103);
    EXPECT_EQ(filter->GetMediaType(1, &offered), Platform::Capture::kNoMoreItems);
    EXPECT_EQ(filter->GetMediaType(0, nullptr), Platform::Capture::kErrorPointer);
    ASSERT_EQ(filter->GetMediaType(0, &offered), Platform::Capture::kOk);
    // The whole format block is compared, so the size and bit count have to come through
    // unchanged.
    EXPECT_EQ(offered.format, Rgb32(8, 4).format);
    EXPECT_EQ(offered.subType, Platform::Capture::SubType::Rgb32);
}

TEST(TransformVideoFilterTest, BufferSizeFollowsTheInputSamples)
{
    Platform::Capture::MediaType variable = Rgb32(8, 4);
    // Without fixed-size samples the frame size says nothing certain about a sample's length, and
    // the filter asks for 100,000 bytes instead.
    variable.fixedSizeSamples = false;
    struct Case
    {
        const char* name;
        Platform::Capture::MediaType type;
        int32_t buffers;
        int32_t shortBy;
        Platform::Capture::Result expected;
        // The size asked for, not the size granted: 8 x 4 pixels at 4 bytes make 128.
        int32_t expectedSize;
    };
    const Case cases[] = {
        {"fixed-size samples", Rgb32(8, 4), 1, 0, Platform::Capture::kOk, 8 * 4 * 4},
        {"variable-size samples", variable, 1, 0, Platform::Capture::kOk, 100000},
        {"no buffer granted", Rgb32(8, 4), 0, 0, Platform::Capture::kErrorFail, 8 * 4 * 4},
        {"smaller buffer granted", Rgb32(8, 4), 1, 1, Platform::Capture::kErrorFail, 8 * 4 * 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Core::Ref<BaseTransformVideoFilter> filter = Core::MakeRefAdopted(new BaseTransformVideoFilter("f"));
        Core::Ref<StingyAllocator> allocator = Core::MakeRefAdopted(new StingyAllocator(c.buffers, c.shortBy));
        Platform::Capture::AllocatorProperties properties;
        // The input type decides the size, so the call fails until ConnectInput has supplied one.
        EXPECT_EQ(filter->DecideBufferSize(allocator.Get(), &properties), Platform::Capture::kErrorUnexpected);
        ASSERT_EQ(filter->ConnectInput(c.type), Platform::Capture::kOk);
        // With shortBy 1 the allocator grants 127 of 128 bytes and still answers kOk; the filter
        // itself has to turn that into a failure. The same holds for a grant of no buffers.
        EXPECT_EQ(filter->DecideBufferSize(allocator.Get(), &properties), c.expected);
        EXPECT_EQ(properties.buffers, 1);
        // The properties keep the request even when the grant was refused.
        EXPECT_EQ(properties.bufferSize, c.expectedSize);
        // Tested after the connection, so that a null argument and not the missing input type
        // explains the error.
        EXPECT_EQ(filter->DecideBufferSize(nullptr, &properties), Platform::Capture::kErrorPointer);
        EXPECT_EQ(filter->DecideBufferSize(allocator.Get(), nullptr), Platform::Capture::kErrorPointer);
    }
}

TEST(TransformVideoFilterTest, TransformCopiesThePixelsAndTheSampleProperties)
{
    Core::Ref<BaseTransformVideoFilter> filter = Core::MakeRefAdopted(new BaseTransformVideoFilter("f"));
    ASSERT_EQ(filter->ConnectInput(Rgb32(2, 2)), Platform::Capture::kOk);
    Core::Ref<Platform::Capture::MediaSample> in = MakeSample(16, 16, 0x5A);
    // Has room for 16 bytes but a length of 0, so the length of 16 checked further down must have
    // been set by Transform.
    Core::Ref<Platform::Capture::MediaSample> out = MakeSample(16, 0, 0);
    // Just the stream time is set. The media time stays unset, and the output must report it as
    // missing instead of repeating the stream time.
    const int64_t start = 40;
    const int64_t end = 80;
    (void)in->SetTime(&start, &end);
    (void)in->SetSyncPoint(true);
    (void)in->SetDiscontinuity(true);
    // The check below compares addresses, so the output must carry the same pointer. The type
    // therefore has to live as long as the samples are asked for it.
    const Platform::Capture::MediaType changed = Rgb32(2, 2);
    (void)in->SetMediaType(&changed);
    ASSERT_EQ(filter->Transform(in.Get(), out.Get()), Platform::Capture::kOk);

    uint8_t* data = nullptr;
    ASSERT_EQ(out->GetPointer(&data), Platform::Capture::kOk);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 16), std::vector<uint8_t>(16, 0x5A));
    int64_t gotStart = 0;
    int64_t gotEnd = 0;
    ASSERT_EQ(out->GetTime(&gotStart, &gotEnd), Platform::Capture::kOk);
    EXPECT_EQ(gotStart, 40);
    EXPECT_EQ(gotEnd, 80);
    EXPECT_EQ(out->GetMediaTime(&gotStart, &gotEnd), Platform::Capture::kErrorUnexpected);
    EXPECT_EQ(out->IsSyncPoint(), Platform::Capture::kOk);
    EXPECT_EQ(out->IsDiscontinuity(), Platform::Capture::kOk);
    // Preroll was not set on the input and must not appear on the output, although the two flags
    // beside it did travel.
    EXPECT_EQ(out->IsPreroll(), Platform::Capture::kFalse);
    const Platform::Capture::MediaType* outType = nullptr;
    EXPECT_EQ(out->GetMediaType(&outType), Platform::Capture::kOk);
    EXPECT_EQ(outType, &changed);
    EXPECT_EQ(out->GetActualDataLength(), 16u);

    EXPECT_EQ(filter->Transform(nullptr, out.Get()), Platform::Capture::kErrorPointer);
    Core::Ref<Platform::Capture::MediaSample> confused = Core::MakeRefAdopted(new ConfusedSample);
    // An unclear sync-point answer fails the transform instead of being taken for yes or no.
    EXPECT_EQ(filter->Transform(confused.Get(), out.Get()), Platform::Capture::kErrorUnexpected);
}

TEST(TransformVideoFilterTest, CopiesNeverPassTheSamplesLength)
{
    // Frames of 2 x 2 pixels: 16 bytes at 32 bits, 12 at 24.
    struct Case
    {
        const char* name;
        int32_t pixelType;
        int32_t width;
        uint32_t sourceLength;
        uint32_t destinationSize;
        // A shortened copy still counts as done. False is kept for a frame whose size comes out as
        // zero, through an unknown type or a missing width.
        bool copies;
        // The smallest of frame size, source length and destination size: the 24-bit frame gives
        // min(12, 16, 32) = 12, the small destination min(16, 16, 9) = 9.
        size_t expectedBytes;
    };
    const Case cases[] = {
        {"whole 32-bit frame", BaseTransformVideoFilter::kPixelTypeRgb32, 2, 16, 32, true, 16},
        {"whole 24-bit frame", BaseTransformVideoFilter::kPixelTypeRgb24, 2, 16, 32, true, 12},
        {"short sample", BaseTransformVideoFilter::kPixelTypeRgb32, 2, 5, 32, true, 5},
        {"small destination", BaseTransformVideoFilter::kPixelTypeRgb32, 2, 16, 9, true, 9},
        {"unknown type", 0, 2, 16, 32, false, 0},
        {"no width", BaseTransformVideoFilter::kPixelTypeRgb32, 0, 16, 32, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Core::Ref<BaseTransformVideoFilter> filter = Core::MakeRefAdopted(new BaseTransformVideoFilter("f"));
        // Exactly sized, so that a copy past either end shows.
        std::vector<uint8_t> source(c.sourceLength, 0x11);
        std::vector<uint8_t> destination(c.destinationSize, 0);
        // The height is given as -2 in all cases, so the frame size must be worked out from its
        // absolute value; the sign must not reach the byte count.
        EXPECT_EQ(filter->CopySample(destination.data(), c.destinationSize, source.data(), c.sourceLength, c.width,
                                     -2, c.pixelType),
                  c.copies);
        size_t copied = 0;
        // Counts the leading bytes that carry the source's value. A copy that is too long, too
        // short or not placed at the start gives a different count.
        while (copied < destination.size() && destination[copied] == 0x11)
            ++copied;
        EXPECT_EQ(copied, c.expectedBytes);
    }

    // The texture filter hands on only the sample's actual length.
    Core::Ref<RecordingFilter> recording = Core::MakeRefAdopted(new RecordingFilter);
    ASSERT_EQ(recording->ConnectInput(Rgb32(2, 2)), Platform::Capture::kOk);
    // All 16 bytes hold 0x22 but just 6 count as data. Passing on the buffer size or the frame
    // size, both 16, would make the recorded copy too long.
    Core::Ref<Platform::Capture::MediaSample> in = MakeSample(16, 6, 0x22);
    Core::Ref<Platform::Capture::MediaSample> out = MakeSample(16, 0, 0);
    ASSERT_EQ(recording->Transform(in.Get(), out.Get()), Platform::Capture::kOk);
    // Checked before the element is read; one Transform must lead to exactly one CopyFrame call.
    ASSERT_EQ(recording->copies.size(), 1u);
    EXPECT_EQ(recording->copies[0], std::vector<uint8_t>(6, 0x22));
}

} // namespace
} // namespace Halvenmark::HalvenmarkVideo::Test
