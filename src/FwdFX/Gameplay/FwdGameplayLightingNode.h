#pragma once

#include <cstdint>

#include "Fwd/Gameplay/GameplayLightingNode.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Gameplay Light Baker": the document side of the light baker. It writes
// the bake settings into its engine node, offers the restart, save and clear
// buttons, and keeps the baked probes as a node-generated resource, which
// loads into the engine node when assigned.
class FwdGameplayLightingNode : public FwdBaseModifier
{
public:
    static constexpr uint32_t kNodeColour = 0x808080;
    static constexpr const char* kTypeName = "Gameplay Light Baker";
    static constexpr const char* kResources = "Resources";
    static constexpr const char* kProbeExtension = ".probe";
    static constexpr const char* kLightmapExtension = ".dds";
    static constexpr const char* kGeometryExtension = ".hob";
    static constexpr uint32_t kMaxLightmapSide = 4096;
    // Sides below this would leave the atlas without room for one border.
    static constexpr uint32_t kMinLightmapSide = 4;

    FwdGameplayLightingNode();
    ~FwdGameplayLightingNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void HandleEvent(FXBase::Event* event) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

    Fwd::GameplayLightingNode& GetNode() { return m_node; }

    // A side as the bake takes it: the value read as unsigned (so negative
    // values are large), at most 4096 and at least 4.
    static uint32_t LightmapSide(int32_t value);
    // The probe data file of this node: its name and identifier, reduced to
    // safe characters, with the probe extension.
    std::string ProbeFileName();

    // The "Save Baked Data" and "Clear Baked Data" buttons.
    void SaveBakedData();
    void ClearBakedData();

private:
    Fwd::GameplayLightingNode& Target(Scenegraph::BaseNode* given);
    void SaveProbes();
    void SaveLightmap();
    void SaveGeometry();
    // The project path of this node's file with the extension.
    std::string OutputPath(const char* extension);
    // Lets an assigned resource go unless its file is `path`; true when it
    // stays assigned.
    bool KeepsFile(FXBase::Resource* assigned, const char* property, const std::string& path);
    void SetResourceValue(const char* name, int32_t id);

    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_octreeShader = nullptr;
    int32_t m_visualiseResults = 0;
    int32_t m_bakeActive = 1;
    int32_t m_lightmapWidth = 2048;
    int32_t m_lightmapHeight = 2048;
    FXBase::Resource* m_bakedProbes = nullptr;
    FXBase::Resource* m_bakedLevelGeometry = nullptr;
    FXBase::Resource* m_bakedLightmap = nullptr;
    Fwd::GameplayLightingNode m_node;
};

} // namespace Halvenmark::FwdFX
