/*
 * Each test fills a small resource with values that reveal their own position, makes a view over
 * it or over part of it, and runs one compute group through that view. What comes back is compared
 * with numbers worked out from the view's offset. Tests that read through a view call MakeOutput
 * first, pass m_outputView to Run as u0 and then compare Output(); tests that write through a view
 * read the written resource back instead. Run clears the context when it is done, so bindings
 * never pass from one dispatch to the next. The last test also checks which view formats are
 * accepted or refused before it looks at the bits.
 */
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "Platform/Gpu/PipelineTestSupport.h"

// The view kinds shaders read and write, each seen through one compute
// dispatch: typed and raw buffers, multisampled textures, volumes, and
// slice ranges of arrays.
namespace Halvenmark::Platform::Gpu::Test {
namespace {

// The device and context come from the base fixture; this one adds the dispatch and a small result
// buffer. The buffer is made on request, so tests that write to resources of their own leave both
// members null.
class ViewGLTest : public PipelineGLTest
{
protected:
    // Runs `entry` of `source` once (one group) with the views bound from
    // t0 and u0 on.
    void Run(const char* source, const char* entry, std::vector<ShaderResourceView*> srvs,
             std::vector<UnorderedAccessView*> uavs)
    {
        Core::Ref<ComputeShader> shader;
        // An ASSERT in a helper returns from the helper alone. If the shader fails to compile or
        // to be created, nothing is dispatched, yet the calling test goes on to its comparisons.
        ASSERT_EQ(m_device->CreateComputeShader(Compile(source, entry, ShaderStage::Compute), &shader), kOk);
        m_context->CSSetShader(shader.Get());
        // The data() of an empty vector may be null, so a list without views makes no call at all.
        if (!srvs.empty())
            m_context->CSSetShaderResources(0, static_cast<uint32_t>(srvs.size()), srvs.data());
        // The position in the list is the register: the first view is u0, the second u1. The null
        // stands for the initial counts, which matter just for append and counter buffers.
        if (!uavs.empty())
            m_context->CSSetUnorderedAccessViews(0, static_cast<uint32_t>(uavs.size()), uavs.data(), nullptr);
        m_context->Dispatch(1, 1, 1);
        // Unbinds the views, so that a resource just written at u0 can be copied for reading back
        // or bound as an input by the next Run.
        m_context->ClearState();
    }

    // An output of four uints written by the shaders at u0.
    void MakeOutput()
    {
        // The size and the stride are both 16, which makes one structured element, result[0] in
        // the shaders. It has no initial data, so its words mean nothing until a dispatch has
        // written them.
        m_output = MakeBuffer(BindFlag::UnorderedAccess, nullptr, 16, Usage::Default, ResourceMisc::BufferStructured, 16);
        UnorderedAccessViewDesc desc;
        desc.viewDimension = UavDimension::Buffer;
        // One element from element 0, without flags. The format is left unset because a structured
        // buffer takes its layout from its stride.
        desc.buffer = {0, 1, 0};
        ASSERT_EQ(m_device->CreateUnorderedAccessView(m_output.Get(), &desc, &m_outputView), kOk);
    }
    // A read of the wrong size leaves the four words at zero. The tests expect nonzero words among
    // the four, so a failed read shows up as a mismatch and not as a copy past the end.
    std::array<uint32_t, 4> Output()
    {
        std::array<uint32_t, 4> words{};
        const std::vector<uint8_t> bytes = ReadBuffer(m_device, m_context, m_output.Get());
        if (bytes.size() == 16)
            std::memcpy(words.data(), bytes.data(), 16);
        return words;
    }

