/*
 * Passes two effects and a bounce count from the document to a ray tracing node. The update works
 * in two stages: what every post-process node has is set first, then what only the ray tracer has.
 */
#include "FwdFX/GlobalIllumination/FwdRayTracer.h"


#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

using WrapperQueries::kAttributes;

FwdRayTracer::FwdRayTracer()
{
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Grid Shader", "0", &m_gridShader);
    AddIntProperty(kAttributes, "Num Bounces", "0", &m_numBounces);
    SetName(kTypeName);
    SetColour(kNodeColour);
}

FwdRayTracer::~FwdRayTracer() = default;

void FwdRayTracer::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // The base type is asked for on purpose, so a different post-process node can be the target
    // and still get its main effect.
    Fwd::BasePostProcessNode& target =
        ChooseEngineNode<Fwd::BasePostProcessNode>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    target.m_shader = ShaderInstanceOf(m_shader);
    // Another kind of post-process node handed in has no grid or bounces.
    if (auto* raytracer = dynamic_cast<Fwd::RaytracerNode*>(&target))
    {
        raytracer->m_gridShader = ShaderInstanceOf(m_gridShader);
        raytracer->m_numBounces = Fwd::RaytracerNode::HeldBounceCount(m_numBounces);
    }
}

bool FwdRayTracer::QueryProperty(FXBase::PropertyQuery& query)
{
    // Two properties take a shader here, so both are named for the shared answer.
    if (WrapperQueries::AnswerShaderClassOf(query, {"Shader", "Grid Shader"}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
