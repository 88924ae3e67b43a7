/*
 * Keeps a patch's grid counts, its colour property per control point and the engine node's control
 * points in step. The constructor declares the properties with a first set of colours; a changed
 * count then resizes the engine grid and adds or removes colour properties. Between SetLoadVersion
 * and OnLoaded a changed count only adds them, and OnLoaded trims the surplus. The colours live in
 * a fixed array by row and column, which CopyColours writes into an engine node from Update,
 * OnLoaded and UpdateEngineNode. It loops over that node's own counts, so the grid size has to be
 * set before it runs.
 */
#include "FwdFX/PostProcess/FwdGradientBezierNode.h"

#include <algorithm>
#include <cstdio>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

using WrapperQueries::kAttributes;
using WrapperQueries::Option;

namespace {

constexpr const char* kPatchColumns = "Num Control Points X";
constexpr const char* kPatchRows = "Num Control Points Y";
constexpr const char* kPatchWhite = "1,1,1,1";
constexpr Option kPatchApplyModes[] = {{0, "Background"}, {1, "3D Quad"}};
constexpr WrapperQueries::ChoiceProperty kPatchChoices[] = {{"Apply Mode", kPatchApplyModes}};

// A property may hold any integer, but a 2 acts as 4 and a 12 as 8, which also keeps row and
// column indices inside m_colours.
int32_t ClampedCount(int32_t value)
{
    return std::clamp(value, Fwd::GradientBezierNode::kMinPoints, Fwd::GradientBezierNode::kMaxPoints);
}

// The column and row of a colour property's name, when it names a point of
// the largest grid.
bool ParseColourName(const std::string& name, int32_t& column, int32_t& row)
{
    int consumed = 0;
    // sscanf alone is lenient: it reads "Colour 1:2" and "Colour 01 : 2" as column 1, row 2.
    // Comparing with the name ColourName builds rejects such spellings, so a point has one name
    // only, and the range check keeps the indices inside m_colours.
    if (std::sscanf(name.c_str(), "Colour %d : %d%n", &column, &row, &consumed) != 2 ||
        consumed != static_cast<int>(name.size()))
        return false;
    return column >= 0 && column < FwdGradientBezierNode::kMaxPoints && row >= 0 &&
           row < FwdGradientBezierNode::kMaxPoints && name == FwdGradientBezierNode::ColourName(column, row);
}

} // namespace

FwdGradientBezierNode::FwdGradientBezierNode()
{
    // The whole storage is made white, not just the first grid, because FindLoadProperty can later
    // bind a property to an element without filling it.
    for (auto& row : m_colours)
        for (auto& colour : row)
            std::fill(colour, colour + 4, 1.0f);
    SetNodeShape(kNodeShape);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shaderResource);
    AddIntProperty(kAttributes, "Apply Mode", "0", &m_applyMode);
    AddIntProperty(kAttributes, kPatchColumns, "4", &m_numControlPointsX);
    AddIntProperty(kAttributes, kPatchRows, "4", &m_numControlPointsY);
    AddFloatProperty(kAttributes, "Alpha", "1", &m_alpha);
    // The colours of the first grid exist from the start, so a new patch
    // can be coloured (and saved and loaded) before its counts are touched.
    BuildColourGroup(ColumnCount(), RowCount());
    SetName(kTypeName);
}

FwdGradientBezierNode::~FwdGradientBezierNode() = default;

int32_t FwdGradientBezierNode::ColumnCount() const
{
    return ClampedCount(m_numControlPointsX);
}

int32_t FwdGradientBezierNode::RowCount() const
{
    return ClampedCount(m_numControlPointsY);
}

std::string FwdGradientBezierNode::ColourName(int32_t column, int32_t row)
{
    char name[32];
    std::snprintf(name, sizeof(name), "Colour %d : %d", static_cast<int>(column), static_cast<int>(row));
    return name;
}

// Arguments and name put the column first, the storage puts the row first: column 2, row 3 is
// "Colour 2 : 3" and lives in m_colours[3][2].
FXBase::Property* FwdGradientBezierNode::DeclareColour(int32_t column, int32_t row)
{
    return AddFloatProperty(kColoursGroup, ColourName(column, row), kPatchWhite, m_colours[row][column]);
}

