/*
 * Mirrors the document settings of a terrain root into its engine node. The constructor declares
 * the properties; UpdateEngineNode binds the floats listed in kEnvelopeBindings as envelopes and
 * copies the shader, resolution, colours and switch as plain values. The material group and the
 * baked shader each have their own share in declaring properties, updating, hearing of changes and
 * answering queries, so an edit to one of those methods has to keep their calls in place.
 * HandleEvent refreshes the envelopes before the base class acts on the event.
 */
#include "FwdFX/Meshing/FwdMeshingHeightmapGeneratorNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Meshing/MeshingWrapperSupport.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace HeightmapGeneratorWrapperDetail {

using WrapperQueries::Option;

// These are choices for the editor only. UpdateEngineNode does not compare the stored number with
// this list but passes it to GridSide, so a value set by another route need not be one of them.
constexpr Option kResolutions[] = {{64, "64"},     {128, "128"},   {256, "256"},   {512, "512"},
                                   {1024, "1024"}, {2048, "2048"}, {4096, "4096"}, {8192, "8192"}};

// Both sides share one list, and each name has to equal that of a property declared in the
// constructor.
constexpr WrapperQueries::ChoiceProperty kChoices[] = {
    {"Grid Width", kResolutions},
    {"Grid Height", kResolutions},
};

using Engine = Fwd::MeshingHeightmapGeneratorNode;

// The animatable floats, each bound onto the engine envelope of its name,
// in binding order.
constexpr MeshingWrappers::EnvelopeBinding<Engine> kEnvelopeBindings[] = {
    {"Visible", &Engine::m_visible},
    {"Heightmap Scale", &Engine::m_heightmapScale},
    {"Tessellation Distance Scale", &Engine::m_tessellationDistanceScale},
    {"Max Tessellation", &Engine::m_maxTessellation},
    {"Shader LOD Distance", &Engine::m_shaderLodDistance},
    {"Render Contours Blend", &Engine::m_renderContoursBlend},
    {"Contour Spacing", &Engine::m_contourSpacing},
    {"Constant Colour Blend", &Engine::m_constantColourBlend},
};

} // namespace HeightmapGeneratorWrapperDetail

FwdMeshingHeightmapGeneratorNode::FwdMeshingHeightmapGeneratorNode()
{
    SetColour(kNodeColour);
    // Each default string restates the initialiser of its member, such as "0.25" and 0.25f for the
    // tessellation distance scale, so the two are to be changed together.
    AddResourceProperty(kAttributesGroup, "Shader", "0", &m_shader);
    AddIntProperty(kAttributesGroup, "Grid Width", "128", &m_gridWidth);
    AddIntProperty(kAttributesGroup, "Grid Height", "128", &m_gridHeight);
    AddFloatProperty(kAttributesGroup, "Heightmap Scale", "10.0", &m_heightmapScale);
    AddFloatProperty(kAttributesGroup, "Tessellation Distance Scale", "0.25", &m_tessellationDistanceScale);
    AddFloatProperty(kAttributesGroup, "Max Tessellation", "16.0", &m_maxTessellation);
    AddFloatProperty(kAttributesGroup, "Shader LOD Distance", "2.5", &m_shaderLodDistance);
    AddFloatProperty(kAttributesGroup, "Visible", "1", &m_visible);
    AddFloatProperty(kAttributesGroup, "Render Contours Blend", "0", &m_renderContoursBlend);
    AddFloatProperty(kAttributesGroup, "Contour Spacing", "1", &m_contourSpacing);
    AddFloatProperty(kAttributesGroup, "Constant Colour Blend", "0", &m_constantColourBlend);
    AddFloatProperty(kAttributesGroup, "Hemisphere Colour 0", "1,1,1,1", m_hemisphereColour0);
    AddFloatProperty(kAttributesGroup, "Hemisphere Colour 1", "1,1,1,1", m_hemisphereColour1);
    AddIntProperty(kAttributesGroup, "Always Regenerate", "1", &m_alwaysRegenerate);
    m_bakedShader.Declare();
    m_material.AddProperties(this, kMaterialGroup, nullptr, nullptr);
    SetName("Heightmap Generator");
}

FwdMeshingHeightmapGeneratorNode::~FwdMeshingHeightmapGeneratorNode() = default;

Fwd::MeshingHeightmapGeneratorNode& FwdMeshingHeightmapGeneratorNode::Target(Scenegraph::BaseNode* given)
{
    // The given node and the wrapper's own m_node are both offered, along with the prime of a
    // sampled field root. UpdateEngineNode writes to whichever comes back, so it must not assume
    // that this is m_node.
    return FwdBaseModifier::ChooseEngineNode(given, Fwd::MeshingBaseRootNode::kSampledFieldRootPrime, m_node);
}

void FwdMeshingHeightmapGeneratorNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    // A store that stops early is not tried again for the same shader.
    m_bakedShader.Update();
}

void FwdMeshingHeightmapGeneratorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace HeightmapGeneratorWrapperDetail;
    using MeshingWrappers::Colour;
    using MeshingWrappers::GridSide;
    // The base update takes the pointer as given; Target then resolves it to the concrete type for
    // the settings this class adds.
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::MeshingHeightmapGeneratorNode& node = Target(engineNode);
    // An empty "Shader" leaves the template to the node's built-in one.
    node.m_shader = ShaderInstanceOf(m_shader);
    // The table drives the binding, so a new animatable float needs a row there as well as a
    // property of the same name.
    MeshingWrappers::BindEnvelopes(*this, kAttributesGroup, node, kEnvelopeBindings);
    // A negative resolution is no map.
    node.m_width = GridSide(m_gridWidth);
    node.m_height = GridSide(m_gridHeight);
    node.m_hemisphereColour0 = Colour(m_hemisphereColour0);
    node.m_hemisphereColour1 = Colour(m_hemisphereColour1);
    // Collapses the stored integer to 0 or 1, so that 5 or -1 reaches the engine as 1.
    node.m_alwaysRegenerate = m_alwaysRegenerate != 0 ? 1 : 0;
    m_material.UpdateEnvelopes(this, &node.m_material);
}

void FwdMeshingHeightmapGeneratorNode::HandleEvent(FXBase::Event* event)
{
    // The base hands an out-of-range event to the engine node, which gives
    // its maps back.
    UpdateEnvelopes(0.0f, 0.0f);
    FwdBaseNode::HandleEvent(event);
}

void FwdMeshingHeightmapGeneratorNode::OnPropertyChanged(FXBase::Property* property)
{
    // Both helpers see the change before the base does. The baked shader's result is discarded, so
    // the base hears of every change, including one that a helper has already dealt with.
    m_material.OnPropertyChanged(property);
    (void)m_bakedShader.OnPropertyChanged(property);
    FwdBaseNode::OnPropertyChanged(property);
}

bool FwdMeshingHeightmapGeneratorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace HeightmapGeneratorWrapperDetail;
    // The chain stops at the first part that returns true, so its order decides who answers when
    // two parts know the same name. The material group is asked first and the base class last,
    // once all the others have declined.
    return m_material.QueryProperty(query) || WrapperQueries::AnswerChoice(query, kChoices) ||
           WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {"Hemisphere Colour 0", "Hemisphere Colour 1"}) ||
           WrapperQueries::AnswerSwitch(query, {"Always Regenerate"}) || WrapperQueries::AnswerShaderClass(query) ||
           m_bakedShader.QueryProperty(query) || FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
