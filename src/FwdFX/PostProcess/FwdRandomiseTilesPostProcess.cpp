/*
 * Declares the tile grid, gap, random ranges, delay and switches, and carries them to a
 * random-tile engine node. A table of names, default texts and member pointers drives both the
 * declaration and the envelope binding, so the two cannot drift apart. The three integer switches
 * are handled by hand and copied by value. The constructor finishes by turning on the alpha
 * channel property, if the base has one.
 */
#include "FwdFX/PostProcess/FwdRandomiseTilesPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace RandomiseTilesWrapperDetail {

constexpr const char* kUseNumTiles = "Use Num Tiles";
constexpr const char* kUseAsAbsolutePositions = "Use As Absolute Positions";
constexpr const char* kShowOffsets = "Show Offsets";

// The animatable settings in declaration order, with their defaults and
// the engine envelope each binds to.
struct FloatSetting
{
    const char* name;
    const char* defaultText;
    // A pointer to member names the envelope without naming a node, so one constant table serves
    // whichever target an update chooses.
    Scenegraph::Envelope Fwd::RandomTilePostProcess::* envelope;
};
// An entry's position is also its index in m_floats: "Tile Size X" uses slot 0 and "Randomisation
// Y Range" slot 6. A new entry needs a larger m_floats, since the delay takes the last of its
// eight slots.
constexpr FloatSetting kTileSettings[] = {
    {"Tile Size X", "16", &Fwd::RandomTilePostProcess::m_tileSizeX},
    {"Tile Size Y", "16", &Fwd::RandomTilePostProcess::m_tileSizeY},
    {"Num Tiles X", "16", &Fwd::RandomTilePostProcess::m_numTilesX},
    {"Num Tiles Y", "16", &Fwd::RandomTilePostProcess::m_numTilesY},
    {"Gap Width", "0", &Fwd::RandomTilePostProcess::m_gapWidth},
    {"Randomisation X Range", "5", &Fwd::RandomTilePostProcess::m_randomXRange},
    {"Randomisation Y Range", "5", &Fwd::RandomTilePostProcess::m_randomYRange},
};
// Kept apart from the table because the absolute-positions switch is declared between the ranges
// and the delay.
constexpr FloatSetting kDelaySetting = {"Delay Range", "5", &Fwd::RandomTilePostProcess::m_delayRange};

} // namespace RandomiseTilesWrapperDetail

FwdRandomiseTilesPostProcess::FwdRandomiseTilesPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace RandomiseTilesWrapperDetail;
    const char* const group = WrapperQueries::kAttributes;
    AddIntProperty(group, kUseNumTiles, "0", &m_useNumTiles);
    int32_t i = 0;
    for (const FloatSetting& setting : kTileSettings)
        AddFloatProperty(group, setting.name, setting.defaultText, &m_floats[i++]);
    AddIntProperty(group, kUseAsAbsolutePositions, "0", &m_useAsAbsolutePositions);
    // The loop leaves i at 7, the last valid index of m_floats.
    AddFloatProperty(group, kDelaySetting.name, kDelaySetting.defaultText, &m_floats[i]);
    AddIntProperty(group, kShowOffsets, "0", &m_showOffsets);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
    // Tiles move alpha too unless told not to.
    if (FXBase::Property* alpha = FindProperty(kChannelsGroup, "Alpha"))
    {
        // Default and current value are set together, so the property starts at its new default
        // instead of looking edited.
        alpha->SetDefaultText("1");
        alpha->SetValueText("1");
    }
}

FwdRandomiseTilesPostProcess::~FwdRandomiseTilesPostProcess() = default;

void FwdRandomiseTilesPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace RandomiseTilesWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::RandomTilePostProcess& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    // The dot in setting.envelope binds tighter than the .* operator, so the member pointer is
    // read first and then applied to target. The parentheses make & take the address of the
    // resulting envelope.
    for (const FloatSetting& setting : kTileSettings)
        BindPropertyEnvelope(WrapperQueries::kAttributes, setting.name, 0, &(target.*setting.envelope));
    BindPropertyEnvelope(WrapperQueries::kAttributes, kDelaySetting.name, 0, &(target.*kDelaySetting.envelope));
    // Plain copies: a later change to these members reaches the node at the next call of this
    // method.
    target.m_useNumTiles = m_useNumTiles;
    target.m_useAsAbsolutePositions = m_useAsAbsolutePositions;
    target.m_showOffsets = m_showOffsets;
    m_shaderProperty.Apply(target);
}

bool FwdRandomiseTilesPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace RandomiseTilesWrapperDetail;
    return WrapperQueries::AnswerSwitch(query, {kUseNumTiles, kUseAsAbsolutePositions, kShowOffsets}) ||
           PostProcessWrappers::AnswerQuery(query) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
