#pragma once

#include "Base/Ref.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"

namespace Halvenmark::Fwd::FieldTesting {

// A field root's 2D grid set by hand, for the readers of a root: a render
// target around a texture the test holds, lent to the root's slot without a
// cache.
class HeldFieldTarget
{
public:
    explicit HeldFieldTarget(D3D11::Texture* texture) : m_target(new D3D11::RenderTarget, Core::AdoptRef)
    {
        m_target->m_texture = Core::Ref<D3D11::Texture>(texture);
        if (texture)
            m_target->m_desc = texture->m_desc;
    }
    D3D11::RenderTargetLease Lease() const { return D3D11::RenderTargetLease::Unpooled(m_target.Get()); }

    Core::Ref<D3D11::RenderTarget> m_target;
};

} // namespace Halvenmark::Fwd::FieldTesting
