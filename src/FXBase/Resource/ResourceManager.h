#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/System/Ref.h"

namespace Halvenmark::FXBase {

class Document;
class Resource;
class SaveContext;
class TreeNodeIterator;

// The resources of a document (or of a node bin, without a document) in the
// order they were added; the manager holds one reference on each.
class ResourceManager
{
public:
    explicit ResourceManager(Document* document = nullptr);
    ~ResourceManager();

    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    Document* GetDocument() const { return m_document; }
    uint32_t GetNumResources() const { return static_cast<uint32_t>(m_resources.size()); }
    // Null, with a report, for an index outside the list.
    Resource* GetResource(uint32_t index) const;
    void AddResource(Resource* resource);
    bool ReplaceResource(Resource* oldResource, Resource* newResource);
    // The resource whose id is the low 16 bits of the id, and for an id of
    // 0x10000 or more its sub-resource of the high 16 bits. Without a match
    // of its own it asks the cross-referenced documents for the low 16 bits.
    Resource* FindResource(uint32_t id) const;
    // The resource whose name equals the given one, or null.
    Resource* FindResourceByName(const std::string& name) const;
    // 0 when empty.
    uint32_t GetMaxId() const;

    void Iterate(TreeNodeIterator* iterator);
    bool Save(SaveContext* saveContext);

private:
    Resource* FindOwnResource(uint32_t id) const;

    Document* m_document = nullptr;
    std::vector<Core::Ref<Resource>> m_resources;
};

} // namespace Halvenmark::FXBase
