/*
 * Runs compute and pixel shaders that write through unordered access views on the OpenGL device,
 * and checks the results by reading the resources back. The fixture supplies the common parts:
 * ReadWords for reading a buffer, BufferUav for making views and UsePixelAppend for draws that
 * append. Much of it turns on the hidden counter of a view, which is set when the view is bound,
 * moved by appends and read with CopyStructureCount. The last test counts the memory barriers that
 * the context issues.
 */
#include "Platform/Gpu/PipelineTestSupport.h"

#include "Platform/Gpu/GlDevice.h"
#include "Platform/Gpu/GlDeviceContext.h"

#include <algorithm>
#include <cstring>
#include <numeric>

// Compute with the buffers Direct3D gives it: a structured buffer to read,
// an append buffer whose hidden counter is set, appended to, copied into an
// indirect-argument buffer and used to size the next dispatch.
namespace Halvenmark::Platform::Gpu::Test {
namespace {

// Each group covers eight values. Appends from different threads come in no fixed order, so tests
// must sort what they read.
const char* const kPick = R"(
StructuredBuffer<uint> values : register(t0);
AppendStructuredBuffer<uint> picked : register(u0);
[numthreads(8, 1, 1)]
void Pick(uint3 id : SV_DispatchThreadID)
{
    if (values[id.x] > 10)
        picked.Append(id.x);
}
)";

// One thread to a group, so the number of marks is the number of groups that ran. Adding 100 keeps
// the mark of group 0 apart from the zeros the buffer starts with.
const char* const kMark = R"(
RWStructuredBuffer<uint> marks : register(u1);
[numthreads(1, 1, 1)]
void Mark(uint3 group : SV_GroupID)
{
    marks[group.x] = group.x + 100;
}
)";

// Each texel gets its own coordinates, so a texel written to the wrong place can be told from its
// value.
const char* const kFill = R"(
RWTexture2D<float4> image : register(u0);
[numthreads(4, 4, 1)]
void Fill(uint3 id : SV_DispatchThreadID)
{
    image[id.xy] = float4(id.x, id.y, 0.5, 1);
}
)";

// Every pixel appends its position; slot u1 because target 0 takes slot 0.
const char* const kPixelAppend = R"(
AppendStructuredBuffer<uint> pixels : register(u1);
float4 PS(float4 pos : SV_Position) : SV_Target
{
    pixels.Append(uint(pos.y) * 8 + uint(pos.x));
    return float4(0, 1, 0, 1);
}
)";

// Typed buffers: read through a typed view, written through a typed view.
const char* const kTyped = R"(
Buffer<float4> input : register(t2);
RWBuffer<float4> output : register(u0);
[numthreads(4, 1, 1)]
void Scale(uint3 id : SV_DispatchThreadID) { output[id.x] = input[id.x] * 2; }
)";

// Must be a multiple of 8, the group size of kPick, as the dispatch divides it by 8. The 32 values
// take 4 groups.
constexpr uint32_t kValues = 32;
// Elements in each structured buffer here. The largest use is two draws that shade 64 pixels each,
// which fills the 128 exactly; a test that appends more needs a higher number.
constexpr uint32_t kCapacity = 128;

class ComputeGLTest : public PipelineGLTest
{
protected:
    // Reads the buffer back as 32-bit words. Bytes past the last whole word are dropped.
    std::vector<uint32_t> ReadWords(Buffer* buffer)
    {
        const std::vector<uint8_t> bytes = ReadBuffer(m_device, m_context, buffer);
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        return words;
    }

    Core::Ref<UnorderedAccessView> BufferUav(Buffer* buffer, uint32_t elements, uint32_t flags)
    {
        UnorderedAccessViewDesc desc;
        desc.viewDimension = UavDimension::Buffer;
        desc.buffer = {0, elements, flags};
        Core::Ref<UnorderedAccessView> view;
        // EXPECT and not ASSERT, since ASSERT can be used only in functions that return void. The
        // caller gets the view whether or not the check passed.
        EXPECT_EQ(m_device->CreateUnorderedAccessView(buffer, &desc, &view), kOk);
        return view;
    }

