/*
 * Builds the table of node types at compile time from NodeTypes.def and serves it by index. The
 * list is expanded three times under different macros: to declare the wrapper classes, to fill the
 * rows and to collect the indices for a check. CreateNodeType and GetEffectClassInfo both start
 * from GetNodeTypeRow, so an index outside the table ends in null or 0 before anything is built.
 */
#include "FwdFX/NodeTypeRegistry.h"

#include <array>

#include "FXBase/Document/DummyEffect.h"
#include "FXBase/Document/Factory.h"
#include "FwdFX/BuiltNodeTypes.h"
#include "FwdFX/RegistryTable.h"

namespace Halvenmark::FwdFX {

// Every wrapper class the table names; the ones not built stay incomplete.
#define FWDFX_NODE_TYPE(index, classId, name, description, category, colour, wrapper) class wrapper;
#include "FwdFX/NodeTypes.def"
#undef FWDFX_NODE_TYPE

namespace {

using NodeTypeEntry = RegistryTables::Entry<NodeTypeRow, FXBase::Effect>;

// Stringising the wrapper gives the row its class name as text, while kIsBuiltWrapper selects the
// creator at compile time, so a row may name a class that stays incomplete.
constexpr std::array<NodeTypeEntry, kNumNodeTypes> kNodeTypeEntries{{
#define FWDFX_NODE_TYPE(index, classId, name, description, category, colour, wrapper)              \
    {{classId, name, description, category, colour, #wrapper, kIsBuiltWrapper<wrapper>},          \
     &RegistryTables::CreateIfBuilt<FXBase::Effect, wrapper, kIsBuiltWrapper<wrapper>>},
#include "FwdFX/NodeTypes.def"
#undef FWDFX_NODE_TYPE
}};

constexpr int32_t kNodeTypeIndices[] = {
#define FWDFX_NODE_TYPE(index, classId, name, description, category, colour, wrapper) index,
#include "FwdFX/NodeTypes.def"
#undef FWDFX_NODE_TYPE
};
// Entries are found by position, so a row's index has to equal its place in the list.
static_assert(RegistryTables::IndicesAreDense(kNodeTypeIndices, kNumNodeTypes),
              "node-type rows must run from 0 without gaps");

} // namespace

const NodeTypeRow* GetNodeTypeRow(int32_t index)
{
    return RegistryTables::RowAt(kNodeTypeEntries, index);
}

FXBase::Node* CreateNodeType(int32_t index)
{
    const NodeTypeRow* row = GetNodeTypeRow(index);
    // Past this check the index lies inside the table, which the direct subscript below relies on.
    if (!row)
        return nullptr;
    FXBase::Effect* effect = kNodeTypeEntries[index].create();
    if (!effect)
    {
        // Unbuilt types keep everything they were loaded with and save under
        // their own identifier.
        auto* placeholder = new FXBase::DummyEffect();
        placeholder->SetOriginalClassId(row->classId);
        effect = placeholder;
    }
    // Filled for built nodes and placeholders alike, so an unbuilt type still carries its own
    // name, category and colour.
    FXBase::EffectClassInfo info;
    info.classId = row->classId;
    info.name = row->name;
    info.groupName = row->category;
    info.description = row->description;
    info.colour = row->colour;
    effect->SetClassInfo(info);
    return effect;
}

intptr_t GetEffectClassInfo(int32_t field, int32_t index)
{
    const NodeTypeRow* row = GetNodeTypeRow(index);
    intptr_t value = 0;
    if (!row || RegistryTables::AnswerTextField(field, *row, value))
        return value;
    switch (field)
    {
    case FXBase::Factory::kFieldColourOrObject:
        return static_cast<intptr_t>(row->colour);
    // Each request for this field constructs another node, whose reference passes to the caller.
    case FXBase::Factory::kFieldNode:
        return reinterpret_cast<intptr_t>(CreateNodeType(index));
    default:
        return 0;
    }
}

} // namespace Halvenmark::FwdFX
