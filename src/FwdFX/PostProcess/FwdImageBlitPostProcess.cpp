/*
 * Places an image, a captured screen or a movie on the frame by passing document properties to an
 * engine blit node. The constructor declares the properties by group and name, and
 * UpdateEngineNode uses the same pairs to bind the float ones as envelopes, then copies the
 * integers and resolves the resources. ResolveImage decides by class id whether the main image is
 * a movie or a texture; the alpha and remap images can only be textures. QueryProperty offers the
 * editor the same classes that this resolving accepts, so the two have to change together.
 */
#include "FwdFX/PostProcess/FwdImageBlitPostProcess.h"

#include <cstring>

#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/Resource.h"
#include "FwdFX/Geometry/FwdDropShadowImageNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Resources/FwdScreenResource.h"
#include "FwdFX/Resources/MediaResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

using WrapperQueries::kAttributes;
using WrapperQueries::kCrop;
using WrapperQueries::kUvTransform;
using WrapperQueries::kVideo;

namespace {

constexpr const char* kTransform = "Transform";
constexpr const char* kTextureAnimation = "Texture Animation";

// The numbers are what the property stores and the engine node receives unchanged, so an entry may
// be renamed but not renumbered without altering saved documents.
constexpr WrapperQueries::Option kAspectModes[] = {{0, "Disabled"}, {1, "Scale X"}, {2, "Scale Y"},
                                                   {3, "Larger"},   {4, "Smaller"}, {5, "Auto"}};
constexpr WrapperQueries::Option kNoImageBehaviours[] = {
    {0, "Opaque White"}, {1, "Opaque Black"}, {2, "Transparent Black"}};

// Class ids are compared by their text, not by pointer; a null resource matches no class.
bool IsClass(const FXBase::Resource* resource, const char* classId)
{
    return resource && std::strcmp(resource->GetClassId(), classId) == 0;
}

// Decides which branch ResolveImage takes. Null is no movie, so an empty "Image" goes down the
// texture path.
bool IsMovieClass(const FXBase::Resource* resource)
{
    if (IsClass(resource, VideoResource::kClassId))
        return true;
    for (const char* classId : FwdImageBlitPostProcess::kMovieClassIds)
        if (IsClass(resource, classId))
            return true;
    return false;
}

} // namespace

// Each default string repeats the initial value of its member, for instance "25.0" and m_frameRate
// = 25.0f; change both together. Group and name must also agree with the bindings in
// UpdateEngineNode.
FwdImageBlitPostProcess::FwdImageBlitPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    AddFloatProperty(kTransform, "Position X", "0", &m_positionX);
    AddFloatProperty(kTransform, "Position Y", "0", &m_positionY);
    AddFloatProperty(kTransform, "Rotation Bank", "0", &m_rotationBank);
    AddFloatProperty(kTransform, "Scale X", "1", &m_scaleX);
    AddFloatProperty(kTransform, "Scale Y", "1", &m_scaleY);
    AddResourceProperty(kAttributes, "Image", "0", &m_image);
    AddResourceProperty(kAttributes, "Alpha Image", "0", &m_alphaImage);
    AddResourceProperty(kAttributes, "UV Remap Image", "0", &m_uvRemapImage);
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(kAttributes, "Frame", "0", &m_frame);
    AddFloatProperty(kAttributes, "Alpha", "1", &m_alpha);
    AddFloatProperty(kAttributes, "Alpha Sort Bias", "0", &m_alphaSortBias);
    AddIntProperty(kAttributes, "Aspect-Based Scaling Mode", "0", &m_aspectMode);
    AddIntProperty(kAttributes, "Apply Aspect Before Rotation", "1", &m_aspectBeforeRotation);
    AddIntProperty(kAttributes, "UV Remap Filtering", "0", &m_uvRemapFiltering);
    AddIntProperty(kAttributes, "No Image Behaviour", "0", &m_noImageBehaviour);
    AddFloatProperty(kUvTransform, "UV Offset X", "0", &m_uvOffsetX);
    AddFloatProperty(kUvTransform, "UV Offset Y", "0", &m_uvOffsetY);
    AddFloatProperty(kUvTransform, "UV Scale X", "1", &m_uvScaleX);
    AddFloatProperty(kUvTransform, "UV Scale Y", "1", &m_uvScaleY);
    AddFloatProperty(kVideo, "Frame Offset", "0.0", &m_frameOffset);
    AddFloatProperty(kVideo, "Frame Rate", "25.0", &m_frameRate);
    AddFloatProperty(kVideo, "Loop End Frame", "1000.0", &m_loopEndFrame);
    AddIntProperty(kTextureAnimation, "Is Texture Animation Page", "0", &m_flipBook);
    AddIntProperty(kTextureAnimation, "Num Frames X", "1", &m_flipBookColumns);
    AddIntProperty(kTextureAnimation, "Num Frames Y", "1", &m_flipBookRows);
    AddFloatProperty(kCrop, "Crop Left", "0", &m_cropLeft);
    AddFloatProperty(kCrop, "Crop Right", "1", &m_cropRight);
    AddFloatProperty(kCrop, "Crop Top", "0", &m_cropTop);
    AddFloatProperty(kCrop, "Crop Bottom", "1", &m_cropBottom);
    AddIntProperty(kAttributes, "Use Image Alpha", "0", &m_useImageAlpha);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdImageBlitPostProcess::~FwdImageBlitPostProcess() = default;

