/*
 * Carries the settings of the fractal and cellular noise solids from document properties to their
 * engine nodes. Both wrappers declare their properties first and close with FinishConstruction,
 * and both bind their floats as envelopes between BeginEngineUpdate, which supplies the target,
 * and FinishEngineUpdate. Colour takes a separate path and is copied at each Update. Events
 * refresh the envelopes before the base handles them.
 */
#include "FwdFX/Meshing/FwdMeshingNoiseNodes.h"

#include "FXBase/Document/Event.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

// The item values are the engine's own mode constants, so a choice made from this list passes
// EngineFractalMode unchanged.
constexpr WrapperQueries::Option kFractalNoiseModes[] = {
    {Fwd::MeshingFractalNode::kFastNoise3D, "3D Fast Noise"},
    {Fwd::MeshingFractalNode::kNoise3D, "3D Noise"},
    {Fwd::MeshingFractalNode::kNoise4D, "4D Noise (Time-Evolving)"},
};

} // namespace

// --- Fractal noise

FwdMeshingFractalNode::FwdMeshingFractalNode()
{
    AddIntProperty(kAttributes, "Num Iterations", "3", &m_numIterations);
    AddIntProperty(kAttributes, "Fractal Mode", "0", &m_fractalMode);
    AddFloatProperty(kAttributes, "Distance Offset", "0.1", &m_distanceOffset);
    AddFloatProperty(kAttributes, "Lacunarity", "2.0", &m_lacunarity);
    AddFloatProperty(kAttributes, "Gain", "0.5", &m_gain);
    AddFloatProperty(kAttributes, "Animation Rate", "0", &m_animationRate);
    // A virtual call inside a constructor resolves to this class's own override, so the name is
    // "Procedural Fractal Noise" even if a class were derived from this one.
    FinishConstruction(GetNodeTypeName());
}

int32_t FwdMeshingFractalNode::EngineFractalMode(int32_t stored)
{
    // This is a range test, so it relies on kFastNoise3D being the lowest mode and kNoise4D the
    // highest, with no gaps between. A new mode outside those ends would be turned into the
    // default.
    return stored >= Fwd::MeshingFractalNode::kFastNoise3D && stored <= Fwd::MeshingFractalNode::kNoise4D
               ? stored
               : Fwd::MeshingFractalNode::kFastNoise3D;
}

void FwdMeshingFractalNode::Update(const FXBase::UpdateContext& context)
{
    MeshingWrapper::Update(context);
    // Goes to whichever node is effective at this moment, after the base update has run.
    m_csg.CopyColourToEngineNode(GetEffectiveEngineNode());
}

void FwdMeshingFractalNode::HandleEvent(FXBase::Event* event)
{
    UpdateEnvelopes(0.0f, 0.0f);
    // A null event skips the reset but is still passed to the base.
    if (event && event->GetType() == FXBase::Event::kResetState)
        Target(GetEffectiveEngineNode()).ResetAnimationTime();
    MeshingWrapper::HandleEvent(event);
}

void FwdMeshingFractalNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Fwd::MeshingFractalNode& target = BeginEngineUpdate(engineNode);
    BindAttributeEnvelope("CSG Blend Weight", target.m_csgBlendWeight);
    BindAttributeEnvelope("Distance Offset", target.m_distanceOffset);
    BindAttributeEnvelope("Lacunarity", target.m_lacunarity);
    BindAttributeEnvelope("Gain", target.m_gain);
    BindAttributeEnvelope("Animation Rate", target.m_animationRate);
    // The octave count is clamped where the code is written; the stored
    // count reaches the engine as it is.
    target.m_numIterations = m_numIterations;
    // Only the engine gets the corrected mode; m_fractalMode keeps what was stored.
    target.m_fractalMode = EngineFractalMode(m_fractalMode);
    FinishEngineUpdate(target);
}

bool FwdMeshingFractalNode::QueryOwnProperty(FXBase::PropertyQuery& query)
{
    static constexpr WrapperQueries::ChoiceProperty kChoices[] = {{"Fractal Mode", kFractalNoiseModes}};
    return WrapperQueries::AnswerChoice(query, kChoices);
}

// --- Cellular noise

FwdMeshingCellsNode::FwdMeshingCellsNode()
{
    AddFloatProperty(kAttributes, "Distance Offset", "0.1", &m_distanceOffset);
    AddFloatProperty(kAttributes, "Cell Size", "5.0", &m_cellSize);
    AddFloatProperty(kAttributes, "Jitter", "0.5", &m_jitter);
    // Passes its own constant, because the name of new nodes differs from the type name here.
    FinishConstruction(kNewNodeName);
}

void FwdMeshingCellsNode::Update(const FXBase::UpdateContext& context)
{
    MeshingWrapper::Update(context);
    m_csg.CopyColourToEngineNode(GetEffectiveEngineNode());
}

void FwdMeshingCellsNode::HandleEvent(FXBase::Event* event)
{
    UpdateEnvelopes(0.0f, 0.0f);
    MeshingWrapper::HandleEvent(event);
}

void FwdMeshingCellsNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    // The bindings below need the target this returns, so it has to come first.
    Fwd::MeshingCellsNode& target = BeginEngineUpdate(engineNode);
    BindAttributeEnvelope("Distance Offset", target.m_distanceOffset);
    BindAttributeEnvelope("Cell Size", target.m_cellSize);
    BindAttributeEnvelope("Jitter", target.m_jitter);
    // The CSG block binds "CSG Blend Weight".
    FinishEngineUpdate(target);
}

} // namespace Halvenmark::FwdFX
