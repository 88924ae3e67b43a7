#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "Core/System/Array.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::HalvenmarkResource {
class Object;
class ObjectNode;
} // namespace Halvenmark::HalvenmarkResource

namespace Halvenmark::Gameplay {

class LevelSceneRoot;

// One light probe: nine spherical-harmonic coefficients (r, g, b, 1) of the
// light arriving at a point of the level.
struct LightProbe
{
    static constexpr uint32_t kCoefficients = 9;
    Scenegraph::BaseNode* m_node = nullptr; // the marker; null when loaded from data
    Core::Vector3 m_position;
    Core::Vector4 m_coefficients[kCoefficients];
};

// A child object node that shows one layer of the rebuilt level, with the
// level object node it was built from (null for a loaded object).
struct BakedNodeEntry
{
    std::unique_ptr<HalvenmarkResource::ObjectNode> m_node;
    HalvenmarkResource::ObjectNode* m_source = nullptr;
};

// The level data and baked results of the gameplay light baker, without
// its GPU work: the level's object nodes and bounds, the probes and their
// saved form, and the rebuilt level object.
class GameplayLightingNode : public Scenegraph::BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1381;
    static constexpr uint32_t kObjectNodePrime = 211;
    static constexpr uint32_t kProbeMarkerPrime = 353;
    // Probe data: tag, count, 8 reserved bytes, then one record a probe of
    // its position and nine coefficients.
    static constexpr int32_t kProbeDataTag = 1000;
    static constexpr size_t kProbeHeaderBytes = 16;
    static constexpr size_t kProbeRecordBytes = 12 + 16 * LightProbe::kCoefficients;
    static constexpr uint32_t kMaxSkyboxConnections = 1000;
    // Objects whose "Visible" is at or below this are not part of the level.
    static constexpr float kVisibleThreshold = 0.001f;
    // The bake cube reaches this far beyond the level's largest half extent.
    static constexpr float kBakeBoundsMargin = 0.2f;
    // Probes sit this high above their markers.
    static constexpr float kProbeHeight = 0.5f;

    GameplayLightingNode();
    ~GameplayLightingNode() override;
    GameplayLightingNode(const GameplayLightingNode&) = delete;
    GameplayLightingNode& operator=(const GameplayLightingNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::BaseNode::m_nodeTypeId * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    void ResetState() override {}

    virtual void SetLevelScene(LevelSceneRoot* root) { (void)root; }
    virtual bool RebuildBakedNodes() { return false; }
    virtual bool IsBaking() const { return false; }
    virtual D3D11::Texture* GetLightmapTexture() { return m_lightmapTexture; }

    // The level's object nodes and their world bounds, and the bake cube.
    void CollectLevelObjects(LevelSceneRoot* root);
    // Appends a probe for every marker in the subtree, bringing each node's
    // world transform up to date with its parent on the way.
    void CollectProbes(Scenegraph::BaseNode* node, Scenegraph::BaseNode* parent);
    // Holds the rebuilt level object (or none) and remakes the child nodes
    // that show it.
    void SetBakedObject(HalvenmarkResource::Object* object);
    // Removes and deletes every baked child node.
    void RemoveBakedNodes();

    // The probes in the saved layout, reserved bytes zero.
    std::vector<uint8_t> WriteProbeData() const;
    // Replaces the probes with those of a saved block; a block with another
    // tag or shorter than its count needs is refused with a report, and the
    // probes stay as they were.
    bool ReadProbeData(const void* data, size_t size);
    void ClearProbes() { m_probes.Clear(); }

    Scenegraph::NodeInput m_skyboxInput{"Skybox", kMaxSkyboxConnections};
    Core::Array<LightProbe> m_probes;
    std::vector<BakedNodeEntry> m_bakedNodes;
    Core::Ref<HalvenmarkResource::Object> m_bakedObject;
    // What the baked nodes' object handle addresses: always m_bakedObject.
    HalvenmarkResource::Object* m_bakedObjectSlot = nullptr;
    D3D11::Texture* m_lightmapTexture = nullptr;
    Core::Array<HalvenmarkResource::ObjectNode*> m_levelObjects;
    Core::Vector3 m_levelBoundsMin;
    Core::Vector3 m_levelBoundsMax;
    Core::Vector3 m_bakeBoundsMin;
    Core::Vector3 m_bakeBoundsMax;
    LevelSceneRoot* m_levelScene = nullptr;

private:
    void CollectChildObjects(Scenegraph::BaseNode* node);
    void ComputeLevelBounds();
};

} // namespace Halvenmark::Gameplay
