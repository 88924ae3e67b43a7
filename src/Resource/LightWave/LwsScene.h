#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/System/Array.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/LightWave/LwsItem.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark {

class LwsParser;

// One loaded LightWave scene: the root every scene item hangs under, the
// path it came from, the engine nodes the parser made (owned here) and the
// loader's cache entries of the scene's objects and point caches (one
// reference each). The owner empties it with ReleaseContents, through the
// loader that handed out the entries, before destroying it.
class LwsScene
{
public:
    // Scene files larger than this are refused rather than read into one
    // buffer.
    static constexpr uint64_t kMaxSceneFileSize = 1ull << 30;

    LwsScene();
    ~LwsScene();
    LwsScene(const LwsScene&) = delete;
    LwsScene& operator=(const LwsScene&) = delete;

    // Fills the container from the scene at the path. While a project archive
    // is mounted and holds the compiled scene (the path with ".lwc"), that is
    // read instead and the scene text is never opened; a compiled scene that
    // does not read whole fails the load. The parser is the
    // caller's, or a new one for this load when null.
    bool Load(const std::string& path, HalvenmarkResource::BaseObjectLoaderHandler* loader,
              LwsParser* parser = nullptr);
    const std::string& GetFilename() const { return m_fileName; }
    void SetFilename(const std::string& path) { m_fileName = path; }

    Scenegraph::Node& GetRoot() { return m_root; }
    const Scenegraph::Node& GetRoot() const { return m_root; }

    // The container owns the node from then on.
    void AddSceneNode(Scenegraph::BaseNode* node) { m_sceneNodes.Add(node); }
    // Deletes the nodes from the position on (with their item records) and
    // takes them off the root; used when a read fails part way.
    void DeleteSceneNodesFrom(int32_t first);

    // The LightWave item record of a node of the scene, made on first use.
    LwsItemData& GetItemData(const Scenegraph::BaseNode* node) { return m_itemData[node]; }
    const LwsItemData* FindItemData(const Scenegraph::BaseNode* node) const
    {
        const auto found = m_itemData.find(node);
        return found == m_itemData.end() ? nullptr : &found->second;
    }

    // The compiled form: every node with its envelopes and kind data, its
    // references as positions in the node list, then the hierarchy.
    bool WriteCompiled(Core::Stream& stream) const;
    // The container takes over the caller's reference on the entry.
    void AddSceneObject(HalvenmarkResource::BaseObjectLoaderHandler::ObjectHandle entry) { m_sceneObjects.Add(entry); }
    void AddMDDFile(HalvenmarkResource::BaseObjectLoaderHandler::MDDHandle entry) { m_mddFiles.Add(entry); }

    const Core::Array<Scenegraph::BaseNode*>& GetSceneNodes() const { return m_sceneNodes; }
    const Core::Array<HalvenmarkResource::BaseObjectLoaderHandler::ObjectHandle>& GetSceneObjects() const
    {
        return m_sceneObjects;
    }
    const Core::Array<HalvenmarkResource::BaseObjectLoaderHandler::MDDHandle>& GetMDDFiles() const
    {
        return m_mddFiles;
    }

    // Deletes the scene nodes and gives every object and point-cache entry
    // back to the loader; the lists keep their storage.
    void ReleaseContents(HalvenmarkResource::BaseObjectLoaderHandler* loader);

    // Each object's file name followed by its texture files (resolved against
    // the base folder when it is not empty), then each point cache's file.
    void GetReferencedFiles(std::vector<std::string>& files, const std::string& baseFolder) const;
    void GetObjectFilenames(std::vector<std::string>& files) const;
    void GetTextureFilenames(std::vector<std::string>& files) const;

    // The compiled scene, written by the given parser (the stand-in's when
    // null). False when the file cannot be created or the writer fails.
    bool SaveCompiled(const std::string& path, const LwsParser* writer = nullptr) const;
    bool SaveCompiled(Core::Stream& stream, const LwsParser* writer = nullptr) const;

    // The path with its extension replaced by ".lwc".
    static std::string GetCompiledName(const std::string& path);

private:
    bool LoadText(const std::string& path, HalvenmarkResource::BaseObjectLoaderHandler* loader, LwsParser& parser);

    Scenegraph::Node m_root;
    std::string m_fileName;
    Core::Array<Scenegraph::BaseNode*> m_sceneNodes;
    Core::Array<HalvenmarkResource::BaseObjectLoaderHandler::ObjectHandle> m_sceneObjects;
    Core::Array<HalvenmarkResource::BaseObjectLoaderHandler::MDDHandle> m_mddFiles;
    std::unordered_map<const Scenegraph::BaseNode*, LwsItemData> m_itemData;
};

} // namespace Halvenmark
