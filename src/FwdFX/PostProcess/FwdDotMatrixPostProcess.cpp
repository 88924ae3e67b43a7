/*
 * Publishes a dot grid's resolution, tile image, element mode and tile sheet settings, and
 * transfers them to a dot-matrix node. The sheet's switch governs both directions: while it is
 * off, UpdateEngineNode leaves the sheet's size and layout on the engine node alone, and
 * QueryProperty reports the group's other properties as disabled.
 */
#include "FwdFX/PostProcess/FwdDotMatrixPostProcess.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Geometry/FwdDropShadowImageNode.h"
#include "FwdFX/PostProcess/ImagePropertySupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::Option;

constexpr const char* kDotMatrixResolution = "Resolution";
constexpr const char* kTileImage = "Tile Image";
constexpr const char* kMode = "Mode";
constexpr const char* kUseTileSheet = "Use Tile Sheet";
constexpr const char* kNumTilesX = "Num Tiles X";
constexpr const char* kNumTilesY = "Num Tiles Y";
constexpr const char* kTileLayout = "Tile Layout";

constexpr Option kModes[] = {{0, "Flat"}, {1, "Colour"}, {2, "Scale"}, {3, "Colour and Scale"}};
constexpr Option kTileLayouts[] = {{0, "Random"}, {1, "By Colour"}, {2, "Like Sheet"}};
// Lists both integer properties that are picked by label. The numbers are copied to the engine as
// stored, so the default mode of 1 means "Colour".
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{kMode, kModes}, {kTileLayout, kTileLayouts}};

} // namespace

FwdDotMatrixPostProcess::FwdDotMatrixPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    SetNodeShape(kNodeShape);
    AddFloatProperty(kAttributes, kDotMatrixResolution, "128", &m_resolution);
    m_shader.Declare(*this);
    AddResourceProperty(kAttributes, kTileImage, "0", &m_tileImage);
    AddIntProperty(kAttributes, kMode, "1", &m_mode);
    // The sheet settings live in a group of their own, not in "Attributes"; QueryProperty relies
    // on that group to recognise them.
    AddIntProperty(kTileSheetGroup, kUseTileSheet, "0", &m_useTileSheet);
    AddIntProperty(kTileSheetGroup, kNumTilesX, "1", &m_tilesAcross);
    AddIntProperty(kTileSheetGroup, kNumTilesY, "1", &m_tilesDown);
    AddIntProperty(kTileSheetGroup, kTileLayout, "0", &m_tileLayout);
    SetName(kTypeName);
}

FwdDotMatrixPostProcess::~FwdDotMatrixPostProcess() = default;

void FwdDotMatrixPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::DotMatrixPostProcess& target =
        ChooseEngineNode<Fwd::DotMatrixPostProcess>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    BindPropertyEnvelope(kAttributes, kDotMatrixResolution, 0, &target.m_resolution);
    target.SetTileImage(ImageTextureOf(m_tileImage));
    target.m_mode = m_mode;
    target.m_useTileSheet = m_useTileSheet;
    // The sheet keeps its last size and layout while it is off.
    if (m_useTileSheet != 0)
    {
        // For example, after a 4 by 2 sheet is switched off, the node still holds 4 and 2. Setting
        // "Num Tiles X" to 8 meanwhile changes only the wrapper, and the node receives 8 at the
        // first update after the sheet is on again.
        target.m_tilesAcross = m_tilesAcross;
        target.m_tilesDown = m_tilesDown;
        target.m_tileLayout = m_tileLayout;
    }
    m_shader.Apply(target);
}

bool FwdDotMatrixPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    if (PostProcessWrappers::AnswerImageClass(query, kTileImage) || WrapperQueries::AnswerChoice(query, kChoices) ||
        WrapperQueries::AnswerSwitch(query, {kUseTileSheet}))
        return true;
    // The property pointer is checked before InGroup dereferences it. The switch itself is
    // excluded, or turning the sheet off would disable the very control that turns it back on.
    if (query.m_kind == FXBase::kQueryFlag12 && query.m_property &&
        WrapperQueries::InGroup(*query.m_property, kTileSheetGroup) && WrapperQueries::NameOf(query) != kUseTileSheet)
    {
        // A property later added to the group is covered without a change here, as the test goes
        // by group and not by a list of names.
        query.m_kind12Flag = m_useTileSheet != 0;
        return true;
    }
    return FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
