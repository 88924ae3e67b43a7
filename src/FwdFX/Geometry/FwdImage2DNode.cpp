/*
 * Turns the properties of a flat image into the state of an engine node. UpdateEngineNode binds
 * the animated values through a table of group and name pairs, clears the node's picture sources,
 * copies the plain settings and then takes the textures or video afresh from the resources.
 * Queries pass through shared helpers first, then the resource class tests here, and last the base
 * class. The thumbnail is drawn from the node's own engine node.
 */
#include "FwdFX/Geometry/FwdImage2DNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Resources/FwdScreenResource.h"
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

// The same five modes as the image plane's list, with "Auto" added as 5; the number goes to the
// engine node unchanged.
constexpr Option kAspectModesWithAuto[] = {{0, "Disabled"}, {1, "Scale X"}, {2, "Scale Y"},
                                           {3, "Larger"},   {4, "Smaller"}, {5, "Auto"}};
// Pairs each property name with its list of options. The names must match those registered in the
// constructor, or the query finds no entry.
constexpr WrapperQueries::ChoiceProperty kImage2DChoices[] = {{"Blend Mode", WrapperQueries::kBlendModes},
                                                              {"Aspect-Based Scaling Mode", kAspectModesWithAuto}};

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

} // namespace

// The transform, attribute and UV floats registered here under a group and name are looked up
// again by the same pair in kImage2DBindings. Renaming or regrouping one therefore needs the same
// change in the table.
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
    // No crop switch is handed over here, whereas the image plane passes its m_cropEnabled.
    m_frameProperties.Register(*this, nullptr);
    SetName("Image 2D");
}

FwdImage2DNode::~FwdImage2DNode() = default;

void FwdImage2DNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    auto* given = dynamic_cast<Fwd::Image2DNode*>(engineNode);
    // A null node or one of another type makes the cast give null, and m_node is updated in its
    // place.
    Fwd::Image2DNode& node = given ? *given : m_node;
    BindEnvelopes(node);
    // Old sources are dropped before new ones are taken. Without this, changing "Image" from a
    // video to a still, or to nothing, could leave the former source on the node.
    node.m_defaultTexture = nullptr;
    node.SetVideo(nullptr);
    node.m_alphaTexture = nullptr;
    node.m_uvRemapTexture = nullptr;
    // Any other resource, or none, leaves the shared effect to draw.
    node.m_effectShader = ShaderInstanceOf(m_shader);
    CopySettings(node);
    // Has to follow the clearing above, which would otherwise wipe the source just taken.
    TakeImageSource(node, m_image);
    node.m_alphaTexture = StillTexture(m_alphaImage);
    node.m_uvRemapTexture = StillTexture(m_uvRemapImage);
}

void FwdImage2DNode::BindEnvelopes(Fwd::Image2DNode& node)
{
    // The table covers single-value properties through channel 0. "Colour" is one property with
    // four channels, so it is missing from the table and bound separately.
    BindImageEnvelopes(*this, node, kImage2DBindings);
    BindColourChannels(*this, node);
}

void FwdImage2DNode::CopySettings(Fwd::Image2DNode& node) const
{
    // These are plain values without envelopes: a change reaches the engine node only through
    // another update.
    node.m_blendMode = m_blendMode;
    m_frameProperties.CopySheetTo(node);
    node.m_aspectMode = m_aspectMode;
    node.m_applyAspectBeforeRotation = m_applyAspectBeforeRotation;
    node.m_uvRemapFiltering = m_uvRemapFiltering;
    node.m_noImageBehaviour = m_noImageBehaviour;
}

bool FwdImage2DNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The helpers run from left to right and stop at the first that answers, so a later one sees
    // only what the earlier ones declined.
    if (AnswerImageNodeQuery(query) || WrapperQueries::AnswerChoice(query, kImage2DChoices) ||
        WrapperQueries::AnswerSwitch(query, {"Apply Aspect Before Rotation"}))
        return true;
    if (query.m_kind == FXBase::kQueryResourceClasses)
    {
        const std::string name = WrapperQueries::NameOf(query);
        // Deals with the shader property first, leaving only the image properties for the name
        // tests below.
        if (WrapperQueries::AppendShaderClass(query, name))
            return true;
        if (name == "Image")
        {
            AppendImageSourceClassIds(query);
            return true;
        }
        if (name == "Alpha Image" || name == "UV Remap Image")
        {
            // The alpha and remap images take stills and screens only, a choice made separately
            // from the sources offered for "Image".
            query.m_resourceClassIds.push_back(FXBase::Image::kClassId);
            query.m_resourceClassIds.push_back(FwdScreenResource::kClassId);
            return true;
        }
    }
    return FwdBaseModifier::QueryProperty(query);
}

void FwdImage2DNode::DrawThumbnail(const FXBase::Rect& rect)
{
    // Reads m_node, so the thumbnail does not show a picture given only to a node passed into
    // UpdateEngineNode.
    FwdBaseVideoProcessingNode::DrawFittedThumbnail(m_node.GetImageTexture(), rect);
}

} // namespace Halvenmark::FwdFX
