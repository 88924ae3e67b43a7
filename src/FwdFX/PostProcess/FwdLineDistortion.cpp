/*
 * Presents the engine's line distortion effect as a document modifier. The constructor declares a
 * replaceable shader and six float properties, and UpdateEngineNode binds those floats to the
 * engine's envelopes and applies the shader. No float is copied directly, so the binding by name
 * is what links each property to the effect.
 */
#include "FwdFX/PostProcess/FwdLineDistortion.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace LineDistortionWrapperDetail {

using WrapperQueries::kAttributes;

// Registration and binding both use these constants, which keeps the two spellings in step; a
// mismatch between them would compile unnoticed.
constexpr const char* kAmount = "Amount";
constexpr const char* kRotation = "Rotation";
constexpr const char* kSparseness = "Sparseness";
constexpr const char* kThreshold = "Threshold";
constexpr const char* kLineWaveAmount = "Line Wave Amount";
constexpr const char* kLineWidth = "Line Width";

} // namespace LineDistortionWrapperDetail

FwdLineDistortion::FwdLineDistortion()
{
    using namespace LineDistortionWrapperDetail;
    SetNodeShape(kNodeShape);
    // Declare registers the shader property on this node and pairs with the Apply call in
    // UpdateEngineNode.
    m_shaderProperty.Declare(*this);
    AddFloatProperty(kAttributes, kAmount, "1", &m_amount);
    AddFloatProperty(kAttributes, kRotation, "0", &m_rotation);
    AddFloatProperty(kAttributes, kSparseness, "1", &m_sparseness);
    AddFloatProperty(kAttributes, kThreshold, "0", &m_threshold);
    AddFloatProperty(kAttributes, kLineWaveAmount, "1", &m_lineWaveAmount);
    AddFloatProperty(kAttributes, kLineWidth, "1", &m_lineWidth);
    SetName(kTypeName);
}

FwdLineDistortion::~FwdLineDistortion() = default;

void FwdLineDistortion::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace LineDistortionWrapperDetail;
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // Either the passed node or m_node, so both the bindings and the shader go to target.
    Fwd::LineDistortPostProcess& target =
        ChooseEngineNode<Fwd::LineDistortPostProcess>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    BindPropertyEnvelope(kAttributes, kAmount, 0, &target.m_amount);
    BindPropertyEnvelope(kAttributes, kRotation, 0, &target.m_rotation);
    BindPropertyEnvelope(kAttributes, kSparseness, 0, &target.m_sparseness);
    BindPropertyEnvelope(kAttributes, kThreshold, 0, &target.m_threshold);
    BindPropertyEnvelope(kAttributes, kLineWaveAmount, 0, &target.m_lineWaveAmount);
    BindPropertyEnvelope(kAttributes, kLineWidth, 0, &target.m_lineWidth);
    m_shaderProperty.Apply(target);
}

bool FwdLineDistortion::QueryProperty(FXBase::PropertyQuery& query)
{
    // Only the shader needs an answer of its own here; queries about the floats go to the base.
    return WrapperQueries::AnswerShaderClass(query) || FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
