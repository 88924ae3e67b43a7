/*
 * Publishes the choice of an object, one of its layers and its vertices as properties, and passes
 * them to an engine node that derives a transform from them. UpdateEngineNode copies the plain
 * values and resolves the resource to an object handle. QueryProperty builds the choices for the
 * editor, and its layer list is read from the same object, so the list follows the current
 * "Object" value.
 */
#include "FwdFX/FwdTransformFromVertexNode.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/BaseObjectResource.h"
#include "FwdFX/WrapperQueries.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

// Gives null for no resource and for a resource of another class. The class id is compared first,
// so a derived class that reports its own id is refused even though the cast would accept it.
FXBase::BaseObjectResource* AsObjectResource(FXBase::Resource* resource)
{
    return resource && std::string(resource->GetClassId()) == FXBase::BaseObjectResource::kClassId
               ? dynamic_cast<FXBase::BaseObjectResource*>(resource)
               : nullptr;
}

FXBase::PropertyOption LayerItem(int32_t value, const std::string& name)
{
    // The name is cut at 256 characters, so with the number and the separator the text fits the
    // buffer. Value 2 with the name "Wall" reads "2 : Wall".
    char text[320];
    if (name.empty())
        std::snprintf(text, sizeof(text), "%d : <unnamed>", value);
    else
        std::snprintf(text, sizeof(text), "%d : %.256s", value, name.c_str());
    return FXBase::PropertyOption{value, std::string(), text};
}

} // namespace

FwdTransformFromVertexNode::FwdTransformFromVertexNode()
{
    AddResourceProperty(kAttributes, "Object", "0", &m_object);
    AddIntProperty(kAttributes, "Layer Index", "1", &m_layerIndex);
    AddIntProperty(kAttributes, "Vertex", "0", &m_vertex);
    AddIntProperty(kAttributes, "Target Vertex", "1", &m_targetVertex);
    AddIntProperty(kAttributes, "Mode", "0", &m_mode);
    AddIntProperty(kAttributes, "Flip Direction", "0", &m_flipDirection);
    SetName("Transform From Vertex");
}

FwdTransformFromVertexNode::~FwdTransformFromVertexNode() = default;

void FwdTransformFromVertexNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // A null node or one of another type leaves target null, and the owned node is used.
    auto* target =
        engineNode && engineNode->IsAKindOf(HalvenmarkResource::TransformFromVertexNode::m_nodeTypeId)
            ? dynamic_cast<HalvenmarkResource::TransformFromVertexNode*>(engineNode)
            : nullptr;
    if (!target)
        target = &m_node;
    // A negative number from the document would wrap to a huge index, which
    // names no vertex: the same answer, the identity.
    target->m_vertex = static_cast<uint32_t>(m_vertex);
    target->m_targetVertex = static_cast<uint32_t>(m_targetVertex);
    target->m_mode = m_mode;
    target->m_flip = m_flipDirection;
    // Cleared first, so that an emptied property or a resource of another class does not leave the
    // previous object in the node.
    target->m_object = nullptr;
    if (FXBase::BaseObjectResource* object = AsObjectResource(m_object))
        target->m_object = object->GetObjectHandle();
    target->m_layerIndex = m_layerIndex;
}

void FwdTransformFromVertexNode::AnswerLayerList(FXBase::PropertyQuery& query) const
{
    query.m_options.clear();
    const FXBase::BaseObjectResource* resource = AsObjectResource(m_object);
    const HalvenmarkResource::Object* object = resource ? resource->GetObject() : nullptr;
    if (object)
    {
        for (int32_t i = 0; i < object->GetNumLayers(); ++i)
        {
            // The value comes from the layer's own number and not from its position: a layer
            // numbered 4 at position 0 is offered as 5. Empty slots are skipped.
            if (const HalvenmarkResource::ObjectLayer* layer = object->GetLayer(i))
                query.m_options.push_back(LayerItem(layer->m_layerNumber + 1, layer->m_name));
        }
        // The sort is stable, so layers that share a number stay in the object's order.
        std::stable_sort(query.m_options.begin(), query.m_options.end(),
                         [](const FXBase::PropertyOption& a, const FXBase::PropertyOption& b) {
                             return a.value < b.value;
                         });
    }
    // This also covers an object whose layer slots are all empty, so a layer can be chosen by
    // number before a usable object is set.
    if (query.m_options.empty())
    {
        for (int32_t value = 1; value <= kUnnamedLayerItems; ++value)
            query.m_options.push_back(LayerItem(value, std::string()));
    }
    // Added after the sort, which is why it stands last although its value is the lowest.
    query.m_options.push_back(FXBase::PropertyOption{0, std::string(), "<none>"});
}

bool FwdTransformFromVertexNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    switch (query.m_kind)
    {
    case FXBase::kQueryWidget:
        if (name == "Flip Direction")
        {
            query.m_widget = WrapperQueries::kWidgetSwitch;
            return true;
        }
        if (name == "Mode" || name == "Layer Index")
        {
            query.m_widget = FXBase::kWidgetChoice;
            return true;
        }
        break;
    case FXBase::kQueryOptions:
        if (name == "Mode")
        {
            query.m_options = {{0, "", "Vertex"}, {1, "", "Polygon"}};
            return true;
        }
        if (name == "Layer Index")
        {
            AnswerLayerList(query);
            return true;
        }
        break;
    case FXBase::kQueryRange:
        if (name == "Layer Index")
        {
            query.m_min = 0.0f;
            query.m_max = 64.0f;
            return true;
        }
        break;
    case FXBase::kQueryResourceClasses:
        if (name == "Object")
        {
            query.m_resourceClassIds.push_back(FXBase::BaseObjectResource::kClassId);
            return true;
        }
        break;
    default:
        break;
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
