#include "FwdFX/Geometry/FwdObjectNode.h"

#include <strings.h>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/BaseObjectResource.h"

namespace Halvenmark::FwdFX {

FwdObjectNode::FwdObjectNode()
{
    AddResourceProperty(kAttributes, "Object", "0", &m_object);
    AddFloatProperty(kAttributes, "Layer Index", "1", &m_layerIndex);
    m_lines.AddProperties(this, kLinesGroup, nullptr);
    m_materialsGroup = AddNewGroup(kMaterialsGroup);
    if (m_materialsGroup)
        m_materialsGroup->SetExpanded(false);
    SetName("3D Object");
}

FwdObjectNode::~FwdObjectNode()
{
    // The overlays' groups leave "Materials" before the manager goes.
    m_overlays.clear();
    m_node.SetObject(nullptr);
}

void FwdObjectNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    auto* node = dynamic_cast<Fwd::ObjectNode*>(engineNode);
    if (!node)
        node = &m_node;
    ShowChosenLayer(*node);
    BindPropertyEnvelope(kAttributes, "Layer Index", 0, &node->m_layerIndexEnvelope);
    m_lines.UpdateEnvelopes(this, &node->m_lineParameters);
    for (size_t i = 0; i < m_overlays.size(); ++i)
        m_overlays[i]->UpdateEnvelopes(node->GetMaterialOverlay(static_cast<int32_t>(i)));
}

void FwdObjectNode::ShowChosenLayer(Fwd::ObjectNode& node)
{
    const auto* resource = dynamic_cast<const FXBase::BaseObjectResource*>(m_object);
    FXBase::BaseObjectResource::ObjectHandle handle = resource ? resource->GetObjectHandle() : nullptr;
    if (node.m_object != handle)
        node.SetObject(handle);
    const int32_t layerIndex = HalvenmarkResource::ObjectNode::RoundLayerIndex(m_layerIndex);
    if (node.m_layerIndex != layerIndex)
        node.SetLayerIndex(layerIndex);
    SyncOverlays(node);
}

void FwdObjectNode::SyncOverlays(Fwd::ObjectNode& node)
{
    const int32_t count = node.GetMaterialOverlayCount();
    bool same = static_cast<int32_t>(m_overlays.size()) == count;
    for (int32_t i = 0; same && i < count; ++i)
        same = m_overlays[size_t(i)]->m_material == node.GetMaterialOverlay(i)->m_target;
    if (same)
        return;
    std::vector<std::unique_ptr<FXBase::MaterialOverlay>> previous = std::move(m_overlays);
    m_overlays.clear();
    for (int32_t i = 0; i < count; ++i)
    {
        HalvenmarkResource::SubMaterial* target = node.GetMaterialOverlay(i)->m_target;
        std::unique_ptr<FXBase::MaterialOverlay> overlay =
            FXBase::MaterialOverlay::Create(target, this, m_materialsGroup, previous);
        // A sub-material that is missing keeps its place, so indices still
        // pair overlays with the engine's entries.
        if (!overlay)
        {
            overlay = std::make_unique<FXBase::MaterialOverlay>();
            overlay->m_effect = this;
        }
        else if (const FXBase::MaterialPropertyGroup* stored = FindStoredOverlay(overlay->m_name))
        {
            overlay->TakeValuesFrom(stored->GetGroup());
            if (FXBase::PropertyGroup* group = overlay->m_propertyGroup.GetGroup())
                group->SetExpanded(stored->GetGroup()->GetExpanded());
        }
        m_overlays.push_back(std::move(overlay));
    }
    // The stored values have found their overlays; later layer changes
    // carry values over from the overlays themselves.
    if (count > 0)
        m_storedOverlays.clear();
}

const FXBase::MaterialPropertyGroup* FwdObjectNode::FindStoredOverlay(const std::string& name) const
{
    const FXBase::MaterialPropertyGroup* match = nullptr;
    const std::string key = FXBase::MaterialOverlay::KeyOf(name);
    for (const auto& stored : m_storedOverlays)
    {
        if (stored->GetName() == name)
            return stored.get();
        if (strcasecmp(FXBase::MaterialOverlay::KeyOf(stored->GetName()).c_str(), key.c_str()) == 0)
            match = stored.get();
    }
    return match;
}

FXBase::PropertyGroup* FwdObjectNode::FindLoadGroup(FXBase::PropertyGroup* parent, const std::string& name)
{
    if (!parent || parent != m_materialsGroup)
        return nullptr;
    // Once the object is known its overlays exist: a saved group takes the
    // overlay of the same sub-material under another prefix or case, and a
    // group for a sub-material the layer lacks is passed over.
    if (!m_overlays.empty())
    {
        const std::string key = FXBase::MaterialOverlay::KeyOf(name);
        for (const auto& overlay : m_overlays)
        {
            FXBase::PropertyGroup* group = overlay->m_propertyGroup.GetGroup();
            if (group && strcasecmp(FXBase::MaterialOverlay::KeyOf(overlay->m_name).c_str(), key.c_str()) == 0)
                return group;
        }
        return nullptr;
    }
    for (const auto& stored : m_storedOverlays)
        if (stored->GetName() == name)
            return stored->GetGroup();
    // A full set of material properties, so every stored value and key finds
    // its property. It sits in "Materials" until its overlay exists, so a
    // project saved before the object loads keeps the values.
    auto stored = std::make_unique<FXBase::MaterialPropertyGroup>();
    stored->AddProperties(this, name, m_materialsGroup, nullptr);
    m_storedOverlays.push_back(std::move(stored));
    return m_storedOverlays.back()->GetGroup();
}

bool FwdObjectNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (query.m_property && query.m_kind == FXBase::kQueryResourceClasses && query.m_property->GetName() == "Object" &&
        query.m_property->GetParentGroup() && query.m_property->GetParentGroup()->GetName() == kAttributes)
    {
        query.m_resourceClassIds = {kObjectClassId};
        return true;
    }
    if (m_lines.QueryProperty(query))
        return true;
    for (const auto& overlay : m_overlays)
        if (overlay->m_propertyGroup.QueryProperty(query))
            return true;
    for (const auto& stored : m_storedOverlays)
        if (stored->QueryProperty(query))
            return true;
    return FwdBaseNode::QueryProperty(query);
}

void FwdObjectNode::OnPropertyChanged(FXBase::Property* property)
{
    // The overlays' groups exist as soon as the object and layer are known,
    // so that a project read after these properties finds the saved values
    // of "Materials" a place to go.
    const FXBase::PropertyGroup* parent = property ? property->GetParentGroup() : nullptr;
    if (parent && parent->GetName() == kAttributes &&
        (property->GetName() == "Object" || property->GetName() == "Layer Index"))
        ShowChosenLayer(m_node);
    for (const auto& overlay : m_overlays)
        if (property && property->GetParentGroup() == overlay->m_propertyGroup.GetGroup())
            overlay->m_propertyGroup.OnPropertyChanged(property);
    FwdBaseNode::OnPropertyChanged(property);
}

} // namespace Halvenmark::FwdFX
