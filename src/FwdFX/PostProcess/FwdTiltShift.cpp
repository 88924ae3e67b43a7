/*
 * Feeds tilt shift settings from the document to an engine node. Three floats are bound to
 * envelopes by name, while the mode, the sprite image and the shader are handed over by value or
 * by call at each update. The option table that describes the mode to property queries uses the
 * same integers that the update copies, so no translation step lies between them.
 */
#include "FwdFX/PostProcess/FwdTiltShift.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Geometry/FwdDropShadowImageNode.h"
#include "FwdFX/PostProcess/ImagePropertySupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace TiltShiftWrapperDetail {

using WrapperQueries::kAttributes;

constexpr const char* kMode = "Mode";
constexpr const char* kBlurSize = "Blur Size";
constexpr const char* kMaxSpriteSize = "Max Sprite Size";
constexpr const char* kColourDifferenceThreshold = "Colour Difference Threshold";
constexpr const char* kSpriteTexture = "Sprite Texture";

// These numbers go to the engine unchanged, so they have to agree with its mode constants.
// Reordering the entries is harmless, but renumbering them changes what stored documents select.
constexpr WrapperQueries::Option kModes[] = {{0, "Blur"}, {1, "Sprites"}, {2, "Show Gradient Only"}};
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{kMode, kModes}};

} // namespace TiltShiftWrapperDetail

FwdTiltShift::FwdTiltShift() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace TiltShiftWrapperDetail;
    SetNodeShape(kNodeShape);
    // The "1" selects "Sprites" in the table above and has to match the member's kSprites
    // initialiser.
    AddIntProperty(kAttributes, kMode, "1", &m_mode);
    AddFloatProperty(kAttributes, kBlurSize, "0.05", &m_blurSize);
    AddFloatProperty(kAttributes, kMaxSpriteSize, "0.1", &m_maxSpriteSize);
    AddFloatProperty(kAttributes, kColourDifferenceThreshold, "0.05", &m_colourDifferenceThreshold);
    AddResourceProperty(kAttributes, kSpriteTexture, "0", &m_spriteTexture);
    AddIntProperty(kAttributes, PostProcessWrappers::kApplyToOpaqueObjectsOnly, "0", &m_opaqueOnly);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdTiltShift::~FwdTiltShift() = default;

void FwdTiltShift::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace TiltShiftWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::TiltShiftPostProcess& target =
        ChooseEngineNode<Fwd::TiltShiftPostProcess>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    BindPropertyEnvelope(kAttributes, kBlurSize, 0, &target.m_blurSize);
    BindPropertyEnvelope(kAttributes, kMaxSpriteSize, 0, &target.m_maxSpriteSize);
    BindPropertyEnvelope(kAttributes, kColourDifferenceThreshold, 0, &target.m_colourDifferenceThreshold);
    m_shaderProperty.Apply(target);
    // The resource pointer starts out null, so this call is also made before a sprite has been
    // chosen. The texture is taken anew at each update, which is when a replaced image reaches the
    // engine.
    target.m_spriteTexture = ImageTextureOf(m_spriteTexture);
    target.m_mode = m_mode;
}

bool FwdTiltShift::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace TiltShiftWrapperDetail;
    // The sprite texture needs its own image-class answer, next to the mode's options. The base
    // comes last and sees only what the others declined.
    return WrapperQueries::AnswerChoice(query, kChoices) || PostProcessWrappers::AnswerQuery(query) ||
           PostProcessWrappers::AnswerImageClass(query, kSpriteTexture) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
