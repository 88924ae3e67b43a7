#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Base/Ref.h"

namespace Halvenmark::Core {
class XmlNode;
}

namespace Halvenmark::FXBase {

class Document;
class LoadContext;
class Resource;
class ResourceFolder;
class SaveContext;
class TreeNodeIterator;

// The resources of a document (or of a node bin, without a document) in the
// order they were added, and the folders that group them for display. The
// manager holds one reference on each resource and top-level folder.
class ResourceManager
{
public:
    // The bit of a load context's flags that merges a read resource into an
    // existing one of the same name and class.
    static constexpr int32_t kLoadMergeByName = 2;

    // How the block reader numbers what it reads: under the file's ids plus
    // the context's offset, or, as a document load does, under the smallest
    // free ids with the file's ids (plus offset) recorded in the context's
    // remap table, which resource properties read later translate through.
    enum class IdRule : int32_t
    {
        FromFile = 0,
        Fresh = 1,
    };

    explicit ResourceManager(Document* document = nullptr);
    virtual ~ResourceManager();

    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    Document* GetDocument() const { return m_document; }
    int32_t GetNumResources() const { return static_cast<int32_t>(m_resources.size()); }
    // Null, with a report, for an index outside the list.
    Resource* GetResource(int32_t index) const;
    // The resource of the reference's low 16 bits, or its sub-resource of the
    // high 16 bits when those are not 0 (null when it has none). Without a
    // match here, the cross-referenced documents are asked in order.
    Resource* FindResource(uint32_t reference) const;

    // Appends with a reference; the id is kept. False, with a report, for null.
    bool AddResource(Resource* resource);
    // Takes the resource out of every folder and the list and hands over the
    // list's reference; null when the list did not hold it.
    Core::Ref<Resource> RemoveResource(Resource* resource);
    bool RemoveAndReleaseResource(Resource* resource);
    // New takes old's place in the list and in old's folder.
    bool ReplaceResource(Resource* oldResource, Resource* newResource);
    // Releases every folder and resource and restarts the folder numbering.
    void Clear();

    // The smallest id from 1 that no resource here uses; 0, with a report,
    // when every id a reference can hold is taken.
    int32_t GetFreeId() const;
    // 0 when empty.
    int32_t GetMaxId() const;
    // Removes the resources that no resource property of the document refers
    // to, neither directly nor through one of their sub-resources.
    bool RemoveUnreferencedResources();
    // The files of every resource's importer, in list order.
    void CollectFiles(std::vector<std::string>& files) const;
    // Counts by the class id of each resource's importer.
    bool CountResourcesByClass(std::map<std::string, int32_t>& counts) const;
    void GenerateAllMipMaps();

    // ---- Folders --------------------------------------------------------------
    // A new folder numbered by this manager, not yet placed anywhere.
    Core::Ref<ResourceFolder> CreateFolder(const std::string& name);
    void AddFolder(ResourceFolder* folder);
    // Hands over the list's reference; null when absent.
    Core::Ref<ResourceFolder> RemoveFolder(ResourceFolder* folder);
    bool RemoveAndReleaseFolder(ResourceFolder* folder);
    int32_t GetNumFolders() const { return static_cast<int32_t>(m_folders.size()); }
    ResourceFolder* GetFolder(int32_t index) const;
    ResourceFolder* FindFolderOfResource(const Resource* resource) const;
    ResourceFolder* FindFolderById(int32_t id) const;

    // Visits every resource.
    void Iterate(TreeNodeIterator* iterator);

    // ---- The resource block of the project file -------------------------------
    // The whole list with the folders.
    bool Save(SaveContext* saveContext);
    // The given resources, the loading-screen resources of the manager's
    // document first; folders only when asked.
    bool SaveResources(SaveContext* saveContext, const std::vector<Resource*>& resources, bool withFolders);
    // Reads the context's current element, a ResourceManager block. A class
    // no factory knows, options that cannot be read or a failed import leave
    // a placeholder that keeps the class, id and options; false only for a
    // malformed element (resources read before it stay).
    bool Load(LoadContext* loadContext, IdRule idRule = IdRule::FromFile);

private:
    Document* GetWalkedDocument() const;
    bool SaveResource(SaveContext* saveContext, Resource* resource);
    // One Resource element; false ends the load.
    bool LoadResource(LoadContext* loadContext, Core::XmlNode* element, IdRule idRule, int32_t& attempts,
                      int32_t total);
    Core::Ref<Resource> ImportElement(LoadContext* loadContext, const std::string& classId);
    void TellLoadingScreen(LoadContext* loadContext, int32_t fileId, Resource* resource) const;
    bool LoadFolder(LoadContext* loadContext, Core::XmlNode* element, ResourceFolder* parent, int32_t depth);
    // The element's id plus the context's offset; false without an id.
    static bool ReadId(const LoadContext* loadContext, const Core::XmlNode* element, int32_t& id);
    Resource* FindMergeTarget(const Resource* resource) const;

    Document* m_document = nullptr;
    std::vector<Core::Ref<Resource>> m_resources;
    std::vector<Core::Ref<ResourceFolder>> m_folders;
    int32_t m_nextFolderId = 1;
};

} // namespace Halvenmark::FXBase
