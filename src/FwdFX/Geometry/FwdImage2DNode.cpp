#include "FwdFX/Geometry/FwdImage2DNode.h"

#include <initializer_list>

#include "D3D11/Texture.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/Resources/MediaResources.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::kCrop;
using WrapperQueries::kUvTransform;
using WrapperQueries::kVideo;
using WrapperQueries::Option;

constexpr const char* kTransform = "Transform";
constexpr uint32_t kImageColour = 0xE6DC8A;

constexpr Option kAspectModesWithAuto[] = {{0, "Disabled"}, {1, "Scale X"}, {2, "Scale Y"},
                                           {3, "Larger"},   {4, "Smaller"}, {5, "Auto"}};

// Each bound to the engine envelope of the same name, channel 0.
constexpr ImageEnvelopeBinding kImage2DBindings[] = {
    {kTransform, "Position X"},   {kTransform, "Position Y"},   {kTransform, "Position Z"},
    {kTransform, "Rotation Bank"}, {kTransform, "Scale X"},     {kTransform, "Scale Y"},
    {kAttributes, "Alpha"},       {kAttributes, "Frame"},       {kAttributes, "Alpha Sort Bias"},
    {kVideo, "Frame Offset"},     {kVideo, "Frame Rate"},       {kVideo, "Loop End Frame"},
    {kUvTransform, "UV Offset X"}, {kUvTransform, "UV Offset Y"}, {kUvTransform, "UV Scale X"},
    {kUvTransform, "UV Scale Y"}, {kCrop, "Crop Left"},         {kCrop, "Crop Right"},
    {kCrop, "Crop Top"},          {kCrop, "Crop Bottom"},
};

// An image resource's texture when it is a 2D texture, or a screen's
// capture; null for anything else.
D3D11::Texture* StillTexture(const FXBase::Resource* resource)
{
    if (const auto* image = FXBase::ResourceCast<FXBase::Image>(resource))
    {
        D3D11::Texture* texture = image->GetTexture();
        return texture && texture->GetTextureType() == D3D11::Texture::kTexture2D ? texture : nullptr;
    }
    if (const auto* screen = FXBase::ResourceCast<FwdScreenResource>(resource))
        return screen->GetCaptureTexture();
    return nullptr;
}

bool IsStillImageResource(const FXBase::Resource* resource)
{
    return FXBase::ResourceCast<FXBase::Image>(resource) || FXBase::ResourceCast<FwdScreenResource>(resource);
}

} // namespace

FwdImage2DNode::FwdImage2DNode()
{
    SetColour(kImageColour);
    AddFloatProperty(kTransform, "Position X", "0", &m_position[0]);
    AddFloatProperty(kTransform, "Position Y", "0", &m_position[1]);
    AddFloatProperty(kTransform, "Position Z", "0", &m_position[2]);
    AddFloatProperty(kTransform, "Rotation Bank", "0", &m_rotationBank);
    AddFloatProperty(kTransform, "Scale X", "1", &m_scale[0]);
    AddFloatProperty(kTransform, "Scale Y", "1", &m_scale[1]);
    AddResourceProperty(kAttributes, "Image", "0", &m_image);
    AddResourceProperty(kAttributes, "Alpha Image", "0", &m_alphaImage);
    AddResourceProperty(kAttributes, "UV Remap Image", "0", &m_uvRemapImage);
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colourValue);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddIntProperty(kAttributes, "Blend Mode", "1", &m_blendMode);
    AddFloatProperty(kAttributes, "Frame", "0", &m_frame);
    AddFloatProperty(kAttributes, "Alpha", "1", &m_alpha);
    AddFloatProperty(kAttributes, "Alpha Sort Bias", "0", &m_alphaSortBias);
    AddIntProperty(kAttributes, "Aspect-Based Scaling Mode", "0", &m_aspectMode);
    AddIntProperty(kAttributes, "Apply Aspect Before Rotation", "1", &m_applyAspectBeforeRotation);
    AddIntProperty(kAttributes, "UV Remap Filtering", "0", &m_uvRemapFiltering);
    AddIntProperty(kAttributes, "No Image Behaviour", "0", &m_noImageBehaviour);
    AddFloatProperty(kUvTransform, "UV Offset X", "0", &m_uvOffset[0]);
    AddFloatProperty(kUvTransform, "UV Offset Y", "0", &m_uvOffset[1]);
    AddFloatProperty(kUvTransform, "UV Scale X", "1", &m_uvScale[0]);
    AddFloatProperty(kUvTransform, "UV Scale Y", "1", &m_uvScale[1]);
    m_frameProperties.Register(*this, nullptr);
    SetName("Image 2D");
}

