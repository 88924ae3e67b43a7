/*
 * Checks that draw and dispatch arguments computed on the GPU are right and reach the indirect
 * calls. The fixture makes count buffers in three forms: structured, raw and append buffers with a
 * hidden counter. A generator owned by the argument buffer reads such a count and writes the
 * arguments, which the tests read back as 32-bit words or consume by drawing a quad and running a
 * counting compute shader. The remaining tests cover updating the first argument from a counter,
 * default arguments, refused calls and the effect that generators share.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Shader.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::D3D11 {
namespace {

using namespace Platform::Gpu;
using Platform::Gpu::Test::ReadBuffer;
using TestSupport::ReportCapture;
using Args = DrawIndirectArgumentBuffer;

// A quad over the whole target from the vertex index alone, drawn red with
// the instance count in green; a compute shader that counts its threads.
const char* kConsumers = R"(
RWByteAddressBuffer Threads;
struct Out { float4 pos : SV_Position; float4 colour : COLOUR; };
Out VS(uint vertex : SV_VertexID, uint instance : SV_InstanceID)
{
    const float2 corners[6] = { float2(-1, -1), float2(-1, 1), float2(1, 1),
                                float2(-1, -1), float2(1, 1), float2(1, -1) };
    Out o;
    o.pos = float4(corners[vertex % 6], 0.5, 1);
    o.colour = float4(1, (instance + 1) / 255.0, 0, 1);
    return o;
}
float4 PS(Out i) : SV_Target { return i.colour; }
[numthreads(64, 1, 1)] void CS() { uint ignored; Threads.InterlockedAdd(0, 1u, ignored); }
technique11 Draw { pass { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); } }
technique11 Count { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// Supplies the count sources, argument buffers and readback for the tests. The helpers that return
// a Ref are mostly used as temporaries inside a call: such a buffer lives until the end of the
// full expression, so the pointer from Get() is valid throughout the generator call.
class DrawIndirectGLTest : public Test::D3D11GLTest
{
protected:
    // Reads the whole buffer back, so a comparison with the result also checks its size. The bytes
    // are copied into words instead of being cast, which avoids any question of alignment.
    std::vector<uint32_t> Words(Buffer* buffer)
    {
        const std::vector<uint8_t> bytes = ReadBuffer(m_device, m_context, buffer);
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        return words;
    }

    // One 4-byte element for each value, filled at creation. Tests that pass an element index put
    // other values in front to show that the index is respected.
    Core::Ref<StructuredBuffer> Counts(const std::vector<uint32_t>& values)
    {
        Core::Ref<StructuredBuffer> buffer = Core::MakeRefAdopted(new StructuredBuffer);
        EXPECT_TRUE(buffer->Create(uint32_t(values.size()), 4, false, true, values.data()));
        return buffer;
    }

    // Unlike the structured buffer, this one is sized in bytes and filled through Lock. If Lock
    // fails, the buffer is returned unfilled and the failure shows up in the comparison of the
    // caller.
    Core::Ref<RawBuffer> RawCounts(const std::vector<uint32_t>& values)
    {
        Core::Ref<RawBuffer> buffer = Core::MakeRefAdopted(new RawBuffer);
        EXPECT_TRUE(buffer->Create(uint32_t(values.size() * 4), false, true));
        if (void* data = buffer->Lock())
        {
            std::memcpy(data, values.data(), values.size() * 4);
            buffer->Unlock();
        }
        return buffer;
    }

    // An append buffer whose hidden counter says it holds `count` elements.
    Core::Ref<StructuredBuffer> Appended(uint32_t count)
    {
        Core::Ref<StructuredBuffer> buffer = Core::MakeRefAdopted(new StructuredBuffer);
        EXPECT_TRUE(buffer->CreateWithCounter(16, 4, false));
        // The hidden counter is not part of the buffer's data and cannot be filled like it.
        // Binding the view with an initial count sets it, so no shader has to append anything; the
        // 16 elements themselves are left unwritten.
        UnorderedAccessView* view = buffer->m_unorderedAccessView.Get();
        m_context->CSSetUnorderedAccessViews(0, 1, &view, &count);
        UnorderedAccessView* none = nullptr;
        // Slot 0 is emptied again so that the buffer does not stay bound for writing while a
        // generator uses it as a source. Unbinding leaves the counter as it is.
        m_context->CSSetUnorderedAccessViews(0, 1, &none, nullptr);
        return buffer;
    }

    // With null for the initial words the buffer gets the defaults of its type, which
    // CreationDefaultsAndRefusals lists.
    Core::Ref<Args> Made(uint32_t type, const uint32_t* initial = nullptr)
    {
        Core::Ref<Args> arguments = Core::MakeRefAdopted(new Args);
        EXPECT_TRUE(arguments->Create(type, initial));
        return arguments;
    }

    // Draws into a 4 x 4 target with `draw` and returns one texel.
    uint32_t DrawnTexel(const std::function<void()>& draw)
    {
        Core::Ref<Shader> shader = Core::MakeRefAdopted(new Shader);
        EXPECT_TRUE(shader->CreateFromMemory("consumers.fx", kConsumers, std::strlen(kConsumers), nullptr, nullptr, 0))
            << shader->GetLastError();
        Core::Ref<RenderTarget> target = Core::MakeRefAdopted(new RenderTarget);
        EXPECT_TRUE(target->Create(4, 4, Format::R8G8B8A8_Unorm, 1));
        const float clear[4] = {0, 0, 0, 0};
        m_context->ClearRenderTargetView(target->m_renderTargetView.Get(), clear);
        RenderTargetView* views[] = {target->m_renderTargetView.Get()};
        m_context->OMSetRenderTargets(1, views, nullptr);
        Viewport viewport;
        viewport.width = viewport.height = 4;
        m_context->RSSetViewports(1, &viewport);
        // The vertex shader builds its corners from the vertex index, so neither an input layout
        // nor a vertex buffer is needed.
        m_context->IASetInputLayout(nullptr);
        m_context->IASetPrimitiveTopology(PrimitiveTopology::TriangleList);
        shader->SetTechnique(shader->GetTechniqueByName("Draw"));
        EXPECT_TRUE(shader->BeginPass(0));
        // The callback has to run between BeginPass and EndPass, while the shaders are bound; it
        // issues just the draw under test.
        draw();
        shader->EndPass();
        const std::vector<uint8_t> pixels = Read(*target->m_texture);
        // The target is unbound before its local reference goes away at the end of the function.
        m_context->OMSetRenderTargets(0, nullptr, nullptr);
        return Platform::Gpu::Test::TexelRGBA8(pixels, 4, 2, 2);
    }
};

// Runs each generator method on a new argument buffer of the matching type and compares all the
// words, so that the constant ones (instance count, unused axes, offsets) are checked along with
// the computed one.
TEST_F(DrawIndirectGLTest, EveryTechniqueWritesItsArguments)
{
    struct Case
    {
        const char* name;
        uint32_t type;
        // Takes the generator and the arguments separately, though the first belongs to the
        // second, so that a case reads as a single call.
        std::function<void(GenerateDrawCall&, Args&)> generate;
        std::vector<uint32_t> expected;
    };
    // Dispatches clamp the count first and then round up to whole groups: 1000 becomes 500, and
    // 500 / 64 gives 8. Folded ones keep x within 65535 by halving it, rounding up, and doubling y
    // each time: 131071 goes to 65536 with y = 2, then to 32768 with y = 4. The grid may thus hold
    // slightly more groups than asked for. Draws clamp the element count before multiplying: 9
    // limited to 4, times 3, is 12.
    const std::vector<Case> cases = {
        {"dispatch clamped to the limit", Args::kDispatch,
         [&](auto& g, auto& a) { g.GenerateDispatch(&a, Counts({1000}).Get(), 0, 64, 500); }, {8, 1, 1, 0}},
        {"dispatch of nothing", Args::kDispatch,
         [&](auto& g, auto& a) { g.GenerateDispatch(&a, Counts({0}).Get(), 0, 64, 500); }, {0, 1, 1, 0}},
        {"dispatch at an element index", Args::kDispatch,
         [&](auto& g, auto& a) { g.GenerateDispatch(&a, Counts({5, 7, 130}).Get(), 2, 64, 1000); }, {3, 1, 1, 0}},
        {"dispatch with no threads per group", Args::kDispatch,
         [&](auto& g, auto& a) { g.GenerateDispatch(&a, Counts({100}).Get(), 0, 0, 1000); }, {0, 1, 1, 0}},
        {"dispatch of a product", Args::kDispatch,
         [&](auto& g, auto& a) { g.GenerateDispatch2(&a, Counts({3}).Get(), Counts({5}).Get()); }, {1, 1, 1, 0}},
        {"dispatch of a larger product", Args::kDispatch,
         [&](auto& g, auto& a) { g.GenerateDispatch2(&a, Counts({100}).Get(), Counts({100}).Get()); },
         {157, 1, 1, 0}},
        {"dispatch of a product clamped", Args::kDispatch,
         [&](auto& g, auto& a) { g.GenerateDispatch2(&a, Counts({4096}).Get(), Counts({2048}).Get()); },
         {65536, 1, 1, 0}},
        {"dispatch of a product that wraps in 32 bits", Args::kDispatch,
         [&](auto& g, auto& a) { g.GenerateDispatch2(&a, Counts({65536}).Get(), Counts({65536}).Get()); },
         {0, 1, 1, 0}},
        {"dispatch of a literal product", Args::kDispatch,
         [&](auto& g, auto& a) { g.GenerateDispatch2Literal(&a, Counts({3}).Get(), 50, 64, 1000); }, {3, 1, 1, 0}},
        {"dispatch of a literal product clamped", Args::kDispatch,
         [&](auto& g, auto& a) { g.GenerateDispatch2Literal(&a, Counts({3}).Get(), 50, 16, 100); }, {7, 1, 1, 0}},
        {"dispatch from a raw count", Args::kDispatch,
         [&](auto& g, auto& a) { g.GenerateDispatchRaw(&a, RawCounts({130, 9, 9, 9}).Get(), 64, 1000); },
         {3, 1, 1, 0}},
        {"folded dispatch within one axis", Args::kDispatch,
         [&](auto& g, auto& a) { g.GenerateFoldedDispatchRaw(&a, RawCounts({130}).Get(), 64, 1000); },
         {3, 1, 1, 0}},
        {"folded dispatch of exactly one axis", Args::kDispatch,
         [&](auto& g, auto& a) { g.GenerateFoldedDispatchRaw(&a, RawCounts({65535}).Get(), 1, 1000000); },
         {65535, 1, 1, 0}},
        {"folded dispatch one past an axis", Args::kDispatch,
         [&](auto& g, auto& a) { g.GenerateFoldedDispatchRaw(&a, RawCounts({65536}).Get(), 1, 1000000); },
         {32768, 2, 1, 0}},
        {"folded dispatch rounding up as it halves", Args::kDispatch,
         [&](auto& g, auto& a) { g.GenerateFoldedDispatchRaw(&a, RawCounts({131071}).Get(), 1, 1000000); },
         {32768, 4, 1, 0}},
        {"folded dispatch clamped to the limit", Args::kDispatch,
         [&](auto& g, auto& a) { g.GenerateFoldedDispatchRaw(&a, RawCounts({300000}).Get(), 1, 262144); },
         {32768, 8, 1, 0}},
        {"folded dispatch of nothing", Args::kDispatch,
         [&](auto& g, auto& a) { g.GenerateFoldedDispatchRaw(&a, RawCounts({0}).Get(), 1, 1000); }, {0, 1, 1, 0}},
        {"folded dispatch from a structured count", Args::kDispatch,
         [&](auto& g, auto& a) { g.GenerateFoldedDispatch(&a, Counts({0, 4194304}).Get(), 1, 64, 4194304); },
         {32768, 2, 1, 0}},
        {"folded dispatch of a product", Args::kDispatch,
         [&](auto& g, auto& a) {
             // The largest limit switches clamping off. 8388620 / 64 rounds up to 131073 groups,
             // which halve to 65537 and then 32769 with y = 4. Both halvings round up, so this
             // catches a version that drops the remainder.
             g.GenerateFoldedDispatch2(&a, Counts({8388620}).Get(), Counts({1}).Get(), 64, 0xFFFFFFFFu);
         },
         {32769, 4, 1, 0}},
        {"folded dispatch of a count times a literal", Args::kDispatch,
         [&](auto& g, auto& a) { g.GenerateFoldedDispatch2Literal(&a, Counts({1024}).Get(), 8192, 64, 4194304); },
         {32768, 2, 1, 0}},
        {"folded dispatch of a small product", Args::kDispatch,
         [&](auto& g, auto& a) { g.GenerateFoldedDispatch2Literal(&a, Counts({4}).Get(), 8, 64, 4194304); },
         {1, 1, 1, 0}},
        {"dispatch from a hidden counter", Args::kDispatch,
         [&](auto& g, auto& a) { g.GenerateDispatchFromCounter(&a, Appended(7).Get(), 4, 1000); }, {2, 1, 1, 0}},
        {"draw", Args::kDrawInstanced,
         [&](auto& g, auto& a) { g.GenerateDraw(&a, Counts({10}).Get(), 6); }, {60, 1, 0, 0}},
        {"draw clamped", Args::kDrawInstanced,
         [&](auto& g, auto& a) { g.GenerateDraw(&a, Counts({20000000}).Get(), 1); }, {16777216, 1, 0, 0}},
        {"draw from a raw count", Args::kDrawInstanced,
         [&](auto& g, auto& a) { g.GenerateDrawRaw(&a, RawCounts({5}).Get(), 3); }, {15, 1, 0, 0}},
        {"draw from a hidden counter", Args::kDrawInstanced,
         [&](auto& g, auto& a) { g.GenerateDrawFromCounter(&a, Appended(7).Get()); }, {42, 1, 0, 0}},
        {"indexed draw at an element index, clamped", Args::kDrawIndexedInstanced,
         [&](auto& g, auto& a) { g.GenerateDrawIndexed(&a, Counts({0, 9}).Get(), 1, 3, 4); },
         {12, 1, 0, 0, 0, 0, 0, 0}},
        {"indexed draw from a raw count", Args::kDrawIndexedInstanced,
         [&](auto& g, auto& a) { g.GenerateDrawIndexedRaw(&a, RawCounts({9}).Get()); }, {54, 1, 0, 0, 0, 0, 0, 0}},
        {"instanced draw", Args::kDrawInstanced,
         [&](auto& g, auto& a) { g.GenerateDrawInstanced(&a, Counts({12}).Get(), 36); }, {36, 12, 0, 0}},
        {"indexed instanced draw", Args::kDrawIndexedInstanced,
         [&](auto& g, auto& a) { g.GenerateDrawIndexedInstanced(&a, Counts({12}).Get(), 36); },
         {36, 12, 0, 0, 0, 0, 0, 0}},
        {"instanced draw with an index-count buffer", Args::kDrawInstanced,
         [&](auto& g, auto& a) { g.GenerateDrawInstancedIndexCountBuffer(&a, Counts({12}).Get(), Counts({99}).Get()); },
         {99, 12, 0, 0}},
        {"indexed instanced draw with an index-count buffer", Args::kDrawIndexedInstanced,
         [&](auto& g, auto& a) {
             // The first buffer gives the instance count and the second the index count. The order
             // of the arguments is the reverse of that in the result, where 99 comes before 12.
             g.GenerateDrawIndexedInstancedIndexCountBuffer(&a, Counts({12}).Get(), Counts({99}).Get());
         },
         {99, 12, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new buffer for each case keeps words written by the previous one from hiding a missing
        // write.
        Core::Ref<Args> arguments = Made(c.type);
        c.generate(*arguments->GetGenerator(), *arguments);
        EXPECT_EQ(Words(arguments->GetArgumentBuffer()), c.expected);
        // The same words must be in both buffers: the generator's result in the writable one, and
        // its copy in the one that the indirect calls read.
        EXPECT_EQ(Words(arguments->GetWritableBuffer()->m_buffer.Get()), c.expected);
    }

    // The product alone, into a buffer of the caller's.
    Core::Ref<Args> generatorOwner = Core::MakeRefAdopted(new Args);
    const std::vector<uint32_t> sentinel = {7, 7, 7, 7};
    // 6 * 7 is stored as it is, while 2000 * 1000 = 2000000 is cut to 1048576. The sevens show
    // that only the first word of the destination is written.
    for (const auto& [a, b, expected] : {std::tuple{6u, 7u, 42u}, std::tuple{2000u, 1000u, 1048576u}})
    {
        Core::Ref<StructuredBuffer> product = Counts(sentinel);
        generatorOwner->GetGenerator()->MultiplyCount(product.Get(), Counts({a}).Get(), Counts({b}).Get());
        EXPECT_EQ(Words(product->m_buffer.Get()), (std::vector<uint32_t>{expected, 7, 7, 7}));
    }
}

// Takes the generated arguments through the real indirect calls and judges them by what the GPU
// did: the colour of a texel for draws, the number of threads run for a dispatch.
TEST_F(DrawIndirectGLTest, ArgumentsReachTheIndirectCalls)
{
    // A draw of one quad per counted element: none, then one.
    Core::Ref<Args> draw = Made(Args::kDrawInstanced);
    // The default arguments hold zero vertices and one instance, so the call succeeds but leaves
    // the cleared target at 0.
    EXPECT_EQ(DrawnTexel([&] { EXPECT_TRUE(draw->DrawInstances()); }), 0u);
    draw->GetGenerator()->GenerateDrawFromCounter(draw.Get(), Appended(1).Get());
    // One element makes six vertices, a full quad. Instance 0 writes green 1 / 255, so the texel
    // has red FF, green 01, blue 00 and alpha FF.
    EXPECT_EQ(DrawnTexel([&] { EXPECT_TRUE(draw->DrawInstances()); }), 0xFF0001FFu);

    // Instances counted on the GPU: the last instance drawn colours the texel.
    Core::Ref<Args> instanced = Made(Args::kDrawIndexedInstanced);
    Core::Ref<IndexBuffer> indices = Core::MakeRefAdopted(new IndexBuffer);
    const uint32_t quad[6] = {0, 1, 2, 3, 4, 5};
    ASSERT_TRUE(indices->Create(sizeof quad, false, quad));
    // Three instances cover the same texels in order with no depth buffer bound, so the last one
    // stays visible and green is 3.
    instanced->GetGenerator()->GenerateDrawIndexedInstanced(instanced.Get(), Counts({3}).Get(), 6);
    EXPECT_EQ(DrawnTexel([&] {
                  EXPECT_TRUE(indices->Bind());
                  EXPECT_TRUE(instanced->DrawIndexedInstances());
                  // The index buffer is unbound inside the callback, so that later draws do not
                  // find it in place.
                  m_context->IASetIndexBuffer(nullptr, Format::R32_Uint, 0);
              }),
              0xFF0003FFu);

    // The dummy dispatch after a draw wrote its scratch buffer, which went
    // back to the cache.
    RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
    // Three indirect draws have run by now. A single entry shows that they shared one scratch
    // buffer through the cache instead of adding one each.
    ASSERT_EQ(cache.m_structuredBuffers.GetCount(), 1);
    const RenderTargetCache::CacheEntry& scratch = *cache.m_structuredBuffers[0];
    EXPECT_FALSE(scratch.IsLocked());
    EXPECT_EQ(Words(static_cast<StructuredBuffer*>(scratch.resource)->m_buffer.Get()),
              (std::vector<uint32_t>{1, 0, 0, 0}));

    // 130 elements in groups of 64 run three groups.
    Core::Ref<Args> dispatch = Made(Args::kDispatch);
    // 130 / 64 rounds up to three groups. Each runs all its 64 threads, whatever the element
    // count, so the counter must end at 3 * 64 = 192.
    dispatch->GetGenerator()->GenerateDispatch(dispatch.Get(), Counts({130}).Get(), 0, 64, 1000);
    Core::Ref<Shader> shader = Core::MakeRefAdopted(new Shader);
    ASSERT_TRUE(shader->CreateFromMemory("consumers.fx", kConsumers, std::strlen(kConsumers), nullptr, nullptr, 0));
    Core::Ref<RawBuffer> threads = Core::MakeRefAdopted(new RawBuffer);
    ASSERT_TRUE(threads->Create(16, true, false));
    // The shader only adds to the counter, so it has to start from zero.
    threads->ClearUAV();
    // The view is set on the effect parameter before BeginPass, which binds the pass together with
    // its resources.
    shader->GetParamByName("Threads")->Set(threads->m_unorderedAccessView.Get());
    shader->SetTechnique(shader->GetTechniqueByName("Count"));
    ASSERT_TRUE(shader->BeginPass(0));
    EXPECT_TRUE(dispatch->Dispatch());
    shader->EndPass();
    EXPECT_EQ(Words(threads->m_buffer.Get())[0], 192u);
}

// UpdateCountBuffer replaces the first word with the hidden counter and leaves the other three
// alone. It writes to the argument buffer only: the writable copy still holds the initial 9, which
// is why the later call with null brings it back.
TEST_F(DrawIndirectGLTest, UpdateFromACounterChangesOnlyTheFirstArgument)
{
    const uint32_t initial[4] = {9, 3, 4, 5};
    Core::Ref<Args> arguments = Made(Args::kDrawInstanced, initial);
    EXPECT_EQ(Words(arguments->GetArgumentBuffer()), (std::vector<uint32_t>{9, 3, 4, 5}));
    EXPECT_TRUE(arguments->UpdateCountBuffer(Appended(7).Get()));
    EXPECT_EQ(Words(arguments->GetArgumentBuffer()), (std::vector<uint32_t>{7, 3, 4, 5}));
    // Without a source the writable copy, made with the same arguments,
    // replaces them.
    EXPECT_TRUE(arguments->UpdateCountBuffer(nullptr));
    EXPECT_EQ(Words(arguments->GetArgumentBuffer()), (std::vector<uint32_t>{9, 3, 4, 5}));
}

// Walks through the states in which a call has to fail: created twice, unknown type, wrong layout,
// not created, and a feature level without indirect arguments. Each must return false and report
// its own message.
TEST_F(DrawIndirectGLTest, CreationDefaultsAndRefusals)
{
    struct Layout
    {
        uint32_t type;
        std::vector<uint32_t> defaults;
    };
    // The defaults do no work, as the first word is 0, but the other counts are 1 so that filling
    // in the first word alone gives a valid call. The indexed layout uses five words and is padded
    // to eight, or 32 bytes.
    for (const Layout& layout : {Layout{Args::kDrawInstanced, {0, 1, 0, 0}},
                                 Layout{Args::kDrawIndexedInstanced, {0, 1, 0, 0, 0, 0, 0, 0}},
                                 Layout{Args::kDispatch, {0, 1, 1, 0}}})
    {
        Core::Ref<Args> arguments = Made(layout.type);
        EXPECT_EQ(Words(arguments->GetArgumentBuffer()), layout.defaults);
        EXPECT_EQ(arguments->GetDesc().miscFlags, ResourceMisc::DrawIndirectArgs);
        EXPECT_EQ(arguments->GetDesc().byteWidth, layout.defaults.size() * 4);
        EXPECT_EQ(arguments->GetCountBuffer()->m_size, 16u);
        EXPECT_NE(arguments->GetCountBuffer()->m_unorderedAccessView, nullptr);
        // The capture is opened just before the call that should fail, so a message found in it
        // cannot come from the creation above.
        ReportCapture reports;
        // The second attempt must be refused even though the type is the same.
        EXPECT_FALSE(arguments->Create(layout.type, nullptr));
        EXPECT_TRUE(reports.Contains("DrawIndirectArgumentBuffer.Create: already created"));
    }
    {
        ReportCapture reports;
        Core::Ref<Args> unknown = Core::MakeRefAdopted(new Args);
        EXPECT_FALSE(unknown->Create(3, nullptr));
        EXPECT_TRUE(reports.Contains("DrawIndirectArgumentBuffer.Create: invalid type 3"));
    }

    // Each call refuses the other layouts and draws nothing.
    struct Call
    {
        const char* warning;
        std::function<bool(Args&)> call;
        uint32_t acceptedType;
    };
    const std::vector<Call> calls = {
        {"Warning: using DrawInstances() with DrawIndirectArgumentBuffer not initialised for DrawInstanced.",
         [](Args& a) { return a.DrawInstances(); }, Args::kDrawInstanced},
        {"Warning: using DrawIndexedInstances() with DrawIndirectArgumentBuffer not initialised for "
         "DrawIndexedInstanced.",
         [](Args& a) { return a.DrawIndexedInstances(); }, Args::kDrawIndexedInstanced},
        {"Warning: using Dispatch() with DrawIndirectArgumentBuffer not initialised for Dispatch.",
         [](Args& a) { return a.Dispatch(); }, Args::kDispatch},
    };
    for (const Call& call : calls)
    {
        // Each of the calls is tried on every type except its own, so a missing check shows up
        // under the warning named in the trace.
        for (uint32_t type = 0; type < Args::kTypeCount; ++type)
        {
            if (type == call.acceptedType)
                continue;
            SCOPED_TRACE(call.warning);
            Core::Ref<Args> arguments = Made(type);
            ReportCapture reports;
            EXPECT_FALSE(call.call(*arguments));
            EXPECT_TRUE(reports.Contains(call.warning));
        }
    }

    // Never created: nothing to call or update.
    {
        Core::Ref<Args> uncreated = Core::MakeRefAdopted(new Args);
        ReportCapture reports;
        EXPECT_FALSE(uncreated->DrawInstances());
        // The unchecked variant skips the check of the type, not that of the buffer: it still
        // returns false, and it reports under the name of the checked method.
        EXPECT_FALSE(uncreated->DrawIndexedInstancesUnchecked());
        EXPECT_FALSE(uncreated->UpdateCountBuffer(nullptr));
        EXPECT_TRUE(reports.Contains("DrawIndirectArgumentBuffer.DrawInstances: not created"));
        EXPECT_TRUE(reports.Contains("DrawIndirectArgumentBuffer.DrawIndexedInstances: not created"));
        EXPECT_TRUE(reports.Contains("DrawIndirectArgumentBuffer.UpdateCountBuffer: not created"));
    }

    // Below feature level 11_0 only the writable copy exists, with defaults.
    const FeatureLevel level = m_renderDevice->m_featureLevel;
    m_renderDevice->m_featureLevel = FeatureLevel::Level10_0;
    {
        // The fives must not turn up below: at this level the initial words are disregarded and
        // the writable copy gets the dispatch defaults.
        const uint32_t ignored[4] = {5, 5, 5, 5};
        Core::Ref<Args> old = Made(Args::kDispatch, ignored);
        EXPECT_EQ(old->GetArgumentBuffer(), nullptr);
        EXPECT_EQ(Words(old->GetWritableBuffer()->m_buffer.Get()), (std::vector<uint32_t>{0, 1, 1, 0}));
        ReportCapture reports;
        // Dispatching and updating both need the argument buffer, which is null here, so they fail
        // as on an object that was not created.
        EXPECT_FALSE(old->Dispatch());
        EXPECT_FALSE(old->UpdateCountBuffer(Appended(3).Get()));
        EXPECT_TRUE(reports.Contains("DrawIndirectArgumentBuffer.Dispatch: not created"));
        EXPECT_TRUE(reports.Contains("DrawIndirectArgumentBuffer.UpdateCountBuffer: not created"));
    }
    m_renderDevice->m_featureLevel = level;
}

// Generators made while another is alive use the same shader object, which saves compiling the
// effect for each argument buffer. It goes away with the last of them, so the test relies on no
// other generator being alive at the time.
TEST_F(DrawIndirectGLTest, GeneratorsShareOneEffect)
{
    Core::Ref<GenerateDrawCall> first = Core::MakeRefAdopted(new GenerateDrawCall);
    ASSERT_NE(first->GetShader(), nullptr);
    // The shader object exists even when compiling fails, so the effect is checked separately and
    // the error text is added to the message.
    EXPECT_NE(first->GetShader()->GetEffect(), nullptr) << first->GetShader()->GetLastError();
    Core::Ref<GenerateDrawCall> second = Core::MakeRefAdopted(new GenerateDrawCall);
    EXPECT_EQ(first->GetShader(), second->GetShader());
    first = nullptr;
    second = nullptr;
    // With the last one gone, a new generator compiles the effect again.
    Core::Ref<GenerateDrawCall> third = Core::MakeRefAdopted(new GenerateDrawCall);
    // Only the presence of the effect is checked. Comparing with the earlier pointer would prove
    // nothing, as a new object may be given the same address.
    EXPECT_NE(third->GetShader()->GetEffect(), nullptr);
}

} // namespace
} // namespace Halvenmark::D3D11
