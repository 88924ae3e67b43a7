/*
 * Feeds the properties of an image plane, including its surface and shadow settings, to an engine
 * node. UpdateEngineNode first binds the values that can be animated, then resets the video,
 * normal map and shader, copies the plain settings and finally takes the image and normal map from
 * their resources. It works on the passed node if that is an image plane, else on m_node, which is
 * also the source of the thumbnail. Queries try the shared helpers, then the resource classes,
 * then the base class.
 */
#include "FwdFX/Geometry/FwdImagePlaneNode.h"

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

// Shares its name with WrapperQueries::kBlendModes, used by the 2D image, but holds a different
// list. That name is not imported here, so the choices table below picks up this one.
constexpr Option kBlendModes[] = {{0, "Opaque"}, {1, "Alpha To Coverage"}, {2, "Alpha Blend"}};
// Separate from the blend mode above. By default the mode is 2, "Alpha Blend", and the function is
// 0, "Blend".
constexpr Option kBlendFunctions[] = {{0, "Blend"}, {1, "Add"},    {2, "Subtract"}, {3, "Solid"}, {4, "Multiply"},
                                      {5, "Max"},   {6, "Min"},    {7, "Screen"},   {8, "Invert"}};
constexpr Option kNormalMapModes[] = {
    {0, "Disabled"}, {1, "Normal Mapping"}, {2, "Parallax Mapping"}, {3, "Parallax Occlusion Mapping"}};
// Ends at 4, "Smaller"; the "Auto" entry of the 2D image is not offered here.
constexpr Option kAspectModes[] = {{0, "Disabled"}, {1, "Scale X"}, {2, "Scale Y"}, {3, "Larger"}, {4, "Smaller"}};
using WrapperQueries::kNoYes;
// The yes/no choices show as switches.
constexpr WrapperQueries::ChoiceProperty kImagePlaneChoices[] = {
    {"Blend Mode", kBlendModes},       {"Blend Function", kBlendFunctions},
    {"Normal Map Mode", kNormalMapModes}, {"Aspect-Based Scaling Mode", kAspectModes},
    {"Casts Shadows", kNoYes},         {"Lit", kNoYes},
};

// Each pair names a property by group and name, and both must match its registration. The UV
// entries sit under kAttributes here, while the 2D image keeps them in a UV transform group, so
// rows cannot simply be copied between the two tables.
constexpr ImageEnvelopeBinding kImagePlaneBindings[] = {
    {kAttributes, "Alpha"},        {kAttributes, "Frame"},           {kAttributes, "UV Offset X"},
    {kAttributes, "UV Offset Y"},  {kAttributes, "UV Scale X"},      {kAttributes, "UV Scale Y"},
    {kAttributes, "Specularity"},  {kAttributes, "Roughness"},       {kAttributes, "Displacement"},
    {kAttributes, "Metallicness"}, {kAttributes, "Luminosity"},      {kAttributes, "Alpha Sort Bias"},
    {kAttributes, "Texture Mip Bias"}, {kVideo, "Frame Offset"},     {kVideo, "Frame Rate"},
    {kVideo, "Loop End Frame"},    {kCrop, "Crop Left"},             {kCrop, "Crop Right"},
    {kCrop, "Crop Top"},           {kCrop, "Crop Bottom"},
};

} // namespace

// Defaults are given as text and parsed per property: "1,1,1,1" fills the four channels of the
// colour, and "2" for "Blend Mode" selects "Alpha Blend" from kBlendModes.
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
    // Passing m_cropEnabled ties a crop switch to this member, which UpdateEngineNode copies to
    // the engine node and QueryProperty presents as "Crop Enabled".
    m_frameProperties.Register(*this, &m_cropEnabled);
    SetName("Image Plane");
}

FwdImagePlaneNode::~FwdImagePlaneNode() = default;

void FwdImagePlaneNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    auto* given = dynamic_cast<Fwd::ImagePlaneNode*>(engineNode);
    // The cast also yields null for a null argument, so both a missing and an unsuitable node lead
    // to m_node.
    Fwd::ImagePlaneNode& node = given ? *given : m_node;
    BindEnvelopes(node);
    // Copied here and not in CopySettings, so look in both places when adding a plain setting.
    node.m_cropEnabled = m_cropEnabled;
    // The video and normal map are released before the resources are read again, so a source
    // removed from its property does not stay on the engine node.
    node.SetVideo(nullptr);
    node.m_normalMapTexture = nullptr;
    // Only an uber-shader resource supplies a shader. With any other class the pointer becomes
    // null, which also removes the shader of an earlier update.
    const auto* uber = FXBase::ResourceCast<FXBase::UberShaderResource>(m_shader);
    node.m_renderShader = uber ? uber->GetShader() : nullptr;
    CopySettings(node);
    // Kept after the reset of the video above; in the reverse order a video just taken would be
    // lost.
    TakeImageSource(node, m_image);
    node.m_normalMapTexture = Image2DTexture(m_normalMap);
}

void FwdImagePlaneNode::BindEnvelopes(Fwd::ImagePlaneNode& node)
{
    // The four colour channels belong to one property and are bound apart from the table, whose
    // entries are single values.
    BindColourChannels(*this, node);
    BindImageEnvelopes(*this, node, kImagePlaneBindings);
}

void FwdImagePlaneNode::CopySettings(Fwd::ImagePlaneNode& node) const
{
    // Option numbers are handed over as stored, without a range check. Choosing "Parallax
    // Mapping", for instance, stores 2 and sets the engine node's m_normalMapMode to 2.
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

bool FwdImagePlaneNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The order matters: "Casts Shadows" and "Lit" are both in the switch list and in the choices
    // table, and the first helper to answer wins. Asking AnswerSwitch before AnswerChoice is what
    // makes them appear as switches.
    if (AnswerImageNodeQuery(query) || WrapperQueries::AnswerSwitch(query, {"Casts Shadows", "Lit", "Crop Enabled"}) ||
        WrapperQueries::AnswerChoice(query, kImagePlaneChoices))
        return true;
    if (query.m_kind == FXBase::kQueryResourceClasses)
    {
        const std::string name = WrapperQueries::NameOf(query);
        // Offers the same class that UpdateEngineNode casts to, so the two have to change
        // together.
        if (name == "Shader")
        {
            query.m_resourceClassIds.push_back(FXBase::UberShaderResource::kClassId);
            return true;
        }
        // Both properties offer the same list of source classes, unlike the 2D image, which
        // narrows the list for its secondary images.
        if (name == "Image" || name == "Normal Map")
        {
            AppendImageSourceClassIds(query);
            return true;
        }
    }
    // Reached by every query not answered above, including resource class queries for other names.
    return FwdBaseNode::QueryProperty(query);
}

void FwdImagePlaneNode::DrawThumbnail(const FXBase::Rect& rect)
{
    // A picture set only on an engine node passed to UpdateEngineNode does not appear here, since
    // the texture comes from m_node.
    FwdBaseVideoProcessingNode::DrawFittedThumbnail(m_node.GetImageTexture(), rect);
}

} // namespace Halvenmark::FwdFX
