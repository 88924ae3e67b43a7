/*
 * Hands the settings of a ray-marched volume, with its shadows and ambient light, from document
 * properties to the engine's volumetric renderer node. Fourteen floats are bound as envelopes from
 * one table; colours, counts, switches and shaders are copied whenever UpdateEngineNode runs. A
 * baked shader helper is declared last in the constructor, then called from Update and
 * OnPropertyChanged. Property names tie the constructor, the binding table and the query answers
 * together, so a rename has to be made in each of them.
 */
#include "FwdFX/Meshing/FwdMeshingVolumetricTracerNode.h"

#include <algorithm>
#include <string>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Meshing/MeshingWrapperSupport.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace VolumetricTracerWrapperDetail {

using Engine = Fwd::MeshingVolumetricRendererNode;

// The animatable floats, each bound onto the engine envelope of its name.
constexpr MeshingWrappers::EnvelopeBinding<Engine> kEnvelopeBindings[] = {
    {"Visible", &Engine::m_visible},
    {"Alpha", &Engine::m_alpha},
    {"Depth Alpha Scale", &Engine::m_depthAlphaScale},
    {"Max Depth", &Engine::m_maxDepth},
    {"Error Tolerance", &Engine::m_errorTolerance},
    {"Coarse Alpha Threshold", &Engine::m_coarseAlphaThreshold},
    {"Fine Alpha Threshold", &Engine::m_fineAlphaThreshold},
    {"Shadow Area", &Engine::m_shadowArea},
    {"Shadow Max Distance", &Engine::m_shadowMaxDistance},
    {"Direct Illumination Intensity", &Engine::m_directIlluminationIntensity},
    {"Shadow Absorb", &Engine::m_shadowAbsorb},
    {"Shadow Scatter", &Engine::m_shadowScatter},
    {"Ambient Absorb", &Engine::m_ambientAbsorb},
    {"Ambient Intensity", &Engine::m_ambientIntensity},
};

} // namespace VolumetricTracerWrapperDetail

FwdMeshingVolumetricTracerNode::FwdMeshingVolumetricTracerNode()
{
    SetColour(kNodeColour);
    // One group serves all the properties declared here, and UpdateEngineNode binds the envelopes
    // under that same group.
    const char* g = kAttributesGroup;
    AddFloatProperty(g, "Visible", "1.0", &m_visible);
    AddFloatProperty(g, "Alpha", "1.0", &m_alpha);
    AddFloatProperty(g, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(g, "Depth Alpha Scale", "3.0", &m_depthAlphaScale);
    AddFloatProperty(g, "Max Depth", "10.0", &m_maxDepth);
    // Integer properties such as this one have no row in the envelope table; UpdateEngineNode
    // copies their current value instead.
    AddIntProperty(g, "Num Slices", "64", &m_numSlices);
    AddFloatProperty(g, "Error Tolerance", "0", &m_errorTolerance);
    AddFloatProperty(g, "Coarse Alpha Threshold", "4", &m_coarseAlphaThreshold);
    AddFloatProperty(g, "Fine Alpha Threshold", "2", &m_fineAlphaThreshold);
    AddFloatProperty(g, "Shadow Area", "1.0", &m_shadowArea);
    AddFloatProperty(g, "Shadow Max Distance", "10.0", &m_shadowMaxDistance);
    AddFloatProperty(g, "Direct Illumination Intensity", "1.0", &m_directIlluminationIntensity);
    AddFloatProperty(g, "Shadow Absorb", "4.0", &m_shadowAbsorb);
    AddFloatProperty(g, "Shadow Scatter", "0.3", &m_shadowScatter);
    // A colour is one property over four floats, so the default string lists four components and
    // the array itself is passed.
    AddFloatProperty(g, "Shadow Tint Colour", "0.5,0.5,0.5,1", m_shadowTintColour);
    AddIntProperty(g, "Shadow Map Size", "512", &m_shadowMapSize);
    AddIntProperty(g, "Shadow Map Slices", "256", &m_shadowMapSlices);
    AddFloatProperty(g, "Ambient Tint Colour", "0.5,0.5,0.5,1", m_ambientTintColour);
    AddFloatProperty(g, "Ambient Absorb", "0.2", &m_ambientAbsorb);
    AddFloatProperty(g, "Ambient Intensity", "0.2", &m_ambientIntensity);
    AddIntProperty(g, "Static Shadows", "0", &m_staticShadows);
    AddIntProperty(g, "Apply Shadows To Solid Objects", "0", &m_applyShadowsToSolid);
    AddIntProperty(g, "Apply Shadows From Solid Objects", "0", &m_applyShadowsFromSolid);
    AddResourceProperty(g, "Generator Shader", "0", &m_generatorShader);
    AddResourceProperty(g, "Render Shader", "0", &m_renderShader);
    // The helper declares its property after the two shader resources, so it follows them in
    // declaration order.
    m_bakedShader.Declare();
    SetName("Procedural Volume Generator");
}

FwdMeshingVolumetricTracerNode::~FwdMeshingVolumetricTracerNode() = default;

// Chooses by the prime of generator roots between the given node and the wrapper's own m_node.
// Since every setting is written through this result, the choice is made once per engine update.
Fwd::MeshingVolumetricRendererNode& FwdMeshingVolumetricTracerNode::Target(Scenegraph::BaseNode* given)
{
    return FwdBaseModifier::ChooseEngineNode(given, Fwd::MeshingBaseRootNode::kGeneratorRootPrime, m_node);
}

void FwdMeshingVolumetricTracerNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    // The helper runs after the base on every update, whether or not a property has changed.
    m_bakedShader.Update();
}

void FwdMeshingVolumetricTracerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VolumetricTracerWrapperDetail;
    using MeshingWrappers::Colour;
    // The base does its share first, with the node as it was given; the settings below then go to
    // the node Target picks.
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::MeshingVolumetricRendererNode& node = Target(engineNode);
    // A float declared in the constructor but left out of the table would keep its document value
    // without driving the engine node.
    MeshingWrappers::BindEnvelopes(*this, kAttributesGroup, node, kEnvelopeBindings);
    node.m_tintColour = Colour(m_colour);
    node.m_volumeSlices = m_numSlices;
    node.m_shadowColour = Colour(m_shadowTintColour);
    // Sizes outside the limits are pulled to the nearer one on the way to the engine. The members
    // keep what the project stored, so the property still shows the number that was entered. The
    // slice count below is limited in the same way, by its own pair.
    node.m_shadowMapSize = std::clamp(m_shadowMapSize, kMinShadowMapSize, kMaxShadowMapSize);
    node.m_shadowMapSlices = std::clamp(m_shadowMapSlices, kMinShadowMapSlices, kMaxShadowMapSlices);
    node.m_ambientColour = Colour(m_ambientTintColour);
    // The three shadow switches are handed over as the stored integers, with no conversion to a
    // boolean.
    node.m_staticShadows = m_staticShadows;
    node.m_applyShadowsToSolid = m_applyShadowsToSolid;
    node.m_applyShadowsFromSolid = m_applyShadowsFromSolid;
    // No shader resource: the template and the render shader fall back to
    // the node's own (the render shader at the next submission).
    node.m_shader = ShaderInstanceOf(m_generatorShader);
    // Both shaders are looked up again on each call, so a changed or cleared resource property
    // takes effect at the next engine update.
    node.m_renderShader = ShaderInstanceOf(m_renderShader);
}

void FwdMeshingVolumetricTracerNode::HandleEvent(FXBase::Event* event)
{
    // The base hands an out-of-range event to the engine node, which gives
    // its shadow volumes back.
    UpdateEnvelopes(0.0f, 0.0f);
    // By this point the envelopes stand at time 0, so the engine node handles the event after they
    // have been evaluated.
    FwdBaseNode::HandleEvent(event);
}

void FwdMeshingVolumetricTracerNode::OnPropertyChanged(FXBase::Property* property)
{
    (void)m_bakedShader.OnPropertyChanged(property);
    // The base is told whatever the helper returned, so its own handling does not depend on the
    // baked shader.
    FwdBaseNode::OnPropertyChanged(property);
}

// "Baked Shader" has no resource class of its own: the base answers it.
bool FwdMeshingVolumetricTracerNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Only queries for resource classes look at the name here; other kinds go straight to the
    // chain below.
    if (query.m_kind == FXBase::kQueryResourceClasses)
    {
        const std::string name = WrapperQueries::NameOf(query);
        if (name == "Generator Shader" || name == "Render Shader")
        {
            // The class is appended to the query's list, and returning true keeps the later
            // answers and the base from being asked.
            query.m_resourceClassIds.push_back(WrapperQueries::kShaderResourceClassId);
            return true;
        }
    }
    // The chain stops at the first true. A resource class query for "Baked Shader" matches neither
    // name above and is not listed in either call here, while a widget query for "Colour" is
    // answered by the first of them.
    return WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour,
                                        {"Colour", "Shadow Tint Colour", "Ambient Tint Colour"}) ||
           WrapperQueries::AnswerSwitch(query, {"Static Shadows", "Apply Shadows To Solid Objects",
                                                "Apply Shadows From Solid Objects"}) ||
           FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
