/*
 * Serves as the common wrapper code for image-producing engine nodes: video nodes with preview
 * switches, and post-process nodes with blend and channel properties. The constructor flags decide
 * which properties exist, and UpdateEngineNode decides from the engine node's kind which values to
 * send. OnPropertyChanged first enforces a single active preview per layer and then lets the
 * modifier base handle the edit. Thumbnails take two steps, a request that flags the engine node
 * and a later draw that fits its output texture into a rectangle. Static helpers test resource
 * classes and find textures.
 */
#include "FwdFX/FwdBaseVideoProcessingNode.h"

#include <cstring>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/Math/Colour.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/System/StringUtils.h"
#include "D3D11/DrawContext.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Resource/ImageResource.h"
#include "FXBase/Resource/Resource.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Resources/FwdScreenResource.h"
#include "FwdFX/Resources/MediaResources.h"
#include "FwdFX/WrapperQueries.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::AppendOptions;
using WrapperQueries::AppendShaderClass;
using WrapperQueries::InGroup;
using WrapperQueries::IsOneOf;
using WrapperQueries::kUpdateTimeModes;
using WrapperQueries::kWidgetSwitch;

// The fill behind a thumbnail, where the texture does not cover it.
const Core::Colour kThumbnailBackground(0.1f, 0.1f, 0.1f, 1.0f);

// Decides whose previews compete with one another; a node with another kind of engine node is left
// untouched when a preview is switched on.
bool HasPreviews(Scenegraph::BaseNode* engineNode)
{
    return Fwd::AsKind<Fwd::VideoProcessingBaseNode>(engineNode) || Fwd::AsKind<Fwd::BaseGeneratorNode>(engineNode);
}

// Setting the text is followed by an evaluation at time 0, so that the caller's UpdateEngineNode
// works from the new value. A node that does not declare the property is skipped.
void ClearPreview(FXBase::Node& node, const char* name)
{
    if (FXBase::Property* property = node.FindProperty(FwdBaseVideoProcessingNode::kAttributesGroup, name))
    {
        property->SetValueText("0");
        property->Update(0.0f, true);
    }
}

// Kinds are encoded as prime factors of the type id, so divisibility means "is of this kind": with
// prime 7, id 42 matches and id 40 does not. Zero is excluded because it is divisible by
// everything and would match each kind.
bool DividesTypeId(uint32_t typeId, uint32_t prime)
{
    return typeId != 0 && typeId % prime == 0;
}

} // namespace

// The flags select between two separate property sets. A video node gets only the two previews,
// and its blend and alpha flags have no effect. For the others, (false, true, false) declares
// "Active", "Blend Amount" and "Blend Mode (RGB)", but no alpha mode and no channel switches.
FwdBaseVideoProcessingNode::FwdBaseVideoProcessingNode(const char* /*typeName*/, bool videoNode, bool hasBlend,
                                                       bool hasAlpha)
{
    SetColour(kNodeColour);
    if (videoNode)
    {
        m_furtherColours[0] = kFurtherColour;
        m_furtherColours[1] = kFurtherColour;
    }
    SetNodeShape(kImageNodeShape);
    if (videoNode)
    {
        AddIntProperty(kAttributesGroup, kPreview, "0", &m_preview);
        AddIntProperty(kAttributesGroup, kPreviewAlpha, "0", &m_previewAlpha);
        return;
    }
    AddFloatProperty(kAttributesGroup, "Active", "1", &m_active);
    if (hasBlend)
    {
        AddFloatProperty(kAttributesGroup, "Blend Amount", "1", &m_blendAmount);
        AddIntProperty(kAttributesGroup, "Blend Mode (RGB)", "1", &m_blendModeRgb);
        // The alpha mode needs both flags, whereas the channel switches below depend on hasAlpha
        // alone.
        if (hasAlpha)
            AddIntProperty(kAttributesGroup, "Blend Mode (Alpha)", "1", &m_blendModeAlpha);
    }
    if (hasAlpha)
    {
        AddIntProperty(kChannelsGroup, "Red", "1", &m_red);
        AddIntProperty(kChannelsGroup, "Green", "1", &m_green);
        AddIntProperty(kChannelsGroup, "Blue", "1", &m_blue);
        AddIntProperty(kChannelsGroup, "Alpha", "0", &m_alpha);
    }
}

FwdBaseVideoProcessingNode::~FwdBaseVideoProcessingNode() = default;

void FwdBaseVideoProcessingNode::HandleEvent(FXBase::Event* event)
{
    // Every event sees the values at time 0. The modifier base resets the
    // engine node on out-of-range and reset-state events.
    UpdateEnvelopes(0.0f, 0.0f);
    FwdBaseModifier::HandleEvent(event);
}

void FwdBaseVideoProcessingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // The base class received the pointer by value, so a node it chose in place of null is not
    // visible here and has to be looked up again.
    if (!engineNode)
        engineNode = GetEngineNode();
    if (!engineNode)
        return;
    // The two kind tests are independent, so a node that satisfied both would receive both sets of
    // values.
    if (auto* video = Fwd::AsKind<Fwd::VideoProcessingBaseNode>(engineNode))
    {
        video->m_preview = m_preview != 0;
        video->m_previewAlpha = m_previewAlpha != 0;
        video->m_thumbnailShown = GetThumbExpanded();
    }
    if (auto* post = Fwd::AsKind<Fwd::BasePostProcessNode>(engineNode))
    {
        BindPropertyEnvelope(kAttributesGroup, "Active", 0, &post->m_active);
        BindPropertyEnvelope(kAttributesGroup, "Blend Amount", 0, &post->m_blendAmount);
        // Copied whatever the flags: a property the wrapper did not declare
        // keeps its member's default (both modes "Blend", red, green and
        // blue on), so an effect without blend or channel switches sends
        // modes 1 and 1 and mask 7.
        post->m_blendModeColour = m_blendModeRgb;
        post->m_blendModeAlpha = m_blendModeAlpha;
        // Built from zero and not merged into the old mask, so bits other than the four channels
        // do not survive an update.
        uint32_t mask = 0;
        mask |= m_red != 0 ? Fwd::BasePostProcessNode::kChannelRed : 0;
        mask |= m_green != 0 ? Fwd::BasePostProcessNode::kChannelGreen : 0;
        mask |= m_blue != 0 ? Fwd::BasePostProcessNode::kChannelBlue : 0;
        mask |= m_alpha != 0 ? Fwd::BasePostProcessNode::kChannelAlpha : 0;
        post->m_channelMask = mask;
    }
}

// Changes the mode in three places that must agree: the engine node, the member and the property
// text. It needs a wrapper constructed with blending and not as a video node; otherwise the engine
// and the member still change, but an assert message is logged because there is no property to
// update.
void FwdBaseVideoProcessingNode::SetColourBlendModeDefault(Fwd::BasePostProcessNode& engine, int32_t mode)
{
    engine.m_blendModeColour = mode;
    m_blendModeRgb = mode;
    FXBase::Property* colourBlendModeProperty = FindProperty(kAttributesGroup, "Blend Mode (RGB)");
    if (!colourBlendModeProperty)
    {
        Core::LogMessage(Core::Assert, "FwdBaseVideoProcessingNode", __LINE__, "colourBlendModeProperty != 0")
                .Stream()
            << "the wrapper declares no \"Blend Mode (RGB)\" to change";
        return;
    }
    // The member is bound to this property, so leaving the declared "1" in the text would let a
    // later evaluation bring the old mode back.
    colourBlendModeProperty->SetValueText(std::to_string(mode).c_str());
}

// Works like the colour version but has a stricter precondition: the alpha mode is declared only
// when the wrapper was constructed with both blending and alpha.
void FwdBaseVideoProcessingNode::SetAlphaBlendModeDefault(Fwd::BasePostProcessNode& engine, int32_t mode)
{
    engine.m_blendModeAlpha = mode;
    m_blendModeAlpha = mode;
    FXBase::Property* alphaBlendModeProperty = FindProperty(kAttributesGroup, "Blend Mode (Alpha)");
    if (!alphaBlendModeProperty)
    {
        Core::LogMessage(Core::Assert, "FwdBaseVideoProcessingNode", __LINE__, "alphaBlendModeProperty != 0")
                .Stream()
            << "the wrapper declares no \"Blend Mode (Alpha)\" to change";
        return;
    }
    alphaBlendModeProperty->SetValueText(std::to_string(mode).c_str());
}

// An output of 1920 by 1080 gives " 1920 x 1080", with a leading space. The text is empty for a
// node of another kind or while either dimension is 0, and the returned reference is the caller's
// own string.
std::string& FwdBaseVideoProcessingNode::GetInfoText(std::string& out)
{
    out.clear();
    auto* video = Fwd::AsKind<Fwd::VideoProcessingBaseNode>(GetEngineNode());
    if (video && video->m_outputWidth != 0 && video->m_outputHeight != 0)
        out = Core::FormatString(" %d x %d", video->m_outputWidth, video->m_outputHeight);
    return out;
}

bool FwdBaseVideoProcessingNode::AcceptsChildType(uint32_t typeId)
{
    return DividesTypeId(typeId, Fwd::BaseGeneratorNode::m_nodeTypeId) ||
           DividesTypeId(typeId, Fwd::BasePostProcessNode::m_nodeTypeId) ||
           DividesTypeId(typeId, Fwd::VideoProcessingBaseNode::m_nodeTypeId) ||
           typeId == Scenegraph::Node::m_nodeTypeId || DividesTypeId(typeId, Scenegraph::kModifierPrime);
}

