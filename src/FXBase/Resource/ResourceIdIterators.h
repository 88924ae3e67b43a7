#pragma once

#include <cstdint>
#include <vector>

#include "FXBase/TreeNode/TreeNode.h"

namespace Halvenmark::FXBase {

class ResourceManager;

// Collects, in visiting order, the resource ids the visited resource
// properties hold (properties naming no resource are passed over).
class CollectResourceIds : public TreeNodeIterator
{
public:
    void Visit(TreeNode* node) override;
    const std::vector<uint32_t>& GetIds() const { return m_ids; }

private:
    std::vector<uint32_t> m_ids;
};

// Points resource properties at the matching resources of another manager:
// the resource a property names in the source manager is matched in the
// target by id, or by name when asked, and the property takes the target
// resource's id (keeping its sub-resource part).
class RemapResourceIds : public TreeNodeIterator
{
public:
    RemapResourceIds(ResourceManager* source, ResourceManager* target, bool notify, bool byName)
        : m_source(source), m_target(target), m_notify(notify), m_byName(byName)
    {
    }

    void Visit(TreeNode* node) override;

private:
    ResourceManager* m_source;
    ResourceManager* m_target;
    bool m_notify;
    bool m_byName;
};

} // namespace Halvenmark::FXBase
