/*
 * Keeps resources and top-level folders in two lists of counted references and resolves stored
 * references by searching them in order. A lookup tries the manager's own list first and then
 * recurses into the managers of cross-referenced documents. Adding checks no ids, so a caller sets
 * one from GetFreeId before AddResource, as RemapResourceIds does. Removal keeps the two lists in
 * step by clearing folder entries along with the list entry. Finding unused resources relies on a
 * full walk of the document with CollectResourceIds.
 */
#include "FXBase/Resource/ResourceManager.h"

#include <algorithm>
#include <unordered_set>

#include "Base/LogMessage.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceFolder.h"
#include "FXBase/Resource/ResourceIdIterators.h"
#include "FXBase/Resource/ResourceImporter.h"

namespace Halvenmark::FXBase {

namespace {

// Cross-referenced documents may refer to each other; a lookup follows at
// most this many links.
constexpr int32_t kMaxXRefDepth = 16;

// Declared ahead because the two lookup functions call each other, once per link.
Resource* FindThroughDocuments(const ResourceManager& manager, uint32_t reference, int32_t depth);

Resource* FindInManager(const ResourceManager& manager, uint32_t reference, int32_t depth)
{
    // Reference 0x00030005 splits into id 5 and sub-resource id 3; plain 5 has sub-resource id 0
    // and means the resource itself.
    const int32_t id = ResourceIdOf(reference);
    const int32_t subId = SubResourceIdOf(reference);
    for (int32_t i = 0; i < manager.GetNumResources(); ++i)
    {
        Resource* resource = manager.GetResource(i);
        // The first resource with the id settles the search. If it lacks the sub-resource the
        // answer is null, and neither a later duplicate of the id nor another document is tried.
        if (resource->GetId() == id)
            return subId == 0 ? resource : resource->FindSubResource(subId);
    }
    return FindThroughDocuments(manager, reference, depth);
}

Resource* FindThroughDocuments(const ResourceManager& manager, uint32_t reference, int32_t depth)
{
    const Document* document = manager.GetDocument();
    // Depth starts at 0, so a manager reached over the sixteenth link is still searched but leads
    // no further. Without the limit, two documents that refer to each other would recurse
    // endlessly over an id neither has.
    if (!document || depth >= kMaxXRefDepth)
        return nullptr;
    for (Document* xref : document->GetXRefDocuments())
    {
        const ResourceManager* other = xref ? xref->GetResourceManager() : nullptr;
        // Catches only a document that links straight to itself; longer circles end at the depth
        // limit.
        if (!other || other == &manager)
            continue;
        // Depth first: everything behind one document is searched before the next document in the
        // list.
        if (Resource* resource = FindInManager(*other, reference, depth + 1))
            return resource;
    }
    return nullptr;
}

} // namespace

ResourceManager::ResourceManager(Document* document) : m_document(document) {}

ResourceManager::~ResourceManager()
{
    Clear();
}

Resource* ResourceManager::GetResource(int32_t index) const
{
    if (index < 0 || index >= GetNumResources())
    {
        HM_REPORT(Core::Assert, "index < GetNumResources()") << "index out of bounds";
        return nullptr;
    }
    return m_resources[index].Get();
}

Resource* ResourceManager::FindResource(uint32_t reference) const
{
    return FindInManager(*this, reference, 0);
}

bool ResourceManager::AddResource(Resource* resource)
{
    if (!resource)
    {
        HM_ERROR() << "invalid resource";
        return false;
    }
    // An id already in use is accepted, but FindResource then reaches only the earlier of the two
    // resources.
    m_resources.emplace_back(resource);
    return true;
}

Core::Ref<Resource> ResourceManager::RemoveResource(Resource* resource)
{
    if (!resource)
        return {};
    // Done before the list is searched, so a resource missing from the list still leaves the
    // folders, and while the list's reference, if there is one, keeps it alive.
    for (const Core::Ref<ResourceFolder>& folder : m_folders)
        folder->RemoveResource(resource);
    for (auto it = m_resources.begin(); it != m_resources.end(); ++it)
    {
        if (it->Get() == resource)
        {
            // Moved out before the erase, so the list's reference passes to the caller and the
            // count never drops in between.
            Core::Ref<Resource> taken = std::move(*it);
            m_resources.erase(it);
            return taken;
        }
    }
    return {};
}

bool ResourceManager::RemoveAndReleaseResource(Resource* resource)
{
    // The returned reference is a temporary that dies with this statement. If it was the last one,
    // the caller's pointer is no longer valid afterwards.
    return RemoveResource(resource) != nullptr;
}

bool ResourceManager::ReplaceResource(Resource* oldResource, Resource* newResource)
{
    if (!oldResource || !newResource)
    {
        HM_ERROR() << "invalid param";
        return false;
    }
    const auto found = std::find(m_resources.begin(), m_resources.end(), oldResource);
    if (found == m_resources.end())
        return false;
    // Keep old alive until the folders are done with it.
    Core::Ref<Resource> old = *found;
    // Neither id is touched, so stored references reach the new resource only if it carries the
    // old id or they are remapped, for instance with RemapResourceId.
    found->Reset(newResource);
    if (ResourceFolder* folder = FindFolderOfResource(oldResource))
    {
        folder->RemoveResource(oldResource);
        folder->AddResource(newResource);
    }
    return true;
}

void ResourceManager::Clear()
{
    m_folders.clear();
    m_resources.clear();
    m_nextFolderId = 1;
}

int32_t ResourceManager::GetFreeId() const
{
    // One slot more than the highest id, so that an id indexes its own flag; slot 0 stays unused.
    // With ids 1, 2 and 4 taken the result is 3. Nothing is reserved: two calls with no resource
    // added in between return the same id.
    std::vector<bool> used(kMaxResourceId + 1, false);
    for (const Core::Ref<Resource>& resource : m_resources)
    {
        const int32_t id = resource->GetId();
        if (id >= 1 && id <= kMaxResourceId)
            used[id] = true;
    }
    for (int32_t id = 1; id <= kMaxResourceId; ++id)
        if (!used[id])
            return id;
    HM_ERROR() << "no free resource id: all " << kMaxResourceId << " are in use";
    return 0;
}

int32_t ResourceManager::GetMaxId() const
{
    int32_t maxId = 0;
    for (const Core::Ref<Resource>& resource : m_resources)
        maxId = std::max(maxId, resource->GetId());
    return maxId;
}

Document* ResourceManager::GetWalkedDocument() const
{
    // A manager without a document, such as a node bin's, works against the current one, which may
    // be null as well.
    return m_document ? m_document : Document::GetCurrent();
}

bool ResourceManager::RemoveUnreferencedResources()
{
    Document* document = GetWalkedDocument();
    if (!document)
        return true;
    // One walk gathers every value; a resource is referred to when its id or
    // the reference of one of its sub-resources is among them.
    CollectResourceIds collect;
    document->Iterate(&collect);
    // A set because Contains on the collector scans its whole vector, and the loop below asks once
    // per resource and sub-resource.
    const std::unordered_set<uint32_t> values(collect.GetIds().begin(), collect.GetIds().end());
    // Gathered first and removed afterwards, since erasing from m_resources inside the loop over
    // it would invalidate the iteration. The raw pointers hold because the list keeps each
    // resource until its own removal.
    std::vector<Resource*> unreferenced;
    for (const Core::Ref<Resource>& resource : m_resources)
    {
        const int32_t id = resource->GetId();
        // A direct reference has no sub-resource part and so equals the id. Resource 5 with
        // sub-resource 3 stays if either 5 or 0x00030005 was collected.
        bool referenced = values.count(static_cast<uint32_t>(id)) != 0;
        for (int32_t s = 0; !referenced && s < resource->GetNumSubResources(); ++s)
            referenced = values.count(MakeResourceReference(id, resource->GetSubResource(s)->GetId())) != 0;
        if (!referenced)
            unreferenced.push_back(resource.Get());
    }
    for (Resource* resource : unreferenced)
        RemoveAndReleaseResource(resource);
    return true;
}

void ResourceManager::CollectFiles(std::vector<std::string>& files) const
{
    for (const Core::Ref<Resource>& resource : m_resources)
    {
        const ResourceImporter* importer = resource->GetImporter();
        if (!importer)
        {
            HM_REPORT(Core::Assert, "resImp != 0") << "invalid resourceImporter";
            continue;
        }
        importer->GetFiles(files);
    }
}

bool ResourceManager::CountResourcesByClass(std::map<std::string, int32_t>& counts) const
{
    // Resources without an importer are passed over silently here, unlike in CollectFiles. The map
    // is not cleared, so counts add to what the caller already has in it.
    for (const Core::Ref<Resource>& resource : m_resources)
        if (const ResourceImporter* importer = resource->GetImporter())
            ++counts[importer->GetClassId()];
    return true;
}

void ResourceManager::GenerateAllMipMaps()
{
    for (const Core::Ref<Resource>& resource : m_resources)
        resource->GenerateMipMaps();
}

Core::Ref<ResourceFolder> ResourceManager::CreateFolder(const std::string& name)
{
    // The number is used up even if the folder is never added, so numbers can have gaps.
    Core::Ref<ResourceFolder> folder(new ResourceFolder(m_nextFolderId++), Core::AdoptRef);
    folder->SetName(name);
    return folder;
}

void ResourceManager::AddFolder(ResourceFolder* folder)
{
    if (folder)
        m_folders.emplace_back(folder);
}

Core::Ref<ResourceFolder> ResourceManager::RemoveFolder(ResourceFolder* folder)
{
    const auto found = std::find(m_folders.begin(), m_folders.end(), folder);
    if (!folder || found == m_folders.end())
        return {};
    Core::Ref<ResourceFolder> taken = std::move(*found);
    m_folders.erase(found);
    return taken;
}

bool ResourceManager::RemoveAndReleaseFolder(ResourceFolder* folder)
{
    return RemoveFolder(folder) != nullptr;
}

ResourceFolder* ResourceManager::GetFolder(int32_t index) const
{
    if (index < 0 || index >= GetNumFolders())
    {
        HM_REPORT(Core::Assert, "index < GetNumFolders()") << "index out of bounds";
        return nullptr;
    }
    return m_folders[index].Get();
}

ResourceFolder* ResourceManager::FindFolderOfResource(const Resource* resource) const
{
    // The first top-level folder whose search succeeds wins, in list order.
    for (const Core::Ref<ResourceFolder>& folder : m_folders)
        if (ResourceFolder* found = folder->FindFolderOfResource(resource))
            return found;
    return nullptr;
}

ResourceFolder* ResourceManager::FindFolderById(int32_t id) const
{
    for (const Core::Ref<ResourceFolder>& folder : m_folders)
        if (ResourceFolder* found = folder->FindFolderById(id))
            return found;
    return nullptr;
}

void ResourceManager::Iterate(TreeNodeIterator* iterator)
{
    // The iterator must not add to or remove from this manager during the walk, as that would
    // invalidate the loop. RemapResourceIds adds to its target, so the target should not be the
    // manager being walked.
    for (const Core::Ref<Resource>& resource : m_resources)
        resource->Iterate(iterator);
}

} // namespace Halvenmark::FXBase
