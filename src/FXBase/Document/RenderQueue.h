#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "FXBase/Resource/Resource.h"

namespace Halvenmark::FXBase {

class Layer;
class Node;
class SaveContext;

// How one export renders: size, rate, exporter, codec, range, anti-aliasing
// and motion blur. The settings hold the project's default one.
struct ExportVideoProfile
{
    std::string m_name;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_exportType = 0;
    int32_t m_codec = 0;
    int32_t m_quality = 900;
    double m_fps = 30.0;
    int32_t m_startTime = 0;
    int32_t m_endTime = 0;
    bool m_alphaEnabled = false;
    bool m_audioEnabled = false;
    int32_t m_audioOffset = 0;
    double m_motionBlurAmount = 0.0;
    int32_t m_motionBlurFrames = 0;
    int32_t m_aaFrames = 0;
    int32_t m_simulationRateScale = 1;
    int32_t m_maxFrames = 16777216;
    bool m_allowLooping = false;
    // Kept for the exporters; not in the file.
    std::string m_extraText1;
    std::string m_extraText2;
    int32_t m_extraValue = 0;

    bool Save(SaveContext* saveContext) const;
    static const char* GetExportTypeName(int32_t type);

    bool operator==(const ExportVideoProfile&) const = default;
};

// One export job of the queue.
class RenderQueueItem
{
public:
    enum Type : int32_t
    {
        kDocument = 0,
        kLayer = 1,
        kTranscode = 2,
        kNode = 3,
    };

    RenderQueueItem() = default;
    virtual ~RenderQueueItem() = default;

    RenderQueueItem(const RenderQueueItem&) = delete;
    RenderQueueItem& operator=(const RenderQueueItem&) = delete;

    virtual std::string& GetName(std::string& out) const = 0;
    // True also when the item has nothing to write.
    virtual bool Save(SaveContext* saveContext) = 0;
    virtual int32_t GetType() const = 0;

    ExportVideoProfile m_profile;
    std::string m_targetFilename;
    bool m_enabled = true;
};

class DocumentRenderQueueItem : public RenderQueueItem
{
public:
    std::string& GetName(std::string& out) const override { return out = "Scene"; }
    bool Save(SaveContext* saveContext) override;
    int32_t GetType() const override { return kDocument; }
};

// A layer of the current document's first scene, named by guid.
class LayerRenderQueueItem : public RenderQueueItem
{
public:
    std::string& GetName(std::string& out) const override;
    bool Save(SaveContext* saveContext) override;
    int32_t GetType() const override { return kLayer; }
    void SetLayer(const Layer* layer);
    Layer* GetLayer() const;

    std::string m_layerId;
};

class TranscodeRenderQueueItem : public RenderQueueItem
{
public:
    std::string& GetName(std::string& out) const override;
    bool Save(SaveContext* saveContext) override;
    int32_t GetType() const override { return kTranscode; }
    void SetResource(Resource* resource) { m_resource.Reset(resource); }
    Resource* GetResource() const { return m_resource.Get(); }

private:
    Core::Ref<Resource> m_resource;
};

// One node of a layer of the current document's first scene.
class NodeRenderQueueItem : public RenderQueueItem
{
public:
    std::string& GetName(std::string& out) const override;
    bool Save(SaveContext* saveContext) override;
    int32_t GetType() const override { return kNode; }
    void SetNode(const Node* node);
    Node* GetNode() const;

    std::string m_nodeId;
    std::string m_layerId;
};

// The document's list of export jobs; the queue owns its items.
class RenderQueue : public Core::RefCounter
{
public:
    RenderQueue() = default;
    ~RenderQueue() override;

    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    int32_t GetNumItems() const { return static_cast<int32_t>(m_items.size()); }
    RenderQueueItem* GetItem(int32_t index) const
    {
        return index >= 0 && index < GetNumItems() ? m_items[index].get() : nullptr;
    }
    void AddItem(RenderQueueItem* item);
    // The item goes back to the caller.
    bool RemoveItem(RenderQueueItem* item);
    void Clear();
    // Refused, with the order unchanged, when the target or the item is not
    // in the queue: the item would otherwise fall out of it.
    bool MoveItemBefore(RenderQueueItem* target, RenderQueueItem* item);
    bool MoveItemAfter(RenderQueueItem* target, RenderQueueItem* item);
    // Deletes the layer and node items whose subject is gone from the
    // current document's first scene.
    void RemoveStaleItems();

    bool Save(SaveContext* saveContext);

private:
    bool MoveItem(RenderQueueItem* target, RenderQueueItem* item, bool before);

    std::vector<std::unique_ptr<RenderQueueItem>> m_items;
};

} // namespace Halvenmark::FXBase
