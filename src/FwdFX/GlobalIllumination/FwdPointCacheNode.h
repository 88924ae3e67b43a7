#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Point Cache": the surfaces of chosen objects as a cloud of points inside
// the node's box, for the lighting nodes that work on points.
class FwdPointCacheNode : public FwdEngineWrapper<FwdBaseNode, Fwd::PointCacheNode>
{
public:
    FwdPointCacheNode();
    ~FwdPointCacheNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Point Cache"; }

private:
    FXBase::Resource* m_shader = nullptr;
    int32_t m_debugRenderLevel = 0;
    int32_t m_showPoints = 0;
    int32_t m_applyLighting = 0;
    float m_pointDensity = 1.0f;
    int32_t m_maxPointsMillions = 3;
    int32_t m_dynamic = 1;
};

} // namespace Halvenmark::FwdFX
