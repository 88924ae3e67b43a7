#pragma once

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Resource/MDDChunkAnimation.h"

namespace Halvenmark::Fwd {

// A chunked point cache on the render side: the per-frame reference points,
// the rest positions and chunk of every point, and one matrix per chunk that
// UpdateChunkMatrices rewrites every frame. A point's animated position is
// its rest position times its chunk's matrix.
class MDDChunkAnimation : public HalvenmarkResource::MDDChunkAnimation
{
public:
    MDDChunkAnimation();
    ~MDDChunkAnimation() override;

    // Rebuilds the four buffers; data whose arrays do not cover its counts
    // makes none.
    bool CreateGPUResources() override;

    // Blends the reference points of frames a and b (value_b x w + value_a x
    // (1 - w)), builds each chunk's matrix from them and writes it transposed
    // (the shaders read columns) into the chunk matrix buffer.
    void UpdateChunkMatrices(float weight, int32_t frameA, int32_t frameB);

    Core::Ref<D3D11::StructuredBuffer> m_frameBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_pointPositionBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_pointChunkBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_chunkMatrixBuffer;

private:
    void ReleaseBuffers();
};

} // namespace Halvenmark::Fwd
