#pragma once

#include <cstdint>

#include "Fwd/Fields/FieldLevelSetNode.h"
#include "FwdFX/Fields/FieldWrapperSupport.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Field Level Set Root": the document side of the level-set root: grid
// size, the repair passes, the floor, its own level-set effect and the
// fluid solvers' effect. It restarts like the field root and takes the
// field families except post effects.
class FwdFieldLevelSetRootNode : public FwdFieldRootWrapper<Fwd::FieldLevelSetNode>
{
public:
    FwdFieldLevelSetRootNode();
    ~FwdFieldLevelSetRootNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool AcceptsChildType(uint32_t typeId) override;
    const char* GetNodeTypeName() const override { return "Field Level Set Root"; }

protected:
    bool AnswerFieldQuery(FXBase::PropertyQuery& query) override;

private:
    float m_velocityDampening = 0.5f;
    int32_t m_renormaliseIterations = 2;
    int32_t m_upresDistanceField = 0;
    float m_floorHeight = -0.5f;
    float m_floorBlend = 0.0f;
    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_solverShader = nullptr;
};

} // namespace Halvenmark::FwdFX
