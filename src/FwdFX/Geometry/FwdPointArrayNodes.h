#pragma once

#include <cstdint>

#include "Fwd/Geometry/ParentToVertexNode.h"
#include "Fwd/Geometry/PointArrayNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FwdFX {

// "Transform Array": its children render once per transform of its point
// sources, up to "Max Element Count".
class FwdPointArrayNode : public FwdEngineWrapper<FwdBaseNode, Fwd::PointArrayNode>
{
public:
    FwdPointArrayNode();
    ~FwdPointArrayNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Transform Array"; }

private:
    float m_maxElementCount = 10.0f;
    int32_t m_lowLatency = 0;
};

// "Parent To Vertex": its children sit at the chosen vertex of its source.
class FwdParentToVertexNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParentToVertexNode>
{
public:
    FwdParentToVertexNode();
    ~FwdParentToVertexNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Parent To Vertex"; }

private:
    float m_vertexIndex = 0.0f;
    int32_t m_lowLatency = 0;
};

} // namespace Halvenmark::FwdFX
