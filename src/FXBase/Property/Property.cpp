/*
 * Keeps the state that properties of every type share and moves it to and from the project XML.
 * Value text passes through the virtual GetValueString and SetValueString, so one Save and one
 * Load serve strings, numbers and resources. Queries and change notices climb from the property
 * through its parent group to that group's manager, and a missing link ends them quietly. Load
 * fills in the value, flags and child elements first, and then updates the property and tells the
 * manager.
 */
#include "FXBase/Property/Property.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Core/Math/Keyframe.h"
#include "Base/LogMessage.h"
#include "Core/Xml/XmlNode.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyManager.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FXBase {

namespace {

// Null means that the attribute is absent, which callers tell apart from an attribute with empty
// text.
const std::string* AttributeValue(const Core::XmlNode* element, const char* name)
{
    const Core::XmlAttribute* attribute = element->FindAttribute(name);
    return attribute ? &attribute->GetValue() : nullptr;
}

} // namespace

// Members are built in declaration order, so m_modifiers receives this pointer before m_details
// exists, and on destruction the details go first. The modifier manager's constructor and
// destructor therefore must not call anything here that reads the details.
Property::Property() : m_modifiers(this), m_details(std::make_unique<Details>()) {}

Property::~Property() = default;

void Property::Iterate(TreeNodeIterator* iterator)
{
    HM_ASSERT(iterator != 0) << "invalid iterator";
    if (!iterator)
        return;
    iterator->Visit(this);
    // The property is visited before its modifiers, so an iterator meets the parent first.
    m_modifiers.Iterate(iterator);
}

void Property::GetValueText(char* buffer, size_t size) const
{
    if (!buffer || size == 0)
        return;
    // snprintf ends the text within size bytes: with size 4, "12345" arrives as "123".
    std::snprintf(buffer, size, "%s", GetValueString().c_str());
}

void Property::SetValueText(const char* text)
{
    // Null counts as empty text, since building a std::string from a null pointer is undefined.
    SetValueString(text ? std::string(text) : std::string());
}

void Property::HoldCurrentValue()
{
    if (m_keyframes)
        m_keyframes->SetHeld(true);
}

PropertyManager* Property::GetOwner() const
{
    if (!m_details->m_parentGroup)
        return nullptr;
    PropertyManager* manager = m_details->m_parentGroup->GetOwner();
    // A manager without an owner is reported as none, so callers need just the one null check.
    return manager && manager->HasOwner() ? manager : nullptr;
}

// Asks the group for its manager directly instead of calling GetOwner, so the update plan is
// dropped even when that manager has no owner.
void Property::NoteValueChange() const
{
    if (const PropertyGroup* group = m_details->m_parentGroup)
        if (PropertyManager* manager = group->GetOwner())
            manager->InvalidateUpdatePlan();
}

bool Property::QueryOwner(PropertyQuery& query)
{
    PropertyManager* owner = GetOwner();
    if (!owner)
        return false;
    // The query is pointed at this property here, so a caller sets the kind and reads the answer
    // fields afterwards.
    query.m_property = this;
    return owner->QueryProperty(query);
}

void Property::NotifyOwner()
{
    if (PropertyManager* owner = GetOwner())
        owner->OnPropertyChanged(this);
}

// The name and its hash must change together, because look-ups compare the hash first and would
// miss a property whose hash is stale. Setting the same name again returns early and does not
// count as a change of structure.
void Property::SetName(const std::string& name)
{
    if (name == m_details->m_name)
        return;
    m_details->m_name = name;
    m_nameHash = HashName(name);
    PropertyManager::NoteStructureChange();
}

void Property::AddAlias(const std::string& name)
{
    if (!HasAlias(name))
        m_details->m_aliases.push_back(name);
}

bool Property::HasAlias(const std::string& name) const
{
    return std::find(m_details->m_aliases.begin(), m_details->m_aliases.end(), name) != m_details->m_aliases.end();
}

void Property::SetKeyframes(Core::Keyframe* keyframes)
{
    // The raw pointer starts a new share count, so the caller gives it up and it must not already
    // belong to another shared_ptr. Null leaves the property without keyframes.
    m_keyframes.reset(keyframes);
    NoteValueChange();
}

