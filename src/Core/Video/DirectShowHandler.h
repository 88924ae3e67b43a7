#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Video/TextureTransformVideoFilter.h"
#include "Platform/Capture/CaptureGraph.h"
#include "Platform/Capture/VideoInputDevice.h"

namespace Halvenmark::HalvenmarkVideo {

// The filter-graph capture path: a graph of the capture source and the
// transform filter that CreateFilter makes, built by OpenDevice (or
// BuildGraph over any frame producer) and taken down by Close in a fixed
// order, reporting graph objects that someone still holds.
class DirectShowHandler
{
public:
    using Result = Platform::Capture::Result;

    static constexpr const char* kFilterName = "Texture Transform Video Filter";

    DirectShowHandler() = default;
    // Closes the graph.
    virtual ~DirectShowHandler();

    DirectShowHandler(const DirectShowHandler&) = delete;
    DirectShowHandler& operator=(const DirectShowHandler&) = delete;

    // A new filter (the caller adopts the reference); `result` receives the
    // outcome of its construction.
    virtual TextureTransformVideoFilter* CreateFilter(const std::string& name, Result* result) = 0;

    // Lists the devices, opens the chosen one and builds the graph over it;
    // false with a warning when it is absent or the graph does not build.
    [[nodiscard]] bool OpenDevice(const Platform::Capture::VideoInputChoice& choice);
    // Builds and runs the graph: source, filter, the source's type into the
    // filter, ConfigureFrame with the negotiated size. Render thread.
    [[nodiscard]] bool BuildGraph(std::unique_ptr<Platform::Capture::FrameProducer> producer);
    // Stops the graph and releases it. Nothing happens without a graph.
    void Close();

    bool IsRunning() const { return m_running; }
    TextureTransformVideoFilter* GetFilter() const { return m_filter.Get(); }
    Platform::Capture::FilterGraph* GetFilterGraph() const { return m_filterGraph.Get(); }
    Platform::Capture::CaptureGraphBuilder* GetCaptureGraph() const { return m_captureGraph.Get(); }
    Platform::Capture::CaptureSourceFilter* GetCaptureSource() const { return m_captureSource.Get(); }
    const std::vector<Platform::Capture::VideoInputDevice>& GetDeviceNames() const { return m_deviceNames; }

protected:
    Core::Ref<Platform::Capture::FilterGraph> m_filterGraph;
    Core::Ref<Platform::Capture::CaptureGraphBuilder> m_captureGraph;
    Core::Ref<Platform::Capture::CaptureSourceFilter> m_captureSource;
    Core::Ref<Platform::Capture::MediaControl> m_mediaControl;
    bool m_running = false;
    std::vector<Platform::Capture::VideoInputDevice> m_deviceNames;
    uint32_t m_graphCount = 0;
    Core::Ref<TextureTransformVideoFilter> m_filter;

private:
    bool FailBuild(const char* text);
};

} // namespace Halvenmark::HalvenmarkVideo
