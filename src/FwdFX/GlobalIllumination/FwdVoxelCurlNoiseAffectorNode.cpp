/*
 * Publishes the shader and four float settings of the curl noise effect as document properties and
 * carries them to the engine node. The constructor ties each property to a field; UpdateEngineNode
 * lets the base class run first, then assigns the shader directly and binds the floats as
 * envelopes under the same property names.
 */
#include "FwdFX/GlobalIllumination/FwdVoxelCurlNoiseAffectorNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

using WrapperQueries::kAttributes;

FwdVoxelCurlNoiseAffectorNode::FwdVoxelCurlNoiseAffectorNode()
{
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    // The default strings repeat the field initialisers in the header, so a changed default has to
    // be changed in both places.
    AddFloatProperty(kAttributes, "Fluid Simulation Speed", "1", &m_simulationSpeed);
    AddFloatProperty(kAttributes, "Curl Noise Amount", "10.0", &m_curlNoiseAmount);
    AddFloatProperty(kAttributes, "Noise Size", "1.0", &m_noiseSize);
    AddFloatProperty(kAttributes, "Radius", "1000.0", &m_radius);
    SetName(kTypeName);
    SetColour(kNodeColour);
}

FwdVoxelCurlNoiseAffectorNode::~FwdVoxelCurlNoiseAffectorNode() = default;

void FwdVoxelCurlNoiseAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::VoxelCurlNoiseAffectorNode& node = Target(engineNode);
    node.m_shader = ShaderInstanceOf(m_shader);
    BindPropertyEnvelope(kAttributes, "Fluid Simulation Speed", 0, &node.m_simulationSpeed);
    BindPropertyEnvelope(kAttributes, "Curl Noise Amount", 0, &node.m_curlNoiseAmount);
    BindPropertyEnvelope(kAttributes, "Noise Size", 0, &node.m_noiseSize);
    BindPropertyEnvelope(kAttributes, "Radius", 0, &node.m_radius);
}

bool FwdVoxelCurlNoiseAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The base class is asked only when the shader query was not answered here.
    return WrapperQueries::AnswerShaderClass(query) || FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
