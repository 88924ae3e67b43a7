/*
 * Exposes a projected image to the document and feeds its engine node. The constructor registers
 * the properties against members; UpdateEngineNode binds five of them to envelopes and copies the
 * switches, modes, shader and texture, while Update refreshes the colour. QueryProperty gives the
 * editor widgets, option lists and accepted resource classes, and leaves other queries to
 * FwdBaseNode. The property names link these methods, so renaming one means changing it everywhere
 * it appears.
 */
#include "FwdFX/Lighting/FwdProjectImageNode.h"

#include "D3D11/RenderTarget.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/Geometry/FwdDropShadowImageNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Resources/FwdScreenResource.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

// The order is tied to the envelopes array in UpdateEngineNode, which is matched to these names by
// index.
constexpr const char* kEnvelopes[] = {"Alpha", "UV Offset X", "UV Offset Y", "UV Scale X", "UV Scale Y"};

} // namespace

FwdProjectImageNode::FwdProjectImageNode()
{
    AddResourceProperty(kAttributes, "Image", "0", &m_image);
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colour);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddIntProperty(kAttributes, "Blend Function", "1", &m_blendFunction);
    AddIntProperty(kAttributes, "Flip Image", "1", &m_flipImage);
    AddFloatProperty(kAttributes, "Alpha", "1", &m_alpha);
    AddFloatProperty(kAttributes, "UV Offset X", "0", &m_uvOffsetX);
    AddFloatProperty(kAttributes, "UV Offset Y", "0", &m_uvOffsetY);
    AddFloatProperty(kAttributes, "UV Scale X", "1", &m_uvScaleX);
    AddFloatProperty(kAttributes, "UV Scale Y", "1", &m_uvScaleY);
    AddIntProperty(kAttributes, "Wrap Mode U", "0", &m_wrapModeU);
    AddIntProperty(kAttributes, "Wrap Mode V", "0", &m_wrapModeV);
    AddIntProperty(kAttributes, "UV Crop Enabled", "0", &m_uvCropEnabled);
    SetName("Project Image");
}

FwdProjectImageNode::~FwdProjectImageNode() = default;

void FwdProjectImageNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    // Colour has no envelope; its four components are copied into m_node on every Update, after
    // the base class has run.
    for (int c = 0; c < 4; ++c)
        m_node.m_colour[c] = m_colour[c];
}

void FwdProjectImageNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    auto* target = dynamic_cast<Fwd::ProjectImageNode*>(engineNode);
    // A null node or one of another type makes the cast null, and the values then go to the
    // wrapper's own m_node.
    if (!target)
        target = &m_node;
    // Index i pairs a name with its envelope: 3 is "UV Scale X" and m_uvScaleX. The loop runs to
    // the size of kEnvelopes, so a name added there without an envelope here would read past this
    // array.
    Scenegraph::Envelope* envelopes[] = {&target->m_alpha, &target->m_uvOffsetX, &target->m_uvOffsetY,
                                         &target->m_uvScaleX, &target->m_uvScaleY};
    for (size_t i = 0; i < std::size(kEnvelopes); ++i)
        BindPropertyEnvelope(kAttributes, kEnvelopes[i], 0, envelopes[i]);
    target->m_flipImage = m_flipImage;
    target->m_blendFunction = m_blendFunction;
    target->m_wrapModeU = m_wrapModeU;
    target->m_wrapModeV = m_wrapModeV;
    target->m_uvCropEnabled = m_uvCropEnabled;
    target->m_activeShader = ShaderInstanceOf(m_shader);
    // "Image" accepts an image or a screen resource. The screen lookup runs only when the image
    // lookup yields no texture; if that yields none too, the engine node's texture is null.
    target->m_imageTexture = ImageTextureOf(m_image);
    if (!target->m_imageTexture)
        target->m_imageTexture = ScreenTextureOf(m_image);
}

bool FwdProjectImageNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    switch (query.m_kind)
    {
    case FXBase::kQueryWidget:
        if (name == "Colour")
        {
            query.m_widget = FXBase::kWidgetColour;
            return true;
        }
        if (name == "Flip Image" || name == "UV Crop Enabled")
        {
            query.m_widget = WrapperQueries::kWidgetSwitch;
            return true;
        }
        if (WrapperQueries::IsOneOf(name, {"Blend Function", "Wrap Mode U", "Wrap Mode V"}))
        {
            query.m_widget = FXBase::kWidgetChoice;
            return true;
        }
        break;
    case FXBase::kQueryOptions:
        if (name == "Blend Function")
        {
            // The numbers are what m_blendFunction holds and the engine node receives, so the
            // default 1 shows as "Blend" and renumbering an entry changes what a value selects.
            query.m_options = {{0, "", "Solid"}, {1, "", "Blend"}, {2, "", "Add"}, {3, "", "Subtract"},
                               {4, "", "Multiply"}};
            return true;
        }
        if (name == "Wrap Mode U" || name == "Wrap Mode V")
        {
            query.m_options = {{0, "", "Clamp"}, {1, "", "Wrap"}};
            return true;
        }
        break;
    case FXBase::kQueryResourceClasses:
        if (WrapperQueries::AppendShaderClass(query, name))
            return true;
        if (name == "Image")
        {
            query.m_resourceClassIds.push_back(FXBase::Image::kClassId);
            query.m_resourceClassIds.push_back(FwdScreenResource::kClassId);
            return true;
        }
        break;
    default:
        break;
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
