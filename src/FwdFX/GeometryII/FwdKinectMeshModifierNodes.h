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

// "Kinect Mesh Collapse Modifier": merges the vertices around bright
// centres of noise or of a projected image.
class FwdKinectMeshCollapseModifierNode : public FwdBaseModifier
{
public:
    FwdKinectMeshCollapseModifierNode();
    ~FwdKinectMeshCollapseModifierNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Kinect Mesh Collapse Modifier"; }

    Fwd::KinectMeshCollapseNode& GetNode() { return m_node; }

private:
    FXBase::Resource* m_shader = nullptr;
    float m_iterations = 1.0f;
    Fwd::KinectMeshCollapseNode m_node;
};

// "Kinect Mesh Extrude Modifier": pushes chosen faces out into boxes or
// spikes.
class FwdKinectMeshExtrudeModifierNode : public FwdBaseModifier
{
public:
    FwdKinectMeshExtrudeModifierNode();
    ~FwdKinectMeshExtrudeModifierNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Kinect Mesh Extrude Modifier"; }

    Fwd::KinectMeshExtrudeNode& GetNode() { return m_node; }

private:
    FXBase::Resource* m_shader = nullptr;
    float m_extrudeDistance = 1.0f;
    float m_extrudeColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_extrudePoints = 0;
    float m_minPolyArea = 0.0f;
    Fwd::KinectMeshExtrudeNode m_node;
};

// "Kinect Mesh Clone Modifier": a fading trail of earlier copies of the
// mesh.
class FwdKinectMeshCloneModifierNode : public FwdBaseModifier
{
public:
    FwdKinectMeshCloneModifierNode();
    ~FwdKinectMeshCloneModifierNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Kinect Mesh Clone Modifier"; }

    Fwd::KinectMeshClonerNode& GetNode() { return m_node; }

private:
    FXBase::Resource* m_shader = nullptr;
    float m_spacing = 1.0f;
    float m_timeOffset = 1.0f;
    float m_active = 1.0f;
    float m_fadeRate = 0.0f;
    Fwd::KinectMeshClonerNode m_node;
};

// "Kinect Mesh Project Image Modifier": colours the mesh from a projected
// image, or cuts holes where the image is dark.
class FwdKinectMeshProjectImageModifierNode : public FwdBaseModifier
{
public:
    FwdKinectMeshProjectImageModifierNode();
    ~FwdKinectMeshProjectImageModifierNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Kinect Mesh Project Image Modifier"; }

    Fwd::KinectMeshProjectImageNode& GetNode() { return m_node; }

private:
    FXBase::Resource* m_shader = nullptr;
    float m_alpha = 1.0f;
    int32_t m_mode = 0;
    int32_t m_blendMode = 0;
    Fwd::KinectMeshProjectImageNode m_node;
};

} // namespace Halvenmark::FwdFX
