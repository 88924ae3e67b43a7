#include "FwdFX/Particles/Renderers/FwdParticleGPURenderToSurfacesNode.h"

#include <string>

#include "FXBase/Editing/DrawList.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleRendererWrappers::kScaleCoeffs;
using ParticleRendererWrappers::kSizeLimits;
using WrapperQueries::kAttributes;

constexpr float kSizeLimitsStep = 0.001f;

using WrapperQueries::Option;

constexpr Option kOutputTargets[] = {{0, "Composite"}, {1, "Baked Shadow"}, {2, "Albedo"}};
// Surfaces take particles added or by their maximum only.
constexpr Option kParticleBlendModes[] = {{0, "Additive"}, {1, "Max"}};

// In binding order, before the plain values.
constexpr EnvelopeBinding kRenderToSurfacesBindings[] = {
    {kAttributes, "Particle Size", 0, "Particle Size"},
    {kAttributes, "Particle X Scale", 0, "Particle X Scale"},
    {kAttributes, "Particle Y Scale", 0, "Particle Y Scale"},
    {kAttributes, "Particle Alpha", 0, "Particle Alpha"},
    {kAttributes, "Rotation Randomness", 0, "Rotation Randomness"},
    {kAttributes, "Luminance Randomness", 0, "Luminance Randomness"},
    {kAttributes, "Size Randomness", 0, "Size Randomness"},
    {kAttributes, kSizeLimits, 0, "Screen Size Min"},
    {kAttributes, kSizeLimits, 1, "Screen Size Max"},
    {kAttributes, "Sort Key Value", 0, "Sort Key Value"},
    {kAttributes, "Depth Bias", 0, "Depth Bias"},
    {kAttributes, "Motion Blur Amount", 0, "Motion Blur Amount"},
    {kAttributes, "Visible", 0, "Visible"},
};

} // namespace

FwdParticleGPURenderToSurfacesNode::FwdParticleGPURenderToSurfacesNode()
{
    SetColour(kNodeColour);
    AddResourceProperty(kAttributes, "Texture", "0", &m_texture);
    AddFloatProperty(kAttributes, "Visible", "1.0", &m_visible);
    AddIntProperty(kAttributes, "Output Target", "0", &m_outputTarget);
    AddIntProperty(kAttributes, "Particle Blend Mode", "0", &m_particleBlendMode);
    AddFloatProperty(kAttributes, "Particle Alpha", "1.0", &m_particleAlpha);
    AddFloatProperty(kAttributes, "Particle Size", "1.0", &m_particleSize);
    AddFloatProperty(kAttributes, "Size Randomness", "0", &m_sizeRandomness);
    AddFloatProperty(kAttributes, "Particle X Scale", "1.0", &m_particleXScale);
    AddFloatProperty(kAttributes, "Particle Y Scale", "1.0", &m_particleYScale);
    AddIntProperty(kAttributes, "Pixel-Align Output", "0", &m_pixelAlignOutput);
    AddFloatProperty(kAttributes, kScaleCoeffs, "1,1,1,1", m_coefficients);
    AddFloatProperty(kAttributes, kSizeLimits, "0,1", m_screenSizeLimits);
    AddIntProperty(kAttributes, "Specify Size Limits In Pixels", "0", &m_sizeLimitsInPixels);
    AddFloatProperty(kAttributes, "Luminance Randomness", "0", &m_luminanceRandomness);
    AddFloatProperty(kAttributes, "Rotation Randomness", "0", &m_rotationRandomness);
    AddIntProperty(kAttributes, "Rotation Follows Direction", "0", &m_rotationFollowsDirection);
    AddFloatProperty(kAttributes, "Sort Key Value", "0", &m_sortKeyValue);
    AddFloatProperty(kAttributes, "Depth Bias", "0", &m_depthBias);
    AddFloatProperty(kAttributes, "Motion Blur Amount", "0", &m_motionBlurAmount);
    AddIntProperty(kAttributes, "Use Texture Animation", "0", &m_useTextureAnimation);
    AddFloatProperty(kAttributes, "Texture Animation Rate", "25", &m_textureAnimationRate);
    AddIntProperty(kAttributes, "Num Frames X", "1", &m_framesX);
    AddIntProperty(kAttributes, "Num Frames Y", "1", &m_framesY);
    AddIntProperty(kAttributes, "Randomise Start Frame", "0", &m_randomiseStartFrame);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Depth Sort Shader", "0", &m_depthSortShader);
    SetName(GetNodeTypeName());
}

