#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "FXBase/Document/MapStamp.h"
#include "FXBase/TreeNode/TreeNode.h"

namespace Halvenmark::FXBase {

class Document;
class Event;
class Layer;
class Node;
class SaveContext;
class Sound;
struct RenderContext;
struct UpdateContext;

// An ordered stack of layers. The scene decides which layers take part in a
// frame (visibility, solo, time segments), turns the document time into each
// layer's local time, passes events on and lists the frame's sounds.
class Scene : public Core::RefCounter, public TreeNode
{
public:
    static constexpr const char* kPlaySoundClassId = "8B4DFFEE-2744-4b60-B682-2B03CD3CCE4E";
    static constexpr const char* kCaptureSoundClassId = "E20618B8-9978-4a0b-8FA7-5CB4194EE463";

    struct SoundNode
    {
        Sound* sound;
        Node* node;
    };

    // Where the scene learns a Play Sound node's sound and the sound device's
    // capture source. Until the media layer exists both answer none.
    struct SoundHooks
    {
        std::function<Sound*(Node*)> soundOfNode;
        std::function<Sound*()> captureSource;
    };
    static void SetSoundHooks(SoundHooks hooks);

    Scene();
    ~Scene() override;

    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    int32_t GetTreeNodeType() const override { return kTreeNodeScene; }
    void Iterate(TreeNodeIterator* iterator) override;

    virtual void Update(UpdateContext& context);
    virtual void Render(RenderContext& context);
    virtual void RenderOverlay(RenderContext& context);
    bool SendEvent(Event* event);

    // ---- Layers -----------------------------------------------------------------
    int32_t GetNumLayers() const { return static_cast<int32_t>(m_layers.size()); }
    // Null, with a report, for an index outside the list.
    Layer* GetLayer(int32_t index) const;
    // The list takes the caller's reference.
    bool AddLayer(Layer* layer);
    // The reference goes to the caller.
    bool RemoveLayer(Layer* layer);
    bool DeleteLayer(Layer* layer);
    Layer* FindLayerByGuid(const std::string& guid) const;
    // Renewed whenever the map FindLayerByGuid answers from changes.
    const MapStamp& GetLayerMapStamp() const { return m_layerMapStamp; }
    int32_t RebuildLayerMap();
    bool SwapLayers(Layer* a, Layer* b);
    // Refused, with nothing moved, when either is not in the scene or they
    // are the same layer.
    bool MoveLayer(Layer* layer, Layer* target, bool before);
    // Layers in the order of the guids; layers the list leaves out follow
    // in their old order, so none is lost.
    void ReorderLayers(const std::vector<std::string>& guids);

    // ---- Attributes ---------------------------------------------------------------
    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    Document* GetDocument() const { return m_document; }
    void SetDocument(Document* document) { m_document = document; }
    bool IsProgress() const { return m_progress; }
    void SetProgress(bool progress) { m_progress = progress; }
    int32_t GetId() const { return m_id; }
    void SetId(int32_t id) { m_id = id; }
    static int32_t GetNextId() { return s_nextId; }
    // For tests that need a known counter.
    static void SetNextId(int32_t id) { s_nextId = id; }

    int32_t GetStartTime() const;
    int32_t GetEndTime() const;

    // ---- Nodes -----------------------------------------------------------------------
    void CollectNodes(std::vector<Node*>& out) const;
    void CollectActiveNodesAtTime(int32_t time, std::vector<Node*>& out) const;
    bool HasNodeAtTime(int32_t time) const;
    const std::vector<SoundNode>& GetSoundNodes() const { return m_soundNodes; }
    void ClearSoundNodes() { m_soundNodes.clear(); }

    // ---- Project file -------------------------------------------------------------
    bool Save(SaveContext* saveContext);
    bool SaveLayer(SaveContext* saveContext, Layer* layer);
    // A deep copy (one reference for the caller) with the same id and no
    // document.
    Scene* Clone(bool newGuids) const;

private:
    bool AnySolo() const;
    bool SoloKeeps(const Layer* layer, bool anySolo) const;
    // Each layer the frame's time falls in, kept by the solo rule, draws
    // through `draw` at its own local time.
    void RenderLayers(RenderContext& context, void (Layer::*draw)(const RenderContext&));
    // Whether t lies in the layer's span and one of its segments; local is
    // t minus the layer's earliest start.
    static bool LayerHolds(Layer* layer, double t, double& local);
    void UpdateSoundNodes(UpdateContext& context);
    bool InDocument() const;
    void SendStop(Layer* layer);
    void Clear();
    bool WriteOpening(SaveContext* saveContext);

    static int32_t s_nextId;

    std::string m_name;
    Document* m_document = nullptr;
    std::vector<Core::Ref<Layer>> m_layers;
    bool m_progress = false;
    int32_t m_id = 0;
    std::vector<SoundNode> m_soundNodes;
    std::map<std::string, Layer*> m_layersByGuid;
    MapStamp m_layerMapStamp;
};

} // namespace Halvenmark::FXBase
