#include "FwdFX/Particles/Emitters/FwdParticleGPUImageEmitterNode.h"

#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/Geometry/ImageFrameProperties.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Resources/MediaResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleEmitterWrappers::kColourControl;
using ParticleEmitterWrappers::kEmission;
using ParticleEmitterWrappers::kPixelCullModes;
using WrapperQueries::kAttributes;
using WrapperQueries::kVideo;

using WrapperQueries::Option;

constexpr EnvelopeBinding kImageEmitterBindings[] = {
    {kAttributes, "Luminance Offset Scale", 0, "Luminance Offset Scale"},
    {kAttributes, "Thickness", 0, "Thickness"},
    {kAttributes, "Alpha Threshold", 0, "Alpha Threshold"},
    {kAttributes, "Image Colour Adaption", 0, "Image Colour Adaption"},
    {kAttributes, "Max Emissions Per Pixel", 0, "Max Emissions Per Pixel"},
    {kAttributes, "Initial Velocity", 0, "Initial Velocity"},
    {kColourControl, "Colour Selection Parameter", 0, "Colour Selection Parameter"},
    {kVideo, "Motion Vector Effect", 0, "Motion Vector Effect"},
    {kVideo, "Motion Vector Scale X", 0, "Motion Vector Scale X"},
    {kVideo, "Motion Vector Scale Y", 0, "Motion Vector Scale Y"},
    {kVideo, "Motion Vector Max", 0, "Motion Vector Max"},
    {kVideo, "Avi FPS", 0, "Avi Fps"},
    {kVideo, "Motion Vector FPS", 0, "Motion Vector Fps"},
    {kVideo, "Time Offset", 0, "Time Offset"},
};

} // namespace

FwdParticleGPUImageEmitterNode::FwdParticleGPUImageEmitterNode()
{
    SetColour(kNodeColour);
    AddResourceProperty(kAttributes, "Image", "0", &m_image);
    AddIntProperty(kAttributes, "Flip Image", "1", &m_flipImage);
    AddFloatProperty(kAttributes, "Luminance Offset Scale", "0", &m_luminanceOffsetScale);
    AddIntProperty(kAttributes, "Use Thickness", "0", &m_useThickness);
    AddFloatProperty(kAttributes, "Thickness", "1", &m_thickness);
    AddIntProperty(kAttributes, "Pixel Cull/Thickness Mode", "0", &m_pixelCullMode);
    AddFloatProperty(kAttributes, "Alpha Threshold", "0.1", &m_alphaThreshold);
    AddFloatProperty(kAttributes, "Image Colour Adaption", "0", &m_imageColourAdaption);
    AddIntProperty(kAttributes, "Particles Use Image Alpha", "1", &m_useImageAlpha);
    AddIntProperty(kAttributes, "Use Kinect Depths", "0", &m_useKinectDepths);
    AddIntProperty(kAttributes, "Limit Emissions Per Pixel", "0", &m_limitEmissions);
    AddFloatProperty(kAttributes, "Max Emissions Per Pixel", "1", &m_maxEmissionsPerPixel);
    m_emissionArea.Declare(*this);
    AddFloatProperty(kAttributes, "Initial Velocity", "0", &m_initialVelocity);
    AddEmitterProperties(*this, kEmission, {{EmitterSetting::kEmitterActive, "1.0"}});
    AddEmitterProperties(*this, kEmission, kSpawnSettings);
    AddEmitterProperties(*this, kEmission, {{EmitterSetting::kShader, "0"}});
    AddIntProperty(kColourControl, "Colour Selection Mode", "0", &m_colourSelectionMode);
    AddFloatProperty(kColourControl, "Colour Selection Parameter", "1", &m_colourSelectionParameter);
    AddResourceProperty(kVideo, "Depth Video", "0", &m_depthVideo);
    AddResourceProperty(kVideo, "Motion Vector Video", "0", &m_motionVectorVideo);
    AddFloatProperty(kVideo, "Motion Vector Effect", "1", &m_motionVectorEffect);
    AddFloatProperty(kVideo, "Motion Vector Scale X", "1", &m_motionVectorScaleX);
    AddFloatProperty(kVideo, "Motion Vector Scale Y", "1", &m_motionVectorScaleY);
    AddFloatProperty(kVideo, "Motion Vector Max", "1000", &m_motionVectorMax);
    AddFloatProperty(kVideo, "Motion Vector Bias", "0,0", m_motionVectorBias);
    AddFloatProperty(kVideo, "Avi FPS", "25", &m_aviFps);
    AddFloatProperty(kVideo, "Motion Vector FPS", "12.5", &m_motionVectorFps);
    AddFloatProperty(kVideo, "Time Offset", "0", &m_timeOffset);
    AddMaterialProperties(*this);
    AddGroupAlias(kVideo, kAttributes);
    AddGroupAlias(kEmission, kAttributes);
    SetName("Image Emitter");
}

FwdParticleGPUImageEmitterNode::~FwdParticleGPUImageEmitterNode() = default;

void FwdParticleGPUImageEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUImageEmitterNode& emitter = Target(engineNode);
    emitter.SetCurrentEffect(BindEmissionEmitter(*this, emitter, kImageEmitterBindings));
    emitter.m_colourSelectionMode = m_colourSelectionMode;
    const bool useThickness = m_useThickness != 0;
    if (auto* image = dynamic_cast<FXBase::Image*>(m_image))
        emitter.SetImageTexture(image->GetTexture(), useThickness);
    else if (auto* video = dynamic_cast<VideoResource*>(m_image))
        emitter.SetVideoSource(video->GetVideo(), useThickness);
    else
        emitter.SetImageTexture(nullptr, useThickness);
    emitter.m_respawnEnabled = m_respawnEnabled ? 1 : 0;
    emitter.m_pixelCullMode = m_pixelCullMode;
    emitter.m_useThickness = useThickness ? 1 : 0;
    emitter.m_flipImage = m_flipImage;
    emitter.m_limitEmissions = m_limitEmissions;
    emitter.m_useImageAlpha = m_useImageAlpha;
    emitter.m_useKinectDepths = m_useKinectDepths;
}

void FwdParticleGPUImageEmitterNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseModifier::Update(context);
    m_emissionArea.CopyTo(m_node);
}

bool FwdParticleGPUImageEmitterNode::IsValid() const
{
    if (m_node.GetImageTexture())
        return true;
    for (int32_t i = 0; i < m_node.m_videoNode.GetNumNodes(); ++i)
        if (const Core::BaseNode* linked = m_node.m_videoNode.GetNode(i); linked && linked->m_enabled)
            return true;
    return false;
}

bool FwdParticleGPUImageEmitterNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (AnswerEmitterQuery(query, {{"Use Thickness", "Respawn Enabled", "Flip Image", "Limit Emissions Per Pixel",
                                     "Particles Use Image Alpha", "Use Kinect Depths"},
                                    {"Use Thickness"},
                                    {{"Pixel Cull/Thickness Mode", kPixelCullModes},
                                     {"Colour Selection Mode", kColourSelectionModes}}}))
        return true;
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    if (query.m_kind == FXBase::kQueryResourceClasses)
    {
        if (name == "Image")
        {
            AppendImageAndMovieClassIds(query);
            return true;
        }
        if (name == "Depth Video" || name == "Motion Vector Video")
            return true;
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
