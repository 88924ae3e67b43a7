/*
 * Runs the GPU FFT on raw buffers of complex values and compares the results with the CPU
 * transforms. Random data is uploaded, transformed and downloaded, and the largest error relative
 * to the largest expected value is held under one tolerance. Most of the tests use the FFT
 * wrapper, which leaves both directions unnormalised, so the CPU reference is brought to the same
 * scale. The last test drives the underlying transform directly, where temporary buffers must be
 * attached first and the inverse is normalised by default.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Core/Math/FFT.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/FFT.h"
#include "D3D11/StructuredBuffer.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::D3D11 {
namespace {

using namespace Platform::Gpu;
using Platform::Gpu::Test::ReadBuffer;
using TestSupport::ReportCapture;

// The exponent of a power of two, as the CPU transforms take their lengths: 256 gives 8. Other
// values would give just their trailing zero bits, so 48 would give 4.
int Order(uint32_t powerOfTwo)
{
    return std::countr_zero(powerOfTwo);
}

// The seed is passed in so that a failing size meets the same data when it is run again.
std::vector<Core::Complex> RandomData(uint32_t count, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<Core::Complex> data(count);
    for (Core::Complex& c : data)
        c = {value(generator), value(generator)};
    return data;
}

// The largest difference, relative to the largest magnitude expected.
double RelativeError(const std::vector<Core::Complex>& actual, const std::vector<Core::Complex>& expected)
{
    // The tiny start value avoids dividing by zero when all expected values are zero. Scaling by
    // the overall largest magnitude keeps bins near zero from inflating the error: a worst
    // difference of 0.0001 against a largest value of 100 is 1e-6 and passes. The actual data must
    // hold at least as many elements as the expected.
    double largest = 1e-30, difference = 0;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        largest = std::max(largest, double(std::hypot(expected[i].re, expected[i].im)));
        difference = std::max(difference, double(std::hypot(actual[i].re - expected[i].re,
                                                            actual[i].im - expected[i].im)));
    }
    return difference / largest;
}

// Single-precision rounding over up to ten steps stays near 3.5e-7 of the
// largest value for sizes up to 512 x 512; a wrong twiddle or order is off
// by the order of the values themselves.
constexpr double kTolerance = 2e-6;

class FFTGLTest : public Test::D3D11GLTest
{
protected:
    // An element is two floats, hence eight bytes. The null box makes the update cover the whole
    // buffer, whose size is exactly that of the data.
    Core::Ref<RawBuffer> Upload(const std::vector<Core::Complex>& data)
    {
        Core::Ref<RawBuffer> buffer = Core::MakeRefAdopted(new RawBuffer);
        EXPECT_TRUE(buffer->Create(uint32_t(data.size() * 8), true, false));
        m_context->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, data.data(), 0, 0);
        return buffer;
    }

    std::vector<Core::Complex> Download(RawBuffer& buffer)
    {
        const std::vector<uint8_t> bytes = ReadBuffer(m_device, m_context, buffer.m_buffer.Get());
        // The element count comes from the buffer's size, so the result covers the whole buffer.
        std::vector<Core::Complex> data(bytes.size() / 8);
        std::memcpy(data.data(), bytes.data(), data.size() * 8);
        return data;
    }

    // The CPU reference, unnormalised in both directions: the split-array
    // transform divides its forward result by n, so that is multiplied back.
    static std::vector<Core::Complex> Reference(std::vector<Core::Complex> data, uint32_t width, uint32_t height,
                                                bool inverse)
    {
        // A single row takes the split-array transform, and anything else the interleaved 2D one.
        // Only the height is tested, so a caller with one column must pass its length as the
        // width.
        if (height == 1)
        {
            std::vector<float> re(width), im(width);
            for (uint32_t i = 0; i < width; ++i)
                re[i] = data[i].re, im[i] = data[i].im;
            Core::FFT(inverse ? Core::kFFTInverse : Core::kFFTForward, Order(width), re.data(), im.data());
            const float factor = inverse ? 1.0f : float(width);
            for (uint32_t i = 0; i < width; ++i)
                data[i] = {re[i] * factor, im[i] * factor};
            return data;
        }
        // The row count's exponent comes before the row length's, the reverse of this function's
        // own order. The sign is -1 for forward and 1 for inverse, and the result needs no
        // rescaling.
        Core::ComplexFFT2D(data.data(), Order(height), Order(width), inverse ? 1 : -1);
        return data;
    }
};

TEST_F(FFTGLTest, TransformsMatchTheCpuTransform)
{
    // An odd exponent needs the closing radix-2 step: 128 = 4 * 4 * 4 * 2, while 64 = 4 * 4 * 4
    // does without.
    struct Size
    {
        uint32_t width;
        uint32_t height;
    };
    // Radix-4 steps with and without a closing radix-2 step, along rows and
    // along columns, up to axes longer than a group's memory could hold.
    const Size sizes[] = {{32, 1},    {64, 1},   {128, 1},   {256, 1},   {512, 1},
                          {32, 32},   {64, 64},  {128, 32},  {32, 256},  {256, 256},
                          {512, 512}, {2048, 1}, {4096, 1},  {2048, 4},  {8, 2048}};
    uint32_t seed = 1;
    for (const Size& size : sizes)
    {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const std::vector<Core::Complex> data = RandomData(size.width * size.height, seed++);
        Core::Ref<RawBuffer> input = Upload(data);
        // Zeros of the full size, so that a dispatch that wrote nothing cannot match the
        // reference.
        Core::Ref<RawBuffer> output = Upload(std::vector<Core::Complex>(data.size(), {0, 0}));
        // A new object for each size, because Create refuses one that already holds a transform.
        FFT fft;
        ASSERT_TRUE(fft.Create(size.width, size.height));
        ASSERT_TRUE(fft.ForwardTransform(output.Get(), input.Get()));
        EXPECT_LT(RelativeError(Download(*output), Reference(data, size.width, size.height, false)), kTolerance);
        // The input survives, and the inverse is checked on the same data.
        EXPECT_EQ(RelativeError(Download(*input), data), 0.0);
        // The inverse gets the original data and not the forward result, so errors in the two
        // directions cannot cancel out.
        ASSERT_TRUE(fft.InverseTransform(output.Get(), input.Get()));
        EXPECT_LT(RelativeError(Download(*output), Reference(data, size.width, size.height, true)), kTolerance);
    }
}

TEST_F(FFTGLTest, RoundTripMultipliesByTheElementCount)
{
    struct Case
    {
        uint32_t width;
        uint32_t height;
        bool inPlace;
    };
    for (const Case& c : {Case{64, 64, false}, Case{64, 64, true}, Case{2, 1, true}, Case{1, 256, false}})
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + (c.inPlace ? " in place" : ""));
        const uint32_t count = c.width * c.height;
        const std::vector<Core::Complex> data = RandomData(count, count);
        Core::Ref<RawBuffer> buffer = Upload(data);
        // In place, both references name one buffer, so the forward pass overwrites its own input.
        Core::Ref<RawBuffer> spectrum = c.inPlace ? buffer : Upload(data);
        FFT fft;
        ASSERT_TRUE(fft.Create(c.width, c.height));
        ASSERT_TRUE(fft.ForwardTransform(spectrum.Get(), buffer.Get()));
        ASSERT_TRUE(fft.InverseTransform(buffer.Get(), spectrum.Get()));
        std::vector<Core::Complex> scaled = data;
        for (Core::Complex& value : scaled)
            value = {value.re * float(count), value.im * float(count)};
        // Neither direction divides by the count, so 64 x 64 comes back 4096 times larger.
        EXPECT_LT(RelativeError(Download(*buffer), scaled), kTolerance);
    }
}

TEST_F(FFTGLTest, CreationAndRefusals)
{
    FFT fft;
    {
        ReportCapture reports;
        // The buffer is valid; the refusals come from the missing transform, with one report for
        // each call.
        Core::Ref<RawBuffer> buffer = Upload(RandomData(4, 1));
        EXPECT_FALSE(fft.ForwardTransform(buffer.Get(), buffer.Get()));
        EXPECT_FALSE(fft.InverseTransform(buffer.Get(), buffer.Get()));
        EXPECT_EQ(reports.Take().size(), 2u);
    }
    {
        ReportCapture reports;
        EXPECT_FALSE(fft.ForwardTransform(nullptr, nullptr));
        EXPECT_TRUE(reports.Contains("FFT not inited."));
    }
    {
        ReportCapture reports;
        // A single element has no axis longer than one to transform.
        EXPECT_FALSE(fft.Create(1, 1));
        EXPECT_TRUE(reports.Contains("Failed to create FFT - invalid dimension count."));
        // Lengths that are not powers of two are beyond this transform.
        EXPECT_FALSE(fft.Create(48, 1));
        // Both lengths are powers of two, so here the size is what is refused: 2^28 elements of
        // eight bytes make 2^31 bytes.
        EXPECT_FALSE(fft.Create(0x10000, 0x1000));
        EXPECT_TRUE(reports.Contains("Failed to create FFT."));
        EXPECT_EQ(fft.GetTransform(), nullptr);
    }

    // The refused creations left the object empty, so it can still be created.
    ASSERT_TRUE(fft.Create(256, 1));
    EXPECT_EQ(fft.GetDesc().dimensionCount, 1u);
    EXPECT_EQ(fft.GetDesc().dimensionMask, 1u);
    EXPECT_EQ(fft.GetBufferInfo().tempBufferCount, 2u);
    // 256 complex elements of two floats each.
    EXPECT_EQ(fft.GetBufferInfo().tempBufferFloats[0], 512u);
    {
        ReportCapture reports;
        // A second creation must fail without disturbing the first, so the size stays 256 x 1.
        EXPECT_FALSE(fft.Create(64, 64));
        EXPECT_TRUE(reports.Contains("Already created FFT."));
        EXPECT_EQ(fft.GetWidth(), 256u);
        EXPECT_EQ(fft.GetHeight(), 1u);
    }
    {
        // Buffers that do not hold every element, or are missing.
        ReportCapture reports;
        // One element short: 2040 bytes where 2048 are needed. It is tried as the input and then
        // as the output, as both are checked.
        Core::Ref<RawBuffer> small = Upload(RandomData(255, 1));
        Core::Ref<RawBuffer> enough = Upload(RandomData(256, 1));
        EXPECT_FALSE(fft.ForwardTransform(enough.Get(), small.Get()));
        EXPECT_FALSE(fft.InverseTransform(small.Get(), enough.Get()));
        EXPECT_FALSE(fft.ForwardTransform(nullptr, enough.Get()));
        EXPECT_TRUE(reports.Contains("Failed to forward transform FFT."));
        EXPECT_TRUE(reports.Contains("Failed to inverse transform FFT."));
    }
    // Release drops the transform, which lets the same object be created again with another size.
    fft.Release();
    EXPECT_EQ(fft.GetTransform(), nullptr);

    // One column of 256: a two-dimensional description whose rows are single
    // elements, the same as the one-dimensional transform of the column.
    ASSERT_TRUE(fft.Create(1, 256));
    EXPECT_EQ(fft.GetDesc().dimensionCount, 2u);
    EXPECT_EQ(fft.GetDesc().dimensionMask, 3u);
    const std::vector<Core::Complex> data = RandomData(256, 9);
    Core::Ref<RawBuffer> input = Upload(data);
    Core::Ref<RawBuffer> output = Upload(data);
    ASSERT_TRUE(fft.ForwardTransform(output.Get(), input.Get()));
    EXPECT_LT(RelativeError(Download(*output), Reference(data, 256, 1, false)), kTolerance);
}

TEST_F(FFTGLTest, TransformScalesApplyOnce)
{
    // Left alone, the transform normalises its inverse so that a round trip
    // returns the input; a forward scale multiplies the whole result once.
    FFTDesc desc;
    desc.dimensionCount = 2;
    desc.elementLengths[0] = 32;
    desc.elementLengths[1] = 16;
    desc.dimensionMask = 3;
    FFTBufferInfo info;
    Core::Ref<FFTTransform> transform = FFTTransform::Create(desc, &info);
    ASSERT_NE(transform, nullptr);
    EXPECT_FLOAT_EQ(transform->GetForwardScale(), 1.0f);
    // The product of the lengths, 32 * 16 = 512, is what the inverse divides by.
    EXPECT_FLOAT_EQ(transform->GetInverseScale(), 1.0f / 512);
    ASSERT_EQ(info.tempBufferCount, 2u);
    const std::vector<Core::Complex> data = RandomData(512, 3);
    // Both temporaries hold 512 complex elements, and their number matches the count the transform
    // reported. Attaching one must fail, and the full pair must still be accepted afterwards.
    Core::Ref<RawBuffer> temps[2] = {Upload(data), Upload(data)};
    UnorderedAccessView* tempViews[2] = {temps[0]->m_unorderedAccessView.Get(), temps[1]->m_unorderedAccessView.Get()};
    EXPECT_FALSE(transform->AttachBuffersAndPrecompute(1, tempViews, 0, nullptr));
    ASSERT_TRUE(transform->AttachBuffersAndPrecompute(2, tempViews, 0, nullptr));

    Core::Ref<RawBuffer> buffer = Upload(data);
    Core::Ref<RawBuffer> spectrum = Upload(data);
    UnorderedAccessView* bufferView = buffer->m_unorderedAccessView.Get();
    UnorderedAccessView* spectrumView = spectrum->m_unorderedAccessView.Get();
    // The source comes first here and the destination second, the opposite of the FFT wrapper's
    // order.
    ASSERT_TRUE(transform->ForwardTransform(bufferView, spectrumView));
    ASSERT_TRUE(transform->InverseTransform(spectrumView, bufferView));
    EXPECT_LT(RelativeError(Download(*buffer), data), kTolerance);

    transform->SetForwardScale(0.5f);
    // The round trip has restored the buffer, so this pass starts from the original data again.
    // Were the scale applied once per axis, the result would be 0.25 of the reference instead of
    // 0.5.
    ASSERT_TRUE(transform->ForwardTransform(bufferView, spectrumView));
    std::vector<Core::Complex> expected = Reference(data, 32, 16, false);
    for (Core::Complex& value : expected)
        value = {value.re * 0.5f, value.im * 0.5f};
    EXPECT_LT(RelativeError(Download(*spectrum), expected), kTolerance);
}

} // namespace
} // namespace Halvenmark::D3D11
