/*
 * Keeps a table of four-number rows as document properties and copies the counted ones to the
 * engine modifier. The rows live in m_rows, which only grows here, while the "Table" group shows
 * the first m_numTableEntries of them; lowering the count hides rows but keeps their values. A
 * change of the count passes from OnPropertyChanged to SetNumTableEntries, which makes missing
 * rows before it shows them, and the engine is refilled last. Loading can make rows ahead of the
 * count through FindLoadProperty.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "FXBase/Nodes/ModifierDocumentNodes.h"
#include "FXBase/Property/AttributesGroup.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FXBase {

namespace {

constexpr const char* kTableGroup = "Table";
constexpr const char* kNumEntries = "Num Table Entries";
constexpr const char* kRowDefault = "0,10,0,10";

constexpr ControlPropertyTraits kTableTraits[] = {{kNumEntries, kWidgetDefault, nullptr, 0, false}};

// Numbers are zero-based and unpadded, so the first row is "Entry 0". ParseRowName reads this form
// back, and the two must change together.
std::string RowName(int32_t index)
{
    char name[32];
    std::snprintf(name, sizeof(name), "Entry %d", index);
    return name;
}

} // namespace

TableModifierNode::TableModifierNode()
{
    DeclareCurrentValue();
    DeclareOperation("Operation");
    AddIntProperty(kAttributes, kNumEntries, "0", &m_numTableEntries);
    AddNewGroup(kTableGroup);
    SetPropertyTraits(TraitsTable(kTableTraits));
    SetName("Table Modifier");
}

TableModifierNode::~TableModifierNode()
{
    // The rows shown hold a reference of the group as well; the group lets
    // go of it when the node's groups go.
    if (PropertyGroup* table = FindGroupByString(kTableGroup))
    {
        for (auto& row : m_rows)
        {
            // Rows hidden by a lower count, or made by loading and not yet shown, are not in this
            // group and must be left out of the removal.
            if (row->property->GetParentGroup() == table)
                table->RemoveAndReleaseProperty(row->property.Get());
        }
    }
}

bool TableModifierNode::Initialise()
{
    UpdateEnvelopes(0.0f, 0.0f);
    UpdateEngineNode(&m_engine);
    return true;
}

bool TableModifierNode::ParseRowName(const std::string& name, int32_t& index)
{
    constexpr const char* kPrefix = "Entry ";
    // Six characters are the bare prefix and nine leave three digits, so the value stays within 0
    // to 999 and cannot overflow. The index is written only on success.
    if (name.rfind(kPrefix, 0) != 0 || name.size() == 6 || name.size() > 9)
        return false;
    int32_t value = 0;
    for (size_t i = 6; i < name.size(); ++i)
    {
        if (name[i] < '0' || name[i] > '9')
            return false;
        // "Entry 12" gives 1, then 1 * 10 + 2 = 12.
        value = value * 10 + (name[i] - '0');
    }
    index = value;
    return true;
}

void TableModifierNode::CreateRowsUpTo(int32_t count)
{
    count = std::clamp(count, 0, kMaxRows);
    while (static_cast<int32_t>(m_rows.size()) < count)
    {
        // Each row is allocated on its own because the property is given the address of its
        // values; that address must stay the same when m_rows grows and moves its pointers.
        auto row = std::make_unique<Row>();
        Core::Ref<PropertyNumber> property(new PropertyNumber(), Core::AdoptRef);
        // The current size is the new row's index, which keeps names and positions in step.
        property->CreateFloat(RowName(static_cast<int32_t>(m_rows.size())), kRowDefault, row->values);
        row->property = property;
        m_rows.push_back(std::move(row));
    }
}

void TableModifierNode::ShowRows(int32_t count)
{
    PropertyGroup* table = FindGroupByString(kTableGroup);
    if (!table)
        table = AddNewGroup(kTableGroup);
    // All shown rows are taken out before the wanted ones go in, so a repeated call adds no
    // duplicates and the group keeps the order of m_rows.
    for (auto& row : m_rows)
    {
        if (row->property->GetParentGroup() == table)
            table->RemoveAndReleaseProperty(row->property.Get());
    }
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(m_rows.size()); ++i)
    {
        // The group takes a reference of its own.
        m_rows[static_cast<size_t>(i)]->property->AddRef();
        table->AddProperty(m_rows[static_cast<size_t>(i)]->property.Get());
    }
}

void TableModifierNode::SetNumTableEntries(int32_t count)
{
    count = std::clamp(count, 0, kMaxRows);
    if (Property* property = FindProperty(kAttributes, kNumEntries))
    {
        // From OnPropertyChanged the argument is the member itself, so the text is rewritten only
        // if clamping altered it: -3 becomes 0 and the text "0", while 4 stays as typed. The
        // member must keep its old value until this comparison is done.
        if (count != m_numTableEntries)
            property->SetValueString(std::to_string(count));
        property->Update(0.0f, true);
    }
    m_numTableEntries = count;
    CreateRowsUpTo(count);
    ShowRows(count);
}

void TableModifierNode::OnPropertyChanged(Property* property)
{
    UpdateEnvelopes(0.0f, 0.0f);
    Effect::OnPropertyChanged(property);
    // The group is checked along with the name, so a property of the same name in another group
    // does not rebuild the rows.
    if (property && property->GetName() == kNumEntries && property->GetParentGroup() &&
        property->GetParentGroup()->GetName() == kAttributes)
        SetNumTableEntries(m_numTableEntries);
    // Runs for every property, since an edited row value must reach the engine too.
    UpdateEngineNode(&m_engine);
}

Property* TableModifierNode::FindLoadProperty(PropertyGroup* group, const std::string& name)
{
    // A file can hold rows the node has not made yet (its count read later,
    // or not at all): the rows are made here so that the stored values land
    // in them, shown once the count covers them.
    int32_t index = 0;
    if (!group || group->GetName() != kTableGroup || !ParseRowName(name, index) || index >= kMaxRows)
        return ValueModifierDocumentNode::FindLoadProperty(group, name);
    // Rows have no gaps: loading "Entry 5" first makes all of rows 0 to 5.
    CreateRowsUpTo(index + 1);
    return m_rows[static_cast<size_t>(index)]->property.Get();
}

void TableModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = ChooseEngine(engineNode, m_engine, Scenegraph::BaseModifierNode::m_nodeTypeId);
    engine.m_operation = m_operation;
    // The engine's rows are rebuilt from nothing on each call; without this, repeated updates
    // would pile them up.
    engine.ClearRows();
    // Only rows the node has: a count read from a file may exceed them.
    const int32_t count = std::min(m_numTableEntries, static_cast<int32_t>(m_rows.size()));
    for (int32_t i = 0; i < count; ++i)
    {
        const float* v = m_rows[static_cast<size_t>(i)]->values;
        // The order is the one QueryProperty labels: input start and end, then output start and
        // end.
        engine.AddRow(v[0], v[1], v[2], v[3]);
    }
}

bool TableModifierNode::QueryProperty(PropertyQuery& query)
{
    int32_t index = 0;
    // Rows are recognised by name alone. Query kinds other than the two handled here go on to the
    // base class, even for a row.
    if (query.m_property && query.m_kind == kQueryChannelLabels && ParseRowName(query.m_property->GetName(), index))
    {
        query.m_channelLabels = {"In Start", "In End", "Out Start", "Out End"};
        return true;
    }
    if (query.m_property && query.m_kind == kQueryAnimatable && ParseRowName(query.m_property->GetName(), index))
    {
        query.m_animatable = false;
        return true;
    }
    return ValueModifierDocumentNode::QueryProperty(query);
}

} // namespace Halvenmark::FXBase