    // The pixel shader that appends each pixel it shades, with its buffer,
    // the append view and a word to copy the count into.
    struct PixelAppend
    {
        Core::Ref<Buffer> appended, count;
        Core::Ref<UnorderedAccessView> view;
    };
    // The calling test still has to bind the view, at slot 1 where the shader declares it, along
    // with the viewport and vertices.
    PixelAppend UsePixelAppend()
    {
        UseSolidColourShaders();
        Core::Ref<PixelShader> ps;
        EXPECT_EQ(m_device->CreatePixelShader(Compile(kPixelAppend, "PS", ShaderStage::Pixel), &ps), kOk);
        // Must come after UseSolidColourShaders, whose pixel shader it replaces.
        m_context->PSSetShader(ps.Get());
        const std::vector<uint32_t> zeros(kCapacity, 0);
        PixelAppend out;
        out.appended = MakeBuffer(BindFlag::UnorderedAccess, zeros.data(), kCapacity * 4, Usage::Default,
                                  ResourceMisc::BufferStructured, 4);
        out.view = BufferUav(out.appended.Get(), kCapacity, BufferUavFlag::Append);
        // A single word with no bind flags, as it is used for copies and reading back alone.
        out.count = MakeBuffer(0, zeros.data(), 4, Usage::Default, 0);
        return out;
    }
};

TEST_F(ComputeGLTest, AppendCountDrivesAnIndirectDispatch)
{
    std::vector<uint32_t> values(kValues);
    for (uint32_t i = 0; i < kValues; ++i)
        values[i] = (i * 7) % 23;
    std::vector<uint32_t> expectedIndices;
    for (uint32_t i = 0; i < kValues; ++i)
        if (values[i] > 10)
            expectedIndices.push_back(i);
    const auto expectedCount = static_cast<uint32_t>(expectedIndices.size());

    Core::Ref<Buffer> input = MakeBuffer(BindFlag::ShaderResource, values.data(), kValues * 4, Usage::Immutable,
                                         ResourceMisc::BufferStructured, 4);
    ShaderResourceViewDesc srvDesc;
    srvDesc.viewDimension = SrvDimension::Buffer;
    srvDesc.buffer = {0, kValues};
    Core::Ref<ShaderResourceView> inputView;
    ASSERT_EQ(m_device->CreateShaderResourceView(input.Get(), &srvDesc, &inputView), kOk);

    const std::vector<uint32_t> zeros(kCapacity, 0);
    Core::Ref<Buffer> picked = MakeBuffer(BindFlag::UnorderedAccess | BindFlag::ShaderResource, zeros.data(),
                                          kCapacity * 4, Usage::Default, ResourceMisc::BufferStructured, 4);
    Core::Ref<UnorderedAccessView> pickedView = BufferUav(picked.Get(), kCapacity, BufferUavFlag::Append);
    Core::Ref<Buffer> marks = MakeBuffer(BindFlag::UnorderedAccess, zeros.data(), kCapacity * 4, Usage::Default,
                                         ResourceMisc::BufferStructured, 4);
    Core::Ref<UnorderedAccessView> marksView = BufferUav(marks.Get(), kCapacity, 0);
    // The first three words are the group counts in x, y and z. The counter later overwrites x
    // alone, so y and z must already be 1 for the dispatch to run at all.
    const uint32_t initialArguments[4] = {0, 1, 1, 0};
    Core::Ref<Buffer> arguments =
        MakeBuffer(0, initialArguments, sizeof initialArguments, Usage::Default, ResourceMisc::DrawIndirectArgs);

    Core::Ref<ComputeShader> pick, mark;
    ASSERT_EQ(m_device->CreateComputeShader(Compile(kPick, "Pick", ShaderStage::Compute), &pick), kOk);
    ASSERT_EQ(m_device->CreateComputeShader(Compile(kMark, "Mark", ShaderStage::Compute), &mark), kOk);

    // Set the counter to 0, append, and again keeping the count: twice the picks.
    struct Pass
    {
        uint32_t initialCount;
        uint32_t expected;
    };
    // With 16 picks to a pass the counts are 16, then 32 because the second pass goes on from the
    // first, then 5 + 16 = 21 because the third sets the counter anew. The order matters: the
    // second pass needs the first one's count, and the last one's count drives the dispatch after
    // the loop.
    const Pass passes[] = {{0, expectedCount}, {kKeepUavCount, 2 * expectedCount}, {5, 5 + expectedCount}};
    for (const Pass& pass : passes)
    {
        SCOPED_TRACE(testing::Message() << "initial count " << pass.initialCount);
        m_context->CSSetShader(pick.Get());
        ShaderResourceView* views[] = {inputView.Get()};
        m_context->CSSetShaderResources(0, 1, views);
        UnorderedAccessView* uavs[] = {pickedView.Get()};
        // The counter takes its value here, at binding, so the view is bound again in each pass.
        m_context->CSSetUnorderedAccessViews(0, 1, uavs, &pass.initialCount);
        m_context->Dispatch(kValues / 8, 1, 1);
        m_context->CopyStructureCount(arguments.Get(), 0, pickedView.Get());
        const std::vector<uint32_t> args = ReadWords(arguments.Get());
        ASSERT_EQ(args.size(), 4u);
        EXPECT_EQ(args[0], pass.expected);
        // The copy must change one word and leave its neighbours alone.
        EXPECT_EQ(args[1], 1u);
        EXPECT_EQ(args[2], 1u);
        if (pass.initialCount == 0)
        {
            // The picks are the indices of the large values, in any order.
            std::vector<uint32_t> got = ReadWords(picked.Get());
            // The buffer holds 128 words, but just the first 16 were appended; the zeros after
            // them would spoil the sorted comparison.
            got.resize(expectedCount);
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, expectedIndices);
        }
    }

    // As many groups run as the counter says.
    m_context->CSSetShader(mark.Get());
    // The null in slot 0 takes the append view off, and the marks go to slot 1, where the shader
    // declares them.
    UnorderedAccessView* markViews[] = {nullptr, marksView.Get()};
    m_context->CSSetUnorderedAccessViews(0, 2, markViews, nullptr);
    m_context->DispatchIndirect(arguments.Get(), 0);
    const std::vector<uint32_t> marked = ReadWords(marks.Get());
    ASSERT_EQ(marked.size(), kCapacity);
    // The arguments still hold the last pass's count, 21. Marks 0 to 20 must read 100 to 120 and
    // the rest must still be 0.
    const uint32_t groups = 5 + expectedCount;
    for (uint32_t i = 0; i < kCapacity; ++i)
        EXPECT_EQ(marked[i], i < groups ? i + 100 : 0u) << i;
}