// The argument decides the rotation flag only when there is no parent group or no owner; otherwise
// the owner's answer replaces it, and an unanswered query counts as false. This is how
// LoadKeyframes can pass false and still get a rotation set for an angle. A missing group or owner
// is logged, but the set is still created. With no channels the current set stays and the result
// is false.
bool Property::CreateKeyframes(bool rotation)
{
    const uint32_t channels = GetNumChannels();
    if (channels == 0)
        return false;
    if (!m_details->m_parentGroup)
        HM_WARNING() << "no parent group";
    else if (!GetOwner())
        HM_WARNING() << "no parent node";
    else
    {
        // The set's rotation flag says whether the owner holds the channels
        // as angles.
        PropertyQuery query;
        query.m_kind = kQueryIsAngle;
        rotation = QueryOwner(query) && query.m_isAngle;
    }
    auto keyframes = std::make_unique<Core::Keyframe>();
    // Keys carry four values: wider properties key their first four channels.
    keyframes->Create(std::min(channels, Core::KeyframeKey::kMaxValues), rotation);
    m_keyframes = std::move(keyframes);
    NoteValueChange();
    return true;
}

uint32_t Property::GetNumKeyedChannels() const
{
    if (!m_keyframes)
        return 0;
    // The set may come from SetKeyframes with a different channel count, so the smallest limit
    // wins: a property with three channels and a set with one gives 1.
    return std::min({GetNumChannels(), m_keyframes->GetNumChannels(), Core::KeyframeKey::kMaxValues});
}

// Going from not exported to exported fills in whichever names are still empty and keeps those
// already set. "Condition" in the group "Attributes" gets the id "Condition::Attributes::"
// followed by the node's GUID. Without an owner node the group name and id are left as they are.
// Switching the export off clears none of them.
void Property::SetExported(bool exported)
{
    Details& d = *m_details;
    if (!d.m_isExported && exported)
    {
        PropertyManager* manager = d.m_parentGroup ? d.m_parentGroup->GetOwner() : nullptr;
        const bool hasNode = manager && manager->GetOwnerNode();
        if (d.m_exposedName.empty())
            d.m_exposedName = d.m_name;
        if (d.m_exposedGroupName.empty() && hasNode)
            d.m_exposedGroupName = manager->GetOwnerNodeName();
        if (d.m_uniqueId.empty() && hasNode)
            d.m_uniqueId = d.m_name + "::" + d.m_parentGroup->GetName() + "::" + manager->GetOwnerNodeGuid();
    }
    d.m_isExported = exported;
}

// Replaces any id the property had and ends it with a fresh GUID instead of the node's, so a
// second call gives a different id. Without a group the middle part is empty.
void Property::BuildUniqueId()
{
    Details& d = *m_details;
    d.m_uniqueId = d.m_name + "::" + (d.m_parentGroup ? d.m_parentGroup->GetName() : std::string()) + "::" +
                   CreateGuidString();
}

// ---- Element ------------------------------------------------------------------

bool Property::HoldsDefault(const std::string& value) const
{
    const std::string& defaultText = m_details->m_defaultText;
    if (value == defaultText)
        return true;
    // Different spellings of one number count as equal: "0.50" matches a default of "0.5".
    // Strings, resources and numbers with several channels have to match the default character for
    // character.
    const auto* number = dynamic_cast<const PropertyNumber*>(this);
    if (!number || number->GetNumChannels() != 1)
        return false;
    return number->IsInt() ? ProjectText::ParseInt(value) == ProjectText::ParseInt(defaultText)
                           : ProjectText::ParseFloat(value) == ProjectText::ParseFloat(defaultText);
}

