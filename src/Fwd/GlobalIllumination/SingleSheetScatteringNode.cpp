/*
 * Hands the glass layout base two envelope names, each with the value 1.0, and draws nothing when
 * its queued job reaches Execute.
 */
#include "Fwd/GlobalIllumination/SingleSheetScatteringNode.h"

#include "D3D11/DrawIndirectArgumentBuffer.h"

namespace Halvenmark::Fwd {

SingleSheetScatteringNode::SingleSheetScatteringNode()
    : GlassLayoutNode("Absorbtion", 1.0f, "Photon Brightness", 1.0f, D3D11::DrawIndirectArgumentBuffer::kDrawInstanced,
                      1)
{
}

SingleSheetScatteringNode::~SingleSheetScatteringNode() = default;

void SingleSheetScatteringNode::Execute(RenderContext&, RenderManager*)
{
}

} // namespace Halvenmark::Fwd
