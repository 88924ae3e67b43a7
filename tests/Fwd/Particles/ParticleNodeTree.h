#pragma once

#include <memory>
#include <vector>

#include "Scenegraph/Graph/BaseNode.h"

// A node tree the particle node tests build and own.

namespace Halvenmark::Fwd::Test {

class Tree
{
public:
    // A new T under parent, live through every test's times and active
    // unless the test says otherwise.
    template <typename T>
    T* Add(Scenegraph::BaseNode* parent, bool active = true)
    {
        auto node = std::make_unique<T>();
        T* raw = node.get();
        raw->SetActiveFlag(active);
        raw->SetEndTime(100000);
        parent->AddChild(raw);
        m_nodes.push_back(std::move(node));
        return raw;
    }
    std::vector<std::unique_ptr<Scenegraph::BaseNode>> m_nodes;
};

} // namespace Halvenmark::Fwd::Test
