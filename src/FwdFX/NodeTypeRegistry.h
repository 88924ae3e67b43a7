#pragma once

#include <cstdint>

namespace Halvenmark::FXBase {
class Node;
}

namespace Halvenmark::FwdFX {

constexpr int32_t kNumNodeTypes = 536;

// One published node type.
struct NodeTypeRow
{
    const char* classId;
    const char* name;
    const char* description;
    // A family name, or a family and a subfamily joined by "::".
    const char* category;
    // 0xRRGGBB, never 0.
    uint32_t colour;
    const char* wrapperClass;
    // False: the row creates the unloaded-effect placeholder.
    bool built;
};

// The row at an index, or null outside 0 to kNumNodeTypes - 1.
const NodeTypeRow* GetNodeTypeRow(int32_t index);

// A new node of the row's type (one reference for the caller) carrying the
// row as its descriptor; null outside the table.
FXBase::Node* CreateNodeType(int32_t index);

// The node-type query: field 0 identifier, 1 UI name, 2 description,
// 3 category (static texts), 4 colour, 5 a new node; 0 for anything else.
intptr_t GetEffectClassInfo(int32_t field, int32_t index);

} // namespace Halvenmark::FwdFX
