/*
 * Registers the settings of a tile pattern, carries them to an engine node and answers queries
 * about them. The floats in the attributes group are bound as envelopes, while the integers and
 * the second colour are copied on each update. QueryProperty also reads the current "Use Num
 * Tiles" value, so its answers change with that setting.
 */
#include "FwdFX/TextureGenerators/FwdTilesGeneratorNode.h"

#include <string>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

// Each pair is the stored value and its label; the stored value goes to the engine unchanged.
constexpr WrapperQueries::Option kTileShadingModes[] = {{0, "Random"}, {1, "Chessboard"}};

} // namespace

FwdTilesGeneratorNode::FwdTilesGeneratorNode() : FwdBaseGeneratorNode(kTypeName)
{
    // Sizes and counts both stay registered whatever this holds, so switching over and back keeps
    // the values of the other pair.
    AddIntProperty(kAttributesGroup, "Use Num Tiles", "0", &m_useNumTiles);
    AddFloatProperty(kAttributesGroup, "Tile Size X", "16", &m_tileSizeX);
    AddFloatProperty(kAttributesGroup, "Tile Size Y", "16", &m_tileSizeY);
    AddFloatProperty(kAttributesGroup, "Num Tiles X", "16", &m_numTilesX);
    AddFloatProperty(kAttributesGroup, "Num Tiles Y", "16", &m_numTilesY);
    AddFloatProperty(kAttributesGroup, "Gap Width", "0", &m_gapWidth);
    AddIntProperty(kAttributesGroup, "Tile Shading Mode", "0", &m_tileShadingMode);
    AddFloatProperty(kAttributesGroup, "Animation Speed", "0", &m_animationSpeed);
    // The wrapper base answers the rendering group to "Attributes" too, so
    // projects that kept "Second Colour" among the attributes still load it.
    AddFloatProperty(kRenderingGroup, "Second Colour", "1,1,1,0", m_secondColour);
    SetName(kTypeName);
}

FwdTilesGeneratorNode::~FwdTilesGeneratorNode() = default;

void FwdTilesGeneratorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseGeneratorNode::UpdateEngineNode(engineNode);
    // An instance's or the player's copy is bound in place of the own node.
    auto* given = engineNode && engineNode->IsAKindOf(Fwd::BaseGeneratorNode::m_nodeTypeId)
                      ? dynamic_cast<Fwd::TilesGeneratorNode*>(engineNode)
                      : nullptr;
    Fwd::TilesGeneratorNode& engine = given ? *given : m_engine;
    engine.m_useNumTiles = m_useNumTiles;
    BindPropertyEnvelope(kAttributesGroup, "Tile Size X", 0, &engine.m_tileSizeX);
    BindPropertyEnvelope(kAttributesGroup, "Tile Size Y", 0, &engine.m_tileSizeY);
    BindPropertyEnvelope(kAttributesGroup, "Num Tiles X", 0, &engine.m_numTilesX);
    BindPropertyEnvelope(kAttributesGroup, "Num Tiles Y", 0, &engine.m_numTilesY);
    BindPropertyEnvelope(kAttributesGroup, "Gap Width", 0, &engine.m_gapWidth);
    engine.m_tileShadingMode = m_tileShadingMode;
    BindPropertyEnvelope(kAttributesGroup, "Animation Speed", 0, &engine.m_animationSpeed);
    // The four channels are a snapshot taken at this call, not a binding.
    for (int32_t i = 0; i < 4; ++i)
        engine.m_secondColour[i] = m_secondColour[i];
}

bool FwdTilesGeneratorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // "Tile Shading Mode" is tested twice because its widget and its option list are separate
    // questions.
    if (WrapperQueries::AnswerSwitch(query, {"Use Num Tiles"}) ||
        WrapperQueries::AnswerWidget(query, FXBase::kWidgetChoice, {"Tile Shading Mode"}) ||
        WrapperQueries::AnswerOptions(query, "Tile Shading Mode", kTileShadingModes) ||
        WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {"Second Colour"}))
        return true;
    if (query.m_kind == FXBase::kQueryFlag12)
    {
        // The sizes count while the counts do not, and the other way round.
        const std::string name = WrapperQueries::NameOf(query);
        if (name == "Tile Size X" || name == "Tile Size Y")
        {
            // With m_useNumTiles at 0 the flag is true for the two sizes and false for the two
            // counts; at 1 it is the reverse.
            query.m_kind12Flag = m_useNumTiles == 0;
            return true;
        }
        if (name == "Num Tiles X" || name == "Num Tiles Y")
        {
            query.m_kind12Flag = m_useNumTiles != 0;
            return true;
        }
    }
    // Reached for other names as well, even when the query is of the kind handled above.
    return FwdBaseGeneratorNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
