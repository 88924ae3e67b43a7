#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "FXBase/TreeNode/TreeNode.h"

namespace Halvenmark::FXBase {

class LoadContext;
class Property;
class PropertyCopyContext;
class PropertyManager;
class Resource;
class SaveContext;

// A named group of properties and sub-groups. The group holds one reference
// on each property and sub-group; a property handed to AddProperty gives the
// group its creator's reference.
class PropertyGroup : public TreeNode, public Core::RefCounter
{
public:
    PropertyGroup() = default;
    explicit PropertyGroup(const std::string& name) : m_name(name) {}
    ~PropertyGroup() override;

    int32_t GetTreeNodeType() const override { return kTreeNodePropertyManager; }
    void Iterate(TreeNodeIterator* iterator) override;

    const std::string& GetName() const { return m_name; }
    // A new name changes what look-ups by name find, so it counts as a
    // change of structure (PropertyManager::GetStructureCount).
    void SetName(const std::string& name);
    bool GetExpanded() const { return m_expanded; }
    void SetExpanded(bool expanded) { m_expanded = expanded; }
    bool ToggleExpanded() { return m_expanded = !m_expanded; }
    bool GetAuxFlag() const { return m_auxFlag; }
    void SetAuxFlag(bool flag) { m_auxFlag = flag; }
    PropertyManager* GetOwner() const { return m_owner; }
    PropertyGroup* GetParent() const { return m_parent; }
    void SetParent(PropertyGroup* parent) { m_parent = parent; }
    // The owner of this group and, when recursive, of every group below it.
    void SetOwner(PropertyManager* owner, bool recursive);

    bool AddProperty(Property* property);
    Property* AddIntProperty(const std::string& name, const std::string& defaultText, int32_t* target);
    Property* AddFloatProperty(const std::string& name, const std::string& defaultText, float* target);
    Property* AddStringProperty(const std::string& name, const std::string& defaultText, std::string* target);
    Property* AddResourceProperty(const std::string& name, const std::string& defaultText, Resource** target);
    bool RemoveProperty(Property* property);
    bool RemoveAndReleaseProperty(Property* property);

    bool AddSubGroup(PropertyGroup* group);
    // A new empty sub-group of that name, added; this group holds its only
    // reference.
    PropertyGroup* AddNewSubGroup(const std::string& name);
    bool RemoveSubGroup(PropertyGroup* group);
    bool RemoveAndReleaseSubGroup(PropertyGroup* group);
    void RemoveAll(bool clearLinks);

    int32_t GetNumProperties() const { return static_cast<int32_t>(m_properties.size()); }
    // Null, with a report, for an index outside the list.
    Property* GetProperty(int32_t index) const;
    int32_t GetNumGroups() const { return static_cast<int32_t>(m_subGroups.size()); }
    PropertyGroup* GetSubGroup(int32_t index) const;

    // Properties and sub-groups of this group only.
    Property* FindPropertyByString(const std::string& name) const;
    Property* FindProperty(const char* name) const;
    Property* FindPropertyByAlias(const std::string& name) const;
    PropertyGroup* FindSubGroupByString(const std::string& name) const;
    PropertyGroup* FindSubGroup(const char* name) const;
    PropertyGroup* FindSubGroupByAlias(const std::string& name) const;

    void AddAlias(const std::string& name);
    bool HasAlias(const std::string& name) const;

    void UpdateEnvelopes(float time, float deltaTime);
    void CollectProperties(std::vector<Property*>& list) const;
    void ClearHeldValues();

    // ---- Copies ---------------------------------------------------------------
    // A group of the same name with a clone of each property; no sub-groups,
    // aliases or flags.
    PropertyGroup* Clone();
    bool CopyPropertiesTo(PropertyGroup* destination);
    bool CopyPropertiesToNodeGroup(PropertyManager* node, PropertyGroup* destination);
    bool CopyToNode(PropertyManager* source, PropertyManager* destination, bool notify,
                    PropertyCopyContext* context);
    bool CopyToGroupByPosition(PropertyGroup* destination, PropertyManager* source, PropertyManager* node,
                               bool notify, PropertyCopyContext* context);
    bool CopyToNodeByName(PropertyGroup* destination, PropertyManager* source, PropertyManager* node, bool notify,
                          PropertyCopyContext* context);
    bool CopyToManager(PropertyManager* source, PropertyManager* destination);
    bool CopyToManagerGroupByPosition(PropertyGroup* destination, PropertyManager* source,
                                      PropertyManager* manager);
    bool CopyValuesTo(PropertyManager* node, PropertyGroup* destination);

    bool Save(SaveContext* saveContext);
    bool Load(LoadContext* loadContext);

private:
    std::string m_name;
    std::vector<std::string> m_aliases;
    std::vector<Core::Ref<PropertyGroup>> m_subGroups;
    std::vector<Core::Ref<Property>> m_properties;
    bool m_expanded = true;
    // Node classes may clear it; copies carry it; it is not written.
    bool m_auxFlag = true;
    PropertyManager* m_owner = nullptr;
    PropertyGroup* m_parent = nullptr;
};

} // namespace Halvenmark::FXBase
