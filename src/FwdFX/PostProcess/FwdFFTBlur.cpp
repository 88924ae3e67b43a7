/*
 * Wraps the engine's FFT blur so that a document can set its shape image, shrink count, size and
 * threshold. The constructor declares the properties, and UpdateEngineNode passes them on after
 * the base has done its own update. Size and threshold travel as envelopes found by group and
 * name, so the literals there must match those in the constructor.
 */
#include "FwdFX/PostProcess/FwdFFTBlur.h"

#include <string>

#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Geometry/FwdDropShadowImageNode.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

using WrapperQueries::kAttributes;

namespace {
constexpr const char* kBlurShapeTexture = "Blur Shape Texture";
} // namespace

FwdFFTBlur::FwdFFTBlur() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    SetNodeShape(kNodeShape);
    m_shader.Declare(*this);
    AddResourceProperty(kAttributes, kBlurShapeTexture, "0", &m_blurShape);
    AddIntProperty(kAttributes, "Downsample Iterations", "2", &m_downsampleIterations);
    AddFloatProperty(kAttributes, "Blur Size", "1.0", &m_blurSize);
    AddFloatProperty(kAttributes, "Threshold", "0.0", &m_threshold);
    // Needs the blend properties, which the base declares because its constructor is given true
    // for them.
    SetColourBlendModeDefault(m_node, Fwd::kBlendAdditive);
    SetName(kTypeName);
}

FwdFFTBlur::~FwdFFTBlur() = default;

void FwdFFTBlur::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::FFTBlurPostProcess& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    m_shader.Apply(target);
    target.SetBlurShape(ImageTextureOf(m_blurShape));
    target.m_minimumShift = m_downsampleIterations;
    BindPropertyEnvelope(kAttributes, "Blur Size", 0, &target.m_blurSize);
    BindPropertyEnvelope(kAttributes, "Threshold", 0, &target.m_threshold);
}

bool FwdFFTBlur::QueryProperty(FXBase::PropertyQuery& query)
{
    // Limits the shape property to images by adding the image class id; other resource queries
    // fall through to the handlers below.
    if (query.m_kind == FXBase::kQueryResourceClasses && WrapperQueries::NameOf(query) == kBlurShapeTexture)
    {
        query.m_resourceClassIds.push_back(FXBase::Image::kClassId);
        return true;
    }
    return WrapperQueries::AnswerShaderClass(query) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
