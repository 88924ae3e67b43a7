#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FXBase/TreeNode/TreeNode.h"

namespace Halvenmark::FXBase {

class Event;
class ResourceCallback;
class ResourceManager;

// One loaded project. Every document registers itself in the process-wide
// document list, and the newest one becomes the current document, which the
// document layer reads to reach its resources and settings.
//
// This is the part of the document the property layer relies on: the current
// pointer and the list, the Art-Net global offset of the settings, the
// resource manager and the cross-referenced documents.
class Document : public TreeNode
{
public:
    Document();
    ~Document() override;

    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    static Document* GetCurrent();
    static void SetCurrent(Document* document);
    static const std::vector<Document*>& GetDocuments();

    int32_t GetTreeNodeType() const override { return 0; }
    void Iterate(TreeNodeIterator* iterator) override;

    ResourceManager* GetResourceManager() const { return m_resourceManager.get(); }
    const std::vector<Document*>& GetXRefDocuments() const { return m_xrefDocuments; }
    // The list does not own the document.
    void AddXRefDocument(Document* document);

    // The Art-Net settings' offset added to every property's DMX channel.
    int32_t GetArtnetGlobalOffset() const { return m_artnetGlobalOffset; }
    void SetArtnetGlobalOffset(int32_t offset) { m_artnetGlobalOffset = offset; }

    // Sends an event down the document's scenes, once there are scenes; the
    // observer, when set, hears of every event sent.
    void SendEvent(Event* event);
    using EventObserver = std::function<void(Event*)>;
    void SetEventObserver(EventObserver observer) { m_eventObserver = std::move(observer); }

    // ---- What the resource layer reads ------------------------------------
    // The ids of the settings LoadingScreenResource and LoadingScreenResource2
    // (0 for none); the resource block lists these resources first.
    int32_t GetLoadingScreenResource() const { return m_loadingScreenResource; }
    void SetLoadingScreenResource(int32_t id) { m_loadingScreenResource = id; }
    int32_t GetLoadingScreenResource2() const { return m_loadingScreenResource2; }
    void SetLoadingScreenResource2(int32_t id) { m_loadingScreenResource2 = id; }
    // The folder of the project file (may be empty); node-generated data is
    // written there.
    const std::string& GetProjectFolder() const { return m_projectFolder; }
    void SetProjectFolder(const std::string& folder) { m_projectFolder = folder; }
    // The folder last chosen in a file dialog under a key (an importer's
    // class id); "" when none.
    std::string GetLastFolder(const std::string& key) const;
    void SetLastFolder(const std::string& key, const std::string& folder) { m_lastFolders[key] = folder; }
    // Hears of resource loading; not owned, may be null.
    ResourceCallback* GetResourceCallback() const { return m_resourceCallback; }
    void SetResourceCallback(ResourceCallback* callback) { m_resourceCallback = callback; }

private:
    std::vector<Document*> m_xrefDocuments;
    std::unique_ptr<ResourceManager> m_resourceManager;
    int32_t m_artnetGlobalOffset = 0;
    EventObserver m_eventObserver;
    int32_t m_loadingScreenResource = 0;
    int32_t m_loadingScreenResource2 = 0;
    std::string m_projectFolder;
    std::map<std::string, std::string> m_lastFolders;
    ResourceCallback* m_resourceCallback = nullptr;
};

} // namespace Halvenmark::FXBase
