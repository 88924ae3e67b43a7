/*
 * Gives the cross-hatch effect its document properties: a hatch texture, four animatable floats
 * and a replacement shader. The constructor registers them with defaults equal to the member
 * initialisers. On update the floats are bound to envelopes of the target, while the shader and
 * texture are set directly.
 */
#include "FwdFX/PostProcess/FwdCrossHatchPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Geometry/FwdDropShadowImageNode.h"
#include "FwdFX/PostProcess/ImagePropertySupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr const char* kHatchTexture = "Hatch Texture";
constexpr const char* kIntensity = "Intensity";
constexpr const char* kAmount = "Amount";
constexpr const char* kHatchTextureScale = "Hatch Texture Scale";
constexpr const char* kAnimationRate = "Animation Rate";

} // namespace

FwdCrossHatchPostProcess::FwdCrossHatchPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    SetNodeShape(kNodeShape);
    // The resource slot starts empty, matching the null member; the user's choice is turned into a
    // texture only in UpdateEngineNode.
    AddResourceProperty(kAttributes, kHatchTexture, "0", &m_hatchTexture);
    AddFloatProperty(kAttributes, kIntensity, "1.5", &m_intensity);
    AddFloatProperty(kAttributes, kAmount, "1", &m_amount);
    AddFloatProperty(kAttributes, kHatchTextureScale, "10", &m_hatchTextureScale);
    AddFloatProperty(kAttributes, kAnimationRate, "1", &m_animationRate);
    m_shader.Declare(*this);
    SetName(kTypeName);
}

FwdCrossHatchPostProcess::~FwdCrossHatchPostProcess() = default;

void FwdCrossHatchPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::CrossHatchPostProcess& target =
        ChooseEngineNode<Fwd::CrossHatchPostProcess>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // Each float is paired with its envelope by name, so the order of these four calls need not
    // follow the constructor.
    BindPropertyEnvelope(kAttributes, kIntensity, 0, &target.m_intensity);
    BindPropertyEnvelope(kAttributes, kHatchTextureScale, 0, &target.m_hatchTextureScale);
    BindPropertyEnvelope(kAttributes, kAmount, 0, &target.m_amount);
    BindPropertyEnvelope(kAttributes, kAnimationRate, 0, &target.m_animationRate);
    m_shader.Apply(target);
    // The texture is looked up from the resource on each update and assigned, not bound, so a new
    // choice shows after the next update.
    target.m_hatchTexture = ImageTextureOf(m_hatchTexture);
}

bool FwdCrossHatchPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    // Only the hatch texture gets an image-class answer here; a query that helper does not answer
    // goes to the base.
    return PostProcessWrappers::AnswerImageClass(query, kHatchTexture) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
