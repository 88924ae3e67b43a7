#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FXBase/Document/Effect.h"

namespace Halvenmark::FXBase {

class Instance;
class Layer;

// Mirrors the nodes of another layer, or of one group node in it, into its
// own layer: one instance per mirrored node, kept as its sub-nodes in the
// shape of the source and laid out inside its own block, rebuilt whenever
// the source layer changes. Reused instances keep their guids, so links to
// them survive a rebuild.
class LayerInstanceNode : public Effect
{
public:
    static constexpr const char* kClassId = "C2B618C6-F0A9-45b8-A639-8AE4ABF093E3";
    static constexpr uint32_t kColour = 14474460;
    static constexpr uint32_t kLayerInstanceSecondaryColour = 5263440;
    // Engine node kinds left out unless root nodes are included: 317 is the
    // gameplay renderer node; nothing carries 251.
    static constexpr uint32_t kRootLikePrimes[2] = {251, 317};
    static constexpr uint32_t kLightPrime = 29;
    static constexpr const char* kGlobalMaterialListClassId = "02AF7B89-95E3-4f09-96A1-480D3A6F689F";

    LayerInstanceNode();
    ~LayerInstanceNode() override;

    bool Initialise() override;
    void HandleEvent(Event* event) override;
    Scenegraph::BaseNode* GetEngineNode() override { return nullptr; }
    uint32_t GetSecondaryColour() const override { return kLayerInstanceSecondaryColour; }
    int32_t GetHighlightAlpha() const override;
    Rect& GetRect(Rect& out) override;
    bool QueryProperty(PropertyQuery& query) override;
    void OnPropertyChanged(Property* property) override;

    void Rebuild();
    void Build(Layer* source, Node* group);
    void Layout();

    const std::string& GetInstancedLayer() const { return m_instancedLayer; }
    const std::string& GetInstancedGroup() const { return m_instancedGroup; }
    const std::map<std::string, std::string>& GetInstanceSources() const { return m_instanceSources; }

private:
    Layer* FindSourceLayer() const;
    // The first top-level node of the source with the group guid, or null.
    Node* FindGroup(Layer* source) const;
    bool Qualifies(Node* node) const;
    void AddInstances(Node* node, Node* parent);
    void CollectInstances();
    void AddFreshSegment(Node* instance);
    void DeleteAllSubNodes();
    void RebuildOwnMaps();

    std::string m_instancedLayer;
    std::string m_instancedGroup;
    int32_t m_includeRootNodes = 0;
    int32_t m_includeCameras = 0;
    int32_t m_includeLights = 0;
    int32_t m_includeGlobalMaterialEditors = 0;
    bool m_initialised = false;
    // Instance guid to the guid of the node it shows.
    std::map<std::string, std::string> m_instanceSources;
    // Work list of Build and Layout; not counted.
    std::vector<Instance*> m_instances;
};

} // namespace Halvenmark::FXBase
