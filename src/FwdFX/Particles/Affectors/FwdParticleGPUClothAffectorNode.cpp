/*
 * Connects the document's cloth affector to its engine node. Stiffness and dampening travel as
 * envelope bindings, while the shader and the iteration count are copied whenever UpdateEngineNode
 * runs. It declares no life-effect curve, so it needs no Update override to copy one.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUClothAffectorNode.h"

#include <algorithm>

#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::kAttributes;

// The first name is the property declared in the constructor and the last is the engine node's
// envelope; renaming a property means changing it here too.
constexpr EnvelopeBinding kClothBindings[] = {{kAttributes, "Stiffness", 0, "Stiffness"},
                                              {kAttributes, "Dampening", 0, "Dampening"}};

} // namespace

FwdParticleGPUClothAffectorNode::FwdParticleGPUClothAffectorNode()
{
    SetColour(ParticleAffectorWrappers::kNodeColour);
    m_conventions.DeclareShader(*this);
    AddFloatProperty(kAttributes, "Stiffness", "1", &m_stiffness);
    AddFloatProperty(kAttributes, "Dampening", "0.1", &m_dampening);
    AddIntProperty(kAttributes, "Solver Iterations", "20", &m_solverIterations);
    SetName(GetNodeTypeName());
}

FwdParticleGPUClothAffectorNode::~FwdParticleGPUClothAffectorNode() = default;

void FwdParticleGPUClothAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUClothAffectorNode& node = ParticleAffectorWrappers::ChooseAffector(engineNode, m_node);
    BindNamedEnvelopes(*this, node, kClothBindings);
    node.m_activeShader = m_conventions.GetCompiledShader();
    // A negative count becomes 0, so -5 gives 0 and the default 20 passes unchanged; there is no
    // upper limit here.
    node.m_solverIterations = std::max(m_solverIterations, 0);
}

bool FwdParticleGPUClothAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (m_conventions.AnswerQuery(query))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
