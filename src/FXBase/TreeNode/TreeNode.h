#pragma once

#include <cstdint>

namespace Halvenmark::FXBase {

class TreeNode;

// Visits the objects of the document tree in the order of their Iterate walks.
class TreeNodeIterator
{
public:
    virtual ~TreeNodeIterator() = default;
    virtual void Visit(TreeNode* node) = 0;
};

// Tree-node type codes.
enum TreeNodeType : int32_t
{
    kTreeNodeScene = 1,
    kTreeNodeLayer = 2,
    kTreeNodeNode = 3,
    kTreeNodePropertyManager = 4,
    kTreeNodeProperty = 6,
    kTreeNodePropertyModifierManager = 7,
    kTreeNodePropertyModifier = 8,
    kTreeNodeResource = 9,
};

// The abstract base of every object of the document tree.
class TreeNode
{
public:
    virtual ~TreeNode() = default;

    virtual int32_t GetTreeNodeType() const = 0;
    virtual void Iterate(TreeNodeIterator* iterator) = 0;
    virtual void HandleManipulatorInput(void* /*input*/) {}
};

} // namespace Halvenmark::FXBase
