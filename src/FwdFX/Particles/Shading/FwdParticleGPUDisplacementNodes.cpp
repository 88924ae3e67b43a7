/*
 * Holds two wrappers that declare displacement settings as document properties and carry them to
 * their engine nodes. In both, the constructor declares, UpdateEngineNode runs the base update,
 * binds the animated values by name and copies the others, and QueryProperty tries the shared
 * answers first, then its own choice lists, then the base class. The strings tie these steps
 * together: a property renamed in one place is no longer matched in the others.
 */
#include "FwdFX/Particles/Shading/FwdParticleGPUDisplacementNodes.h"

#include <string>

#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/Particles/Shading/ParticleShadingWrapperSupport.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleShadingWrappers::AnswerChoice;
using ParticleShadingWrappers::AnswerImageResource;
using ParticleShadingWrappers::AnswerShadingQuery;
using ParticleShadingWrappers::BindEnvelopes;
using ParticleShadingWrappers::kImageBlendModes;
using WrapperQueries::kAttributes;

// The number, not the row's place, is what the engine node receives: choosing "Radial" sends 1.
constexpr WrapperQueries::Option kDisplacementModes[] = {{0, "Directional"}, {1, "Radial"}};
constexpr WrapperQueries::Option kColourModes[] = {
    {0, "Luminance"}, {1, "RGB"}, {2, "Alpha"}, {3, "RGB Biased"}, {4, "Bump XY"}};
constexpr WrapperQueries::Option kMappingShapes[] = {{0, "Spherical"}, {1, "Cylindrical"}, {2, "Cubic"}};

} // namespace

// ---- Image displacement --------------------------------------------------------

FwdParticleGPUImageDisplacementNode::FwdParticleGPUImageDisplacementNode()
{
    SetColour(ParticleShadingWrappers::kNodeColour);
    AddResourceProperty(kAttributes, "Image", "0", &m_image);
    AddIntProperty(kAttributes, "Displacement Mode", "0", &m_displacementMode);
    AddIntProperty(kAttributes, "Displacement Colour Mode", "0", &m_displacementColourMode);
    AddIntProperty(kAttributes, "Blend Mode", "0", &m_blendMode);
    AddFloatProperty(kAttributes, "Blend Amount", "1", &m_blendAmount);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(GetNodeTypeName());
}

FwdParticleGPUImageDisplacementNode::~FwdParticleGPUImageDisplacementNode() = default;

void FwdParticleGPUImageDisplacementNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUImageDisplacementNode& node = Target(engineNode);
    // Only the amount is animated through an envelope; the modes, shader and texture below change
    // when this function runs again.
    BindEnvelopes(*this, node, {"Blend Amount"});
    // Null when the property is empty or its shader did not compile; no built-in effect is
    // substituted here.
    node.m_activeShader = ParticleRendererWrappers::CompiledShader(m_shader);
    node.m_colourBlendMode = static_cast<uint32_t>(m_blendMode);
    node.m_displaceColourMode = static_cast<uint32_t>(m_displacementColourMode);
    node.m_displacementMode = static_cast<uint32_t>(m_displacementMode);
    const FXBase::Image* image = FXBase::ResourceCast<FXBase::Image>(m_image);
    // Written even when there is no image, so clearing the property also clears the texture left
    // on the engine node.
    node.m_imageTexture = image ? image->GetTexture() : nullptr;
}

bool FwdParticleGPUImageDisplacementNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (AnswerShadingQuery(query, {}) || AnswerImageResource(query))
        return true;
    // A query without a property gets an empty name, matches no choice below and falls through to
    // the base class.
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    // The name alone does not settle it: a kind of query that AnswerChoice declines goes on to the
    // base class.
    if (name == "Blend Mode" && AnswerChoice(query, kImageBlendModes))
        return true;
    if (name == "Displacement Mode" && AnswerChoice(query, kDisplacementModes))
        return true;
    if (name == "Displacement Colour Mode" && AnswerChoice(query, kColourModes))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

// ---- Mapping displacement ------------------------------------------------------

FwdParticleGPUMappingDisplacementNode::FwdParticleGPUMappingDisplacementNode()
{
    SetColour(ParticleShadingWrappers::kNodeColour);
    AddIntProperty(kAttributes, "Mapping Shape", "0", &m_mappingShape);
    AddFloatProperty(kAttributes, "Mapping Scale X", "1", &m_mappingScaleX);
    AddFloatProperty(kAttributes, "Mapping Scale Y", "1", &m_mappingScaleY);
    AddFloatProperty(kAttributes, "Blend Amount", "1", &m_blendAmount);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(GetNodeTypeName());
}

FwdParticleGPUMappingDisplacementNode::~FwdParticleGPUMappingDisplacementNode() = default;

void FwdParticleGPUMappingDisplacementNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    // This wrapper builds on FwdBaseNode, where the image one builds on FwdBaseModifier, so update
    // and query go on to that base.
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUMappingDisplacementNode& node = Target(engineNode);
    BindEnvelopes(*this, node, {"Blend Amount", "Mapping Scale X", "Mapping Scale Y"});
    node.m_activeShader = ParticleRendererWrappers::CompiledShader(m_shader);
    // The codes start at 0, so the cast to unsigned keeps them: "Cubic" arrives as 2.
    node.m_mappingShape = static_cast<uint32_t>(m_mappingShape);
}

bool FwdParticleGPUMappingDisplacementNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (AnswerShadingQuery(query, {}))
        return true;
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    if (name == "Mapping Shape" && AnswerChoice(query, kMappingShapes))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
