#pragma once

#include "D3D11/SharedObjects.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/ImageFrame.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd::WarpSecondImage {

// What the bump-map and stretch warps bind when their "Image Node" gives
// no texture: one transparent black texel, so that the map reads
// (0, 0, 0, 0) as an unbound texture would on the device the effects were
// written for. A slot left empty here may keep reading the last texture
// bound to it.
inline D3D11::SharedRef<D3D11::Texture> NoImage()
{
    RenderServices* services = RenderServices::Current();
    if (!services)
        return {};
    return services->Shared<D3D11::Texture>("ImageWarps/noImageTexture",
                                            [] { return ImageFrame::MakeSolidTexture(0, 0, 0, 0); });
}

} // namespace Halvenmark::Fwd::WarpSecondImage