FwdImage2DNode::~FwdImage2DNode() = default;

void FwdImage2DNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    auto* given = dynamic_cast<Fwd::Image2DNode*>(engineNode);
    Fwd::Image2DNode& node = given ? *given : m_node;
    BindEnvelopes(node);
    node.m_defaultTexture = nullptr;
    node.SetVideo(nullptr);
    node.m_alphaTexture = nullptr;
    node.m_uvRemapTexture = nullptr;
    // Effect resources have no class here yet, so the shared effect draws.
    node.m_effectShader = nullptr;
    CopySettings(node);
    TakeImageSource(node);
    node.m_alphaTexture = StillTexture(m_alphaImage);
    node.m_uvRemapTexture = StillTexture(m_uvRemapImage);
}

void FwdImage2DNode::BindEnvelopes(Fwd::Image2DNode& node)
{
    for (const ImageEnvelopeBinding& b : kImage2DBindings)
        BindPropertyEnvelope(b.group, b.property, 0, node.GetEnvelope(b.property));
    const char* channels[4] = {"Colour R", "Colour G", "Colour B", "Colour A"};
    for (uint32_t c = 0; c < 4; ++c)
        BindPropertyEnvelope(kAttributes, "Colour", c, node.GetEnvelope(channels[c]));
}

void FwdImage2DNode::CopySettings(Fwd::Image2DNode& node) const
{
    node.m_blendMode = m_blendMode;
    m_frameProperties.CopySheetTo(node);
    node.m_aspectMode = m_aspectMode;
    node.m_applyAspectBeforeRotation = m_applyAspectBeforeRotation;
    node.m_uvRemapFiltering = m_uvRemapFiltering;
    node.m_noImageBehaviour = m_noImageBehaviour;
}

void FwdImage2DNode::TakeImageSource(Fwd::Image2DNode& node) const
{
    if (IsStillImageResource(m_image))
    {
        node.m_defaultTexture = StillTexture(m_image);
        return;
    }
    if (const auto* video = FXBase::ResourceCast<VideoResource>(m_image))
        node.SetVideo(video->GetVideo());
}

bool FwdImage2DNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (!query.m_property)
        return FwdBaseModifier::QueryProperty(query);
    const std::string& name = query.m_property->GetName();
    using WrapperQueries::IsOneOf;
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        if (name == "Blend Mode")
            WrapperQueries::AppendOptions(query, WrapperQueries::kBlendModes);
        else if (name == "Aspect-Based Scaling Mode")
            WrapperQueries::AppendOptions(query, kAspectModesWithAuto);
        else if (name == "No Image Behaviour")
            WrapperQueries::AppendOptions(query, kNoImageBehaviours);
        else
            break;
        return true;
    case FXBase::kQueryWidget:
        if (name == "Colour")
            query.m_widget = FXBase::kWidgetColour;
        else if (IsOneOf(name, {"Is Texture Animation Page", "Apply Aspect Before Rotation", "UV Remap Filtering"}))
            query.m_widget = WrapperQueries::kWidgetSwitch;
        else if (IsOneOf(name, {"Blend Mode", "Aspect-Based Scaling Mode", "No Image Behaviour"}))
            query.m_widget = FXBase::kWidgetChoice;
        else
            break;
        return true;
    case FXBase::kQueryResourceClasses:
        if (name == "Shader")
        {
            query.m_resourceClassIds.push_back(WrapperQueries::kShaderResourceClassId);
            return true;
        }
        if (name == "Image")
        {
            AppendImageSourceClassIds(query);
            return true;
        }
        if (name == "Alpha Image" || name == "UV Remap Image")
        {
            query.m_resourceClassIds.push_back(FXBase::Image::kClassId);
            query.m_resourceClassIds.push_back(FwdScreenResource::kClassId);
            return true;
        }
        break;
    default: break;
    }
    return FwdBaseModifier::QueryProperty(query);
}

void FwdImage2DNode::DrawThumbnail(const FXBase::Rect& rect)
{
    FwdBaseVideoProcessingNode::DrawFittedThumbnail(m_node.GetImageTexture(), rect);
}

} // namespace Halvenmark::FwdFX
