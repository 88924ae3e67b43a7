/*
 * Exercises vertex, index, structured and raw buffers on a GPU test device and judges them by two
 * kinds of evidence: contents read back from the GPU and the reports the classes raise. Reports
 * are gathered by a ReportCapture opened in an inner block around the calls under test. Members
 * such as m_desc and the views are read directly, so a change to the buffers' internals shows up
 * here too. The last test joins the kinds in one compute dispatch, which has to finish before its
 * outputs and append counter are read. State put on the device, such as a simulated removal, is
 * undone by the test that set it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/Shader.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::D3D11 {
namespace {

using namespace Platform::Gpu;
using Platform::Gpu::Test::ReadBuffer;
using TestSupport::ReportCapture;

// Appends three values, writes 1..4 through a raw view and copies a
// structured buffer and a raw buffer it reads into its output.
const char* kBufferUse = R"(
AppendStructuredBuffer<uint> Appended;
RWByteAddressBuffer Words;
StructuredBuffer<uint> Source;
ByteAddressBuffer RawSource;
RWStructuredBuffer<uint> Out;
[numthreads(1, 1, 1)]
void CS()
{
    Appended.Append(10);
    Appended.Append(20);
    Appended.Append(30);
    for (uint i = 0; i < 4; ++i)
        Words.Store(i * 4, i + 1);
    Out[0] = Source[1];
    Out[1] = RawSource.Load(4);
}
technique11 T { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// Adds a word-wise readback to the device fixture, whose m_device and m_context the tests share
// with the buffers they create.
class BufferGLTest : public Test::D3D11GLTest
{
protected:
    // Reads the whole buffer back and regroups its bytes into 32-bit words in host byte order. The
    // division rounds down, so 16 bytes give 4 words and a tail shorter than 4 bytes is left out.
    std::vector<uint32_t> Words(Buffer* buffer)
    {
        const std::vector<uint8_t> bytes = ReadBuffer(m_device, m_context, buffer);
        std::vector<uint32_t> words(bytes.size() / 4);
        // The length comes from the word count, not the byte count, so the copy fits the
        // destination even when the byte size is no multiple of 4.
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        return words;
    }
};

TEST_F(BufferGLTest, VertexBufferCreationLockUploadAndReports)
{
    // The Ref takes over the reference that comes with the new object, which is why no buffer is
    // deleted by hand.
    Core::Ref<VertexBuffer> uncreated = Core::MakeRefAdopted(new VertexBuffer);
    {
        ReportCapture reports;
        EXPECT_EQ(uncreated->Lock(), nullptr);
        // Unlock returns nothing, so its report is the only sign that the call was refused.
        uncreated->Unlock();
        EXPECT_FALSE(uncreated->UploadData());
        EXPECT_TRUE(reports.Contains("VertexBuffer.Lock: invalid vertexBuffer"));
        EXPECT_TRUE(reports.Contains("VertexBuffer.Unlock: invalid vertexBuffer"));
        EXPECT_TRUE(reports.Contains("VertexBuffer.UploadData: invalid vertexBuffer"));
    }
    EXPECT_EQ(uncreated->GetMemoryUsage(), 0u);

    Core::Ref<VertexBuffer> dynamic = Core::MakeRefAdopted(new VertexBuffer);
    ASSERT_TRUE(dynamic->Create(384, true, nullptr));
    EXPECT_EQ(dynamic->GetMemoryUsage(), 384u);
    EXPECT_EQ(dynamic->m_desc.usage, Usage::Dynamic);
    {
        ReportCapture reports;
        // The refused second call must leave the first buffer in place; the 384-byte upload and
        // the read of byte 383 further down depend on that.
        EXPECT_FALSE(dynamic->Create(16, true, nullptr));
        EXPECT_TRUE(reports.Contains("VertexBuffer.Create: allready created"));
        // This refusal differs from the one above: the GPU buffer exists, but no system-memory
        // block has been set.
        EXPECT_FALSE(dynamic->UploadData());
        EXPECT_TRUE(reports.Contains("no data to set"));
    }
    // The system-memory copy goes up through a discarding lock.
    auto* block = new uint8_t[384];
    // The values wrap at 256, so byte 383 holds 383 - 256 = 127. Checking the last byte shows that
    // the upload reached the end of the buffer.
    for (uint32_t i = 0; i < 384; ++i)
        block[i] = uint8_t(i);
    dynamic->SetSystemMemoryData(block, true);
    ASSERT_TRUE(dynamic->UploadData());
    EXPECT_EQ(ReadBuffer(m_device, m_context, dynamic->m_vertexBuffer.Get())[383], uint8_t(383));

    // A static buffer takes its copy through UpdateSubresource.
    const uint32_t initial[4] = {1, 2, 3, 4};
    Core::Ref<VertexBuffer> fixed = Core::MakeRefAdopted(new VertexBuffer);
    // Data plus a false dynamic flag still gives a vertex buffer that can be updated later, unlike
    // an index buffer made the same way, which becomes immutable.
    ASSERT_TRUE(fixed->Create(16, false, initial));
    EXPECT_EQ(Words(fixed->m_vertexBuffer.Get()), (std::vector<uint32_t>{1, 2, 3, 4}));
    // The empty parentheses zero the block. With byte 0 then set to 9, the first little-endian
    // word reads 9 instead of the initial 1.
    auto* replacement = new uint8_t[16]();
    replacement[0] = 9;
    fixed->SetSystemMemoryData(replacement, true);
    ASSERT_TRUE(fixed->UploadData());
    EXPECT_EQ(Words(fixed->m_vertexBuffer.Get())[0], 9u);

    // With the flag cleared the old block is the caller's again.
    auto* other = new uint8_t[16]();
    fixed->SetSystemMemoryData(other, false);
    EXPECT_EQ(fixed->GetSystemMemoryData(), other);
    // Only the replaced block is deleted, and only because the flag was false; other is still the
    // buffer's current block.
    delete[] replacement;
}

TEST_F(BufferGLTest, IndexBufferFormatsRawViewsAndRefusals)
{
    Core::Ref<IndexBuffer> unaligned = Core::MakeRefAdopted(new IndexBuffer);
    {
        ReportCapture reports;
        // The last argument asks for unordered access, which needs whole 32-bit words; 6 bytes
        // leave a remainder of 2.
        EXPECT_FALSE(unaligned->Create(6, false, nullptr, true));
        EXPECT_TRUE(reports.Contains("Error: can't create index buffers with UAVs that are not 4 byte aligned"));
        // A failed Create leaves nothing that can be bound.
        EXPECT_FALSE(unaligned->Bind());
        EXPECT_TRUE(reports.Contains("IndexBuffer.Bind: invalid index buffer"));
    }

    Core::Ref<IndexBuffer> writable = Core::MakeRefAdopted(new IndexBuffer);
    // Asks for dynamic and unordered access together. Direct3D 11 does not allow unordered access
    // on dynamic resources, so the request for views decides the usage.
    ASSERT_TRUE(writable->Create(8, true, nullptr, true));
    EXPECT_EQ(writable->m_indexFormat, Format::R32_Uint);
    EXPECT_EQ(writable->m_desc.usage, Usage::Default); // the dynamic flag is ignored
    ASSERT_TRUE(writable->m_unorderedAccessView);
    ASSERT_TRUE(writable->m_shaderResourceView);
    UnorderedAccessViewDesc uavDesc;
    writable->m_unorderedAccessView->GetDesc(&uavDesc);
    // Raw views count in 32-bit elements: 8 bytes / 4 = 2.
    EXPECT_EQ(uavDesc.buffer.numElements, 2u);
    EXPECT_EQ(uavDesc.buffer.flags, BufferUavFlag::Raw);
    ShaderResourceViewDesc srvDesc;
    writable->m_shaderResourceView->GetDesc(&srvDesc);
    // Direct3D 11 describes raw shader views through the extended buffer dimension, so the element
    // count is read from bufferEx and not from buffer.
    EXPECT_EQ(srvDesc.viewDimension, SrvDimension::BufferEx);
    EXPECT_EQ(srvDesc.bufferEx.numElements, 2u);
    // This leaves the buffer bound on the shared context until the end of the test.
    EXPECT_TRUE(writable->Bind());

    // A dynamic buffer always frees the block it replaces.
    Core::Ref<IndexBuffer> dynamic = Core::MakeRefAdopted(new IndexBuffer);
    ASSERT_TRUE(dynamic->Create(12, true, nullptr));
    // This block exists only to be replaced. Setting the next one frees it, so the test must not
    // delete it.
    dynamic->SetSystemMemoryData(new uint8_t[12]());
    auto* indices = new uint8_t[12];
    // None of the first two words is zero, so the readback tells this block from the zeroed one it
    // replaced.
    const uint32_t values[3] = {2, 1, 0};
    std::memcpy(indices, values, 12);
    dynamic->SetSystemMemoryData(indices);
    ASSERT_TRUE(dynamic->UploadData());
    EXPECT_EQ(Words(dynamic->m_indexBuffer.Get()), (std::vector<uint32_t>{2, 1, 0}));
    {
        ReportCapture reports;
        EXPECT_FALSE(dynamic->Create(12, true, nullptr));
        EXPECT_TRUE(reports.Contains("IndexBuffer.Create: already created"));
    }

    // Static index buffers made from data are immutable and refuse uploads.
    Core::Ref<IndexBuffer> immutable = Core::MakeRefAdopted(new IndexBuffer);
    ASSERT_TRUE(immutable->Create(12, false, values));
    EXPECT_EQ(immutable->m_desc.usage, Usage::Immutable);
    // A block is set first so that the upload cannot be refused merely for having no data.
    immutable->SetSystemMemoryData(new uint8_t[12]());
    {
        ReportCapture reports;
        EXPECT_FALSE(immutable->UploadData());
        // The exact count shows that the refusal is reported once, without a second report from a
        // deeper call.
        EXPECT_EQ(reports.Count(), 1u);
    }
    // Unbinds the index buffer before the local references release it.
    m_context->IASetIndexBuffer(nullptr, Format::R32_Uint, 0);
}

// Only dynamic and staging buffers map; default-usage ones are refused with
// the class's own report.
TEST_F(BufferGLTest, LockAcceptedOnlyOnDynamicAndStagingBuffers)
{
    // One row of the table: how to make and lock a buffer, and what should come of it.
    struct Case
    {
        const char* name;
        // Creates the buffer, stores it in the given vector and returns the mapped pointer, or
        // null when creation or locking fails.
        std::function<void*(std::vector<Core::Ref<Core::RefCounter>>&)> lock;
        bool locks;
        // Null means that the lock must succeed without raising a report.
        const char* refusal;
    };
    // The common base type lets one vector own all three buffer classes. Each case calls this
    // before Create, so the object is released even when creation fails.
    auto keep = [](std::vector<Core::Ref<Core::RefCounter>>& held, Core::RefCounter* object) {
        held.emplace_back(object, Core::AdoptRef);
    };
    const Case cases[] = {
        {"default vertex",
         [&](auto& held) {
             auto* b = new VertexBuffer;
             keep(held, b);
             const uint32_t data[4] = {};
             // Null stands for a failed creation as well as a refused lock; the expected report
             // text is what tells the two apart.
             return b->Create(16, false, data) ? b->Lock() : nullptr;
         },
         false, "VertexBuffer.Lock: unable to lock vertexBuffer"},
        {"dynamic vertex",
         [&](auto& held) {
             auto* b = new VertexBuffer;
             keep(held, b);
             return b->Create(16, true, nullptr) ? b->Lock() : nullptr;
         },
         true, nullptr},
        {"default structured",
         [&](auto& held) {
             auto* b = new StructuredBuffer;
             keep(held, b);
             // Four elements of 4 bytes; the third argument asks for dynamic usage and the fourth
             // for unordered access.
             return b->Create(4, 4, false, true, nullptr) ? b->Lock() : nullptr;
         },
         false, "StructuredBuffer.Lock: unable to lock StructuredBuffer"},
        {"dynamic structured",
         [&](auto& held) {
             auto* b = new StructuredBuffer;
             keep(held, b);
             return b->Create(4, 4, true, false, nullptr) ? b->Lock() : nullptr;
         },
         true, nullptr},
        {"staging structured",
         [&](auto& held) {
             auto* b = new StructuredBuffer;
             keep(held, b);
             return b->CreateStaging(4, 4) ? b->Lock() : nullptr;
         },
         true, nullptr},
        {"default raw",
         [&](auto& held) {
             auto* b = new RawBuffer;
             keep(held, b);
             // The flags come in the opposite order to StructuredBuffer::Create: unordered access
             // first, then dynamic. Both are bool, so the compiler does not notice a swap.
             return b->Create(16, true, false) ? b->Lock() : nullptr;
         },
         false, "RawBuffer.Lock: unable to lock RawBuffer"},
        {"dynamic raw",
         [&](auto& held) {
             auto* b = new RawBuffer;
             keep(held, b);
             return b->Create(16, false, true) ? b->Lock() : nullptr;
         },
         true, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so each case starts empty, finds its buffer at index 0 and
        // lets it go before the next case.
        std::vector<Core::Ref<Core::RefCounter>> held;
        ReportCapture reports;
        void* mapped = c.lock(held);
        EXPECT_EQ(mapped != nullptr, c.locks);
        if (c.refusal)
        {
            EXPECT_TRUE(reports.Contains(c.refusal));
        }
        else
        {
            EXPECT_EQ(reports.Count(), 0u);
        }
        // Unmap what was mapped before the buffer goes.
        if (mapped)
        {
            // The vector knows only the base type, so the casts find the class whose Unlock
            // matches the Lock that was called.
            if (auto* v = dynamic_cast<VertexBuffer*>(held[0].Get()))
                v->Unlock();
            else if (auto* s = dynamic_cast<StructuredBuffer*>(held[0].Get()))
                s->Unlock();
            else if (auto* r = dynamic_cast<RawBuffer*>(held[0].Get()))
                r->Unlock();
        }
    }
}

TEST_F(BufferGLTest, StructuredAndRawCreationRules)
{
    Core::Ref<StructuredBuffer> empty = Core::MakeRefAdopted(new StructuredBuffer);
    {
        ReportCapture reports;
        // A zero in either factor, count or element size, makes the buffer empty, so both orders
        // are tried.
        EXPECT_FALSE(empty->Create(0, 16, false, true, nullptr));
        EXPECT_FALSE(empty->Create(16, 0, false, true, nullptr));
        EXPECT_TRUE(reports.Contains("StructuredBuffer.Create: 0-element buffer."));
    }
    EXPECT_EQ(empty->GetMemoryUsage(), 0u);

    Core::Ref<StructuredBuffer> buffer = Core::MakeRefAdopted(new StructuredBuffer);
    ASSERT_TRUE(buffer->Create(8, 16, false, true, nullptr));
    // 8 elements x 16 bytes = 128.
    EXPECT_EQ(buffer->GetMemoryUsage(), 128u);
    EXPECT_TRUE(buffer->m_unorderedAccessView);
    EXPECT_TRUE(buffer->m_shaderResourceView);
    EXPECT_FALSE(buffer->m_append);
    {
        ReportCapture reports;
        // Staging creation obeys the same rule of one creation per object, and its refusal carries
        // the text of Create.
        EXPECT_FALSE(buffer->CreateStaging(8, 16));
        EXPECT_TRUE(reports.Contains("StructuredBuffer.Create: already created"));
    }

    // A removed device makes creation fail without a report.
    m_device->SetRemovedForTesting(kErrorDeviceRemoved);
    {
        ReportCapture reports;
        Core::Ref<StructuredBuffer> onLost = Core::MakeRefAdopted(new StructuredBuffer);
        EXPECT_FALSE(onLost->Create(4, 4, false, false, nullptr));
        EXPECT_EQ(reports.Count(), 0u);
    }
    // The device has to work again before the raw buffers below can be created.
    m_device->SetRemovedForTesting(kOk);

    // Raw sizes round up to whole words, views and memory with them.
    Core::Ref<RawBuffer> raw = Core::MakeRefAdopted(new RawBuffer);
    {
        ReportCapture reports;
        // An odd size is reported but not refused: 10 bytes become 12, and both views then span 12
        // / 4 = 3 words.
        ASSERT_TRUE(raw->Create(10, true, false));
        EXPECT_TRUE(reports.Contains("RawBuffer.Create: Size not multiple of 4."));
    }
    EXPECT_EQ(raw->m_size, 12u);
    EXPECT_EQ(raw->m_desc.byteWidth, 12u);
    EXPECT_EQ(raw->GetMemoryUsage(), 12u);
    ShaderResourceViewDesc srvDesc;
    raw->m_shaderResourceView->GetDesc(&srvDesc);
    EXPECT_EQ(srvDesc.bufferEx.numElements, 3u);
    UnorderedAccessViewDesc uavDesc;
    raw->m_unorderedAccessView->GetDesc(&uavDesc);
    EXPECT_EQ(uavDesc.buffer.numElements, 3u);
    {
        ReportCapture reports;
        EXPECT_FALSE(raw->Create(12, false, false));
        EXPECT_TRUE(reports.Contains("StructuredBuffer.Create: already created"));
    }
    // Without unordered access only the shader view exists.
    Core::Ref<RawBuffer> readOnly = Core::MakeRefAdopted(new RawBuffer);
    ASSERT_TRUE(readOnly->Create(16, false, false));
    EXPECT_FALSE(readOnly->m_unorderedAccessView);
    EXPECT_TRUE(readOnly->m_shaderResourceView);
}

TEST_F(BufferGLTest, DebugCopiesReadbackAndClears)
{
    const uint32_t values[4] = {5, 6, 7, 8};
    Core::Ref<StructuredBuffer> buffer = Core::MakeRefAdopted(new StructuredBuffer);
    ASSERT_TRUE(buffer->Create(4, 4, false, true, values));
    {
        ReportCapture reports;
        // Copies the GPU contents into a CPU-readable buffer held in m_debugBuffer and maps that
        // one, since a default-usage buffer cannot be mapped itself.
        const auto* copy = static_cast<const uint32_t*>(buffer->LockDebugBuffer());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy[3], 8u);
        // The mapping belongs to the debug copy, so the unlock goes there and not to the source.
        // It must come before the next LockDebugBuffer, because Direct3D 11 cannot copy into a
        // mapped resource.
        buffer->m_debugBuffer->Unlock();
        EXPECT_TRUE(reports.Contains("StructuredBuffer: LockDebugBuffer"));
    }
    // Kept only to compare addresses later and show that the second call reused the same object.
    StructuredBuffer* firstCopy = buffer->m_debugBuffer.Get();
    // The copy is made once and refreshed on every call.
    buffer->ClearUAVUint(3);
    const auto* cleared = static_cast<const uint32_t*>(buffer->LockDebugBuffer());
    ASSERT_NE(cleared, nullptr);
    // The word was 5 at creation, so 3 proves that the contents were copied again after the clear.
    EXPECT_EQ(cleared[0], 3u);
    buffer->m_debugBuffer->Unlock();
    EXPECT_EQ(buffer->m_debugBuffer.Get(), firstCopy);
    // The debug copy is a staging buffer: it also reads without waiting.
    const auto* polled = static_cast<const uint32_t*>(buffer->m_debugBuffer->LockRead(false));
    ASSERT_NE(polled, nullptr);
    EXPECT_EQ(polled[1], 3u);
    buffer->m_debugBuffer->Unlock();

    // A poll of a fresh copy answers null without a report while the GPU is
    // busy (llvmpipe finishes copies as issued, so it may answer at once),
    // then the data.
    Core::Ref<StructuredBuffer> staging = Core::MakeRefAdopted(new StructuredBuffer);
    // CopyResource needs matching sizes, hence the same 4 elements of 4 bytes as the source.
    ASSERT_TRUE(staging->CreateStaging(4, 4));
    m_context->CopyResource(staging->m_buffer.Get(), buffer->m_buffer.Get());
    {
        ReportCapture reports;
        const uint32_t* data = nullptr;
        // The limit turns a copy that never becomes readable into a failed test instead of an
        // endless loop.
        for (int polls = 0; !data && polls < 10000000; ++polls)
            data = static_cast<const uint32_t*>(staging->LockRead(false));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data[2], 3u);
        staging->Unlock();
        // Polls that came back null count too: however many there were, none may have raised a
        // report.
        EXPECT_EQ(reports.Count(), 0u);
    }

    // A buffer the CPU cannot read answers null: silently when polled,
    // with a report when the caller waits.
    {
        ReportCapture reports;
        EXPECT_EQ(buffer->LockRead(false), nullptr);
        EXPECT_EQ(reports.Count(), 0u);
        EXPECT_EQ(buffer->LockRead(true), nullptr);
        EXPECT_TRUE(reports.Contains("StructuredBuffer.Lock: unable to lock StructuredBuffer"));
    }

    Core::Ref<RawBuffer> raw = Core::MakeRefAdopted(new RawBuffer);
    ASSERT_TRUE(raw->Create(16, true, false));
    // Filling with ones first makes the zero found later the work of ClearUAV and not of memory
    // that happened to start out zero.
    const uint32_t ones[4] = {1, 1, 1, 1};
    m_context->ClearUnorderedAccessViewUint(raw->m_unorderedAccessView.Get(), ones);
    raw->ClearUAV();
    {
        ReportCapture reports;
        const auto* words = static_cast<const uint32_t*>(raw->LockDebugBuffer());
        ASSERT_NE(words, nullptr);
        EXPECT_EQ(words[2], 0u);
        raw->m_debugBuffer->Unlock();
        EXPECT_TRUE(reports.Contains("RawBuffer: LockDebugBuffer"));
    }
    // The debug copy of a raw buffer is a structured buffer of single words: 16 bytes / 4 = 4
    // elements.
    EXPECT_EQ(raw->m_debugBuffer->m_elementCount, 4u);
    EXPECT_EQ(raw->m_debugBuffer->m_elementSize, 4u);
}

TEST_F(BufferGLTest, AppendCountCopiesAndCounterReset)
{
    Core::Ref<Shader> shader = Core::MakeRefAdopted(new Shader());
    ASSERT_TRUE(shader->CreateFromMemory("buffers.fx", kBufferUse, std::strlen(kBufferUse), nullptr, nullptr, 0))
        << shader->GetLastError();
    // The technique must be chosen before Begin, which then answers its number of passes, here 1.
    ASSERT_TRUE(shader->SetTechnique(shader->GetTechniqueByName("T")));

    Core::Ref<StructuredBuffer> appended = Core::MakeRefAdopted(new StructuredBuffer);
    // The last argument picks the kind of counter: false gives an append buffer, true a plain
    // counter, as the end of this test checks.
    ASSERT_TRUE(appended->CreateWithCounter(16, 4, false));
    EXPECT_TRUE(appended->m_append);
    EXPECT_FALSE(appended->m_counter);
    Core::Ref<IndexBuffer> indices = Core::MakeRefAdopted(new IndexBuffer);
    // 16 bytes hold exactly the four words that the shader stores.
    ASSERT_TRUE(indices->Create(16, false, nullptr, true));
    // The shader reads the second element here, and byte offset 4 of the raw source. The leading
    // zeros would expose a read from the wrong place.
    const uint32_t source[2] = {0, 77};
    Core::Ref<StructuredBuffer> structuredSource = Core::MakeRefAdopted(new StructuredBuffer);
    ASSERT_TRUE(structuredSource->Create(2, 4, false, false, source));
    Core::Ref<RawBuffer> rawSource = Core::MakeRefAdopted(new RawBuffer);
    // Made dynamic so that it can be filled through Lock, as this Create takes no initial data.
    ASSERT_TRUE(rawSource->Create(8, false, true));
    auto* rawWords = static_cast<uint32_t*>(rawSource->Lock());
    ASSERT_NE(rawWords, nullptr);
    rawWords[0] = 0;
    rawWords[1] = 88;
    rawSource->Unlock();
    Core::Ref<StructuredBuffer> out = Core::MakeRefAdopted(new StructuredBuffer);
    ASSERT_TRUE(out->Create(2, 4, false, true, nullptr));

    // The second argument is the starting value of the view's hidden counter, so the three appends
    // leave it at 3.
    shader->GetParamByName("Appended")->Set(appended->m_unorderedAccessView.Get(), 0u);
    shader->GetParamByName("Words")->Set(indices->m_unorderedAccessView.Get());
    // The two sources are passed as buffer objects, while the writable parameters take views.
    shader->GetParamByName("Source")->Set(structuredSource.Get());
    shader->GetParamByName("RawSource")->Set(rawSource.Get());
    shader->GetParamByName("Out")->Set(out->m_unorderedAccessView.Get());
    ASSERT_EQ(shader->Begin(), 1u);
    ASSERT_TRUE(shader->BeginPass(0));
    // One group of one thread runs the shader body once; a larger dispatch would multiply the
    // appends and change the expected count.
    m_context->Dispatch(1, 1, 1);
    shader->EndPass();
    shader->End();

    // The compute shader wrote the index buffer through its raw view and
    // read both buffers set through their own parameter overloads.
    EXPECT_EQ(Words(indices->m_indexBuffer.Get()), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(Words(out->m_buffer.Get()), (std::vector<uint32_t>{77, 88}));

    Core::Ref<RawBuffer> count = Core::MakeRefAdopted(new RawBuffer);
    // A counter is a single 32-bit value, so 4 bytes are enough.
    ASSERT_TRUE(count->Create(4, true, false));
    appended->CopyCountTo(count.Get());
    EXPECT_EQ(Words(count->m_buffer.Get())[0], 3u);

    Core::Ref<StructuredBuffer> destination = Core::MakeRefAdopted(new StructuredBuffer);
    ASSERT_TRUE(destination->Create(4, 4, false, true, nullptr));
    appended->CopyCountToBuffer(destination.Get());
    ASSERT_TRUE(destination->m_countCopyBuffer);
    // The helper buffer is kept on the destination, not on the source, and matches the
    // destination's size: 4 x 4 = 16 bytes.
    EXPECT_EQ(destination->m_countCopyBuffer->m_size, 16u);
    EXPECT_EQ(Words(destination->m_buffer.Get())[0], 3u);

    appended->ResetCounter();
    // Copies into the same buffer again. It held 3, so reading 0 shows both that the counter was
    // reset and that the copy took place.
    appended->CopyCountTo(count.Get());
    EXPECT_EQ(Words(count->m_buffer.Get())[0], 0u);

    // Nothing to copy from or into: nothing happens, nothing is made.
    Core::Ref<StructuredBuffer> plain = Core::MakeRefAdopted(new StructuredBuffer);
    ASSERT_TRUE(plain->Create(4, 4, false, false, nullptr));
    // These calls return nothing, and destination already has its helper from the earlier copy, so
    // the proof that none is made needs the fresh buffer below.
    plain->CopyCountToBuffer(destination.Get());
    appended->CopyCountToBuffer(nullptr);
    plain->ResetCounter();
    Core::Ref<StructuredBuffer> untouched = Core::MakeRefAdopted(new StructuredBuffer);
    ASSERT_TRUE(untouched->Create(4, 4, false, true, nullptr));
    plain->CopyCountToBuffer(untouched.Get());
    EXPECT_FALSE(untouched->m_countCopyBuffer);

    Core::Ref<StructuredBuffer> counted = Core::MakeRefAdopted(new StructuredBuffer);
    ASSERT_TRUE(counted->CreateWithCounter(4, 4, true));
    EXPECT_TRUE(counted->m_counter);
    EXPECT_FALSE(counted->m_append);

    // A staging copy has no shader view: it is set as null with a warning.
    Core::Ref<StructuredBuffer> staging = Core::MakeRefAdopted(new StructuredBuffer);
    ASSERT_TRUE(staging->CreateStaging(2, 4));
    {
        ReportCapture reports;
        shader->GetParamByName("Source")->Set(staging.Get());
        EXPECT_TRUE(reports.Contains("Warning: structured buffer has no shader resource view."));
        // The casts choose between the overloads of Set, which a bare nullptr could not do.
        shader->GetParamByName("Source")->Set(static_cast<StructuredBuffer*>(nullptr));
        shader->GetParamByName("RawSource")->Set(static_cast<RawBuffer*>(nullptr));
        // The single report is the staging warning from above; setting null on purpose adds none.
        EXPECT_EQ(reports.Count(), 1u);
    }
}

} // namespace
} // namespace Halvenmark::D3D11
