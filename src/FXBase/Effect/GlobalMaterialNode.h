#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Effect.h"

namespace Halvenmark::FXBase {

class PropertyGroup;

// One material name the global material node shows: the group shown for it
// and the same-named material groups of the layer's nodes that an edit of
// it reaches.
struct GlobalMaterialEntry
{
    // Shown on the global node while it is selected; null otherwise.
    Core::Ref<PropertyGroup> m_globalGroup;
    std::string m_name;
    // Not owned; m_linkedNodes[i] holds m_linkedGroups[i].
    std::vector<PropertyGroup*> m_linkedGroups;
    std::vector<Node*> m_linkedNodes;
    // The shown group's expand state, kept while the group is gone.
    uint8_t m_expanded = 0;
};

// A node with no engine node that edits every same-named material of its
// layer at once. While it is selected it gathers the material groups that
// the layer's object and imported-scene nodes keep under "Materials" (or
// "Shared Materials"), shows one group per material name (the part after
// the last "."), and copies every edit of a shown group into each group of
// that name.
class GlobalMaterialNode : public Effect
{
public:
    static constexpr const char* kMaterialsGroup = "Materials";
    static constexpr const char* kSharedMaterialsGroup = "Shared Materials";

    GlobalMaterialNode();
    ~GlobalMaterialNode() override;

    bool Initialise() override;
    void HandleEvent(Event* event) override;
    bool CopyTo(Node* destination, bool newGuid, bool copyLinks, PropertyCopyContext* context,
                bool withSubNodes) override;
    bool QueryProperty(PropertyQuery& query) override;
    void OnPropertyChanged(Property* property) override;
    virtual const char* GetNodeTypeName() const { return "Global Material Node"; }

    // Gathers the layer's material groups into entries and shows one copy
    // per material name, sorted by name without regard to case.
    void RebuildMaterialList();
    // Remembers each shown group's expand state, then drops the shown
    // groups and the links; the entries stay.
    void ClearMaterialGroups();
    // Every shown group's values, settings and keys into its linked groups,
    // each linked node told of each property.
    void PushGlobalValues();

    // The name a material group stands for: the part of its name after the
    // last "." (the whole name without one).
    static std::string MaterialNameOf(const std::string& groupName);

    const std::vector<std::unique_ptr<GlobalMaterialEntry>>& GetEntries() const { return m_entries; }

private:
    // The first entry of that exact name, or null.
    GlobalMaterialEntry* FindEntry(const std::string& name) const;
    // The group's copy, named after the material, with the expand state.
    static Core::Ref<PropertyGroup> CopyGroup(PropertyGroup& group, const std::string& name, bool expanded);
    // The changed property into each same-named property of the entry's
    // linked groups, each linked node told.
    void CopyToLinked(GlobalMaterialEntry& entry, Property& property);

    std::vector<std::unique_ptr<GlobalMaterialEntry>> m_entries;
};

} // namespace Halvenmark::FXBase
