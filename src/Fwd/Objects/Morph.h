#pragma once

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Resource/Morph.h"

namespace Halvenmark::Fwd {

// A morph target on the render side: its per-point offsets in a structured
// buffer of 16-byte elements, which the morph deformer reads.
class Morph : public HalvenmarkResource::BaseMorph
{
public:
    Morph();
    ~Morph() override;

    // Rebuilds the offset buffer from m_deltas; a morph without offsets
    // holds none.
    void CreateGPUResources() override;

    D3D11::StructuredBuffer* GetDeltaBuffer() const { return m_deltaBuffer.Get(); }

    Core::Ref<D3D11::StructuredBuffer> m_deltaBuffer;
};

} // namespace Halvenmark::Fwd
