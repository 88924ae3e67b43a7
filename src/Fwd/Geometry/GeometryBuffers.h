#pragma once

#include <cstdint>

#include "Core/Math/BoundingBox.h"
#include "Core/System/Array.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Render/ObjectDeformContext.h"

namespace Halvenmark::Fwd {

// The GPU geometry a geometry-producing node answers: one buffer per role of
// the deform context (positions first), the index buffer, the counts and the
// local bounds. Geometry families hold it; object inputs read it.
struct GeometryBuffers
{
    D3D11::StructuredBuffer* m_vertexBuffers[ObjectDeformContext::kBufferCount] = {};
    D3D11::StructuredBuffer* m_indexBuffer = nullptr;
    uint32_t m_vertexCount = 0;
    // Indices, or points for point geometry.
    uint32_t m_primitiveCount = 0;
    uint32_t m_extraElementCount = 0;
    Core::BoundingBox m_bounds{Core::Vector3(), Core::Vector3()};

    bool HasVertexBuffer() const { return m_vertexBuffers[0] != nullptr; }
};

// What another node hands a geometry node to draw with: a list of sources
// and the structured buffers gathered from them, both empty at first.
struct GeometryBufferList
{
    void AddBuffer(D3D11::StructuredBuffer* buffer) { m_buffers.Add(buffer); }

    Core::Array<const GeometryBuffers*> m_sources;
    Core::Array<D3D11::StructuredBuffer*> m_buffers;
};

} // namespace Halvenmark::Fwd