// Only raises a flag on the engine node; nothing is drawn here. False tells the caller that no
// thumbnail was requested, because the node is not a video node or is not active.
bool FwdBaseVideoProcessingNode::RequestThumbnail()
{
    Scenegraph::BaseNode* engineNode = GetEngineNode();
    auto* video = Fwd::AsKind<Fwd::VideoProcessingBaseNode>(engineNode);
    if (!video || !video->HasActiveFlag())
        return false;
    video->m_thumbnailRequested = true;
    return true;
}

void FwdBaseVideoProcessingNode::DrawThumbnail(const FXBase::Rect& rect)
{
    if (auto* video = Fwd::AsKind<Fwd::VideoProcessingBaseNode>(GetEngineNode()))
        DrawFittedThumbnail(video->GetOutputTexture(), rect);
}

void FwdBaseVideoProcessingNode::OnPropertyChanged(FXBase::Property* property)
{
    // Runs before the base class, so the competing previews are already switched off when the base
    // handles this edit.
    KeepOnePreviewPerLayer(*this, property);
    FwdBaseModifier::OnPropertyChanged(property);
}

bool FwdBaseVideoProcessingNode::QueryProperty(FXBase::PropertyQuery& query)
{
    static constexpr WrapperQueries::ChoiceProperty kVideoProcessingChoices[] = {
        {"Blend Mode (RGB)", WrapperQueries::kBlendModes},
        {"Blend Mode (Alpha)", WrapperQueries::kBlendModes},
        {"Update Time Mode", kUpdateTimeModes}};
    // A query without a property leaves before the name is read and before the helpers are tried.
    if (!query.m_property)
        return FwdBaseModifier::QueryProperty(query);
    const std::string& name = query.m_property->GetName();
    if (query.m_kind == FXBase::kQueryWidget &&
        (name == kPreview || name == kPreviewAlpha || InGroup(*query.m_property, kChannelsGroup)))
    {
        query.m_widget = kWidgetSwitch;
        return true;
    }
    if (WrapperQueries::AnswerChoice(query, kVideoProcessingChoices) || WrapperQueries::AnswerShaderClass(query))
        return true;
    // A blend mode matters only while a channel it applies to is written, so the flag follows the
    // channel switches. With red, green and blue off the colour mode answers false; the alpha mode
    // answers false until "Alpha" is switched on.
    if (query.m_kind == FXBase::kQueryFlag12 && name == "Blend Mode (RGB)")
    {
        query.m_kind12Flag = m_red != 0 || m_green != 0 || m_blue != 0;
        return true;
    }
    if (query.m_kind == FXBase::kQueryFlag12 && name == "Blend Mode (Alpha)")
    {
        query.m_kind12Flag = m_alpha != 0;
        return true;
    }
    return FwdBaseModifier::QueryProperty(query);
}

// Switching on the alpha preview of one node sets that node's colour preview to "0", and both
// previews of the other preview-capable nodes in its layer to "0" as well. A property with another
// name, or a null one, is ignored.
void FwdBaseVideoProcessingNode::KeepOnePreviewPerLayer(FXBase::Node& node, FXBase::Property* property)
{
    if (!property)
        return;
    const std::string& name = property->GetName();
    const bool preview = name == kPreview;
    if (!preview && name != kPreviewAlpha)
        return;
    // Only a preview switched on has others to switch off. Walking the layer
    // for every "0" as well made loading a layer quadratic in its nodes, as
    // each stored preview property passes through here.
    if (property->GetValueString() != "1")
        return;
    // The node's own second switch is cleared before the layer is fetched, so a node outside a
    // layer still keeps at most one preview.
    if (FXBase::Property* other = node.FindProperty(kAttributesGroup, preview ? kPreviewAlpha : kPreview))
        other->SetValueText("0");
    FXBase::Layer* layer = node.GetLayer();
    if (!layer)
        return;
    std::vector<FXBase::Node*> nodes;
    layer->CollectNodes(nodes);
    for (FXBase::Node* other : nodes)
    {
        if (other == &node || !HasPreviews(other->GetEngineNode()))
            continue;
        ClearPreview(*other, kPreview);
        ClearPreview(*other, kPreviewAlpha);
        // Clearing changed only the document side; this call carries the cleared switches to the
        // other node's engine node.
        other->UpdateEngineNode(other->GetEngineNode());
    }
}

