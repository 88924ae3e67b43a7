#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Generators/Voronoi2DNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side of "Voronoi 2D": the envelopes of the tessellation and
// its mesh, the skip count, colour source and alpha culling, and the two
// effects that may replace the built-in ones.
class FwdVoronoi2DNode : public FwdEngineWrapper<FwdBaseNode, Fwd::Voronoi2DNode>
{
public:
    static constexpr const char* kTypeName = "Voronoi 2D";
    static constexpr int32_t kNodeShape = 0;

    FwdVoronoi2DNode();
    ~FwdVoronoi2DNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    FXBase::Resource* m_shaderResource = nullptr;
    FXBase::Resource* m_renderShaderResource = nullptr;
    float m_edgeLengthThreshold = 1000.0f;
    float m_updateTessellationTime = 0.0f;
    float m_subdivisionAmount = 0.0f;
    float m_alphaThreshold = -1.0f;
    float m_lineAlpha = 0.05f;
    float m_constantColourBlend = 0.0f;
    float m_depthDisplaceAmount = 0.1f;
    float m_opticalFlowAmount = 1.0f;
    int32_t m_particlesToSkip = 0;
    int32_t m_colourSource = 0;
    int32_t m_cullTrianglesByAlpha = 0;
};

} // namespace Halvenmark::FwdFX
