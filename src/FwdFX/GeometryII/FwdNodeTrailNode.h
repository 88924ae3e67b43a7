#pragma once

#include <cstdint>

#include "Fwd/GeometryII/NodeTrailNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Node Trail": the recorded path of a source node, kept across time loops
// or reset by them, optionally drawn as a line strip, with the effect its
// point-list passes run with.
class FwdNodeTrailNode : public FwdBaseNode
{
public:
    static constexpr const char* kVisualisationGroup = "Visualisation";

    FwdNodeTrailNode();
    ~FwdNodeTrailNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void HandleEvent(FXBase::Event* event) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Node Trail"; }

    Fwd::NodeTrailNode& GetNode() { return m_node; }

private:
    int32_t m_updateTimeMode = Fwd::NodeTrailNode::kRunningLoopable;
    int32_t m_showSpline = 1;
    FXBase::Resource* m_shader = nullptr;
    Fwd::NodeTrailNode m_node;
};

} // namespace Halvenmark::FwdFX