// Keeps the texture's aspect and centres it. A 1920 by 1080 texture in a 100 by 100 rectangle has
// aspect 1.78, so the drawn height is 56 and the margin (100 - 56) / 2 = 22 at top and bottom.
// When false is returned, fitted holds the unchanged rectangle.
bool FwdBaseVideoProcessingNode::FitThumbnail(uint32_t width, uint32_t height, const FXBase::Rect& rect,
                                              FXBase::Rect& fitted)
{
    fitted = rect;
    const int32_t w = rect.right - rect.left;
    const int32_t h = rect.bottom - rect.top;
    // A texture or rectangle without area has no aspect to keep.
    if (width == 0 || height == 0 || w <= 0 || h <= 0)
        return false;
    const float aspect = float(width) / float(height);
    if (aspect > float(w) / float(h))
    {
        const int32_t drawnHeight = int32_t(float(w) / aspect);
        // Integer division drops an odd pixel, so the result can be one pixel larger than
        // computed: height 101 with a drawn height of 50 gives margin 25 and a fitted height of
        // 51.
        const int32_t margin = (h - drawnHeight) / 2;
        fitted.top += margin;
        fitted.bottom -= margin;
    }
    else
    {
        // The texture is relatively narrower than the rectangle, so the full height is used and
        // the margins go left and right: 50 by 100 in a 100 by 100 rectangle leaves 25 on both
        // sides.
        const int32_t drawnWidth = int32_t(aspect * float(h));
        const int32_t margin = (w - drawnWidth) / 2;
        fitted.left += margin;
        fitted.right -= margin;
    }
    return true;
}

void FwdBaseVideoProcessingNode::DrawFittedThumbnail(D3D11::Texture* texture, const FXBase::Rect& rect)
{
    Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance();
    auto* draw = device ? dynamic_cast<D3D11::DrawContext*>(device->GetDrawContext()) : nullptr;
    FXBase::Rect fitted;
    // The order of the tests matters: the texture's size is read only after the texture is known
    // not to be null. The draw context is null without a device or when it is not a D3D11 one, and
    // then nothing is drawn.
    if (!texture || !draw || !FitThumbnail(texture->m_desc.width, texture->m_desc.height, rect, fitted))
        return;
    // The background covers the whole rectangle and must come first, or it would paint over the
    // texture.
    draw->DrawRectangle(Core::Vector2(float(rect.left), float(rect.top)),
                        Core::Vector2(float(rect.right), float(rect.bottom)), kThumbnailBackground);
    draw->DrawTexturedRectangle(Core::Vector2(float(fitted.left), float(fitted.top)),
                                Core::Vector2(float(fitted.right), float(fitted.bottom)), texture,
                                D3D11::DrawContext::kOpaque);
}

// Compares the text of the ids, case included, not the pointers. A null resource or a null id on
// either side matches nothing.
bool FwdBaseVideoProcessingNode::IsOfClass(const FXBase::Resource* resource, const char* classId)
{
    const char* own = resource ? resource->GetClassId() : nullptr;
    return own && classId && std::strcmp(own, classId) == 0;
}

// One match is enough, and an empty list matches nothing.
bool FwdBaseVideoProcessingNode::IsOfClass(const FXBase::Resource* resource, std::span<const char* const> classIds)
{
    for (const char* classId : classIds)
    {
        if (IsOfClass(resource, classId))
            return true;
    }
    return false;
}

bool FwdBaseVideoProcessingNode::IsMovieLike(const FXBase::Resource* resource)
{
    return IsOfClass(resource, kMovieLikeClasses);
}

// Adds to the ids already in the query without clearing them, so several lists can be combined by
// calling it repeatedly.
void FwdBaseVideoProcessingNode::AppendResourceClasses(FXBase::PropertyQuery& query,
                                                       std::span<const char* const> classIds)
{
    for (const char* classId : classIds)
        query.m_resourceClassIds.push_back(classId);
}

// The class check comes first, so an image object whose class is not accepted yields null even
// though the cast would succeed. An accepted resource that is not an image is treated as a screen.
D3D11::Texture* FwdBaseVideoProcessingNode::ImageOrScreenTexture(FXBase::Resource* resource)
{
    static constexpr const char* kImageOrScreen[] = {kImageResourceClass, kScreenResourceClass};
    if (!AcceptedResource(resource, kImageOrScreen))
        return nullptr;
    if (auto* image = dynamic_cast<FXBase::Image*>(resource))
        return image->GetTexture();
    return ScreenTextureOf(resource);
}

// Sets a flag for the engine node to act on and does no update itself; a node of another kind is
// ignored.
void FwdBaseVideoProcessingNode::ForceEngineUpdate(Scenegraph::BaseNode* engineNode)
{
    if (auto* video = Fwd::AsKind<Fwd::VideoProcessingBaseNode>(engineNode))
        video->m_forcedUpdate = true;
}

} // namespace Halvenmark::FwdFX
