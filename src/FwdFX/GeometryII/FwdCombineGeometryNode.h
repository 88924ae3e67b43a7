#pragma once

#include "FXBase/Effect/LinePropertyGroup.h"
#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "Fwd/GeometryII/CombineGeometryNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Combine Geometry": the geometry of the linked sources, of the objects
// below linked cloners and of the geometry nodes below it, merged into one
// mesh drawn with its own material and lines; "Generator Shader" replaces
// the effect that does the merging.
class FwdCombineGeometryNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::CombineGeometryNode>
{
public:
    static constexpr const char* kMaterialGroup = "Material";
    static constexpr const char* kLinesGroup = "Lines";
    static constexpr const char* kShaderClassId = "758CADC4-212C-43dc-BC58-25A46F00C252";
    static constexpr const char* kUberShaderClassId = "E7D95F1F-F293-4266-B369-EC3C5865317C";

    FwdCombineGeometryNode();
    ~FwdCombineGeometryNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Combine Geometry"; }

private:
    FXBase::Resource* m_generatorShader = nullptr;
    // Kept with the document; the engine node draws with its material's
    // shader.
    FXBase::Resource* m_renderShader = nullptr;
    float m_visible = 1.0f;
    FXBase::LinePropertyGroup m_lines;
    FXBase::MaterialPropertyGroup m_material;
};

} // namespace Halvenmark::FwdFX
