/*
 * Declares the lens blur's settings as document properties and hands them to the engine on update.
 * The work falls in two stages: blend amount, opaque-only switch and shader go to whatever
 * post-process node was chosen, and the kernel settings follow only if that node is a
 * DepthOfField. The names below are shared by the constructor, the bindings and the queries, which
 * look properties up by name.
 */
#include "FwdFX/PostProcess/FwdDepthOfField.h"

#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Geometry/FwdDropShadowImageNode.h"
#include "FwdFX/PostProcess/ImagePropertySupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace DepthOfFieldWrapperDetail {

using WrapperQueries::kAttributes;

constexpr const char* kBlendAmount = "Blend Amount";
constexpr const char* kMaxBlurSize = "Max Blur Size";
constexpr const char* kSamplingQuality = "Sampling Quality";
constexpr const char* kSampleShape = "Sample Shape";
constexpr const char* kSampleShapeRotation = "Sample Shape Rotation";
constexpr const char* kSampleShapeImage = "Sample Shape Image";

// The number of the chosen entry reaches the engine unchanged: "Hexagon" stores 1 in
// m_sampleShape, which is copied as 1. These values therefore have to agree with the engine's
// shape constants.
constexpr WrapperQueries::Option kShapes[] = {{0, "Circle"}, {1, "Hexagon"}, {2, "Image"}};
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{kSampleShape, kShapes}};

} // namespace DepthOfFieldWrapperDetail

FwdDepthOfField::FwdDepthOfField()
{
    using namespace DepthOfFieldWrapperDetail;
    SetNodeShape(kNodeShape);
    AddFloatProperty(kAttributes, kBlendAmount, "1", &m_blendAmountValue);
    AddFloatProperty(kAttributes, kMaxBlurSize, "0.1", &m_maxBlurSize);
    AddFloatProperty(kAttributes, kSamplingQuality, "1.0", &m_samplingQuality);
    AddIntProperty(kAttributes, kSampleShape, "0", &m_sampleShape);
    // The upper limit is set through PropertyNumber, hence the cast; a property of another type
    // would simply go without the limit of 360.
    if (auto* rotation = dynamic_cast<FXBase::PropertyNumber*>(
            AddFloatProperty(kAttributes, kSampleShapeRotation, "0", &m_sampleShapeRotation)))
        rotation->SetRangeMax(kMaxRotation);
    AddResourceProperty(kAttributes, kSampleShapeImage, "0", &m_sampleShapeImage);
    m_opaqueOnly.Declare(*this, PostProcessWrappers::kApplyToOpaqueObjectsOnly, true);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdDepthOfField::~FwdDepthOfField() = default;

void FwdDepthOfField::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace DepthOfFieldWrapperDetail;
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::BasePostProcessNode& target =
        ChooseEngineNode<Fwd::BasePostProcessNode>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // These three steps need only the base post-process type, so they come before the cast and
    // also reach a node of another kind.
    BindPropertyEnvelope(kAttributes, kBlendAmount, 0, &target.m_blendAmount);
    m_opaqueOnly.Apply(target);
    m_shaderProperty.Apply(target);
    auto* dof = dynamic_cast<Fwd::DepthOfField*>(&target);
    if (!dof)
        return;
    BindPropertyEnvelope(kAttributes, kMaxBlurSize, 0, &dof->m_maxBlurSize);
    BindPropertyEnvelope(kAttributes, kSamplingQuality, 0, &dof->m_samplingQuality);
    BindPropertyEnvelope(kAttributes, kSampleShapeRotation, 0, &dof->m_sampleShapeRotation);
    dof->m_sampleShape = m_sampleShape;
    // The document holds an image resource while the engine wants a texture, so the resource is
    // converted again at each update.
    dof->m_sampleShapeTexture = ImageTextureOf(m_sampleShapeImage);
}

bool FwdDepthOfField::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace DepthOfFieldWrapperDetail;
    // The first helper to recognise the query ends the chain; the modifier base is asked only when
    // all three decline.
    return WrapperQueries::AnswerChoice(query, kChoices) || PostProcessWrappers::AnswerQuery(query) ||
           PostProcessWrappers::AnswerImageClass(query, kSampleShapeImage) || FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
