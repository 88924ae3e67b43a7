/*
 * Registers the image, colour, UV, video and texture page settings and passes them to the engine
 * node. Numbers that can follow an envelope are bound to it, while the colour and the page
 * settings are copied on each UpdateEngineNode. The image and shader resources are resolved to a
 * texture and a shader instance at the same time. The property names tie the constructor, the
 * bindings and QueryProperty together, so a renamed property must change in all of them.
 */
#include "FwdFX/Geometry/FwdDropShadowImageNode.h"

#include <cstring>

#include "D3D11/Texture.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::kUvTransform;
using WrapperQueries::kVideo;

constexpr const char* kTextureAnimation = "Texture Animation";

} // namespace

D3D11::Texture* ImageTextureOf(FXBase::Resource* resource)
{
    // The class identifier must match exactly, so a resource of a derived class that reports its
    // own identifier gives null even where the cast below would succeed.
    if (!resource || std::strcmp(resource->GetClassId(), FXBase::Image::kClassId) != 0)
        return nullptr;
    auto* image = dynamic_cast<FXBase::Image*>(resource);
    D3D11::Texture* texture = image ? image->GetTexture() : nullptr;
    // An image with no texture is answered like one with the wrong kind of texture, so callers
    // have a single null case to handle.
    return texture && texture->GetTextureType() == Core::BaseTexture::kTexture2D ? texture : nullptr;
}

// Each default stands twice, as text here and as the member's initial value in the class, for
// example "25.0" and 25.0f for the frame rate. A change to one needs the same change to the other.
FwdDropShadowImageNode::FwdDropShadowImageNode()
{
    AddResourceProperty(kAttributes, "Image", "0", &m_image);
    AddFloatProperty(kAttributes, "Colour", "0,0,0,1", m_colour);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddFloatProperty(kAttributes, "Alpha", "1", &m_alpha);
    AddFloatProperty(kAttributes, "Alpha Sort Bias", "0", &m_alphaSortBias);
    AddFloatProperty(kUvTransform, "UV Offset X", "0", &m_uvOffsetX);
    AddFloatProperty(kUvTransform, "UV Offset Y", "0", &m_uvOffsetY);
    AddFloatProperty(kUvTransform, "UV Scale X", "1", &m_uvScaleX);
    AddFloatProperty(kUvTransform, "UV Scale Y", "1", &m_uvScaleY);
    AddFloatProperty(kVideo, "Frame Offset", "0.0", &m_frameOffset);
    AddFloatProperty(kVideo, "Frame Rate", "25.0", &m_frameRate);
    AddFloatProperty(kVideo, "Loop End Frame", "1000.0", &m_loopEndFrame);
    AddIntProperty(kTextureAnimation, "Is Texture Animation Page", "0", &m_isTextureAnimationPage);
    AddIntProperty(kTextureAnimation, "Num Frames X", "1", &m_numFramesX);
    AddIntProperty(kTextureAnimation, "Num Frames Y", "1", &m_numFramesY);
    SetName("Drop Shadow Image");
}

FwdDropShadowImageNode::~FwdDropShadowImageNode() = default;

void FwdDropShadowImageNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // The chosen node may be the one passed in or m_node, so everything below writes through
    // target and never to m_node directly.
    auto* target =
        &FwdBaseModifier::ChooseEngineNode<Fwd::DropShadowImageNode>(engineNode, Fwd::DropShadowImageNode::m_nodeTypeId,
                                                                     m_node);
    for (int c = 0; c < 4; ++c)
        target->m_colour[c] = m_colour[c];
    // Each binding finds its property by group and name, which must repeat the constructor's
    // strings exactly; channel 0 is the only channel of these single values.
    BindPropertyEnvelope(kAttributes, "Alpha", 0, &target->m_alpha);
    BindPropertyEnvelope(kAttributes, "Alpha Sort Bias", 0, &target->m_alphaSortBias);
    BindPropertyEnvelope(kVideo, "Frame Offset", 0, &target->m_frameOffset);
    BindPropertyEnvelope(kVideo, "Frame Rate", 0, &target->m_frameRate);
    BindPropertyEnvelope(kVideo, "Loop End Frame", 0, &target->m_loopEndFrame);
    BindPropertyEnvelope(kUvTransform, "UV Offset X", 0, &target->m_uvOffsetX);
    BindPropertyEnvelope(kUvTransform, "UV Offset Y", 0, &target->m_uvOffsetY);
    BindPropertyEnvelope(kUvTransform, "UV Scale X", 0, &target->m_uvScaleX);
    BindPropertyEnvelope(kUvTransform, "UV Scale Y", 0, &target->m_uvScaleY);
    target->m_isTextureAnimationPage = m_isTextureAnimationPage;
    target->m_numFramesX = m_numFramesX;
    target->m_numFramesY = m_numFramesY;
    // The texture is cleared before the shader is replaced and set again last, so the node never
    // holds the new shader together with the former texture. If the image yields no 2D texture,
    // the node ends up with null.
    target->m_texture = nullptr;
    target->m_shader = ShaderInstanceOf(m_shader);
    target->m_texture = ImageTextureOf(m_image);
}

bool FwdDropShadowImageNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    if (query.m_kind == FXBase::kQueryWidget && (name == "Colour" || name == "Is Texture Animation Page"))
    {
        // The condition above let in just two names, so whatever is not the colour here is the
        // texture page switch.
        query.m_widget = name == "Colour" ? FXBase::kWidgetColour : WrapperQueries::kWidgetSwitch;
        return true;
    }
    if (query.m_kind == FXBase::kQueryResourceClasses)
    {
        // The shader property is tried first; a name that is neither a shader nor the image falls
        // through to the base class.
        if (WrapperQueries::AppendShaderClass(query, name))
            return true;
        if (name == "Image")
        {
            // The identifiers are appended, so those already in the query's list are kept.
            for (const char* id : {FXBase::Image::kClassId, "0C886B51-8FAF-4820-B536-A50F6966CD31",
                                   "99F00297-D12B-4231-B2FA-D7E088A2C8BF"})
                query.m_resourceClassIds.push_back(id);
            return true;
        }
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
