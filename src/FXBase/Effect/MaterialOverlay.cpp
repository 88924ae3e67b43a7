/*
 * Builds a material property group for one sub-material and feeds its values to an engine overlay
 * entry. When overlays are rebuilt, Create finds the earlier overlay with the same key and carries
 * its settings over, so the previous list must still be alive. UpdateEnvelopes then writes to
 * whichever entry the caller passes.
 */
#include "FXBase/Effect/MaterialOverlay.h"

#include <strings.h>

#include "Base/LogMessage.h"
#include "FXBase/Property/PropertyGroup.h"
#include "Resource/SubMaterial.h"

namespace Halvenmark::FXBase {

MaterialOverlay::~MaterialOverlay() = default;

std::string MaterialOverlay::KeyOf(const std::string& name)
{
    // Cuts at the first dot: Car.Body.Paint gives Body.Paint.
    const size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

std::unique_ptr<MaterialOverlay> MaterialOverlay::Create(
    HalvenmarkResource::SubMaterial* subMaterial, Effect* wrapper, PropertyGroup* parent,
    const std::vector<std::unique_ptr<MaterialOverlay>>& previous)
{
    if (!subMaterial)
    {
        Core::LogMessage(Core::Assert, kLogSource, __LINE__, "material").Stream();
        return nullptr;
    }
    auto overlay = std::make_unique<MaterialOverlay>();
    overlay->m_name = subMaterial->GetName();
    overlay->m_effect = wrapper;
    overlay->m_material = subMaterial;
    overlay->m_propertyGroup.AddProperties(wrapper, overlay->m_name, parent, &subMaterial->m_importedSurface);

    const std::string key = KeyOf(overlay->m_name);
    const MaterialOverlay* source = nullptr;
    for (const auto& earlier : previous)
    {
        // There is no break, so a later match replaces an earlier one; null entries are skipped.
        if (earlier && strcasecmp(KeyOf(earlier->m_name).c_str(), key.c_str()) == 0)
            source = earlier.get();
    }
    // Done after AddProperties, so the carried values replace the imported defaults.
    if (source)
        overlay->m_propertyGroup.CopyFrom(source->m_propertyGroup);
    return overlay;
}

void MaterialOverlay::UpdateEnvelopes(HalvenmarkResource::ObjectNode::MaterialOverlayEntry* target)
{
    if (!target)
        return;
    m_propertyGroup.UpdateEnvelopes(m_effect, &target->m_parameters);
    ++m_updateCount;
}

void MaterialOverlay::TakeValuesFrom(PropertyGroup* group)
{
    PropertyGroup* mine = m_propertyGroup.GetGroup();
    if (!group || !mine)
        return;
    group->CopyPropertiesTo(mine);
    mine->UpdateEnvelopes(0.0f, 0.0f);
}

} // namespace Halvenmark::FXBase
