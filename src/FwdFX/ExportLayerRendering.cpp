/*
 * Plays a single frame of a layer outside the player, in a fixed order: collect the nodes, reset
 * their flags, update, render, then send events to nodes that are no longer active. The node list
 * taken at the start serves both the flag reset and the event pass. When a render device exists,
 * the whole sequence runs between its BeginFrame and EndFrame.
 */
#include "FwdFX/ExportLayerRendering.h"

#include <vector>

#include "Core/Renderer/BaseRenderDevice.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Document/UpdateContext.h"

namespace Halvenmark::FwdFX {

void RenderLayerForExport(FXBase::Layer* layer, double time, double deltaSeconds, int32_t frameIndex)
{
    std::vector<FXBase::Node*> nodes;
    RenderLayerForExport(layer, time, deltaSeconds, frameIndex, nodes);
}

void RenderLayerForExport(FXBase::Layer* layer, double time, double deltaSeconds, int32_t frameIndex,
                          std::vector<FXBase::Node*>& nodes)
{
    // A null layer returns before the list is cleared, so the caller's list then keeps its former
    // contents.
    if (!layer)
        return;
    nodes.clear();
    layer->CollectNodes(nodes);
    for (FXBase::Node* node : nodes)
        node->ResetRenderedFlag();
    Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance();
    if (device)
        (void)device->BeginFrame();

    FXBase::UpdateContext update;
    // Document time and layer time are the same here. Units differ from the step: at 60 frames per
    // second, frame 30 has time 50 and a step of about 0.0167.
    update.time = update.documentTime = update.secondTime = update.secondDocumentTime = time;
    update.deltaTime = deltaSeconds;
    update.skipNodes = false;
    update.stepIndex = frameIndex;
    layer->Update(update);

    FXBase::RenderContext render;
    render.SetTimes(time);
    render.deltaTime = deltaSeconds;
    render.playing = true;
    render.shutter = kExportShutterSeconds;
    layer->Render(render);

    // Nodes that stopped rendering in this frame, or are out of their range,
    // drop their per-run state as in a played frame.
    for (FXBase::Node* node : nodes)
    {
        // Only a node that is both still rendering and in range is skipped; one that stopped while
        // inside its range gets the event too.
        if (!node->HasStoppedRendering() && node->IsInTimeRange())
            continue;
        FXBase::OutOfRangeEvent event;
        event.SetTime(time);
        event.m_fromPlayer = true;
        node->HandleEvent(&event);
    }
    if (device)
        (void)device->EndFrame();
}

} // namespace Halvenmark::FwdFX
