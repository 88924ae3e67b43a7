#pragma once

#include <cstdint>
#include <vector>

namespace Halvenmark::FXBase {
class Layer;
class Node;
} // namespace Halvenmark::FXBase

namespace Halvenmark::FwdFX {

// An exported frame keeps the open shutter of a played one.
constexpr double kExportShutterSeconds = 0.0125;

// Renders a layer as one played frame of an export: every node's rendered
// flag reset, the layer updated and rendered at `time` (hundredths of a
// second) with the step `deltaSeconds` and step index `frameIndex`, then
// the nodes that stopped rendering or are out of their range told so, as a
// played frame does. This runs the layer's jobs (its particle systems, its
// generators) as the player would.
void RenderLayerForExport(FXBase::Layer* layer, double time, double deltaSeconds, int32_t frameIndex);
// The same with the caller's list for the layer's nodes, so an export of
// many frames collects them without allocating each time.
void RenderLayerForExport(FXBase::Layer* layer, double time, double deltaSeconds, int32_t frameIndex,
                          std::vector<FXBase::Node*>& nodes);

} // namespace Halvenmark::FwdFX
