#include "Platform/Capture/CaptureGraph.h"

#include <algorithm>
#include <cstring>

namespace Halvenmark::Platform::Capture {

namespace {

constexpr int64_t kTimeUnitsPerSecond = 10000000;
constexpr int32_t kSourceBuffers = 2;
constexpr uint16_t kRgb32Bits = 32;

} // namespace

TransformFilterBase::TransformFilterBase(std::string name, std::string classId)
    : BaseFilter(std::move(name)), m_classId(std::move(classId)), m_allocator(Core::MakeRefAdopted(new MemAllocator))
{
}

FilterPin* TransformFilterBase::GetPin(int32_t index)
{
    if (!m_input)
    {
        m_input = std::make_unique<FilterPin>(kInputPinName, PinDirection::Input);
        m_output = std::make_unique<FilterPin>(kOutputPinName, PinDirection::Output);
    }
    if (index == 0)
        return m_input.get();
    return index == 1 ? m_output.get() : nullptr;
}

Result TransformFilterBase::ConnectInput(const MediaType& type)
{
    FilterPin* input = GetPin(0);
    const Result result = CheckInputType(&type);
    if (!Succeeded(result))
        return result;
    input->Connect(type);
    return kOk;
}

Result TransformFilterBase::ConnectOutput(SampleSink* downstream)
{
    FilterPin* output = GetPin(1);
    if (!downstream)
        return kErrorPointer;
    MediaType offered;
    Result result = GetMediaType(0, &offered);
    if (result != kOk)
        return Succeeded(result) ? kErrorFail : result;
    result = CheckTransform(&GetInputPin()->GetConnectionType(), &offered);
    if (!Succeeded(result))
        return result;
    AllocatorProperties properties;
    result = DecideBufferSize(m_allocator.Get(), &properties);
    if (!Succeeded(result))
        return result;
    std::lock_guard<std::mutex> lock(m_streamLock);
    output->Connect(offered);
    m_downstream = downstream;
    return kOk;
}

void TransformFilterBase::Disconnect()
{
    std::lock_guard<std::mutex> lock(m_streamLock);
    if (m_input)
        m_input->Disconnect();
    if (m_output)
        m_output->Disconnect();
    m_downstream = nullptr;
}

Result TransformFilterBase::Receive(MediaSample* sample)
{
    if (!sample)
        return kErrorPointer;
    std::lock_guard<std::mutex> lock(m_streamLock);
    if (!m_downstream)
        return kErrorUnexpected;
    Core::Ref<MediaSample> out;
    const Result got = m_allocator->GetBuffer(out);
    if (!Succeeded(got))
        return got;
    const Result result = Transform(sample, out.Get());
    if (!Succeeded(result))
        return result;
    return m_downstream->Receive(out.Get());
}

FilterGraph::~FilterGraph()
{
    (void)Stop();
}

Result FilterGraph::AddFilter(BaseFilter* filter)
{
    if (!filter)
        return kErrorPointer;
    if (Contains(filter))
        return kErrorInvalidArgument;
    m_filters.emplace_back(filter);
    return kOk;
}

Result FilterGraph::RemoveFilter(BaseFilter* filter)
{
    const auto found = std::find(m_filters.begin(), m_filters.end(), filter);
    if (found == m_filters.end())
        return kErrorInvalidArgument;
    if (m_running)
        (void)(*found)->Stop();
    m_filters.erase(found);
    return kOk;
}

bool FilterGraph::Contains(const BaseFilter* filter) const
{
    return std::any_of(m_filters.begin(), m_filters.end(),
                       [filter](const Core::Ref<BaseFilter>& held) { return held.Get() == filter; });
}

Result FilterGraph::Run()
{
    for (const Core::Ref<BaseFilter>& filter : m_filters)
    {
        const Result result = filter->Run();
        if (!Succeeded(result))
            return result;
    }
    m_running = true;
    return kOk;
}

Result FilterGraph::Stop()
{
    Result first = kOk;
    for (const Core::Ref<BaseFilter>& filter : m_filters)
    {
        const Result result = filter->Stop();
        if (Succeeded(first) && !Succeeded(result))
            first = result;
    }
    m_running = false;
    return first;
}

CaptureSourceFilter::CaptureSourceFilter(std::unique_ptr<FrameProducer> producer)
    : BaseFilter("Video Capture Source"), m_session(std::move(producer)),
      m_allocator(Core::MakeRefAdopted(new MemAllocator))
{
    // Rows arrive top first, which a negative bitmap height says.
    m_type = MediaType::MakeVideo(SubType::Rgb32, int32_t(m_session.GetWidth()), -int32_t(m_session.GetHeight()),
                                  kRgb32Bits);
    AllocatorProperties request;
    request.buffers = kSourceBuffers;
    request.bufferSize = int32_t(m_type.sampleSize);
    AllocatorProperties actual;
    (void)m_allocator->SetProperties(request, actual);
}

CaptureSourceFilter::~CaptureSourceFilter()
{
    (void)Stop();
}

void CaptureSourceFilter::ConnectDownstream(SampleSink* downstream)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_downstream = downstream;
}

Result CaptureSourceFilter::Run()
{
    if (m_running)
        return kOk;
    if (!m_session.Start(this))
        return kErrorFail;
    m_running = true;
    return kOk;
}

Result CaptureSourceFilter::Stop()
{
    if (!m_running)
        return kOk;
    m_running = false;
    const bool asked = m_session.RequestClose();
    const bool closed = asked && m_session.WaitClosed(kStopWaitMs);
    m_session.Shutdown();
    return closed ? kOk : kFalse;
}

void CaptureSourceFilter::OnFrame(const CaptureFrame& frame)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Core::Ref<MediaSample> sample;
    if (!m_downstream || !Succeeded(m_allocator->GetBuffer(sample)))
        return;
    uint8_t* data = nullptr;
    (void)sample->GetPointer(&data);
    const uint32_t length = uint32_t(std::min<uint64_t>(frame.byteCount, sample->GetSize()));
    if (length)
        std::memcpy(data, frame.pixels, length);
    (void)sample->SetActualDataLength(length);
    const int64_t start = int64_t(m_delivered) * kTimeUnitsPerSecond;
    const int64_t end = start + kTimeUnitsPerSecond;
    (void)sample->SetTime(&start, &end);
    (void)sample->SetSyncPoint(true);
    (void)sample->SetDiscontinuity(m_delivered == 0);
    ++m_delivered;
    (void)m_downstream->Receive(sample.Get());
}

Result CaptureGraphBuilder::SetFilterGraph(FilterGraph* graph)
{
    if (!graph)
        return kErrorPointer;
    m_graph = Core::Ref<FilterGraph>(graph);
    return kOk;
}

Result CaptureGraphBuilder::RenderStream(CaptureSourceFilter* source, TransformFilterBase* transform)
{
    if (!source || !transform)
        return kErrorPointer;
    if (!m_graph || !m_graph->Contains(source) || !m_graph->Contains(transform))
        return kErrorUnexpected;
    Result result = transform->ConnectInput(source->GetMediaType());
    if (Succeeded(result))
        result = transform->ConnectOutput(m_graph.Get());
    if (!Succeeded(result))
        return result;
    source->ConnectDownstream(transform);
    return kOk;
}

} // namespace Halvenmark::Platform::Capture
