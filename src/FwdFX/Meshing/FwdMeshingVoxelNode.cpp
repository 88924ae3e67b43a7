/*
 * Connects the voxel root's document properties to its engine node. The constructor declares the
 * properties on members, and UpdateEngineNode then passes them on in two ways: animatable floats
 * through a table of envelope bindings, the remaining settings as converted copies in CopyMembers.
 * A baked shader helper takes part in declaration, per-frame update, property edits and queries,
 * so those methods call it before or after the base class. Queries run down a chain in which the
 * first handler to answer ends the search.
 */
#include "FwdFX/Meshing/FwdMeshingVoxelNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Meshing/MeshingWrapperSupport.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace MeshingVoxelWrapperDetail {

// These group names are used as lookup keys in the binding table, so they refer to the class
// constants that the constructor declares the properties with.
constexpr const char* kAttributes = FwdMeshingVoxelNode::kAttributesGroup;
constexpr const char* kLighting = FwdMeshingVoxelNode::kLightingGroup;
constexpr const char* kFieldGeneration = FwdMeshingVoxelNode::kFieldGenerationGroup;

// Animatable floats and the engine envelope each drives.
constexpr MeshingWrappers::GroupedEnvelopeBinding<Fwd::MeshingVoxelNode> kEnvelopeBindings[] = {
    {kFieldGeneration, "Previous Frame Feedback", &Fwd::MeshingVoxelNode::m_previousFrameFeedback},
    {kLighting, "Shadow Absorb", &Fwd::MeshingVoxelNode::m_shadowAbsorb},
    {kLighting, "Ambient Occlusion Distance", &Fwd::MeshingVoxelNode::m_aoDistance},
    {kLighting, "Ambient Occlusion Amount", &Fwd::MeshingVoxelNode::m_aoAmount},
    {kLighting, "Lighting Brightness", &Fwd::MeshingVoxelNode::m_lightingBrightness},
    {kAttributes, "Distance Alpha Scale", &Fwd::MeshingVoxelNode::m_distanceAlphaScale},
    {kAttributes, "Visible", &Fwd::MeshingVoxelNode::m_visible},
};

// Any non-zero value becomes 1. A plain cast to eight bits would keep just the low byte, so a
// stored 256 would turn into 0.
uint8_t Flag(int32_t value)
{
    return value != 0 ? 1 : 0;
}

} // namespace MeshingVoxelWrapperDetail

// Each call hands over the address of the member that holds the value. A float declared here
// reaches the engine only if it also has a row in kEnvelopeBindings or a line in CopyMembers, and
// the row must repeat its group and name exactly.
FwdMeshingVoxelNode::FwdMeshingVoxelNode()
{
    SetColour(kNodeColour);
    AddResourceProperty(kAttributesGroup, "Shader", "0", &m_shader);
    // One float property covers the whole four-element array, hence the four numbers in the
    // default string.
    AddFloatProperty(kAttributesGroup, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(kLightingGroup, "Hemisphere Colour 0", "0.5,0.5,0.5,1", m_hemisphereColour0);
    AddFloatProperty(kLightingGroup, "Hemisphere Colour 1", "0.4,0.4,0.4,1", m_hemisphereColour1);
    AddFloatProperty(kLightingGroup, "Shadow Absorb", "1", &m_shadowAbsorb);
    AddFloatProperty(kLightingGroup, "Ambient Occlusion Distance", "0.6", &m_aoDistance);
    AddFloatProperty(kLightingGroup, "Ambient Occlusion Amount", "0.7", &m_aoAmount);
    AddFloatProperty(kLightingGroup, "Lighting Brightness", "1", &m_lightingBrightness);
    AddFloatProperty(kAttributesGroup, "Visible", "1.0", &m_visible);
    AddFloatProperty(kAttributesGroup, "Distance Alpha Scale", "0.1", &m_distanceAlphaScale);
    AddIntProperty(kAttributesGroup, "Sort Key Bias", "0", &m_sortKeyBias);
    AddIntProperty(kAttributesGroup, "Render To Screen", "1", &m_renderToScreen);
    AddIntProperty(kAttributesGroup, "Render Shadows", "1", &m_renderShadows);
    AddIntProperty(kAttributesGroup, "Render Ambient Occlusion", "1", &m_renderAmbientOcclusion);
    AddIntProperty(kAttributesGroup, "Apply Baked Shadows", "0", &m_applyBakedShadows);
    AddIntProperty(kAttributesGroup, "Half Size Render", "0", &m_halfSizeRender);
    // The default of 128 is one of the three sides, 64, 128 and 256, that QueryProperty offers for
    // these properties.
    AddIntProperty(kFieldGenerationGroup, "Grid Width", "128", &m_gridWidth);
    AddIntProperty(kFieldGenerationGroup, "Grid Height", "128", &m_gridHeight);
    AddIntProperty(kFieldGenerationGroup, "Grid Depth", "128", &m_gridDepth);
    AddFloatProperty(kFieldGenerationGroup, "Previous Frame Feedback", "0", &m_previousFrameFeedback);
    m_bakedShader.Declare();
    // Older projects kept these settings under "Attributes".
    AddGroupAlias(kFieldGenerationGroup, kAttributesGroup);
    AddGroupAlias(kLightingGroup, kAttributesGroup);
    SetName("Voxel Root");
}

FwdMeshingVoxelNode::~FwdMeshingVoxelNode() = default;

// Resolves the node to write to from the one passed in and the embedded m_node. UpdateEngineNode
// writes through this result and not to m_node directly, so that a node given by the caller is
// respected.
Fwd::MeshingVoxelNode& FwdMeshingVoxelNode::Target(Scenegraph::BaseNode* given)
{
    return FwdBaseModifier::ChooseEngineNode(given, m_node);
}

// Runs the base update first, then fills in the shader, the envelopes and the plain members of the
// same target node.
void FwdMeshingVoxelNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::MeshingVoxelNode& node = Target(engineNode);
    // An empty "Shader" leaves the template to the node's built-in one.
    node.m_shader = ShaderInstanceOf(m_shader);
    // Binds the floats and does not copy them, which is why CopyMembers leaves them out. A new
    // animatable float belongs in the table, any other setting in CopyMembers.
    MeshingWrappers::BindEnvelopes(*this, node, MeshingVoxelWrapperDetail::kEnvelopeBindings);
    CopyMembers(node);
}

