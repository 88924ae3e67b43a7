/*
 * Declares the warp's four amounts and its shader property, then at each update binds the amounts
 * to the engine node's envelopes and applies the shader. The constructor also changes a default
 * that it did not declare itself, the alpha channel's.
 */
#include "FwdFX/PostProcess/FwdBumpMapImageWarpNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace BumpMapWarpWrapperDetail {

using WrapperQueries::kAttributes;

constexpr const char* kDisplacementAmount = "Displacement Amount";
constexpr const char* kFalloffRange = "Falloff Range";
constexpr const char* kDisplacementXAmount = "Displacement X Amount";
constexpr const char* kDisplacementYAmount = "Displacement Y Amount";

} // namespace BumpMapWarpWrapperDetail

// The alpha property looked up at the end is not declared in this body, so the base constructor
// must have created it first. If the lookup finds nothing, the step is skipped and construction
// still succeeds.
FwdBumpMapImageWarpNode::FwdBumpMapImageWarpNode() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace BumpMapWarpWrapperDetail;
    AddFloatProperty(kAttributes, kDisplacementAmount, "0.05", &m_displacementAmount);
    AddFloatProperty(kAttributes, kFalloffRange, "1000", &m_falloffRange);
    AddFloatProperty(kAttributes, kDisplacementXAmount, "1.0f", &m_displacementXAmount);
    AddFloatProperty(kAttributes, kDisplacementYAmount, "1.0f", &m_displacementYAmount);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
    // Unlike the other image effects, the warps move alpha too unless told
    // not to.
    if (FXBase::Property* alpha = FindProperty(kChannelsGroup, "Alpha"))
        alpha->SetValueText("1");
}

FwdBumpMapImageWarpNode::~FwdBumpMapImageWarpNode() = default;

void FwdBumpMapImageWarpNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace BumpMapWarpWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::BumpMapWarpNode& target =
        ChooseEngineNode<Fwd::BumpMapWarpNode>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // The 0 picks the first component, the only one a single float has. Group and name must match
    // the declaration in the constructor, which is why both use the same constants.
    BindPropertyEnvelope(kAttributes, kDisplacementAmount, 0, &target.m_displacementAmount);
    BindPropertyEnvelope(kAttributes, kFalloffRange, 0, &target.m_falloffRange);
    BindPropertyEnvelope(kAttributes, kDisplacementXAmount, 0, &target.m_displacementXAmount);
    BindPropertyEnvelope(kAttributes, kDisplacementYAmount, 0, &target.m_displacementYAmount);
    m_shaderProperty.Apply(target);
}

bool FwdBumpMapImageWarpNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Only the shader property gets an answer of its own here. The four amounts are plain numbers
    // and fall through to the base.
    return WrapperQueries::AnswerShaderClass(query) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
