/*
 * Presents a linked particle system as primitive shapes: it registers the properties, feeds them
 * to the engine node and describes them to the editor. The floats travel through envelopes bound
 * by name in UpdateEngineNode, the integers and the shader are copied there, and the colour is
 * copied in Update. Queries are tried against a choice table first, then against the hand-written
 * CSG and colour cases, and last against the shader class.
 */
#include "FwdFX/Meshing/FwdMeshingParticleSphereNode.h"

#include "FwdFX/MeshingPrimitiveProperties.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

constexpr WrapperQueries::Option kParticleSphereColourChoices[] = {{0, "No"}, {1, "Yes"}};
// The stored integer is the engine's own enumerator, so UpdateEngineNode can pass the chosen value
// on without translating it.
constexpr WrapperQueries::Option kParticleSphereTypes[] = {
    {Fwd::MeshingParticleSphereNode::kSpheres, "Spheres"}, {Fwd::MeshingParticleSphereNode::kBlobs, "Blobs"},
    {Fwd::MeshingParticleSphereNode::kBoxes, "Boxes"},     {Fwd::MeshingParticleSphereNode::kTorus, "Torus"},
    {Fwd::MeshingParticleSphereNode::kPrisms, "Prisms"},   {Fwd::MeshingParticleSphereNode::kHexPrisms, "Hex Prisms"},
};

} // namespace

FwdMeshingParticleSphereNode::FwdMeshingParticleSphereNode()
{
    AddFloatProperty(kAttributes, "Particle Size", "0.1", &m_particleSize);
    AddFloatProperty(kAttributes, "Potential Cutoff", "1.0", &m_potentialCutoff);
    AddIntProperty(kAttributes, "Use Particle Colours", "0", &m_useParticleColours);
    AddIntProperty(kAttributes, "Primitive Type", "0", &m_primitiveType);
    AddIntProperty(kAttributes, "CSG Mode", "1", &m_csgMode);
    AddFloatProperty(kAttributes, "CSG Blend Weight", "1", &m_csgBlendWeight);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddFloatProperty(kAttributes, "Material Colour", "1,1,1,1", m_materialColour);
    // This passes "Particles As Primitives", which differs from the "Meshing Particle Spheres"
    // that GetNodeTypeName returns. The two strings are not interchangeable.
    FinishConstruction(kNodeName);
}

void FwdMeshingParticleSphereNode::Update(const FXBase::UpdateContext& context)
{
    MeshingWrapper::Update(context);
    // The colour goes to m_node directly because UpdateEngineNode neither binds nor copies it.
    for (int32_t c = 0; c < 4; ++c)
        m_node.m_materialColour[c] = m_materialColour[c];
}

void FwdMeshingParticleSphereNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Fwd::MeshingParticleSphereNode& target = BeginEngineUpdate(engineNode);
    BindAttributeEnvelope("CSG Blend Weight", target.m_csgBlendWeight);
    BindAttributeEnvelope("Particle Size", target.m_particleSize);
    BindAttributeEnvelope("Potential Cutoff", target.m_potentialCutoff);
    target.m_csgMode = m_csgMode;
    // Null selects the node's built-in effect.
    target.m_shader = ShaderInstanceOf(m_shader);
    target.m_useParticleColours = m_useParticleColours;
    target.m_primitiveType = m_primitiveType;
    FinishEngineUpdate(target);
}

bool FwdMeshingParticleSphereNode::QueryOwnProperty(FXBase::PropertyQuery& query)
{
    // "CSG Mode" is left out of this table because its options are a subset picked at query time.
    static constexpr WrapperQueries::ChoiceProperty kChoices[] = {
        {"Use Particle Colours", kParticleSphereColourChoices},
        {"Primitive Type", kParticleSphereTypes},
    };
    if (WrapperQueries::AnswerChoice(query, kChoices))
        return true;
    const std::string name = WrapperQueries::NameOf(query);
    if (query.m_kind == FXBase::kQueryOptions && name == "CSG Mode")
    {
        // The outer loop makes the list follow the order of kCsgModes, and a mode without a
        // matching option adds nothing. After 7 comes 9, so an option whose value is 8 is never
        // offered. This narrows only the offered list; UpdateEngineNode copies m_csgMode as
        // stored.
        for (int32_t mode : kCsgModes)
            for (const MeshingPrimitiveProperties::Option& option : MeshingPrimitiveProperties::CsgModeOptions())
                if (option.first == mode)
                    WrapperQueries::AppendOptions(query, std::span<const WrapperQueries::Option>(&option, 1));
        return true;
    }
    // The options branch above handled just one query kind, so "CSG Mode" still needs its widget
    // here.
    if (query.m_kind == FXBase::kQueryWidget && (name == "CSG Mode" || name == "Material Colour"))
    {
        query.m_widget = name == "CSG Mode" ? FXBase::kWidgetChoice : FXBase::kWidgetColour;
        return true;
    }
    return WrapperQueries::AnswerShaderClass(query);
}

} // namespace Halvenmark::FwdFX
