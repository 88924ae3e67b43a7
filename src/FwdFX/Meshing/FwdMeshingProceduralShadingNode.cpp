/*
 * Drives the engine root that applies procedural shading and keeps its compiled shader along with
 * the document. Property values flow to the engine node in UpdateEngineNode: four floats through a
 * binding table, the rest by direct copy. A separate m_baked object handles the stored shader, and
 * it has to be included in construction, updates, property changes and queries. Each override also
 * calls its FwdBaseModifier counterpart, before or after its own work as the step requires.
 */
#include "FwdFX/Meshing/FwdMeshingProceduralShadingNode.h"

#include <string>

#include "FXBase/Document/Event.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Meshing/MeshingWrapperSupport.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace ProceduralShadingWrapperDetail {

// Animatable floats and the engine envelope of the same name each drives.
constexpr MeshingWrappers::EnvelopeBinding<Fwd::MeshingProceduralShadingNode> kEnvelopeBindings[] = {
    {"Inner Fade Distance", &Fwd::MeshingProceduralShadingNode::m_innerFadeDistance},
    {"Outer Fade Distance", &Fwd::MeshingProceduralShadingNode::m_outerFadeDistance},
    {"Colour Affect Amount", &Fwd::MeshingProceduralShadingNode::m_colourAffectAmount},
    {"Normal Affect Amount", &Fwd::MeshingProceduralShadingNode::m_normalAffectAmount},
};

} // namespace ProceduralShadingWrapperDetail

FwdMeshingProceduralShadingNode::FwdMeshingProceduralShadingNode()
{
    SetColour(kNodeColour);
    AddResourceProperty(kAttributesGroup, "Shader", "0", &m_shader);
    AddFloatProperty(kAttributesGroup, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(kAttributesGroup, "Inner Fade Distance", "0.0", &m_innerFadeDistance);
    AddFloatProperty(kAttributesGroup, "Outer Fade Distance", "1.0", &m_outerFadeDistance);
    AddFloatProperty(kAttributesGroup, "Colour Affect Amount", "1.0", &m_colourAffectAmount);
    AddFloatProperty(kAttributesGroup, "Normal Affect Amount", "1.0", &m_normalAffectAmount);
    AddIntProperty(kAttributesGroup, "Apply To Colour", "0", &m_applyToColour);
    AddIntProperty(kAttributesGroup, "Apply To Normal", "1", &m_applyToNormal);
    // m_baked was constructed with references to this wrapper and m_node, which works because
    // m_node is declared ahead of it in the class. Keep that member order.
    m_baked.Declare();
    SetName("Procedural Shading");
}

FwdMeshingProceduralShadingNode::~FwdMeshingProceduralShadingNode() = default;

void FwdMeshingProceduralShadingNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseModifier::Update(context);
    // The base update runs first, so m_baked does its work after the wrapper's own update for the
    // frame.
    m_baked.Update();
}

void FwdMeshingProceduralShadingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // All writes below go through this reference, so they land on whichever node was chosen, which
    // need not be m_node.
    Fwd::MeshingProceduralShadingNode& node =
        ChooseEngineNode(engineNode, Fwd::MeshingBaseRootNode::kSampledFieldRootPrime, m_node);
    // An empty "Shader" leaves the template to the node's built-in one.
    node.m_shader = ShaderInstanceOf(m_shader);
    // Any non-zero integer counts as on: a stored 2 gives true just as 1 does.
    node.m_applyToColour = m_applyToColour != 0;
    node.m_applyToNormal = m_applyToNormal != 0;
    // The table pairs each property name with a pointer to an engine member, so another animated
    // float needs a row there and no code here.
    MeshingWrappers::BindEnvelopes(*this, kAttributesGroup, node, ProceduralShadingWrapperDetail::kEnvelopeBindings);
    // The colour isn't in the table, so its components are copied as they stand at the time of
    // this call.
    for (int i = 0; i < 4; ++i)
        node.m_effectColour[i] = m_colour[i];
}

void FwdMeshingProceduralShadingNode::HandleEvent(FXBase::Event* event)
{
    UpdateEnvelopes(0.0f, 0.0f);
    FwdBaseModifier::HandleEvent(event);
}

// The result from m_baked is dropped on purpose of the call order: the base is told of every
// change, including one that m_baked has acted on.
void FwdMeshingProceduralShadingNode::OnPropertyChanged(FXBase::Property* property)
{
    (void)m_baked.OnPropertyChanged(property);
    FwdBaseModifier::OnPropertyChanged(property);
}

bool FwdMeshingProceduralShadingNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The tests short-circuit from left to right, so m_baked is asked only when this node's own
    // properties didn't match, and the base only when nothing here answered.
    if (WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {"Colour"}) ||
        WrapperQueries::AnswerSwitch(query, {"Apply To Colour", "Apply To Normal"}) ||
        WrapperQueries::AnswerShaderClass(query) || m_baked.QueryProperty(query))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
