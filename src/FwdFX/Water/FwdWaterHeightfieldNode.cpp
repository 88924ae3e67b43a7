/*
 * Exposes a water heightfield's shaders, image, colour and simulation settings as document
 * properties and writes them to the engine node that the wrapper owns. The constructor ties each
 * property to a field; UpdateEngineNode passes resources and colour on as values and binds the
 * scalar settings as envelopes. A property change evaluates the envelopes before the base handles
 * it.
 */
#include "FwdFX/Water/FwdWaterHeightfieldNode.h"

#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdWaterHeightfieldNode::FwdWaterHeightfieldNode()
{
    using WrapperQueries::kAttributes;
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Solver Shader", "0", &m_solverShader);
    AddResourceProperty(kAttributes, "Colour Image", "0", &m_colourImage);
    // One property fills all four floats of m_colour, so its default text has four parts.
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(kAttributes, "Simulation Speed", "1", &m_simulationSpeed);
    AddFloatProperty(kAttributes, "Base Speed", "1", &m_baseSpeed);
    AddFloatProperty(kAttributes, "Base Length", "1", &m_baseLength);
    AddFloatProperty(kAttributes, "Velocity Dampening", "0", &m_velocityDampening);
    AddFloatProperty(kAttributes, "Normal Z Scale", "1", &m_normalZScale);
    AddFloatProperty(kAttributes, "Normal Displacement", "0.01", &m_normalDisplacement);
    SetName(kTypeName);
}

FwdWaterHeightfieldNode::~FwdWaterHeightfieldNode() = default;

bool FwdWaterHeightfieldNode::Initialise()
{
    // The surface is drawn whatever the base made of its initialisation.
    (void)FwdBaseNode::Initialise();
    return true;
}

void FwdWaterHeightfieldNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using WrapperQueries::kAttributes;
    FwdBaseNode::UpdateEngineNode(engineNode);
    // The settings go to the wrapper's own node whatever engineNode is; the argument is only
    // handed to the base.
    Fwd::WaterHeightfieldNode& node = m_node;
    node.m_currentShader = ParticleRendererWrappers::CompiledShader(m_shader);
    // The solver has an effect of its own, separate from the shader that draws the surface.
    node.m_solver.m_effect = ParticleRendererWrappers::CompiledShader(m_solverShader);
    node.m_colourImage = ParticleRendererWrappers::TextureOf(m_colourImage);
    // Copied, not bound, so a colour change reaches the engine with the next update.
    node.m_colour = Core::Vector4(m_colour[0], m_colour[1], m_colour[2], m_colour[3]);
    BindPropertyEnvelope(kAttributes, "Simulation Speed", 0, &node.m_simulationSpeed);
    BindPropertyEnvelope(kAttributes, "Base Speed", 0, &node.m_baseSpeed);
    BindPropertyEnvelope(kAttributes, "Base Length", 0, &node.m_baseLength);
    BindPropertyEnvelope(kAttributes, "Velocity Dampening", 0, &node.m_velocityDampening);
    BindPropertyEnvelope(kAttributes, "Normal Z Scale", 0, &node.m_zScale);
    BindPropertyEnvelope(kAttributes, "Normal Displacement", 0, &node.m_normalDisplacement);
}

void FwdWaterHeightfieldNode::OnPropertyChanged(FXBase::Property* property)
{
    // Runs for every property, since the argument is not examined here.
    UpdateEnvelopes(0.0f, 0.0f);
    FwdBaseNode::OnPropertyChanged(property);
}

} // namespace Halvenmark::FwdFX
