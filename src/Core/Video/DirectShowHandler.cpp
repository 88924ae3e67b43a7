/*
 * Builds a running graph from a capture source to a texture filter and takes it down again.
 * OpenDevice obtains the frame producer and BuildGraph wires it up, closing any earlier graph
 * first. A failed step goes through FailBuild, which closes the partial graph, so a failed build
 * leaves no graph objects behind. Close drops the other objects before it checks the two graph
 * objects for leaks.
 */
#include "Core/Video/DirectShowHandler.h"

#include <utility>

#include "Base/LogMessage.h"
#include "Core/Video/CaptureDeviceChoice.h"

namespace Halvenmark::HalvenmarkVideo {

namespace {

// Drops the handler's reference to a graph object it should be the last to
// hold, and reports the leak when others still hold it.
template <typename T>
void ReleaseGraphObject(Core::Ref<T>& object, const char* leakText)
{
    // The count has to be read while the handler still holds its reference; 1 means it is the last
    // holder.
    const bool leaked = object && object->GetRefCount() != 1;
    object = nullptr;
    if (leaked)
        HM_REPORT(Core::Assert, "refs == 0") << leakText;
}

} // namespace

DirectShowHandler::~DirectShowHandler()
{
    Close();
}

bool DirectShowHandler::OpenDevice(const Platform::Capture::VideoInputChoice& choice)
{
    // Building the graph closes the previous one, which empties the lists.
    std::vector<Platform::Capture::VideoInputDevice> devices;
    std::unique_ptr<Platform::Capture::FrameProducer> producer =
        OpenChosenCaptureDevice(choice, devices, "DirectShow");
    const bool built = producer && BuildGraph(std::move(producer));
    // Stored even when the build failed, so the devices can still be listed.
    m_deviceNames = std::move(devices);
    return built;
}

bool DirectShowHandler::FailBuild(const char* text)
{
    HM_WARNING() << "DirectShow: " << text;
    Close();
    return false;
}

bool DirectShowHandler::BuildGraph(std::unique_ptr<Platform::Capture::FrameProducer> producer)
{
    // Runs before the null check, so a call without a producer still ends the previous graph.
    Close();
    if (!producer)
        return false;
    m_filterGraph = Core::MakeRefAdopted(new Platform::Capture::FilterGraph);
    m_captureGraph = Core::MakeRefAdopted(new Platform::Capture::CaptureGraphBuilder);
    m_mediaControl = Core::MakeRefAdopted(new Platform::Capture::MediaControl(m_filterGraph.Get()));
    m_captureSource = Core::MakeRefAdopted(new Platform::Capture::CaptureSourceFilter(std::move(producer)));
    ++m_graphCount;
    Result made = Platform::Capture::kOk;
    // Adopted before the outcome is checked, so a filter that was made but failed to construct is
    // released by Close.
    m_filter = Core::MakeRefAdopted(CreateFilter(kFilterName, &made));
    if (!m_filter || !Platform::Capture::Succeeded(made))
        return FailBuild("CreateFilter failed");
    if (!Platform::Capture::Succeeded(m_captureGraph->SetFilterGraph(m_filterGraph.Get())) ||
        !Platform::Capture::Succeeded(m_filterGraph->AddFilter(m_captureSource.Get())) ||
        !Platform::Capture::Succeeded(m_filterGraph->AddFilter(m_filter.Get())))
        return FailBuild("AddFilter failed");
    if (!Platform::Capture::Succeeded(m_captureGraph->RenderStream(m_captureSource.Get(), m_filter.Get())))
        return FailBuild("RenderStream failed");
    // Placed after RenderStream, since connecting negotiates the frame size, and before Run, so
    // the filter is configured when samples start.
    if (!m_filter->ConfigureFrame(m_filter->GetFrameWidth(), m_filter->GetFrameHeight(), m_filter->GetPixelType()))
        return FailBuild("ConfigureFrame failed");
    if (!Platform::Capture::Succeeded(m_mediaControl->Run()))
        return FailBuild("Run failed");
    m_running = true;
    return true;
}

void DirectShowHandler::Close()
{
    // Stopping comes first, so the textures are not released under a running graph.
    if (m_mediaControl)
        (void)m_mediaControl->Stop();
    m_running = false;
    if (m_filter)
        m_filter->ReleaseTextures();
    m_captureSource = nullptr;
    // The control was created over the filter graph, so it goes before that graph's references are
    // counted.
    m_mediaControl = nullptr;
    if (m_filterGraph && m_filter)
    {
        (void)m_filterGraph->RemoveFilter(m_filter.Get());
        m_filter->Disconnect();
    }
    m_filter = nullptr;
    // The builder was given the filter graph, so it is released first to keep it from showing up
    // as a leak of that graph.
    ReleaseGraphObject(m_captureGraph, "Error: CaptureGraph not released - leak");
    ReleaseGraphObject(m_filterGraph, "Error: FilterGraph not released - leak");
    m_deviceNames.clear();
}

} // namespace Halvenmark::HalvenmarkVideo
