#include "FwdFX/Geometry/FwdImagePlaneNode.h"

#include "D3D11/Texture.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FXBase/Resource/UberShaderResource.h"
#include "FwdFX/Resources/MediaResources.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::kCrop;
using WrapperQueries::kVideo;
using WrapperQueries::Option;

constexpr uint32_t kPlaneColour = 0xCCAA99;

constexpr Option kBlendModes[] = {{0, "Opaque"}, {1, "Alpha To Coverage"}, {2, "Alpha Blend"}};
constexpr Option kBlendFunctions[] = {{0, "Blend"}, {1, "Add"},    {2, "Subtract"}, {3, "Solid"}, {4, "Multiply"},
                                      {5, "Max"},   {6, "Min"},    {7, "Screen"},   {8, "Invert"}};
constexpr Option kNormalMapModes[] = {
    {0, "Disabled"}, {1, "Normal Mapping"}, {2, "Parallax Mapping"}, {3, "Parallax Occlusion Mapping"}};
constexpr Option kAspectModes[] = {{0, "Disabled"}, {1, "Scale X"}, {2, "Scale Y"}, {3, "Larger"}, {4, "Smaller"}};
using WrapperQueries::kNoYes;

constexpr ImageEnvelopeBinding kImagePlaneBindings[] = {
    {kAttributes, "Alpha"},        {kAttributes, "Frame"},           {kAttributes, "UV Offset X"},
    {kAttributes, "UV Offset Y"},  {kAttributes, "UV Scale X"},      {kAttributes, "UV Scale Y"},
    {kAttributes, "Specularity"},  {kAttributes, "Roughness"},       {kAttributes, "Displacement"},
    {kAttributes, "Metallicness"}, {kAttributes, "Luminosity"},      {kAttributes, "Alpha Sort Bias"},
    {kAttributes, "Texture Mip Bias"}, {kVideo, "Frame Offset"},     {kVideo, "Frame Rate"},
    {kVideo, "Loop End Frame"},    {kCrop, "Crop Left"},             {kCrop, "Crop Right"},
    {kCrop, "Crop Top"},           {kCrop, "Crop Bottom"},
};

D3D11::Texture* ImageTexture(const FXBase::Resource* resource)
{
    const auto* image = FXBase::ResourceCast<FXBase::Image>(resource);
    D3D11::Texture* texture = image ? image->GetTexture() : nullptr;
    return texture && texture->GetTextureType() == D3D11::Texture::kTexture2D ? texture : nullptr;
}

} // namespace

FwdImagePlaneNode::FwdImagePlaneNode()
{
    SetColour(kPlaneColour);
    AddResourceProperty(kAttributes, "Image", "0", &m_image);
    AddResourceProperty(kAttributes, "Normal Map", "0", &m_normalMap);
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colourValue);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddIntProperty(kAttributes, "Aspect-Based Scaling Mode", "0", &m_aspectMode);
    AddIntProperty(kAttributes, "Blend Mode", "2", &m_blendMode);
    AddIntProperty(kAttributes, "Blend Function", "0", &m_blendFunction);
    AddIntProperty(kAttributes, "Normal Map Mode", "0", &m_normalMapMode);
    AddIntProperty(kAttributes, "Casts Shadows", "0", &m_castsShadows);
    AddIntProperty(kAttributes, "Lit", "0", &m_lit);
    AddFloatProperty(kAttributes, "Frame", "0", &m_frame);
    AddFloatProperty(kAttributes, "Alpha", "1", &m_alpha);
    AddFloatProperty(kAttributes, "Metallicness", "0", &m_metallicness);
    AddFloatProperty(kAttributes, "Luminosity", "0", &m_luminosity);
    AddFloatProperty(kAttributes, "Specularity", "0", &m_specularity);
    AddFloatProperty(kAttributes, "Roughness", "0", &m_roughness);
    AddFloatProperty(kAttributes, "Displacement", "0.5", &m_displacement);
    AddIntProperty(kAttributes, "UV Remap Filtering", "0", &m_uvRemapFiltering);
    AddFloatProperty(kAttributes, "UV Offset X", "0", &m_uvOffset[0]);
    AddFloatProperty(kAttributes, "UV Offset Y", "0", &m_uvOffset[1]);
    AddFloatProperty(kAttributes, "UV Scale X", "1", &m_uvScale[0]);
    AddFloatProperty(kAttributes, "UV Scale Y", "1", &m_uvScale[1]);
    AddFloatProperty(kAttributes, "Texture Mip Bias", "0", &m_textureMipBias);
    AddFloatProperty(kAttributes, "Alpha Sort Bias", "0", &m_alphaSortBias);
    AddIntProperty(kAttributes, "No Image Behaviour", "0", &m_noImageBehaviour);
    m_frameProperties.Register(*this, &m_cropEnabled);
    SetName("Image Plane");
}

