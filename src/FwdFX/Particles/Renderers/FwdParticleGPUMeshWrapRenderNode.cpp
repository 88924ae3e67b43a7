/*
 * Declares the connection renderer's settings as document properties and carries them into a
 * Fwd::ParticleGPUMeshWrapRenderNode on update. The constructor ties properties to members by
 * address; UpdateEngineNode then binds the listed floats as envelopes and writes the switches as
 * plain bools. Line and material settings belong to m_lines and m_material, which declare, update
 * and answer queries for their own properties. Names are the keys that join these steps, so a
 * rename has to reach the constructor, the binding table and QueryProperty together.
 */
#include "FwdFX/Particles/Renderers/FwdParticleGPUMeshWrapRenderNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::Option;

// The geometry nodes' blend list: "Solid" first, then the particle modes.
constexpr Option kBlendModes[] = {{0, "Solid"},    {1, "Linear"}, {2, "Additive"}, {3, "Subtractive"},
                                  {4, "Multiply"}, {5, "Max"},    {6, "Min"},      {7, "Screen"}};

// An entry gives the property's group and name first and the engine envelope's name last. The
// spelling must match the constructor's, and a float property added there needs an entry here as
// well to be bound.
constexpr EnvelopeBinding kMeshWrapBindings[] = {
    {kAttributes, "Min Distance Threshold", 0, "Min Distance Threshold"},
    {kAttributes, "Distance Threshold", 0, "Distance Threshold"},
    {kAttributes, "Luminance Randomness", 0, "Luminance Randomness"},
    {kAttributes, "Depth Bias", 0, "Depth Bias"},
    {kAttributes, "Connection Lifetime", 0, "Connection Lifetime"},
    {kAttributes, "Particle Use Amount", 0, "Particle Use Amount"},
};

// Older projects stored three line settings under other names. A line
// property is found by its name or by a name it already answers to ("Lines
// Visible" answers to "Visible").
void AddLineAlias(FXBase::PropertyManager& manager, const char* name, const char* legacyName)
{
    FXBase::Property* property = manager.FindProperty(FwdParticleGPUMeshWrapRenderNode::kLinesGroup, name);
    if (!property)
        if (const FXBase::PropertyGroup* group = manager.FindGroup(FwdParticleGPUMeshWrapRenderNode::kLinesGroup))
            property = group->FindPropertyByAlias(name);
    // With no match by name or alias nothing happens, so a missing line property loses its old
    // name without raising an error.
    if (property)
        property->AddAlias(legacyName);
}

} // namespace

FwdParticleGPUMeshWrapRenderNode::FwdParticleGPUMeshWrapRenderNode()
{
    SetColour(kNodeColour);
    // The default strings repeat the member initialisers in the header, as "0.5" does for
    // m_connectionLifetime = 0.5f; change both together.
    AddFloatProperty(kAttributes, "Min Distance Threshold", "0", &m_minDistanceThreshold);
    AddFloatProperty(kAttributes, "Distance Threshold", "1", &m_distanceThreshold);
    AddFloatProperty(kAttributes, "Connection Lifetime", "0.5", &m_connectionLifetime);
    AddFloatProperty(kAttributes, "Luminance Randomness", "0", &m_luminanceRandomness);
    AddFloatProperty(kAttributes, "Depth Bias", "0", &m_depthBias);
    AddFloatProperty(kAttributes, "Particle Use Amount", "1", &m_particleUseAmount);
    AddIntProperty(kAttributes, "Draw Triangles", "1", &m_drawTriangles);
    AddIntProperty(kAttributes, "Use Particle Colours", "1", &m_useParticleColours);
    AddResourceProperty(kAttributes, "Generator Shader", "0", &m_generatorShader);
    AddResourceProperty(kAttributes, "Render Shader", "0", &m_renderShader);
    m_lines.AddProperties(this, kLinesGroup, nullptr);
    m_material.AddProperties(this, kMaterialGroup, nullptr, nullptr);
    SetName(GetNodeTypeName());
    AddGroupAlias(kLinesGroup, kAttributes);
    // These lookups search the Lines group, so they must follow m_lines.AddProperties; run
    // earlier, they would find no property and add no alias.
    AddLineAlias(*this, "Blend Mode", "Line Blend Mode");
    AddLineAlias(*this, "Colour", "Line Colour");
    AddLineAlias(*this, "Visible", "Draw Lines");
}

FwdParticleGPUMeshWrapRenderNode::~FwdParticleGPUMeshWrapRenderNode() = default;

void FwdParticleGPUMeshWrapRenderNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // The writes below go through this reference, because the chosen node need not be the embedded
    // m_node.
    Fwd::ParticleGPUMeshWrapRenderNode& node = ChooseEngineNode(engineNode, m_node);
    // An empty or failed shader leaves the renderer its built-in effect.
    node.m_shader = ParticleRendererWrappers::CompiledShader(m_generatorShader);
    node.m_useParticleColours = m_useParticleColours != 0;
    node.m_drawTriangles = m_drawTriangles != 0;
    BindNamedEnvelopes(*this, node, kMeshWrapBindings);
    m_lines.UpdateEnvelopes(this, &node.m_lineParameters);
    m_material.UpdateEnvelopes(this, &node.m_materialBlock);
}

void FwdParticleGPUMeshWrapRenderNode::OnPropertyChanged(FXBase::Property* property)
{
    m_material.OnPropertyChanged(property);
    FwdBaseModifier::OnPropertyChanged(property);
}

bool FwdParticleGPUMeshWrapRenderNode::QueryProperty(FXBase::PropertyQuery& query)
{
    static constexpr WrapperQueries::ChoiceProperty kMeshWrapChoices[] = {{"Blend Mode", kBlendModes}};
    // Handlers run left to right and the first to return true ends the search, so the material and
    // line groups see a query before the name lists do.
    if (m_material.QueryProperty(query) || m_lines.QueryProperty(query) ||
        WrapperQueries::AnswerSwitch(query, {"Draw Triangles", "Use Particle Colours"}) ||
        WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {"Colour"}) ||
        WrapperQueries::AnswerChoice(query, kMeshWrapChoices))
        return true;
    if (query.m_kind == FXBase::kQueryResourceClasses)
    {
        // The two shader slots accept different resource classes; a resource-class query for
        // another name falls through to the base class.
        const std::string name = WrapperQueries::NameOf(query);
        if (name == "Generator Shader")
        {
            query.m_resourceClassIds.push_back(WrapperQueries::kShaderResourceClassId);
            return true;
        }
        if (name == "Render Shader")
        {
            query.m_resourceClassIds.push_back(kUberShaderClassId);
            return true;
        }
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
