/*
 * Holds what the dilate and erode wrappers share: the property declarations, the update of the
 * engine node and the answers to property queries. The two derived classes own the engine node and
 * pass their type name in; this base reaches the node through a reference. An update binds the
 * iterations to an envelope and copies the mode as a plain value.
 */
#include "FwdFX/PostProcess/FwdMorphologyPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace MorphologyWrapperDetail {

// The diagonal shape (3) has a technique but no entry.
constexpr WrapperQueries::Option kModes[] = {
    {0, "Horizontal+Vertical"},
    {1, "Horizontal"},
    {2, "Vertical"},
    {4, "Cross"},
};
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{FwdMorphologyPostProcessNode::kMode, kModes}};

} // namespace MorphologyWrapperDetail

// The base is constructed before the derived class's members, so `engine` refers to a node that
// does not exist yet: it may be stored here, but not read or written.
FwdMorphologyPostProcessNode::FwdMorphologyPostProcessNode(const char* typeName,
                                                           Fwd::MorphologyPostProcessNode& engine)
    : FwdBaseVideoProcessingNode(typeName, false, false, false)
    , m_engine(engine)
{
    const char* const group = WrapperQueries::kAttributes;
    AddFloatProperty(group, kIterations, "1", &m_iterations);
    AddIntProperty(group, kMode, "0", &m_mode);
    SetName(typeName);
}

FwdMorphologyPostProcessNode::~FwdMorphologyPostProcessNode() = default;

void FwdMorphologyPostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::MorphologyPostProcessNode& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_engine);
    BindPropertyEnvelope(WrapperQueries::kAttributes, kIterations, 0, &target.m_iterations);
    target.m_mode = m_mode;
}

bool FwdMorphologyPostProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerChoice(query, MorphologyWrapperDetail::kChoices) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
