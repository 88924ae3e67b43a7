#pragma once

#include <cstddef>
#include <cstdint>

#include "FXBase/Nodes/BuiltInNode.h"
#include "Scenegraph/BaseNode.h"

namespace Halvenmark::FXBase {

struct PropertyQuery;

// The editor's check box.
constexpr int32_t kWidgetCheckBox = 7;
// The edit step of the time and logic nodes' properties.
constexpr float kLogicEditStep = 0.01f;

// How one property of a control node answers the editor: its widget, its
// option list and whether it may be animated.
struct ControlPropertyTraits
{
    const char* name;
    int32_t widget;
    const OptionEntry* options = nullptr;
    size_t optionCount = 0;
    bool animatable = true;
};

// Answers the kinds the table knows (option list, widget, animatable) and,
// when step is positive, the edit step of every property. False when the
// query is left to the node's base.
bool AnswerControlQuery(PropertyQuery& query, const ControlPropertyTraits* traits, size_t count, float step);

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

} // namespace Halvenmark::FXBase
