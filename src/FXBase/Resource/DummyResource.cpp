#include "FXBase/Resource/DummyResource.h"

#include "Core/System/StringUtils.h"
#include "Core/Xml/XmlNode.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Property/PropertyString.h"

namespace Halvenmark::FXBase {

namespace {

void CopyGroupInto(const PropertyGroup& source, PropertyGroup& destination)
{
    destination.SetExpanded(source.GetExpanded());
    for (int32_t p = 0; p < source.GetNumProperties(); ++p)
    {
        Property* original = source.GetProperty(p);
        if (Property* copy = original->Clone())
        {
            original->CopyTo(copy);
            destination.AddProperty(copy);
        }
    }
    for (int32_t g = 0; g < source.GetNumGroups(); ++g)
    {
        const PropertyGroup* sub = source.GetSubGroup(g);
        CopyGroupInto(*sub, *destination.AddNewSubGroup(sub->GetName()));
    }
}

bool IsGroupElement(const Core::XmlNode& element)
{
    return element.GetName() == "PropertyGroup" || element.GetName() == "GRP";
}

bool IsPropertyElement(const Core::XmlNode& element)
{
    return element.GetName() == "Property" || element.GetName() == "PRP";
}

std::string AttributeText(const Core::XmlNode& element, const char* name)
{
    const Core::XmlAttribute* attribute = element.FindAttribute(name);
    return attribute ? attribute->GetValue() : std::string();
}

// Every channel of the value text is a whole number.
bool HoldsIntegers(const std::string& value)
{
    bool integers = true;
    ProjectText::ForEachListPiece(value, [&](uint32_t, std::string_view piece) {
        if (piece.find_first_of(".eE") != std::string_view::npos)
            integers = false;
    });
    return integers;
}

// A property of the type the element names, unbound, to be filled by the
// property reader. Elements without a type keep their value as text.
Property* MakePropertyFor(const Core::XmlNode& element, const std::string& name)
{
    const std::string value = AttributeText(element, "value");
    const Core::XmlAttribute* type = element.FindAttribute("propertyType");
    switch (type ? ProjectText::ParseInt(type->GetValue()) : Property::kTypeString)
    {
    case Property::kTypeNumber:
    {
        auto* number = new PropertyNumber();
        if (HoldsIntegers(value))
            number->CreateInt(name, value, nullptr);
        else
            number->CreateFloat(name, value, nullptr);
        return number;
    }
    case Property::kTypeResource:
    {
        auto* resource = new PropertyResource();
        resource->Create(name, "0", nullptr);
        return resource;
    }
    default:
    {
        auto* text = new PropertyString();
        text->Create(name, "", nullptr);
        return text;
    }
    }
}

void DeclareGroupFrom(const LoadContext& context, const Core::XmlNode& element, PropertyGroup& group)
{
    for (int32_t i = 0; i < element.GetNumChildren(); ++i)
    {
        const Core::XmlNode* child = element.GetChild(i);
        const Core::XmlAttribute* nameAttribute = child ? child->FindAttribute("name") : nullptr;
        if (!nameAttribute)
            continue;
        // Names compare as the property reader will decode them.
        const std::string name = context.DecodeValue(nameAttribute->GetValue(), ProjectText::ValueKind::Name);
        if (IsPropertyElement(*child) && !group.FindPropertyByString(name))
            group.AddProperty(MakePropertyFor(*child, name));
        else if (IsGroupElement(*child))
        {
            PropertyGroup* sub = group.FindSubGroupByString(name);
            if (!sub)
                sub = group.AddNewSubGroup(name);
            DeclareGroupFrom(context, *child, *sub);
        }
    }
}

} // namespace

Core::Ref<DummyResourceImporter> DummyResourceImporter::StandInFor(const ResourceImporter& failed)
{
    Core::Ref<DummyResourceImporter> standIn(new DummyResourceImporter(), Core::AdoptRef);
    standIn->SetClassInfo(failed.GetClassInfo());
    for (int32_t g = 0; g < failed.GetNumGroups(); ++g)
    {
        const PropertyGroup* source = failed.GetGroup(g);
        CopyGroupInto(*source, *standIn->AddNewGroup(source->GetName()));
    }
    return standIn;
}

Core::Ref<DummyResourceImporter> DummyResourceImporter::StandInFor(const std::string& classId)
{
    Core::Ref<DummyResourceImporter> standIn(new DummyResourceImporter(), Core::AdoptRef);
    ClassInfo info;
    info.classId = classId;
    standIn->SetClassInfo(info);
    return standIn;
}

void DummyResourceImporter::GetFiles(std::vector<std::string>& files) const
{
    const std::string filename = GetFilename();
    if (!filename.empty())
        files.push_back(filename);
}

bool DummyResourceImporter::OnImport(Core::Ref<Resource>& out)
{
    auto* dummy = new DummyResource(this);
    out.Reset(dummy, Core::AdoptRef);
    if (FindProperty("", kFilenamePropertyName))
    {
        const std::string filename = GetFilename();
        dummy->SetFilename(filename);
        dummy->SetDisplayName(Core::GetPathWithoutDrive(filename));
    }
    m_lastResource = dummy;
    return true;
}

void DummyResourceImporter::PrepareOptions(const LoadContext& loadContext, const Core::XmlNode* element)
{
    if (!element)
        return;
    for (int32_t i = 0; i < element->GetNumChildren(); ++i)
    {
        const Core::XmlNode* child = element->GetChild(i);
        const Core::XmlAttribute* nameAttribute = child ? child->FindAttribute("name") : nullptr;
        if (!nameAttribute || !IsGroupElement(*child))
            continue;
        const std::string name = loadContext.DecodeValue(nameAttribute->GetValue(), ProjectText::ValueKind::Name);
        PropertyGroup* group = FindGroupByString(name);
        if (!group)
            group = AddNewGroup(name);
        DeclareGroupFrom(loadContext, *child, *group);
    }
}

} // namespace Halvenmark::FXBase
