#pragma once

#include <cstdint>

#include "Core/Math/BoundingBox.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"

namespace Halvenmark::Fwd {

// A connected source's geometry as deformers, emitters, cloners and lights
// read it.
struct ObjectGeometryDesc
{
    static constexpr int32_t kBufferSlotCount = 18;
    // Slot 0 holds the positions, slot 1 the indices; the slots after them
    // hold the deform context's buffers from its second role on.
    static constexpr int32_t kPositionSlot = 0;
    static constexpr int32_t kIndexSlot = 1;
    static constexpr int32_t kFirstRoleSlot = 2;

    Core::Matrix m_worldMatrix;
    Core::Matrix m_previousWorldMatrix;
    // Pitch, heading, bank.
    Core::Vector3 m_rotation;
    uint32_t m_vertexCount = 0;
    uint32_t m_primitiveCount = 0;
    uint32_t m_triangleCount = 0;
    uint32_t m_extraElementCount = 0;
    D3D11::StructuredBuffer* m_buffers[kBufferSlotCount] = {};
    Core::BoundingBox m_bounds{Core::Vector3(), Core::Vector3()};
    float m_materialFactors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    D3D11::Texture* m_materialTexture = nullptr;
    // The authored topology of sources that keep one (the Shape 3D node):
    // polygon list (first index, count) and indices, winged edges, and the
    // {count, 0, 0, 0} buffers of vertices, triangles and polygons; null
    // for the other kinds.
    uint32_t m_polygonCount = 0;
    uint32_t m_edgeCount = 0;
    D3D11::StructuredBuffer* m_polygonListBuffer = nullptr;
    D3D11::StructuredBuffer* m_polygonIndexBuffer = nullptr;
    D3D11::StructuredBuffer* m_wingedEdgeBuffer = nullptr;
    D3D11::StructuredBuffer* m_vertexCountBuffer = nullptr;
    D3D11::StructuredBuffer* m_triangleCountBuffer = nullptr;
    D3D11::StructuredBuffer* m_polygonCountBuffer = nullptr;
    // Sources that keep their faces as four vertex indices a face (the
    // Kinect mesh: 0xFFFFFFFF in the fourth slot of a triangle); null for
    // the other kinds.
    D3D11::StructuredBuffer* m_faceBuffer = nullptr;
    // Fractured sources: the chunk number of every vertex (one uint each);
    // null for the sources that keep none.
    D3D11::StructuredBuffer* m_vertexChunkIndexBuffer = nullptr;
};

} // namespace Halvenmark::Fwd