// Writes only to the node it is given and changes nothing in the wrapper, so it can be repeated
// without side effects on the stored values.
void FwdMeshingVoxelNode::CopyMembers(Fwd::MeshingVoxelNode& node) const
{
    using MeshingVoxelWrapperDetail::Flag;
    using MeshingWrappers::GridSide;
    // GridSide turns a negative side into 0 but does not snap to the offered sizes: -5 arrives as
    // 0, while 100 arrives as 100.
    node.m_gridWidth = GridSide(m_gridWidth);
    node.m_gridHeight = GridSide(m_gridHeight);
    node.m_gridDepth = GridSide(m_gridDepth);
    node.m_voxelColour = MeshingWrappers::Colour(m_colour);
    node.m_hemisphereColour0 = MeshingWrappers::Colour(m_hemisphereColour0);
    node.m_hemisphereColour1 = MeshingWrappers::Colour(m_hemisphereColour1);
    node.m_renderToScreen = Flag(m_renderToScreen);
    node.m_renderShadows = Flag(m_renderShadows);
    node.m_renderAmbientOcclusion = Flag(m_renderAmbientOcclusion);
    node.m_applyBakedShadows = Flag(m_applyBakedShadows);
    node.m_halfSizeRender = Flag(m_halfSizeRender);
    // Passed on unchanged, because a bias is signed and a negative value is meaningful here,
    // unlike the grid sides.
    node.m_sortKeyBias = m_sortKeyBias;
}

// The helper is updated every frame after the base class, so it sees the node with the base update
// already done.
void FwdMeshingVoxelNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    m_bakedShader.Update();
}

void FwdMeshingVoxelNode::HandleEvent(FXBase::Event* event)
{
    // The base hands an out-of-range event to the engine node, which empties
    // the voxel state it keeps from frame to frame.
    UpdateEnvelopes(0.0f, 0.0f);
    // Comes after the envelope refresh, so the engine node gets the event once that refresh is
    // done.
    FwdBaseNode::HandleEvent(event);
}

// The helper's answer is dropped on purpose: the base class has to hear of every edit, including
// one the helper has already dealt with.
void FwdMeshingVoxelNode::OnPropertyChanged(FXBase::Property* property)
{
    (void)m_bakedShader.OnPropertyChanged(property);
    FwdBaseNode::OnPropertyChanged(property);
}

// Order matters, since the first true return ends the search. The helper is asked first, then the
// lists for this node's own properties, and the base class gets whatever is left.
bool FwdMeshingVoxelNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (m_bakedShader.QueryProperty(query))
        return true;
    if (WrapperQueries::AnswerChoice(query, MeshingWrappers::kGridSideChoices))
        return true;
    if (WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour,
                                     {"Colour", "Hemisphere Colour 0", "Hemisphere Colour 1"}))
        return true;
    if (WrapperQueries::AnswerSwitch(query, {"Render To Screen", "Render Shadows", "Render Ambient Occlusion",
                                             "Apply Baked Shadows", "Half Size Render"}))
        return true;
    if (WrapperQueries::AnswerShaderClass(query))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
