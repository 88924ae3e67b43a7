/*
 * Gathers the exported properties of a document's layers into one indexed list, then describes,
 * sets and reads the entries by index. RebuildExposedProperties fills the list through
 * CollectLayer, which binds properties sharing a unique id to a single entry; each rebuild
 * renumbers the entries and starts their serials again at 0. Most setters pass through SetValues,
 * which applies the serial rule and the owner filter before it updates a property and notifies its
 * owner. Descriptions come from an entry's first binding, while the value readers keep the last
 * binding that qualifies. The optional layer entry holds a selected layer number instead of
 * bindings, so methods branch on IsLayerProperty before they use bindings.
 */
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <algorithm>

#include "FXBase/Document/Document.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyCasts.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceManager.h"

namespace Halvenmark::FXBase {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;
// Layers shown through layers shown through layers...: deep enough for any
// real project, and it ends a precomposition that shows itself.
constexpr int kMaxPrecompDepth = 16;

// One lookup shared by all documents, built on first use, so it can be set before other statics in
// this file would be ready. It stays an empty function until SetPrecompSourceLookup is called, and
// calling an empty std::function throws, so callers must test it first.
Document::PrecompSourceLookup& PrecompLookup()
{
    static Document::PrecompSourceLookup lookup;
    return lookup;
}

using PropertyCasts::AsNumber;

// Answers whether the property's owner handled the question. Only the kind and the property are
// set here; other fields keep what they held, so two answers needed side by side take two query
// objects, as in GetExposedPropertyRange.
bool Ask(Property* property, PropertyQuery& query, int32_t kind)
{
    query.m_kind = kind;
    query.m_property = property;
    return property->QueryOwner(query);
}

// Copies text into a buffer of size bytes when it fits with its terminator.
bool CopyOut(const std::string& text, char* out, size_t size)
{
    // The terminator counts: "float3" needs 7 bytes, and with a size of 6 nothing is written and
    // the answer is false. Text is refused whole rather than cut short.
    if (!out || text.size() + 1 > size)
        return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// Keeps what follows the last slash of either kind: "textures/sky.png" gives "sky.png". A name
// without a slash comes back whole.
std::string FileNameOf(const Resource* resource)
{
    const std::string name = resource->GetName();
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

} // namespace

// Defined here because the header only forward-declares Property, and destroying the bindings
// releases their references to it.
Document::ExposedProperty::~ExposedProperty() = default;

// The two lists grow together, so the same position in both speaks of the same binding, and a
// layer that binds several properties appears several times. The layer is kept as a plain pointer
// without a reference, so it must outlive the entry or the list must be rebuilt before the layer
// goes.
void Document::ExposedProperty::Bind(Property* property, Layer* owner)
{
    m_bindings.push_back({Core::Ref<Property>(property), owner});
    m_ownerLayers.push_back(owner);
}

void Document::SetPrecompSourceLookup(PrecompSourceLookup lookup)
{
    // Replaces the lookup for the whole process. Lists already built are not touched; the new
    // lookup counts from the next rebuild on.
    PrecompLookup() = std::move(lookup);
}

// ---- Gathering --------------------------------------------------------------------------------

void Document::CollectLayer(Layer* layer, Layer* owner, bool asDegrees,
                            std::vector<std::unique_ptr<ExposedProperty>>& collected, int depth)
{
    // Layer is the one being walked, while owner is the scene layer the walk began at. Inside a
    // precomposition the two differ, and bindings still record owner, so the owner filter and the
    // layer test work with scene layers.
    std::vector<Node*> nodes;
    layer->CollectNodes(nodes);
    // One list for every node: cleared, it keeps its room.
    std::vector<Property*> properties;
    for (Node* node : nodes)
    {
        properties.clear();
        node->CollectProperties(properties);
        for (Property* property : properties)
        {
            // A property needs all three: the exported mark, a unique id to be merged and found
            // by, and a name to show.
            if (!property->IsExported() || property->GetUniqueId().empty() || property->GetExposedName().empty())
                continue;
            PropertyQuery veto;
            veto.m_kind = kQueryExposable;
            veto.m_property = property;
            // Only a node that answers and says no vetoes the property; a node that does not
            // answer leaves it exposed. The veto also clears the property's exported mark, so
            // gathering changes the property itself and later walks skip it at the test above.
            if (node->QueryProperty(veto) && !veto.m_kind15Flag)
            {
                property->SetExported(false);
                continue;
            }
            auto found = std::find_if(collected.begin(), collected.end(), [&](const auto& entry) {
                return entry->m_uniqueId == property->GetUniqueId();
            });
            // The first property met with an id fixes the entry's name, group, type and sort key;
            // later ones only add a binding. The same property can be bound twice, under different
            // owners, when its layer is reached both directly and through a precomposition.
            if (found != collected.end())
            {
                (*found)->Bind(property, owner);
                continue;
            }
            auto entry = std::make_unique<ExposedProperty>();
            entry->m_uniqueId = property->GetUniqueId();
            entry->m_name = property->GetExposedName();
            entry->m_groupName = property->GetExposedGroupName();
            // Binding at creation gives a gathered entry at least one binding, so its first
            // binding is the property that named it.
            entry->Bind(property, owner);
            // The sort key goes above the low 16 bits and the position in the collection into
            // them, so equal sort keys keep gathering order. Sort key 3 on the sixth entry gives 3
            // * 65536 + 5 = 196613.
            entry->m_propertyType = property->GetPropertyType();
            // In 64 bits: a sort key of 32768 or more no longer overflows.
            entry->m_sortKey = (static_cast<int64_t>(property->GetSortKey()) << 16) |
                               static_cast<int64_t>(collected.size());
            if (asDegrees)
            {
                PropertyQuery angle;
                angle.m_kind = kQueryIsAngle;
                angle.m_property = property;
                entry->m_asDegrees = node->QueryProperty(angle) && angle.m_isAngle;
            }
            collected.push_back(std::move(entry));
        }
        auto* effect = dynamic_cast<Effect*>(node);
        // The lookup is tested before it is called, and the depth limit ends the descent even if
        // the path check does not.
        if (effect && effect->GetClassInfo().classId == kLayerPrecompClassId && PrecompLookup() &&
            depth < kMaxPrecompDepth)
        {
            // A layer that shows a layer already being walked (itself, or
            // one that shows it) is walked once.
            Layer* source = PrecompLookup()(node);
            std::vector<Layer*>& path = m_precompPath;
            // The path holds only layers entered through precompositions, so the scene layer the
            // walk began at has to be compared separately as owner.
            if (source && source != owner && std::find(path.begin(), path.end(), source) == path.end())
            {
                // Pushed for the length of the descent only: a layer is refused inside itself, yet
                // two sibling nodes showing the same layer both walk it. The push and the pop must
                // stay paired, as the path is a member that later walks reuse.
                path.push_back(source);
                CollectLayer(source, owner, asDegrees, collected, depth + 1);
                path.pop_back();
            }
        }
    }
}

void Document::RebuildExposedProperties()
{
    // Destroys the old entries and releases their property references, so pointers from the find
    // methods and stored indices are no longer valid after this.
    m_exposedProperties.clear();
    // The layer entry is added before the sorted ones and takes no part in the sort, so when the
    // setting is on it has index 0 and the gathered entries start at 1.
    if (m_settings.m_selectLayersSeparately)
    {
        auto layerProperty = std::make_unique<ExposedLayerProperty>();
        layerProperty->m_uniqueId = ExposedLayerProperty::kUniqueId;
        layerProperty->m_name = m_editorMode ? "Quilm Layer (Layer switching disabled when running in Tovrick)"
                                             : "Quilm Layer";
        m_exposedProperties.push_back(std::move(layerProperty));
    }
    std::vector<std::unique_ptr<ExposedProperty>> collected;
    for (const Core::Ref<Scene>& scene : m_scenes)
        for (int32_t l = 0; l < scene->GetNumLayers(); ++l)
            CollectLayer(scene->GetLayer(l), scene->GetLayer(l), m_settings.m_exposeRotationsAsDegrees, collected, 0);
    // Orders by group name, byte by byte, so an empty group comes first and capitals precede small
    // letters. Within a group the combined key decides: sort key 1 collected second (65537) comes
    // before sort key 2 collected first (131072).
    std::stable_sort(collected.begin(), collected.end(), [](const auto& a, const auto& b) {
        const int order = a->m_groupName.compare(b->m_groupName);
        if (order != 0)
            return order < 0;
        return a->m_sortKey < b->m_sortKey;
    });
    for (auto& entry : collected)
        m_exposedProperties.push_back(std::move(entry));
}

// ---- Look-ups ------------------------------------------------------------------------------------

Document::ExposedProperty* Document::EntryAt(uint32_t index) const
{
    // The cast is unchecked and holds because RebuildExposedProperties stores only ExposedProperty
    // and ExposedLayerProperty objects. A new kind of entry must derive from ExposedProperty too,
    // or this cast breaks.
    return index < m_exposedProperties.size() ? static_cast<ExposedProperty*>(m_exposedProperties[index].get())
                                              : nullptr;
}

// Matches case exactly and includes the layer entry under its fixed id. The document keeps owning
// the result, which lasts until the next rebuild.
Document::BaseExposedProperty* Document::FindExposedProperty(const std::string& uniqueId) const
{
    for (const auto& entry : m_exposedProperties)
        if (entry->m_uniqueId == uniqueId)
            return entry.get();
    return nullptr;
}

Document::BaseExposedProperty* Document::FindExposedPropertyNoCase(const char* uniqueId) const
{
    if (!uniqueId)
        return nullptr;
    // Merging compares ids with case, so two entries may differ in case alone; the first in list
    // order wins here.
    for (const auto& entry : m_exposedProperties)
        if (strcasecmp(entry->m_uniqueId.c_str(), uniqueId) == 0)
            return entry.get();
    return nullptr;
}

// Case matters here, unlike in FindExposedPropertyNoCase. The answer is -1 for null or an unknown
// id, and is good only until the list is rebuilt.
int32_t Document::GetExposedPropertyIndex(const char* uniqueId) const
{
    if (!uniqueId)
        return -1;
    for (size_t i = 0; i < m_exposedProperties.size(); ++i)
        if (m_exposedProperties[i]->m_uniqueId == uniqueId)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t Document::GetExposedPropertyType(uint32_t index)
{
    ExposedProperty* entry = EntryAt(index);
    // A number is the answer for the layer entry and also for an index past the end, so this
    // result does not tell whether the index exists.
    if (!entry || entry->IsLayerProperty() || entry->m_bindings.empty())
        return Property::kTypeNumber;
    return entry->m_bindings[0].property->GetPropertyType();
}

bool Document::GetExposedPropertyTypeName(uint32_t index, char* out, size_t size)
{
    ExposedProperty* entry = EntryAt(index);
    if (!entry)
        return false;
    if (entry->IsLayerProperty())
        return CopyOut("int", out, size);
    if (entry->m_bindings.empty())
        return false;
    Property* property = entry->m_bindings[0].property.Get();
    PropertyQuery query;
    switch (property->GetPropertyType())
    {
    case Property::kTypeString:
        return CopyOut("string", out, size);
    case Property::kTypeNumber:
    {
        // The widget is asked first because it can replace the plain word; an owner that does not
        // answer counts as widget 0 and falls through to it.
        const int32_t widget = Ask(property, query, kQueryWidget) ? query.m_widget : 0;
        if (widget == kWidgetColour)
            return CopyOut(m_settings.m_exposeColoursAsColours ? "colour" : "float3", out, size);
        if (widget == kWidgetChoice)
            return CopyOut("enum", out, size);
        if (widget == 14)
            return CopyOut("posquat", out, size);
        if (widget == 15)
            return CopyOut("cameraparams", out, size);
        const PropertyNumber* number = AsNumber(property);
        // The channel count follows the base word, so a float property with three channels reads
        // "float3", the same word a colour gets when colours are not exposed as colours.
        std::string word = number->IsInt() ? "int" : "float";
        ProjectText::AppendInt(word, number->GetNumChannels());
        return CopyOut(word, out, size);
    }
    case Property::kTypeResource:
    {
        Ask(property, query, kQueryResourceClasses);
        const bool image = std::find(query.m_resourceClassIds.begin(), query.m_resourceClassIds.end(),
                                     std::string(kImageResourceClassId)) != query.m_resourceClassIds.end();
        return CopyOut(image ? "image" : "enum", out, size);
    }
    default:
        return false;
    }
}

bool Document::GetExposedPropertyRange(uint32_t index, float* min, float* max)
{
    ExposedProperty* entry = EntryAt(index);
    if (!entry)
        return false;
    // The results are gathered in locals and written only at the end, so a false answer leaves the
    // caller's values alone. Either pointer may be null.
    float low = 0.0f;
    float high = 0.0f;
    if (entry->IsLayerProperty())
    {
        high = m_scenes.empty() ? 0.0f : static_cast<float>(m_scenes[0]->GetNumLayers());
    }
    else
    {
        if (entry->m_bindings.empty())
            return false;
        Property* property = entry->m_bindings[0].property.Get();
        if (!property->GetOwner())
            return false;
        if (PropertyNumber* number = AsNumber(property))
        {
            PropertyQuery range;
            PropertyQuery widget;
            const bool ranged = Ask(property, range, kQueryRange);
            Ask(property, widget, kQueryWidget);
            if (ranged)
            {
                // Colours and choices have no usable slider range, so the answer is false even
                // though the owner gave one.
                if (widget.m_widget == kWidgetColour || widget.m_widget == kWidgetChoice)
                    return false;
                // The owner's limits are in radians for an angle: with degrees exposed, -3.14159
                // to 3.14159 is reported as about -180 to 180.
                const double scale = entry->m_asDegrees ? kDegreesPerRadian : 1.0;
                low = static_cast<float>(range.m_min * scale);
                high = static_cast<float>(range.m_max * scale);
            }
            else
            {
                // Without a range from the owner, 0 to 1 is widened to take in the current value:
                // 2.5 gives 0 to 2.5, and -3 gives -3 to 1.
                const float value = number->GetChannelValue(0);
                low = std::min(0.0f, value);
                high = std::max(entry->m_asDegrees ? 360.0f : 1.0f, value);
            }
        }
        else if (property->GetPropertyType() == Property::kTypeResource)
            high = static_cast<float>(m_resourceManager->GetMaxId() + 1);
        else
            return false;
    }
    if (min)
        *min = low;
    if (max)
        *max = high;
    return true;
}

// The order is that of the resource manager. GetExposedPropertyOptions lists names in this order
// and SetExposedPropertyText reads its number as a position in it, so both must keep using this
// method; adding or removing a resource may shift the positions.
std::vector<Resource*> Document::AcceptedResources(Property* property)
{
    PropertyQuery query;
    Ask(property, query, kQueryResourceClasses);
    std::vector<Resource*> out;
    for (int32_t r = 0; r < m_resourceManager->GetNumResources(); ++r)
    {
        Resource* resource = m_resourceManager->GetResource(r);
        for (const std::string& classId : query.m_resourceClassIds)
            if (classId == resource->GetClassId())
                out.push_back(resource);
    }
    return out;
}

bool Document::GetExposedPropertyOptions(uint32_t index, char* out, size_t size)
{
    ExposedProperty* entry = EntryAt(index);
    if (!entry)
        return false;
    std::vector<std::string> names;
    if (entry->IsLayerProperty())
    {
        if (!m_scenes.empty())
            for (int32_t l = 0; l < m_scenes[0]->GetNumLayers(); ++l)
            {
                Layer* layer = m_scenes[0]->GetLayer(l);
                // A hidden layer keeps its place as a row of dashes, so that positions in the list
                // still equal layer indices.
                names.push_back(layer->IsVisible() ? layer->GetName() : std::string(26, '-'));
            }
    }
    else if (!entry->m_bindings.empty())
    {
        Property* property = entry->m_bindings[0].property.Get();
        if (AsNumber(property))
        {
            PropertyQuery widget;
            if (Ask(property, widget, kQueryWidget) && widget.m_widget == kWidgetChoice)
            {
                PropertyQuery options;
                Ask(property, options, kQueryOptions);
                for (const PropertyOption& option : options.m_options)
                    names.push_back(option.label);
            }
        }
        else if (property->GetPropertyType() == Property::kTypeResource)
        {
            for (Resource* resource : AcceptedResources(property))
                names.push_back(FileNameOf(resource));
        }
    }
    std::string list;
    // Builds one line of quoted names, such as 'one', 'two'. No names at all leaves the list
    // empty, which is answered with false.
    for (size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "'" : ", '") + names[i] + "'";
    if (list.empty())
        return false;
    return CopyOut(list, out, size);
}

// ---- Setting -------------------------------------------------------------------------------------

bool Document::SetValues(uint32_t index, uint32_t serial, Layer* owner,
                         const std::function<bool(Property*, ExposedProperty*)>& apply)
{
    // The index must already be checked by the caller, as the entry is used without a null test.
    ExposedProperty* entry = EntryAt(index);
    // A serial older than the last accepted one is a late message: ignored.
    if (serial < entry->m_lastSerial)
        return true;
    // An equal serial is accepted: after 7, another 7 or a 9 is applied and a 6 is dropped. The
    // serial advances even when the owner filter then leaves no binding to change.
    entry->m_lastSerial = serial;
    bool allNumbers = true;
    for (const ExposedProperty::Binding& binding : entry->m_bindings)
    {
        Property* property = binding.property.Get();
        // A null owner means all bindings. Resource properties are set whatever owner is given.
        if (owner && owner != binding.owner && property->GetPropertyType() != Property::kTypeResource)
            continue;
        PropertyNumber* number = AsNumber(property);
        // The result tells whether the processed bindings were all float numbers, not whether
        // something changed; bindings skipped by the owner filter do not count. A late message
        // also answers true.
        if (!number || number->IsInt())
            allNumbers = false;
        // When apply refuses, the property is neither updated nor its owner notified.
        if (!apply(property, entry))
            continue;
        property->Update(0.0f, true);
        property->NotifyOwner();
    }
    return allNumbers;
}

bool Document::SetExposedPropertyText(uint32_t index, const char* text, uint32_t serial, Layer* owner)
{
    ExposedProperty* entry = EntryAt(index);
    if (!entry || !text)
        return false;
    if (entry->IsLayerProperty())
    {
        // The layer number is stored as parsed, with no serial check and no comparison with the
        // number of layers.
        static_cast<ExposedLayerProperty*>(entry)->m_selectedLayer = ProjectText::ParseInt(text);
        return true;
    }
    // SetValues makes the same test but answers true either way, so without this one a late
    // message would still overwrite m_lastValueText below.
    if (serial < entry->m_lastSerial)
        return true;
    SetValues(index, serial, owner, [&](Property* property, ExposedProperty* e) {
        if (PropertyNumber* number = AsNumber(property))
            return number->SetExposedValueText(text, e->m_asDegrees);
        if (property->GetPropertyType() == Property::kTypeResource)
        {
            // The text is a position among the accepted resources, not an id. With accepted ids 12
            // and 40, "1" sets 40, while "5" or "-1" sets 0.
            const int32_t option = ProjectText::ParseInt(text);
            const std::vector<Resource*> resources = AcceptedResources(property);
            const int32_t id = option >= 0 && static_cast<size_t>(option) < resources.size()
                                   ? static_cast<int32_t>(resources[option]->GetId())
                                   : 0;
            std::string value;
            ProjectText::AppendInt(value, id);
            property->SetValueString(value);
            return true;
        }
        property->SetValueText(text);
        return true;
    });
    entry->m_lastValueText = text;
    return true;
}

uint32_t Document::GetExposedPropertySerial(uint32_t index) const
{
    const ExposedProperty* entry = EntryAt(index);
    return entry ? entry->m_lastSerial : 0;
}

bool Document::SetExposedPropertyString(uint32_t index, const char* text, uint32_t serial, Layer* owner)
{
    ExposedProperty* entry = EntryAt(index);
    if (!entry || entry->IsLayerProperty() || !text)
        return false;
    if (serial < entry->m_lastSerial)
        return true;
    // Kept apart from the result of SetValues, which is false for string and resource properties
    // even when they take the text.
    bool allTaken = true;
    SetValues(index, serial, owner, [&](Property* property, ExposedProperty*) {
        const int32_t type = property->GetPropertyType();
        if (type != Property::kTypeString && type != Property::kTypeResource)
        {
            // A number takes no raw text: the change is refused, not dropped
            // quietly.
            allTaken = false;
            return false;
        }
        // A resource gets the text as it stands here, whereas SetExposedPropertyText would read it
        // as an option number.
        property->SetValueText(text);
        return true;
    });
    entry->m_lastValueText = text;
    return allTaken;
}

bool Document::SetExposedPropertyValue(uint32_t index, float value, uint32_t serial, Layer* owner)
{
    ExposedProperty* entry = EntryAt(index);
    if (!entry || entry->IsLayerProperty())
        return false;
    return SetValues(index, serial, owner, [&](Property* property, ExposedProperty* e) {
        PropertyNumber* number = AsNumber(property);
        // Only channel 0 of float properties changes. With degrees exposed, 90 is stored as about
        // 1.5708. Other properties keep their value but are still updated and notified, and they
        // make the result false.
        if (number && !number->IsInt())
            number->SetChannelValue(e->m_asDegrees ? static_cast<float>(value * kRadiansPerDegree) : value, 0);
        return true;
    });
}

bool Document::SetExposedPropertyValues(uint32_t index, const float* values, uint32_t count, uint32_t serial,
                                        Layer* owner)
{
    ExposedProperty* entry = EntryAt(index);
    // A null array is accepted with a count of 0, which changes no channel but still advances the
    // serial and notifies the owners.
    if (!entry || entry->IsLayerProperty() || (!values && count > 0))
        return false;
    return SetValues(index, serial, owner, [&](Property* property, ExposedProperty*) {
        PropertyNumber* number = AsNumber(property);
        if (number && !number->IsInt())
            for (uint32_t c = 0; c < std::min(count, number->GetNumChannels()); ++c)
                number->SetChannelValue(values[c], c);
        return true;
    });
}

bool Document::SetExposedPropertyResourceText(uint32_t index, const char* text)
{
    ExposedProperty* entry = EntryAt(index);
    if (!entry || entry->IsLayerProperty() || !text)
        return false;
    // This path has neither serial nor owner filter: it reaches all bindings and leaves
    // m_lastSerial alone. Bindings that are not resources keep their value but are updated and
    // notified as well.
    for (const ExposedProperty::Binding& binding : entry->m_bindings)
    {
        if (binding.property->GetPropertyType() == Property::kTypeResource)
            binding.property->SetValueText(text);
        binding.property->Update(0.0f, true);
        binding.property->NotifyOwner();
    }
    entry->m_lastValueText = text;
    return true;
}

// ---- Reading -------------------------------------------------------------------------------------

bool Document::GetExposedPropertyText(uint32_t index, char* buffer, size_t size)
{
    ExposedProperty* entry = EntryAt(index);
    if (!entry || !buffer || size == 0)
        return false;
    if (entry->IsLayerProperty())
    {
        std::string text;
        ProjectText::AppendInt(text, static_cast<ExposedLayerProperty*>(entry)->m_selectedLayer);
        // Unlike CopyOut, this cuts a number that is too long for the buffer and still answers
        // true.
        std::snprintf(buffer, size, "%s", text.c_str());
        return true;
    }
    // All bindings write into the same buffer, so the text of the last one is what remains.
    for (const ExposedProperty::Binding& binding : entry->m_bindings)
    {
        PropertyNumber* number = AsNumber(binding.property.Get());
        // Numbers of up to four channels use the exposed form, which takes the degrees setting;
        // wider numbers and other types use their plain text.
        if (number && number->GetNumChannels() <= 4)
            number->GetExposedValueText(buffer, size, entry->m_asDegrees);
        else
            binding.property->GetValueText(buffer, size);
    }
    return true;
}

bool Document::GetExposedPropertyValue(uint32_t index, float* value)
{
    if (!value)
        return false;
    *value = 0.0f;
    ExposedProperty* entry = EntryAt(index);
    if (!entry || entry->IsLayerProperty())
        return false;
    bool found = false;
    for (const ExposedProperty::Binding& binding : entry->m_bindings)
    {
        PropertyNumber* number = AsNumber(binding.property.Get());
        // Integer properties are passed over, so an entry bound only to those answers false with
        // the value at 0. With several float bindings the last one wins.
        if (number && !number->IsInt())
        {
            *value = number->GetChannelValue(0);
            found = true;
        }
    }
    return found;
}

bool Document::GetExposedPropertyEnabledValue(uint32_t index, float* value)
{
    if (!value)
        return false;
    *value = 0.0f;
    ExposedProperty* entry = EntryAt(index);
    if (!entry || entry->IsLayerProperty())
        return false;
    bool found = false;
    for (const ExposedProperty::Binding& binding : entry->m_bindings)
    {
        PropertyNumber* number = AsNumber(binding.property.Get());
        // Integers count here, unlike in GetExposedPropertyValue.
        if (!number)
            continue;
        // A node that does not answer leaves the property enabled.
        PropertyQuery query;
        Ask(number, query, kQueryFlag12);
        if (!query.m_kind12Flag)
            continue;
        *value = number->GetChannelValue(0);
        found = true;
    }
    return found;
}

uint32_t Document::GetExposedPropertyChannelCount(uint32_t index) const
{
    const ExposedProperty* entry = EntryAt(index);
    if (!entry || entry->IsLayerProperty() || entry->m_bindings.empty())
        return 1;
    return entry->m_bindings[0].property->GetNumChannels();
}

bool Document::ExposedPropertyHasNode(uint32_t index, const char* nodeName) const
{
    const ExposedProperty* entry = EntryAt(index);
    if (!entry || entry->IsLayerProperty() || !nodeName)
        return false;
    return std::any_of(entry->m_bindings.begin(), entry->m_bindings.end(), [&](const ExposedProperty::Binding& b) {
        const PropertyManager* owner = b.property->GetOwner();
        // A property without an owner cannot match, and the null test keeps it from being asked
        // for a name.
        return owner && owner->GetOwnerNodeName() == nodeName;
    });
}

bool Document::IsExposedPropertyInLayer(uint32_t index, const char* layerGuid)
{
    ExposedProperty* entry = EntryAt(index);
    if (!entry)
        return false;
    // The layer entry counts as part of any layer, even when the guid is null, which is why this
    // test comes first.
    if (entry->IsLayerProperty())
        return true;
    if (!layerGuid)
        return false;
    // Compares the scene layers recorded by Bind. A property reached through a precomposition is
    // therefore found under the guid of the scene layer that shows it.
    return std::any_of(entry->m_ownerLayers.begin(), entry->m_ownerLayers.end(),
                       [&](const Layer* layer) { return layer && layer->GetGuid() == layerGuid; });
}

bool Document::GetExposedPropertyDmxOffset(uint32_t index, int32_t* out)
{
    ExposedProperty* entry = EntryAt(index);
    // The first binding speaks for the whole entry, and out is left untouched when the answer is
    // false.
    if (!out || !entry || entry->IsLayerProperty() || entry->m_bindings.empty())
        return false;
    *out = entry->m_bindings[0].property->GetDmxOffset();
    return true;
}

bool Document::IsExposedPropertyDmx16(uint32_t index)
{
    ExposedProperty* entry = EntryAt(index);
    if (!entry || entry->IsLayerProperty() || entry->m_bindings.empty())
        return false;
    return entry->m_bindings[0].property->GetDmx16() != 0;
}

bool Document::IsExposedPropertyReadable(uint32_t index)
{
    ExposedProperty* entry = EntryAt(index);
    if (!entry || entry->IsLayerProperty() || entry->m_bindings.empty())
        return false;
    return entry->m_bindings[0].property->GetIsReadable() != 0;
}

} // namespace Halvenmark::FXBase
