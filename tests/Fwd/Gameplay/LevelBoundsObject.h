#pragma once

#include <memory>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectNode.h"

namespace Halvenmark::Fwd::Test {

// A level object node whose one layer spans the box: all the level set-up
// reads of a level's objects.
struct LevelBoundsObject
{
    LevelBoundsObject(const Core::Vector3& low, const Core::Vector3& high)
    {
        object = Core::MakeRefAdopted(new HalvenmarkResource::Object);
        auto layer = std::make_unique<HalvenmarkResource::ObjectLayer>(object.Get());
        layer->m_layerNumber = 0;
        layer->m_boundsMin = low;
        layer->m_boundsMax = high;
        object->AddLayer(std::move(layer));
        slot = object.Get();
        node.m_object = &slot;
        node.m_layerIndex = 1;
        node.SetActiveFlag(true);
    }
    Core::Ref<HalvenmarkResource::Object> object;
    HalvenmarkResource::Object* slot = nullptr;
    HalvenmarkResource::ObjectNode node;
};

} // namespace Halvenmark::Fwd::Test
