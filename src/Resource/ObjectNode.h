#pragma once

#include <cstdint>

#include "Scenegraph/Node.h"

namespace Halvenmark::HalvenmarkResource {

class Object;
class ObjectLayer;

// Stand-in of the scene-graph node that shows one layer of an object: the
// kind test and the active layer, which is what wrappers of other nodes ask
// of it. The object subsystem's node replaces it.
class ObjectNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 211;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    // The layer the node shows: the object's layer whose number is the layer
    // index - 1 (the index counts from 1); null without an object or when no
    // layer has that number.
    virtual ObjectLayer* GetActiveLayer() const;

    int32_t m_layerIndex = 0;
    int32_t m_collisionLayerIndex = 0;
    // The object slot of an object resource, read for the current object
    // each time (a null slot or a null object: no object).
    Object* const* m_object = nullptr;
};

} // namespace Halvenmark::HalvenmarkResource
