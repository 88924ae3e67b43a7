#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Base/RefCounter.h"

namespace Halvenmark::FXBase {

class Resource;
class SaveContext;

// Groups resources for display. A resource in a folder is also in its
// manager's list; the folder holds a further reference. Folder ids are
// numbered by the manager that makes the folders and are not stored.
class ResourceFolder : public Core::RefCounter
{
public:
    explicit ResourceFolder(int32_t id = 0) : m_id(id) {}
    ~ResourceFolder() override;

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    int32_t GetId() const { return m_id; }
    bool GetExpanded() const { return m_expanded; }
    void SetExpanded(bool expanded) { m_expanded = expanded; }

    // Appends with a reference; false, with a report, for null.
    bool AddResource(Resource* resource);
    // Removes the resource from every sub-folder, then its first occurrence
    // here; true only when this folder's own list held it.
    bool RemoveResource(Resource* resource);
    // Appends with a reference.
    void AddSubFolder(ResourceFolder* folder);
    // In every sub-folder first, then here: the first entry that is old
    // becomes new.
    void ReplaceResource(Resource* oldResource, Resource* newResource);
    // This folder when its own list holds the resource, else the first
    // sub-folder (depth first) that does.
    ResourceFolder* FindFolderOfResource(const Resource* resource);
    ResourceFolder* FindFolderById(int32_t id);
    void ReleaseAll();
    // Same name, expanded flag, id and resources; no sub-folders. The caller
    // owns one reference.
    ResourceFolder* Copy() const;

    int32_t GetNumResources() const { return static_cast<int32_t>(m_resources.size()); }
    Resource* GetResource(int32_t index) const;
    int32_t GetNumSubFolders() const { return static_cast<int32_t>(m_subFolders.size()); }
    ResourceFolder* GetSubFolder(int32_t index) const;

    // Writes the folder element with its sub-folders and resources.
    bool Save(SaveContext* saveContext) const;

private:
    std::string m_name;
    std::vector<Core::Ref<Resource>> m_resources;
    std::vector<Core::Ref<ResourceFolder>> m_subFolders;
    int32_t m_id = 0;
    bool m_expanded = true;
};

} // namespace Halvenmark::FXBase
