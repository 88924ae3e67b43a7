/*
 * Declares one smoothing setting and, on each engine update, binds it as an envelope on the node
 * that Target returns.
 */
#include "FwdFX/Particles/Core/FwdParticleBoundingBoxNode.h"

#include "FwdFX/Particles/Shading/ParticleShadingWrapperSupport.h"

namespace Halvenmark::FwdFX {

FwdParticleBoundingBoxNode::FwdParticleBoundingBoxNode()
{
    // UpdateEngineNode refers to the property by this name; rename both together.
    AddFloatProperty(ParticleShadingWrappers::kAttributes, "Smoothing Amount", "0", &m_smoothingAmount);
    SetName(GetNodeTypeName());
}

FwdParticleBoundingBoxNode::~FwdParticleBoundingBoxNode() = default;

void FwdParticleBoundingBoxNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleBoundingBoxNode& node = Target(engineNode);
    ParticleShadingWrappers::BindEnvelopes(*this, node, {"Smoothing Amount"});
}

} // namespace Halvenmark::FwdFX
