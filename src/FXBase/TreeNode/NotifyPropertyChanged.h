#pragma once

#include <cstdint>

#include "FXBase/TreeNode/TreeNode.h"

namespace Halvenmark::FXBase {

// Tells the owners of every resource property that refers to a changed
// resource (or to any of its sub-resources) that the property changed.
class NotifyPropertyChanged : public TreeNodeIterator
{
public:
    explicit NotifyPropertyChanged(uint32_t resourceId) : m_resourceId(resourceId) {}
    ~NotifyPropertyChanged() override = default;

    void Visit(TreeNode* node) override;

private:
    uint32_t m_resourceId;
};

} // namespace Halvenmark::FXBase
