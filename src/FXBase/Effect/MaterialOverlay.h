#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "Resource/ObjectNode.h"

namespace Halvenmark::HalvenmarkResource {
class SubMaterial;
}

namespace Halvenmark::FXBase {

class Effect;
class PropertyGroup;

// One per-sub-material override of an imported object: a material property
// group named after the sub-material, whose values go into the matching
// overlay entry of the engine object node.
class MaterialOverlay
{
public:
    static constexpr const char* kLogSource = "Effect/MaterialOverlay";

    MaterialOverlay() = default;
    ~MaterialOverlay();
    MaterialOverlay(const MaterialOverlay&) = delete;
    MaterialOverlay& operator=(const MaterialOverlay&) = delete;

    // A new overlay of the sub-material, its group under the parent group
    // with the imported surface's defaults, carrying over the values of the
    // last previous overlay with the same key (KeyOf), compared without
    // case. Null, with a report, without a sub-material.
    static std::unique_ptr<MaterialOverlay> Create(HalvenmarkResource::SubMaterial* subMaterial, Effect* wrapper,
                                                   PropertyGroup* parent,
                                                   const std::vector<std::unique_ptr<MaterialOverlay>>& previous);
    // The part of a name after its first "." (the whole name without one):
    // the same material under another object's prefix keeps its settings.
    static std::string KeyOf(const std::string& name);

    // The group's values into the entry's block; nothing for null.
    void UpdateEnvelopes(HalvenmarkResource::ObjectNode::MaterialOverlayEntry* target);
    // Another object's property values into this group; nothing for null.
    void TakeValuesFrom(PropertyGroup* group);

    std::string m_name;
    Effect* m_effect = nullptr;
    HalvenmarkResource::SubMaterial* m_material = nullptr;
    MaterialPropertyGroup m_propertyGroup;
    std::vector<std::string> m_strings;
    int32_t m_updateCount = 0;
};

} // namespace Halvenmark::FXBase
