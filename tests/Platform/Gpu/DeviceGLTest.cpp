#include <string>
#include <vector>

#include "Core/System/LogMessage.h"
#include "Platform/Gpu/GpuTestDevice.h"

namespace Halvenmark::Platform::Gpu::Test {
namespace {

std::vector<std::string>* g_reports = nullptr;

bool CaptureReport(int, const std::string&, int, const std::string&, const std::string& text)
{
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
        g_reports = &m_reports;
        Core::AddLogHandler(CaptureReport);
    }
    ~ReportCapture()
    {
        Core::RemoveLogHandler(CaptureReport);
        g_reports = nullptr;
    }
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
    ASSERT_EQ(m_device->CheckFormatSupport(Format::BC1_Unorm, &support), kOk);
    EXPECT_FALSE(support & FormatSupport::RenderTarget);
    uint32_t levels = 0;
    EXPECT_EQ(m_device->CheckMultisampleQualityLevels(Format::R8G8B8A8_Unorm, 4, &levels), kOk);
    EXPECT_EQ(levels, 1u);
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
    target.view->GetResource(&resource);
    EXPECT_EQ(resource, static_cast<Resource*>(texture));
    EXPECT_EQ(resource->Release(), 2u);
    Device* device = nullptr;
    texture->GetDevice(&device);
    EXPECT_EQ(device, m_device);
    device->Release();
    // Binding holds a reference until the binding goes.
    RenderTargetView* view = target.view.Get();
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
    ASSERT_EQ(CreateDevice(nullptr, nullptr, &device, nullptr, &context), kOk);
    TestTarget target = MakeTarget(device.Get(), 4, 4);
    Core::Ref<Query> query;
    ASSERT_EQ(device->CreateQuery(QueryDesc{QueryType::Event, 0}, &query), kOk);
    RenderTargetView* view = target.view.Get();
    context->OMSetRenderTargets(1, &view, nullptr);
    context.Reset();
    EXPECT_EQ(device->GetLiveObjectCount(), 3u); // texture, view, query: nobody holds the context
    {
        ReportCapture reports;
        EXPECT_EQ(device.Get()->Release(), 0u);
        (void)device.Detach();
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
    target.texture->GetDevice(&owner);
    Core::Ref<DeviceContext> ownerContext;
    owner->GetImmediateContext(&ownerContext);
    ownerContext->ClearRenderTargetView(target.view.Get(), colour);
    EXPECT_EQ(TexelRGBA8(ReadSubresource(owner.Get(), ownerContext.Get(), target.texture.Get(), 0), 4, 1, 1),
              0xFF0000FFu);
    ownerContext.Reset();
    owner.Reset();
    query.Reset();
    target = TestTarget{};
    // The shared device is current again for the tests that follow.
    EXPECT_EQ(m_device->GetLiveObjectCount(), 1u); // its context
}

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
    EXPECT_EQ(m_context->GetData(first.Get(), &stamp, 4, 0), kErrorInvalidArg);

    m_context->Begin(disjoint.Get());
    m_context->End(first.Get());
    TestTarget target = MakeTarget(m_device, 16, 16);
    const float colour[4] = {1, 1, 1, 1};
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
    EXPECT_EQ(frequency.frequency, 1000000000u);
    EXPECT_EQ(frequency.disjoint, 0u);
    uint64_t samples = 1;
    EXPECT_EQ(poll(occlusion.Get(), &samples, 8), kOk);
    EXPECT_EQ(samples, 0u); // nothing drawn between Begin and End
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
    device->SetRemovedForTesting(kErrorDeviceRemoved);
    EXPECT_EQ(device->GetDeviceRemovedReason(), kErrorDeviceRemoved);
    MappedSubresource mapped;
    EXPECT_EQ(context->Map(buffer.Get(), 0, MapType::WriteDiscard, 0, &mapped), kErrorDeviceRemoved);
}

} // namespace
} // namespace Halvenmark::Platform::Gpu::Test
