/*
 * Declares the particle volume's properties, carries their values to the engine node and answers
 * editor queries about them. The constructor ties each property name and default text to a member.
 * UpdateEngineNode binds the animatable floats by those same names, then copies the integers and
 * the shader by value. The material colour takes a separate path, since Update writes it straight
 * into the wrapper's m_node.
 */
#include "FwdFX/Meshing/FwdMeshingParticleNode.h"

#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

constexpr WrapperQueries::Option kParticleColourChoices[] = {{0, "No"}, {1, "Yes"}};
constexpr WrapperQueries::Option kParticleFieldModes[] = {{0, "Spheres"}, {1, "Blobs"}};

} // namespace

FwdMeshingParticleNode::FwdMeshingParticleNode()
{
    // Each default is given twice, as text here and as the member's initialiser in the class, so
    // the two have to change together. "0.1" matches m_particleSize = 0.1f.
    AddFloatProperty(kAttributes, "Particle Size", "0.1", &m_particleSize);
    AddFloatProperty(kAttributes, "Blob Softness", "0.5", &m_blobSoftness);
    AddFloatProperty(kAttributes, "Size Randomness", "0", &m_sizeRandomness);
    AddFloatProperty(kAttributes, "Error Distance", "0", &m_errorDistance);
    AddIntProperty(kAttributes, "Use Particle Colours", "0", &m_useParticleColours);
    AddIntProperty(kAttributes, "Field Mode", "0", &m_fieldMode);
    AddIntProperty(kAttributes, "CSG Mode", "1", &m_csgMode);
    AddFloatProperty(kAttributes, "CSG Blend Weight", "1", &m_csgBlendWeight);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddFloatProperty(kAttributes, "Material Colour", "1,1,1,1", m_materialColour);
    FinishConstruction(GetNodeTypeName());
}

void FwdMeshingParticleNode::Update(const FXBase::UpdateContext& context)
{
    MeshingWrapper::Update(context);
    // The colour has no envelope binding, so its four components are copied here, after the base
    // update.
    for (int c = 0; c < 4; ++c)
        m_node.m_materialColour[c] = m_materialColour[c];
}

void FwdMeshingParticleNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Fwd::MeshingParticleNode2& target = BeginEngineUpdate(engineNode);
    // These strings must stay equal to the names registered in the constructor, because the name
    // is the link between property and envelope.
    BindAttributeEnvelope("CSG Blend Weight", target.m_csgBlendWeight);
    BindAttributeEnvelope("Particle Size", target.m_particleSize);
    BindAttributeEnvelope("Blob Softness", target.m_blobSoftness);
    BindAttributeEnvelope("Error Distance", target.m_errorDistance);
    BindAttributeEnvelope("Size Randomness", target.m_sizeRandomness);
    target.m_csgMode = m_csgMode;
    // An empty "Shader", or one without an effect, falls back to the
    // built-in effect.
    Fwd::BaseShader* shader = ShaderInstanceOf(m_shader);
    target.m_shader = shader ? shader : target.GetDefaultShader();
    target.m_useParticleColours = m_useParticleColours;
    target.m_fieldMode = m_fieldMode;
    FinishEngineUpdate(target);
}

bool FwdMeshingParticleNode::QueryOwnProperty(FXBase::PropertyQuery& query)
{
    const std::string name = WrapperQueries::NameOf(query);
    switch (query.m_kind)
    {
    // The three integer properties appear under both query kinds: "Field Mode" gets Spheres and
    // Blobs here and a choice widget below. "Material Colour" has only a widget.
    case FXBase::kQueryOptions:
        if (name == "Use Particle Colours")
            WrapperQueries::AppendOptions(query, kParticleColourChoices);
        else if (name == "Field Mode")
            WrapperQueries::AppendOptions(query, kParticleFieldModes);
        else if (name == "CSG Mode")
            WrapperQueries::AppendOptions(query, MeshingPrimitiveProperties::CsgModeOptions());
        else
            return false;
        return true;
    case FXBase::kQueryWidget:
        if (name == "Material Colour")
            query.m_widget = FXBase::kWidgetColour;
        else if (name == "Use Particle Colours" || name == "Field Mode" || name == "CSG Mode")
            query.m_widget = FXBase::kWidgetChoice;
        else
            return false;
        return true;
    // Only kinds other than options and widget get this far; an unknown name in those two cases
    // has already returned false.
    default:
        return WrapperQueries::AnswerShaderClass(query);
    }
}

} // namespace Halvenmark::FwdFX