    Core::Ref<Buffer> m_output;
    Core::Ref<UnorderedAccessView> m_outputView;
};

// Both views start partway into their buffers, so a view whose offset was ignored would answer
// with different numbers.
TEST_F(ViewGLTest, TypedAndRawBufferViews)
{
    MakeOutput();
    // Component c of element e holds 4 * e + c + 1, so a value tells where it was read from: 5 is
    // element 1's x and 16 is element 3's w.
    const float elements[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    Core::Ref<Buffer> typed = MakeBuffer(BindFlag::ShaderResource, elements, sizeof elements, Usage::Immutable);
    ShaderResourceViewDesc typedDesc;
    typedDesc.format = Format::R32G32B32A32_Float;
    typedDesc.viewDimension = SrvDimension::Buffer;
    // Three elements starting at element 1, so typed[2] in the shader is element 3, the last in
    // the buffer.
    typedDesc.buffer = {1, 3};
    Core::Ref<ShaderResourceView> typedView;
    ASSERT_EQ(m_device->CreateShaderResourceView(typed.Get(), &typedDesc, &typedView), kOk);

    // Word i holds 10 + i.
    const uint32_t words[8] = {10, 11, 12, 13, 14, 15, 16, 17};
    // The buffer is bound for both kinds of access because the second half of the test stores into
    // it. For the same reason its usage is Default, where the typed buffer can be Immutable.
    Core::Ref<Buffer> raw = MakeBuffer(BindFlag::ShaderResource | BindFlag::UnorderedAccess, words, sizeof words,
                                       Usage::Default, ResourceMisc::BufferAllowRawViews);
    ShaderResourceViewDesc rawDesc;
    rawDesc.format = Format::R32_Typeless;
    rawDesc.viewDimension = SrvDimension::BufferEx;
    // A raw view counts its range in 4-byte words, here words 4 to 7, while Load and Store take
    // byte offsets from the start of the view.
    rawDesc.bufferEx = {4, 4, BufferExSrvFlag::Raw};
    Core::Ref<ShaderResourceView> rawView;
    ASSERT_EQ(m_device->CreateShaderResourceView(raw.Get(), &rawDesc, &rawView), kOk);

    const char* const source = R"(
RWStructuredBuffer<uint4> result : register(u0);
Buffer<float4> typed : register(t0);
ByteAddressBuffer raw : register(t1);
[numthreads(1, 1, 1)] void CS()
{
    // Element 0 of the typed view is element 1 of the buffer; byte 4 of the
    // raw view is word 5 of the buffer.
    result[0] = uint4(typed[0].x, typed[2].w, raw.Load(4), raw.Load(0));
}
)";
    Run(source, "CS", {typedView.Get(), rawView.Get()}, {m_outputView.Get()});
    // typed[0].x is 5 and typed[2].w is 16. Load(4) is one word past word 4, so word 5, which
    // holds 15; Load(0) is word 4, which holds 14.
    EXPECT_EQ(Output(), (std::array<uint32_t, 4>{5, 16, 15, 14}));

    // Raw unordered access: a store at byte 8 of a view starting at word 2.
    UnorderedAccessViewDesc rawUavDesc;
    rawUavDesc.format = Format::R32_Typeless;
    rawUavDesc.viewDimension = UavDimension::Buffer;
    // The same range as the raw read view: four words from word 4, which is byte 16 of the buffer.
    rawUavDesc.buffer = {4, 4, BufferUavFlag::Raw};
    Core::Ref<UnorderedAccessView> rawUav;
    ASSERT_EQ(m_device->CreateUnorderedAccessView(raw.Get(), &rawUavDesc, &rawUav), kOk);
    const char* const store = R"(
RWByteAddressBuffer raw : register(u0);
[numthreads(1, 1, 1)] void CS() { raw.Store(8, 0x1234u); }
)";
    // The raw buffer was an input in the first dispatch. It can be bound for writing here because
    // Run cleared that binding.
    Run(store, "CS", {}, {rawUav.Get()});
    const std::vector<uint8_t> bytes = ReadBuffer(m_device, m_context, raw.Get());
    ASSERT_EQ(bytes.size(), 32u);
    uint32_t word = 0;
    // The view begins at byte 16 and the store goes 8 bytes further, to byte 24. That is word 6,
    // which held 16 before.
    std::memcpy(&word, &bytes[24], 4);
    EXPECT_EQ(word, 0x1234u);
}

// A clear gives every sample of every texel the same green, so the expected result does not depend
// on where the samples lie in a pixel. The load takes the last row and the last sample index, 3 of
// 0 to 3.
TEST_F(ViewGLTest, MultisampledTexturesLoadPerSample)
{
    MakeOutput();
    TestTarget target = MakeTarget(m_device, 4, 4, Format::R8G8B8A8_Unorm, 4);
    const float colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    m_context->ClearRenderTargetView(target.view.Get(), colour);
    Core::Ref<ShaderResourceView> view;
    // With no description the view follows the texture, so a 4-sample texture gets the
    // multisampled kind that Texture2DMS needs.
    ASSERT_EQ(m_device->CreateShaderResourceView(target.texture.Get(), nullptr, &view), kOk);
    // Conversion to uint drops the fraction, so the 0.5 rounds to nearest: 1.0 becomes 255.5 and
    // then 255, and 0.0 becomes 0.5 and then 0.
    const char* const source = R"(
RWStructuredBuffer<uint4> result : register(u0);
Texture2DMS<float4> samples : register(t0);
[numthreads(1, 1, 1)] void CS()
{
    float4 c = samples.Load(int2(2, 3), 3);
    result[0] = uint4(c * 255.0 + 0.5);
}
)";
    Run(source, "CS", {view.Get()}, {m_outputView.Get()});
    EXPECT_EQ(Output(), (std::array<uint32_t, 4>{0, 255, 0, 255}));
}

