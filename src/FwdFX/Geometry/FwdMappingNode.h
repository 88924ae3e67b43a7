#pragma once

#include <cstdint>

#include "Fwd/Geometry/MappingNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FwdFX {

// "Mapping": a texture-coordinate projector in the scene for the materials
// and deformers that link it.
class FwdMappingNode : public FwdBaseNode
{
public:
    FwdMappingNode();
    ~FwdMappingNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Mapping"; }

    Fwd::MappingNode& GetNode() { return m_node; }

private:
    int32_t m_mappingType = Scenegraph::MappingNode::Planar;
    int32_t m_sourceChannel = 1;
    int32_t m_dimension = 3;
    int32_t m_generatePerPixel = 0;
    int32_t m_showGuides = 1;
    float m_uvScale[2] = {1.0f, 1.0f};
    float m_uvOffset[2] = {0.0f, 0.0f};
    Fwd::MappingNode m_node;
};

} // namespace Halvenmark::FwdFX
