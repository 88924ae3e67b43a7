/*
 * Connects a cube lookup-table resource, its working colour space and an optional shader to a LUT
 * engine node. The constructor declares the properties, and UpdateEngineNode pushes the members
 * they fill as plain assignments, with no envelopes bound here. QueryProperty says which resource
 * class fits the table slot and which options the colour space offers.
 */
#include "FwdFX/PostProcess/FwdColourLUTPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Resources/CubeLUTSource.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace ColourLUTWrapperDetail {

constexpr const char* kCubeLUT = "Cube LUT";
constexpr const char* kWorkingSpace = "LUT Working Colour Space";
constexpr WrapperQueries::Option kWorkingSpaces[] = {{0, "Gamma 2.2"}, {1, "Linear"}};
// The option number is what m_workingSpace holds and what is copied unchanged to the engine:
// picking "Linear" sends 1, and the default "0" is "Gamma 2.2".
constexpr WrapperQueries::ChoiceProperty kColourLUTChoices[] = {{kWorkingSpace, kWorkingSpaces}};

} // namespace ColourLUTWrapperDetail

FwdColourLUTPostProcess::FwdColourLUTPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace ColourLUTWrapperDetail;
    SetNodeShape(kNodeShape);
    AddResourceProperty(WrapperQueries::kAttributes, kCubeLUT, "0", &m_cubeLUT);
    AddIntProperty(WrapperQueries::kAttributes, kWorkingSpace, "0", &m_workingSpace);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdColourLUTPostProcess::~FwdColourLUTPostProcess() = default;

void FwdColourLUTPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // The base class is requested here, so a post-process node of another kind still receives the
    // shader below.
    Fwd::BasePostProcessNode& target = FwdBaseModifier::ChooseEngineNode<Fwd::BasePostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    m_shaderProperty.Apply(target);
    // Another kind of post-process node has no table.
    if (auto* lut = dynamic_cast<Fwd::ColourLUTPostProcess*>(&target))
    {
        lut->m_lookupTable = CubeLUTOf(m_cubeLUT);
        lut->m_workingColourSpace = m_workingSpace;
    }
}

bool FwdColourLUTPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace ColourLUTWrapperDetail;
    if (query.m_kind == FXBase::kQueryResourceClasses && WrapperQueries::NameOf(query) == kCubeLUT)
    {
        // Only the table slot is answered here; returning true keeps the base from being asked as
        // well.
        query.m_resourceClassIds.push_back(CubeLUTSource::kClassId);
        return true;
    }
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerChoice(query, kColourLUTChoices) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