// Writes through a volume's view and through a range of array slices land
// in the texels Direct3D addresses.
TEST_F(ViewGLTest, VolumeAndSliceRangeWrites)
{
    // Four texels along each axis match the shader's 4 x 4 x 4 group, so a single group writes
    // each texel of the volume once.
    Texture3DDesc volumeDesc;
    volumeDesc.width = 4;
    volumeDesc.height = 4;
    volumeDesc.depth = 4;
    volumeDesc.format = Format::R32G32B32A32_Float;
    volumeDesc.bindFlags = BindFlag::UnorderedAccess | BindFlag::ShaderResource;
    Core::Ref<Texture3D> volume;
    ASSERT_EQ(m_device->CreateTexture3D(volumeDesc, nullptr, &volume), kOk);
    Core::Ref<UnorderedAccessView> volumeView;
    ASSERT_EQ(m_device->CreateUnorderedAccessView(volume.Get(), nullptr, &volumeView), kOk);

    Texture2DDesc arrayDesc;
    arrayDesc.width = 4;
    arrayDesc.height = 4;
    arrayDesc.arraySize = 4;
    arrayDesc.format = Format::R32G32B32A32_Float;
    arrayDesc.bindFlags = BindFlag::UnorderedAccess;
    Core::Ref<Texture2D> slices;
    ASSERT_EQ(m_device->CreateTexture2D(arrayDesc, nullptr, &slices), kOk);
    UnorderedAccessViewDesc rangeDesc;
    rangeDesc.format = Format::R32G32B32A32_Float;
    rangeDesc.viewDimension = UavDimension::Texture2DArray;
    // Mip 0, first slice 1, two slices: the shader's slices 0 and 1 are the texture's slices 1 and
    // 2.
    rangeDesc.texture2DArray = {0, 1, 2};
    Core::Ref<UnorderedAccessView> rangeView;
    ASSERT_EQ(m_device->CreateUnorderedAccessView(slices.Get(), &rangeDesc, &rangeView), kOk);

    // The texture is made without data, so its contents are undefined. Clearing through a view of
    // all four slices gives the slices outside the range a known zero to be checked against later.
    Core::Ref<UnorderedAccessView> allSlices;
    ASSERT_EQ(m_device->CreateUnorderedAccessView(slices.Get(), nullptr, &allSlices), kOk);
    const float zero[4] = {};
    m_context->ClearUnorderedAccessViewFloat(allSlices.Get(), zero);

    // Each texel stores its own coordinates, and the fourth component, 1 or 2, tells a volume
    // write from a slice write. The test on id.z keeps the slice writes within the two slices of
    // the view.
    const char* const source = R"(
RWTexture3D<float4> volume : register(u0);
RWTexture2DArray<float4> slices : register(u1);
[numthreads(4, 4, 4)] void CS(uint3 id : SV_DispatchThreadID)
{
    volume[id] = float4(id, 1);
    if (id.z < 2)
        slices[id] = float4(id, 2);
}
)";
    Run(source, "CS", {}, {volumeView.Get(), rangeView.Get()});
    // Takes the texel at a running index, at 16 bytes for four floats. An index past the end of
    // the bytes gives zeros.
    auto texel = [](const std::vector<uint8_t>& bytes, size_t index) {
        std::array<float, 4> value{};
        if (bytes.size() >= (index + 1) * 16)
            std::memcpy(value.data(), &bytes[index * 16], 16);
        return value;
    };
    const std::vector<uint8_t> volumeTexels = ReadSubresource(m_device, m_context, volume.Get(), 0);
    // The index is (z * 4 + y) * 4 + x with z = 3, y = 2 and x = 1, which is texel 57. It holds
    // those coordinates in x, y, z order.
    EXPECT_EQ(texel(volumeTexels, (3 * 4 + 2) * 4 + 1), (std::array<float, 4>{1, 2, 3, 1}));
    // Slice 0 of the view is slice 1 of the texture; slices 0 and 3 stay empty.
    EXPECT_EQ(texel(ReadSubresource(m_device, m_context, slices.Get(), 1), 5), (std::array<float, 4>{1, 1, 0, 2}));
    // Index 5 is row 1, column 1. The third component is the slice as the shader counted it, so
    // texture slice 2 holds 1.
    EXPECT_EQ(texel(ReadSubresource(m_device, m_context, slices.Get(), 2), 5), (std::array<float, 4>{1, 1, 1, 2}));
    EXPECT_EQ(texel(ReadSubresource(m_device, m_context, slices.Get(), 0), 5), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(texel(ReadSubresource(m_device, m_context, slices.Get(), 3), 5), (std::array<float, 4>{0, 0, 0, 0}));
}

