#pragma once

#include <cstdint>

#include "Fwd/Fields/FieldNode.h"
#include "FwdFX/Fields/FieldWrapperSupport.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Field Root": the document side of the fluid-capable field root. It
// sizes the grids, chooses what the density grid holds, binds the fades,
// the updraft and the locked rate, hands a replacement effect to both
// fluid solvers, restarts the field on resets and on a jump back to the
// start, and takes the field families (and post effects) as children.
class FwdFieldRootNode : public FwdFieldRootWrapper<Fwd::FieldNode>
{
public:
    FwdFieldRootNode();
    ~FwdFieldRootNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool AcceptsChildType(uint32_t typeId) override;
    const char* GetNodeTypeName() const override { return "Field Root"; }

protected:
    bool AnswerFieldQuery(FXBase::PropertyQuery& query) override;

private:
    float m_colourFade = 1.0f;
    float m_velocityDampening = 0.5f;
    float m_temperatureFade = 1.0f;
    float m_updraftVelocity = 1.0f;
    int32_t m_densityFieldMode = Fwd::FieldNode::kColours;
    int32_t m_upresDensityField = 0;
    FXBase::Resource* m_solverShader = nullptr;
};

} // namespace Halvenmark::FwdFX
