#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/TreeNode/TreeNode.h"

namespace Halvenmark::FXBase {

class LoadContext;
class Node;
class Property;
class PropertyGroup;
class PropertyModifier;
class PropertyNumber;
class Resource;
class SaveContext;
struct PropertyQuery;

// The holder of named property groups. Node constructors declare their
// properties through it, one call each; each frame UpdateEnvelopes brings
// every property up to date and writes it into its member.
class PropertyManager : public TreeNode
{
public:
    PropertyManager() = default;
    ~PropertyManager() override;

    PropertyManager(const PropertyManager&) = delete;
    PropertyManager& operator=(const PropertyManager&) = delete;

    int32_t GetTreeNodeType() const override { return kTreeNodePropertyManager; }
    void Iterate(TreeNodeIterator* iterator) override;
    // Base answer: kind 4 only, from the property type.
    virtual bool QueryProperty(PropertyQuery& query);
    virtual void OnPropertyChanged(Property* property);

    // The owner node's name and guid text, which exposed properties are named
    // after; empty here, the node class answers its own.
    virtual std::string GetOwnerNodeName() const { return {}; }
    virtual std::string GetOwnerNodeGuid() const { return {}; }

    Node* GetOwnerNode() const { return m_ownerNode; }
    void SetOwnerNode(Node* node) { m_ownerNode = node; }
    PropertyModifier* GetOwnerModifier() const { return m_ownerModifier; }
    void SetOwnerModifier(PropertyModifier* modifier) { m_ownerModifier = modifier; }
    bool HasOwner() const { return m_ownerNode || m_ownerModifier; }

    // ---- Declaration ----------------------------------------------------------
    Property* AddIntProperty(const std::string& group, const std::string& name, const std::string& defaultText,
                             int32_t* target);
    Property* AddFloatProperty(const std::string& group, const std::string& name, const std::string& defaultText,
                               float* target);
    Property* AddStringProperty(const std::string& group, const std::string& name, const std::string& defaultText,
                                std::string* target);
    Property* AddResourceProperty(const std::string& group, const std::string& name, const std::string& defaultText,
                                  Resource** target);
    Property* AddIntPropertyToSubGroup(const std::string& group, const std::string& subGroup, const std::string& name,
                                       const std::string& defaultText, int32_t* target);
    Property* AddFloatPropertyToSubGroup(const std::string& group, const std::string& subGroup,
                                         const std::string& name, const std::string& defaultText, float* target);
    Property* AddStringPropertyToSubGroup(const std::string& group, const std::string& subGroup,
                                          const std::string& name, const std::string& defaultText,
                                          std::string* target);
    Property* AddResourcePropertyToSubGroup(const std::string& group, const std::string& subGroup,
                                            const std::string& name, const std::string& defaultText,
                                            Resource** target);
    Property* AddUnboundIntProperty(const std::string& group, const std::string& name);

    bool AddPropertyToGroup(const std::string& group, Property* property);
    bool AddPropertyToSubGroup(const std::string& group, const std::string& subGroup, Property* property);
    void AddPropertyAlias(const std::string& group, const std::string& name, const std::string& legacyName);
    void AddGroupAlias(const std::string& group, const std::string& legacyName);
    void SetPropertyRange(const std::string& group, const std::string& name, float min, float max);

    // ---- Groups ---------------------------------------------------------------
    bool AddGroup(PropertyGroup* group);
    // A new empty group of that name, added; the manager holds its only
    // reference.
    PropertyGroup* AddNewGroup(const std::string& name);
    bool RemoveGroup(PropertyGroup* group);
    bool RemoveAndReleaseGroup(PropertyGroup* group);
    void RemoveAllGroups();
    int32_t GetNumGroups() const { return static_cast<int32_t>(m_groups.size()); }
    // Null, with a report, for an index outside the list.
    PropertyGroup* GetGroup(int32_t index) const;

    PropertyGroup* FindGroupByString(const std::string& name) const;
    // A null name finds the first group with an empty name.
    PropertyGroup* FindGroup(const char* name) const;
    PropertyGroup* FindGroupByAlias(const std::string& name) const;
    Property* FindPropertyByString(const std::string& group, const std::string& name) const;
    Property* FindProperty(const char* group, const char* name) const;

    void CollectProperties(std::vector<Property*>& list) const;
    // Time in hundredths of a second on the owner's local timeline.
    void UpdateEnvelopes(float time, float deltaTime);
    // Every change to the groups or properties under any manager or group
    // counts here (additions, removals and renames); a manager collects its
    // update list again once the count has moved. While the count stays,
    // every look-up by group and property name answers as it did, and every
    // property found is still in its group.
    static void NoteStructureChange();
    static uint64_t GetStructureCount();
    // What some property's update writes may have changed (its value, keys,
    // modifiers or member): the next update walks every property again.
    void InvalidateUpdatePlan()
    {
        m_planValid = false;
        m_quietWalks = 0;
        m_heardChange = true;
    }
    void ClearHeldValues();

    bool Save(SaveContext* saveContext);
    bool Load(LoadContext* loadContext);

private:
    PropertyGroup* TakeGroup(const std::string& name);
    void CollectUpdateList();
    // The update of every property from list position start on.
    void UpdateFrom(size_t start, float time);
    void BuildUpdatePlan();
    void RunUpdatePlan(float time);

    std::vector<Core::Ref<PropertyGroup>> m_groups;
    // The properties of every group, in the order the groups update them,
    // so that a frame reaches them without walking the groups, and the
    // structure count it was collected at.
    std::vector<Property*> m_updateList;
    uint64_t m_updateListGeneration = UINT64_MAX;
    // The first few of the list, kept here too: a frame asks for them
    // before the list's own block has arrived. Only a hint: never read for
    // anything but that request.
    static constexpr size_t kUpdateHeadSize = 8;
    Property* m_updateHead[kUpdateHeadSize] = {};
    Node* m_ownerNode = nullptr;
    PropertyModifier* m_ownerModifier = nullptr;

    // The update as it stands while nothing changes, in list order: most
    // properties only write the same channel values into their members
    // every frame, and a frame then writes those values from here without
    // reaching each property; the rest (keys, modifiers, resources, text)
    // are updated as properties. Any change to what a property writes, or
    // to the structure, sends the updates through every property again; the
    // plan is made again after a few walks without changes, so that a node
    // being loaded or edited does not pay for plans it never uses.
    struct PlannedStep
    {
        enum Kind : uint32_t
        {
            kFloat,
            kInt,
            kProperty,
        };
        // The member's slot, or the property to update.
        void* target;
        // The float's or integer's bits, or the property's list position.
        uint32_t value;
        Kind kind;
    };
    std::vector<PlannedStep> m_plan;
    static constexpr uint32_t kQuietWalksBeforePlan = 2;
    uint64_t m_planGeneration = UINT64_MAX;
    bool m_planValid = false;
    // Walks in a row, the last one included, during and between which
    // nothing changed.
    uint32_t m_quietWalks = 0;
    bool m_heardChange = false;
};

} // namespace Halvenmark::FXBase
