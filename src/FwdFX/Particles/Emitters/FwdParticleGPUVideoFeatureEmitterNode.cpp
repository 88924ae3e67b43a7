/*
 * Puts an emitter driven by an image or a video into the document and carries its settings over to
 * the engine emitter. The constructor declares the properties, and UpdateEngineNode then copies
 * the switches, binds the float properties to engine envelopes by name, and hands over the effect
 * and the picture source. Update copies the emission area separately, as it has no envelope row.
 * QueryProperty tells the editor which resources and choices a property takes, and passes on what
 * it does not know.
 */
#include "FwdFX/Particles/Emitters/FwdParticleGPUVideoFeatureEmitterNode.h"

#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

#include <cstring>
#include <string>

#include "D3D11/Texture.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Resources/MediaResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

using WrapperQueries::Option;

// The resource kinds "Image" takes: still images, three movie kinds and
// videos.
constexpr const char* kImageClassIds[] = {
    "D0A4CD06-9DB6-4a28-BF94-810233742698",
    "0C886B51-8FAF-4820-B536-A50F6966CD31",
    "99F00297-D12B-4231-B2FA-D7E088A2C8BF",
    "B74168AF-AF38-4280-A424-AED06B84F300",
};

// A row ties one channel of a property to an envelope found by name, and the two spellings may
// differ: "Avi FPS" goes to "Avi Fps" and "Feature Threshold" to "Threshold". A rename on one side
// has to be matched in its own column only.
constexpr EnvelopeBinding kVideoFeatureBindings[] = {
    {kAttributes, "Randomness", 0, "Randomness"},
    {kAttributes, "Life", 0, "Life"},
    {kAttributes, "Life Randomness", 0, "Life Randomness"},
    {kAttributes, "Emission Rate", 0, "Emission Rate"},
    {kAttributes, "Max Particle Count", 0, "Max Particle Count"},
    {kAttributes, "Motion Vector Effect", 0, "Motion Vector Effect"},
    {kAttributes, "Avi FPS", 0, "Avi Fps"},
    {kAttributes, "Motion Vector FPS", 0, "Motion Vector Fps"},
    {kAttributes, "Time Offset", 0, "Time Offset"},
    {kAttributes, "Feature Threshold", 0, "Threshold"},
    {kAttributes, "Feature Minimum Distance", 0, "Minimum Distance"},
    {kAttributes, "Edge Detect Threshold", 0, "Edge Threshold"},
};

// A null resource belongs to no class, so an unset property can be passed straight in. The ids are
// compared as text, case included.
bool IsClass(const FXBase::Resource* resource, const char* classId)
{
    return resource && std::strcmp(resource->GetClassId(), classId) == 0;
}

// The 2D texture of an image resource; null for anything else.
D3D11::Texture* StillTextureOf(FXBase::Resource* resource)
{
    if (!IsClass(resource, FXBase::Image::kClassId))
        return nullptr;
    // The cast is checked although the class id already matched, so a resource that reports the id
    // without being an Image yields null and not a bad pointer.
    auto* image = dynamic_cast<FXBase::Image*>(resource);
    D3D11::Texture* texture = image ? image->GetTexture() : nullptr;
    // Textures of another type are turned away here, and the caller then passes null to
    // SetImageTexture.
    return texture && texture->GetTextureType() == Core::BaseTexture::kTexture2D ? texture : nullptr;
}

} // namespace

