#pragma once

#include "D3D11/SharedObjects.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd::WarpSecondImage {

// The texture the bump-map and stretch warps bind for their "Image Node":
// its own, else one transparent black texel (held in `noImage` once taken),
// so that the map reads (0, 0, 0, 0) as an unbound texture would on the
// device the effects were written for.
inline D3D11::Texture* OrNoImage(D3D11::Texture* image, D3D11::SharedRef<D3D11::Texture>& noImage)
{
    if (image)
        return image;
    if (!noImage)
        if (RenderServices* services = RenderServices::Current())
            noImage = services->TransparentTexture();
    return noImage.Get();
}

} // namespace Halvenmark::Fwd::WarpSecondImage
