/*
 * Derives a node's local matrix from the retained geometry of an object layer and chains it to the
 * parent's world matrix. UpdateWorldTransform calls ComputeVertexTransform, which finds the layer,
 * works out a position and a direction for the current mode and has OrientedAt build the frame.
 * The parent must already be updated, because its world matrix and accumulated values are read
 * here.
 */
#include "Resource/TransformFromVertexNode.h"

#include <cmath>
#include <new>

#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

// Above this the direction is too close to the world's up for (0, 1, 0) to
// give a stable frame.
constexpr float kSteepDirection = 0.95f;

// Does no range check; callers test the index against the retained vertex count first.
Core::Vector3 PointAt(const RetainedVertex* points, int32_t index)
{
    const float* p = points[index].position;
    return Core::Vector3(p[0], p[1], p[2]);
}

// The frame at position whose local z runs along direction. A zero
// direction has no orientation, so it gives the translation alone.
Core::Matrix OrientedAt(const Core::Vector3& position, const Core::Vector3& direction)
{
    Core::Matrix result;
    result.SetIdentity();
    if (direction.LengthSquared() > 0.0f)
    {
        // The test reads y as a cosine, so direction must have unit length. (0.6, 0.8, 0) keeps
        // the usual up, while (0, 1, 0) would be parallel to it and takes (0, 0, -1) instead.
        const Core::Vector3 up = std::fabs(direction.y) > kSteepDirection ? Core::Vector3(0.0f, 0.0f, -1.0f)
                                                                          : Core::Vector3(0.0f, 1.0f, 0.0f);
        Core::Matrix view;
        view.LookAt(direction, Core::Vector3(), up);
        // A view matrix maps world to local, so its inverse gives the local-to-world frame. Only
        // the rotation survives, as the translation row is overwritten below.
        Core::MatrixInverse(result, nullptr, view);
    }
    result.m[3][0] = position.x;
    result.m[3][1] = position.y;
    result.m[3][2] = position.z;
    result.m[3][3] = 1.0f;
    return result;
}

} // namespace

TransformFromVertexNode::TransformFromVertexNode() = default;
TransformFromVertexNode::~TransformFromVertexNode() = default;

Core::BaseNode* TransformFromVertexNode::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(TransformFromVertexNode));
    // A failed allocation must return before the placement new, which would otherwise construct at
    // null.
    if (!memory)
        return nullptr;
    auto* clone = new (memory) TransformFromVertexNode();
    clone->m_layerIndex = m_layerIndex;
    clone->m_object = m_object;
    clone->m_vertex = m_vertex;
    clone->m_targetVertex = m_targetVertex;
    clone->m_mode = m_mode;
    clone->m_flip = m_flip;
    return clone;
}

ObjectLayer* TransformFromVertexNode::FindLayer() const
{
    // The handle is followed on every call, and both the handle and the object pointer behind it
    // may be null.
    Object* object = m_object ? *m_object : nullptr;
    return object ? object->FindLayer(m_layerIndex - 1) : nullptr;
}

Core::Matrix TransformFromVertexNode::ComputeVertexTransform(uint32_t index) const
{
    Core::Matrix identity;
    identity.SetIdentity();
    const ObjectLayer* layer = FindLayer();
    if (!layer)
        return identity;
    const RetainedVertex* points = layer->GetRetainedVertices();
    const uint32_t pointCount = static_cast<uint32_t>(layer->GetNumRetainedVertices());

    if (m_mode == kModePolygon)
    {
        const RetainedVertexIndices* list = layer->GetRetainedVertexIndices();
        // In this mode the index, which UpdateWorldTransform takes from m_vertex, counts polygons
        // and not vertices.
        if (!list || index >= static_cast<uint32_t>(list->GetNumPolygons()) || !points)
            return identity;
        const RetainedPolygon& polygon = list->polygons[index];
        if (polygon.cornerCount <= 0 || !polygon.vertexIndices)
            return identity;
        // A corner that names no retained point would read outside the
        // list; such a polygon has no place on the mesh.
        for (int32_t c = 0; c < polygon.cornerCount; ++c)
        {
            if (polygon.vertexIndices[c] < 0 || static_cast<uint32_t>(polygon.vertexIndices[c]) >= pointCount)
                return identity;
        }
        // The centre is the plain mean of the corners: (0,0,0), (2,0,0), (2,2,0), (0,2,0) give
        // (1,1,0).
        Core::Vector3 centre;
        for (int32_t c = 0; c < polygon.cornerCount; ++c)
            centre += PointAt(points, polygon.vertexIndices[c]);
        centre *= 1.0f / static_cast<float>(polygon.cornerCount);
        const Core::Vector3 first = PointAt(points, polygon.vertexIndices[0]);
        // A single corner stands in for the second one, which avoids reading past its index list.
        // With one or two corners the cross product is zero, so the result is the translation
        // alone.
        const Core::Vector3 second = PointAt(points, polygon.vertexIndices[polygon.cornerCount > 1 ? 1 : 0]);
        const Core::Vector3 last = PointAt(points, polygon.vertexIndices[polygon.cornerCount - 1]);
        // Uses the two edges that meet at the first corner, so the winding decides the side. For
        // the square above, (2,0,0) x (0,2,0) = (0,0,4), normalised to (0,0,1), or (0,0,-1) with
        // m_flip set.
        Core::Vector3 normal = Core::Vector3Cross(second - first, last - first);
        normal.Normalise();
        if (m_flip)
            normal *= -1.0f;
        normal.Normalise();
        return OrientedAt(centre, normal);
    }
    if (m_mode == kModeVertex)
    {
        if (!points || index >= pointCount)
            return identity;
        const Core::Vector3 position = PointAt(points, static_cast<int32_t>(index));
        // A target outside the list still leaves the node at its vertex, only without orientation.
        // A target equal to the vertex ends the same way through a zero direction.
        if (m_targetVertex >= pointCount)
            return OrientedAt(position, Core::Vector3());
        Core::Vector3 direction = PointAt(points, static_cast<int32_t>(m_targetVertex)) - position;
        if (m_flip)
            direction *= -1.0f;
        direction.Normalise();
        return OrientedAt(position, direction);
    }
    return identity;
}

void TransformFromVertexNode::UpdateWorldTransform(Scenegraph::TransformState&, Scenegraph::BaseNode* parent)
{
    m_localTransform = ComputeVertexTransform(m_vertex);
    if (parent)
    {
        // Translation sits in row 3, so the local matrix goes on the left: the vertex frame is
        // applied first, then the parent's world matrix.
        Core::MatrixMultiply(m_worldMatrix, m_localTransform, parent->m_worldMatrix);
        m_parentTransform = parent->m_worldMatrix;
        // Accumulated rotation and scale come from the evaluated channels, not from the vertex
        // frame, so the orientation found above shows only in the matrices.
        m_accumulatedRotation = parent->m_accumulatedRotation + m_evaluatedRotation;
        for (int c = 0; c < 3; ++c)
            m_accumulatedScale[c] = parent->m_accumulatedScale[c] * m_evaluatedScale[c];
    }
    else
    {
        m_worldMatrix = m_localTransform;
        m_parentTransform.SetIdentity();
        m_accumulatedRotation = m_evaluatedRotation;
        m_accumulatedScale = m_evaluatedScale;
    }
}

} // namespace Halvenmark::HalvenmarkResource
