#pragma once

#include <cstdint>
#include <vector>

#include "D3D11/ForwardDeclarations.h"
#include "Resource/MDDNode.h"

namespace Halvenmark::Fwd {

class MDDChunkAnimation;
class MDDFile;

// The render side's point-cache node: the playback of its base, with the
// render-side cache objects behind its handles, and the cache entries and
// frame rate that the shader binding reads for vertex animation.
class MDDNode : public HalvenmarkResource::MDDNode
{
public:
    struct CacheEntry
    {
        D3D11::StructuredBuffer* m_positionBuffer = nullptr;
        uint32_t m_vertexCount = 0;
        uint32_t m_frameCount = 0;
    };

    MDDNode();
    ~MDDNode() override;

    // The render-side objects behind the handles, or null.
    MDDFile* GetPointCache() const;
    MDDChunkAnimation* GetChunks() const;
    bool HasPointCache() const { return GetPointCache() != nullptr; }
    bool HasChunkAnimation() const { return GetChunks() != nullptr; }

    std::vector<CacheEntry> m_cacheEntries;
    float m_frameRate = 1.0f;
};

} // namespace Halvenmark::Fwd
