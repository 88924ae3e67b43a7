#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Base/RefCounter.h"
#include "FXBase/Property/PropertyModifierManager.h"
#include "FXBase/TreeNode/TreeNode.h"

namespace Halvenmark::Core {
class Keyframe;
class XmlNode;
} // namespace Halvenmark::Core

namespace Halvenmark::FXBase {

class LoadContext;
class PropertyGroup;
class PropertyManager;
class SaveContext;
struct PropertyQuery;

// Node copies hand one to every property copy into another node, which
// calls it with each destination once its value has been copied.
class PropertyCopyContext
{
public:
    virtual ~PropertyCopyContext() = default;
    virtual void OnPropertyCopied(Property* destination) = 0;
};

// One parameter of a document node, a resource importer, a property modifier
// or a time segment: a named value of one of three types, held in a property
// group, with the keyframes, modifiers and exposed-parameter settings every
// type shares. Each update brings the value up to date at the time and, when
// asked, writes it into the member it was declared with.
class Property : public TreeNode, public Core::RefCounter
{
public:
    enum Type : int32_t
    {
        kTypeString = 0,
        kTypeNumber = 1,
        kTypeResource = 2,
    };

    static constexpr int32_t kNoArtnetLocation = -1;

    Property();
    ~Property() override;

    int32_t GetTreeNodeType() const override { return kTreeNodeProperty; }
    void Iterate(TreeNodeIterator* iterator) override;

    virtual int32_t GetPropertyType() const = 0;
    virtual uint32_t GetNumChannels() const = 0;
    virtual void Update(float time, bool write) = 0;
    // The value text in a buffer of size bytes (the terminator included);
    // a longer text is cut.
    virtual void GetValueText(char* buffer, size_t size) const;
    virtual std::string GetValueString() const = 0;
    virtual void SetValueText(const char* text);
    virtual void SetValueString(const std::string& text) = 0;
    virtual void* GetTarget() const = 0;
    // Keyframes return the values the property has now until the held
    // values are cleared.
    virtual void HoldCurrentValue();

    // ---- The owner ----------------------------------------------------------
    // The manager of the parent group when it has an owner node or owner
    // modifier: the object that answers queries about the property and hears
    // of its changes. Null otherwise.
    PropertyManager* GetOwner() const;
    // Tells the manager of the parent group that what an update writes may
    // have changed: the value, the keys, the modifiers or the member.
    void NoteValueChange() const;
    // False without an owner.
    bool QueryOwner(PropertyQuery& query);
    void NotifyOwner();

    // ---- Names --------------------------------------------------------------
    const std::string& GetName() const { return m_details->m_name; }
    // A new name changes what look-ups by name find, so it counts as a
    // change of structure (PropertyManager::GetStructureCount).
    void SetName(const std::string& name);
    // A look-up by name compares this first and reads the name itself only
    // on a match, so it passes over properties without touching their
    // detail blocks. Equal hashes do not mean equal names.
    uint32_t GetNameHash() const { return m_nameHash; }
    static constexpr uint32_t HashName(std::string_view name)
    {
        uint32_t hash = 2166136261u;
        for (const char c : name)
            hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
        return hash;
    }
    void AddAlias(const std::string& name);
    bool HasAlias(const std::string& name) const;
    const std::vector<std::string>& GetAliases() const { return m_details->m_aliases; }
    const std::string& GetDefaultText() const { return m_details->m_defaultText; }

    // ---- Keyframes ----------------------------------------------------------
    Core::Keyframe* GetKeyframes() const { return m_keyframes.get(); }
    // Drops the current set and takes this one (or none). An engine envelope
    // bound to the dropped set keeps evaluating it until it is bound again.
    void SetKeyframes(Core::Keyframe* keyframes);
    // A fresh, empty set with a channel per channel of the property (keys hold
    // four values, so wider properties key their first four).
    bool CreateKeyframes(bool rotation);
    // The channels that keys can carry: those of both the property and its set.
    uint32_t GetNumKeyedChannels() const;

    // ---- Exposed parameter ----------------------------------------------------
    void SetExported(bool exported);
    bool IsExported() const { return m_details->m_isExported; }
    void BuildUniqueId();

    // ---- Copies ---------------------------------------------------------------
    // Values, default text, exposed settings, Art-Net, user range, flags and
    // editor state; no update, no notification.
    bool CopyTo(Property* destination);
    // Into a property of another node; the destination is updated and, when
    // notify is set, its node told.
    bool CopyToNodeProperty(PropertyManager* node, Property* destination, bool notify,
                            PropertyCopyContext* context);
    bool CopyToManagerProperty(PropertyManager* manager, Property* destination);
    // The value only (numbers without modifier clones) and the user range.
    bool CopyValueTo(PropertyManager* node, Property* destination, bool notify);
    // A new property of the same type named as this one, its default the
    // current value text, bound to no member; null for an unknown type.
    Property* Clone();

    // ---- Element --------------------------------------------------------------
    bool Save(SaveContext* saveContext);
    bool Load(LoadContext* loadContext);

    PropertyModifierManager& GetModifiers() { return m_modifiers; }
    const PropertyModifierManager& GetModifiers() const { return m_modifiers; }

