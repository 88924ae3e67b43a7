// The project-file reader: property managers, groups, properties, keyframes,
// keys, user ranges, exposed-parameter settings and property modifiers.
#include <strings.h>

#include <algorithm>

#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Base/LogMessage.h"
#include "Core/Xml/XmlDocument.h"
#include "Core/Xml/XmlNode.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Document/DummyEffect.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Loader/LoadGroupSource.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyManager.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Resource/DummyResource.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"

namespace Halvenmark::FXBase {

namespace {

// The number of non-empty pieces of a comma-separated list, up to max; their
// values go to out.
uint32_t ReadFloats(const char* text, float* out, uint32_t max)
{
    // The result is the index of the last stored piece plus one. For "0.5,0.25,0.1" with max 2,
    // two values are stored and 2 is returned. Entries without a piece are not written, and the
    // callers rely on that: they fill out with the current values first.
    uint32_t count = 0;
    ProjectText::ForEachListPiece(text ? std::string_view(text) : std::string_view(),
                                  [&](uint32_t index, std::string_view piece) {
                                      // Keeps writes inside out; surplus pieces are parsed past
                                      // and don't raise the count.
                                      if (index < max)
                                      {
                                          out[index] = static_cast<float>(ProjectText::ParseFloat(piece));
                                          count = index + 1;
                                      }
                                  });
    return count;
}

} // namespace

// The flag means something just while a manager is set, so both are tested.
bool DocXmlInterface::IsPlaceholderManager() const
{
    return m_propertyManager && m_placeholderManager;
}

// Selects whose properties the following elements fill: the current node if there is one,
// otherwise the resource importer. Whether it is a placeholder is worked out once here, as it
// decides for each group and property whether a missing one is created.
bool DocXmlInterface::OnPropertyManager()
{
    if (m_node)
    {
        m_propertyManager = m_node;
        m_placeholderManager =
            m_node->GetNodeKind() == Node::kKindEffect && dynamic_cast<DummyEffect*>(m_node) != nullptr;
    }
    else if (m_resourceImporter)
    {
        m_propertyManager = m_resourceImporter.Get();
        m_placeholderManager = dynamic_cast<DummyResourceImporter*>(m_resourceImporter.Get()) != nullptr;
    }
    return true;
}

// Pushes the group's name and walks the whole stack again from the manager down, so no group
// pointers are kept between elements. The walk serves the expanded state and, for a placeholder,
// creates the groups.
bool DocXmlInterface::OnPropertyGroup(const Attributes& a)
{
    if (a.count < 1 || !m_propertyManager)
        return true;
    // Tested before the push, so the index stays within the stack; an empty stack has position -1.
    if (m_propertyGroupStackPosition + 1 >= kMaxGroupDepth)
    {
        HM_ERROR() << "nesting too deep";
        return false;
    }
    const std::string name = Decode(a.Value(0));
    // Pushed before the lookup, and left there when the lookup fails. OnPropertyGroupEnd pops one
    // name per element, and the property search needs the full path even if this group is unknown.
    m_propertyGroupStack[++m_propertyGroupStackPosition] = name;

    // The group's collapsed state is written by the writer and read back; a
    // placeholder makes the groups the file names.
    const bool placeholder = IsPlaceholderManager();
    PropertyGroup* group = nullptr;
    for (int32_t level = 0; level <= m_propertyGroupStackPosition; ++level)
    {
        const std::string& levelName = m_propertyGroupStack[level];
        // Level 0 is looked up in the manager, deeper levels in the group found one level up. That
        // group is not null here, because a level without a match leaves the method.
        PropertyGroup* next = level == 0 ? m_propertyManager->FindGroupByString(levelName)
                                         : group->FindSubGroupByString(levelName);
        // Legacy names are tried for real managers alone. A placeholder has to keep the names of
        // the file as they are, so it gets a new group in the next step instead.
        if (!next && !placeholder)
            next = level == 0 ? m_propertyManager->FindGroupByAlias(levelName) : group->FindSubGroupByAlias(levelName);
        if (!next && placeholder)
            next = level == 0 ? m_propertyManager->AddNewGroup(levelName) : group->AddNewSubGroup(levelName);
        if (!next)
            next = FindLoadGroup(group, levelName);
        // An unknown group is not an error. Its expanded state is lost, but properties inside it
        // can still be found, as FindPropertyOnPath does a walk of its own.
        if (!next)
            return true;
        group = next;
    }
    // Without the attribute the group keeps the state it has.
    if (const char* expand = a.Find("expand"))
        group->SetExpanded(ProjectText::ParseInt(expand) != 0);
    return true;
}

// Takes back the push of OnPropertyGroup. An end with an empty stack is reported and returns false
// instead of moving the position below -1.
bool DocXmlInterface::OnPropertyGroupEnd()
{
    if (m_propertyGroupStackPosition < 0)
    {
        HM_REPORT(Core::Assert, "m_propertyGroupStackPosition >= 0") << "No property group to exit from";
        return false;
    }
    m_propertyGroupStack[m_propertyGroupStackPosition].clear();
    --m_propertyGroupStackPosition;
    return true;
}

// Last resort for group names that neither the names nor the legacy names cover: a node that
// implements LoadGroupSource may supply the group. Parent is null at the top level. While a
// resource importer is being read m_node is null, the cast gives null, and so does this method.
PropertyGroup* DocXmlInterface::FindLoadGroup(PropertyGroup* parent, const std::string& name) const
{
    auto* source = dynamic_cast<LoadGroupSource*>(m_node);
    return source ? source->FindLoadGroup(parent, name) : nullptr;
}

// The group path walked level by level: at each level the group of that
// name, then the groups that list the name as a legacy name; a property is
// found by name or legacy name in any of them, so one that moved up to a
// parent group or was renamed is still found. The last group the walk
// reached goes to reached.
Property* DocXmlInterface::FindPropertyOnPath(const std::string& name, PropertyGroup** reached) const
{
    // Stays null for level 0, where the manager is asked; from level 1 on it is the group chosen
    // one level up.
    PropertyGroup* parent = nullptr;
    *reached = nullptr;
    for (int32_t level = 0; level <= m_propertyGroupStackPosition; ++level)
    {
        const std::string& levelName = m_propertyGroupStack[level];
        PropertyGroup* exact = level == 0 ? m_propertyManager->FindGroupByString(levelName)
                                          : parent->FindSubGroupByString(levelName);
        // Properties are tried at each level, not just the last, and outer levels come first. For
        // the path A, B and a property p that exists in both groups, the one in A is returned.
        if (exact)
        {
            if (Property* property = exact->FindPropertyByString(name))
                return property;
            if (Property* property = exact->FindPropertyByAlias(name))
                return property;
        }
        // Groups with the legacy name are searched even when a group of the exact name exists,
        // since the property may have moved to one of them.
        PropertyGroup* lastAlias = nullptr;
        const int32_t count = level == 0 ? m_propertyManager->GetNumGroups() : parent->GetNumGroups();
        for (int32_t g = 0; g < count; ++g)
        {
            PropertyGroup* candidate = level == 0 ? m_propertyManager->GetGroup(g) : parent->GetSubGroup(g);
            if (!candidate || !candidate->HasAlias(levelName))
                continue;
            lastAlias = candidate;
            if (Property* property = candidate->FindPropertyByString(name))
                return property;
            if (Property* property = candidate->FindPropertyByAlias(name))
                return property;
        }
        // The node is asked just when the level matched neither a name nor a legacy name, so an
        // ordinary group takes precedence over a supplied one.
        if (!exact && !lastAlias)
        {
            exact = FindLoadGroup(parent, levelName);
            if (exact)
            {
                if (Property* property = exact->FindPropertyByString(name))
                    return property;
                if (Property* property = exact->FindPropertyByAlias(name))
                    return property;
            }
        }
        // The exact group leads to the next level. Failing that, the last group with the legacy
        // name does, although the properties of all such groups were searched.
        parent = exact ? exact : lastAlias;
        // The path breaks off here; reached keeps the group of the level above, or null if the
        // first level had no match.
        if (!parent)
            return nullptr;
        *reached = parent;
    }
    // The full path exists but holds no such property. The deepest group is in reached, and
    // OnProperty hands it to the node's FindLoadProperty.
    return nullptr;
}

// The counterpart of FindPropertyOnPath for placeholders: groups and properties that are missing
// are created, so that the content of an unknown class is kept. It needs at least one group on the
// stack, or group would be null below; OnProperty makes sure of that.
Property* DocXmlInterface::FindOrCreatePlaceholderProperty(const std::string& name, const Attributes& a,
                                                           PropertyGroup** reached)
{
    PropertyGroup* group = nullptr;
    for (int32_t level = 0; level <= m_propertyGroupStackPosition; ++level)
    {
        const std::string& levelName = m_propertyGroupStack[level];
        PropertyGroup* next = level == 0 ? m_propertyManager->FindGroupByString(levelName)
                                         : group->FindSubGroupByString(levelName);
        if (!next)
            next = level == 0 ? m_propertyManager->AddNewGroup(levelName) : group->AddNewSubGroup(levelName);
        group = next;
    }
    *reached = group;
    // A property that is already there is reused, so reading the same name twice in a group
    // doesn't add a second one. Legacy names play no part here.
    if (Property* property = group->FindPropertyByString(name))
        return property;
    // The file describes the property itself. A missing type means a number, a missing value an
    // empty text and a missing channel count 0.
    const char* type = a.Find("propertyType");
    const char* value = a.Find("value");
    const char* channels = a.Find("numChannels");
    Property* property = DummyEffect::CreatePropertyAsRead(
        name, type ? ProjectText::ParseInt(type) : Property::kTypeNumber, value ? value : "",
        channels ? ProjectText::ParseInt(channels) : 0);
    // Nothing has been added to the group at this point; the caller goes on as for a property it
    // couldn't find.
    if (!property)
        return nullptr;
    // The group takes over the creation reference.
    group->AddProperty(property);
    return property;
}

// Finds the property, applies its attributes and leaves it in m_property, where the keyframe, key,
// user range and exposed settings handlers pick it up until OnPropertyEnd. The first attribute is
// taken as the name by its position, whatever it is called.
bool DocXmlInterface::OnProperty(const Attributes& a)
{
    if (a.count < 1 || m_propertyGroupStackPosition < 0 || !m_propertyManager)
        return true;
    const std::string name = Decode(a.Value(0));
    PropertyGroup* reached = nullptr;
    Property* property = IsPlaceholderManager() ? FindOrCreatePlaceholderProperty(name, a, &reached)
                                                : FindPropertyOnPath(name, &reached);
    // The node gets the last word on names the walk didn't find. The group passed to it can be
    // null, if the first level of the path had no match.
    if (!property && m_node)
        property = m_node->FindLoadProperty(reached, name);
    // The subtree is skipped because its keyframes and ranges would reach handlers that report an
    // error when no property is open. One unknown property therefore costs a warning and not the
    // load.
    if (!property)
    {
        HM_WARNING() << "unable to find property: " << name;
        SkipSubtree();
        return true;
    }
    m_property = property;
    // Starts at 1, past the name. Attributes that are absent leave the property as it was.
    for (int32_t i = 1; i < a.count; ++i)
    {
        const char* n = a.Name(i);
        if (NameIs(n, "value"))
            ApplyValue(property, a.Value(i));
        else if (NameIs(n, "groupVisible"))
            property->SetGroupVisible(ProjectText::ParseInt(a.Value(i)) != 0);
        else if (NameIs(n, "locked"))
            property->SetLocked(ProjectText::ParseInt(a.Value(i)) != 0);
    }
    return true;
}

// The type of the property, not the file, decides how the text is read. The property is marked as
// loaded in each case, even when resource 0 leaves its default alone.
void DocXmlInterface::ApplyValue(Property* property, const char* raw)
{
    switch (property->GetPropertyType())
    {
    case Property::kTypeResource:
    {
        // 0 names no resource and leaves the default in place. The low 16
        // bits are the resource, renumbered as the resource block was read;
        // the high 16 bits the sub-resource.
        const int64_t stored = ProjectText::ParseInt(raw);
        if (stored != 0)
        {
            // The offset is added to the whole number before it is split. Stored 131077 is
            // 0x00020005; with an offset of 10 it becomes 0x0002000F, so the resource is 15 and
            // the sub-resource part 0x00020000. If 15 is remapped to 7, the result is 0x00020007,
            // set as "131079".
            const uint32_t reference =
                static_cast<uint32_t>(stored + static_cast<int64_t>(m_loadContext->GetResourceIdOffset()));
            int32_t id = static_cast<int32_t>(reference & 0xFFFFu);
            const uint32_t sub = reference & 0xFFFF0000u;
            // The remap is looked up with the offset already added, so its keys must be ids in
            // that numbering. An id without an entry is kept.
            if (m_loadContext->HasResourceIdRemap(id))
                id = m_loadContext->GetRemappedResourceId(id);
            // The mask keeps a remapped id out of the sub-resource bits. The result is set as a
            // signed number, so 0x80000001 becomes "-2147483647"; read back, it wraps to the same
            // bits.
            const uint32_t remapped = sub | (static_cast<uint32_t>(id) & 0xFFFFu);
            property->SetValueString(std::to_string(static_cast<int32_t>(remapped)));
        }
        break;
    }
    case Property::kTypeString:
        property->SetValueString(DecodeString(raw));
        break;
    default:
    {
        property->SetValueString(raw);
        // A saved value outside the declared range widens it; an integer
        // keeps its own.
        auto* number = dynamic_cast<PropertyNumber*>(property);
        // Limited to one channel, because the text of several channels is a list and not a single
        // number. With a range of 0 to 1, a value of 1.5 raises the maximum to 1.5 and -0.25
        // lowers the minimum to -0.25.
        if (number && !number->IsInt() && number->GetNumChannels() == 1)
        {
            const float v = static_cast<float>(ProjectText::ParseFloat(raw));
            if (v > number->GetRangeMax())
                number->SetRangeMax(v);
            else if (v < number->GetRangeMin())
                number->SetRangeMin(v);
        }
        break;
    }
    }
    property->SetLoadedFromFile(true);
}

// Called when the element closes, after its keyframes and ranges. m_property is empty here if the
// property was not found, and there is nothing to finish.
bool DocXmlInterface::OnPropertyEnd()
{
    if (!m_property)
        return true;
    Property* property = m_property;
    // Cleared before the calls below, so a stray keyframe or key after this element is reported
    // instead of changing a property that is finished.
    m_property = nullptr;
    PropertyManager* owner = property->GetOwner();
    // Updating makes sense when the property belongs to a node and has a target to write to. It is
    // held back until now so that the owner sees the change once, with the keyframes in place.
    if (owner && owner->GetOwnerNode() && property->GetTarget())
    {
        property->Update(0.0f, true);
        owner->OnPropertyChanged(property);
    }
    DummyEffect::RememberReadValue(property);
    return true;
}

bool DocXmlInterface::OnKeyframe(const Attributes& a)
{
    if (!m_property)
    {
        HM_REPORT(Core::Assert, "0") << "keyframe outside a property";
        return false;
    }
    // Replaces the keys the node declared by default.
    if (!m_property->CreateKeyframes(false))
        return true;
    Core::Keyframe* keyframes = m_property->GetKeyframes();
    for (int32_t i = 0; i < a.count; ++i)
    {
        if (NameIs(a.Name(i), "pre"))
            keyframes->SetPreBehaviour(ProjectText::ParseInt(a.Value(i)));
        else if (NameIs(a.Name(i), "post"))
            keyframes->SetPostBehaviour(ProjectText::ParseInt(a.Value(i)));
    }
    return true;
}

// Depends on two earlier elements: the property, and the keyframe set that OnKeyframe created for
// it. If either is missing, the key is reported and false is returned.
bool DocXmlInterface::OnKey(const Attributes& a)
{
    if (!m_property)
    {
        HM_REPORT(Core::Assert, "0") << "key outside a property";
        return false;
    }
    Core::Keyframe* keyframes = m_property->GetKeyframes();
    if (!keyframes)
    {
        HM_REPORT(Core::Assert, "m_property->GetKeyframe()") << "key without a keyframe set";
        HM_REPORT(Core::Assert, "0") << "";
        return false;
    }
    Core::KeyframeKey* key = keyframes->NewKey();
    // The cap is the size of the local array used for the values below.
    const uint32_t channels = std::min(keyframes->GetNumChannels(), Core::KeyframeKey::kMaxValues);
    for (int32_t i = 0; i < a.count; ++i)
    {
        const char* n = a.Name(i);
        const char* v = a.Value(i);
        if (NameIs(n, "time"))
            key->SetFrame(ProjectText::ParseInt(v));
        else if (NameIs(n, "interp"))
            key->SetInterpolation(ProjectText::ParseInt(v));
        else if (NameIs(n, "tcb"))
        {
            // Entries a short list leaves out keep their values.
            float tcb[3] = {key->GetTension(), key->GetContinuity(), key->GetBias()};
            // A short list changes the leading entries: "0.5" sets the tension and leaves
            // continuity and bias as the new key had them.
            ReadFloats(v, tcb, 3);
            key->SetTCB(tcb[0], tcb[1], tcb[2]);
        }
        else if (NameIs(n, "tangents"))
        {
            float tangents[2] = {};
            // Tangents are taken as a pair or not at all; a list with one number changes neither.
            if (ReadFloats(v, tangents, 2) >= 2)
            {
                key->SetInTangent(tangents[0]);
                key->SetOutTangent(tangents[1]);
            }
        }
        else if (NameIs(n, "value"))
        {
            float values[Core::KeyframeKey::kMaxValues] = {};
            // Filled with the key's own values first, so a short list doesn't zero the rest. With
            // three channels, "1,2" sets the first two and the third keeps its value.
            for (uint32_t c = 0; c < channels; ++c)
                values[c] = key->GetValue(c);
            ReadFloats(v, values, channels);
            for (uint32_t c = 0; c < channels; ++c)
                key->SetValue(c, values[c]);
        }
    }
    // Added after the attributes are read, so the set receives the key with its final frame and
    // values.
    keyframes->AddKey(key, true);
    return true;
}

// Replaces the ends the element gives and keeps the others: with just max="5", the minimum stays
// what it was. Both are set in one call, so a new minimum is not checked against an old maximum
// halfway.
bool DocXmlInterface::OnUserMinMax(const Attributes& a)
{
    if (!m_property)
    {
        HM_REPORT(Core::Assert, "0") << "user range outside a property";
        return false;
    }
    // The element itself turns the user range on, even if it has neither attribute.
    m_property->SetHasUserRange(true);
    float min = m_property->GetUserMin();
    float max = m_property->GetUserMax();
    for (int32_t i = 0; i < a.count; ++i)
    {
        if (NameIs(a.Name(i), "min"))
            min = static_cast<float>(ProjectText::ParseFloat(a.Value(i)));
        else if (NameIs(a.Name(i), "max"))
            max = static_cast<float>(ProjectText::ParseFloat(a.Value(i)));
    }
    m_property->SetUserRange(min, max);
    return true;
}

// Applies the attributes that are present and leaves the other settings alone. isExported is
// reduced to true or false, while isReadable and dmx16 are handed on as numbers, so values other
// than 0 and 1 reach their setters.
bool DocXmlInterface::OnExposedParameterSettings(const Attributes& a)
{
    if (!m_property)
    {
        HM_REPORT(Core::Assert, "0") << "exposed settings outside a property";
        return false;
    }
    Property* p = m_property;
    for (int32_t i = 0; i < a.count; ++i)
    {
        const char* n = a.Name(i);
        const char* v = a.Value(i);
        if (NameIs(n, "name"))
            p->SetExposedName(Decode(v));
        else if (NameIs(n, "groupName"))
            p->SetExposedGroupName(Decode(v));
        else if (NameIs(n, "uniqueId"))
            p->SetUniqueId(Decode(v));
        else if (NameIs(n, "isExported"))
            p->SetExported(ProjectText::ParseInt(v) != 0);
        else if (NameIs(n, "artnetLocation"))
            p->SetArtnetLocation(ProjectText::ParseInt(v));
        else if (NameIs(n, "sortKey"))
            p->SetSortKey(ProjectText::ParseInt(v));
        else if (NameIs(n, "isReadable"))
            p->SetIsReadable(ProjectText::ParseInt(v));
        else if (NameIs(n, "dmxOffset"))
            p->SetDmxOffset(ProjectText::ParseInt(v));
        else if (NameIs(n, "dmx16"))
            p->SetDmx16(ProjectText::ParseInt(v));
    }
    return true;
}

// ---- Captured subtrees ---------------------------------------------------------------------
//
// The values arrive raw (the writer keeps quotes out of them), so the
// subtree is written back byte for byte and read by the element reader of
// the property's modifiers.

void DocXmlInterface::BeginCapture(const char* name, const Attributes& attributes)
{
    // Text, open names and depth describe one capture together and are reset together. With the
    // depth at 0 the first element passes the nesting test, so its result is not looked at.
    m_capture.clear();
    m_captureNames.clear();
    m_captureDepth = 0;
    CaptureElement(name, attributes);
}

// Writes a start tag with its attributes and remembers the name, which CaptureEnd needs for the
// end tag. An element without content is written as a start and an end tag, not in the short form.
bool DocXmlInterface::CaptureElement(const char* name, const Attributes& a)
{
    // Tested before anything is written, so a refused element leaves text, names and depth in step
    // with each other.
    if (m_captureDepth >= kMaxElementDepth)
    {
        HM_ERROR() << "nesting too deep";
        return false;
    }
    ++m_captureDepth;
    m_captureNames.emplace_back(name);
    m_capture.push_back('<');
    m_capture.append(name);
    for (int32_t i = 0; i < a.count; ++i)
    {
        m_capture.push_back(' ');
        m_capture.append(a.Name(i));
        m_capture.append("=\"");
        m_capture.append(a.Value(i));
        m_capture.push_back('"');
    }
    m_capture.push_back('>');
    return true;
}

// Closes the innermost captured element and must be paired with a CaptureElement, as it takes the
// last name off the list. For an element a holding b with x="1", the text grows to <a><b
// x="1"></b></a> while the depth goes 1, 2, 1, 0.
bool DocXmlInterface::CaptureEnd()
{
    m_capture.append("</");
    m_capture.append(m_captureNames.back());
    m_capture.push_back('>');
    m_captureNames.pop_back();
    // The text is a complete document when the outermost element has closed; until then there is
    // nothing to parse.
    if (--m_captureDepth > 0)
        return true;
    Core::XmlDocument tree;
    Core::XmlNode* root = nullptr;
    // Text that can't be parsed leaves root null; the modifiers are then not touched and the load
    // goes on.
    if (ProjectText::LoadTree(tree, m_capture) && tree.GetNumChildren() > 0)
        root = tree.GetChild(0);
    bool ok = true;
    if (root && m_property)
    {
        // The modifiers read from the context's current node, so the captured root is put there
        // for the call. The old node goes back whether or not Load succeeded, because root belongs
        // to the local tree and is gone when this method returns.
        Core::XmlNode* previous = m_loadContext->GetCurrentNode();
        m_loadContext->SetCurrentNode(root);
        ok = m_property->GetModifiers().Load(m_loadContext);
        m_loadContext->SetCurrentNode(previous);
        if (!ok)
            HM_WARNING() << "invalid propertyModifierManager node";
    }
    // Emptied on success and failure alike. Modifiers that don't load cost a warning, and true is
    // still returned.
    m_capture.clear();
    return true;
}

} // namespace Halvenmark::FXBase