TEST_F(ComputeGLTest, PixelShadersAppendThroughViewsBoundWithTheTargets)
{
    TestTarget target = MakeTarget(m_device, 8, 8);
    const PixelAppend append = UsePixelAppend();
    const Core::Ref<Buffer>& appended = append.appended;
    const Core::Ref<Buffer>& count = append.count;
    const Core::Ref<UnorderedAccessView>& view = append.view;
    RenderTargetView* views[] = {target.view.Get()};
    UnorderedAccessView* uavs[] = {view.Get()};
    const uint32_t initialCount = 0;
    // One target and one view starting at slot 1, with the counter set to 0 in the same call.
    m_context->OMSetRenderTargetsAndUnorderedAccessViews(1, views, nullptr, 1, 1, uavs, &initialCount);
    const Viewport viewport{0, 0, 8, 8, 0, 1};
    m_context->RSSetViewports(1, &viewport);
    Core::Ref<Buffer> quad = MakeVertices(FullQuad());
    SetVertices(quad.Get());
    m_context->Draw(6, 0);
    m_context->CopyStructureCount(count.Get(), 0, view.Get());
    // The quad is two triangles over 8 x 8 pixels. Pixels along the shared edge must be shaded
    // once, or the count would be above 64.
    EXPECT_EQ(ReadWords(count.Get()), std::vector<uint32_t>{64});
    std::vector<uint32_t> positions = ReadWords(appended.Get());
    positions.resize(64);
    std::sort(positions.begin(), positions.end());
    std::vector<uint32_t> expected(64);
    // The shader appends y * 8 + x, so each number from 0 to 63 must turn up once.
    std::iota(expected.begin(), expected.end(), 0u);
    EXPECT_EQ(positions, expected);

    // The all-ones view count keeps the views (and their counts) bound.
    m_context->OMSetRenderTargetsAndUnorderedAccessViews(1, views, nullptr, 1, 0xFFFFFFFFu, nullptr, nullptr);
    m_context->Draw(6, 0);
    m_context->CopyStructureCount(count.Get(), 0, view.Get());
    // The second draw adds 64 to the count kept from the first. Had the call reset the counter it
    // would be 64 again, and had it unbound the view no pixel would have been added.
    EXPECT_EQ(ReadWords(count.Get()), std::vector<uint32_t>{128});
}

