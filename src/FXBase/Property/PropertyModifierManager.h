#pragma once

#include <cstdint>
#include <vector>

#include "FXBase/TreeNode/TreeNode.h"

namespace Halvenmark::FXBase {

class LoadContext;
class Property;
class PropertyModifier;
class SaveContext;
struct UpdateContext;

// The ordered modifiers of one property. The list owns them.
class PropertyModifierManager : public TreeNode
{
public:
    explicit PropertyModifierManager(Property* owner = nullptr) : m_owner(owner) {}
    ~PropertyModifierManager() override;

    PropertyModifierManager(const PropertyModifierManager&) = delete;
    PropertyModifierManager& operator=(const PropertyModifierManager&) = delete;

    int32_t GetTreeNodeType() const override { return kTreeNodePropertyModifierManager; }
    void Iterate(TreeNodeIterator* iterator) override;

    int32_t GetNumModifiers() const { return static_cast<int32_t>(m_modifiers.size()); }
    // Null, with a report, for an index outside the list.
    PropertyModifier* GetModifier(int32_t index) const;
    bool HasModifiers() const { return !m_modifiers.empty(); }

    bool AddModifier(PropertyModifier* modifier);
    bool RemoveModifier(PropertyModifier* modifier);
    bool RemoveAndDeleteModifier(PropertyModifier* modifier);
    void DeleteAllModifiers();
    // Places the modifier right before or after the reference.
    bool MoveModifier(PropertyModifier* modifier, PropertyModifier* reference, bool before);
    // Every modifier in order, whatever its channel mask.
    float ApplyAll(const UpdateContext& context, float value);

    Property* GetOwner() const { return m_owner; }
    void SetOwner(Property* owner) { m_owner = owner; }

    bool Save(SaveContext* saveContext);
    bool Load(LoadContext* loadContext);

private:
    std::vector<PropertyModifier*> m_modifiers;
    void NoteOwnerChange() const;

    Property* m_owner = nullptr;
};

} // namespace Halvenmark::FXBase
