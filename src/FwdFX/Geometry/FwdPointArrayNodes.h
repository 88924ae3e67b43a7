#pragma once

#include <cstdint>

#include "Fwd/Geometry/ParentToVertexNode.h"
#include "Fwd/Geometry/PointArrayNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FwdFX {

// "Transform Array": its children render once per transform of its point
// sources, up to "Max Element Count".
class FwdPointArrayNode : public FwdBaseNode
{
public:
    FwdPointArrayNode();
    ~FwdPointArrayNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Transform Array"; }

    Fwd::PointArrayNode& GetNode() { return m_node; }

private:
    Fwd::PointArrayNode m_node;
    float m_maxElementCount = 10.0f;
    int32_t m_lowLatency = 0;
};

// "Parent To Vertex": its children sit at the chosen vertex of its source.
class FwdParentToVertexNode : public FwdBaseNode
{
public:
    FwdParentToVertexNode();
    ~FwdParentToVertexNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Parent To Vertex"; }

    Fwd::ParentToVertexNode& GetNode() { return m_node; }

private:
    Fwd::ParentToVertexNode m_node;
    float m_vertexIndex = 0.0f;
    int32_t m_lowLatency = 0;
};

} // namespace Halvenmark::FwdFX
