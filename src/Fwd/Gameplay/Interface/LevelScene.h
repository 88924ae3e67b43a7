#pragma once

#include <cstdint>

#include "Core/System/Array.h"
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

// Kinds whose subtrees the level search does not enter for objects.
inline constexpr uint32_t kUnsearchedPrimes[2] = {7, 359};

} // namespace Halvenmark::Gameplay
