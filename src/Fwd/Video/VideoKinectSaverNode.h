#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/Texture.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::Fwd {

// Sits on a depth-camera chain and keeps CPU-readable copies of the chain's
// latest colour and depth (secondary) images, for the document side to
// write into a recording after the frame. The copies are queued on the
// device and readable once it executed them. It draws nothing: the chain's
// images pass on unchanged.
class VideoKinectSaverNode : public VideoProcessingBaseNode
{
public:
    VideoKinectSaverNode();
    ~VideoKinectSaverNode() override;

    void ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget*& outSecondary,
                       D3D11::RenderTarget* inColour, D3D11::RenderTarget* inSecondary) override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    // Staging textures of the images' size and format, kept between frames
    // and made again when either changes; empty until a chain with a
    // secondary image ran.
    Core::Ref<D3D11::Texture> m_colourReadBack;
    Core::Ref<D3D11::Texture> m_depthReadBack;

private:
    // Makes the read-back match the image (again when its size or format
    // changed) and queues the copy; false when it could not be made.
    static bool CopyForReading(Core::Ref<D3D11::Texture>& readBack, D3D11::Texture* image);
};

} // namespace Halvenmark::Fwd
