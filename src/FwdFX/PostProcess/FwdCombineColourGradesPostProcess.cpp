/*
 * Publishes the settings for combining colour grades and passes them to the engine's combine node.
 * The blend amount and maximum range are bound to envelopes, while the two switches are copied as
 * integers and the shader is applied through its own helper. It builds on the modifier base, so
 * that base's update runs first and its query handler is the last one asked.
 */
#include "FwdFX/PostProcess/FwdCombineColourGradesPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace CombineColourGradesWrapperDetail {

constexpr const char* kBlendAmount = "Blend Amount";
constexpr const char* kMaxRange = "Max Range";
constexpr const char* kHdr = "HDR";
constexpr const char* kGreyscaleInputOnly = "Greyscale Input Only";

} // namespace CombineColourGradesWrapperDetail

FwdCombineColourGradesPostProcess::FwdCombineColourGradesPostProcess()
{
    using namespace CombineColourGradesWrapperDetail;
    const char* const group = WrapperQueries::kAttributes;
    // Both floats start at 1, in the default text as in the member initialiser; keep the two equal
    // when changing either.
    AddFloatProperty(group, kBlendAmount, "1", &m_blendAmount);
    AddFloatProperty(group, kMaxRange, "1", &m_maxRange);
    AddIntProperty(group, kHdr, "0", &m_hdr);
    AddIntProperty(group, kGreyscaleInputOnly, "0", &m_greyscaleInputOnly);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdCombineColourGradesPostProcess::~FwdCombineColourGradesPostProcess() = default;

void FwdCombineColourGradesPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace CombineColourGradesWrapperDetail;
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::CombineColourGradesPostProcess& target = ChooseEngineNode<Fwd::CombineColourGradesPostProcess>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    const char* const group = WrapperQueries::kAttributes;
    // Binding goes by group and property name, so these constants must be the ones the constructor
    // registered.
    BindPropertyEnvelope(group, kBlendAmount, 0, &target.m_blendAmount);
    BindPropertyEnvelope(group, kMaxRange, 0, &target.m_maxRange);
    m_shaderProperty.Apply(target);
    // The switches have no envelope: the target keeps the values copied here until the next
    // update.
    target.m_hdr = m_hdr;
    target.m_greyscaleInputOnly = m_greyscaleInputOnly;
}

bool FwdCombineColourGradesPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace CombineColourGradesWrapperDetail;
    // Shader queries are tried first, then the two switches; the floats have no special answer and
    // fall through to the modifier base.
    return WrapperQueries::AnswerShaderClass(query) ||
           WrapperQueries::AnswerSwitch(query, {kHdr, kGreyscaleInputOnly}) || FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
