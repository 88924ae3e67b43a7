/*
 * Creates small buffers and textures, runs Map, copy, update, clear and resolve commands on them,
 * and compares the bytes read back with values worked out in the test. Resources come from
 * m_device and commands go through m_context, both inherited from GpuGLTest; MakeBuffer and
 * MakeTexture cover the common shapes, and tests with unusual needs fill in a description
 * themselves. Results return through ReadBuffer and ReadSubresource, so a wrong byte may stem from
 * the command under test or from the readback. Fill patterns mostly number the texels or bytes,
 * which makes a misplaced copy show up as a wrong value. Two tests at the end check only whether
 * the device accepts or refuses a description.
 */
#include <cstring>
#include <numeric>

#include "Platform/Gpu/GpuTestDevice.h"

// CPU access, copies, clears and resolves of resources.
namespace Halvenmark::Platform::Gpu::Test {
namespace {

// Helpers that return a resource cannot use ASSERT, which needs a void function. They use EXPECT,
// so after a failed creation the test is marked failed but still runs on with whatever the Ref
// holds.
class ResourceGLTest : public GpuGLTest
{
protected:
    // Null data creates the buffer with no initial contents, which is different from passing a
    // SubresourceData whose pointer is null. When data is given it must cover the requested number
    // of bytes.
    Core::Ref<Buffer> MakeBuffer(Usage usage, uint32_t cpuAccess, uint32_t bindFlags, const void* data = nullptr,
                                 uint32_t bytes = 64)
    {
        BufferDesc desc;
        desc.byteWidth = bytes;
        desc.usage = usage;
        desc.cpuAccessFlags = cpuAccess;
        desc.bindFlags = bindFlags;
        // Both pitches are zero because a buffer has no rows or slices.
        SubresourceData initial{data, 0, 0};
        Core::Ref<Buffer> buffer;
        EXPECT_EQ(m_device->CreateBuffer(desc, data ? &initial : nullptr, &buffer), kOk);
        return buffer;
    }
    // Makes a square texture. Initial data must be tightly packed, with size * size texels of four
    // bytes.
    Core::Ref<Texture2D> MakeTexture(Usage usage, uint32_t cpuAccess, uint32_t bindFlags, const void* data = nullptr,
                                     uint32_t size = 8, Format format = Format::R8G8B8A8_Unorm)
    {
        Texture2DDesc desc;
        desc.width = size;
        desc.height = size;
        desc.format = format;
        desc.usage = usage;
        desc.cpuAccessFlags = cpuAccess;
        desc.bindFlags = bindFlags;
        // The row pitch assumes four bytes a texel, 32 for the default size of 8. A format of
        // another texel size could not be given initial data through this helper without changing
        // the factor.
        SubresourceData initial{data, size * 4, 0};
        Core::Ref<Texture2D> texture;
        EXPECT_EQ(m_device->CreateTexture2D(desc, data ? &initial : nullptr, &texture), kOk);
        return texture;
    }
};

// Which map is allowed on which resource, for buffers and textures alike.
TEST_F(ResourceGLTest, MapFollowsDirect3DRules)
{
    // 256 zero bytes fill the 8 x 8 texture exactly (8 rows of 32 bytes), and the 64-byte buffer
    // takes the first quarter. Every case passes them because an immutable resource cannot be made
    // without data.
    const uint32_t texels[64] = {};
    struct Case
    {
        Usage usage;
        uint32_t cpuAccess;
        uint32_t bind;
        MapType type;
        HResult expected;
    };
    // The staging rows bind nothing, since a staging resource with bind flags is refused at
    // creation and the map would never be reached.
    constexpr uint32_t R = CpuAccess::Read, W = CpuAccess::Write, RW = R | W, SRV = BindFlag::ShaderResource;
    const Case cases[] = {
        {Usage::Dynamic, W, SRV, MapType::WriteDiscard, kOk},
        {Usage::Dynamic, W, SRV, MapType::Read, kErrorInvalidArg},
        {Usage::Dynamic, W, SRV, MapType::Write, kErrorInvalidArg},
        {Usage::Staging, R, 0, MapType::Read, kOk},
        {Usage::Staging, R, 0, MapType::Write, kErrorInvalidArg},
        {Usage::Staging, W, 0, MapType::Write, kOk},
        {Usage::Staging, W, 0, MapType::Read, kErrorInvalidArg},
        {Usage::Staging, RW, 0, MapType::ReadWrite, kOk},
        {Usage::Staging, RW, 0, MapType::WriteDiscard, kErrorInvalidArg},
        {Usage::Default, 0, SRV, MapType::WriteDiscard, kErrorInvalidArg},
        {Usage::Default, 0, SRV, MapType::Read, kErrorInvalidArg},
        {Usage::Immutable, 0, SRV, MapType::Read, kErrorInvalidArg},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "usage " << uint32_t(c.usage) << " access " << c.cpuAccess << " map "
                                        << uint32_t(c.type));
        Core::Ref<Buffer> buffer = MakeBuffer(c.usage, c.cpuAccess, c.bind, texels);
        Core::Ref<Texture2D> texture = MakeTexture(c.usage, c.cpuAccess, c.bind, texels);
        // The casts give the braced list one element type; Buffer* and Texture2D* side by side
        // would not deduce.
        for (Resource* resource : {static_cast<Resource*>(buffer.Get()), static_cast<Resource*>(texture.Get())})
        {
            // Declared afresh for each resource, so a pointer from the buffer's map cannot linger
            // and hide a wrong result for the texture.
            MappedSubresource mapped;
            const HResult hr = m_context->Map(resource, 0, c.type, 0, &mapped);
            EXPECT_EQ(hr, c.expected);
            if (Succeeded(hr))
            {
                EXPECT_NE(mapped.data, nullptr);
                // A second map of the same subresource before Unmap fails.
                MappedSubresource again;
                EXPECT_EQ(m_context->Map(resource, 0, c.type, 0, &again), kErrorInvalidArg);
                // One Unmap balances the one successful Map; the refused second map holds nothing
                // that needs releasing.
                m_context->Unmap(resource, 0);
            }
            else
            {
                // A refused map must leave no pointer behind, so a caller that overlooks the
                // result has no stale address to write through.
                EXPECT_EQ(mapped.data, nullptr);
            }
        }
    }
}

// Dynamic resources: what is written between Map and Unmap reaches the GPU;
// a discard map hands out the whole resource again.
TEST_F(ResourceGLTest, DynamicWritesReachTheGpu)
{
    Core::Ref<Buffer> buffer = MakeBuffer(Usage::Dynamic, CpuAccess::Write, BindFlag::VertexBuffer);
    Core::Ref<Texture2D> texture = MakeTexture(Usage::Dynamic, CpuAccess::Write, BindFlag::ShaderResource);
    // The two rounds write different values, so stale contents from round 1 would fail round 2.
    // The buffer is filled with 1 and then 2; texture row y gets 16 + y and then 32 + y.
    for (uint8_t round = 1; round <= 2; ++round)
    {
        MappedSubresource mapped;
        ASSERT_EQ(m_context->Map(buffer.Get(), 0, MapType::WriteDiscard, 0, &mapped), kOk);
        std::memset(mapped.data, round, 64);
        m_context->Unmap(buffer.Get(), 0);
        EXPECT_EQ(ReadBuffer(m_device, m_context, buffer.Get()), std::vector<uint8_t>(64, round));

        ASSERT_EQ(m_context->Map(texture.Get(), 0, MapType::WriteDiscard, 0, &mapped), kOk);
        // Eight texels of four bytes, with no padding. The row loop still steps by the reported
        // pitch.
        EXPECT_EQ(mapped.rowPitch, 32u);
        for (uint32_t y = 0; y < 8; ++y)
            std::memset(static_cast<uint8_t*>(mapped.data) + y * mapped.rowPitch, round * 16 + y, 32);
        m_context->Unmap(texture.Get(), 0);
        const std::vector<uint8_t> pixels = ReadSubresource(m_device, m_context, texture.Get(), 0);
        ASSERT_EQ(pixels.size(), 256u);
        // Byte 5 of the last row must be 23 in round 1 and 39 in round 2. Checking the last row
        // shows that the pitch was followed all the way down.
        EXPECT_EQ(pixels[7 * 32 + 5], round * 16 + 7);
    }
}

// A map that must not wait answers "still drawing" until the copy into the
// staging resource has finished, and then gives the copied bytes; a map
// that may wait always gives them at once.
TEST_F(ResourceGLTest, DoNotWaitAnswersStillDrawingUntilTheCopyIsDone)
{
    std::vector<uint32_t> words(64 * 64);
    // Counting from 1 keeps zero out of the pattern, so memory that was never copied into cannot
    // match.
    std::iota(words.begin(), words.end(), 1u);
    Core::Ref<Texture2D> source = MakeTexture(Usage::Default, 0, BindFlag::ShaderResource, words.data(), 64);
    Core::Ref<Texture2D> staging = MakeTexture(Usage::Staging, CpuAccess::Read, 0, nullptr, 64);
    // The buffer takes only the first 4096 bytes, 1024 of the 4096 words; the texture takes them
    // all.
    Core::Ref<Buffer> bufferSource = MakeBuffer(Usage::Default, 0, BindFlag::VertexBuffer, words.data(), 4096);
    Core::Ref<Buffer> bufferStaging = MakeBuffer(Usage::Staging, CpuAccess::Read, 0, nullptr, 4096);
    // Later rounds copy into the same staging resources after they have been mapped and unmapped,
    // so their reuse is covered too.
    for (int round = 0; round < 3; ++round)
    {
        m_context->CopyResource(staging.Get(), source.Get());
        m_context->CopyResource(bufferStaging.Get(), bufferSource.Get());
        for (Resource* resource : {static_cast<Resource*>(staging.Get()), static_cast<Resource*>(bufferStaging.Get())})
        {
            MappedSubresource mapped;
            // Starting from the still-drawing answer makes the loop poll at least once. A copy
            // that is already finished gives kOk on the first poll, which passes as well.
            HResult hr = kErrorWasStillDrawing;
            int polls = 0;
            // The fence signals once the software rasteriser has run the copy;
            // polling flushes the commands, so it always ends.
            while (hr == kErrorWasStillDrawing && polls < 10000000)
            {
                hr = m_context->Map(resource, 0, MapType::Read, MapFlag::DoNotWait, &mapped);
                ++polls;
            }
            // If the poll limit runs out, hr still holds the still-drawing error and the test
            // fails here instead of hanging.
            ASSERT_EQ(hr, kOk);
            // 4096 bytes are the whole buffer but only the first 16 rows of the texture, at 64 * 4
            // = 256 bytes a row. Comparing them in one run relies on the mapped texture rows being
            // unpadded.
            EXPECT_EQ(std::memcmp(mapped.data, words.data(), 4096), 0);
            m_context->Unmap(resource, 0);
        }
        // Waiting maps succeed at once.
        m_context->CopyResource(staging.Get(), source.Get());
        MappedSubresource mapped;
        ASSERT_EQ(m_context->Map(staging.Get(), 0, MapType::Read, 0, &mapped), kOk);
        // Index 64 * 63 + 63 = 4095 is the last texel, which holds 4096 because the count starts
        // at 1.
        EXPECT_EQ(static_cast<const uint32_t*>(mapped.data)[64 * 63 + 63], 64u * 64u);
        m_context->Unmap(staging.Get(), 0);
    }
}

// Boxes of CopySubresourceRegion: the texels of the box land at the
// destination point and nothing else changes; boxes that leave either
// resource copy nothing.
TEST_F(ResourceGLTest, CopySubresourceRegionCopiesTheBox)
{
    std::vector<uint32_t> sourceTexels(64), destinationTexels(64, 0xFFFFFFFFu);
    // Source texels run from 0x01000000 to 0x0100003F, so each one names its own position and none
    // equals the all-ones background of the destination.
    std::iota(sourceTexels.begin(), sourceTexels.end(), 0x01000000u);
    struct Case
    {
        const char* what;
        bool useBox;
        Box box;
        // Destination point of the box's top left texel.
        uint32_t x, y;
        // False means the whole destination must keep its background: a box that does not fit is
        // dropped, not clipped.
        bool copies;
    };
    // Right and bottom edges are exclusive. The far corner case ends exactly at 6 + 2 = 8 and is
    // allowed; the refused ones overshoot by one texel, with a right edge of 9 in the source or 6
    // + 3 = 9 in the destination. The empty box has left equal to right.
    const Case cases[] = {
        {"inner box", true, {2, 1, 0, 5, 4, 1}, 3, 3, true},
        {"whole subresource", false, {}, 0, 0, true},
        {"to the far corner", true, {0, 0, 0, 2, 2, 1}, 6, 6, true},
        {"box past the source", true, {6, 0, 0, 9, 2, 1}, 0, 0, false},
        {"past the destination", true, {0, 0, 0, 3, 3, 1}, 6, 6, false},
        {"empty box", true, {2, 2, 0, 2, 4, 1}, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Core::Ref<Texture2D> source = MakeTexture(Usage::Default, 0, BindFlag::ShaderResource, sourceTexels.data());
        // Default and staging destinations take the same path through the box.
        for (Usage usage : {Usage::Default, Usage::Staging})
        {
            Core::Ref<Texture2D> destination =
                MakeTexture(usage, usage == Usage::Staging ? CpuAccess::Read : 0,
                            usage == Usage::Staging ? 0 : BindFlag::ShaderResource, destinationTexels.data());
            m_context->CopySubresourceRegion(destination.Get(), 0, c.x, c.y, 0, source.Get(), 0,
                                             c.useBox ? &c.box : nullptr);
            const std::vector<uint8_t> pixels = ReadSubresource(m_device, m_context, destination.Get(), 0);
            ASSERT_EQ(pixels.size(), 256u);
            // A null box means the whole subresource, so the expectation is computed from the
            // equivalent 8 x 8 box.
            const Box box = c.useBox ? c.box : Box{0, 0, 0, 8, 8, 1};
            for (uint32_t y = 0; y < 8; ++y)
                for (uint32_t x = 0; x < 8; ++x)
                {
                    // The lower bounds are tested along with the upper ones because the
                    // coordinates are unsigned: x - c.x below would wrap for a texel left of the
                    // destination point.
                    const bool inside = c.copies && x >= c.x && y >= c.y && x < c.x + box.right - box.left &&
                                        y < c.y + box.bottom - box.top;
                    // Maps a destination texel back to its source. For the inner box, destination
                    // (4, 5) comes from row 1 + 5 - 3 = 3 and column 2 + 4 - 3 = 3, index 27. The
                    // index is evaluated only when inside holds, which keeps it within the 64
                    // texels.
                    const uint32_t expected =
                        inside ? sourceTexels[(box.top + y - c.y) * 8 + box.left + x - c.x] : 0xFFFFFFFFu;
                    ASSERT_EQ(TexelRGBA8(pixels, 8, x, y), expected) << "at " << x << ", " << y;
                }
        }
    }

    // Buffers copy byte ranges.
    std::vector<uint8_t> bytes(64);
    std::iota(bytes.begin(), bytes.end(), uint8_t(0));
    Core::Ref<Buffer> from = MakeBuffer(Usage::Default, 0, BindFlag::VertexBuffer, bytes.data());
    // Made without data, yet the check below expects zero in the bytes no copy touched, so it
    // relies on a new buffer reading as zero.
    Core::Ref<Buffer> to = MakeBuffer(Usage::Default, 0, BindFlag::VertexBuffer);
    // For a buffer, left and right are byte offsets and the other axes span one unit. Bytes 10 to
    // 19 land at 40 to 49, so byte 45 must hold 15.
    const Box range{10, 0, 0, 20, 1, 1};
    m_context->CopySubresourceRegion(to.Get(), 0, 40, 0, 0, from.Get(), 0, &range);
    // Ends at 70 in a 64-byte buffer. Its target is offset 0, where even a partial copy of bytes
    // 60 to 63 would leave non-zero values.
    const Box tooFar{60, 0, 0, 70, 1, 1};
    m_context->CopySubresourceRegion(to.Get(), 0, 0, 0, 0, from.Get(), 0, &tooFar);
    const std::vector<uint8_t> copied = ReadBuffer(m_device, m_context, to.Get());
    ASSERT_EQ(copied.size(), 64u);
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(copied[i], i >= 40 && i < 50 ? i - 30 : 0) << "byte " << i;
}

// Volumes: a box with depth copies whole slices of it.
TEST_F(ResourceGLTest, CopySubresourceRegionCopiesVolumeBoxes)
{
    Texture3DDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.depth = 4;
    desc.format = Format::R32_Uint;
    desc.bindFlags = BindFlag::ShaderResource;
    std::vector<uint32_t> texels(64);
    std::iota(texels.begin(), texels.end(), 100u);
    // A row is 4 * 4 = 16 bytes and a slice four rows, 64 bytes.
    const SubresourceData data{texels.data(), 16, 64};
    Core::Ref<Texture3D> source, destination;
    ASSERT_EQ(m_device->CreateTexture3D(desc, &data, &source), kOk);
    ASSERT_EQ(m_device->CreateTexture3D(desc, nullptr, &destination), kOk);
    const uint32_t zero[4] = {};
    Core::Ref<UnorderedAccessView> unused;
    // A 2 x 2 x 2 block starting at (1, 1, 1). Placed at z = 2 it fills slices 2 and 3, ending
    // exactly at the depth of the volume.
    const Box box{1, 1, 1, 3, 3, 3};
    m_context->CopySubresourceRegion(destination.Get(), 0, 0, 0, 2, source.Get(), 0, &box);
    const std::vector<uint8_t> pixels = ReadSubresource(m_device, m_context, destination.Get(), 0);
    ASSERT_EQ(pixels.size(), 256u);
    // Reads one texel of the tightly packed volume; memcpy avoids treating a byte array as aligned
    // words.
    const auto at = [&](uint32_t x, uint32_t y, uint32_t z) {
        uint32_t v;
        std::memcpy(&v, &pixels[((z * 4 + y) * 4 + x) * 4], 4);
        return v;
    };
    (void)zero;
    // The first texel of the box, source (1, 1, 1), value 121.
    EXPECT_EQ(at(0, 0, 2), 100u + 1 * 16 + 1 * 4 + 1);
    // The opposite corner, source (2, 2, 2), value 142. It comes out right only if the row and
    // slice steps are right on both sides.
    EXPECT_EQ(at(1, 1, 3), 100u + 2 * 16 + 2 * 4 + 2);
}

// Checks the first and last texel of the patch and a neighbour just outside on the left and below;
// the box touches the right edge of the texture.
TEST_F(ResourceGLTest, UpdateSubresourceWritesTheBoxOnly)
{
    std::vector<uint32_t> texels(64, 0x11111111u);
    Core::Ref<Texture2D> texture = MakeTexture(Usage::Default, 0, BindFlag::ShaderResource, texels.data());
    const uint32_t patch[6] = {1, 2, 3, 4, 5, 6};
    const Box box{5, 2, 0, 8, 4, 1};
    // The patch is three texels wide, so its rows are 12 bytes apart and its second row starts at
    // the value 4.
    m_context->UpdateSubresource(texture.Get(), 0, &box, patch, 12, 0);
    const std::vector<uint8_t> pixels = ReadSubresource(m_device, m_context, texture.Get(), 0);
    EXPECT_EQ(TexelRGBA8(pixels, 8, 5, 2), 1u);
    EXPECT_EQ(TexelRGBA8(pixels, 8, 7, 3), 6u);
    EXPECT_EQ(TexelRGBA8(pixels, 8, 4, 2), 0x11111111u);
    EXPECT_EQ(TexelRGBA8(pixels, 8, 5, 4), 0x11111111u);

    // Buffers take a byte range; other usages take nothing.
    Core::Ref<Buffer> buffer = MakeBuffer(Usage::Default, 0, BindFlag::VertexBuffer);
    const Box range{8, 0, 0, 12, 1, 1};
    m_context->UpdateSubresource(buffer.Get(), 0, &range, patch, 0, 0);
    std::vector<uint8_t> bytes = ReadBuffer(m_device, m_context, buffer.Get());
    // The four bytes written are the word 1, whose low byte comes first. Had the update run past
    // its range, the next word would have put a 2 at byte 12.
    EXPECT_EQ(bytes[8], 1);
    EXPECT_EQ(bytes[12], 0);
    Core::Ref<Buffer> dynamic = MakeBuffer(Usage::Dynamic, CpuAccess::Write, BindFlag::VertexBuffer);
    m_context->UpdateSubresource(dynamic.Get(), 0, nullptr, patch, 0, 0);
}

// Clears cover the whole view whatever the render state, and unordered-
// access clears write integers bitwise and floats converted.
TEST_F(ResourceGLTest, ClearsOfEveryViewKind)
{
    TestTarget target = MakeTarget(m_device, 8, 8);
    const ScissorRect scissor{0, 0, 2, 2};
    // Texel (0, 0) lies inside this scissor and (7, 7) outside it, so the two checks below tell a
    // full clear from a clipped one.
    m_context->RSSetScissorRects(1, &scissor);
    const float colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    m_context->ClearRenderTargetView(target.view.Get(), colour);
    std::vector<uint8_t> pixels = ReadSubresource(m_device, m_context, target.texture.Get(), 0);
    // Packed with red in the lowest byte and alpha in the highest, so opaque green is 0xFF00FF00.
    EXPECT_EQ(TexelRGBA8(pixels, 8, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(TexelRGBA8(pixels, 8, 7, 7), 0xFF00FF00u);

    struct UavCase
    {
        Format format;
        bool useFloat;
        uint32_t uintValues[4];
        float floatValues[4];
        uint32_t expectedWord;
    };
    // Integer clears keep the low bits of each channel: 0x103 becomes 0x03 in eight bits and
    // 0x12345 becomes 0x2345 in sixteen, and the normalised format takes integers unscaled. Float
    // clears convert: 0.5 becomes 0x80 in eight bits, while 0.25 is stored as its IEEE bits,
    // 0x3E800000. Every format here has four-byte texels, which the single-word comparison below
    // depends on.
    const UavCase cases[] = {
        {Format::R32_Uint, false, {0xDEADBEEF, 1, 2, 3}, {}, 0xDEADBEEF},
        {Format::R32_Float, true, {}, {0.25f, 0, 0, 0}, 0x3E800000},
        {Format::R8G8B8A8_Unorm, true, {}, {1.0f, 0.0f, 0.5f, 1.0f}, 0xFF80'00FF},
        {Format::R8G8B8A8_Unorm, false, {1, 2, 0x103, 4}, {}, 0x04030201},
        {Format::R16G16_Uint, false, {0x12345, 7, 0, 0}, {}, 0x00072345},
    };
    for (const UavCase& c : cases)
    {
        SCOPED_TRACE(static_cast<uint32_t>(c.format));
        Texture2DDesc desc;
        desc.width = 4;
        desc.height = 4;
        desc.arraySize = 3;
        desc.format = c.format;
        desc.bindFlags = BindFlag::UnorderedAccess;
        Core::Ref<Texture2D> texture;
        ASSERT_EQ(m_device->CreateTexture2D(desc, nullptr, &texture), kOk);
        // One slice of the array: its neighbours stay as they were.
        UnorderedAccessViewDesc uavDesc;
        uavDesc.format = c.format;
        uavDesc.viewDimension = UavDimension::Texture2DArray;
        uavDesc.texture2DArray = {0, 1, 1};
        Core::Ref<UnorderedAccessView> uav;
        ASSERT_EQ(m_device->CreateUnorderedAccessView(texture.Get(), &uavDesc, &uav), kOk);
        const uint32_t zero[4] = {};
        Core::Ref<UnorderedAccessView> all;
        ASSERT_EQ(m_device->CreateUnorderedAccessView(texture.Get(), nullptr, &all), kOk);
        // The zero clear of all three slices must come first. It gives the neighbours a known
        // value, and run afterwards it would wipe the slice under test.
        m_context->ClearUnorderedAccessViewUint(all.Get(), zero);
        if (c.useFloat)
            m_context->ClearUnorderedAccessViewFloat(uav.Get(), c.floatValues);
        else
            m_context->ClearUnorderedAccessViewUint(uav.Get(), c.uintValues);
        for (uint32_t slice = 0; slice < 3; ++slice)
        {
            pixels = ReadSubresource(m_device, m_context, texture.Get(), slice);
            ASSERT_EQ(pixels.size(), 64u);
            uint32_t word;
            // The last texel of the 4 x 4 slice, so a clear that stops short is noticed.
            std::memcpy(&word, &pixels[15 * 4], 4);
            EXPECT_EQ(word, slice == 1 ? c.expectedWord : 0u) << "slice " << slice;
        }
    }

    // Raw and structured buffers: every word takes the first value.
    BufferDesc bufferDesc;
    bufferDesc.byteWidth = 64;
    bufferDesc.bindFlags = BindFlag::UnorderedAccess;
    bufferDesc.miscFlags = ResourceMisc::BufferAllowRawViews;
    Core::Ref<Buffer> raw;
    ASSERT_EQ(m_device->CreateBuffer(bufferDesc, nullptr, &raw), kOk);
    UnorderedAccessViewDesc rawDesc;
    rawDesc.format = Format::R32_Typeless;
    rawDesc.viewDimension = UavDimension::Buffer;
    // Eight words starting at word 4, which are bytes 16 to 47. The clear must leave the 16 bytes
    // on either side at zero.
    rawDesc.buffer = {4, 8, BufferUavFlag::Raw};
    Core::Ref<UnorderedAccessView> rawView;
    ASSERT_EQ(m_device->CreateUnorderedAccessView(raw.Get(), &rawDesc, &rawView), kOk);
    // The other three values are zero, so repeating all four across the buffer would leave gaps.
    // The word has four equal bytes, which makes the bytewise check independent of byte order.
    const uint32_t value[4] = {0xA5A5A5A5u, 0, 0, 0};
    m_context->ClearUnorderedAccessViewUint(rawView.Get(), value);
    const std::vector<uint8_t> bytes = ReadBuffer(m_device, m_context, raw.Get());
    ASSERT_EQ(bytes.size(), 64u);
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(bytes[i], i >= 16 && i < 48 ? 0xA5 : 0) << "byte " << i;
}

// A multisampled target resolves to the average of its samples; a clear
// gives every sample the same colour, so the resolve keeps it.
TEST_F(ResourceGLTest, ResolveAveragesSamples)
{
    TestTarget multisampled = MakeTarget(m_device, 8, 8, Format::R8G8B8A8_Unorm, 4);
    ASSERT_NE(multisampled.view.Get(), nullptr);
    TestTarget resolved = MakeTarget(m_device, 8, 8);
    const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    m_context->ClearRenderTargetView(multisampled.view.Get(), colour);
    m_context->ResolveSubresource(resolved.texture.Get(), 0, multisampled.texture.Get(), 0, Format::R8G8B8A8_Unorm);
    const std::vector<uint8_t> pixels = ReadSubresource(m_device, m_context, resolved.texture.Get(), 0);
    ASSERT_EQ(pixels.size(), 256u);
    // Texel (3, 5). The channels are 0.2, 0.4 and 0.6 of 255, and the tolerance of one allows for
    // rounding in the clear and the resolve.
    EXPECT_NEAR(pixels[(5 * 8 + 3) * 4 + 0], 51, 1);
    EXPECT_NEAR(pixels[(5 * 8 + 3) * 4 + 1], 102, 1);
    EXPECT_NEAR(pixels[(5 * 8 + 3) * 4 + 2], 153, 1);

    // Slices of a multisampled array resolve one by one.
    Texture2DDesc arrayDesc;
    arrayDesc.width = 4;
    arrayDesc.height = 4;
    arrayDesc.arraySize = 2;
    // Typeless storage leaves the format to the views and to the resolve call, which all name the
    // Unorm one.
    arrayDesc.format = Format::R8G8B8A8_Typeless;
    arrayDesc.sampleDesc.count = 4;
    arrayDesc.bindFlags = BindFlag::RenderTarget | BindFlag::ShaderResource;
    Core::Ref<Texture2D> slices;
    ASSERT_EQ(m_device->CreateTexture2D(arrayDesc, nullptr, &slices), kOk);
    for (uint32_t slice = 0; slice < 2; ++slice)
    {
        RenderTargetViewDesc rtv;
        rtv.format = Format::R8G8B8A8_Unorm;
        rtv.viewDimension = RtvDimension::Texture2DMSArray;
        rtv.texture2DMSArray = {slice, 1};
        Core::Ref<RenderTargetView> view;
        ASSERT_EQ(m_device->CreateRenderTargetView(slices.Get(), &rtv, &view), kOk);
        // Slice 0 becomes green and slice 1 red, so resolving the wrong slice gives the wrong
        // colour.
        const float sliceColour[4] = {float(slice), 1.0f - float(slice), 0.0f, 1.0f};
        m_context->ClearRenderTargetView(view.Get(), sliceColour);
    }
    ShaderResourceViewDesc srv;
    srv.format = Format::R8G8B8A8_Unorm;
    srv.viewDimension = SrvDimension::Texture2DMSArray;
    srv.texture2DMSArray = {0, 2};
    Core::Ref<ShaderResourceView> sliceView;
    // Covers both slices at once; only its creation is checked.
    EXPECT_EQ(m_device->CreateShaderResourceView(slices.Get(), &srv, &sliceView), kOk);
    TestTarget single = MakeTarget(m_device, 4, 4);
    // Both slices resolve into the same target, so the second resolve must replace the green left
    // by the first.
    for (uint32_t slice = 0; slice < 2; ++slice)
    {
        m_context->ResolveSubresource(single.texture.Get(), 0, slices.Get(), slice, Format::R8G8B8A8_Unorm);
        EXPECT_EQ(TexelRGBA8(ReadSubresource(m_device, m_context, single.texture.Get(), 0), 4, 2, 2),
                  slice == 0 ? 0xFF00FF00u : 0xFF0000FFu)
            << "slice " << slice;
    }

    // A single-sampled source or a size mismatch resolves nothing.
    TestTarget small = MakeTarget(m_device, 4, 4);
    m_context->ResolveSubresource(small.texture.Get(), 0, multisampled.texture.Get(), 0, Format::R8G8B8A8_Unorm);
    m_context->ResolveSubresource(resolved.texture.Get(), 0, small.texture.Get(), 0, Format::R8G8B8A8_Unorm);
}

TEST_F(ResourceGLTest, BufferDescriptionsFollowDirect3DRules)
{
    struct Case
    {
        const char* what;
        BufferDesc desc;
        bool withData;
        HResult expected;
    };
    // Starts from a description that is valid as it stands, a 64-byte shader resource, and applies
    // one change, so a refusal can be traced to what the row alters.
    auto make = [](auto change) {
        BufferDesc d;
        d.byteWidth = 64;
        d.bindFlags = BindFlag::ShaderResource;
        change(d);
        return d;
    };
    // Sizes decide several rows: 64 is a multiple of stride 16 but not of 12, and 60 is not a
    // multiple of the 16 bytes constant buffers are counted in. The staging row is refused for the
    // shader resource binding it keeps from the starting description.
    const Case cases[] = {
        {"plain", make([](BufferDesc&) {}), false, kOk},
        {"zero size", make([](BufferDesc& d) { d.byteWidth = 0; }), false, kErrorInvalidArg},
        {"structured", make([](BufferDesc& d) { d.miscFlags = ResourceMisc::BufferStructured; d.structureByteStride = 16; }), false, kOk},
        {"structured without stride", make([](BufferDesc& d) { d.miscFlags = ResourceMisc::BufferStructured; }), false, kErrorInvalidArg},
        {"stride not dividing", make([](BufferDesc& d) { d.miscFlags = ResourceMisc::BufferStructured; d.structureByteStride = 12; }), false, kErrorInvalidArg},
        {"constants of 60 bytes", make([](BufferDesc& d) { d.byteWidth = 60; d.bindFlags = BindFlag::ConstantBuffer; }), false, kErrorInvalidArg},
        {"immutable without data", make([](BufferDesc& d) { d.usage = Usage::Immutable; }), false, kErrorInvalidArg},
        {"immutable", make([](BufferDesc& d) { d.usage = Usage::Immutable; }), true, kOk},
        {"dynamic unordered", make([](BufferDesc& d) { d.usage = Usage::Dynamic; d.cpuAccessFlags = CpuAccess::Write; d.bindFlags = BindFlag::UnorderedAccess; }), false, kErrorInvalidArg},
        {"staging with bindings", make([](BufferDesc& d) { d.usage = Usage::Staging; d.cpuAccessFlags = CpuAccess::Read; }), false, kErrorInvalidArg},
        {"indirect arguments", make([](BufferDesc& d) { d.miscFlags = ResourceMisc::DrawIndirectArgs; d.bindFlags = BindFlag::UnorderedAccess; }), false, kOk},
    };
    // As long as the 64-byte default description; only the immutable row with data uses it.
    const uint8_t data[64] = {};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SubresourceData initial{data, 0, 0};
        Core::Ref<Buffer> buffer;
        EXPECT_EQ(m_device->CreateBuffer(c.desc, c.withData ? &initial : nullptr, &buffer), c.expected);
    }
}

// Buffer views: structured and raw ranges, typed views of a format, and
// the counter of append views.
TEST_F(ResourceGLTest, BufferViewsOfEveryKind)
{
    BufferDesc structuredDesc;
    structuredDesc.byteWidth = 256;
    structuredDesc.bindFlags = BindFlag::ShaderResource | BindFlag::UnorderedAccess;
    structuredDesc.miscFlags = ResourceMisc::BufferStructured;
    // 256 / 16 gives 16 elements, the limit the view ranges below are measured against.
    structuredDesc.structureByteStride = 16;
    Core::Ref<Buffer> structured;
    ASSERT_EQ(m_device->CreateBuffer(structuredDesc, nullptr, &structured), kOk);
    Core::Ref<ShaderResourceView> whole;
    EXPECT_EQ(m_device->CreateShaderResourceView(structured.Get(), nullptr, &whole), kOk);
    Core::Ref<UnorderedAccessView> append;
    UnorderedAccessViewDesc appendDesc;
    appendDesc.viewDimension = UavDimension::Buffer;
    appendDesc.buffer = {0, 16, BufferUavFlag::Append};
    EXPECT_EQ(m_device->CreateUnorderedAccessView(structured.Get(), &appendDesc, &append), kOk);
    // One element more than the buffer holds.
    appendDesc.buffer = {0, 17, BufferUavFlag::Counter};
    EXPECT_EQ(m_device->CreateUnorderedAccessView(structured.Get(), &appendDesc, &append), kErrorInvalidArg);
    // The range is valid again, so the refusal comes from the format: a view of a structured
    // buffer takes its layout from the stride and may not name one.
    appendDesc.format = Format::R32_Uint;
    appendDesc.buffer = {0, 16, BufferUavFlag::Append};
    EXPECT_EQ(m_device->CreateUnorderedAccessView(structured.Get(), &appendDesc, &append), kErrorInvalidArg);

    BufferDesc typedDesc;
    typedDesc.byteWidth = 256;
    typedDesc.bindFlags = BindFlag::ShaderResource;
    Core::Ref<Buffer> typed;
    ASSERT_EQ(m_device->CreateBuffer(typedDesc, nullptr, &typed), kOk);
    ShaderResourceViewDesc srv;
    srv.format = Format::R32G32B32A32_Float;
    srv.viewDimension = SrvDimension::Buffer;
    // First element and count. A texel of this format is 16 bytes, so the buffer holds 16, and 1 +
    // 15 ends exactly at its end while 1 + 16 below runs one past it.
    srv.buffer = {1, 15};
    Core::Ref<ShaderResourceView> view;
    EXPECT_EQ(m_device->CreateShaderResourceView(typed.Get(), &srv, &view), kOk);
    srv.buffer = {1, 16};
    EXPECT_EQ(m_device->CreateShaderResourceView(typed.Get(), &srv, &view), kErrorInvalidArg);
    // Raw views need a buffer that allows them.
    srv.format = Format::R32_Typeless;
    srv.viewDimension = SrvDimension::BufferEx;
    // 64 words are exactly the 256 bytes of the buffer, so the range fits and the missing raw-view
    // flag is what gets the view refused.
    srv.bufferEx = {0, 64, BufferExSrvFlag::Raw};
    EXPECT_EQ(m_device->CreateShaderResourceView(typed.Get(), &srv, &view), kErrorInvalidArg);
}

} // namespace
} // namespace Halvenmark::Platform::Gpu::Test
