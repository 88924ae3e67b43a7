#pragma once

#include <cstdint>

#include "Fwd/Geometry/SubdivideNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/MeshingPrimitiveProperties.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Subdivide" (shown as "Meshing Object"): keeps the settings of a GPU
// subdivision and distance field of a linked object, with the meshing
// shapes' combination block, and writes them into its engine node.
class FwdSubdivideNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::SubdivideNode>
{
public:
    static constexpr uint32_t kKeyframeColour = 0x508AFF;
    static constexpr const char* kShaderClassId = "758CADC4-212C-43dc-BC58-25A46F00C252";

    FwdSubdivideNode();
    ~FwdSubdivideNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Meshing Object"; }

private:
    MeshingPrimitiveProperties m_csg;
    float m_distanceOffset = 0.0f;
    int32_t m_fillMode = 0;
    float m_shellThickness = 0.05f;
    int32_t m_fieldWidth = 128;
    int32_t m_fieldHeight = 128;
    int32_t m_fieldDepth = 128;
    int32_t m_animateField = 0;
    int32_t m_generateColours = 0;
    int32_t m_generateUvs = 0;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
