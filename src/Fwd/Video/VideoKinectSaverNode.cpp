/*
 * Copies a chain's colour and depth images into staging textures on each run that has a secondary
 * image. ProcessInputs does the work through CopyForReading, which reuses a read-back while size
 * and format still match. The outputs are never written, and Process is empty because it receives
 * no depth.
 */
#include "Fwd/Video/VideoKinectSaverNode.h"

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd {

VideoKinectSaverNode::VideoKinectSaverNode() = default;

VideoKinectSaverNode::~VideoKinectSaverNode()
{
    m_colourReadBack = nullptr;
    m_depthReadBack = nullptr;
}

bool VideoKinectSaverNode::CopyForReading(Core::Ref<D3D11::Texture>& readBack, D3D11::Texture* image)
{
    // A missing image or device context is rejected before the read-back is touched, so an earlier
    // copy survives.
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!image || !image->m_texture || !context)
        return false;
    const auto& want = image->m_desc;
    // A whole-resource copy needs the same size and format on both sides:
    // a changed format makes the read-back again as a changed size does.
    if (readBack && (readBack->m_desc.width != want.width || readBack->m_desc.height != want.height ||
                     readBack->m_desc.format != want.format))
        readBack = nullptr;
    if (!readBack)
    {
        // The new texture is stored only once its creation succeeded. After a failure readBack
        // stays null, and the next call tries again.
        auto made = Core::MakeRefAdopted(new D3D11::Texture);
        if (!made->CreateStaging(want.width, want.height, want.format))
            return false;
        readBack = made;
    }
    context->CopyResource(readBack->m_texture.Get(), image->m_texture.Get());
    return true;
}

void VideoKinectSaverNode::ProcessInputs(RenderContext& /*ctx*/, D3D11::RenderTarget*& /*outColour*/,
                                         D3D11::RenderTarget*& /*outSecondary*/, D3D11::RenderTarget* inColour,
                                         D3D11::RenderTarget* inSecondary)
{
    // Without depth neither image is copied, so the colour copy does not move ahead of the depth
    // copy.
    if (!inSecondary)
        return;
    (void)CopyForReading(m_colourReadBack, inColour ? inColour->m_texture.Get() : nullptr);
    (void)CopyForReading(m_depthReadBack, inSecondary->m_texture.Get());
}

void VideoKinectSaverNode::Process(RenderContext& /*ctx*/, D3D11::RenderTarget*& /*outColour*/,
                                   D3D11::RenderTarget* /*inColour*/)
{
}

} // namespace Halvenmark::Fwd
