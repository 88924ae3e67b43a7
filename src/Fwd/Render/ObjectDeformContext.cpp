/*
 * Maps role numbers to the buffer pointers of a deform record, and resets or copies the record as
 * a whole.
 */
#include "Fwd/Render/ObjectDeformContext.h"

namespace Halvenmark::Fwd {

D3D11::StructuredBuffer*& ObjectDeformContext::BufferAt(int role)
{
    switch (role)
    {
    case 0: return m_deformedVertices;
    case 1: return m_previousDeformedVertices;
    case 2: return m_undeformedVertices;
    case 3: return m_normals;
    case 4: return m_vertexNormals;
    // Consecutive roles share an array, offset by its first role: role 7 is m_uvs[2].
    case 5: case 6: case 7: case 8: return m_uvs[role - 5];
    case 9: return m_tangents;
    case 10: return m_vertexUvs;
    case 11: return m_colours;
    case 12: return m_indexColours;
    case 13: return m_bakeColours;
    case 14: return m_indices;
    case 15: case 16: case 17: case 18: case 19: return m_extraBuffers[role - 15];
    case 20: return m_wingedEdges;
    case 21: case 22: case 23: return m_moreBuffers[role - 21];
    default: break;
    }
    // Callers index with the role count as bound; anything else lands on a
    // scratch slot rather than outside the record.
    static thread_local D3D11::StructuredBuffer* s_outside = nullptr;
    // Cleared on every call, so a pointer written through an earlier out-of-range reference is
    // never read back.
    s_outside = nullptr;
    return s_outside;
}

void ObjectDeformContext::Reset()
{
    *this = ObjectDeformContext();
}

// Copies the pointers, not the buffers' contents, so both records then refer to the same buffers.
void ObjectDeformContext::CopyFrom(const ObjectDeformContext& other)
{
    *this = other;
}

} // namespace Halvenmark::Fwd
