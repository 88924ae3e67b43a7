#pragma once

#include "Fwd/Materials/MultiMaterialSelectNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Multi Material": the document side of the two-material blend. Its
// properties give the select image (used when no texture is linked), the
// threshold and sharpness of the blend and the power of its falloff.
class FwdMultiMaterialSelectNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::MultiMaterialSelectNode>
{
public:
    FwdMultiMaterialSelectNode();
    ~FwdMultiMaterialSelectNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Multi Material"; }

private:
    FXBase::Resource* m_selectImage = nullptr;
    float m_selectThreshold = 0.5f;
    float m_blendSharpness = 0.5f;
    float m_falloffPower = 1.0f;
};

} // namespace Halvenmark::FwdFX
