/*
 * Feeds an image, a shader or blending settings from effect properties into engine modifier nodes.
 * The work is done in Update, once the base class has had its turn: a chosen resource is cast to
 * the class needed and its texture or shader is stored in m_node, so a changed resource takes
 * effect at the next update. Queries are matched by kind and property name, and those left
 * unmatched go on to FwdBaseModifier.
 */
#include "FwdFX/Modifiers/FwdResourceModifiers.h"

#include <initializer_list>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FXBase/Resource/UberShaderResource.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::Option;

// Accepted next to image resources by "Replace Texture".
constexpr const char* kFurtherTextureClassId = "EC3727C4-3318-4a9d-81E5-BE1D25BC4259";

// The numbers are the stored property values and reach the engine node unchanged, so they must
// keep their meaning there. The default of 1 selects "Diffuse Lightmap".
constexpr Option kApplyTypes[] = {{0, "Colour Map"}, {1, "Diffuse Lightmap"}, {2, "Diffuse Projected Lightmap"}};

// A query without a property matches nothing, and testing that first keeps GetName from being
// called through a null pointer.
bool IsProperty(const FXBase::PropertyQuery& query, int32_t kind, const char* name)
{
    return query.m_property && query.m_kind == kind && query.m_property->GetName() == name;
}

} // namespace

// ---- Replace Texture ----------------------------------------------------------------------

FwdReplaceTextureNode::FwdReplaceTextureNode()
{
    AddResourceProperty(kAttributes, "Image", "0", &m_image);
    AddFloatProperty(kAttributes, "Blend", "1", &m_blend);
    AddFloatProperty(kAttributes, "Brightness", "1", &m_brightness);
    AddFloatProperty(kAttributes, "Contrast", "1", &m_contrast);
    SetModifierDisplay(kUtilityModifierDisplay, "Replace Texture");
}

FwdReplaceTextureNode::~FwdReplaceTextureNode() = default;

void FwdReplaceTextureNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseModifier::Update(context);
    const auto* image = FXBase::ResourceCast<FXBase::Image>(m_image);
    // Assigned on both outcomes: if the cast gives no image, null replaces the earlier texture
    // instead of leaving it in use.
    m_node.m_exposedTexture.m_defaultTexture = image ? image->GetTexture() : nullptr;
    // One string serves as both property name and envelope name, so these three must stay spelled
    // alike in the constructor and in the engine node.
    for (const char* name : {"Blend", "Brightness", "Contrast"})
        BindPropertyEnvelope(kAttributes, name, 0, m_node.GetEnvelope(name));
}

bool FwdReplaceTextureNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (IsProperty(query, FXBase::kQueryResourceClasses, "Image"))
    {
        // The class ids are appended, so entries already in the query's list stay there.
        query.m_resourceClassIds.push_back(FXBase::Image::kClassId);
        query.m_resourceClassIds.push_back(kFurtherTextureClassId);
        return true;
    }
    return FwdBaseModifier::QueryProperty(query);
}

// ---- Replace Uber Shader ------------------------------------------------------------------

FwdReplaceShaderNode::FwdReplaceShaderNode()
{
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetModifierDisplay(kUtilityModifierDisplay, "Replace Shader");
}

FwdReplaceShaderNode::~FwdReplaceShaderNode() = default;

void FwdReplaceShaderNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseModifier::Update(context);
    const auto* uber = FXBase::ResourceCast<FXBase::UberShaderResource>(m_shader);
    // As with the texture, a failed cast clears the slot, so the node does not keep a shader that
    // is no longer selected.
    m_node.m_shader = uber ? uber->GetShader() : nullptr;
}

bool FwdReplaceShaderNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (IsProperty(query, FXBase::kQueryResourceClasses, "Shader"))
    {
        query.m_resourceClassIds.push_back(FXBase::UberShaderResource::kClassId);
        return true;
    }
    return FwdBaseModifier::QueryProperty(query);
}

// ---- Texture Blender ----------------------------------------------------------------------

FwdTextureBlender::FwdTextureBlender()
{
    AddIntProperty(kAttributes, "Apply Type", "1", &m_applyType);
    AddFloatProperty(kAttributes, "Brightness", "1", &m_brightness);
    AddFloatProperty(kAttributes, "Contrast", "1", &m_contrast);
    SetModifierDisplay(kUtilityModifierDisplay, "Texture Blender");
}

FwdTextureBlender::~FwdTextureBlender() = default;

void FwdTextureBlender::Update(const FXBase::UpdateContext& context)
{
    FwdBaseModifier::Update(context);
    m_node.m_textureBlenderApplyType = m_applyType;
    for (const char* name : {"Brightness", "Contrast"})
        BindPropertyEnvelope(kAttributes, name, 0, m_node.GetEnvelope(name));
}

bool FwdTextureBlender::QueryProperty(FXBase::PropertyQuery& query)
{
    if (IsProperty(query, FXBase::kQueryOptions, "Apply Type"))
    {
        WrapperQueries::AppendOptions(query, kApplyTypes);
        return true;
    }
    if (IsProperty(query, FXBase::kQueryWidget, "Apply Type"))
    {
        query.m_widget = FXBase::kWidgetChoice;
        return true;
    }
    // Apply Type is reported as not animatable because Update copies it as a plain integer, with
    // no envelope that could carry a curve.
    if (IsProperty(query, FXBase::kQueryAnimatable, "Apply Type"))
    {
        query.m_animatable = false;
        return true;
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
