/*
 * Draws log messages, or the names of the audio devices, as lines of text in the scene. A log
 * handler sorts each message by severity into one of two buffers shared by all nodes, and a node's
 * render job later splits the chosen buffer into lines and draws them. The first node makes the
 * shared objects and the last one to go releases them and removes the handler. Messages can come
 * from other threads, so the buffer slots and the buffers have locks of their own, taken in that
 * order.
 */
#include "Fwd/Diagnostics/DebugTextNode.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "Core/System/BaseSoundDevice.h"
#include "D3D11/Text/BitmapText.h"
#include "Fwd/Render/RenderManager.h"

namespace Halvenmark::Fwd {

namespace {

// The process-wide objects the nodes share. A slot holds no reference of
// its own; the last node to let go clears it. The lock guards the buffer
// slots, which logging threads read.
std::mutex g_slotLock;
// This slot is used without g_slotLock, so nodes must be created and destroyed on one thread.
D3D11::BitmapText* g_textRenderer = nullptr;
DebugTextBuffer* g_perFrameLog = nullptr;
DebugTextBuffer* g_historyLog = nullptr;

// The first caller makes the object and later callers add a reference to it. The slot keeps a bare
// pointer, so the object lives only as long as some node refers to it.
template <typename T, typename Make>
Core::Ref<T> TakeShared(T*& slot, Make make)
{
    if (!slot)
    {
        Core::Ref<T> made = make();
        slot = made.Get();
        return made;
    }
    return Core::Ref<T>(slot);
}

template <typename T>
void DropShared(Core::Ref<T>& reference, T*& slot)
{
    // Detaching first lets Release be called by hand and its count be seen. At zero the object is
    // gone and only its address is compared, so the slot never keeps a dead pointer.
    T* object = reference.Detach();
    if (object && object->Release() == 0 && slot == object)
        slot = nullptr;
}

Core::Ref<D3D11::BitmapText> MakeTextRenderer()
{
    Core::Ref<D3D11::BitmapText> text = Core::MakeRefAdopted(new D3D11::BitmapText());
    if (!text->Create(DebugTextNode::kFontName, DebugTextNode::kGlyphHeight))
        return nullptr;
    return text;
}

Core::Ref<DebugTextBuffer> MakeBuffer()
{
    return Core::MakeRefAdopted(new DebugTextBuffer());
}

} // namespace

DebugTextBuffer::DebugTextBuffer()
{
    m_text.reserve(kReservedLength);
}

void DebugTextBuffer::AppendMessage(const std::string& message)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Messages are counted even when they are not stored, so the count can exceed kMaxMessages.
    // The length is tested before appending, so the text can pass kMaxStoredLength by one message.
    ++m_messageCount;
    if (m_messageCount > kMaxMessages || m_text.size() > kMaxStoredLength)
        return;
    m_text += message;
    m_text += '\n';
}

std::string DebugTextBuffer::GetText() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Returns a copy made under the lock, so drawing can work through it while other threads go on
    // logging.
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
    // The node clears this pointer when it is destroyed; a job still held elsewhere then does
    // nothing.
    if (m_node)
        m_node->DrawDebugText(ctx, renderManager);
}

DebugTextNode::DebugTextNode() : m_textJob(Core::MakeRefAdopted(new DebugTextRenderJob()))
{
    m_textJob->m_node = this;
    // A renderer that could not be made (no device yet) is tried again by
    // the next node.
    if (g_textRenderer)
        m_textRenderer = Core::Ref<D3D11::BitmapText>(g_textRenderer);
    else if ((m_textRenderer = MakeTextRenderer()))
        g_textRenderer = m_textRenderer.Get();
    std::lock_guard<std::mutex> lock(g_slotLock);
    m_perFrameLog = TakeShared(g_perFrameLog, MakeBuffer);
    m_historyLog = TakeShared(g_historyLog, MakeBuffer);
}

DebugTextNode::~DebugTextNode()
{
    // The job is reference counted and may outlive the node, so its way back is cut before the
    // reference is dropped.
    m_textJob->m_node = nullptr;
    m_textJob = nullptr;
    DropShared(m_textRenderer, g_textRenderer);
    bool buffersGone = false;
    {
        std::lock_guard<std::mutex> lock(g_slotLock);
        DropShared(m_perFrameLog, g_perFrameLog);
        DropShared(m_historyLog, g_historyLog);
        // A slot is empty here only if this was the last node, since every node holds both
        // buffers.
        buffersGone = !g_perFrameLog || !g_historyLog;
    }
    // Outside the slot lock: removal waits for deliveries in progress, and
    // those take the slot lock.
    if (buffersGone)
        Core::RemoveLogHandler(&LogToDebugText);
}

bool DebugTextNode::LogToDebugText(int severity, const std::string&, int, const std::string&,
                                   const std::string& message)
{
    // Held during the append as well, so the last node can't free the buffer in the middle of it.
    // With no node left the slots are null and the message is not stored.
    std::lock_guard<std::mutex> lock(g_slotLock);
    if (DebugTextBuffer* buffer = severity == kPerFrameSeverity ? g_perFrameLog : g_historyLog)
        buffer->AppendMessage(message);
    return false;
}

void DebugTextNode::SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm)
{
    if (m_textRenderer && rm)
        static_cast<RenderManager*>(rm)->AddPostRenderJob(m_textJob.Get());
}

// Transforms the point (kLineStartX, height, 0) by the world matrix as a row vector and keeps x
// and y. With no rotation or scale and a translation of (10, 20), the result is (kLineStartX + 10,
// height + 20).
Core::Vector2 DebugTextNode::Place(float height) const
{
    const Core::Matrix& w = m_worldMatrix;
    return Core::Vector2(kLineStartX * w.m[0][0] + height * w.m[1][0] + w.m[3][0],
                         kLineStartX * w.m[0][1] + height * w.m[1][1] + w.m[3][1]);
}

std::vector<DebugTextNode::Line> DebugTextNode::BuildLines() const
{
    // The smaller of the two scales sets the glyph size.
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
    // Any mode other than devices and history shows the per-frame log.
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
    // Only a node in per-frame mode empties this buffer, and it does so for all nodes because they
    // share it. Clearing also resets the message count, without which the buffer would stop taking
    // text at kMaxMessages.
    if (m_logMode == kModePerFrame && m_perFrameLog)
        m_perFrameLog->Clear();
}

} // namespace Halvenmark::Fwd