void FwdGradientBezierNode::BuildColourGroup(int32_t columns, int32_t rows, bool keepBeyond)
{
    FXBase::PropertyGroup* group = FindGroup(kColoursGroup);
    if (!group)
        group = AddNewGroup(kColoursGroup);
    if (!group)
        return;
    // The scan covers the largest grid, not the wanted one, so that leftovers of bigger counts are
    // found: going from 6 columns to 4 removes the colours of columns 4 and 5.
    for (int32_t row = 0; row < kMaxPoints; ++row)
    {
        for (int32_t column = 0; column < kMaxPoints; ++column)
        {
            FXBase::Property* existing = group->FindPropertyByString(ColourName(column, row));
            if (column >= columns || row >= rows)
            {
                if (existing && !keepBeyond)
                    group->RemoveAndReleaseProperty(existing);
            }
            else if (!existing)
            {
                // The storage outlives a removed property, so it is reset here; a point that went
                // away and comes back starts white, not in its earlier colour.
                std::fill(m_colours[row][column], m_colours[row][column] + 4, 1.0f);
                (void)DeclareColour(column, row);
            }
        }
    }
}

void FwdGradientBezierNode::OnPropertyChanged(FXBase::Property* property)
{
    if (property)
    {
        const std::string& name = property->GetName();
        if (name == kPatchColumns || name == kPatchRows)
        {
            // The storage first, so that the counts below are the new ones.
            property->Update(0.0f, true);
            // Only the wrapper's own node is resized here; its colours follow with the next
            // Update.
            m_node.SetControlPointGridSize(ColumnCount(), RowCount());
            BuildColourGroup(ColumnCount(), RowCount(), m_loading);
        }
    }
    FwdBaseNode::OnPropertyChanged(property);
}

void FwdGradientBezierNode::SetLoadVersion(int32_t version)
{
    FwdBaseNode::SetLoadVersion(version);
    m_loading = true;
}

void FwdGradientBezierNode::OnLoaded()
{
    FwdBaseNode::OnLoaded();
    m_loading = false;
    // Drops the colours that were kept while loading, then sizes the grid before CopyColours reads
    // its counts.
    BuildColourGroup(ColumnCount(), RowCount());
    m_node.SetControlPointGridSize(ColumnCount(), RowCount());
    CopyColours(m_node);
}

FXBase::Property* FwdGradientBezierNode::FindLoadProperty(FXBase::PropertyGroup* group, const std::string& name)
{
    int32_t column = 0, row = 0;
    // Only this node's own colour group is handled here; a group that merely shares the name, or a
    // name that is no grid point, goes to the base.
    if (!group || group->GetName() != kColoursGroup || group != FindGroup(kColoursGroup) ||
        !ParseColourName(name, column, row))
        return FwdBaseNode::FindLoadProperty(group, name);
    return DeclareColour(column, row);
}

void FwdGradientBezierNode::CopyColours(Fwd::GradientBezierNode& engine)
{
    const int32_t columns = engine.GetColumnCount();
    const int32_t rows = engine.GetRowCount();
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t column = 0; column < columns; ++column)
        {
            const float* c = m_colours[row][column];
            // The engine's points lie row after row with the current column count as stride: with
            // 5 columns, column 2 of row 3 is point 2 + 3 * 5 = 17.
            engine.m_controlPoints[column + row * columns].m_colour = Core::Vector4(c[0], c[1], c[2], c[3]);
        }
}

void FwdGradientBezierNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    // Every frame, so keyframed colours move the patch.
    CopyColours(m_node);
}

void FwdGradientBezierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    auto* given = engineNode && engineNode->IsAKindOf(Scenegraph::Node::m_nodeTypeId)
                      ? dynamic_cast<Fwd::GradientBezierNode*>(engineNode)
                      : nullptr;
    Fwd::GradientBezierNode& engine = given ? *given : m_node;
    // Alpha is bound as an envelope, whereas the shader and apply mode are plain values copied at
    // this call.
    BindPropertyEnvelope(kAttributes, "Alpha", 0, &engine.m_alpha);
    engine.m_shader = ShaderInstanceOf(m_shaderResource);
    engine.m_applyMode = m_applyMode;
    // A copy a player made starts at the engine's own grid.
    engine.SetControlPointGridSize(ColumnCount(), RowCount());
    CopyColours(engine);
}

bool FwdGradientBezierNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Colour names vary with the grid, so the group, not the name, decides the widget.
    if (query.m_kind == FXBase::kQueryWidget && query.m_property &&
        WrapperQueries::InGroup(*query.m_property, kColoursGroup))
    {
        query.m_widget = FXBase::kWidgetColour;
        return true;
    }
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerChoice(query, kPatchChoices) ||
           FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
