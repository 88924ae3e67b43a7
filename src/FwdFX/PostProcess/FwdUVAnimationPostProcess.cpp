/*
 * Wraps the two halves of UV-animation packing, one node that compresses and one that
 * decompresses. Both offer the same "Mode" list, but each wrapper stores its own choice and hands
 * it to its own target, so the two are set separately. Flipping and quantisation belong to the
 * compressing side alone.
 */
#include "FwdFX/PostProcess/FwdUVAnimationPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace UVAnimationWrapperDetail {

constexpr const char* kMode = "Mode";
constexpr const char* kFlipV = "Flip V";
constexpr const char* kQuantisation = "Quantisation";

// The engine's constants supply the values here, whereas both constructors give their default as
// the literal text "1". Renumbering the constants would mean revisiting those texts.
constexpr WrapperQueries::Option kModes[] = {
    {Fwd::kUVAnimationHalfFloat, "RGBA (16 Bit)"},
    {Fwd::kUVAnimation12Bit, "RGB (12 Bit)"},
};
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{kMode, kModes}};

} // namespace UVAnimationWrapperDetail

FwdCompressUVAnimationProcessNode::FwdCompressUVAnimationProcessNode()
    : FwdBaseVideoProcessingNode(kTypeName, false, false, false)
{
    using namespace UVAnimationWrapperDetail;
    const char* const group = WrapperQueries::kAttributes;
    AddIntProperty(group, kMode, "1", &m_mode);
    AddIntProperty(group, kFlipV, "0", &m_flipV);
    AddFloatProperty(group, kQuantisation, "0", &m_quantisation);
    SetName(kTypeName);
}

FwdCompressUVAnimationProcessNode::~FwdCompressUVAnimationProcessNode() = default;

void FwdCompressUVAnimationProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace UVAnimationWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // This form takes the target's type from m_node, with no node type id passed.
    Fwd::CompressUVAnimationPostProcessNode& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    // Quantisation is bound as an envelope, so m_quantisation is not read here; the mode and the
    // flip are copied as integers.
    BindPropertyEnvelope(WrapperQueries::kAttributes, kQuantisation, 0, &target.m_quantisation);
    target.m_mode = m_mode;
    target.m_flipV = m_flipV;
}

bool FwdCompressUVAnimationProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace UVAnimationWrapperDetail;
    // "Flip V" is stored as an integer but answered as a switch, after the mode list and before
    // the base.
    return WrapperQueries::AnswerChoice(query, kChoices) || WrapperQueries::AnswerSwitch(query, {kFlipV}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

FwdDecompressUVAnimationProcessNode::FwdDecompressUVAnimationProcessNode()
    : FwdBaseVideoProcessingNode(kTypeName, false, false, false)
{
    // The same property name and default as on the compressing side, so kChoices answers for both
    // and a fresh pair starts in the same mode.
    AddIntProperty(WrapperQueries::kAttributes, UVAnimationWrapperDetail::kMode, "1", &m_mode);
    SetName(kTypeName);
}

FwdDecompressUVAnimationProcessNode::~FwdDecompressUVAnimationProcessNode() = default;

void FwdDecompressUVAnimationProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::DecompressUVAnimationPostProcessNode& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    target.m_mode = m_mode;
}

bool FwdDecompressUVAnimationProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerChoice(query, UVAnimationWrapperDetail::kChoices) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
