#pragma once

#include <cstdint>

#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Fwd {

// What field roots call on the procedural field emitter (type prime 1867),
// which stands on the meshing roots rather than on the emitter base: the
// level-set forms write the emitter's distances into a root's level-set
// slot. The emitter takes this as a second base; a root finds it by the
// type code and reaches it through this class alone.
class ProceduralFieldEmission
{
public:
    static constexpr uint32_t m_nodeTypeId = 1867;

    virtual void EmitLevelSet2D(RenderContext& ctx, D3D11::RenderTargetLease& levelSet) = 0;
    virtual void EmitLevelSet3D(RenderContext& ctx, D3D11::VolumeTextureLease& levelSet) = 0;

protected:
    ~ProceduralFieldEmission() = default;
};

} // namespace Halvenmark::Fwd
