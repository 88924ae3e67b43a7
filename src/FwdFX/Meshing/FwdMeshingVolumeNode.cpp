/*
 * Carries the settings of a lit volume root from document properties to the engine node, and lets
 * a baked shader helper take part in declaring, updating, property changes and queries. The
 * constructor ties each property to a member; UpdateEngineNode then binds the floats listed in the
 * table as envelopes and copies the rest as plain values. Property names and groups are the link
 * between the two, so the strings in the constructor and in the table have to match.
 */
#include "FwdFX/Meshing/FwdMeshingVolumeNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Meshing/MeshingWrapperSupport.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace VolumeWrapperDetail {

using Engine = Fwd::MeshingVolumeNode;
// The groups come from the same constants the constructor declares with, so a renamed group stays
// in step with the bindings.
constexpr const char* kAttributes = FwdMeshingVolumeNode::kAttributesGroup;
constexpr const char* kLighting = FwdMeshingVolumeNode::kLightingGroup;
constexpr const char* kFieldGeneration = FwdMeshingVolumeNode::kFieldGenerationGroup;

// The animatable floats, each bound onto the engine envelope of its name
// with its group.
constexpr MeshingWrappers::GroupedEnvelopeBinding<Engine> kEnvelopeBindings[] = {
    {kLighting, "Shadow Absorb", &Engine::m_shadowAbsorb},
    {kLighting, "Ambient Occlusion Distance", &Engine::m_ambientOcclusionDistance},
    {kLighting, "Ambient Occlusion Amount", &Engine::m_ambientOcclusionAmount},
    {kLighting, "Lighting Brightness", &Engine::m_lightingBrightness},
    {kAttributes, "Visible", &Engine::m_visible},
    {kAttributes, "Distance Alpha Scale", &Engine::m_distanceAlphaScale},
    {kFieldGeneration, "Previous Frame Feedback", &Engine::m_previousFrameFeedback},
};

} // namespace VolumeWrapperDetail

// The default strings repeat the initial values of the members in the header, for example "0.6"
// and 0.6f for the occlusion distance; change both together.
FwdMeshingVolumeNode::FwdMeshingVolumeNode()
{
    SetColour(kNodeColour);
    AddResourceProperty(kAttributesGroup, "Shader", "0", &m_shader);
    AddFloatProperty(kAttributesGroup, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(kLightingGroup, "Hemisphere Colour 0", "0.5,0.5,0.5,1", m_hemisphereColour0);
    AddFloatProperty(kLightingGroup, "Hemisphere Colour 1", "0.4,0.4,0.4,1", m_hemisphereColour1);
    AddFloatProperty(kLightingGroup, "Shadow Absorb", "1", &m_shadowAbsorb);
    AddFloatProperty(kLightingGroup, "Ambient Occlusion Distance", "0.6", &m_ambientOcclusionDistance);
    AddFloatProperty(kLightingGroup, "Ambient Occlusion Amount", "0.7", &m_ambientOcclusionAmount);
    AddFloatProperty(kLightingGroup, "Lighting Brightness", "1", &m_lightingBrightness);
    AddFloatProperty(kAttributesGroup, "Visible", "1.0", &m_visible);
    AddFloatProperty(kAttributesGroup, "Distance Alpha Scale", "0.1", &m_distanceAlphaScale);
    AddIntProperty(kAttributesGroup, "Sort Key Bias", "0", &m_sortKeyBias);
    // The three switches are stored as integers, 1 for on, and become booleans only in
    // UpdateEngineNode.
    AddIntProperty(kAttributesGroup, "Render To Screen", "1", &m_renderToScreen);
    AddIntProperty(kAttributesGroup, "Render Shadows", "1", &m_renderShadows);
    AddIntProperty(kAttributesGroup, "Render Ambient Occlusion", "1", &m_renderAmbientOcclusion);
    AddIntProperty(kFieldGenerationGroup, "Grid Width", "128", &m_gridWidth);
    AddIntProperty(kFieldGenerationGroup, "Grid Height", "128", &m_gridHeight);
    AddIntProperty(kFieldGenerationGroup, "Grid Depth", "128", &m_gridDepth);
    AddFloatProperty(kFieldGenerationGroup, "Previous Frame Feedback", "0", &m_previousFrameFeedback);
    // The baked shader helper adds its own property here, after the node's, and hears of changes
    // to it through OnPropertyChanged.
    m_bakedShader.Declare();
    // Projects from before the groups were split keep these properties
    // under "Attributes".
    AddGroupAlias(kFieldGenerationGroup, kAttributesGroup);
    // Both newer groups need an alias of their own, since the properties of each once lived under
    // "Attributes".
    AddGroupAlias(kLightingGroup, kAttributesGroup);
    SetName("Volume Root");
}

FwdMeshingVolumeNode::~FwdMeshingVolumeNode() = default;

// Settles whether the given node or the wrapper's own m_node is written to, going by the prime of
// sampled field roots. UpdateEngineNode makes its writes through the result, so a swapped-in node
// gets the same settings.
Fwd::MeshingVolumeNode& FwdMeshingVolumeNode::Target(Scenegraph::BaseNode* given)
{
    return FwdBaseModifier::ChooseEngineNode(given, Fwd::MeshingBaseRootNode::kSampledFieldRootPrime, m_node);
}

void FwdMeshingVolumeNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    // The helper gets its turn on each update, once the base has finished its own.
    m_bakedShader.Update();
}

void FwdMeshingVolumeNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VolumeWrapperDetail;
    using MeshingWrappers::Colour;
    using MeshingWrappers::GridSide;
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::MeshingVolumeNode& node = Target(engineNode);
    // An empty "Shader" leaves the template to the node's built-in one.
    node.m_shader = ShaderInstanceOf(m_shader);
    // These floats are spread over three groups, so each table row names its group. A new
    // animatable float needs a row here as well as a declaration, or it never reaches the engine
    // through this call.
    MeshingWrappers::BindEnvelopes(*this, node, kEnvelopeBindings);
    // The sides pass through GridSide on their way to the engine; the stored property values are
    // left as they are.
    node.m_gridWidth = GridSide(m_gridWidth);
    node.m_gridHeight = GridSide(m_gridHeight);
    node.m_gridDepth = GridSide(m_gridDepth);
    // Colours are converted and copied, not bound, so the engine node holds the values as they
    // stood at this call.
    node.m_voxelColour = Colour(m_colour);
    node.m_hemisphereColour0 = Colour(m_hemisphereColour0);
    node.m_hemisphereColour1 = Colour(m_hemisphereColour1);
    node.m_sortKeyBias = m_sortKeyBias;
    // Any nonzero value counts as on, so a stored 2 draws just as 1 does.
    node.m_renderToScreen = m_renderToScreen != 0;
    node.m_renderShadows = m_renderShadows != 0;
    node.m_renderAmbientOcclusion = m_renderAmbientOcclusion != 0;
}

void FwdMeshingVolumeNode::HandleEvent(FXBase::Event* event)
{
    // The base hands an out-of-range event to the engine node, which gives
    // its distance volume back.
    UpdateEnvelopes(0.0f, 0.0f);
    // The envelopes have been taken to time 0 by now, so whatever the event sets off in the engine
    // node comes after that.
    FwdBaseNode::HandleEvent(event);
}

void FwdMeshingVolumeNode::OnPropertyChanged(FXBase::Property* property)
{
    (void)m_bakedShader.OnPropertyChanged(property);
    // The helper's result is dropped on purpose: the base hears of every change, including those
    // the helper has dealt with.
    FwdBaseNode::OnPropertyChanged(property);
}

bool FwdMeshingVolumeNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The first helper to return true ends the chain. The base is asked last, and only when the
    // five before it have all declined, so an answer given here takes precedence over the base's.
    return WrapperQueries::AnswerChoice(query, MeshingWrappers::kGridSideChoices) ||
           WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour,
                                        {"Colour", "Hemisphere Colour 0", "Hemisphere Colour 1"}) ||
           WrapperQueries::AnswerSwitch(query, {"Render To Screen", "Render Shadows", "Render Ambient Occlusion"}) ||
           WrapperQueries::AnswerShaderClass(query) || m_bakedShader.QueryProperty(query) ||
           FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