FwdParticleGPUVideoFeatureEmitterNode::FwdParticleGPUVideoFeatureEmitterNode()
{
    SetColour(kNodeColour);
    AddResourceProperty(kAttributes, "Image", "0", &m_image);
    // The shared emitter settings are declared in one call, with the defaults given here as text,
    // such as a life of 5 and 30000 particles.
    AddEmitterProperties(*this, kAttributes,
                         {{EmitterSetting::kRandomness, "0"},
                          {EmitterSetting::kLife, "5"},
                          {EmitterSetting::kLifeRandomness, "0.9"},
                          {EmitterSetting::kEmissionRate, "1"},
                          {EmitterSetting::kShader, "0"},
                          {EmitterSetting::kMaxParticleCount, "30000"}});
    AddIntProperty(kAttributes, "Use Thickness", "1", &m_useThickness);
    AddResourceProperty(kAttributes, "Depth Video", "0", &m_depthVideo);
    AddResourceProperty(kAttributes, "Motion Vector Video", "0", &m_motionVectorVideo);
    AddFloatProperty(kAttributes, "Motion Vector Effect", "1", &m_motionVectorEffect);
    // Two numbers in the default text, one for each element of m_motionVectorBias. The default
    // texts in this constructor repeat the initialisers in the class, so change both together.
    AddFloatProperty(kAttributes, "Motion Vector Bias", "0,0", m_motionVectorBias);
    AddFloatProperty(kAttributes, "Avi FPS", "25", &m_aviFps);
    AddFloatProperty(kAttributes, "Motion Vector FPS", "12.5", &m_motionVectorFps);
    AddFloatProperty(kAttributes, "Time Offset", "0", &m_timeOffset);
    AddFloatProperty(kAttributes, "Feature Threshold", "0.001", &m_featureThreshold);
    AddFloatProperty(kAttributes, "Feature Minimum Distance", "5", &m_featureMinimumDistance);
    AddIntProperty(kAttributes, "Track Edge Features Only", "0", &m_trackEdgeFeaturesOnly);
    AddFloatProperty(kAttributes, "Edge Detect Threshold", "0.1", &m_edgeDetectThreshold);
    AddIntProperty(kAttributes, "Limit Emissions Per Point", "1", &m_limitEmissionsPerPoint);
    m_emissionArea.Declare(*this);
    AddMaterialProperties(*this);
    SetName("Video Feature Emitter");
}

FwdParticleGPUVideoFeatureEmitterNode::~FwdParticleGPUVideoFeatureEmitterNode() = default;

void FwdParticleGPUVideoFeatureEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUVideoFeatureEmitterNode& emitter = Target(engineNode);
    emitter.m_trackEdgeFeaturesOnly = m_trackEdgeFeaturesOnly != 0;
    emitter.m_limitEmissionsPerPoint = m_limitEmissionsPerPoint != 0;
    // BindEmitter does two jobs: it binds the rows of the table and returns the effect the emitter
    // is to use.
    emitter.SetCurrentEffect(BindEmitter(*this, emitter, kVideoFeatureBindings));
    const bool thickness = m_useThickness != 0;
    // A video resource gives its movie; the other movie kinds have no
    // class of ours yet and give no image.
    if (IsClass(m_image, VideoResource::kClassId))
    {
        // If the cast fails, the video path still runs with null; it does not fall back to the
        // still image path.
        auto* video = dynamic_cast<VideoResource*>(m_image);
        emitter.SetVideoSource(video ? video->GetVideo() : nullptr, thickness);
    }
    else
        emitter.SetImageTexture(StillTextureOf(m_image), thickness);
}

void FwdParticleGPUVideoFeatureEmitterNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    // The area corners have no row in kVideoFeatureBindings, so they are copied on each update,
    // after the base class has run.
    m_node.m_emissionAreaMin = Core::Vector2(m_emissionArea.m_min[0], m_emissionArea.m_min[1]);
    m_node.m_emissionAreaMax = Core::Vector2(m_emissionArea.m_max[0], m_emissionArea.m_max[1]);
}

bool FwdParticleGPUVideoFeatureEmitterNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The shared emitter answers come first, and only a query they leave open reaches the resource
    // classes below.
    if (AnswerEmitterQuery(query, {{"Limit Emissions Per Point", "Use Thickness", "Track Edge Features Only"},
                                    {"Use Thickness", "Track Edge Features Only"},
                                    {}}))
        return true;
    // A query without a property gets an empty name, which matches nothing here and so ends up
    // with the base class.
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    if (query.m_kind == FXBase::kQueryResourceClasses)
    {
        if (name == "Image")
        {
            for (const char* id : kImageClassIds)
                query.m_resourceClassIds.push_back(id);
            return true;
        }
        // Claimed without adding an id, which keeps the base class from answering for these two.
        if (name == "Depth Video" || name == "Motion Vector Video")
            return true;
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