bool Property::Save(SaveContext* saveContext)
{
    if (!saveContext)
    {
        HM_ERROR() << "invalid saveContext";
        return false;
    }
    const std::string value = GetValueString();
    const bool compact = saveContext->IsCompact();
    if (compact && HoldsDefault(value))
        return true;
    Core::Stream* stream = saveContext->GetStream();
    if (!stream)
    {
        HM_ERROR() << "invalid scriptStream";
        return false;
    }

    const Details& d = *m_details;
    // The compact form writes just the name and value, which is why Load treats the flag
    // attributes as optional.
    bool ok = compact ? ProjectText::Write(stream, "\t\t\t<PRP name=\"%s\" value=\"%s\">\n", {d.m_name, value})
                      : ProjectText::Write(stream,
                                           "\t\t\t<PRP name=\"%s\" propertyType=\"%d\" numChannels=\"%d\" "
                                           "value=\"%s\" locked=\"%d\" groupVisible=\"%d\">\n",
                                           {d.m_name, GetPropertyType(), static_cast<int32_t>(GetNumChannels()),
                                            value, d.m_locked, d.m_groupVisible});
    // From here ok guards each step: after a failed write nothing further is written, not even the
    // closing tag, and the caller gets false.
    if (ok && m_keyframes)
        ok = SaveKeyframes(saveContext);
    // An id or an Art-Net location is enough to write the settings, so a property whose export was
    // switched off keeps its id and names in the file.
    if (ok && (!d.m_uniqueId.empty() || d.m_artnetLocation != kNoArtnetLocation))
        ok = ProjectText::Write(stream,
                                "\t\t\t\t\t<ExposedParameterSettings isExported=\"%d\" name=\"%s\" groupName=\"%s\" "
                                "uniqueId=\"%s\" artnetLocation=\"%d\" sortKey=\"%d\" isReadable=\"%d\" "
                                "dmxOffset=\"%d\" dmx16=\"%d\" />\n",
                                {d.m_isExported, d.m_exposedName, d.m_exposedGroupName, d.m_uniqueId,
                                 d.m_artnetLocation, d.m_sortKey, d.m_isReadable, d.m_dmxOffset, d.m_dmx16});
    if (ok && d.m_hasUserRange)
        ok = ProjectText::Write(stream, "\t\t\t\t\t<UserMinMax min=\"%f\" max=\"%f\"/>\n", {d.m_userMin, d.m_userMax});
    if (ok && d.m_recordValues)
        ok = ProjectText::Write(stream, "\t\t\t\t\t<RecordPropertyValues> </RecordPropertyValues>\n");
    if (ok && m_modifiers.HasModifiers())
        ok = m_modifiers.Save(saveContext);
    return ok && ProjectText::Write(stream, "\t\t\t</PRP>\n");
}

bool Property::SaveKeyframes(SaveContext* saveContext) const
{
    Core::Stream* stream = saveContext->GetStream();
    if (!ProjectText::Write(stream, "\t\t\t\t\t<Keyframe pre=\"%d\" post=\"%d\">\n",
                            {m_keyframes->GetPreBehaviour(), m_keyframes->GetPostBehaviour()}))
        return false;
    // Values are joined without a trailing comma, so three channels give two commas, and
    // LoadKeyframes assigns the pieces by position.
    const uint32_t channels = std::min(m_keyframes->GetNumChannels(), Core::KeyframeKey::kMaxValues);
    std::string values;
    std::string tangents;
    std::string tcb;
    for (const Core::KeyframeKey* key = m_keyframes->GetFirstKey(); key; key = key->GetNext())
    {
        // The three strings live outside the loop and are emptied for each key, so their storage
        // can be reused.
        values.clear();
        for (uint32_t c = 0; c < channels; ++c)
        {
            if (c > 0)
                values.push_back(',');
            ProjectText::AppendFixed(values, key->GetValue(c), 6);
        }
        tangents.clear();
        ProjectText::Format(tangents, "%f,%f", {key->GetInTangent(), key->GetOutTangent()});
        tcb.clear();
        ProjectText::Format(tcb, "%f,%f,%f", {key->GetTension(), key->GetContinuity(), key->GetBias()});
        if (!ProjectText::Write(stream,
                                "\t\t\t\t\t\t<Key time=\"%d\" value=\"%s\" interp=\"%d\" "
                                "tangents=\"%s\" tcb=\"%s\"/>\n",
                                {key->GetFrame(), values, key->GetInterpolation(), tangents, tcb}))
            return false;
    }
    return ProjectText::Write(stream, "\t\t\t\t\t</Keyframe>\n");
}

// Only string properties go through the context's decoding; text of the other types is returned as
// read.
std::string Property::LoadedValue(LoadContext* loadContext, const std::string& raw) const
{
    if (GetPropertyType() == kTypeString)
        return loadContext->DecodeValue(raw, ProjectText::ValueKind::String);
    return raw;
}

