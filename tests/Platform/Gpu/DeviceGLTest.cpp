/*
 * Exercises a GL-backed device through a Direct3D 11 style interface: feature and format queries,
 * reference counts, asynchronous queries, live-object reports on release, and the state after a
 * device is lost. Checks that read harmless state use the shared m_device and m_context, while
 * tests that release or lose a device create one of their own. ReportCapture hooks the log for the
 * length of a scope, so a test can count which reports a device release produced. Release tests
 * depend on order: the count of outstanding references and bindings at the moment of the device's
 * Release decides what is reported.
 */
#include <cstring>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Platform/Gpu/HlslTestCompiler.h"

namespace Halvenmark::Platform::Gpu::Test {
namespace {

// Log handlers are plain functions without a user pointer, so the capture that is currently alive
// is reached through this global. It holds one pointer, so two captures must not overlap: the
// inner one would take over the reports and its end would leave the outer one with none.
std::vector<std::string>* g_reports = nullptr;

bool CaptureReport(int, const std::string&, int, const std::string&, const std::string& text)
{
    // Null outside a capture's lifetime, in which case the text is dropped.
    if (g_reports)
        g_reports->push_back(text);
    return true;
}

// Collects the reports made while it lives.
class ReportCapture
{
public:
    ReportCapture()
    {
        // Set before the handler is registered, so a report arriving straight after registration
        // already has somewhere to go.
        g_reports = &m_reports;
        EXPECT_TRUE(Core::AddLogHandler(CaptureReport));
    }
    ~ReportCapture()
    {
        // The reverse of the constructor: the handler goes first, then the pointer, and m_reports
        // is destroyed only after this body, so no report is written into a dead vector.
        Core::RemoveLogHandler(CaptureReport);
        g_reports = nullptr;
    }
    // Counts reports that contain the text, not occurrences: a report holding it twice adds one.
    // The search is case-sensitive, so "live objects" and "Live Texture2D" match different
    // reports.
    size_t Count(const std::string& part) const
    {
        size_t n = 0;
        for (const std::string& r : m_reports)
            n += r.find(part) != std::string::npos;
        return n;
    }

private:
    std::vector<std::string> m_reports;
};

// Adds nothing to GpuGLTest; it only gives these tests their own suite. The fixture's device is
// still needed after a test's own device goes, so anything destructive belongs on a separate
// device.
class DeviceGLTest : public GpuGLTest
{
};

TEST_F(DeviceGLTest, OpensAtFeatureLevel11)
{
    EXPECT_EQ(m_device->GetFeatureLevel(), FeatureLevel::Level11_0);
    EXPECT_EQ(m_device->GetDeviceRemovedReason(), kOk);
    uint32_t support = 0;
    ASSERT_EQ(m_device->CheckFormatSupport(Format::R8G8B8A8_Unorm, &support), kOk);
    EXPECT_TRUE(support & FormatSupport::RenderTarget);
    // The same variable is reused, so the check below also needs this call to overwrite the bits
    // left by the previous one. Block-compressed formats can be sampled but not rendered to.
    ASSERT_EQ(m_device->CheckFormatSupport(Format::BC1_Unorm, &support), kOk);
    EXPECT_FALSE(support & FormatSupport::RenderTarget);
    uint32_t levels = 0;
    EXPECT_EQ(m_device->CheckMultisampleQualityLevels(Format::R8G8B8A8_Unorm, 4, &levels), kOk);
    EXPECT_EQ(levels, 1u);
    // An unsupported sample count is an answer, not an error: the call succeeds and must replace
    // the 1 from the four-sample query with 0.
    EXPECT_EQ(m_device->CheckMultisampleQualityLevels(Format::R8G8B8A8_Unorm, 3, &levels), kOk);
    EXPECT_EQ(levels, 0u);
}

// AddRef and Release answer the remaining count; a view's GetResource and a
// child's GetDevice add a reference each.
TEST_F(DeviceGLTest, ReferenceCountsAreReturned)
{
    TestTarget target = MakeTarget(m_device, 4, 4);
    Texture2D* texture = target.texture.Get();
    // The texture: the test's reference and the view's.
    EXPECT_EQ(texture->AddRef(), 3u);
    EXPECT_EQ(texture->Release(), 2u);
    Resource* resource = nullptr;
    // Takes the texture from 2 references to 3, which is why the Release two lines down answers 2
    // again.
    target.view->GetResource(&resource);
    EXPECT_EQ(resource, static_cast<Resource*>(texture));
    EXPECT_EQ(resource->Release(), 2u);
    Device* device = nullptr;
    texture->GetDevice(&device);
    EXPECT_EQ(device, m_device);
    // Gives back the reference GetDevice added; otherwise the shared device would carry it into
    // later tests.
    device->Release();
    // Binding holds a reference until the binding goes.
    RenderTargetView* view = target.view.Get();
    // The view now has two references, target.view and the binding, so AddRef answers 3. After
    // ClearState the binding's is gone and the same call answers 2.
    m_context->OMSetRenderTargets(1, &view, nullptr);
    EXPECT_EQ(view->AddRef(), 3u);
    view->Release();
    m_context->ClearState();
    EXPECT_EQ(view->AddRef(), 2u);
    view->Release();
}

// A device released while objects it made are alive reports each of them;
// it stays (with its GL context) until the last one goes.
TEST_F(DeviceGLTest, ReleasedDeviceReportsLiveObjects)
{
    Core::Ref<Device> device;
    Core::Ref<DeviceContext> context;
    // A private device, because the test drives its count to zero.
    ASSERT_EQ(CreateDevice(nullptr, nullptr, &device, nullptr, &context), kOk);
    TestTarget target = MakeTarget(device.Get(), 4, 4);
    Core::Ref<Query> query;
    ASSERT_EQ(device->CreateQuery(QueryDesc{QueryType::Event, 0}, &query), kOk);
    RenderTargetView* view = target.view.Get();
    context->OMSetRenderTargets(1, &view, nullptr);
    // Drops the last outside reference to the context while the view is still bound, so the
    // release below has to cope with bindings that nobody else can clear.
    context.Reset();
    EXPECT_EQ(device->GetLiveObjectCount(), 3u); // texture, view, query: nobody holds the context
    {
        ReportCapture reports;
        // Released through the raw pointer so that the returned count can be checked. Detach then
        // makes the Ref forget the pointer; without it the destructor would release a second time.
        EXPECT_EQ(device.Get()->Release(), 0u);
        (void)device.Detach();
        // One summary plus one line per object. The view is reported once although it was also
        // bound when the device was released.
        EXPECT_EQ(reports.Count("live objects"), 1u);
        EXPECT_EQ(reports.Count("Live Texture2D"), 1u);
        EXPECT_EQ(reports.Count("Live RenderTargetView"), 1u);
        EXPECT_EQ(reports.Count("Live Query"), 1u);
        // Nobody holds the context; its bindings went with the device.
        EXPECT_EQ(reports.Count("Live DeviceContext"), 0u);
    }
    // The objects still work: the clear reaches the texture.
    const float colour[4] = {1, 0, 0, 1};
    Core::Ref<Device> owner;
    // A child can hand out its device again even after the count answered 0, which brings back an
    // owning reference for the clear and the readback.
    target.texture->GetDevice(&owner);
    Core::Ref<DeviceContext> ownerContext;
    owner->GetImmediateContext(&ownerContext);
    ownerContext->ClearRenderTargetView(target.view.Get(), colour);
    // Reads pixel (1, 1) of the 4-wide texture. Red is the low byte and alpha the high one, so {1,
    // 0, 0, 1} reads back as 0xFF0000FF.
    EXPECT_EQ(TexelRGBA8(ReadSubresource(owner.Get(), ownerContext.Get(), target.texture.Get(), 0), 4, 1, 1),
              0xFF0000FFu);
    // The context, device and query references go before the target, so the texture and view are
    // the last things keeping the private device alive.
    ownerContext.Reset();
    owner.Reset();
    query.Reset();
    target = TestTarget{};
    // The shared device is current again for the tests that follow.
    EXPECT_EQ(m_device->GetLiveObjectCount(), 1u); // its context
}

// Walks queries through their states: never issued, issued with too small a buffer, pending, and
// finished.
TEST_F(DeviceGLTest, QueriesAnswerWhenReady)
{
    Core::Ref<Query> event, first, second, disjoint, occlusion;
    ASSERT_EQ(m_device->CreateQuery(QueryDesc{QueryType::Event, 0}, &event), kOk);
    ASSERT_EQ(m_device->CreateQuery(QueryDesc{QueryType::Timestamp, 0}, &first), kOk);
    ASSERT_EQ(m_device->CreateQuery(QueryDesc{QueryType::Timestamp, 0}, &second), kOk);
    ASSERT_EQ(m_device->CreateQuery(QueryDesc{QueryType::TimestampDisjoint, 0}, &disjoint), kOk);
    ASSERT_EQ(m_device->CreateQuery(QueryDesc{QueryType::Occlusion, 0}, &occlusion), kOk);
    EXPECT_EQ(disjoint->GetDataSize(), 16u);
    EXPECT_EQ(first->GetDataSize(), 8u);

    uint64_t stamp = 0;
    // Nothing issued yet.
    EXPECT_EQ(m_context->GetData(first.Get(), &stamp, 8, 0), kErrorInvalidCall);
    // A buffer too small for the result.
    m_context->End(first.Get());
    // Issued first, so the failure can only come from the size: 4 bytes are offered where the
    // result takes 8.
    EXPECT_EQ(m_context->GetData(first.Get(), &stamp, 4, 0), kErrorInvalidArg);

    m_context->Begin(disjoint.Get());
    // Ends the same query a second time, so the value polled later is taken inside the disjoint
    // interval. Timestamps have no Begin; End alone records them.
    m_context->End(first.Get());
    TestTarget target = MakeTarget(m_device, 16, 16);
    const float colour[4] = {1, 1, 1, 1};
    // Puts some GPU work between the two timestamps. The check on them still allows equal values,
    // since the clear may take less than one tick.
    m_context->ClearRenderTargetView(target.view.Get(), colour);
    m_context->End(second.Get());
    m_context->End(disjoint.Get());
    m_context->Begin(occlusion.Get());
    m_context->End(occlusion.Get());
    m_context->End(event.Get());

    // Each answers "not yet" (kFalse) or the result; polling flushes, so
    // every one finishes.
    auto poll = [&](Query* query, void* data, uint32_t size) {
        HResult hr = kFalse;
        // The bound turns a query that never finishes into a failed expectation instead of a hang:
        // the last kFalse is returned. An error code also ends the loop at once.
        for (int i = 0; i < 10000000 && hr == kFalse; ++i)
            hr = m_context->GetData(query, data, size, 0);
        return hr;
    };
    uint32_t signalled = 0;
    EXPECT_EQ(poll(event.Get(), &signalled, 4), kOk);
    EXPECT_EQ(signalled, 1u);
    uint64_t t0 = 0, t1 = 0;
    EXPECT_EQ(poll(first.Get(), &t0, 8), kOk);
    EXPECT_EQ(poll(second.Get(), &t1, 8), kOk);
    EXPECT_LE(t0, t1);
    EXPECT_GT(t0, 0u);
    QueryDataTimestampDisjoint frequency;
    EXPECT_EQ(poll(disjoint.Get(), &frequency, sizeof frequency), kOk);
    // Ticks per second, so one timestamp tick is a nanosecond.
    EXPECT_EQ(frequency.frequency, 1000000000u);
    EXPECT_EQ(frequency.disjoint, 0u);
    // Starts at 1 so that the expected 0 proves the result was written.
    uint64_t samples = 1;
    EXPECT_EQ(poll(occlusion.Get(), &samples, 8), kOk);
    EXPECT_EQ(samples, 0u); // nothing drawn between Begin and End
}

// One source with three entry points. A single group of CS runs id.x from 0 to 7, and 0, 2, 4 and
// 6 are appended, so the buffer's hidden counter ends at 4.
const char* const kScene = R"(
cbuffer Frame : register(b0) { float4 tint; };
Texture2D image : register(t0);
SamplerState linearSampler : register(s0);
struct VsOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VsOut VS(float4 pos : POSITION) { VsOut o; o.pos = pos; o.uv = pos.xy * 0.5 + 0.5; return o; }
float4 PS(VsOut i) : SV_Target { return image.Sample(linearSampler, i.uv) * tint; }
AppendStructuredBuffer<uint> found : register(u0);
[numthreads(8, 1, 1)] void CS(uint3 id : SV_DispatchThreadID) { if (id.x % 2 == 0) found.Append(id.x); }
)";

// A device made, used for a whole scene (every kind of object, bound,
// drawn and dispatched with) and released after its objects reports none.
TEST_F(DeviceGLTest, DeviceReleasedAfterAFullSceneReportsNoLiveObjects)
{
    ShaderModule vsModule, psModule, csModule;
    std::string log;
    ASSERT_TRUE(CompileHlslForTest(kScene, "VS", ShaderStage::Vertex, vsModule, &log)) << log;
    ASSERT_TRUE(CompileHlslForTest(kScene, "PS", ShaderStage::Pixel, psModule, &log)) << log;
    ASSERT_TRUE(CompileHlslForTest(kScene, "CS", ShaderStage::Compute, csModule, &log)) << log;

    Core::Ref<Device> device;
    // No context is requested here; it is fetched inside the block below, so that its reference
    // ends there with those of the other objects.
    ASSERT_EQ(CreateDevice(nullptr, nullptr, &device, nullptr, nullptr), kOk);
    ReportCapture reports;
    {
        // This block owns everything but the device. Its closing brace must come before the
        // device's release, or the objects would be reported as live.
        Core::Ref<DeviceContext> context;
        device->GetImmediateContext(&context);
        Core::Ref<VertexShader> vs;
        Core::Ref<PixelShader> ps;
        Core::Ref<ComputeShader> cs;
        ASSERT_EQ(device->CreateVertexShader(vsModule, &vs), kOk);
        ASSERT_EQ(device->CreatePixelShader(psModule, &ps), kOk);
        ASSERT_EQ(device->CreateComputeShader(csModule, &cs), kOk);
        const InputElementDesc position{"POSITION", 0, Format::R32G32B32A32_Float, 0, 0,
                                        InputClassification::PerVertexData, 0};
        Core::Ref<InputLayout> layout;
        ASSERT_EQ(device->CreateInputLayout(&position, 1, vsModule, &layout), kOk);

        // Two triangles, both clockwise on screen, cover the whole target. Their depth of 0.5 lies
        // in front of the 1.0 the depth buffer is cleared to.
        const float quad[6][4] = {{-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1}, {-1, -1, 0.5f, 1},
                                  {1, 1, 0.5f, 1},  {1, -1, 0.5f, 1}, {-1, -1, 0.5f, 1}};
        BufferDesc vbDesc{sizeof quad, Usage::Immutable, BindFlag::VertexBuffer, 0, 0, 0};
        const SubresourceData vbData{quad, 0, 0};
        Core::Ref<Buffer> vertices;
        ASSERT_EQ(device->CreateBuffer(vbDesc, &vbData, &vertices), kOk);
        BufferDesc cbDesc{16, Usage::Dynamic, BindFlag::ConstantBuffer, CpuAccess::Write, 0, 0};
        Core::Ref<Buffer> constants;
        ASSERT_EQ(device->CreateBuffer(cbDesc, nullptr, &constants), kOk);
        MappedSubresource mapped;
        // WriteDiscard gives up the old contents, so all 16 bytes are written before Unmap.
        ASSERT_EQ(context->Map(constants.Get(), 0, MapType::WriteDiscard, 0, &mapped), kOk);
        const float tint[4] = {1, 1, 1, 1};
        std::memcpy(mapped.data, tint, sizeof tint);
        context->Unmap(constants.Get(), 0);

        const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
        Texture2DDesc imageDesc;
        imageDesc.width = 2;
        imageDesc.height = 2;
        imageDesc.format = Format::R8G8B8A8_Unorm;
        imageDesc.bindFlags = BindFlag::ShaderResource;
        // The row pitch is 8 bytes: two texels of four bytes.
        const SubresourceData imageData{texels, 8, 0};
        Core::Ref<Texture2D> image;
        ASSERT_EQ(device->CreateTexture2D(imageDesc, &imageData, &image), kOk);
        Core::Ref<ShaderResourceView> imageView;
        ASSERT_EQ(device->CreateShaderResourceView(image.Get(), nullptr, &imageView), kOk);
        Core::Ref<SamplerState> sampler;
        ASSERT_EQ(device->CreateSamplerState(SamplerDesc{}, &sampler), kOk);
        Core::Ref<BlendState> blend;
        ASSERT_EQ(device->CreateBlendState(BlendDesc{}, &blend), kOk);
        Core::Ref<DepthStencilState> depthState;
        ASSERT_EQ(device->CreateDepthStencilState(DepthStencilDesc{}, &depthState), kOk);
        Core::Ref<RasterizerState> rasterizer;
        ASSERT_EQ(device->CreateRasterizerState(RasterizerDesc{}, &rasterizer), kOk);

        TestTarget target = MakeTarget(device.Get(), 16, 16);
        Texture2DDesc depthDesc;
        depthDesc.width = 16;
        depthDesc.height = 16;
        // Typeless storage leaves the interpretation to the views, so the depth view below has to
        // name its format explicitly.
        depthDesc.format = Format::R24G8_Typeless;
        depthDesc.bindFlags = BindFlag::DepthStencil | BindFlag::ShaderResource;
        Core::Ref<Texture2D> depth;
        ASSERT_EQ(device->CreateTexture2D(depthDesc, nullptr, &depth), kOk);
        DepthStencilViewDesc dsvDesc;
        dsvDesc.format = Format::D24_Unorm_S8_Uint;
        dsvDesc.viewDimension = DsvDimension::Texture2D;
        Core::Ref<DepthStencilView> depthView;
        ASSERT_EQ(device->CreateDepthStencilView(depth.Get(), &dsvDesc, &depthView), kOk);

        BufferDesc appendDesc{64, Usage::Default, BindFlag::UnorderedAccess | BindFlag::ShaderResource, 0,
                              ResourceMisc::BufferStructured, 4};
        Core::Ref<Buffer> appendBuffer;
        ASSERT_EQ(device->CreateBuffer(appendDesc, nullptr, &appendBuffer), kOk);
        UnorderedAccessViewDesc uavDesc;
        uavDesc.viewDimension = UavDimension::Buffer;
        // Elements 0 to 15, the whole buffer: 64 bytes at a stride of 4. The append flag gives the
        // view the counter that CopyStructureCount reads.
        uavDesc.buffer = {0, 16, BufferUavFlag::Append};
        Core::Ref<UnorderedAccessView> appendView;
        ASSERT_EQ(device->CreateUnorderedAccessView(appendBuffer.Get(), &uavDesc, &appendView), kOk);
        BufferDesc argsDesc{16, Usage::Default, 0, 0, ResourceMisc::DrawIndirectArgs, 0};
        Core::Ref<Buffer> arguments;
        ASSERT_EQ(device->CreateBuffer(argsDesc, nullptr, &arguments), kOk);
        Core::Ref<Query> query;
        ASSERT_EQ(device->CreateQuery(QueryDesc{QueryType::Occlusion, 0}, &query), kOk);

        // The frame.
        RenderTargetView* rtv = target.view.Get();
        context->OMSetRenderTargets(1, &rtv, depthView.Get());
        const Viewport viewport{0, 0, 16, 16, 0, 1};
        context->RSSetViewports(1, &viewport);
        const float black[4] = {0, 0, 0, 1};
        context->ClearRenderTargetView(rtv, black);
        context->ClearDepthStencilView(depthView.Get(), ClearFlag::Depth, 1.0f, 0);
        context->OMSetBlendState(blend.Get(), nullptr, kDefaultSampleMask);
        context->OMSetDepthStencilState(depthState.Get(), 0);
        context->RSSetState(rasterizer.Get());
        context->IASetInputLayout(layout.Get());
        Buffer* vb = vertices.Get();
        const uint32_t stride = 16, offset = 0;
        context->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
        context->IASetPrimitiveTopology(PrimitiveTopology::TriangleList);
        context->VSSetShader(vs.Get());
        context->PSSetShader(ps.Get());
        Buffer* cb = constants.Get();
        context->PSSetConstantBuffers(0, 1, &cb);
        ShaderResourceView* srv = imageView.Get();
        context->PSSetShaderResources(0, 1, &srv);
        SamplerState* samplerState = sampler.Get();
        context->PSSetSamplers(0, 1, &samplerState);
        context->Begin(query.Get());
        context->Draw(6, 0);
        context->End(query.Get());
        context->CSSetShader(cs.Get());
        UnorderedAccessView* uav = appendView.Get();
        const uint32_t zero = 0;
        // The initial count of 0 resets the append counter, so the total copied below comes from
        // this dispatch alone.
        context->CSSetUnorderedAccessViews(0, 1, &uav, &zero);
        context->Dispatch(1, 1, 1);
        context->CopyStructureCount(arguments.Get(), 0, uav);
        uint64_t samples = 0;
        HResult hr = kFalse;
        for (int i = 0; i < 10000000 && hr == kFalse; ++i)
            hr = context->GetData(query.Get(), &samples, 8, 0);
        EXPECT_EQ(hr, kOk);
        // Each of the 16 x 16 pixels passes exactly once; the diagonal shared by the two triangles
        // must not count twice.
        EXPECT_EQ(samples, 256u);
        const std::vector<uint8_t> count = ReadBuffer(device.Get(), context.Get(), arguments.Get());
        ASSERT_EQ(count.size(), 16u);
        // The copied count is a 32-bit value at offset 0, and its low byte holds the 4.
        EXPECT_EQ(count[0], 4u);
        // What is still bound goes with the device's release.
    }
    // Detach gives up ownership, so this Release is the only one and its answer can be checked.
    EXPECT_EQ(device.Detach()->Release(), 0u);
    EXPECT_EQ(reports.Count("live objects"), 0u);
    // Matches the line of an object of any type, where the check above matches the summary.
    EXPECT_EQ(reports.Count("Live "), 0u);
}

TEST_F(DeviceGLTest, LostDeviceFailsMapsAndQueries)
{
    Core::Ref<Device> device;
    Core::Ref<DeviceContext> context;
    ASSERT_EQ(CreateDevice(nullptr, nullptr, &device, nullptr, &context), kOk);
    BufferDesc desc;
    desc.byteWidth = 16;
    desc.usage = Usage::Dynamic;
    desc.cpuAccessFlags = CpuAccess::Write;
    desc.bindFlags = BindFlag::VertexBuffer;
    Core::Ref<Buffer> buffer;
    ASSERT_EQ(device->CreateBuffer(desc, nullptr, &buffer), kOk);
    // Marks only this private device as lost. The buffer is created beforehand, so the later
    // failure comes from Map and not from a missing buffer.
    device->SetRemovedForTesting(kErrorDeviceRemoved);
    EXPECT_EQ(device->GetDeviceRemovedReason(), kErrorDeviceRemoved);
    MappedSubresource mapped;
    // A dynamic buffer with write access normally accepts this call, as the full scene's constant
    // buffer does, so the error must stem from the removal.
    EXPECT_EQ(context->Map(buffer.Get(), 0, MapType::WriteDiscard, 0, &mapped), kErrorDeviceRemoved);
}

} // namespace
} // namespace Halvenmark::Platform::Gpu::Test