// Without targets a draw covers its viewports, also when only the viewports
// change between two draws.
TEST_F(ComputeGLTest, DrawsWithViewsOnlyCoverEachDrawsViewports)
{
    const PixelAppend append = UsePixelAppend();
    UnorderedAccessView* uavs[] = {append.view.Get()};
    const uint32_t initialCount = 0;
    // No targets at all, yet the view still goes to slot 1, because the shader's register decides
    // that.
    m_context->OMSetRenderTargetsAndUnorderedAccessViews(0, nullptr, nullptr, 1, 1, uavs, &initialCount);
    Core::Ref<Buffer> quad = MakeVertices(FullQuad());
    SetVertices(quad.Get());
    uint32_t expected = 0;
    // The totals are 16, then 16 + 64 = 80, then 80 + 4 = 84. The size goes up and then down, so a
    // draw area left over from the draw before gives a wrong count in both directions.
    for (float side : {4.0f, 8.0f, 2.0f})
    {
        SCOPED_TRACE(side);
        const Viewport viewport{0, 0, side, side, 0, 1};
        m_context->RSSetViewports(1, &viewport);
        m_context->Draw(6, 0);
        expected += static_cast<uint32_t>(side * side);
        // The counter is never reset in the loop, so the copy gives the running total and not the
        // pixels of one draw.
        m_context->CopyStructureCount(append.count.Get(), 0, append.view.Get());
        EXPECT_EQ(ReadWords(append.count.Get()), std::vector<uint32_t>{expected});
    }
}

TEST_F(ComputeGLTest, TypedBufferViewsReadAndWrite)
{
    std::vector<float> values(16);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = float(i);
    Core::Ref<Buffer> input = MakeBuffer(BindFlag::ShaderResource, values.data(), 64, Usage::Immutable);
    Core::Ref<Buffer> output = MakeBuffer(BindFlag::UnorderedAccess, nullptr, 64, Usage::Default);
    ShaderResourceViewDesc srvDesc;
    srvDesc.format = Format::R32G32B32A32_Float;
    srvDesc.viewDimension = SrvDimension::Buffer;
    // Four elements of four floats, 16 bytes each, which is the whole 64-byte buffer.
    srvDesc.buffer = {0, 4};
    Core::Ref<ShaderResourceView> inputView;
    ASSERT_EQ(m_device->CreateShaderResourceView(input.Get(), &srvDesc, &inputView), kOk);
    UnorderedAccessViewDesc uavDesc;
    uavDesc.format = Format::R32G32B32A32_Float;
    uavDesc.viewDimension = UavDimension::Buffer;
    uavDesc.buffer = {0, 4, 0};
    Core::Ref<UnorderedAccessView> outputView;
    ASSERT_EQ(m_device->CreateUnorderedAccessView(output.Get(), &uavDesc, &outputView), kOk);
    Core::Ref<ComputeShader> scale;
    ASSERT_EQ(m_device->CreateComputeShader(Compile(kTyped, "Scale", ShaderStage::Compute), &scale), kOk);
    m_context->CSSetShader(scale.Get());
    ShaderResourceView* views[] = {inputView.Get()};
    // Slot 2 matches register t2 in the shader, so this also covers a slot other than the first.
    m_context->CSSetShaderResources(2, 1, views);
    UnorderedAccessView* uavs[] = {outputView.Get()};
    m_context->CSSetUnorderedAccessViews(0, 1, uavs, nullptr);
    m_context->Dispatch(1, 1, 1);
    const std::vector<uint8_t> bytes = ReadBuffer(m_device, m_context, output.Get());
    ASSERT_EQ(bytes.size(), 64u);
    std::vector<float> got(16);
    std::memcpy(got.data(), bytes.data(), 64);
    // Small whole numbers double without rounding, so exact comparison is right: float 5 must read
    // 10.
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], 2.0f * float(i)) << i;
}

