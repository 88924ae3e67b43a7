/*
 * Gathers what a light bake needs from a level and keeps what the bake produces.
 * CollectLevelObjects fills m_levelObjects from the root's entries and its subtree, then derives
 * the level box and the bake cube from that list, so the bounds are only as fresh as the last
 * collection. CollectProbes appends to m_probes, the array that WriteProbeData saves and
 * ReadProbeData replaces. SetBakedObject takes the rebuilt level object and leaves the making of
 * its child nodes to RebuildBakedNodes, which a derived class overrides.
 */
#include "Fwd/Gameplay/Interface/GameplayLightingNode.h"

#include <algorithm>
#include <cstring>

#include "Base/LogMessage.h"
#include "Core/Math/BoundingBox.h"
#include "Fwd/Gameplay/Interface/LevelScene.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectNode.h"
#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::Gameplay {

namespace LightingNodeDetail {

constexpr float kLargest = 3.4028235e38f;

bool IsUnsearched(const Scenegraph::BaseNode& node)
{
    for (uint32_t prime : kUnsearchedPrimes)
        if (node.IsAKindOf(prime))
            return true;
    return false;
}

// The probe record's floats in their saved order.
void PutFloats(uint8_t*& out, const float* values, size_t count)
{
    // Copying bytes puts no alignment demand on the block. The pointer is taken by reference, so
    // successive calls continue where the last one ended.
    std::memcpy(out, values, count * sizeof(float));
    out += count * sizeof(float);
}

void GetFloats(const uint8_t*& in, float* values, size_t count)
{
    std::memcpy(values, in, count * sizeof(float));
    in += count * sizeof(float);
}

} // namespace LightingNodeDetail

GameplayLightingNode::GameplayLightingNode() = default;

GameplayLightingNode::~GameplayLightingNode()
{
    // Runs here because m_bakedNodes is destroyed before the base class, whose child list must no
    // longer name those nodes by then.
    RemoveBakedNodes();
}

void GameplayLightingNode::RemoveBakedNodes()
{
    // Detach first, delete second: the entries own their nodes, so clearing the vector destroys
    // them.
    for (BakedNodeEntry& entry : m_bakedNodes)
        if (entry.m_node)
            RemoveChild(entry.m_node.get());
    m_bakedNodes.clear();
}

int32_t GameplayLightingNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_skyboxInput);
    return count + Scenegraph::BaseNode::GetInputs(out + count, capacity - count);
}

void GameplayLightingNode::CollectChildObjects(Scenegraph::BaseNode* node)
{
    for (int32_t i = 0; i < node->GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = node->GetChild(i);
        if (!child)
            continue;
        // An inactive or hidden object is left out itself, but its children are still searched.
        if (child->IsAKindOf(kObjectNodePrime) && child->HasActiveFlag())
        {
            auto* object = static_cast<HalvenmarkResource::ObjectNode*>(child);
            if (object->m_visible.m_currentValue > kVisibleThreshold)
                m_levelObjects.Add(object);
        }
        // Bars only the descent; a child of such a kind can still have been added above.
        if (!LightingNodeDetail::IsUnsearched(*child))
            CollectChildObjects(child);
    }
}

void GameplayLightingNode::ComputeLevelBounds()
{
    using LightingNodeDetail::kLargest;
    // Starts inside out, so the first union yields that object's box unchanged.
    Core::BoundingBox bounds{Core::Vector3(kLargest, kLargest, kLargest), Core::Vector3(-kLargest, -kLargest, -kLargest)};
    for (int32_t i = 0; i < m_levelObjects.GetCount(); ++i)
    {
        HalvenmarkResource::ObjectNode* node = m_levelObjects[i];
        // m_object is a handle, a pointer to an object pointer, so both levels are tested before a
        // layer is asked for.
        HalvenmarkResource::ObjectLayer* layer = node->m_object && *node->m_object ? node->GetActiveLayer() : nullptr;
        if (!layer)
            continue;
        Core::BoundingBox box{layer->m_boundsMin, layer->m_boundsMax};
        Core::TransformBoundingBox(box, box, node->m_worldMatrix);
        Core::BoundingBoxUnion(bounds, bounds, box);
    }
    m_levelBoundsMin = bounds.min;
    m_levelBoundsMax = bounds.max;
    const Core::Vector3 half = (bounds.max - bounds.min) * 0.5f;
    const Core::Vector3 centre = (bounds.max + bounds.min) * 0.5f;
    // The largest half extent serves all three axes, which makes a cube. A level from (0, 0, 0) to
    // (10, 4, 6) has half extents (5, 2, 3) and a reach of 5.2, so the cube runs from (-0.2, -3.2,
    // -2.2) to (10.2, 7.2, 8.2).
    const float reach = std::max({half.x, half.y, half.z}) + kBakeBoundsMargin;
    m_bakeBoundsMin = centre - Core::Vector3(reach, reach, reach);
    m_bakeBoundsMax = centre + Core::Vector3(reach, reach, reach);
}