// A screen resource has its own way to its texture, so it is singled out first; everything else,
// null included, is treated as an image.
D3D11::Texture* FwdImageBlitPostProcess::ImageOrScreenTexture(FXBase::Resource* resource)
{
    if (IsClass(resource, FwdScreenResource::kClassId))
        return ScreenTextureOf(resource);
    return ImageTextureOf(resource);
}

void FwdImageBlitPostProcess::ResolveImage(Fwd::ImageBlitPostProcess& engine, FXBase::Resource* resource)
{
    // A movie class returns here even if the cast fails; the engine then gets a null video source
    // and no texture is looked for.
    if (IsMovieClass(resource))
    {
        auto* video = dynamic_cast<VideoResource*>(resource);
        engine.SetVideoSource(video ? video->GetVideo() : nullptr);
        return;
    }
    // A missing texture leaves the engine's field as it was, so the caller has to clear it
    // beforehand, as UpdateEngineNode does.
    if (D3D11::Texture* texture = ImageOrScreenTexture(resource))
        engine.m_imageTexture = texture;
}

void FwdImageBlitPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::BasePostProcessNode& target = ChooseEngineNode<Fwd::BasePostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // The shader is the base's; the rest exists on an image blit only.
    auto* shader = dynamic_cast<ShaderResource*>(m_shaderProperty.m_resource);
    target.m_shader = shader ? ShaderInstanceOf(shader) : nullptr;
    auto* blit = dynamic_cast<Fwd::ImageBlitPostProcess*>(&target);
    if (!blit)
        return;
    struct Binding
    {
        const char* group;
        const char* name;
        Scenegraph::Envelope* envelope;
    };
    // Holds each float property except "Colour", which has four channels and is bound separately
    // below. A new float property needs a line here as well as its declaration, or its value does
    // not reach the engine.
    const Binding bindings[] = {
        {kTransform, "Position X", &blit->m_positionX},   {kTransform, "Position Y", &blit->m_positionY},
        {kTransform, "Rotation Bank", &blit->m_rotationBank}, {kTransform, "Scale X", &blit->m_scaleX},
        {kTransform, "Scale Y", &blit->m_scaleY},         {kAttributes, "Alpha", &blit->m_alpha},
        {kAttributes, "Frame", &blit->m_frame},           {kAttributes, "Alpha Sort Bias", &blit->m_alphaSortBias},
        {kVideo, "Frame Offset", &blit->m_frameOffset},   {kVideo, "Frame Rate", &blit->m_frameRate},
        {kVideo, "Loop End Frame", &blit->m_loopEndFrame}, {kUvTransform, "UV Offset X", &blit->m_uvOffsetX},
        {kUvTransform, "UV Offset Y", &blit->m_uvOffsetY}, {kUvTransform, "UV Scale X", &blit->m_uvScaleX},
        {kUvTransform, "UV Scale Y", &blit->m_uvScaleY},  {kCrop, "Crop Left", &blit->m_cropLeft},
        {kCrop, "Crop Right", &blit->m_cropRight},        {kCrop, "Crop Top", &blit->m_cropTop},
        {kCrop, "Crop Bottom", &blit->m_cropBottom},
    };
    for (const Binding& b : bindings)
        BindPropertyEnvelope(b.group, b.name, 0, b.envelope);
    // The array order is the channel order of the "Colour" property: channel 0 drives red and
    // channel 3 alpha.
    Scenegraph::Envelope* const colour[4] = {&blit->m_colourR, &blit->m_colourG, &blit->m_colourB, &blit->m_colourA};
    for (uint32_t channel = 0; channel < 4; ++channel)
        BindPropertyEnvelope(kAttributes, "Colour", channel, colour[channel]);

    // Cleared before resolving because ResolveImage sets either the texture or the video source.
    // Without this, switching "Image" from a picture to a movie would leave the old texture beside
    // the new video source.
    blit->m_imageTexture = nullptr;
    blit->m_alphaTexture = nullptr;
    blit->m_uvRemapTexture = nullptr;
    blit->m_videoSource = nullptr;
    blit->m_flipBook = m_flipBook;
    blit->m_flipBookColumns = m_flipBookColumns;
    blit->m_flipBookRows = m_flipBookRows;
    blit->m_aspectMode = m_aspectMode;
    blit->m_aspectBeforeRotation = m_aspectBeforeRotation;
    blit->m_uvRemapFiltering = m_uvRemapFiltering;
    blit->m_noImageBehaviour = m_noImageBehaviour;
    ResolveImage(*blit, m_image);
    // These two take no movie: a movie resource goes through the image lookup like any other class
    // that is not a screen.
    blit->m_alphaTexture = ImageOrScreenTexture(m_alphaImage);
    blit->m_uvRemapTexture = ImageOrScreenTexture(m_uvRemapImage);
    blit->m_useImageAlpha = m_useImageAlpha;
}

