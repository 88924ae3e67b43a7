#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Math/Colour.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

class DebugTextNode;

// Log messages kept for display, one after another, each ended by a line
// feed. Logging threads append while the render thread reads and empties,
// so every access takes the buffer's lock.
class DebugTextBuffer : public Core::RefCounter
{
public:
    static constexpr uint32_t kMaxMessages = 1000;
    // A message is stored while the buffer holds at most this many
    // characters; an admitted message is stored whole.
    static constexpr size_t kMaxStoredLength = 4096;
    static constexpr size_t kReservedLength = 262144;

    DebugTextBuffer();

    // Counts the message and stores it while both limits allow.
    void AppendMessage(const std::string& message);
    // A copy of the stored text, so that drawing does not hold the lock.
    std::string GetText() const;
    uint32_t GetMessageCount() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::string m_text;
    uint32_t m_messageCount = 0;
};

// Draws the node's text after every render pass of the frame.
class DebugTextRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 500000;

    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    DebugTextNode* m_node = nullptr;
};

// Diagnostic text over the finished frame: the log since start (mode 0),
// the current frame's debug messages (mode 1, emptied once drawn; any other
// mode shows them without emptying) or the names of the audio devices
// (mode 2). Lines are white, 0.03 apart in the node's local space from
// (-0.95, 0.9) down, placed by the node's world matrix in the normalised
// coordinates of the current target; the character size is the smaller of
// "Scale X" and "Scale Y". The text renderer and both buffers are shared by
// all nodes; the log handler that fills the buffers is installed by the
// first drawing and removed with the last node.
class DebugTextNode : public Scenegraph::Node
{
public:
    static constexpr int32_t kModeHistory = 0;
    static constexpr int32_t kModePerFrame = 1;
    static constexpr int32_t kModeDevices = 2;
    // Severity of the per-frame debug messages.
    static constexpr int kPerFrameSeverity = 3;
    static constexpr float kFirstLineHeight = 0.9f;
    static constexpr float kLineSpacing = 0.03f;
    static constexpr float kLineStartX = -0.95f;
    // Longer lines are drawn as several lines.
    static constexpr size_t kMaxLineLength = 4095;
    static constexpr const char* kFontName = "Courier New";
    static constexpr uint32_t kGlyphHeight = 18;

    struct Line
    {
        std::string text;
        Core::Vector2 position;
        Core::Colour colour;
        float size = 1.0f;
    };

    DebugTextNode();
    ~DebugTextNode() override;

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void DrawDebugText(RenderContext& ctx, RenderManager* renderManager);
    // The lines the node draws now, in drawing order.
    std::vector<Line> BuildLines() const;

    static bool LogToDebugText(int severity, const std::string& file, int line, const std::string& condition,
                               const std::string& message);

    Core::Ref<DebugTextRenderJob> m_textJob;
    int32_t m_logMode = kModeHistory;
    SharedRef<D3D11::BitmapText> m_textRenderer;
    Core::Ref<DebugTextBuffer> m_perFrameLog;
    Core::Ref<DebugTextBuffer> m_historyLog;

private:
    Core::Vector2 Place(float height) const;
};

} // namespace Halvenmark::Fwd
