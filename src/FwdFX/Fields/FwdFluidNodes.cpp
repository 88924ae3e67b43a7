/*
 * Connects two fluid wrappers to their engine nodes: a self-contained 2D fluid and an affector
 * that steps a field root's velocities. Both declare properties in the constructor, then bind the
 * float settings as envelopes and resolve shaders in UpdateEngineNode. They differ in their
 * target: the 2D fluid fills its own node, while the affector lets ChooseEngineNode decide.
 * Property queries go to the shared field answers first and to the base class after that.
 */
#include "FwdFX/Fields/FwdFluidNodes.h"

#include <algorithm>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Fields/FieldAffectorNode.h"
#include "FwdFX/Fields/FieldWrapperSupport.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// ---- Fluid 2D ---------------------------------------------------------------------------

FwdFluid2DNode::FwdFluid2DNode()
{
    using FieldWrappers::kAttributes;
    SetColour(FieldWrappers::kNodeColour);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Solver Shader", "0", &m_solverShader);
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(kAttributes, "Simulation Speed", "1", &m_simulationSpeed);
    AddFloatProperty(kAttributes, "Velocity Scale", "1", &m_velocityScale);
    AddFloatProperty(kAttributes, "Random Velocity Scale", "1", &m_randomVelocityScale);
    SetName(kTypeName);
}

FwdFluid2DNode::~FwdFluid2DNode() = default;

// Reports success whatever the base returns, so callers cannot learn of a base failure from this
// result.
bool FwdFluid2DNode::Initialise()
{
    (void)FwdBaseNode::Initialise();
    return true;
}

void FwdFluid2DNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    FwdBaseNode::UpdateEngineNode(engineNode);
    // The parameter goes to the base call only; the writes below land in m_node.
    Fwd::Fluid2DNode& node = m_node;
    BindPropertyEnvelope(kAttributes, "Simulation Speed", 0, &node.m_simulationSpeed);
    BindPropertyEnvelope(kAttributes, "Velocity Scale", 0, &node.m_velocityScale);
    BindPropertyEnvelope(kAttributes, "Random Velocity Scale", 0, &node.m_randomVelocityScale);
    // The colour is a snapshot of the member array, not a binding, so it changes in the engine
    // only when this method runs.
    node.m_colour = Core::Vector4(m_colour[0], m_colour[1], m_colour[2], m_colour[3]);
    // An empty solver shader puts the solver's built-in effect back; an
    // empty render shader leaves null, which the node reads as its own.
    Fwd::BaseShader* solverEffect = FieldWrappers::CompiledEffect(m_solverShader);
    node.m_solver.m_shader = solverEffect ? solverEffect : node.m_solver.m_defaultShader.Get();
    node.m_currentShader = FieldWrappers::CompiledEffect(m_shader);
}

bool FwdFluid2DNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return FieldWrappers::AnswerCommonQuery(query) || FwdBaseNode::QueryProperty(query);
}

void FwdFluid2DNode::OnPropertyChanged(FXBase::Property* property)
{
    // Has to come before the base call. The colour is copied from m_colour, so filling the node
    // first could pass on a value that its envelope had not yet brought up to date.
    UpdateEnvelopes(0.0f, 0.0f);
    FwdBaseNode::OnPropertyChanged(property);
}

// ---- Fluid affector ---------------------------------------------------------------------

FwdFluidAffectorNode::FwdFluidAffectorNode()
{
    using FieldWrappers::kAttributes;
    SetColour(FieldWrappers::kNodeColour);
    AddFloatProperty(kAttributes, "Simulation Speed", "1", &m_simulationSpeed);
    AddFloatProperty(kAttributes, "Vorticity Confinement Scale", "0", &m_vorticityConfinementScale);
    AddFloatProperty(kAttributes, "Diffusion Amount", "0", &m_diffusionAmount);
    AddFloatProperty(kAttributes, "Velocity Dampening", "0", &m_velocityDampening);
    // The text "20" must stay in step with kDefaultSolverIterations, which initialises the member
    // in the header.
    AddIntProperty(kAttributes, "Solver Iterations", "20", &m_solverIterations);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(kTypeName);
}

FwdFluidAffectorNode::~FwdFluidAffectorNode() = default;

void FwdFluidAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    FwdBaseNode::UpdateEngineNode(engineNode);
    // The node passed in, the field affector type id and the wrapper's own m_node all go into the
    // choice. The settings below must be written to the returned reference, as m_node may not be
    // the node in use.
    Fwd::FieldFluidAffectorNode& node =
        FwdBaseModifier::ChooseEngineNode(engineNode, Fwd::FieldAffectorNode::m_nodeTypeId, m_node);
    BindPropertyEnvelope(kAttributes, "Simulation Speed", 0, &node.m_simulationSpeed);
    BindPropertyEnvelope(kAttributes, "Vorticity Confinement Scale", 0, &node.m_vorticityConfinement);
    BindPropertyEnvelope(kAttributes, "Diffusion Amount", 0, &node.m_diffusionAmount);
    BindPropertyEnvelope(kAttributes, "Velocity Dampening", 0, &node.m_velocityDampening);
    // An empty shader puts each solver's built-in effect back.
    FieldWrappers::SetSolverEffects(node.m_solver2D, node.m_solver3D, FieldWrappers::CompiledEffect(m_shader));
    // Only the engine's copy is limited: 800 becomes 500, -3 becomes 0, and m_solverIterations
    // keeps what was entered.
    node.m_solverIterations = std::clamp(m_solverIterations, 0, kMaxSolverIterations);
}

bool FwdFluidAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return FieldWrappers::AnswerCommonQuery(query) || FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
