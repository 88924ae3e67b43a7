#pragma once

// The depth-first walk of an imported tree that the scene node copies, and
// its actions and bakes read, in one order.

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "FwdFX/Geometry/FwdScene.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::FwdFX {

struct FwdScene::Walk
{
    std::vector<Scenegraph::BaseNode*> sources;
    std::vector<Scenegraph::BaseNode*> copies;
    std::vector<ChildNode*> records;
    std::unordered_map<const Scenegraph::BaseNode*, size_t> positions;

    void Collect(Scenegraph::BaseNode* node)
    {
        // Depth first with an explicit stack: imported hierarchies can be
        // deeper than the call stack is comfortable with.
        std::vector<Scenegraph::BaseNode*> stack{node};
        while (!stack.empty())
        {
            Scenegraph::BaseNode* next = stack.back();
            stack.pop_back();
            if (!next || positions.count(next))
                continue;
            positions.emplace(next, sources.size());
            sources.push_back(next);
            for (int32_t i = next->GetNumChildren() - 1; i >= 0; --i)
                stack.push_back(next->GetChild(i));
        }
    }

    // The copy of the item; false (the reference stays unset) when the item
    // has no copy.
    bool Map(const Core::BaseNode* item, Scenegraph::BaseNode*& out) const
    {
        out = nullptr;
        const auto found = positions.find(static_cast<const Scenegraph::BaseNode*>(item));
        if (found == positions.end() || !copies[found->second])
            return false;
        out = copies[found->second];
        return true;
    }
};

} // namespace Halvenmark::FwdFX
