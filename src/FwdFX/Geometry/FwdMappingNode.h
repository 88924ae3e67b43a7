#pragma once

#include <cstdint>

#include "Fwd/Geometry/MappingNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FwdFX {

// "Mapping": a texture-coordinate projector in the scene for the materials
// and deformers that link it.
class FwdMappingNode : public FwdEngineWrapper<FwdBaseNode, Fwd::MappingNode>
{
public:
    FwdMappingNode();
    ~FwdMappingNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Mapping"; }

private:
    int32_t m_mappingType = Scenegraph::MappingNode::Planar;
    int32_t m_sourceChannel = 1;
    int32_t m_dimension = 3;
    int32_t m_generatePerPixel = 0;
    int32_t m_showGuides = 1;
    float m_uvScale[2] = {1.0f, 1.0f};
    float m_uvOffset[2] = {0.0f, 0.0f};
};

} // namespace Halvenmark::FwdFX
