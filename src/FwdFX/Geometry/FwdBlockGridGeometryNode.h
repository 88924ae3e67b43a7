#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "Fwd/Geometry/BlockGridGeometryNode.h"
#include "FwdFX/Geometry/FwdMeshExportingGeometryNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Block Grid Geometry": an image as a relief of flat blocks, with its
// polygon and outline views, line colour, visibility, generator shader and
// material, and the export of a frame's mesh.
class FwdBlockGridGeometryNode : public FwdMeshExportingGeometryNode
{
public:
    FwdBlockGridGeometryNode();
    ~FwdBlockGridGeometryNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    void HandleEvent(FXBase::Event* event) override;

    // Asks for a path and writes the engine node's last frame there; false
    // when cancelled or not written.
    bool SaveMeshAsObj(FXBase::FileDialog* dialog) override;

    Fwd::BlockGridGeometryNode& GetNode() { return m_node; }

private:
    int32_t m_showLines = 1;
    int32_t m_showPolygons = 1;
    float m_lineColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_visible = 1.0f;
    FXBase::Resource* m_generatorShader = nullptr;
    FXBase::MaterialPropertyGroup m_material;
    Fwd::BlockGridGeometryNode m_node;
};

} // namespace Halvenmark::FwdFX
