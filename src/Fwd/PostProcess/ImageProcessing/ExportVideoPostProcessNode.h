#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Platform/Gpu/GpuDescs.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::Fwd {

// The video exporter's post effect. The layer's image passes through
// untouched; while an export runs, every render also copies it into a
// capture target of the export size, fitted with its aspect kept on the
// dark grey background, from which the frame readback reads the frame.
// The capture lives until the next render visit, so a frame that is not
// handed over before then is lost.
class ExportVideoPostProcessNode : public BaseImagePostProcessNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2081;
    // Both capture sides are clamped to 1 .. kMaxCaptureSide.
    static constexpr int32_t kMinCaptureSide = 1;
    static constexpr int32_t kMaxCaptureSide = 16384;
    static constexpr Platform::Gpu::Format kCaptureFormat = Platform::Gpu::Format::R8G8B8A8_Unorm;
    // The vision utilities' channel code of a constant 1.
    static constexpr int32_t kSwizzleOne = 5;

    uint32_t GetNodeTypeId() const override { return BasePostProcessNode::GetNodeTypeId() * m_nodeTypeId; }

    // Drops the previous capture, then visits as every post effect does;
    // while active under a video-processing node it asks that node for its
    // output, which is what this effect then receives.
    void RenderSelf(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                    Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    bool WritesFrames() override { return true; }
    // Never replaces the image: it only captures it, and only while an
    // export runs.
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;

    // Whether a capture was made since the last call; clears the mark.
    bool TakeFrameReady();

    // The captured image, null when nothing was captured since the last
    // render visit; read by the frame readback.
    D3D11::RenderTarget* GetExportRenderTarget() const { return m_captureTarget.Get(); }

    D3D11::RenderTargetLease m_captureTarget;
    int32_t m_width = 0;
    int32_t m_height = 0;
    // Off forces the captured alpha to 1.
    bool m_writeAlpha = true;
    bool m_frameReady = false;
    // Set while an export runs: renders capture, and the video chain above
    // processes every frame.
    bool m_capturing = false;

    // Where an image of the size lands in a target of the size, scaled to
    // fit with its aspect kept and centred; the whole target for an image
    // without area.
    static Platform::Gpu::Viewport FittedViewport(uint32_t imageWidth, uint32_t imageHeight, uint32_t targetWidth,
                                                  uint32_t targetHeight);

private:
    // Draws the texture fitted into the capture target on the background.
    void DrawIntoCapture(D3D11::Texture* texture, RenderContext& ctx);
};

} // namespace Halvenmark::Fwd
