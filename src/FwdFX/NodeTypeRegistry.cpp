#include "FwdFX/NodeTypeRegistry.h"

#include <array>

#include "FXBase/Document/DummyEffect.h"
#include "FXBase/Document/Factory.h"
#include "FwdFX/BuiltNodeTypes.h"

namespace Halvenmark::FwdFX {

// Every wrapper class the table names; the ones not built stay incomplete.
#define FWDFX_NODE_TYPE(index, classId, name, description, category, colour, wrapper) class wrapper;
#include "FwdFX/NodeTypes.def"
#undef FWDFX_NODE_TYPE

namespace {

using Creator = FXBase::Effect* (*)();

template <typename Wrapper>
FXBase::Effect* CreateWrapper()
{
    if constexpr (kIsBuiltWrapper<Wrapper>)
        return new Wrapper();
    else
        return nullptr;
}

struct Row
{
    NodeTypeRow row;
    Creator create;
};

constexpr std::array<Row, kNumNodeTypes> kRows{{
#define FWDFX_NODE_TYPE(index, classId, name, description, category, colour, wrapper) \
    {{classId, name, description, category, colour, #wrapper, kIsBuiltWrapper<wrapper>}, &CreateWrapper<wrapper>},
#include "FwdFX/NodeTypes.def"
#undef FWDFX_NODE_TYPE
}};

// The row indices must match the positions: the table is dense.
constexpr bool IndicesAreDense()
{
    int32_t expected = 0;
#define FWDFX_NODE_TYPE(index, classId, name, description, category, colour, wrapper) \
    if (index != expected++)                                                          \
        return false;
#include "FwdFX/NodeTypes.def"
#undef FWDFX_NODE_TYPE
    return expected == kNumNodeTypes;
}
static_assert(IndicesAreDense(), "node-type rows must run from 0 without gaps");

} // namespace

const NodeTypeRow* GetNodeTypeRow(int32_t index)
{
    return index >= 0 && index < kNumNodeTypes ? &kRows[index].row : nullptr;
}

FXBase::Node* CreateNodeType(int32_t index)
{
    const NodeTypeRow* row = GetNodeTypeRow(index);
    if (!row)
        return nullptr;
    FXBase::Effect* effect = kRows[index].create();
    if (!effect)
    {
        // Unbuilt types keep everything they were loaded with and save under
        // their own identifier.
        auto* placeholder = new FXBase::DummyEffect();
        placeholder->SetOriginalClassId(row->classId);
        effect = placeholder;
    }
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
    if (!row)
        return 0;
    if (field >= FXBase::Factory::kFieldClassId && field <= FXBase::Factory::kFieldGroupName)
        return FXBase::Factory::TextField(field, row->classId, row->name, row->description, row->category);
    switch (field)
    {
    case FXBase::Factory::kFieldColourOrObject:
        return static_cast<intptr_t>(row->colour);
    case FXBase::Factory::kFieldNode:
        return reinterpret_cast<intptr_t>(CreateNodeType(index));
    default:
        return 0;
    }
}

} // namespace Halvenmark::FwdFX
