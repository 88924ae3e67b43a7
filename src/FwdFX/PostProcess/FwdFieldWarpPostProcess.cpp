/*
 * Makes a field-driven image warp editable through an amount, two radii, a velocity switch and a
 * shader. The constructor declares these and sets the base's alpha channel property to "1".
 * UpdateEngineNode runs the base update, then binds the three floats as envelopes and copies the
 * switch as an integer. QueryProperty marks that integer as a switch and leaves the remaining
 * questions to the shader helper and the base.
 */
#include "FwdFX/PostProcess/FwdFieldWarpPostProcess.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace FieldWarpWrapperDetail {

using WrapperQueries::kAttributes;

constexpr const char* kAmount = "Amount";
constexpr const char* kInnerRadius = "Inner Radius";
constexpr const char* kOuterRadius = "Outer Radius";
constexpr const char* kUseVelocities = "Use Velocities";

} // namespace FieldWarpWrapperDetail

FwdFieldWarpPostProcess::FwdFieldWarpPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace FieldWarpWrapperDetail;
    AddFloatProperty(kAttributes, kAmount, "1", &m_amount);
    AddFloatProperty(kAttributes, kInnerRadius, "0", &m_innerRadius);
    AddFloatProperty(kAttributes, kOuterRadius, "1", &m_outerRadius);
    AddIntProperty(kAttributes, kUseVelocities, "0", &m_useVelocities);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
    // Unlike the other image effects, the warps move alpha too unless told
    // not to.
    if (FXBase::Property* alpha = FindProperty(kChannelsGroup, "Alpha"))
        alpha->SetValueText("1");
}

FwdFieldWarpPostProcess::~FwdFieldWarpPostProcess() = default;

void FwdFieldWarpPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace FieldWarpWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::FieldWarpPostProcess& target =
        ChooseEngineNode<Fwd::FieldWarpPostProcess>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    BindPropertyEnvelope(kAttributes, kInnerRadius, 0, &target.m_innerRadius);
    BindPropertyEnvelope(kAttributes, kOuterRadius, 0, &target.m_outerRadius);
    BindPropertyEnvelope(kAttributes, kAmount, 0, &target.m_amount);
    m_shaderProperty.Apply(target);
    // A plain copy, not a binding: a new value of the switch reaches the engine node at the next
    // UpdateEngineNode.
    target.m_useVelocities = m_useVelocities;
}

bool FwdFieldWarpPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace FieldWarpWrapperDetail;
    // The first handler to return true ends the chain, so the base is asked only when neither
    // helper has answered.
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerSwitch(query, {kUseVelocities}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