// Unordered-access views may read a typeless texture's texels as another
// format of the same size (R32_UINT over R8G8B8A8_TYPELESS); typed
// textures, other sizes and blue-first storage keep to their own family.
TEST_F(ViewGLTest, TypelessTexturesTakeSameSizeUnorderedAccessFormats)
{
    struct Case
    {
        Format texture;
        Format view;
        // Whether creating the view is expected to succeed, the same for each slice range tried
        // below.
        bool made;
    };
    // Sizes are bits per texel: four channels of 8 match one of 32, and four of 16 match two of
    // 32, while R16_Uint has half the bits of R8G8B8A8.
    const Case cases[] = {
        {Format::R8G8B8A8_Typeless, Format::R32_Uint, true},
        {Format::R8G8B8A8_Typeless, Format::R16G16_Uint, true},
        {Format::R10G10B10A2_Typeless, Format::R32_Float, true},
        {Format::R16G16_Typeless, Format::R32_Sint, true},
        {Format::R16G16B16A16_Typeless, Format::R32G32_Uint, true},
        {Format::R32G32B32A32_Typeless, Format::R32G32B32A32_Uint, true}, // its own family
        {Format::R8G8B8A8_Unorm, Format::R32_Uint, false},                // typed storage
        {Format::R8G8B8A8_Typeless, Format::R16_Uint, false},             // another size
        {Format::R16G16B16A16_Typeless, Format::R32_Uint, false},
        {Format::B8G8R8A8_Typeless, Format::R32_Uint, false},             // stored red first
        {Format::R8G8B8A8_Typeless, Format::R11G11B10_Float, false},      // no image format
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(uint32_t(c.texture)) + " as " + std::to_string(uint32_t(c.view)));
        Texture2DDesc desc;
        desc.width = 4;
        desc.height = 4;
        desc.arraySize = 3;
        desc.format = c.texture;
        desc.bindFlags = BindFlag::UnorderedAccess;
        Core::Ref<Texture2D> texture;
        // The texture has to be made even where its view is to be refused, so a failure further
        // down belongs to the view.
        ASSERT_EQ(m_device->CreateTexture2D(desc, nullptr, &texture), kOk);
        // All slices, one slice, and a range that needs a view of its own.
        const std::pair<uint32_t, uint32_t> ranges[] = {{0, 3}, {1, 1}, {1, 2}};
        for (const auto& [first, count] : ranges)
        {
            UnorderedAccessViewDesc viewDesc;
            viewDesc.format = c.view;
            viewDesc.viewDimension = UavDimension::Texture2DArray;
            viewDesc.texture2DArray = {0, first, count};
            Core::Ref<UnorderedAccessView> view;
            const HResult made = m_device->CreateUnorderedAccessView(texture.Get(), &viewDesc, &view);
            // An EXPECT lets the remaining ranges and formats run after a mismatch, and the trace
            // above names the pair.
            EXPECT_EQ(Succeeded(made), c.made) << "slices " << first << " + " << count;
        }
    }

    // The view writes the texels' bits: one word over four bytes, in the
    // texture's memory order, and a clear of the view clears the words.
    Texture2DDesc desc;
    // Two texels of 4 bytes: the first keeps the cleared word and the second is overwritten by the
    // shader.
    desc.width = 2;
    desc.height = 1;
    desc.format = Format::R8G8B8A8_Typeless;
    desc.bindFlags = BindFlag::UnorderedAccess;
    Core::Ref<Texture2D> texture;
    ASSERT_EQ(m_device->CreateTexture2D(desc, nullptr, &texture), kOk);
    UnorderedAccessViewDesc viewDesc;
    viewDesc.format = Format::R32_Uint;
    viewDesc.viewDimension = UavDimension::Texture2D;
    Core::Ref<UnorderedAccessView> words;
    ASSERT_EQ(m_device->CreateUnorderedAccessView(texture.Get(), &viewDesc, &words), kOk);
    // The view has one channel, so just the first value is used.
    const uint32_t cleared[4] = {0xA1B2C3D4u, 0, 0, 0};
    m_context->ClearUnorderedAccessViewUint(words.Get(), cleared);
    // The clear comes first and covers both texels. After the dispatch, texel 0 shows the clear
    // and texel 1 the store.
    Run("RWTexture2D<uint> Words : register(u0);\n"
        "[numthreads(1, 1, 1)] void Main() { Words[uint2(1, 0)] = 0x04030201; }\n",
        "Main", {}, {words.Get()});
    const std::vector<uint8_t> bytes = ReadSubresource(m_device, m_context, texture.Get(), 0);
    // The low byte of each word comes first in memory: 0xA1B2C3D4 reads back as D4 C3 B2 A1, and
    // 0x04030201 as 1, 2, 3, 4.
    const std::vector<uint8_t> expected = {0xD4, 0xC3, 0xB2, 0xA1, 1, 2, 3, 4};
    EXPECT_EQ(bytes, expected);
}

} // namespace
} // namespace Halvenmark::Platform::Gpu::Test
