/*
 * Runs a value through one property's modifiers in list order, and manages which modifiers are in
 * the list, their order and their lifetime. AddModifier takes a modifier over and points it back
 * at this manager, while RemoveModifier unlinks it and leaves it to the caller. Adding, removing
 * and clearing end in NoteOwnerChange, which passes the news to the owning property if there is
 * one. Load sends finished modifiers through that same AddModifier path.
 */
#include "FXBase/Property/PropertyModifierManager.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "Core/Xml/XmlNode.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyModifier.h"

namespace Halvenmark::FXBase {

PropertyModifierManager::~PropertyModifierManager()
{
    // The owner is going: nobody to tell.
    m_owner = nullptr;
    DeleteAllModifiers();
}

void PropertyModifierManager::NoteOwnerChange() const
{
    // What the owner's update writes follows its modifiers.
    if (m_owner)
        m_owner->NoteValueChange();
}

// Visits the manager before its modifiers, so an iterator meets the parent first and then the
// children in list order.
void PropertyModifierManager::Iterate(TreeNodeIterator* iterator)
{
    HM_ASSERT(iterator != 0) << "invalid iterator";
    if (!iterator)
        return;
    iterator->Visit(this);
    for (PropertyModifier* modifier : m_modifiers)
        modifier->Iterate(iterator);
}

PropertyModifier* PropertyModifierManager::GetModifier(int32_t index) const
{
    if (index < 0 || index >= GetNumModifiers())
    {
        HM_REPORT(Core::Assert, "index < GetNumModifiers()") << "index out of bounds";
        return nullptr;
    }
    return m_modifiers[index];
}

bool PropertyModifierManager::AddModifier(PropertyModifier* modifier)
{
    if (!modifier)
    {
        HM_ERROR() << "invalid modifier";
        return false;
    }
    // From here the list owns the modifier and will delete it. Duplicates are not looked for, so
    // the caller must add a modifier only once.
    m_modifiers.push_back(modifier);
    modifier->SetManager(this);
    NoteOwnerChange();
    return true;
}

// Gives ownership back: the modifier stays alive with its manager cleared, and the caller must
// delete it or add it elsewhere. Null or an unlisted modifier answers false and changes nothing.
bool PropertyModifierManager::RemoveModifier(PropertyModifier* modifier)
{
    const auto found = std::find(m_modifiers.begin(), m_modifiers.end(), modifier);
    if (found == m_modifiers.end())
        return false;
    m_modifiers.erase(found);
    modifier->SetManager(nullptr);
    NoteOwnerChange();
    return true;
}

bool PropertyModifierManager::RemoveAndDeleteModifier(PropertyModifier* modifier)
{
    // Deletes only what was really in this list, so a pointer owned elsewhere is left alone.
    if (!RemoveModifier(modifier))
        return false;
    delete modifier;
    return true;
}

void PropertyModifierManager::DeleteAllModifiers()
{
    std::vector<PropertyModifier*> modifiers;
    // The member list is emptied before the first delete, so code reached from a modifier's
    // destructor finds no entry that is already freed.
    modifiers.swap(m_modifiers);
    for (PropertyModifier* modifier : modifiers)
        delete modifier;
    if (!modifiers.empty())
        NoteOwnerChange();
}

bool PropertyModifierManager::MoveModifier(PropertyModifier* modifier, PropertyModifier* reference, bool before)
{
    if (!modifier || !reference)
    {
        HM_ERROR() << "invalid param";
        return false;
    }
    // Both must be in this list: a moved modifier that is not would be owned
    // twice, and one whose reference is missing would drop out of the list.
    const auto listed = [this](const PropertyModifier* item) {
        return std::find(m_modifiers.begin(), m_modifiers.end(), item) != m_modifiers.end();
    };
    if (!listed(modifier) || !listed(reference))
        return false;
    // Builds the new order beside the old one and swaps it in at the end. With modifiers 1, 2, 3,
    // moving 3 before 1 gives 3, 1, 2, and moving 3 after 1 gives 1, 3, 2.
    std::vector<PropertyModifier*> order;
    order.reserve(m_modifiers.size());
    for (PropertyModifier* item : m_modifiers)
    {
        if (item == modifier)
            continue;
        if (item == reference && before)
            order.push_back(modifier);
        order.push_back(item);
        if (item == reference && !before)
            order.push_back(modifier);
    }
    m_modifiers.swap(order);
    return true;
}

float PropertyModifierManager::ApplyAll(const UpdateContext& context, float value)
{
    // Each result feeds the next modifier, so order matters: doubling and then adding 1 turns 3
    // into 7, the reverse gives 8. An empty list returns the value as it came.
    for (PropertyModifier* modifier : m_modifiers)
        value = modifier->Apply(context, value);
    return value;
}

bool PropertyModifierManager::Save(SaveContext* saveContext)
{
    return SaveContext::SaveList(saveContext, "\t\t\t\t\t\t<PropertyModifierManager>\n", {},
                                 "\t\t\t\t\t\t</PropertyModifierManager>\n",
                                 SavedItems{m_modifiers, "propertyModifier"});
}

bool PropertyModifierManager::Load(LoadContext* loadContext)
{
    Core::XmlNode* element = LoadContext::ElementOf(loadContext);
    if (!element)
        return false;
    return loadContext->ReadList(element, {"PropertyModifier"}, [&](Core::XmlNode*) {
        PropertyModifier* modifier = loadContext->CreatePropertyModifierFromNode();
        if (!modifier)
        {
            HM_ERROR() << "unable to create propertyModifier";
            return false;
        }
        // Until AddModifier runs, nothing else owns the new modifier, so each failure below has to
        // delete it here.
        if (!modifier->Load(loadContext))
        {
            HM_ERROR() << "unable to load propertyModifier";
            delete modifier;
            return false;
        }
        if (!modifier->Initialise())
        {
            HM_ERROR() << "unable to create propertyModifier";
            delete modifier;
            return false;
        }
        AddModifier(modifier);
        return true;
    });
}

} // namespace Halvenmark::FXBase
