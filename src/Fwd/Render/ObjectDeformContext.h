#pragma once

#include <cstdint>

namespace Halvenmark::D3D11 {
class StructuredBuffer;
}

namespace Halvenmark::Fwd {

class ObjectLineSettings;

// The geometry of the draw being submitted: the deformed and undeformed GPU
// buffers the deformer nodes write (positions first), then the subdivision
// and tessellation switches and the line-drawing settings. A deformer pass
// fills the buffers it produces and leaves the others null.
struct ObjectDeformContext
{
    // Buffer roles in declaration order; BufferAt(role) reaches each one.
    static constexpr int kBufferCount = 24;
    static constexpr int kUvSetCount = 4;
    // Bytes of one element of the position buffers: x, y, z and w floats.
    static constexpr uint32_t kPositionSize = 16;
    // The roles of the buffers the generated-geometry nodes fill.
    static constexpr int kPositionRole = 0;
    static constexpr int kPreviousPositionRole = 1;
    static constexpr int kNormalRole = 3;
    static constexpr int kUvRole = 5;
    static constexpr int kColourRole = 11;

    D3D11::StructuredBuffer* m_deformedVertices = nullptr;
    D3D11::StructuredBuffer* m_previousDeformedVertices = nullptr;
    D3D11::StructuredBuffer* m_undeformedVertices = nullptr;
    D3D11::StructuredBuffer* m_normals = nullptr;
    D3D11::StructuredBuffer* m_vertexNormals = nullptr;
    D3D11::StructuredBuffer* m_uvs[kUvSetCount] = {};
    D3D11::StructuredBuffer* m_tangents = nullptr;
    D3D11::StructuredBuffer* m_vertexUvs = nullptr;
    D3D11::StructuredBuffer* m_colours = nullptr;
    D3D11::StructuredBuffer* m_indexColours = nullptr;
    D3D11::StructuredBuffer* m_bakeColours = nullptr;
    D3D11::StructuredBuffer* m_indices = nullptr;
    // Buffers that only some deformer families produce.
    D3D11::StructuredBuffer* m_extraBuffers[5] = {};
    // What GPU subdivision of an object layer leaves in m_extraBuffers for
    // the level it made: the averaged bone weights (per-vertex lists and
    // entries) and the level's edge, vertex and triangle counts.
    static constexpr int kWeightMapListSlot = 0;
    static constexpr int kWeightMapValueSlot = 1;
    static constexpr int kEdgeCountSlot = 2;
    static constexpr int kVertexCountSlot = 3;
    static constexpr int kTriangleCountSlot = 4;
    D3D11::StructuredBuffer* m_wingedEdges = nullptr;
    D3D11::StructuredBuffer* m_moreBuffers[3] = {};

    int32_t m_subdivisionLevel = 0;
    int32_t m_subdivisionWord = 0;
    int32_t m_tessellate = 0;
    int32_t m_useFertilizer = 0;
    int32_t m_gpuDeformed = 0;
    float m_maxTessellationFactor = 1.0f;
    float m_lineThickness = 0.01f;
    float m_normalDifference = 0.0f;
    float m_normalFadeSharpness = 1.0f;
    float m_lineDepthBias = 0.005f;
    float m_silhouetteFadeSharpness = 1000.0f;
    // Unshared, silhouette, normal-difference and other lines.
    float m_lineWeights[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_lineMode = 0;
    int32_t m_useVertexColours = 0;
    int32_t m_hasVertexNormals = 0;
    int32_t m_hasVertexUvs = 0;
    // Keeps the record free of padding, so copies compare byte for byte.
    int32_t m_spareWord = 0;

    // The buffer of a role (0 .. kBufferCount - 1, declaration order).
    D3D11::StructuredBuffer*& BufferAt(int role);
    D3D11::StructuredBuffer* BufferAt(int role) const { return const_cast<ObjectDeformContext*>(this)->BufferAt(role); }
    D3D11::StructuredBuffer*& PositionBuffer() { return m_deformedVertices; }

    // Every buffer and flag cleared, the line settings back to defaults.
    void Reset();
    void CopyFrom(const ObjectDeformContext& other);
    // The line settings of an object, from their envelopes' current values.
    void SetLineSettings(const ObjectLineSettings& settings);
};

} // namespace Halvenmark::Fwd
