/*
 * Puts the document settings of a reaction-diffusion primitive onto its engine node and decides
 * when the simulation starts over. The shared volume block declares and holds the grid, fill mode,
 * shader and colour; seed, smoothing and growth are held here. UpdateEngineNode writes these
 * settings to the node that BeginEngineUpdate picks and closes with FinishEngineUpdate, while
 * Update carries the colour over separately. HandleEvent looks at the event first and then passes
 * it to the base.
 */
#include "FwdFX/Meshing/FwdMeshingReactionDiffusionNode.h"

#include "FXBase/Document/Event.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdMeshingReactionDiffusionNode::FwdMeshingReactionDiffusionNode()
{
    // The volume block declares in two steps, so the three properties below fall between its
    // leading ones and its shader.
    m_volume.DeclareLeading(*this);
    AddIntProperty(kAttributes, "Initialisation Seed", "0", &m_initialisationSeed);
    AddIntProperty(kAttributes, "Smoothen", "0", &m_smoothen);
    AddFloatProperty(kAttributes, "Growth Pattern", "0.0", &m_growthPattern);
    m_volume.DeclareShader(*this);
    FinishConstruction(GetNodeTypeName());
}

void FwdMeshingReactionDiffusionNode::Update(const FXBase::UpdateContext& context)
{
    MeshingWrapper::Update(context);
    // The colour goes to the wrapper's own node on each update; UpdateEngineNode does not copy it
    // by name.
    m_volume.CopyColour(m_node);
}

void FwdMeshingReactionDiffusionNode::HandleEvent(FXBase::Event* event)
{
    UpdateEnvelopes(0.0f, 0.0f);
    // The node an instance or player swapped in, when it is of this class.
    Fwd::MeshingReactionDiffusionNode& engine = Target(GetEffectiveEngineNode());
    if (event)
    {
        switch (event->GetType())
        {
        case FXBase::Event::kTime:
            // A time of 0.0005 restarts the simulation and 0.001 does not. There is no memory of
            // the last time, so each event inside this window restarts it again.
            if (event->GetTime() < 0.001)
                engine.RestartSimulation();
            break;
        case FXBase::Event::kOutOfRange:
            // Leaving the range also gives up the GPU data, whereas a state reset only restarts.
            engine.ReleaseGPUData();
            engine.RestartSimulation();
            break;
        case FXBase::Event::kResetState:
            engine.RestartSimulation();
            break;
        default:
            break;
        }
    }
    MeshingWrapper::HandleEvent(event);
}

void FwdMeshingReactionDiffusionNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Fwd::MeshingReactionDiffusionNode& target = BeginEngineUpdate(engineNode);
    // These four are bound as envelopes so that they can animate; the grid sizes, seed and
    // smoothing below are plain values copied at each call.
    BindAttributeEnvelope("CSG Blend Weight", target.m_csgBlendWeight);
    BindAttributeEnvelope("Distance Offset", target.m_distanceOffset);
    BindAttributeEnvelope("Shell Thickness", target.m_shellThickness);
    BindAttributeEnvelope("Growth Pattern", target.m_growthPattern);
    target.m_gridWidth = m_volume.GridWidth();
    target.m_gridHeight = m_volume.GridHeight();
    target.m_gridDepth = m_volume.GridDepth();
    m_volume.ApplyCommon(target);
    target.m_fillMode = m_volume.FillMode();
    target.m_shader = m_volume.Shader();
    target.m_initialisationSeed = m_initialisationSeed;
    target.m_smoothen = m_smoothen;
    FinishEngineUpdate(target);
}

bool FwdMeshingReactionDiffusionNode::QueryOwnProperty(FXBase::PropertyQuery& query)
{
    if (m_volume.Query(query))
        return true;
    if (query.m_kind == FXBase::kQueryWidget && WrapperQueries::NameOf(query) == "Smoothen")
    {
        query.m_widget = WrapperQueries::kWidgetSwitch;
        return true;
    }
    return false;
}

} // namespace Halvenmark::FwdFX
