/*
 * Declares the bokeh settings as document properties and carries them to an engine node in two
 * ways. The four floats are bound to envelopes, while the image and the switches are copied, so a
 * new value for those reaches the engine only at the next UpdateEngineNode. The property names are
 * shared constants because declaring, binding and answering queries must all use the same text.
 */
#include "FwdFX/PostProcess/FwdBokehDepthOfField.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Geometry/FwdDropShadowImageNode.h"
#include "FwdFX/PostProcess/ImagePropertySupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace BokehWrapperDetail {

using WrapperQueries::kAttributes;

constexpr const char* kBokehTexture = "Bokeh Texture";
constexpr const char* kBlurSize = "Blur Size";
constexpr const char* kDifferenceThreshold = "Difference Threshold";
constexpr const char* kLuminanceThreshold = "Luminance Threshold";
constexpr const char* kMaxSpriteLuminance = "Max Sprite Luminance";
constexpr const char* kParticlesOnly = "Apply To Particles Only";

} // namespace BokehWrapperDetail

FwdBokehDepthOfField::FwdBokehDepthOfField()
{
    using namespace BokehWrapperDetail;
    SetNodeShape(kNodeShape);
    m_shaderProperty.Declare(*this);
    AddResourceProperty(kAttributes, kBokehTexture, "0", &m_bokehTexture);
    AddFloatProperty(kAttributes, kBlurSize, "20.0", &m_blurSize);
    AddFloatProperty(kAttributes, kDifferenceThreshold, "0.05", &m_differenceThreshold);
    AddFloatProperty(kAttributes, kLuminanceThreshold, "2.0", &m_luminanceThreshold);
    AddFloatProperty(kAttributes, kMaxSpriteLuminance, "10.0", &m_maxSpriteLuminance);
    m_opaqueOnly.Declare(*this, PostProcessWrappers::kApplyToOpaqueObjectsOnly, true);
    AddIntProperty(kAttributes, kParticlesOnly, "0", &m_particlesOnly);
    SetName(kTypeName);
}

FwdBokehDepthOfField::~FwdBokehDepthOfField() = default;

void FwdBokehDepthOfField::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace BokehWrapperDetail;
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // Taken as the base type because the given node may be another kind of post-process node. The
    // shader and the opaque-only switch are applied to either kind.
    Fwd::BasePostProcessNode& target =
        ChooseEngineNode<Fwd::BasePostProcessNode>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    m_shaderProperty.Apply(target);
    m_opaqueOnly.Apply(target);
    // The remaining settings exist only on the bokeh node, so any other kind keeps what was
    // applied above and the update ends here.
    auto* bokeh = dynamic_cast<Fwd::BokehDepthOfFieldPostProcess*>(&target);
    if (!bokeh)
        return;
    BindPropertyEnvelope(kAttributes, kBlurSize, 0, &bokeh->m_blurSize);
    BindPropertyEnvelope(kAttributes, kDifferenceThreshold, 0, &bokeh->m_differenceThreshold);
    BindPropertyEnvelope(kAttributes, kLuminanceThreshold, 0, &bokeh->m_luminanceThreshold);
    BindPropertyEnvelope(kAttributes, kMaxSpriteLuminance, 0, &bokeh->m_maxSpriteLuminance);
    bokeh->m_bokehTexture = ImageTextureOf(m_bokehTexture);
    bokeh->m_particlesOnly = m_particlesOnly;
}

bool FwdBokehDepthOfField::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace BokehWrapperDetail;
    // The first helper to answer ends the chain, so the base is asked only about what none of the
    // specific ones took.
    return PostProcessWrappers::AnswerQuery(query) || PostProcessWrappers::AnswerImageClass(query, kBokehTexture) ||
           WrapperQueries::AnswerSwitch(query, {kParticlesOnly}) || FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
