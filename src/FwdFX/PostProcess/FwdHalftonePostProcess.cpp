/*
 * Declares the halftone's properties and carries them to an engine node. The constructor ties each
 * property to a member of the wrapper; UpdateEngineNode then runs the base's update, chooses the
 * target node, binds the three sizes as envelopes and copies the remaining members over.
 * QueryProperty tells the editor which widget or resource class suits a property and leaves the
 * rest to the base.
 */
#include "FwdFX/PostProcess/FwdHalftonePostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Geometry/FwdDropShadowImageNode.h"
#include "FwdFX/PostProcess/ImagePropertySupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

// One constant serves the declaration of a property and its later binding or query, which find it
// by name; a differing spelling in one place would break that link.
constexpr const char* kTintColour = "Tint Colour";
constexpr const char* kBackgroundColour = "Background Colour";
constexpr const char* kMaxPointSize = "Max Point Size";
constexpr const char* kPointScale = "Point Scale";
constexpr const char* kRotationRandomness = "Rotation Randomness";
constexpr const char* kInvertColour = "Invert Colour";
constexpr const char* kGreyscale = "Greyscale";
constexpr const char* kHalftoneTexture = "Halftone Texture";

// Taking the array by reference fixes its size at four, so a shorter array does not compile.
Core::Vector4 VectorOf(const float (&colour)[4])
{
    return Core::Vector4(colour[0], colour[1], colour[2], colour[3]);
}

} // namespace

FwdHalftonePostProcess::FwdHalftonePostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    SetNodeShape(kNodeShape);
    AddFloatProperty(kAttributes, kTintColour, "1,1,1,1", m_tintColour);
    AddFloatProperty(kAttributes, kBackgroundColour, "0,0,0,0", m_backgroundColour);
    AddFloatProperty(kAttributes, kMaxPointSize, "8", &m_maxPointSize);
    AddFloatProperty(kAttributes, kPointScale, "1", &m_pointScale);
    AddFloatProperty(kAttributes, kRotationRandomness, "0", &m_rotationRandomness);
    AddIntProperty(kAttributes, kInvertColour, "0", &m_invertColour);
    AddIntProperty(kAttributes, kGreyscale, "0", &m_greyscale);
    AddResourceProperty(kAttributes, kHalftoneTexture, "0", &m_halftoneTexture);
    m_shader.Declare(*this);
    SetName(kTypeName);
}

FwdHalftonePostProcess::~FwdHalftonePostProcess() = default;

void FwdHalftonePostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // A post-process node handed in that is not a halftone has none of its
    // members; the wrapper's own node is set up instead.
    Fwd::HalftonePostProcess& target =
        ChooseEngineNode<Fwd::HalftonePostProcess>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // The names and the group must be those declared in the constructor; channel 0 is the only one
    // a single float has.
    BindPropertyEnvelope(kAttributes, kMaxPointSize, 0, &target.m_maxPointSize);
    BindPropertyEnvelope(kAttributes, kPointScale, 0, &target.m_pointScale);
    BindPropertyEnvelope(kAttributes, kRotationRandomness, 0, &target.m_rotationRandomness);
    m_shader.Apply(target);
    // From here on the values are copied as they stand at this call, unlike the sizes above, which
    // stay bound to their properties.
    target.m_invertColour = m_invertColour;
    target.m_greyscale = m_greyscale;
    target.m_halftoneTexture = ImageTextureOf(m_halftoneTexture);
    target.m_tintColour = VectorOf(m_tintColour);
    target.m_backgroundColour = VectorOf(m_backgroundColour);
}

bool FwdHalftonePostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    // The helpers are tried in turn and the first that answers ends the chain, so the base is
    // asked last.
    return PostProcessWrappers::AnswerImageClass(query, kHalftoneTexture) ||
           WrapperQueries::AnswerSwitch(query, {kInvertColour, kGreyscale}) ||
           WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {kTintColour, kBackgroundColour}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
