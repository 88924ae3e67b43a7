#pragma once

#include <cstdint>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

class MDDChunkAnimation;
class MDDFile;

// Stand-in of the animation-cache family's point-cache playback node: its
// cache entries and frame rate, as the shader binding reads them, and the
// point-cache or chunk-animation data an object node deforms with, its
// frame pair at a time, its falloff transform and blend mode. The family's
// own node replaces it.
class MDDNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 227;
    // The blend mode that adds the cache's offsets to what earlier passes
    // left instead of replacing them.
    static constexpr int32_t kAddBlendMode = 2;

    struct CacheEntry
    {
        D3D11::StructuredBuffer* m_positionBuffer = nullptr;
        uint32_t m_vertexCount = 0;
        uint32_t m_frameCount = 0;
    };

    // Where a time falls between two frames of the data.
    struct FramePair
    {
        int32_t m_frame0 = 0;
        int32_t m_frame1 = 0;
        float m_fraction = 0.0f;
    };

    MDDNode();

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    bool HasPointCache() const { return m_pointCache != nullptr; }
    bool HasChunkAnimation() const { return m_chunkAnimation != nullptr; }
    // The frames around the time (seconds) in the data held, clamped at
    // both ends; false without data or frames.
    bool GetFramePair(float time, FramePair& out) const;

    std::vector<CacheEntry> m_cacheEntries;
    float m_frameRate = 1.0f;
    // Not owned: the resource that loaded the data keeps it.
    MDDFile* m_pointCache = nullptr;
    MDDChunkAnimation* m_chunkAnimation = nullptr;
    int32_t m_blendMode = 0;
    // Zero scale by default: every point of the object is at the falloff's
    // centre and takes the whole cache.
    Core::Matrix m_falloffTransform;
};

} // namespace Halvenmark::Fwd