TEST_F(ComputeGLTest, CopyStructureCountWritesAtTheOffset)
{
    const std::vector<uint32_t> zeros(kCapacity, 0);
    Core::Ref<Buffer> counted = MakeBuffer(BindFlag::UnorderedAccess, zeros.data(), kCapacity * 4, Usage::Default,
                                           ResourceMisc::BufferStructured, 4);
    // This view has the Counter flag where the others have Append; its hidden counter is set and
    // copied in the same way.
    Core::Ref<UnorderedAccessView> view = BufferUav(counted.Get(), kCapacity, BufferUavFlag::Counter);
    // Nonzero filler, so a write that lands beside its place shows.
    const uint32_t sentinel[4] = {7, 7, 7, 7};
    Core::Ref<Buffer> destination = MakeBuffer(0, sentinel, sizeof sentinel, Usage::Default, 0);
    UnorderedAccessView* uavs[] = {view.Get()};
    const uint32_t count = 42;
    // No shader runs in this test. Binding the view with a count is enough to set the counter to
    // 42.
    m_context->CSSetUnorderedAccessViews(0, 1, uavs, &count);
    m_context->CopyStructureCount(destination.Get(), 8, view.Get());
    // Out of range or misaligned: nothing is written.
    m_context->CopyStructureCount(destination.Get(), 14, view.Get());
    // The buffer is 16 bytes long, so offset 16 is just past its end, and 14 above is no multiple
    // of 4. Only the copy to byte 8 counts, which is word 2.
    m_context->CopyStructureCount(destination.Get(), 16, view.Get());
    EXPECT_EQ(ReadWords(destination.Get()), (std::vector<uint32_t>{7, 7, 42, 7}));
}

TEST_F(ComputeGLTest, ImageWritesLandAtTheirTexels)
{
    Texture2DDesc desc;
    desc.width = desc.height = 8;
    desc.format = Format::R32G32B32A32_Float;
    desc.bindFlags = BindFlag::UnorderedAccess | BindFlag::ShaderResource;
    Core::Ref<Texture2D> texture;
    ASSERT_EQ(m_device->CreateTexture2D(desc, nullptr, &texture), kOk);
    Core::Ref<UnorderedAccessView> view;
    // Without a description the view takes the texture's own format and its first mip level.
    ASSERT_EQ(m_device->CreateUnorderedAccessView(texture.Get(), nullptr, &view), kOk);
    Core::Ref<ComputeShader> fill;
    ASSERT_EQ(m_device->CreateComputeShader(Compile(kFill, "Fill", ShaderStage::Compute), &fill), kOk);
    m_context->CSSetShader(fill.Get());
    UnorderedAccessView* uavs[] = {view.Get()};
    m_context->CSSetUnorderedAccessViews(0, 1, uavs, nullptr);
    // 2 x 2 groups of 4 x 4 threads cover the 8 x 8 texels once.
    m_context->Dispatch(2, 2, 1);
    const std::vector<uint8_t> bytes = ReadSubresource(m_device, m_context, texture.Get(), 0);
    ASSERT_EQ(bytes.size(), 8u * 8 * 16);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
        {
            float texel[4];
            // Rows are tightly packed at 16 bytes to a texel. Texel (5, 3) is number 3 * 8 + 5 =
            // 29 and starts at byte 464.
            std::memcpy(texel, &bytes[(y * 8 + x) * 16], sizeof texel);
            EXPECT_EQ(texel[0], float(x));
            EXPECT_EQ(texel[1], float(y));
            EXPECT_EQ(texel[2], 0.5f);
        }
}

