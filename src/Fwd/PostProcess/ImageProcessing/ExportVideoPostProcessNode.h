#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the video exporter's post effect: its kind and the image it
// exports. Frame readback reads this image instead of the frame when the
// exporter hands the node to its handler. The video family's own work adds
// the capture.
class ExportVideoPostProcessNode : public BasePostProcessNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2081;

    uint32_t GetNodeTypeId() const override { return BasePostProcessNode::GetNodeTypeId() * m_nodeTypeId; }

    // The captured image, null until the node has rendered; not owned.
    D3D11::RenderTarget* GetExportRenderTarget() const { return m_captureTarget; }

    D3D11::RenderTarget* m_captureTarget = nullptr;
    // Set while an export runs: the video chain above it then processes
    // every frame.
    bool m_exportRunning = false;
};

} // namespace Halvenmark::Fwd
