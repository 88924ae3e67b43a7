/*
 * Wraps seven engine image effects, from bit crushing to normal map generation, as document nodes
 * that share one pattern. Each constructor registers named properties with text defaults, and each
 * UpdateEngineNode runs the base update, chooses the engine node to write to, transfers the
 * settings and raises m_changed last. Float settings are bound to engine envelopes by property
 * name; integer settings are copied, so they reach the engine at an update. The classes with
 * lists, switches or an image also answer property queries, passing on whatever they don't
 * recognise to the base.
 */
#include "FwdFX/PostProcess/FwdLevelOperationPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Geometry/FwdDropShadowImageNode.h"
#include "FwdFX/PostProcess/ImagePropertySupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace LevelWrapperDetail {

using WrapperQueries::kAttributes;

// The numbers are the stored property values and reach the engine's m_mode unchanged, so an entry
// may be relabelled, but renumbering it would select a different mode.
constexpr WrapperQueries::Option kThresholdModes[] = {{0, "Below"}, {1, "Above"}, {2, "Band"}};
constexpr WrapperQueries::Option kOutputModes[] = {{0, "Colour"}, {1, "Mask"}};
// The names here must equal those given to AddIntProperty in the threshold's constructor, since a
// query is matched to its list by property name.
constexpr WrapperQueries::ChoiceProperty kThresholdChoices[] = {{"Mode", kThresholdModes},
                                                                {"Output Mode", kOutputModes}};

// The index is shared with m_range, the default strings and the envelope array in
// UpdateEngineNode, so the order has to be the same in all four.
constexpr const char* kRangeNames[4] = {"In Min", "In Max", "Out Min", "Out Max"};

// The index is the output channel being filled, while the property's value says where its content
// comes from. The same names serve registration and the choice table below.
constexpr const char* kSourceNames[4] = {"Red Source", "Green Source", "Blue Source", "Alpha Source"};
// Values 0 to 3 follow the channel order of kSourceNames, which is why the defaults 0, 1, 2, 3
// route each channel to itself.
constexpr WrapperQueries::Option kSources[] = {{0, "Red"},       {1, "Green"}, {2, "Blue"}, {3, "Alpha"},
                                               {4, "Luminance"}, {5, "One"},   {6, "Zero"}};
constexpr WrapperQueries::ChoiceProperty kSourceChoices[] = {
    {kSourceNames[0], kSources}, {kSourceNames[1], kSources}, {kSourceNames[2], kSources}, {kSourceNames[3], kSources}};

// The order X, Y, Z matches m_invert and the flags combined in UpdateEngineNode.
constexpr const char* kInvertNames[3] = {"Invert Normal X", "Invert Normal Y", "Invert Normal Z"};

} // namespace LevelWrapperDetail

// ---- Bit crush ------------------------------------------------------------------------

FwdBitCrushPostProcessNode::FwdBitCrushPostProcessNode() : FwdBaseVideoProcessingNode(kTypeName, false, false, false)
{
    AddFloatProperty(LevelWrapperDetail::kAttributes, "Level Count", "8", &m_levelCount);
    SetName(kTypeName);
}

FwdBitCrushPostProcessNode::~FwdBitCrushPostProcessNode() = default;

void FwdBitCrushPostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::BitCrushPostProcessNode& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    // Binding goes by group and name and doesn't read m_levelCount, so the name has to stay
    // identical to the one registered in the constructor.
    BindPropertyEnvelope(LevelWrapperDetail::kAttributes, "Level Count", 0, &target.m_levelCount);
    // Raised on every update, whether or not a value differs from the previous one.
    target.m_changed = true;
}

// ---- Histogram normalisation ----------------------------------------------------------

FwdHistogramNormalisePostProcessNode::FwdHistogramNormalisePostProcessNode()
    : FwdBaseVideoProcessingNode(kTypeName, false, true, false)
{
    using LevelWrapperDetail::kAttributes;
    AddFloatProperty(kAttributes, "Min Level", "0", &m_minLevel);
    AddFloatProperty(kAttributes, "Max Level", "1", &m_maxLevel);
    SetName(kTypeName);
}

FwdHistogramNormalisePostProcessNode::~FwdHistogramNormalisePostProcessNode() = default;

void FwdHistogramNormalisePostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using LevelWrapperDetail::kAttributes;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // The node type is deduced from m_node, and the result may be the passed node instead, so the
    // bindings use target and not the member.
    Fwd::HistogramNormalisePostProcessNode& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, "Min Level", 0, &target.m_minLevel);
    BindPropertyEnvelope(kAttributes, "Max Level", 0, &target.m_maxLevel);
    target.m_changed = true;
}

// ---- Threshold ------------------------------------------------------------------------

FwdThresholdPostProcessNode::FwdThresholdPostProcessNode() : FwdBaseVideoProcessingNode(kTypeName, false, true, false)
{
    using LevelWrapperDetail::kAttributes;
    AddFloatProperty(kAttributes, "Threshold", "0.5", &m_threshold);
    AddFloatProperty(kAttributes, "Falloff Range", "0", &m_falloffRange);
    AddFloatProperty(kAttributes, "Falloff Power", "2", &m_falloffPower);
    // The default "1" is "Above" in kThresholdModes and agrees with the kAbove initialiser of
    // m_mode.
    AddIntProperty(kAttributes, "Mode", "1", &m_mode);
    AddIntProperty(kAttributes, "Output Mode", "0", &m_outputMode);
    SetName(kTypeName);
}

FwdThresholdPostProcessNode::~FwdThresholdPostProcessNode() = default;

void FwdThresholdPostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using LevelWrapperDetail::kAttributes;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::ThresholdPostProcessNode& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, "Threshold", 0, &target.m_threshold);
    BindPropertyEnvelope(kAttributes, "Falloff Range", 0, &target.m_falloffRange);
    BindPropertyEnvelope(kAttributes, "Falloff Power", 0, &target.m_falloffPower);
    // The two list settings are plain integers without an envelope, so a changed selection takes
    // effect on the target through another call of this method.
    target.m_mode = m_mode;
    target.m_outputMode = m_outputMode;
    target.m_changed = true;
}

bool FwdThresholdPostProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The table covers "Mode" and "Output Mode"; queries about the three float properties fall
    // through to the base.
    return WrapperQueries::AnswerChoice(query, LevelWrapperDetail::kThresholdChoices) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Range remap ----------------------------------------------------------------------

FwdRangeRemapPostProcessNode::FwdRangeRemapPostProcessNode()
    : FwdBaseVideoProcessingNode(kTypeName, false, true, false)
{
    using namespace LevelWrapperDetail;
    // Together these describe an input range of 0 to 1 and an output range of 0 to 1, so a new
    // node starts with matching ranges.
    const char* const defaults[4] = {"0", "1", "0", "1"};
    // One index ties name, default and storage together: i = 2 registers "Out Min" with "0" into
    // m_range[2].
    for (int32_t i = 0; i < 4; ++i)
        AddFloatProperty(kAttributes, kRangeNames[i], defaults[i], &m_range[i]);
    AddIntProperty(kAttributes, "Clamp Range", "0", &m_clampRange);
    SetName(kTypeName);
}

FwdRangeRemapPostProcessNode::~FwdRangeRemapPostProcessNode() = default;

void FwdRangeRemapPostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace LevelWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::RangeRemapPostEffectNode& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    // Listed in the order of kRangeNames, so i = 1 binds "In Max" to m_inMax. All four pointers
    // have the same type, so swapped entries would still compile and bind the wrong ends.
    Scenegraph::Envelope* const ends[4] = {&target.m_inMin, &target.m_inMax, &target.m_outMin, &target.m_outMax};
    for (int32_t i = 0; i < 4; ++i)
        BindPropertyEnvelope(kAttributes, kRangeNames[i], 0, ends[i]);
    target.m_clampRange = m_clampRange;
    target.m_changed = true;
}

bool FwdRangeRemapPostProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerSwitch(query, {"Clamp Range"}) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Channel routing ------------------------------------------------------------------