void GameplayLightingNode::CollectLevelObjects(LevelSceneRoot* root)
{
    m_levelObjects.Clear();
    if (root)
    {
        // Entries are taken without the active and visibility tests that the subtree search
        // applies.
        for (int32_t i = 0; i < root->m_entries.GetCount(); ++i)
            if (root->m_entries[i].m_objectNode)
                m_levelObjects.Add(root->m_entries[i].m_objectNode);
        CollectChildObjects(root);
    }
    ComputeLevelBounds();
}

void GameplayLightingNode::CollectProbes(Scenegraph::BaseNode* node, Scenegraph::BaseNode* parent)
{
    if (!node)
        return;
    Scenegraph::TransformState state;
    // Must precede both the marker's position read and the recursion, since children build on this
    // node's world matrix.
    node->UpdateWorldTransform(state, parent);
    if (node->IsAKindOf(kProbeMarkerPrime))
    {
        LightProbe probe;
        probe.m_node = node;
        probe.m_position = node->m_worldMatrix.GetTranslation() + Core::Vector3(0.0f, kProbeHeight, 0.0f);
        m_probes.Add(probe);
    }
    for (int32_t i = 0; i < node->GetNumChildren(); ++i)
        CollectProbes(node->GetChild(i), node);
}

void GameplayLightingNode::SetBakedObject(HalvenmarkResource::Object* object)
{
    m_bakedObject.Reset(object);
    // The reference and its raw mirror are both set before the rebuild, so an override already
    // finds the new object.
    m_bakedObjectSlot = object;
    // A failed rebuild drops the old nodes only when the object is null; with an object, they
    // stay.
    if (!RebuildBakedNodes() && !object)
        RemoveBakedNodes();
}

std::vector<uint8_t> GameplayLightingNode::WriteProbeData() const
{
    const uint32_t count = uint32_t(m_probes.GetCount());
    // Value-initialised, so that the reserved bytes are written as zeros.
    std::vector<uint8_t> block(kProbeHeaderBytes + kProbeRecordBytes * count, 0);
    std::memcpy(block.data(), &kProbeDataTag, 4);
    std::memcpy(block.data() + 4, &count, 4);
    uint8_t* out = block.data() + kProbeHeaderBytes;
    for (uint32_t i = 0; i < count; ++i)
    {
        const LightProbe& probe = m_probes[int32_t(i)];
        LightingNodeDetail::PutFloats(out, &probe.m_position.x, 3);
        for (const Core::Vector4& c : probe.m_coefficients)
            LightingNodeDetail::PutFloats(out, &c.x, 4);
    }
    return block;
}

bool GameplayLightingNode::ReadProbeData(const void* data, size_t size)
{
    if (!data || size < kProbeHeaderBytes)
    {
        HM_REPORT(Core::Warning, "GameplayLightingNode") << "Probe data is too short for its header: " << size
                                                         << " bytes.";
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    int32_t tag = 0;
    uint32_t count = 0;
    std::memcpy(&tag, bytes, 4);
    std::memcpy(&count, bytes + 4, 4);
    if (tag != kProbeDataTag)
        return false;
    // Dividing the space left avoids multiplying an untrusted count. A record takes 156 bytes, so
    // a 340-byte block has 324 after its header and admits at most 2 probes; surplus bytes are
    // ignored.
    if (count > (size - kProbeHeaderBytes) / kProbeRecordBytes)
    {
        HM_REPORT(Core::Warning, "GameplayLightingNode")
            << "Probe data of " << size << " bytes cannot hold its " << count << " probes; the probes stay.";
        return false;
    }
    // Cleared only after every check has passed, so a refused block leaves the current probes
    // intact.
    m_probes.Clear();
    const uint8_t* in = bytes + kProbeHeaderBytes;
    for (uint32_t i = 0; i < count; ++i)
    {
        LightProbe probe;
        LightingNodeDetail::GetFloats(in, &probe.m_position.x, 3);
        for (Core::Vector4& c : probe.m_coefficients)
            LightingNodeDetail::GetFloats(in, &c.x, 4);
        m_probes.Add(probe);
    }
    return true;
}

} // namespace Halvenmark::Gameplay
