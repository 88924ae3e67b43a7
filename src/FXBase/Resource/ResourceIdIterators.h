#pragma once

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/TreeNode/TreeNode.h"

namespace Halvenmark::FXBase {

class PropertyResource;
class Resource;
class ResourceManager;

// The iterators below visit only resource properties and read or rewrite
// their values, resource references. They are made on the stack for one
// walk and hold no references.

// Collects each distinct value once, in visiting order: 0 and sub-resource
// references included.
class CollectResourceIds : public TreeNodeIterator
{
public:
    void Visit(TreeNode* node) override;
    bool Contains(uint32_t value) const;
    const std::vector<uint32_t>& GetIds() const { return m_ids; }

private:
    std::vector<uint32_t> m_ids;
};

// Counts the properties whose value is exactly the reference (all 32 bits).
class ResourceRefIterator : public TreeNodeIterator
{
public:
    explicit ResourceRefIterator(uint32_t reference) : m_reference(reference) {}
    void Visit(TreeNode* node) override;
    int32_t GetCount() const { return m_count; }

private:
    int32_t m_count = 0;
    uint32_t m_reference;
};

// Points the references to one resource (and to its sub-resources) at a
// replacement, or clears them when there is none. With notify set, the owner
// of each matching property is told, even when the value stays the same.
class RemapResourceId : public TreeNodeIterator
{
public:
    RemapResourceId(const Resource* resource, const Resource* replacement, bool notify)
        : m_resource(resource), m_replacement(replacement), m_notify(notify)
    {
    }
    void Visit(TreeNode* node) override;

private:
    const Resource* m_resource;
    const Resource* m_replacement;
    bool m_notify;
};

// Moves references from a source manager to a target manager (a node bin's
// resources into a document): each referred resource finds its counterpart
// in the target, a resource of the same name and class, or one is made from
// a copy of its options, by importing or, with the dummy flag, as a
// placeholder, of the class the source records. A reference to a
// sub-resource moves with its resource and keeps its sub-resource part; a
// reference to nothing in the source, or without counterpart, becomes 0.
class RemapResourceIds : public TreeNodeIterator
{
public:
    RemapResourceIds(ResourceManager* source, ResourceManager* target, bool notify, bool dummy)
        : m_source(source), m_target(target), m_notify(notify), m_dummy(dummy)
    {
    }
    void Visit(TreeNode* node) override;

private:
    Resource* FindCounterpart(const Resource& source) const;
    Core::Ref<Resource> ImportCounterpart(const Resource& source) const;
    Core::Ref<Resource> MakeDummyCounterpart(const Resource& source) const;

    ResourceManager* m_source;
    ResourceManager* m_target;
    bool m_notify;
    bool m_dummy;
};

} // namespace Halvenmark::FXBase
