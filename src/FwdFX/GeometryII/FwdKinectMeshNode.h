#pragma once

#include <string>
#include <vector>

#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "Fwd/GeometryII/KinectMeshNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class FileDialog;
class Resource;
} // namespace Halvenmark::FXBase

namespace Halvenmark::FwdFX {

// "Kinect Mesh": a mesh built every frame from a depth source, its sampling,
// edge, smoothing and colour settings, its material and wireframe colour,
// and the action that saves the current frame's mesh as an OBJ file.
class FwdKinectMeshNode : public FwdBaseNode
{
public:
    static constexpr const char* kMaterialGroup = "Material";
    static constexpr const char* kSaveObjAction = "Save Mesh As Wavefront OBJ";

    FwdKinectMeshNode();
    ~FwdKinectMeshNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    void GetActions(std::vector<std::string>& actions) override;
    // The OBJ action takes the file dialog as its argument; without one it
    // is cancelled.
    void RunAction(const std::string& action, void* argument) override;
    const char* GetNodeTypeName() const override { return "Kinect Mesh"; }

    // Reads the mesh back, asks where to save it and writes it; false when
    // there is no mesh, the dialog is cancelled or the file cannot be opened
    // (nothing is written then).
    bool ExportMeshToObj(FXBase::FileDialog* dialog);

    Fwd::KinectMeshNode& GetNode() { return m_node; }

private:
    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_generatorShader = nullptr;
    FXBase::Resource* m_pointTexture = nullptr;
    float m_visible = 1.0f;
    float m_maxCamerasActive = 4.0f;
    float m_meshResolutionScale = 1.0f;
    float m_pivotDistance = 0.0f;
    float m_maxEdgeLength = 5.0f;
    float m_vertexRandomisation = 0.0f;
    float m_alpha = 1.0f;
    float m_lineAlpha = 1.0f;
    int32_t m_fakeDepth = 0;
    int32_t m_filterDepths = 0;
    int32_t m_flattenDepth = 0;
    float m_smoothingIterations = 0.0f;
    float m_invertMask = 0.0f;
    int32_t m_flatShading = 0;
    int32_t m_renderToShadowsOnly = 0;
    float m_constantColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_constantColourAmount = 0.0f;
    float m_sortKey = 0.0f;
    float m_lineColour[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    FXBase::MaterialPropertyGroup m_material;
    Fwd::KinectMeshNode m_node;
};

} // namespace Halvenmark::FwdFX
