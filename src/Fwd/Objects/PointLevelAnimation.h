#pragma once

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Resource/PointLevelAnimation.h"

namespace Halvenmark::Fwd {

// Per-point animation of a layer on the render side: every frame's
// positions in one structured buffer of 12-byte elements, frame after frame.
class PointLevelAnimation : public HalvenmarkResource::PointLevelAnimation
{
public:
    PointLevelAnimation();
    ~PointLevelAnimation() override;

    // Drops the old buffer and, when there are points and frames, makes it
    // again from m_pointData.
    void CreateGPUResources() override;

    D3D11::StructuredBuffer* GetPointBuffer() const { return m_pointBuffer.Get(); }

    Core::Ref<D3D11::StructuredBuffer> m_pointBuffer;
};

} // namespace Halvenmark::Fwd