    // Plain fields. Their meaning is described at the members below.
    PropertyGroup* GetParentGroup() const { return m_details->m_parentGroup; }
    void SetParentGroup(PropertyGroup* group) { m_details->m_parentGroup = group; }
    bool GetExpanded() const { return m_details->m_expanded; }
    void SetExpanded(bool expanded) { m_details->m_expanded = expanded; }
    bool ToggleExpanded() { return m_details->m_expanded = !m_details->m_expanded; }
    int32_t GetEditHeight() const { return m_details->m_editHeight; }
    void SetEditHeight(int32_t height) { m_details->m_editHeight = height; }
    uint32_t GetColour() const { return m_details->m_colour; }
    void SetColour(uint32_t colour) { m_details->m_colour = colour; }
    int32_t GetArtnetLocation() const { return m_details->m_artnetLocation; }
    void SetArtnetLocation(int32_t location) { m_details->m_artnetLocation = location; }
    bool GetLocked() const { return m_details->m_locked; }
    void SetLocked(bool locked) { m_details->m_locked = locked; }
    bool GetGroupVisible() const { return m_details->m_groupVisible; }
    void SetGroupVisible(bool visible) { m_details->m_groupVisible = visible; }
    const std::string& GetExposedName() const { return m_details->m_exposedName; }
    void SetExposedName(const std::string& name) { m_details->m_exposedName = name; }
    const std::string& GetExposedGroupName() const { return m_details->m_exposedGroupName; }
    void SetExposedGroupName(const std::string& name) { m_details->m_exposedGroupName = name; }
    const std::string& GetUniqueId() const { return m_details->m_uniqueId; }
    void SetUniqueId(const std::string& id) { m_details->m_uniqueId = id; }
    int32_t GetSortKey() const { return m_details->m_sortKey; }
    void SetSortKey(int32_t key) { m_details->m_sortKey = key; }
    int32_t GetDmxOffset() const { return m_details->m_dmxOffset; }
    void SetDmxOffset(int32_t offset) { m_details->m_dmxOffset = offset; }
    int32_t GetDmx16() const { return m_details->m_dmx16; }
    void SetDmx16(int32_t dmx16) { m_details->m_dmx16 = dmx16; }
    int32_t GetIsReadable() const { return m_details->m_isReadable; }
    void SetIsReadable(int32_t readable) { m_details->m_isReadable = readable ? 1 : 0; }
    bool GetRecordValues() const { return m_details->m_recordValues; }
    void SetRecordValues(bool record) { m_details->m_recordValues = record; }
    bool HasUserRange() const { return m_details->m_hasUserRange; }
    void SetHasUserRange(bool has) { m_details->m_hasUserRange = has; }
    float GetUserMin() const { return m_details->m_userMin; }
    float GetUserMax() const { return m_details->m_userMax; }
    void SetUserRange(float min, float max)
    {
        m_details->m_userMin = min;
        m_details->m_userMax = max;
    }
    bool GetLiveValue() const { return m_details->m_liveValue; }
    void SetLiveValue(bool live) { m_details->m_liveValue = live; }
    bool GetLoadedFromFile() const { return m_details->m_loadedFromFile; }
    void SetLoadedFromFile(bool loaded) { m_details->m_loadedFromFile = loaded; }

    // Peers that keep a document in step set it along with the value.
    void SetDefaultText(const std::string& text) { m_details->m_defaultText = text; }

protected:
    // Declared first, it fills the space left after the reference count and
    // lies in the line every update reads.
    uint32_t m_nameHash = HashName({});

    // What every update touches comes first; the rest lives in a block of
    // its own so that a frame's walk over many properties reads few lines.
    //
    // The property is the set's one owner: it alone creates, edits, replaces
    // and saves it. Engine envelopes bound to the property (BindEnvelope)
    // evaluate the same set at their own time and hold a share of it, only
    // so that what they read stays alive: the property may replace its set
    // (a load, a copy, a comms edit) or go before its node's engine node and
    // the engine copies made of it, and an envelope must never evaluate a
    // freed set. A non-owning pointer would need every replacement to reach
    // every envelope ever bound, copies included; the share needs nothing.
    std::shared_ptr<Core::Keyframe> m_keyframes;
    PropertyModifierManager m_modifiers;

private:
    void CopyExposedSettingsTo(Property* destination) const;
    void LoadExposedSettings(LoadContext* loadContext, const Core::XmlNode* element);
    void CopyDefaultTextTo(Property* destination) const;

    struct Details
    {
        PropertyGroup* m_parentGroup = nullptr;
        // A look-up by name and the binding of an engine envelope read the
        // fields up to the name together: they share its line.
        //
        // The DMX channel that drives the value over Art-Net; bit 31 marks a
        // 16-bit value.
        int32_t m_artnetLocation = kNoArtnetLocation;
        bool m_hasUserRange = false;
        float m_userMin = -1000.0f;
        float m_userMax = -1000.0f;
        std::string m_name;
        std::vector<std::string> m_aliases;
        // Editor state, read by the tree loader, not written.
        bool m_expanded = false;
        std::string m_defaultText;
        int32_t m_editHeight = 100;
        // The colour of the property's curves in the editor.
        uint32_t m_colour = 0xAAAAAAAAu;
        bool m_locked = false;
        // Shown on the group node that holds the property's node.
        bool m_groupVisible = false;
        std::string m_exposedName;
        std::string m_exposedGroupName;
        std::string m_uniqueId;
        int32_t m_sortKey = 0;
        int32_t m_dmxOffset = -1;
        int32_t m_dmx16 = 0;
        int32_t m_isReadable = 0;
        bool m_isExported = false;
        bool m_recordValues = false;
        bool m_liveValue = false;
        bool m_loadedFromFile = false;
    };

    std::unique_ptr<Details> m_details;

    // For compact files: the value text equals the default, or for a
    // one-channel number reads as the same number.
    bool HoldsDefault(const std::string& value) const;
    bool SaveKeyframes(SaveContext* saveContext) const;
    bool LoadKeyframes(LoadContext* loadContext, Core::XmlNode* element);
    std::string LoadedValue(LoadContext* loadContext, const std::string& raw) const;
};

} // namespace Halvenmark::FXBase
