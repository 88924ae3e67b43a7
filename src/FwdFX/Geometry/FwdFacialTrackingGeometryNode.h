#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FXBase/Effect/LinePropertyGroup.h"
#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "Fwd/Geometry/FacialTrackingGeometryNode.h"
#include "FwdFX/Geometry/FwdMeshExportingGeometryNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Facial Tracking Geometry": a tracked face as a mesh, with its polygon
// switch, visibility, face effect, line and material settings, and the
// export of the face's outline.
class FwdFacialTrackingGeometryNode : public FwdMeshExportingGeometryNode
{
public:
    static constexpr const char* kLinesGroup = "Lines";

    FwdFacialTrackingGeometryNode();
    ~FwdFacialTrackingGeometryNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    void HandleEvent(FXBase::Event* event) override;
    const char* GetNodeTypeName() const override { return "Facial Tracking Geometry"; }

    // Asks for a path and writes the face's outline there; false when
    // cancelled or not written.
    bool SaveMeshAsObj(FXBase::FileDialog* dialog) override;

    Fwd::FacialTrackingGeometryNode& GetNode() { return m_node; }

private:
    int32_t m_showPolygons = 1;
    float m_visible = 1.0f;
    FXBase::Resource* m_generatorShader = nullptr;
    FXBase::LinePropertyGroup m_lines;
    FXBase::MaterialPropertyGroup m_material;
    Fwd::FacialTrackingGeometryNode m_node;
};

} // namespace Halvenmark::FwdFX