bool FwdImageBlitPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = WrapperQueries::NameOf(query);
    // Resource class questions about other names fall through to the helpers and the base below.
    if (query.m_kind == FXBase::kQueryResourceClasses)
    {
        if (name == "Shader")
            return WrapperQueries::AppendShaderClass(query, name);
        if (name == "Alpha Image" || name == "UV Remap Image" || name == "Image")
        {
            query.m_resourceClassIds.push_back(FXBase::kImageResourceClassId);
            // "Image" ends up with six classes: the image, three movie classes, the video and the
            // screen. The alpha and remap images get two, the image and the screen.
            if (name == "Image")
            {
                for (const char* classId : kMovieClassIds)
                    query.m_resourceClassIds.push_back(classId);
                query.m_resourceClassIds.push_back(VideoResource::kClassId);
            }
            query.m_resourceClassIds.push_back(FwdScreenResource::kClassId);
            return true;
        }
    }
    // The scaling mode and the no-image behaviour appear twice because the widget and the list of
    // options are separate questions. The first helper to answer ends the chain.
    return WrapperQueries::AnswerSwitch(query, {"Use Image Alpha"}) ||
           WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {"Colour"}) ||
           WrapperQueries::AnswerWidget(query, FXBase::kWidgetChoice,
                                        {"Is Texture Animation Page", "Apply Aspect Before Rotation",
                                         "UV Remap Filtering", "Aspect-Based Scaling Mode", "No Image Behaviour"}) ||
           WrapperQueries::AnswerOptions(query, "Aspect-Based Scaling Mode", kAspectModes) ||
           WrapperQueries::AnswerOptions(query, "No Image Behaviour", kNoImageBehaviours) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
