/*
 * Feeds the document's values for a two-material blend into the engine's select node. The
 * constructor ties named properties to members; the update then hands over the image's texture and
 * binds the three floats as envelopes under the same group and property names. Queries are
 * answered here only for the image's resource class, and the rest go to the base.
 */
#include "FwdFX/Materials/FwdMultiMaterialSelectNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr const char* kFalloff = "Falloff";
constexpr const char* kSelectImage = "Select Image";

} // namespace

FwdMultiMaterialSelectNode::FwdMultiMaterialSelectNode()
{
    AddResourceProperty(kAttributes, kSelectImage, "0", &m_selectImage);
    AddFloatProperty(kAttributes, "Select Threshold", "0.5", &m_selectThreshold);
    AddFloatProperty(kAttributes, "Blend Sharpness", "0.5", &m_blendSharpness);
    AddFloatProperty(kFalloff, "Falloff Power", "1", &m_falloffPower);
    SetName("Multi Material");
}

FwdMultiMaterialSelectNode::~FwdMultiMaterialSelectNode() = default;

void FwdMultiMaterialSelectNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    const FXBase::Image* image = FXBase::ResourceCast<FXBase::Image>(m_selectImage);
    // When the cast yields no image the texture is cleared, so one from an earlier update does not
    // linger.
    m_node.m_selectImageTexture = image ? image->GetTexture() : nullptr;
    BindPropertyEnvelope(kAttributes, "Select Threshold", 0, &m_node.m_selectThreshold);
    BindPropertyEnvelope(kAttributes, "Blend Sharpness", 0, &m_node.m_blendSharpness);
    BindPropertyEnvelope(kFalloff, "Falloff Power", 0, &m_node.m_falloffPower);
}

bool FwdMultiMaterialSelectNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Other kinds of question about the same property still go to the base.
    if (query.m_property && query.m_kind == FXBase::kQueryResourceClasses &&
        query.m_property->GetName() == kSelectImage)
    {
        query.m_resourceClassIds.push_back(FXBase::Image::kClassId);
        return true;
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
