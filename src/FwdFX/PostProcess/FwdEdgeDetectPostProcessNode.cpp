/*
 * Exposes an edge-detecting image effect as document properties and carries their values to an
 * engine node. The constructor declares each property with a default text and a member of the
 * wrapper as its storage. UpdateEngineNode then feeds the engine node in two ways: tint, threshold
 * and scale are bound as envelopes, while the detector choice and its size settings are copied as
 * integers. QueryProperty answers questions about the same properties and reads m_mode to do so
 * for the two size settings. Group and property names tie the three together, hence the shared
 * constants.
 */
#include "FwdFX/PostProcess/FwdEdgeDetectPostProcessNode.h"

#include "Base/LogMessage.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace EdgeDetectWrapperDetail {

using WrapperQueries::kAttributes;

constexpr const char* kMode = "Mode";
constexpr const char* kColour = "Colour";
constexpr const char* kThreshold = "Threshold";
constexpr const char* kScale = "Scale";
constexpr const char* kWidth = "Width";
constexpr const char* kPixelWidth = "Pixel Width";
constexpr const char* kColourBlendMode = "Blend Mode (RGB)";
// The source line the missing-property assertion names; it stays the same
// when this file changes, so reports of it can be matched across builds.
constexpr int32_t kMissingBlendModeLine = 32;

constexpr WrapperQueries::Option kModes[] = {{0, "Simple"}, {1, "Sobel"}, {2, "Canny"}};
// The number is the stored value and the text its label: choosing "4" stores 1, and
// UpdateEngineNode hands that 1 to m_sobelSize, not a width of 4.
constexpr WrapperQueries::Option kPixelWidths[] = {{0, "2"}, {1, "4"}, {2, "6"}};
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{kMode, kModes}, {kPixelWidth, kPixelWidths}};

} // namespace EdgeDetectWrapperDetail

FwdEdgeDetectPostProcessNode::FwdEdgeDetectPostProcessNode() : FwdEdgeDetectPostProcessNode(true) {}

FwdEdgeDetectPostProcessNode::FwdEdgeDetectPostProcessNode(bool blendProperties)
    : FwdBaseVideoProcessingNode(kTypeName, false, blendProperties, blendProperties)
{
    using namespace EdgeDetectWrapperDetail;
    SetNodeShape(kNodeShape);
    // The default texts repeat the member initialisers in the header, such as "0.05" and 0.05f for
    // the threshold; change both together.
    AddIntProperty(kAttributes, kMode, "0", &m_mode);
    AddFloatProperty(kAttributes, kColour, "1, 1, 1, 1", m_colour);
    AddFloatProperty(kAttributes, kThreshold, "0.05", &m_threshold);
    AddFloatProperty(kAttributes, kScale, "10.0", &m_scale);
    AddIntProperty(kAttributes, kWidth, "1", &m_width);
    AddIntProperty(kAttributes, kPixelWidth, "0", &m_pixelWidth);
    m_shaderProperty.Declare(*this);
    // Edges multiply into the image, so a new node outlines it in black.
    if (FindProperty(kAttributes, kColourBlendMode))
        SetColourBlendModeDefault(m_node, Fwd::kBlendMultiply);
    else
        Core::LogMessage(Core::Assert, "FwdEdgeDetectPostProcessNode", kMissingBlendModeLine,
                         "colourBlendModeProperty != 0")
                .Stream()
            << "the edge detector declares no \"" << kColourBlendMode << "\" to change";
    SetName(kTypeName);
}

FwdEdgeDetectPostProcessNode::~FwdEdgeDetectPostProcessNode() = default;

void FwdEdgeDetectPostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace EdgeDetectWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::EdgeDetectPostProcessingNode& target = ChooseEngineNode<Fwd::EdgeDetectPostProcessingNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    Scenegraph::Envelope* const channels[4] = {&target.m_colourR, &target.m_colourG, &target.m_colourB,
                                               &target.m_colourA};
    // Component c of the single "Colour" property drives channels[c], so the array has to stay in
    // the order R, G, B, A.
    for (uint32_t c = 0; c < 4; ++c)
        BindPropertyEnvelope(kAttributes, kColour, c, channels[c]);
    BindPropertyEnvelope(kAttributes, kThreshold, 0, &target.m_threshold);
    BindPropertyEnvelope(kAttributes, kScale, 0, &target.m_scale);
    target.m_mode = m_mode;
    target.m_kernelWidth = m_width;
    target.m_sobelSize = m_pixelWidth;
    m_shaderProperty.Apply(target);
    // Raised on every update, without comparing the new settings with the old ones.
    target.m_changed = true;
}

bool FwdEdgeDetectPostProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace EdgeDetectWrapperDetail;
    if (query.m_kind == FXBase::kQueryFlag12 && query.m_property &&
        (query.m_property->GetName() == kWidth || query.m_property->GetName() == kPixelWidth))
    {
        // Each setting belongs to one detector.
        const int32_t owner = query.m_property->GetName() == kWidth ? Fwd::EdgeDetectPostProcessingNode::kSimple
                                                                    : Fwd::EdgeDetectPostProcessingNode::kSobel;
        // With m_mode at kSimple the flag is true for "Width" and false for "Pixel Width"; at
        // kSobel it is the reverse. Canny owns neither, so both get false. The query counts as
        // answered in each case, which is why true is returned even when the flag is false.
        query.m_kind12Flag = m_mode == owner;
        return true;
    }
    return WrapperQueries::AnswerChoice(query, kChoices) ||
           WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {kColour}) ||
           WrapperQueries::AnswerShaderClass(query) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
