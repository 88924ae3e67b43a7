/*
 * Hands the settings of a light-carrying root to its engine node: six floats as envelopes through
 * a table, two colours and two shaders as values, and a light grid size clamped to fixed ranges.
 * UpdateEngineNode runs the base update first, then picks its target and writes to that.
 * HandleEvent brings the envelopes up to date before the base sees the event, and queries try the
 * shared root answers before the base class.
 */
#include "FwdFX/Meshing/FwdMeshingLightPropagationNode.h"

#include <algorithm>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Meshing/MeshingRootPropertyAnswers.h"
#include "FwdFX/Meshing/MeshingWrapperSupport.h"
#include "FwdFX/Resources/EngineObjectResources.h"

namespace Halvenmark::FwdFX {

namespace LightPropagationWrapperDetail {

using Engine = Fwd::MeshingLightPropagationNode;

// The animatable floats, each bound onto the engine envelope of its name.
constexpr MeshingWrappers::EnvelopeBinding<Engine> kEnvelopeBindings[] = {
    {"Visible", &Engine::m_visible},
    {"Depth Alpha Scale", &Engine::m_depthAlphaScale},
    {"Shadow Absorb", &Engine::m_shadowAbsorb},
    {"Shadow Scatter", &Engine::m_shadowScatter},
    {"Brightness", &Engine::m_brightness},
    {"Subsurface Blend", &Engine::m_subsurfaceBlend},
};

} // namespace LightPropagationWrapperDetail

FwdMeshingLightPropagationNode::FwdMeshingLightPropagationNode()
{
    SetColour(kNodeColour);
    // The binding table is matched to these declarations by name and not by position: "Depth Alpha
    // Scale" is declared fourth here but stands second in the table.
    AddFloatProperty(kAttributesGroup, "Visible", "1.0", &m_visible);
    AddFloatProperty(kAttributesGroup, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(kAttributesGroup, "Brightness", "1.0", &m_brightness);
    AddFloatProperty(kAttributesGroup, "Depth Alpha Scale", "3.0", &m_depthAlphaScale);
    AddFloatProperty(kAttributesGroup, "Subsurface Blend", "0.7", &m_subsurfaceBlend);
    AddFloatProperty(kAttributesGroup, "Shadow Absorb", "4.0", &m_shadowAbsorb);
    AddFloatProperty(kAttributesGroup, "Shadow Scatter", "0.3", &m_shadowScatter);
    AddFloatProperty(kAttributesGroup, "Shadow Tint Colour", "0.5,0.5,0.5,1", m_shadowTintColour);
    AddIntProperty(kAttributesGroup, "Shadow Map Size", "256", &m_shadowMapSize);
    AddIntProperty(kAttributesGroup, "Shadow Map Slices", "256", &m_shadowMapSlices);
    AddResourceProperty(kAttributesGroup, "Generator Shader", "0", &m_generatorShader);
    AddResourceProperty(kAttributesGroup, "Render Shader", "0", &m_renderShader);
    SetName(GetNodeTypeName());
}

FwdMeshingLightPropagationNode::~FwdMeshingLightPropagationNode() = default;

uint32_t FwdMeshingLightPropagationNode::GridSide(int32_t value)
{
    // Clamping happens while the value is still signed, so a negative size ends at the lower bound
    // instead of wrapping to a huge unsigned number. The limits are cast because std::clamp needs
    // one type for all its arguments. For example, -5 gives 64 and 5000 gives 1024, while 300
    // stays 300, as nothing is rounded to a power of two.
    return uint32_t(std::clamp(value, int32_t(kMinGridSide), int32_t(kMaxGridSide)));
}

uint32_t FwdMeshingLightPropagationNode::Slices(int32_t value)
{
    // Works like GridSide with the range 32 to 512, so 0 gives 32 and 1000 gives 512.
    return uint32_t(std::clamp(value, int32_t(kMinSlices), int32_t(kMaxSlices)));
}

Fwd::MeshingLightPropagationNode& FwdMeshingLightPropagationNode::Target(Scenegraph::BaseNode* given)
{
    return FwdBaseModifier::ChooseEngineNode(given, Fwd::MeshingBaseRootNode::kGeneratorRootPrime, m_node);
}

void FwdMeshingLightPropagationNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace LightPropagationWrapperDetail;
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::MeshingLightPropagationNode& node = Target(engineNode);
    // Empty shaders leave the node its built-in template and render effect.
    node.m_shader = ShaderInstanceOf(m_generatorShader);
    node.m_renderShader = ShaderInstanceOf(m_renderShader);
    MeshingWrappers::BindEnvelopes(*this, kAttributesGroup, node, kEnvelopeBindings);
    // The colours have no row in the binding table, so the engine node holds the values they had
    // at the latest call of this method.
    node.m_tintColour = MeshingWrappers::Colour(m_colour);
    node.m_shadowTintColour = MeshingWrappers::Colour(m_shadowTintColour);
    // The two entries have different limits: 1024 passes as a side, but the same number is cut to
    // 512 as a slice count.
    node.m_lightGridSize[0] = GridSide(m_shadowMapSize);
    node.m_lightGridSize[1] = Slices(m_shadowMapSlices);
}

void FwdMeshingLightPropagationNode::HandleEvent(FXBase::Event* event)
{
    // The base hands an out-of-range event to the engine node, which gives
    // its volumes back.
    UpdateEnvelopes(0.0f, 0.0f);
    FwdBaseNode::HandleEvent(event);
}

bool FwdMeshingLightPropagationNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The base is asked only when the shared root answers return false.
    return QueryMeshingRootProperty(query) || FwdBaseNode::QueryProperty(query);
}

void FwdMeshingLightPropagationNode::GetActions(std::vector<std::string>& actions)
{
    // Adds to whatever the caller has already gathered, without clearing the list or asking the
    // base class for its actions.
    actions.push_back(kBakeAction);
}

void FwdMeshingLightPropagationNode::RunAction(const std::string&, void*) {}

} // namespace Halvenmark::FwdFX