FwdImagePlaneNode::~FwdImagePlaneNode() = default;

void FwdImagePlaneNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    auto* given = dynamic_cast<Fwd::ImagePlaneNode*>(engineNode);
    Fwd::ImagePlaneNode& node = given ? *given : m_node;
    BindEnvelopes(node);
    node.m_cropEnabled = m_cropEnabled;
    node.SetVideo(nullptr);
    node.m_normalMapTexture = nullptr;
    const auto* uber = FXBase::ResourceCast<FXBase::UberShaderResource>(m_shader);
    node.m_renderShader = uber ? uber->GetShader() : nullptr;
    CopySettings(node);
    TakeImageSource(node);
    node.m_normalMapTexture = ImageTexture(m_normalMap);
}

void FwdImagePlaneNode::BindEnvelopes(Fwd::ImagePlaneNode& node)
{
    const char* channels[4] = {"Colour R", "Colour G", "Colour B", "Colour A"};
    for (uint32_t c = 0; c < 4; ++c)
        BindPropertyEnvelope(kAttributes, "Colour", c, node.GetEnvelope(channels[c]));
    for (const ImageEnvelopeBinding& b : kImagePlaneBindings)
        BindPropertyEnvelope(b.group, b.property, 0, node.GetEnvelope(b.property));
}

void FwdImagePlaneNode::CopySettings(Fwd::ImagePlaneNode& node) const
{
    node.m_blendMode = m_blendMode;
    node.m_blendFunction = m_blendFunction;
    node.m_castsShadows = m_castsShadows;
    node.m_lit = m_lit;
    node.m_normalMapMode = m_normalMapMode;
    node.m_uvRemapFiltering = m_uvRemapFiltering;
    node.m_noImageBehaviour = m_noImageBehaviour;
    m_frameProperties.CopySheetTo(node);
    node.m_aspectMode = m_aspectMode;
}

void FwdImagePlaneNode::TakeImageSource(Fwd::ImagePlaneNode& node) const
{
    if (FXBase::ResourceCast<FXBase::Image>(m_image))
        node.m_defaultTexture = ImageTexture(m_image);
    else if (const auto* screen = FXBase::ResourceCast<FwdScreenResource>(m_image))
        node.m_defaultTexture = screen->GetCaptureTexture();
    else if (const auto* video = FXBase::ResourceCast<VideoResource>(m_image))
        node.SetVideo(video->GetVideo());
}

bool FwdImagePlaneNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (!query.m_property)
        return FwdBaseNode::QueryProperty(query);
    const std::string& name = query.m_property->GetName();
    using WrapperQueries::IsOneOf;
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        if (name == "Blend Mode")
            WrapperQueries::AppendOptions(query, kBlendModes);
        else if (name == "Blend Function")
            WrapperQueries::AppendOptions(query, kBlendFunctions);
        else if (name == "Normal Map Mode")
            WrapperQueries::AppendOptions(query, kNormalMapModes);
        else if (name == "Aspect-Based Scaling Mode")
            WrapperQueries::AppendOptions(query, kAspectModes);
        else if (name == "No Image Behaviour")
            WrapperQueries::AppendOptions(query, kNoImageBehaviours);
        else if (name == "Casts Shadows" || name == "Lit")
            WrapperQueries::AppendOptions(query, kNoYes);
        else
            break;
        return true;
    case FXBase::kQueryWidget:
        if (name == "Colour")
            query.m_widget = FXBase::kWidgetColour;
        else if (IsOneOf(name, {"Casts Shadows", "Lit", "Is Texture Animation Page", "Crop Enabled",
                                "UV Remap Filtering"}))
            query.m_widget = WrapperQueries::kWidgetSwitch;
        else if (IsOneOf(name, {"Blend Mode", "Normal Map Mode", "Blend Function", "Aspect-Based Scaling Mode",
                                "No Image Behaviour"}))
            query.m_widget = FXBase::kWidgetChoice;
        else
            break;
        return true;
    case FXBase::kQueryResourceClasses:
        if (name == "Shader")
        {
            query.m_resourceClassIds.push_back(FXBase::UberShaderResource::kClassId);
            return true;
        }
        if (name == "Image" || name == "Normal Map")
        {
            AppendImageSourceClassIds(query);
            return true;
        }
        break;
    default: break;
    }
    return FwdBaseNode::QueryProperty(query);
}

void FwdImagePlaneNode::DrawThumbnail(const FXBase::Rect& rect)
{
    FwdBaseVideoProcessingNode::DrawFittedThumbnail(m_node.GetImageTexture(), rect);
}

} // namespace Halvenmark::FwdFX