bool Property::Load(LoadContext* loadContext)
{
    Core::XmlNode* element = LoadContext::ElementOf(loadContext);
    if (!element)
        return false;
    const std::string* value = AttributeValue(element, "value");
    if (!value)
    {
        HM_ERROR() << "invalid property node";
        return false;
    }

    if (GetPropertyType() == kTypeResource)
    {
        // Id 0 names no resource and leaves the property as it is.
        int32_t id = ProjectText::ParseInt(*value);
        if (id != 0)
        {
            // The offset is added before the remap look-up, so remap entries are keyed by the
            // shifted id: with an offset of 100, id 5 is looked up as 105, and 105 is used if no
            // entry exists.
            id += loadContext->GetResourceIdOffset();
            if (loadContext->HasResourceIdRemap(id))
                id = loadContext->GetRemappedResourceId(id);
            SetValueString(std::to_string(id));
        }
    }
    else
        SetValueString(LoadedValue(loadContext, *value));

    // An absent attribute leaves its member unchanged, in contrast to LoadExposedSettings, where
    // it resets the field.
    if (const std::string* expanded = AttributeValue(element, "expanded"))
        m_details->m_expanded = ProjectText::ParseInt(*expanded) != 0;
    if (const std::string* locked = AttributeValue(element, "locked"))
        m_details->m_locked = ProjectText::ParseInt(*locked) != 0;
    if (const std::string* editHeight = AttributeValue(element, "editHeight"))
        m_details->m_editHeight = ProjectText::ParseInt(*editHeight);
    // What the writer writes is read back, so that a save after a load
    // keeps it.
    if (const std::string* groupVisible = AttributeValue(element, "groupVisible"))
        m_details->m_groupVisible = ProjectText::ParseInt(*groupVisible) != 0;

    // Children with unknown names are passed over, while a null child or a failed keyframe or
    // modifier load stops the loop.
    bool ok = true;
    for (int32_t i = 0; ok && i < element->GetNumChildren(); ++i)
    {
        Core::XmlNode* child = element->GetChild(i);
        if (!child)
        {
            HM_ERROR() << "invalid childNode";
            ok = false;
            break;
        }
        // The modifier manager receives only the context, so the current node has to be the child
        // before its Load runs.
        loadContext->SetCurrentNode(child);
        if (child->GetName() == "Keyframe")
            ok = LoadKeyframes(loadContext, child);
        else if (child->GetName() == "ExposedParameterSettings")
            LoadExposedSettings(loadContext, child);
        else if (child->GetName() == "UserMinMax")
        {
            // The element's presence alone switches the range on; a missing bound reads as 0.
            const std::string* min = AttributeValue(child, "min");
            const std::string* max = AttributeValue(child, "max");
            m_details->m_hasUserRange = true;
            m_details->m_userMin = min ? static_cast<float>(ProjectText::ParseFloat(*min)) : 0.0f;
            m_details->m_userMax = max ? static_cast<float>(ProjectText::ParseFloat(*max)) : 0.0f;
        }
        else if (child->GetName() == "RecordPropertyValues")
            m_details->m_recordValues = true;
        else if (child->GetName() == "PropertyModifierManager")
        {
            ok = m_modifiers.Load(loadContext);
            if (!ok)
                HM_ERROR() << "invalid propertyModifierManager node";
        }
    }
    // Restored before the result is checked, so the caller finds its own element current after a
    // failure too.
    loadContext->SetCurrentNode(element);
    if (!ok)
        return false;

    // The test is for an owner node, so a property under any other manager is loaded without this
    // update and notice. The update comes first, so that the node is told once the loaded value
    // has been applied for time 0.
    PropertyManager* manager = m_details->m_parentGroup ? m_details->m_parentGroup->GetOwner() : nullptr;
    if (manager && manager->GetOwnerNode())
    {
        Update(0.0f, true);
        manager->OnPropertyChanged(this);
    }
    return true;
}