FwdSwizzlePostProcessNode::FwdSwizzlePostProcessNode() : FwdBaseVideoProcessingNode(kTypeName, false, false, false)
{
    // Defaults are passed as text, like those of the other properties; each is an option value
    // from kSources and repeats the initialiser of m_sources.
    const char* const defaults[4] = {"0", "1", "2", "3"};
    // These properties live in kGroup, not in the attributes group the other effects use, so any
    // lookup by group must use that name.
    for (int32_t i = 0; i < 4; ++i)
        AddIntProperty(kGroup, LevelWrapperDetail::kSourceNames[i], defaults[i], &m_sources[i]);
    SetName(kTypeName);
}

FwdSwizzlePostProcessNode::~FwdSwizzlePostProcessNode() = default;

void FwdSwizzlePostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::SwizzlePostProcessNode& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    // Copied one by one as option values. With m_sources = {2, 1, 0, 3}, for example, red takes
    // blue, blue takes red, and green and alpha keep their own channels.
    for (int32_t i = 0; i < 4; ++i)
        target.m_channelSources[i] = m_sources[i];
    target.m_changed = true;
}

bool FwdSwizzlePostProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerChoice(query, LevelWrapperDetail::kSourceChoices) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Recolour -------------------------------------------------------------------------

FwdRecolourPostProcessNode::FwdRecolourPostProcessNode() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using LevelWrapperDetail::kAttributes;
    // A resource property stores a pointer, which starts as null in the header until an image is
    // assigned.
    AddResourceProperty(kAttributes, "Colour Image", "0", &m_colourImage);
    AddFloatProperty(kAttributes, "Input Scale", "1", &m_inputScale);
    AddFloatProperty(kAttributes, "Input Offset", "0", &m_inputOffset);
    SetName(kTypeName);
}

FwdRecolourPostProcessNode::~FwdRecolourPostProcessNode() = default;

void FwdRecolourPostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using LevelWrapperDetail::kAttributes;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::RecolourPostProcessingNode& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, "Input Scale", 0, &target.m_inputScale);
    BindPropertyEnvelope(kAttributes, "Input Offset", 0, &target.m_inputOffset);
    // The texture is looked up from the resource afresh at each update, so replacing the image
    // needs another update before the target refers to the new one.
    target.m_paletteTexture = ImageTextureOf(m_colourImage);
    target.m_changed = true;
}

bool FwdRecolourPostProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return PostProcessWrappers::AnswerImageClass(query, "Colour Image") ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Normal map -----------------------------------------------------------------------

FwdGenerateNormalMapPostProcessNode::FwdGenerateNormalMapPostProcessNode()
    : FwdBaseVideoProcessingNode(kTypeName, false, false, false)
{
    using namespace LevelWrapperDetail;
    AddFloatProperty(kAttributes, "Depth Scale", "0.05", &m_depthScale);
    // Three separate integers are registered so that each axis gets its own switch; they are
    // merged into one flag word when the engine node is updated.
    for (int32_t i = 0; i < 3; ++i)
        AddIntProperty(kAttributes, kInvertNames[i], "0", &m_invert[i]);
    SetName(kTypeName);
}

FwdGenerateNormalMapPostProcessNode::~FwdGenerateNormalMapPostProcessNode() = default;

void FwdGenerateNormalMapPostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::GenerateNormalMapPostProcessNode& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    BindPropertyEnvelope(LevelWrapperDetail::kAttributes, "Depth Scale", 0, &target.m_depthScale);
    // The word is rebuilt from zero, so turning a switch off also clears its flag. Any non-zero
    // value counts as on: m_invert = {1, 0, 1} gives kInvertX | kInvertZ.
    target.m_invertFlags = (m_invert[0] != 0 ? Fwd::GenerateNormalMapPostProcessNode::kInvertX : 0) |
                           (m_invert[1] != 0 ? Fwd::GenerateNormalMapPostProcessNode::kInvertY : 0) |
                           (m_invert[2] != 0 ? Fwd::GenerateNormalMapPostProcessNode::kInvertZ : 0);
    target.m_changed = true;
}

bool FwdGenerateNormalMapPostProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace LevelWrapperDetail;
    // The helper takes a list of names, so the array is spelled out element by element; a further
    // switch would have to be added here as well as in kInvertNames.
    return WrapperQueries::AnswerSwitch(query, {kInvertNames[0], kInvertNames[1], kInvertNames[2]}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
