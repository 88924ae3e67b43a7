/*
 * Offers the pixellate effect's resolution, colour quantisation and CRT switch as properties and
 * transfers them to the engine node. Resolution and steps are bound as envelopes, while the
 * quantisation mode and the CRT switch are copied as integers on each update. QueryProperty
 * handles the properties declared here and the widgets of the channels group, then leaves the rest
 * to the base.
 */
#include "FwdFX/PostProcess/FwdPixellatePostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

constexpr const char* kResolution = "Resolution";
constexpr const char* kQuantisation = "Colour Quantisation";
constexpr const char* kSteps = "Colour Quantisation Steps";
constexpr const char* kCrt = "CRT Emulation";

// The chosen number is stored in m_quantisationValue and copied unchanged to the engine; 0 also
// serves QueryProperty as the sign that quantisation is off.
constexpr WrapperQueries::Option kQuantisationModes[] = {{0, "None"}, {1, "Step"}, {2, "Step + Dither"}};
constexpr WrapperQueries::ChoiceProperty kPixellateChoices[] = {{kQuantisation, kQuantisationModes}};

} // namespace

FwdPixellatePostProcess::FwdPixellatePostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    SetNodeShape(kNodeShape);
    AddFloatProperty(WrapperQueries::kAttributes, kResolution, "128", &m_resolutionValue);
    AddIntProperty(WrapperQueries::kAttributes, kQuantisation, "1", &m_quantisationValue);
    AddFloatProperty(WrapperQueries::kAttributes, kSteps, "32", &m_stepsValue);
    AddIntProperty(WrapperQueries::kAttributes, kCrt, "0", &m_crtValue);
    SetName(kTypeName);
}

FwdPixellatePostProcess::~FwdPixellatePostProcess() = default;

void FwdPixellatePostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::BasePostProcessNode& target = FwdBaseModifier::ChooseEngineNode<Fwd::BasePostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // Cleared before the type test, so any chosen post-process node loses a shader set earlier,
    // not just a pixellate node.
    target.m_shader = nullptr;
    // Another kind of post-process node has none of these settings.
    auto* pixellate = dynamic_cast<Fwd::PixellatePostProcess*>(&target);
    if (!pixellate)
        return;
    BindPropertyEnvelope(WrapperQueries::kAttributes, kResolution, 0, &pixellate->m_resolution);
    BindPropertyEnvelope(WrapperQueries::kAttributes, kSteps, 0, &pixellate->m_quantisationSteps);
    pixellate->m_quantisationMode = m_quantisationValue;
    pixellate->m_crtEmulation = m_crtValue;
}

bool FwdPixellatePostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    if (WrapperQueries::AnswerChoice(query, kPixellateChoices) ||
        WrapperQueries::AnswerWidget(query, FXBase::kWidgetNumber, {kSteps}) ||
        WrapperQueries::AnswerSwitch(query, {kCrt}))
        return true;
    // The property pointer is tested before InGroup dereferences it, so a widget query without a
    // property falls through. Members of the channels group are shown as switches.
    if (query.m_kind == FXBase::kQueryWidget && query.m_property &&
        WrapperQueries::InGroup(*query.m_property, kChannelsGroup))
    {
        query.m_widget = WrapperQueries::kWidgetSwitch;
        return true;
    }
    // With mode 0 the flag becomes false; with 1 or 2 it becomes true. The query counts as
    // answered either way, so the base does not get to change it.
    if (query.m_kind == FXBase::kQueryFlag12 && WrapperQueries::NameOf(query) == kSteps)
    {
        // The steps mean nothing without quantisation.
        query.m_kind12Flag = m_quantisationValue != 0;
        return true;
    }
    return FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
