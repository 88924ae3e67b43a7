/*
 * Moves the settings of a self-shadowed density volume from document properties to the engine
 * node. The constructor declares all of them in one group, and UpdateEngineNode binds the five
 * animatable floats, copies the colours and shaders, and turns grid sizes into counts of base
 * cells through GridCells. Queries go first to the answers that procedural roots share, then to
 * the base.
 */
#include "FwdFX/Meshing/FwdMeshingVolumetricGeneratorNode.h"

#include <algorithm>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Meshing/MeshingRootPropertyAnswers.h"
#include "FwdFX/Meshing/MeshingWrapperSupport.h"
#include "FwdFX/Resources/EngineObjectResources.h"

namespace Halvenmark::FwdFX {

namespace VolumetricGeneratorWrapperDetail {

using Engine = Fwd::MeshingVolumetricGeneratorNode;

// The animatable floats, each bound onto the engine envelope of its name.
constexpr MeshingWrappers::EnvelopeBinding<Engine> kEnvelopeBindings[] = {
    {"Visible", &Engine::m_visible},
    {"Depth Alpha Scale", &Engine::m_depthAlphaScale},
    {"Shadow Absorb", &Engine::m_shadowAbsorb},
    {"Shadow Scatter", &Engine::m_shadowScatter},
    {"Shadow Area Scale", &Engine::m_shadowAreaScale},
};

} // namespace VolumetricGeneratorWrapperDetail

FwdMeshingVolumetricGeneratorNode::FwdMeshingVolumetricGeneratorNode()
{
    SetColour(kNodeColour);
    // Grid sizes are stored at sixteen times the base cell count: the default 256 becomes 16 cells
    // before the engine's limits apply.
    AddIntProperty(kAttributesGroup, "Grid Width", "256", &m_gridWidth);
    AddIntProperty(kAttributesGroup, "Grid Height", "256", &m_gridHeight);
    AddIntProperty(kAttributesGroup, "Grid Depth", "256", &m_gridDepth);
    AddFloatProperty(kAttributesGroup, "Visible", "1.0", &m_visible);
    AddFloatProperty(kAttributesGroup, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(kAttributesGroup, "Depth Alpha Scale", "3.0", &m_depthAlphaScale);
    AddFloatProperty(kAttributesGroup, "Shadow Absorb", "4.0", &m_shadowAbsorb);
    AddFloatProperty(kAttributesGroup, "Shadow Scatter", "0.3", &m_shadowScatter);
    AddFloatProperty(kAttributesGroup, "Shadow Area Scale", "1.0", &m_shadowAreaScale);
    AddFloatProperty(kAttributesGroup, "Shadow Tint Colour", "0.5,0.5,0.5,1", m_shadowTintColour);
    AddResourceProperty(kAttributesGroup, "Generator Shader", "0", &m_generatorShader);
    AddResourceProperty(kAttributesGroup, "Render Shader", "0", &m_renderShader);
    SetName(GetNodeTypeName());
}

FwdMeshingVolumetricGeneratorNode::~FwdMeshingVolumetricGeneratorNode() = default;

// The shift divides by 16 and rounds down, so 250 gives 15, and 15 gives 0, which the lower limit
// then governs. The cast comes first, so a negative size turns into a huge count instead of a
// small one: -1 gives 268435455 before the clamp. It is static and reads no members, so it can be
// called without a node.
uint32_t FwdMeshingVolumetricGeneratorNode::GridCells(int32_t value)
{
    using Engine = Fwd::MeshingVolumetricGeneratorNode;
    // std::clamp takes one type for all three arguments, which is why the value is already
    // unsigned like the limits. It returns a reference, and returning by value copies the result
    // while the shifted temporary still exists.
    return std::clamp(uint32_t(value) >> 4, Engine::kMinGridCells, Engine::kMaxGridCells);
}

// Chooses by the prime of generator roots between the given node and the wrapper's own m_node.
Fwd::MeshingVolumetricGeneratorNode& FwdMeshingVolumetricGeneratorNode::Target(Scenegraph::BaseNode* given)
{
    return FwdBaseModifier::ChooseEngineNode(given, Fwd::MeshingBaseRootNode::kGeneratorRootPrime, m_node);
}

void FwdMeshingVolumetricGeneratorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VolumetricGeneratorWrapperDetail;
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::MeshingVolumetricGeneratorNode& node = Target(engineNode);
    // Empty shaders leave the node its built-in template and render effect.
    node.m_shader = ShaderInstanceOf(m_generatorShader);
    // This is assigned on every call, so clearing the property also clears a shader set earlier on
    // the engine node.
    node.m_renderShader = ShaderInstanceOf(m_renderShader);
    // All five floats share one group, so it is passed once and the table rows hold only names and
    // members.
    MeshingWrappers::BindEnvelopes(*this, kAttributesGroup, node, kEnvelopeBindings);
    node.m_tintColour = MeshingWrappers::Colour(m_colour);
    node.m_shadowTintColour = MeshingWrappers::Colour(m_shadowTintColour);
    // The index order is width, height, depth. Each side is converted on its own, so the grid need
    // not be a cube.
    node.m_gridCells[0] = GridCells(m_gridWidth);
    node.m_gridCells[1] = GridCells(m_gridHeight);
    node.m_gridCells[2] = GridCells(m_gridDepth);
}

void FwdMeshingVolumetricGeneratorNode::HandleEvent(FXBase::Event* event)
{
    // The base hands an out-of-range event to the engine node, which gives
    // its volumes back.
    UpdateEnvelopes(0.0f, 0.0f);
    // The base comes last, so the event reaches it with the envelopes already at time 0.
    FwdBaseNode::HandleEvent(event);
}

bool FwdMeshingVolumetricGeneratorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return QueryMeshingRootProperty(query) || FwdBaseNode::QueryProperty(query);
}

void FwdMeshingVolumetricGeneratorNode::GetActions(std::vector<std::string>& actions)
{
    // The entry is appended and nothing is cleared, so actions already in the caller's list stay
    // there.
    actions.push_back(kBakeAction);
}

void FwdMeshingVolumetricGeneratorNode::RunAction(const std::string&, void*) {}

} // namespace Halvenmark::FwdFX
