#pragma once

#include <algorithm>
#include <cstdint>

#include "Core/Math/Vector.h"
#include "Core/System/Array.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::HalvenmarkResource {
class ObjectNode;
}

namespace Halvenmark::Gameplay {

// The root of a gameplay level as the light baker reads it: an ordered list
// of entries, each of which may hold one object node of the level, and the
// children of the root (object nodes, the level camera, probe markers and a
// gameplay renderer). The gameplay layer that embeds the engine owns what
// the entries point at.
class LevelSceneRoot : public Scenegraph::BaseNode
{
public:
    struct Entry
    {
        HalvenmarkResource::ObjectNode* m_objectNode = nullptr;
    };

    Core::Array<Entry> m_entries;
};

// A point of the level where a light probe is baked.
class ProbeMarkerNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 353;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
};

// The camera a player moves through the level, as the scan reads it: zoom,
// distance and pitch ranges, yaw and roll, clip distances and the floor
// under a point of the level's plan.
class LevelCameraNode : public Scenegraph::BaseCameraNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 383;
    // Floor rays start this high and the floor lies no lower than 0.
    static constexpr float kFloorRayHeight = 100.0f;
    // The floor height where no level geometry is hit.
    static constexpr float kMissedFloorHeight = 0.5f;

    uint32_t GetNodeTypeId() const override { return Scenegraph::BaseCameraNode::GetNodeTypeId() * m_nodeTypeId; }
    float GetNearClip() override { return m_nearClip; }
    float GetFarClip() override { return m_farClip; }

    // The floor point at (u, v) in [0, 1] of the level's plan, a unit
    // beyond its bounds on every side; (u, 0, v) without a level.
    Core::Vector3 GetFloorPoint(float u, float v)
    {
        if (!m_hasLevel)
            return Core::Vector3(u, 0.0f, v);
        const float x = (m_levelMin.x - 1.0f) + u * (m_levelMax.x - m_levelMin.x + 2.0f);
        const float z = (m_levelMin.z - 1.0f) + v * (m_levelMax.z - m_levelMin.z + 2.0f);
        const float hit = CastFloorRay(x, z);
        const float y = hit < 0.0f ? kMissedFloorHeight : std::max(kFloorRayHeight - hit, 0.0f);
        return Core::Vector3(x, y, z);
    }
    // The distance a ray cast straight down from kFloorRayHeight at (x, z)
    // travels to the level geometry, or -1 when it hits none. The gameplay
    // layer knows the level's collision; this camera knows none.
    virtual float CastFloorRay(float /*x*/, float /*z*/) { return -1.0f; }

    float m_zoom[2] = {1.0f, 1.0f};
    float m_distance[2] = {1.0f, 1.0f};
    float m_distanceOffset = 0.0f;
    float m_pitch[2] = {0.0f, 0.0f}; // degrees
    float m_yaw = 0.0f;
    float m_roll = 0.0f;
    float m_nearClip = 0.1f;
    float m_farClip = 1000.0f;
    bool m_hasLevel = false;
    Core::Vector3 m_levelMin;
    Core::Vector3 m_levelMax;
};

// Kinds whose subtrees the level search does not enter for objects.
inline constexpr uint32_t kUnsearchedPrimes[2] = {7, 359};

} // namespace Halvenmark::Gameplay
