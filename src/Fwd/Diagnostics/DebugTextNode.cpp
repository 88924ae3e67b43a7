#include "Fwd/Diagnostics/DebugTextNode.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "Core/System/BaseSoundDevice.h"
#include "D3D11/Text/BitmapText.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/SharedSlot.h"

namespace Halvenmark::Fwd {

namespace {

// The log buffers every node shows. The log handler they fill is one
// callback for the whole process, so the buffers are the process's too: the
// slots hold no reference of their own, and the last node to let go clears
// them. The lock guards the slots, which logging threads read.
struct SharedLogs
{
    std::mutex lock;
    DebugTextBuffer* perFrame = nullptr;
    DebugTextBuffer* history = nullptr;
};

SharedLogs& Logs()
{
    static SharedLogs logs;
    return logs;
}

Core::Ref<DebugTextBuffer> TakeLog(DebugTextBuffer*& slot)
{
    if (slot)
        return Core::Ref<DebugTextBuffer>(slot);
    Core::Ref<DebugTextBuffer> made = Core::MakeRefAdopted(new DebugTextBuffer());
    slot = made.Get();
    return made;
}

void DropLog(Core::Ref<DebugTextBuffer>& reference, DebugTextBuffer*& slot)
{
    DebugTextBuffer* buffer = reference.Detach();
    if (buffer && buffer->Release() == 0 && slot == buffer)
        slot = nullptr;
}

Core::Ref<D3D11::BitmapText> MakeTextRenderer()
{
    Core::Ref<D3D11::BitmapText> text = Core::MakeRefAdopted(new D3D11::BitmapText());
    if (!text->Create(DebugTextNode::kFontName, DebugTextNode::kGlyphHeight))
        return nullptr;
    return text;
}

} // namespace

DebugTextBuffer::DebugTextBuffer()
{
    m_text.reserve(kReservedLength);
}

void DebugTextBuffer::AppendMessage(const std::string& message)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_messageCount;
    if (m_messageCount > kMaxMessages || m_text.size() > kMaxStoredLength)
        return;
    m_text += message;
    m_text += '\n';
}

std::string DebugTextBuffer::GetText() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_text;
}

uint32_t DebugTextBuffer::GetMessageCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_messageCount;
}

void DebugTextBuffer::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_text.clear();
    m_messageCount = 0;
}

void DebugTextRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->DrawDebugText(ctx, renderManager);
}

DebugTextNode::DebugTextNode() : m_textJob(Core::MakeRefAdopted(new DebugTextRenderJob()))
{
    m_textJob->m_node = this;
    // A renderer that could not be made (no device yet) is tried again by
    // the next node.
    if (RenderServices* services = RenderServices::Current())
        m_textRenderer = services->Shared<D3D11::BitmapText>("DebugTextNode/textRenderer",
                                                             [] { return MakeTextRenderer().Detach(); });
    SharedLogs& logs = Logs();
    std::lock_guard<std::mutex> lock(logs.lock);
    m_perFrameLog = TakeLog(logs.perFrame);
    m_historyLog = TakeLog(logs.history);
}

DebugTextNode::~DebugTextNode()
{
    m_textJob->m_node = nullptr;
    m_textJob = nullptr;
    m_textRenderer.Reset();
    bool buffersGone = false;
    {
        SharedLogs& logs = Logs();
        std::lock_guard<std::mutex> lock(logs.lock);
        DropLog(m_perFrameLog, logs.perFrame);
        DropLog(m_historyLog, logs.history);
        buffersGone = !logs.perFrame || !logs.history;
    }
    // Outside the slot lock: removal waits for deliveries in progress, and
    // those take the slot lock.
    if (buffersGone)
        Core::RemoveLogHandler(&LogToDebugText);
}

bool DebugTextNode::LogToDebugText(int severity, const std::string&, int, const std::string&,
                                   const std::string& message)
{
    SharedLogs& logs = Logs();
    std::lock_guard<std::mutex> lock(logs.lock);
    if (DebugTextBuffer* buffer = severity == kPerFrameSeverity ? logs.perFrame : logs.history)
        buffer->AppendMessage(message);
    return false;
}

void DebugTextNode::SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm)
{
    if (m_textRenderer && rm)
        static_cast<RenderManager*>(rm)->AddPostRenderJob(m_textJob.Get());
}

Core::Vector2 DebugTextNode::Place(float height) const
{
    const Core::Matrix& w = m_worldMatrix;
    return Core::Vector2(kLineStartX * w.m[0][0] + height * w.m[1][0] + w.m[3][0],
                         kLineStartX * w.m[0][1] + height * w.m[1][1] + w.m[3][1]);
}

std::vector<DebugTextNode::Line> DebugTextNode::BuildLines() const
{
    const float size = std::min(m_transform[ScaleX].m_currentValue, m_transform[ScaleY].m_currentValue);
    const Core::Colour white(1.0f, 1.0f, 1.0f, 1.0f);
    std::vector<Line> lines;
    float height = kFirstLineHeight;
    auto add = [&](const std::string& text) {
        lines.push_back(Line{text, Place(height), white, size});
        height -= kLineSpacing;
    };

    if (m_logMode == kModeDevices)
    {
        if (const Core::BaseSoundDevice* sound = Core::g_soundDevice)
        {
            add("Audio Playback Device: " + sound->m_playbackDeviceName);
            add("Audio Capture Device: " + sound->m_captureDeviceName);
            add("ASIO Capture Device: " + sound->m_asioCaptureDeviceName);
        }
        return lines;
    }
    const DebugTextBuffer* buffer = m_logMode == kModeHistory ? m_historyLog.Get() : m_perFrameLog.Get();
    if (!buffer)
        return lines;
    const std::string text = buffer->GetText();
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // Empty lines take no room; a line too long for one drawn line
        // continues on the next.
        for (size_t piece = start; piece < end; piece += kMaxLineLength)
            add(text.substr(piece, std::min(kMaxLineLength, end - piece)));
        start = end + 1;
    }
    return lines;
}

void DebugTextNode::DrawDebugText(RenderContext&, RenderManager*)
{
    // The handler moves to the end of the list at every drawing, and is
    // installed by the first.
    Core::RemoveLogHandler(&LogToDebugText);
    (void)Core::AddLogHandler(&LogToDebugText);
    if (!m_textRenderer)
        return;
    for (const Line& line : BuildLines())
        m_textRenderer->AddText(line.text, line.position, line.colour, line.size);
    m_textRenderer->Render();
    if (m_logMode == kModePerFrame && m_perFrameLog)
        m_perFrameLog->Clear();
}

} // namespace Halvenmark::Fwd
