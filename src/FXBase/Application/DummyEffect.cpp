/*
 * Builds a placeholder node's property tree straight from the file, since a placeholder has no
 * class of its own to declare groups and properties. LoadPropertiesAsRead walks the top-level
 * groups and hands each to LoadGroupAsRead, which recurses into subgroups and creates a property
 * for a name the group lacks, with the type its element gives. The property then loads its own
 * element. Numbers are made as PlaceholderNumber, whose values must be remembered after that load
 * if an untouched number is to be saved with its original spelling.
 */
#include "FXBase/Application/DummyEffect.h"

#include <vector>

#include "Core/System/LogMessage.h"
#include "Core/System/XmlNode.h"
#include "FXBase/Application/LoadContext.h"
#include "FXBase/Application/ProjectText.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Property/PropertyString.h"

namespace Halvenmark::FXBase {

namespace {

// A number read for a placeholder: it answers its value text exactly as the
// file had it for as long as its values are the ones that text gave, so a
// save writes what was read, not a reformatted number.
class PlaceholderNumber : public PropertyNumber
{
public:
    void SetValueString(const std::string& text) override
    {
        // The base call comes first because Remember copies the values it has just set from the
        // text.
        PropertyNumber::SetValueString(text);
        m_readText = text;
        Remember();
    }
    std::string GetValueString() const override
    {
        // With "0.50" read and a value of 0.5 this answers "0.50". Once the value becomes 0.7 the
        // base class formats it, and a return to exactly 0.5 brings "0.50" back.
        return Unchanged() ? m_readText : PropertyNumber::GetValueString();
    }
    // The values the read text stands for, taken again once the element is
    // read in full (reading evaluates keys at time 0).
    void Remember()
    {
        m_readValues.assign(GetValues(), GetValues() + GetNumChannels());
    }

private:
    bool Unchanged() const
    {
        // A different channel count is a change in itself, and testing it first keeps the loop
        // below inside m_readValues.
        if (m_readValues.size() != GetNumChannels())
            return false;
        for (uint32_t c = 0; c < GetNumChannels(); ++c)
            if (m_readValues[c] != GetValues()[c])
                return false;
        return true;
    }

