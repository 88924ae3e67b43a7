#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Platform/Capture/CaptureSession.h"
#include "Platform/Capture/MediaTypes.h"

// A capture graph of our own: filters joined by pins that agree on a media
// type, a source filter that pushes device frames down as samples, a
// transform filter base for filters that copy samples out, and the graph
// objects that hold them, start and stop them.
namespace Halvenmark::Platform::Capture {

class BaseFilter : public Core::RefCounter
{
public:
    explicit BaseFilter(std::string name) : m_name(std::move(name)) {}
    const std::string& GetName() const { return m_name; }
    // The graph starts and stops streaming through these.
    virtual Result Run() { return kOk; }
    virtual Result Stop() { return kOk; }

private:
    std::string m_name;
};

enum class PinDirection : uint8_t
{
    Input,
    Output,
};

class FilterPin
{
public:
    FilterPin(std::string name, PinDirection direction) : m_name(std::move(name)), m_direction(direction) {}
    const std::string& GetName() const { return m_name; }
    PinDirection GetDirection() const { return m_direction; }
    bool IsConnected() const { return m_connected; }
    const MediaType& GetConnectionType() const { return m_type; }
    void Connect(const MediaType& type)
    {
        m_type = type;
        m_connected = true;
    }
    void Disconnect()
    {
        m_type = MediaType();
        m_connected = false;
    }

private:
    std::string m_name;
    PinDirection m_direction;
    MediaType m_type;
    bool m_connected = false;
};

// Where an output pin delivers its samples.
class SampleSink
{
public:
    virtual ~SampleSink() = default;
    virtual Result Receive(MediaSample* sample) = 0;
};

// A filter with one input and one output pin that turns every input sample
// into one output sample. Subclasses negotiate the types and do the copy.
class TransformFilterBase : public BaseFilter, public SampleSink
{
public:
    static constexpr const char* kInputPinName = "XForm In";
    static constexpr const char* kOutputPinName = "XForm Out";

    TransformFilterBase(std::string name, std::string classId);

    const std::string& GetClassId() const { return m_classId; }
    static constexpr int32_t GetPinCount() { return 2; }
    // Pin 0 is the input, 1 the output; both are made on first request.
    FilterPin* GetPin(int32_t index);
    // Null until the pins were made.
    FilterPin* GetInputPin() const { return m_input.get(); }
    FilterPin* GetOutputPin() const { return m_output.get(); }

    virtual Result Transform(MediaSample* in, MediaSample* out) = 0;
    virtual Result CheckInputType(const MediaType* type) = 0;
    virtual Result CheckTransform(const MediaType* in, const MediaType* out) = 0;
    virtual Result DecideBufferSize(MemAllocator* allocator, AllocatorProperties* properties) = 0;
    virtual Result GetMediaType(int32_t position, MediaType* type) = 0;

    // The input pin takes the type when CheckInputType accepts it.
    Result ConnectInput(const MediaType& type);
    // The output pin offers its first media type, checks the transform,
    // sizes its allocator's buffers and then delivers to `downstream`.
    Result ConnectOutput(SampleSink* downstream);
    void Disconnect();
    // The allocator the output samples come from; one granting every request
    // unless a caller sets another before connecting the output.
    void SetOutputAllocator(Core::Ref<MemAllocator> allocator) { m_allocator = std::move(allocator); }

    // The input pin's delivery: an output sample from the allocator,
    // transformed, handed downstream.
    Result Receive(MediaSample* sample) override;

private:
    std::string m_classId;
    std::unique_ptr<FilterPin> m_input;
    std::unique_ptr<FilterPin> m_output;
    Core::Ref<MemAllocator> m_allocator;
    SampleSink* m_downstream = nullptr;
    // Streaming runs on the source's thread, connection on the caller's.
    std::mutex m_streamLock;
};

// The filters of one capture, started and stopped together, and a sink that
// drops what reaches the end of the graph.
class FilterGraph : public Core::RefCounter, public SampleSink
{
public:
    ~FilterGraph() override;
    Result AddFilter(BaseFilter* filter);
    Result RemoveFilter(BaseFilter* filter);
    bool Contains(const BaseFilter* filter) const;
    size_t GetFilterCount() const { return m_filters.size(); }
    Result Run();
    Result Stop();
    // The end of the graph: samples are dropped.
    Result Receive(MediaSample*) override { return kOk; }

private:
    std::vector<Core::Ref<BaseFilter>> m_filters;
    bool m_running = false;
};

// The graph's run control.
class MediaControl : public Core::RefCounter
{
public:
    explicit MediaControl(FilterGraph* graph) : m_graph(graph) {}
    Result Run() { return m_graph ? m_graph->Run() : kErrorUnexpected; }
    Result Stop() { return m_graph ? m_graph->Stop() : kErrorUnexpected; }

private:
    Core::Ref<FilterGraph> m_graph;
};

// Frames of a capture session as samples of 32-bit RGB, top-down rows.
class CaptureSourceFilter : public BaseFilter, public FrameReceiver
{
public:
    // How long stopping waits for the session's thread.
    static constexpr uint32_t kStopWaitMs = 5000;

    explicit CaptureSourceFilter(std::unique_ptr<FrameProducer> producer);
    ~CaptureSourceFilter() override;

    const MediaType& GetMediaType() const { return m_type; }
    void ConnectDownstream(SampleSink* downstream);
    Result Run() override;
    Result Stop() override;
    void OnFrame(const CaptureFrame& frame) override;
    uint64_t GetDeliveredCount() const { return m_delivered; }

private:
    CaptureSession m_session;
    MediaType m_type;
    Core::Ref<MemAllocator> m_allocator;
    std::mutex m_lock;
    SampleSink* m_downstream = nullptr;
    uint64_t m_delivered = 0;
    bool m_running = false;
};

// Joins a source to a transform filter inside a graph: the source's type
// into the filter's input, the filter's output to the end of the graph.
class CaptureGraphBuilder : public Core::RefCounter
{
public:
    Result SetFilterGraph(FilterGraph* graph);
    Result RenderStream(CaptureSourceFilter* source, TransformFilterBase* transform);

private:
    Core::Ref<FilterGraph> m_graph;
};

} // namespace Halvenmark::Platform::Capture
