#include "Resource/ObjectNode.h"

#include "Resource/Object.h"

namespace Halvenmark::HalvenmarkResource {

ObjectLayer* ObjectNode::GetActiveLayer() const
{
    const Object* object = m_object ? *m_object : nullptr;
    return object ? object->FindLayer(m_layerIndex - 1) : nullptr;
}

} // namespace Halvenmark::HalvenmarkResource