    std::string m_readText;
    std::vector<float> m_readValues;
};

const std::string* Attribute(const Core::XmlNode* element, const char* name)
{
    const Core::XmlAttribute* attribute = element->FindAttribute(name);
    return attribute ? &attribute->GetValue() : nullptr;
}

int32_t IntAttribute(const Core::XmlNode* element, const char* name, int32_t fallback)
{
    const std::string* value = Attribute(element, name);
    return value ? ProjectText::ParseInt(*value) : fallback;
}

// Judges by spelling alone: "12" and "-4" count as integers, while "1.5", "2e3", "nan" and "inf"
// contain one of the listed characters and count as floats.
bool LooksLikeInt(const std::string& text)
{
    return text.find_first_of(".eEnN") == std::string::npos;
}

// A property of the type the element names, made from its value text.
Property* CreateAsRead(const std::string& name, const Core::XmlNode* element)
{
    const std::string* value = Attribute(element, "value");
    int32_t type = IntAttribute(element, "propertyType", Property::kTypeString);
    // A missing or unrecognised type becomes a string, so a null result from here means a number
    // that could not be created, not an unknown type.
    if (type != Property::kTypeNumber && type != Property::kTypeResource)
        type = Property::kTypeString;
    return DummyEffect::CreatePropertyAsRead(name, type,
                                             value ? *value : std::string(),
                                             IntAttribute(element, "numChannels", 0));
}

bool IsGroupElement(const Core::XmlNode* element)
{
    return element->GetName() == "PropertyGroup" || element->GetName() == "GRP";
}

bool IsPropertyElement(const Core::XmlNode* element)
{
    return element->GetName() == "Property" || element->GetName() == "PRP";
}

} // namespace

// Returns a new property, or null for an unknown type or a number that cannot be created. The text
// is used for numbers only; resources and strings start from fixed values until they are loaded.
Property* DummyEffect::CreatePropertyAsRead(const std::string& name, int32_t type, const std::string& text,
                                            int32_t numChannels)
{
    switch (type)
    {
    case Property::kTypeNumber:
    {
        auto* number = new PlaceholderNumber();
        // Empty text becomes "0", which LooksLikeInt then sends to CreateInt.
        const std::string first = text.empty() ? std::string("0") : text;
        if (LooksLikeInt(first) ? !number->CreateInt(name, first, nullptr) : !number->CreateFloat(name, first, nullptr))
        {
            number->Release();
            return nullptr;
        }
        // The sign is tested before the cast, as -1 would turn into 4294967295. Changing the count
        // can leave values remembered earlier with the wrong size; the Remember call after loading
        // puts that right.
        if (numChannels > 0 && static_cast<uint32_t>(numChannels) <= PropertyNumber::kMaxChannels)
            number->SetNumChannels(static_cast<uint32_t>(numChannels));
        return number;
    }
    case Property::kTypeResource:
    {
        auto* resource = new PropertyResource();
        resource->Create(name, "0", nullptr);
        return resource;
    }
    case Property::kTypeString:
    {
        auto* string = new PropertyString();
        string->Create(name, "", nullptr);
        return string;
    }
    default:
        return nullptr;
    }
}

// PlaceholderNumber is local to this source, so other code refreshes one through this method.
// Other property types are left alone.
void DummyEffect::RememberReadValue(Property* property)
{
    if (auto* number = dynamic_cast<PlaceholderNumber*>(property))
        number->Remember();
}

DummyEffect::DummyEffect()
{
    SetName("Unloaded Effect");
    // A colour read from the file replaces it, so that a save writes it back.
    SetColour(kColour);
    EffectClassInfo info;
    // GetSavedClassId compares against this id before it looks for the original one, so the
    // placeholder has to carry it in its class info.
    info.classId = kClassId;
    info.name = "Unloaded Effect";
    info.groupName = "Test";
    info.description = "Unloaded Effect";
    info.colour = kColour;
    SetClassInfo(info);
}

DummyEffect::~DummyEffect() = default;

bool DummyEffect::LoadPropertiesAsRead(LoadContext* loadContext)
{
    Core::XmlNode* element = LoadContext::ElementOf(loadContext);
    if (!element)
        return false;
    bool ok = true;
    for (int32_t i = 0; i < element->GetNumChildren(); ++i)
    {
        Core::XmlNode* child = element->GetChild(i);
        if (!child || !IsGroupElement(child))
            continue;
        const Core::XmlAttribute* name = child->FindAttribute("name");
        if (!name)
        {
            HM_ERROR() << "invalid propertyGroup";
            continue;
        }
        const std::string groupName = loadContext->DecodeValue(name->GetValue(), ProjectText::ValueKind::Name);
        // Looked up by decoded name, so two elements with the same group name fill one group.
        PropertyGroup* group = FindGroupByString(groupName);
        if (!group)
        {
            group = new PropertyGroup(groupName);
            AddGroup(group);
            group->Release();
        }
        // The &= does not short-circuit: a failed group turns the result false, yet the groups
        // after it are still loaded.
        ok &= LoadGroupAsRead(loadContext, child, group);
    }
    // Loading the properties moved the current node, so it is put back on the element this method
    // began with.
    loadContext->SetCurrentNode(element);
    return ok;
}

bool DummyEffect::LoadGroupAsRead(LoadContext* loadContext, Core::XmlNode* element, PropertyGroup* group)
{
    // A collapsed group stays collapsed: the flag is written back as read.
    group->SetExpanded(IntAttribute(element, "expand", 1) != 0);
    bool ok = true;
    for (int32_t i = 0; i < element->GetNumChildren(); ++i)
    {
        Core::XmlNode* child = element->GetChild(i);
        if (!child || (!IsGroupElement(child) && !IsPropertyElement(child)))
            continue;
        const Core::XmlAttribute* nameAttribute = child->FindAttribute("name");
        if (!nameAttribute)
        {
            HM_ERROR() << (IsGroupElement(child) ? "invalid propertyGroup" : "invalid property");
            continue;
        }
        const std::string name = loadContext->DecodeValue(nameAttribute->GetValue(), ProjectText::ValueKind::Name);
        if (IsGroupElement(child))
        {
            PropertyGroup* sub = group->FindSubGroupByString(name);
            if (!sub)
            {
                sub = new PropertyGroup(name);
                group->AddSubGroup(sub);
                sub->Release();
            }
            ok &= LoadGroupAsRead(loadContext, child, sub);
            continue;
        }
        // A name already in the group keeps its existing property and type, and the element is
        // loaded over it.
        Property* property = group->FindPropertyByString(name);
        if (!property)
        {
            property = CreateAsRead(name, child);
            if (!property)
            {
                HM_ERROR() << "unable to create property: " << name;
                ok = false;
                continue;
            }
            group->AddProperty(property);
        }
        loadContext->SetCurrentNode(child);
        ok &= property->Load(loadContext);
        // Loading may have evaluated keys and moved the values since the text was set. Without
        // this call Unchanged would compare against the older values and the number would be saved
        // reformatted.
        if (auto* number = dynamic_cast<PlaceholderNumber*>(property))
            number->Remember();
    }
    return ok;
}

} // namespace Halvenmark::FXBase