// Runs when the element is present and overwrites the whole group of settings: an absent text
// becomes empty, and an absent artnetLocation becomes kNoArtnetLocation. Without the element the
// earlier settings stay.
void Property::LoadExposedSettings(LoadContext* loadContext, const Core::XmlNode* element)
{
    const auto text = [&](const char* name) {
        const std::string* value = AttributeValue(element, name);
        return value ? loadContext->DecodeValue(*value, ProjectText::ValueKind::Name) : std::string();
    };
    const auto integer = [&](const char* name, int32_t fallback) {
        const std::string* value = AttributeValue(element, name);
        return value ? ProjectText::ParseInt(*value) : fallback;
    };
    Details& d = *m_details;
    d.m_isExported = integer("isExported", 0) != 0;
    d.m_exposedName = text("name");
    d.m_exposedGroupName = text("groupName");
    d.m_uniqueId = text("uniqueId");
    d.m_artnetLocation = integer("artnetLocation", kNoArtnetLocation);
    d.m_sortKey = integer("sortKey", 0);
    // Any nonzero number is stored as 1, the same rule that SetIsReadable keeps.
    d.m_isReadable = integer("isReadable", 0) != 0 ? 1 : 0;
    d.m_dmxOffset = integer("dmxOffset", 0);
    d.m_dmx16 = integer("dmx16", 0);
}

// The pre and post attributes are checked before CreateKeyframes, so an element lacking either
// leaves the old set in place. A faulty key is found later, when the old set is already replaced,
// and the keys read before it remain.
bool Property::LoadKeyframes(LoadContext* /*loadContext*/, Core::XmlNode* element)
{
    const std::string* pre = AttributeValue(element, "pre");
    const std::string* post = AttributeValue(element, "post");
    if (!pre || !post)
    {
        HM_ERROR() << "invalid keyframe node";
        return false;
    }
    if (!CreateKeyframes(false))
        return false;
    m_keyframes->SetPreBehaviour(ProjectText::ParseInt(*pre));
    m_keyframes->SetPostBehaviour(ProjectText::ParseInt(*post));

    // Surplus pieces are dropped: with two keyed channels, "1,2,3" sets 1 and 2.
    const uint32_t channels = GetNumKeyedChannels();
    for (int32_t i = 0; i < element->GetNumChildren(); ++i)
    {
        const Core::XmlNode* child = element->GetChild(i);
        if (!child || child->GetName() != "Key")
            continue;
        const std::string* time = AttributeValue(child, "time");
        const std::string* values = AttributeValue(child, "value");
        const std::string* interp = AttributeValue(child, "interp");
        const std::string* tcb = AttributeValue(child, "tcb");
        // All four attributes are checked before NewKey is called, so this return leaves no
        // half-filled key behind.
        if (!time || !values || !interp || !tcb)
        {
            HM_ERROR() << "invalid key node";
            return false;
        }
        // Missing pieces leave their values 0.
        Core::KeyframeKey* key = m_keyframes->NewKey();
        ProjectText::ForEachListPiece(*values, [&](uint32_t c, std::string_view piece) {
            if (c < channels)
                key->SetValue(c, static_cast<float>(ProjectText::ParseFloat(piece)));
        });
        // Starts at zero, so a tcb text of "0.5" gives a tension of 0.5 and a continuity and bias
        // of 0.
        float shape[3] = {};
        ProjectText::ForEachListPiece(*tcb, [&](uint32_t c, std::string_view piece) {
            if (c < 3)
                shape[c] = static_cast<float>(ProjectText::ParseFloat(piece));
        });
        key->SetTCB(shape[0], shape[1], shape[2]);
        key->SetFrame(ProjectText::ParseInt(*time));
        key->SetInterpolation(ProjectText::ParseInt(*interp));
        // Keys keep the file's order.
        m_keyframes->AddKey(key);
    }
    return true;
}

// Replaces any labels already in the query. One channel takes the property's name, three give
// "ch-1", "ch-2" and "ch-3", and none leaves the list empty.
void AnswerDefaultChannelLabels(PropertyQuery& query, const Property& property)
{
    const uint32_t channels = property.GetNumChannels();
    query.m_channelLabels.clear();
    if (channels == 1)
        query.m_channelLabels.push_back(property.GetName());
    else
        for (uint32_t c = 1; c <= channels; ++c)
            query.m_channelLabels.push_back("ch-" + std::to_string(c));
}

} // namespace Halvenmark::FXBase