FwdParticleGPURenderToSurfacesNode::~FwdParticleGPURenderToSurfacesNode() = default;

void FwdParticleGPURenderToSurfacesNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPURenderToSurfacesNode& node = Target(engineNode);
    // An empty or failed shader leaves the renderer its built-in effect; the
    // depth-sort shader has no stand-in.
    Fwd::BaseShader* shader = ParticleRendererWrappers::CompiledShader(m_shader);
    node.m_shader = shader ? shader : node.GetBuiltInShader();
    node.m_depthSortShader = ParticleRendererWrappers::CompiledShader(m_depthSortShader);
    const FXBase::Image* image = FXBase::ResourceCast<FXBase::Image>(m_texture);
    node.SetTexture(image ? image->GetTexture() : nullptr);
    BindNamedEnvelopes(*this, node, kRenderToSurfacesBindings);
    node.m_outputTarget = m_outputTarget;
    node.m_useTextureAnimation = m_useTextureAnimation ? 1 : 0;
    node.m_pixelMode = m_pixelAlignOutput ? 1 : 0;
    node.m_rotationFollowsDirection = m_rotationFollowsDirection ? 1 : 0;
    node.m_blendMax = m_particleBlendMode == 1 ? 1 : 0;
    if (Core::Envelope* rate = node.GetEnvelope("Texture Animation Rate"))
        BindPropertyEnvelope(kAttributes, "Texture Animation Rate", 0, rate);
    node.m_framesX = m_framesX;
    node.m_framesY = m_framesY;
    node.m_randomiseFrame = m_randomiseStartFrame ? 1 : 0;
    node.m_sizeLimitsInPixels = m_sizeLimitsInPixels ? 1 : 0;
}

void FwdParticleGPURenderToSurfacesNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseModifier::Update(context);
    // Keyframed coefficients follow the timeline every frame.
    for (int32_t i = 0; i < kCoefficientCount; ++i)
        m_node.m_scaleCoefficients[i] = m_coefficients[i];
}

void FwdParticleGPURenderToSurfacesNode::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                             const FXBase::Rect& rect)
{
    if (!property || property->GetName() != kScaleCoeffs)
        return;
    const int32_t area[4] = {rect.left, rect.top, rect.right, rect.bottom};
    FXBase::DrawCurveGraph(list, area, m_coefficients, true, false);
}

bool FwdParticleGPURenderToSurfacesNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    switch (query.m_kind)
    {
    case FXBase::kQueryChannelLabels:
        if (name != kSizeLimits)
            break;
        query.m_channelLabels = {"Min", "Max"};
        return true;
    case FXBase::kQueryOptions:
        if (name == "Output Target")
            WrapperQueries::AppendOptions(query, kOutputTargets);
        else if (name == "Particle Blend Mode")
            WrapperQueries::AppendOptions(query, kParticleBlendModes);
        else
            break;
        return true;
    case FXBase::kQueryWidget:
        if (WrapperQueries::IsOneOf(name, {"Output Target", "Particle Blend Mode"}))
            query.m_widget = FXBase::kWidgetChoice;
        else if (WrapperQueries::IsOneOf(name, {"Specify Size Limits In Pixels", "Pixel-Align Output",
                                                "Rotation Follows Direction", "Randomise Start Frame",
                                                "Use Texture Animation"}))
            query.m_widget = WrapperQueries::kWidgetSwitch;
        else
            break;
        return true;
    case FXBase::kQueryResourceClasses:
        if (!ParticleRendererWrappers::AppendShaderOrTextureClass(query, name))
            break;
        return true;
    case FXBase::kQueryStep:
        if (name != kSizeLimits)
            break;
        query.m_step = kSizeLimitsStep;
        return true;
    case FXBase::kQueryCurvePreview:
        if (name != kScaleCoeffs)
            break;
        query.m_kind11Flag = true;
        return true;
    default:
        break;
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
