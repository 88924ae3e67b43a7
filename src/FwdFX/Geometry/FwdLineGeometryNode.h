#pragma once

#include <cstdint>
#include <string>

#include "FXBase/Effect/LinePropertyGroup.h"
#include "Fwd/Geometry/LineGeometryNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FwdFX {

// "Lines": straight lines between two sets of connected nodes, with their
// segment count, visibility and line settings.
class FwdLineGeometryNode : public FwdBaseNode
{
public:
    static constexpr const char* kLinesGroup = "Lines";

    FwdLineGeometryNode();
    ~FwdLineGeometryNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    // Writes the material uber-shader's variants as the object node does.
    void ExportCompiledShaders(const std::string& folder, int32_t flags) override;
    const char* GetNodeTypeName() const override { return "Lines"; }

    Fwd::LineGeometryNode& GetNode() { return m_node; }

private:
    int32_t m_subdivisions = 0;
    float m_visible = 1.0f;
    FXBase::LinePropertyGroup m_lines;
    Fwd::LineGeometryNode m_node;
};

} // namespace Halvenmark::FwdFX
