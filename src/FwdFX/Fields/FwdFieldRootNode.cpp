/*
 * Declares the settings of the fluid-capable field root and passes them to its engine node. The
 * grid and update settings come from the base wrapper's helpers, in the constructor, in
 * UpdateEngineNode and in the query method alike; the fades, density mode and solver shader are
 * handled here. The density mode also decides whether the temperature settings are reported as
 * enabled.
 */
#include "FwdFX/Fields/FwdFieldRootNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

// The values are the engine's own constants, so UpdateEngineNode can assign the stored number
// without translating it.
constexpr WrapperQueries::Option kFieldRootDensityModes[] = {
    {Fwd::FieldNode::kColours, "Colours"},
    {Fwd::FieldNode::kDensities, "Densities"},
    {Fwd::FieldNode::kDensitiesAndTemperatures, "Densities and Temperatures"},
};

constexpr WrapperQueries::ChoiceProperty kFieldRootChoices[] = {{"Density Field Mode", kFieldRootDensityModes}};

} // namespace

FwdFieldRootNode::FwdFieldRootNode()
{
    using FieldWrappers::kAttributes;
    DeclareGridSize();
    AddFloatProperty(kAttributes, "Colour Fade", "1", &m_colourFade);
    AddFloatProperty(kAttributes, "Velocity Dampening", "0.5", &m_velocityDampening);
    AddFloatProperty(kAttributes, "Temperature Fade", "1", &m_temperatureFade);
    AddFloatProperty(kAttributes, "Updraft Velocity", "1", &m_updraftVelocity);
    DeclareUpdateSettings();
    AddIntProperty(kAttributes, "Density Field Mode", "0", &m_densityFieldMode);
    AddIntProperty(kAttributes, "Upres Density Field", "0", &m_upresDensityField);
    AddResourceProperty(kAttributes, "Solver Shader", "0", &m_solverShader);
    SetName(GetNodeTypeName());
}

FwdFieldRootNode::~FwdFieldRootNode() = default;

void FwdFieldRootNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    Fwd::FieldNode& node = BeginEngineUpdate(engineNode);
    CopyGridAndUpdateSettings(node);
    node.m_densityFieldMode = m_densityFieldMode;
    node.m_upresDensityField = m_upresDensityField;
    // Called even when "Solver Shader" is empty, since a null effect puts each solver's built-in
    // one back. Skipping the call would leave an earlier replacement in place.
    FieldWrappers::SetSolverEffects(node.m_solver2D, node.m_solver3D, FieldWrappers::CompiledEffect(m_solverShader));
    BindPropertyEnvelope(kAttributes, "Colour Fade", 0, &node.m_colourFade);
    BindPropertyEnvelope(kAttributes, "Velocity Dampening", 0, &node.m_velocityDampening);
    // The constructor does not add this name itself; it relies on the base wrapper's declarations
    // to supply it.
    BindPropertyEnvelope(kAttributes, "Locked Update Framerate", 0, &node.m_lockedUpdateFramerate);
    BindPropertyEnvelope(kAttributes, "Temperature Fade", 0, &node.m_temperatureCoolingRate);
    BindPropertyEnvelope(kAttributes, "Updraft Velocity", 0, &node.m_updraftVelocity);
}

bool FwdFieldRootNode::AcceptsChildType(uint32_t typeId)
{
    // The accepted families live in FieldRootChildPrimes, so a new kind of child is admitted
    // there, not here.
    return FieldWrappers::AcceptsFieldChild(typeId, FieldWrappers::FieldRootChildPrimes());
}

bool FwdFieldRootNode::AnswerFieldQuery(FXBase::PropertyQuery& query)
{
    // The temperature settings mean something only while the density grid
    // carries temperatures.
    const bool temperatures = m_densityFieldMode == Fwd::FieldNode::kDensitiesAndTemperatures;
    // With the mode at kColours or kDensities the flag is false, and both temperature properties
    // are answered as disabled. Their envelopes stay bound in UpdateEngineNode either way.
    return WrapperQueries::AnswerChoice(query, kFieldRootChoices) ||
           AnswerUpdateSettingsQuery(query) || WrapperQueries::AnswerSwitch(query, {"Upres Density Field"}) ||
           FieldWrappers::AnswerEnabled(query, {"Temperature Fade", "Updraft Velocity"}, temperatures);
}

} // namespace Halvenmark::FwdFX
