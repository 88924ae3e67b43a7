/*
 * Rejects missing images and level counts below one, then passes the pair to OpticalFlowTrack,
 * which takes the current image first.
 */
#include "Fwd/Render/VisionProcessingUtils.h"

namespace Halvenmark::Fwd {

D3D11::RenderTarget* VisionProcessingUtils::ComputeOpticalFlow(D3D11::Texture* previous, D3D11::Texture* current,
                                                               int32_t levels, RenderContext& ctx)
{
    if (!previous || !current || levels < 1)
        return nullptr;
    return OpticalFlowTrack(current, previous, levels, ctx);
}

} // namespace Halvenmark::Fwd
