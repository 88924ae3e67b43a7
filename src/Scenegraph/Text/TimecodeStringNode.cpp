/*
 * Writes the scene time as a timecode. Both update hooks pass their context to one refresh, which
 * stores the widened text for GetText; Format itself uses no node state.
 */
#include "Scenegraph/Text/TimecodeStringNode.h"

#include <cmath>

#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/Text/TextTimeFields.h"

namespace Halvenmark::Scenegraph {

using namespace TextTimeFields;

std::string TimecodeStringNode::Format(double t)
{
    // Hundredths are cut, not rounded, so 59.999 shows as 00:59:99 and does not carry into the
    // next minute.
    const TimeParts parts = SplitTime(std::fabs(t));
    std::string out = t < 0.0 ? "-" : "";
    AppendField(out, "%.2lld", parts.seconds / 60);
    out += ':';
    AppendField(out, "%.2lld", parts.seconds % 60);
    out += ':';
    AppendField(out, "%.2lld", parts.hundredths);
    return out;
}

void TimecodeStringNode::Refresh(const TransformState& ctx)
{
    // The scene's own time: layer time mappings do not move a timecode.
    WidenBytes(Format(static_cast<double>(ctx.m_sceneTime)), m_text);
}

void TimecodeStringNode::UpdateHierarchy(BaseNode*, RenderContext& ctx, BaseRenderManager*)
{
    Refresh(ctx);
}

void TimecodeStringNode::Update(RenderContext& ctx, BaseRenderManager*)
{
    Refresh(ctx);
}

} // namespace Halvenmark::Scenegraph
