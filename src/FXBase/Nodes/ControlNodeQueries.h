#pragma once

#include <cstddef>
#include <cstdint>

#include "FXBase/Nodes/BuiltInNode.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::FXBase {

struct PropertyQuery;

// The editor's check box.
constexpr int32_t kWidgetCheckBox = 7;
// The edit step of the time and logic nodes' properties.
constexpr float kLogicEditStep = 0.01f;
// A row that leaves the widget to the node's base.
constexpr int32_t kWidgetDefault = 0;

// How one property of a built-in node answers the editor: its widget, its
// option list, whether it may be animated and the resource class it takes.
struct ControlPropertyTraits
{
    const char* name;
    int32_t widget = kWidgetDefault;
    const OptionEntry* options = nullptr;
    size_t optionCount = 0;
    bool animatable = true;
    const char* resourceClass = nullptr;
};

// The rows of a node type, held by a family's base for its members.
struct ControlTraitsTable
{
    const ControlPropertyTraits* rows = nullptr;
    size_t count = 0;
};

template <size_t N>
constexpr ControlTraitsTable TraitsTable(const ControlPropertyTraits (&rows)[N])
{
    return {rows, N};
}

// Answers the kinds the table knows (option list, widget, animatable,
// resource class) and, when step is positive, the edit step of every
// property. False when the query is left to the node's base.
bool AnswerControlQuery(PropertyQuery& query, const ControlPropertyTraits* traits, size_t count, float step);

inline bool AnswerControlQuery(PropertyQuery& query, ControlTraitsTable table, float step)
{
    return AnswerControlQuery(query, table.rows, table.count, step);
}

template <size_t N>
bool AnswerControlQuery(PropertyQuery& query, const ControlPropertyTraits (&traits)[N], float step)
{
    return AnswerControlQuery(query, traits, N, step);
}

// The engine node an UpdateEngineNode works on: the one given when it is of
// the expected kind, else the node's own.
template <typename Engine>
Engine& ChooseEngine(Scenegraph::BaseNode* given, Engine& own, uint32_t prime)
{
    if (given && given->IsAKindOf(prime))
    {
        if (auto* engine = dynamic_cast<Engine*>(given))
            return *engine;
    }
    return own;
}

// The same, asking for the engine class's own type id.
template <typename Engine>
Engine& ChooseEngine(Scenegraph::BaseNode* given, Engine& own)
{
    return ChooseEngine(given, own, Engine::m_nodeTypeId);
}

} // namespace Halvenmark::FXBase
