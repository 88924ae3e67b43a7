#include "FwdFX/Fields/FwdFieldRootNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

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
    AddIntProperty(kAttributes, "Width", "256", &m_width);
    AddIntProperty(kAttributes, "Height", "256", &m_height);
    AddIntProperty(kAttributes, "Depth", "1", &m_depth);
    AddFloatProperty(kAttributes, "Colour Fade", "1", &m_colourFade);
    AddFloatProperty(kAttributes, "Velocity Dampening", "0.5", &m_velocityDampening);
    AddFloatProperty(kAttributes, "Temperature Fade", "1", &m_temperatureFade);
    AddFloatProperty(kAttributes, "Updraft Velocity", "1", &m_updraftVelocity);
    AddIntProperty(kAttributes, "Lock Update Rate", "0", &m_lockUpdateRate);
    AddFloatProperty(kAttributes, "Locked Update Framerate", "60", &m_lockedUpdateFramerate);
    AddIntProperty(kAttributes, "Wrap Update At Edges", "1", &m_wrapUpdateAtEdges);
    AddIntProperty(kAttributes, "Clear Every Frame", "0", &m_clearEveryFrame);
    AddIntProperty(kAttributes, "Visualise Field", "0", &m_visualiseField);
    AddIntProperty(kAttributes, "Density Field Mode", "0", &m_densityFieldMode);
    AddIntProperty(kAttributes, "Upres Density Field", "0", &m_upresDensityField);
    AddResourceProperty(kAttributes, "Solver Shader", "0", &m_solverShader);
    SetName(GetNodeTypeName());
}

FwdFieldRootNode::~FwdFieldRootNode() = default;

void FwdFieldRootNode::HandleEvent(FXBase::Event* event)
{
    UpdateEnvelopes(0.0f, 0.0f);
    Fwd::FieldNode& node = FwdBaseModifier::ChooseEngineNode(GetEffectiveEngineNode(), m_node);
    FieldWrappers::ApplyRootEvent(event, node, node.m_resetPending);
    FwdBaseNode::HandleEvent(event);
}

void FwdFieldRootNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    Fwd::FieldNode& node = BeginEngineUpdate(engineNode);
    // Sizes go on as typed: the engine clamps them to what a 2D or a 3D
    // field can hold.
    node.m_gridWidth = m_width;
    node.m_gridHeight = m_height;
    node.m_gridDepth = m_depth;
    node.m_clearEveryFrame = m_clearEveryFrame;
    node.m_visualiseField = m_visualiseField;
    node.m_lockUpdateRate = m_lockUpdateRate;
    node.m_wrapAtEdges = m_wrapUpdateAtEdges;
    node.m_densityFieldMode = m_densityFieldMode;
    node.m_upresDensityField = m_upresDensityField;
    FieldWrappers::SetSolverEffects(node.m_solver2D, node.m_solver3D, FieldWrappers::CompiledEffect(m_solverShader));
    BindPropertyEnvelope(kAttributes, "Colour Fade", 0, &node.m_colourFade);
    BindPropertyEnvelope(kAttributes, "Velocity Dampening", 0, &node.m_velocityDampening);
    BindPropertyEnvelope(kAttributes, "Locked Update Framerate", 0, &node.m_lockedUpdateFramerate);
    BindPropertyEnvelope(kAttributes, "Temperature Fade", 0, &node.m_temperatureCoolingRate);
    BindPropertyEnvelope(kAttributes, "Updraft Velocity", 0, &node.m_updraftVelocity);
}

bool FwdFieldRootNode::AcceptsChildType(uint32_t typeId)
{
    return FieldWrappers::AcceptsFieldChild(typeId, FieldWrappers::FieldRootChildPrimes());
}

bool FwdFieldRootNode::AnswerFieldQuery(FXBase::PropertyQuery& query)
{
    // The temperature settings mean something only while the density grid
    // carries temperatures.
    const bool temperatures = m_densityFieldMode == Fwd::FieldNode::kDensitiesAndTemperatures;
    return WrapperQueries::AnswerChoice(query, kFieldRootChoices) ||
           WrapperQueries::AnswerSwitch(query, {"Clear Every Frame", "Visualise Field", "Lock Update Rate",
                                                "Wrap Update At Edges", "Upres Density Field"}) ||
           FieldWrappers::AnswerEnabled(query, {"Locked Update Framerate"}, m_lockUpdateRate != 0) ||
           FieldWrappers::AnswerEnabled(query, {"Temperature Fade", "Updraft Velocity"}, temperatures);
}

} // namespace Halvenmark::FwdFX
