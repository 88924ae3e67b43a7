#include <nlohmann/json.hpp>

#include "Core/System/StringUtils.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Web/WebGui.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceManager.h"

namespace Halvenmark::FXBase {

namespace {

using Json = nlohmann::ordered_json;

// Large enough for the widest number property's exposure text.
constexpr size_t kValueTextSize = 1024;

bool Ask(Property* property, PropertyQuery& query, int32_t kind)
{
    query.m_kind = kind;
    query.m_property = property;
    return property->QueryOwner(query);
}

Json LayerControl(Document* document, uint32_t index, const Document::BaseExposedProperty& entry)
{
    Json control;
    control["uniqueId"] = entry.m_uniqueId;
    control["name"] = entry.m_name;
    control["groupName"] = entry.m_groupName;
    control["type"] = "Enum";
    char value[kValueTextSize] = {};
    document->GetExposedPropertyText(index, value, sizeof(value));
    control["value"] = value;
    Scene* scene = document->GetScene(0);
    if (scene && scene->GetNumLayers() > 0)
    {
        Json names = Json::array();
        for (int32_t l = 0; l < scene->GetNumLayers(); ++l)
            names.push_back(scene->GetLayer(l)->GetName());
        control["enums"] = names;
    }
    return control;
}

void DescribeNumber(Document* document, uint32_t index, const Document::ExposedProperty& entry,
                    PropertyNumber* number, Json& control)
{
    PropertyQuery widget;
    Ask(number, widget, kQueryWidget);
    const bool colour = widget.m_widget == kWidgetColour;
    const bool choice = widget.m_widget == kWidgetChoice;
    control["type"] = colour ? "Color" : choice ? "Enum" : number->IsInt() ? "Int" : "Float";
    char value[kValueTextSize] = {};
    number->GetExposedValueText(value, sizeof(value), entry.m_asDegrees);
    control["value"] = value;
    if (colour)
        return;
    if (choice)
    {
        PropertyQuery options;
        if (Ask(number, options, kQueryOptions) && !options.m_options.empty())
        {
            Json labels = Json::array();
            for (const PropertyOption& option : options.m_options)
                labels.push_back(option.label);
            control["enums"] = labels;
        }
        return;
    }
    if (number->IsInt())
        return;
    float low = 0.0f;
    float high = 1.0f;
    document->GetExposedPropertyRange(index, &low, &high);
    control["min"] = low;
    control["max"] = high;
}

void DescribeResource(Document* document, Property* property, Json& control)
{
    control["type"] = "Enum";
    control["value"] = property->GetValueString();
    PropertyQuery accepted;
    ResourceManager* resources = document->GetResourceManager();
    if (!resources || !Ask(property, accepted, kQueryResourceClasses))
        return;
    Json names = Json::array();
    for (int32_t r = 0; r < resources->GetNumResources(); ++r)
    {
        Resource* resource = resources->GetResource(r);
        if (!resource)
            continue;
        for (const std::string& classId : accepted.m_resourceClassIds)
            if (classId == resource->GetClassId())
                names.push_back(Core::GetFilenameFromPath(resource->GetName()));
    }
    control["enums"] = names;
}

bool PropertyControl(Document* document, uint32_t index, const Document::ExposedProperty& entry, Json& control)
{
    if (entry.m_bindings.empty() || !entry.m_bindings[0].property)
        return false;
    Property* property = entry.m_bindings[0].property.Get();
    control["uniqueId"] = entry.m_uniqueId;
    control["name"] = entry.m_name;
    control["groupName"] = entry.m_groupName;
    switch (property->GetPropertyType())
    {
    case Property::kTypeNumber:
        DescribeNumber(document, index, entry, static_cast<PropertyNumber*>(property), control);
        return true;
    case Property::kTypeResource:
        DescribeResource(document, property, control);
        return true;
    case Property::kTypeString:
        control["type"] = "String";
        control["value"] = property->GetValueString();
        return true;
    default:
        return false;
    }
}

} // namespace

std::string WebGui::BuildListing(Document* document)
{
    if (!document || document->GetNumScenes() == 0)
        return std::string();
    Json listing;
    // The archive's name only: where the project lies on this machine is
    // not for every page client to read.
    const std::string projectName = Core::GetFilenameFromPath(document->GetFileName());
    if (!projectName.empty())
        listing["projectFilename"] = projectName;
    listing["protocolVersion"] = "100";
    listing["transportEnabled"] = "true";
    Json controls = Json::array();
    // The layer switch leads, wherever the document lists it.
    for (uint32_t i = 0; i < document->GetNumExposedProperties(); ++i)
    {
        const Document::BaseExposedProperty* entry = document->GetExposedProperty(i);
        if (entry && entry->IsLayerProperty())
            controls.push_back(LayerControl(document, i, *entry));
    }
    for (uint32_t i = 0; i < document->GetNumExposedProperties(); ++i)
    {
        const Document::BaseExposedProperty* entry = document->GetExposedProperty(i);
        if (!entry || entry->IsLayerProperty())
            continue;
        Json control;
        if (PropertyControl(document, i, static_cast<const Document::ExposedProperty&>(*entry), control))
            controls.push_back(std::move(control));
    }
    listing["controls"] = std::move(controls);
    // Names come from project files and may hold any bytes; a browser's JSON
    // reader refuses invalid UTF-8, so such bytes become U+FFFD.
    return listing.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace Halvenmark::FXBase
