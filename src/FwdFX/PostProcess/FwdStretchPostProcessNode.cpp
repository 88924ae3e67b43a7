/*
 * Links three document floats and a shader to an engine stretch node, and switches the inherited
 * alpha channel property on for new nodes. The names are shared constants, so declaring, binding
 * and the range query can't drift apart. The update lets the base do its part, picks the target
 * node, binds the floats and applies the shader.
 */
#include "FwdFX/PostProcess/FwdStretchPostProcessNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace StretchWrapperDetail {

using WrapperQueries::kAttributes;

constexpr const char* kAmount = "Amount";
constexpr const char* kPosition = "Position";
constexpr const char* kRotation = "Rotation";

} // namespace StretchWrapperDetail

// The base constructor runs before this body, which is why the body can look up an "Alpha"
// property that it doesn't declare itself. If the lookup finds none, the default is left alone.
FwdStretchPostProcessNode::FwdStretchPostProcessNode() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace StretchWrapperDetail;
    AddFloatProperty(kAttributes, kAmount, "0.05", &m_amount);
    AddFloatProperty(kAttributes, kPosition, "0", &m_position);
    AddFloatProperty(kAttributes, kRotation, "0", &m_rotation);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
    // Unlike the other image effects, the warps move alpha too unless told
    // not to.
    if (FXBase::Property* alpha = FindProperty(kChannelsGroup, "Alpha"))
        alpha->SetValueText("1");
}

FwdStretchPostProcessNode::~FwdStretchPostProcessNode() = default;

void FwdStretchPostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace StretchWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::StretchPostProcessNode& target =
        ChooseEngineNode<Fwd::StretchPostProcessNode>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    BindPropertyEnvelope(kAttributes, kAmount, 0, &target.m_amount);
    BindPropertyEnvelope(kAttributes, kPosition, 0, &target.m_position);
    BindPropertyEnvelope(kAttributes, kRotation, 0, &target.m_rotation);
    m_shaderProperty.Apply(target);
}

bool FwdStretchPostProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace StretchWrapperDetail;
    // Just the position gets a range here, from -1 to 1 around its default of 0. Queries for the
    // amount or the rotation pass this test and go on to the base.
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerRange(query, kPosition, -1.0f, 1.0f) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
