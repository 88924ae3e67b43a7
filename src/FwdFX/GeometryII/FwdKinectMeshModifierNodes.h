#pragma once

#include "Fwd/GeometryII/KinectMeshModifierNodes.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Kinect Mesh Smooth Modifier": averages the mesh's vertices with their
// neighbours "Iterations" times while the mesh is built.
class FwdKinectMeshSmoothModifierNode : public FwdBaseModifier
{
public:
    FwdKinectMeshSmoothModifierNode();
    ~FwdKinectMeshSmoothModifierNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Kinect Mesh Smooth Modifier"; }

    Fwd::KinectMeshSmoothNode& GetNode() { return m_node; }

private:
    FXBase::Resource* m_shader = nullptr;
    float m_iterations = 1.0f;
    Fwd::KinectMeshSmoothNode m_node;
};

} // namespace Halvenmark::FwdFX