// A dispatch that writes orders its writes with one barrier; the clears,
// copies and uploads after it see the writes without barriers of their own,
// and the next writing dispatch orders its writes again.
TEST_F(ComputeGLTest, WritesAreOrderedOnceForTheCommandsAfterThem)
{
    // The barrier count belongs to the OpenGL context class, not to the general interface, so the
    // device must be a GlDevice for this cast to hold.
    GlDeviceContext& gl = static_cast<GlDevice*>(m_device)->GetContext();
    const std::vector<uint32_t> zeros(kCapacity, 0);
    Core::Ref<Buffer> marks = MakeBuffer(BindFlag::UnorderedAccess, zeros.data(), kCapacity * 4, Usage::Default,
                                         ResourceMisc::BufferStructured, 4);
    Core::Ref<UnorderedAccessView> marksView = BufferUav(marks.Get(), kCapacity, 0);
    Core::Ref<Buffer> copy = MakeBuffer(0, zeros.data(), kCapacity * 4, Usage::Default, 0);
    Core::Ref<ComputeShader> mark;
    ASSERT_EQ(m_device->CreateComputeShader(Compile(kMark, "Mark", ShaderStage::Compute), &mark), kOk);
    m_context->CSSetShader(mark.Get());
    UnorderedAccessView* uavs[] = {nullptr, marksView.Get()};
    m_context->CSSetUnorderedAccessViews(0, 2, uavs, nullptr);

    // Taken after all the setup, so the checks count from here and do not depend on barriers
    // issued before.
    const uint64_t before = gl.GetBarrierCount();
    m_context->Dispatch(4, 1, 1);
    EXPECT_EQ(gl.GetBarrierCount(), before + 1);
    // The copy takes the dispatch's marks.
    m_context->CopyResource(copy.Get(), marks.Get());
    std::vector<uint32_t> copied = ReadWords(copy.Get());
    ASSERT_EQ(copied.size(), kCapacity);
    // Four groups ran, so the fifth word is still the 0 the buffer was made with.
    EXPECT_EQ((std::vector<uint32_t>(copied.begin(), copied.begin() + 5)), (std::vector<uint32_t>{100, 101, 102, 103, 0}));
    // A clear after the dispatch wins over its writes.
    const uint32_t seven[4] = {7, 7, 7, 7};
    m_context->ClearUnorderedAccessViewUint(marksView.Get(), seven);
    // For a buffer the box counts bytes along x: from 0 up to 4, the first word.
    const Box first{0, 0, 0, 4, 1, 1};
    const uint32_t one = 1;
    m_context->UpdateSubresource(marks.Get(), 0, &first, &one, 4, 4);
    // One barrier still, although a copy, a readback, a clear and an upload have followed the
    // dispatch.
    EXPECT_EQ(gl.GetBarrierCount(), before + 1);
    std::vector<uint32_t> cleared = ReadWords(marks.Get());
    ASSERT_EQ(cleared.size(), kCapacity);
    // The upload came after the clear, so it wins in word 0, while the sevens of the clear stand
    // in the rest.
    EXPECT_EQ(cleared[0], 1u);
    EXPECT_EQ(cleared[1], 7u);
    EXPECT_EQ(cleared[kCapacity - 1], 7u);

    // The next dispatch writes over the clear and is ordered again.
    m_context->Dispatch(2, 1, 1);
    EXPECT_EQ(gl.GetBarrierCount(), before + 2);
    m_context->CopyResource(copy.Get(), marks.Get());
    copied = ReadWords(copy.Get());
    // Two groups ran this time. They overwrite the 1 and one of the sevens, and the third word
    // keeps the clear's 7.
    EXPECT_EQ((std::vector<uint32_t>(copied.begin(), copied.begin() + 3)), (std::vector<uint32_t>{100, 101, 7}));
}

} // namespace
} // namespace Halvenmark::Platform::Gpu::Test
