#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Layer.h"

namespace Halvenmark::FXBase {

class FactoryManager;
class LoadContext;
class NodeBinDocument;
class ResourceManager;
class SaveContext;

// A saved, reusable piece of node graph: one layer with its nodes, under a
// name and a library category.
class NodeBin
{
public:
    explicit NodeBin(NodeBinDocument* owner);
    virtual ~NodeBin();

    NodeBin(const NodeBin&) = delete;
    NodeBin& operator=(const NodeBin&) = delete;

    // Writes nothing and answers false without a layer.
    bool Save(SaveContext* saveContext);

    // Both take over the caller's reference and release the layer held
    // before.
    void SetLayer(Layer* layer);
    void SetLayerWithNewGuid(Layer* layer);
    // A copy for the same owner, its layer copied with new guids, named
    // "<name> Copy", with a new guid; in no collection. Null without a layer.
    NodeBin* Duplicate() const;
    // Points the resource properties of the bin's nodes at the target
    // manager's resources; false without a layer.
    bool RemapResources(ResourceManager* source, ResourceManager* target);

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetCategory() const { return m_category; }
    void SetCategory(const std::string& category) { m_category = category; }
    const std::string& GetGuid() const { return m_guid; }
    void SetGuid(const std::string& guid) { m_guid = guid; }
    int32_t GetId() const { return m_id; }
    Layer* GetLayer() const { return m_layer.Get(); }
    NodeBinDocument* GetOwner() const { return m_owner; }

private:
    std::string m_name;
    std::string m_category;
    std::string m_guid;
    int32_t m_id;
    Core::Ref<Layer> m_layer;
    NodeBinDocument* m_owner;
};

// A collection of node bins with the resources their nodes use, stored as
// one ".hfxbin" file.
class NodeBinDocument
{
public:
    NodeBinDocument();
    ~NodeBinDocument();

    NodeBinDocument(const NodeBinDocument&) = delete;
    NodeBinDocument& operator=(const NodeBinDocument&) = delete;

    bool Save(SaveContext* saveContext);
    // The bins and resources of a node-bin file's text, added to the
    // collection.
    bool Load(LoadContext* loadContext, std::string_view text);

    // The collection owns the bin from then on.
    void AddNodeBin(NodeBin* bin);
    // The first entry that is the bin leaves the list; the caller owns it.
    void RemoveNodeBin(NodeBin* bin);
    void DeleteNodeBin(NodeBin* bin);
    void Clear();
    int32_t GetNumNodeBins() const { return static_cast<int32_t>(m_bins.size()); }
    NodeBin* GetNodeBin(int32_t index) const;

    // folder + "\" + name + "_" + a new guid + ".hfxbin", kept as the file
    // path. The name is reduced to a plain file name first, so that a bin's
    // name cannot place the file outside the folder.
    const std::string& MakeFilePath(const std::string& name, const std::string& folder);
    const std::string& GetFilePath() const { return m_filePath; }

    ResourceManager* GetResourceManager() const { return m_resources.get(); }
    FactoryManager* GetFactoryManager() const { return m_factories.Get(); }

private:
    std::unique_ptr<ResourceManager> m_resources;
    Core::Ref<FactoryManager> m_factories;
    std::vector<std::unique_ptr<NodeBin>> m_bins;
    std::string m_filePath;
};

} // namespace Halvenmark::FXBase
