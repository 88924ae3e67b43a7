/*
 * Joins a shared block of volume properties with an iteration count and passes both to the melt
 * engine node. m_volume declares and holds the common settings, while this class binds the
 * envelopes and decides when each value goes over.
 */
#include "FwdFX/Meshing/FwdMeshingMeltNode.h"

#include "FXBase/Document/Event.h"

namespace Halvenmark::FwdFX {

FwdMeshingMeltNode::FwdMeshingMeltNode()
{
    // The block is declared in two calls so that "Iterations" falls between its leading properties
    // and its shader.
    m_volume.DeclareLeading(*this);
    AddFloatProperty(kAttributes, "Iterations", "0.0", &m_iterations);
    m_volume.DeclareShader(*this);
    FinishConstruction(GetNodeTypeName());
}

void FwdMeshingMeltNode::Update(const FXBase::UpdateContext& context)
{
    MeshingWrapper::Update(context);
    m_volume.CopyColour(m_node);
}

void FwdMeshingMeltNode::HandleEvent(FXBase::Event* event)
{
    UpdateEnvelopes(0.0f, 0.0f);
    // GPU data is released before the base handles the event. A null event skips the release but
    // is still passed on.
    if (event && event->GetType() == FXBase::Event::kOutOfRange)
        Target(GetEffectiveEngineNode()).ReleaseGPUData();
    MeshingWrapper::HandleEvent(event);
}

void FwdMeshingMeltNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Fwd::MeshingMeltNode& target = BeginEngineUpdate(engineNode);
    BindAttributeEnvelope("CSG Blend Weight", target.m_csgBlendWeight);
    BindAttributeEnvelope("Distance Offset", target.m_distanceOffset);
    BindAttributeEnvelope("Shell Thickness", target.m_shellThickness);
    BindAttributeEnvelope("Iterations", target.m_iterations);
    target.m_gridWidth = m_volume.GridWidth();
    target.m_gridHeight = m_volume.GridHeight();
    target.m_gridDepth = m_volume.GridDepth();
    m_volume.ApplyCommon(target);
    target.m_fillMode = m_volume.FillMode();
    target.m_shader = m_volume.Shader();
    FinishEngineUpdate(target);
}

} // namespace Halvenmark::FwdFX
