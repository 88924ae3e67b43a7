/*
 * Narrows the base node's cache objects to their render-side types and gathers the values that
 * vertex animation binds. An object of another type comes out as null, just like a missing one.
 */
#include "Fwd/AnimationCaches/MDDNode.h"

#include "Fwd/AnimationCaches/MDDChunkAnimation.h"
#include "Fwd/AnimationCaches/MDDFile.h"
#include "Fwd/Render/NodeInterfaces.h"

namespace Halvenmark::Fwd {

MDDNode::MDDNode() = default;

MDDNode::~MDDNode() = default;

MDDFile* MDDNode::GetPointCache() const
{
    return dynamic_cast<MDDFile*>(GetMDDFile());
}

MDDChunkAnimation* MDDNode::GetChunks() const
{
    return dynamic_cast<MDDChunkAnimation*>(GetChunkAnimation());
}

VertexAnimationValues GetVertexAnimationValues(const MDDNode& animation)
{
    VertexAnimationValues values;
    // Only the first entry is bound. Without entries the buffer and counts keep their defaults,
    // while the frame rate is still passed on.
    if (!animation.m_cacheEntries.empty())
    {
        const MDDNode::CacheEntry& entry = animation.m_cacheEntries[0];
        values.m_positionBuffer = entry.m_positionBuffer;
        values.m_vertexCount = entry.m_vertexCount;
        values.m_frameCount = entry.m_frameCount;
    }
    values.m_frameRate = animation.m_frameRate;
    return values;
}

} // namespace Halvenmark::Fwd
