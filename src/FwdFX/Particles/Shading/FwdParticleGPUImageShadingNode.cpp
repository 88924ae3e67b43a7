/*
 * Offers an image, two wrap modes, a blend and a shader as document properties and passes them to
 * the engine node. UpdateEngineNode binds the blend amount as an envelope and copies the image's
 * texture and the modes, so a change to these arrives the next time it runs. QueryProperty works
 * from the shared answers to the local lists and then to the base class.
 */
#include "FwdFX/Particles/Shading/FwdParticleGPUImageShadingNode.h"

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

constexpr WrapperQueries::Option kWrapModes[] = {
    {0, "Clamp"}, {1, "Repeat"}, {2, "Mirror"}, {3, "Border"}, {4, "Clip"}};

} // namespace

FwdParticleGPUImageShadingNode::FwdParticleGPUImageShadingNode()
{
    SetColour(ParticleShadingWrappers::kNodeColour);
    AddResourceProperty(kAttributes, "Image", "0", &m_image);
    AddIntProperty(kAttributes, "Wrap Mode X", "0", &m_wrapModeX);
    AddIntProperty(kAttributes, "Wrap Mode Y", "0", &m_wrapModeY);
    DeclareBlendAndShader();
    SetName(GetNodeTypeName());
}

FwdParticleGPUImageShadingNode::~FwdParticleGPUImageShadingNode() = default;

void FwdParticleGPUImageShadingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUImageShadingNode& node = ShadingTarget(engineNode);
    BindEnvelopes(*this, node, {"Blend Amount"});
    node.m_colourBlendMode = static_cast<uint32_t>(m_blendMode);
    const FXBase::Image* image = FXBase::ResourceCast<FXBase::Image>(m_image);
    // An empty property, or a resource that is not an image, gives null and replaces any texture
    // set before.
    node.m_imageResourceTexture = image ? image->GetTexture() : nullptr;
    node.m_wrapModeX = static_cast<uint32_t>(m_wrapModeX);
    node.m_wrapModeY = static_cast<uint32_t>(m_wrapModeY);
}

bool FwdParticleGPUImageShadingNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (AnswerShadingQuery(query, {}) || AnswerImageResource(query))
        return true;
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    if (name == "Blend Mode" && AnswerChoice(query, kImageBlendModes))
        return true;
    // Both axes share one list but keep separate values, so X can be "Repeat" (1) while Y is
    // "Mirror" (2).
    if ((name == "Wrap Mode X" || name == "Wrap Mode Y") && AnswerChoice(query, kWrapModes))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
