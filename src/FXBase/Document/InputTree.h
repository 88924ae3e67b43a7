#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Halvenmark::Core {
class NodeInput;
} // namespace Halvenmark::Core

namespace Halvenmark::FXBase {

class InputTreeItem;

struct Rect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool operator==(const Rect&) const = default;
};

// One input of a node's engine node (or one exposed resource), as an editor
// draws it: a row in the unfolded input list and, when shown, a pin.
struct InputDescriptor
{
    InputDescriptor(std::string name, Core::NodeInput* input, bool shown)
        : m_name(std::move(name)), m_nodeInput(input), m_shown(shown)
    {
    }

    // Full name, possibly with "::"-separated group parts.
    std::string m_name;
    // The last part, set when the tree is built.
    std::string m_displayName;
    // Null for an exposed resource.
    Core::NodeInput* m_nodeInput = nullptr;
    InputTreeItem* m_treeItem = nullptr;
    Rect m_rowRect;
    Rect m_pinRect;
    // Has a pin: own node inputs, and any input a link feeds.
    bool m_shown = false;
};

// A group of inputs by the parts of their names.
class InputTreeItem
{
public:
    // The block's width in the node graph.
    static constexpr int32_t kRowWidth = 130;

    InputTreeItem() = default;

    // Lays out this item's row, its descriptors' rows and its children's,
    // from y on; y ends below the last row.
    void Layout(int32_t& y, int32_t rowHeight);

    // Empty for the root item.
    std::string m_name;
    std::string m_path;
    std::vector<InputDescriptor*> m_descriptors;
    std::vector<std::unique_ptr<InputTreeItem>> m_children;
    Rect m_rect;
    InputTreeItem* m_parent = nullptr;
    bool m_expanded = false;
};

} // namespace Halvenmark::FXBase
