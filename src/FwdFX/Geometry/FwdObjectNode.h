#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FXBase/Effect/LinePropertyGroup.h"
#include "FXBase/Effect/MaterialOverlay.h"
#include "FXBase/Loader/LoadGroupSource.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class PropertyGroup;
class Resource;
} // namespace Halvenmark::FXBase

namespace Halvenmark::FwdFX {

// "3D Object": shows one layer of an object resource. "Object" chooses the
// resource and "Layer Index" (1-based, animatable) the layer; the collapsed
// group "Lines" drives how the layer's edges are drawn; every
// sub-material of the shown layer gets a material overlay whose group sits
// under the collapsed group "Materials", so its values reach the engine
// node's overlay of the same index. Overlays are rebuilt when the layer's
// sub-materials change, carrying their values over by name.
class FwdObjectNode : public FwdBaseNode, public FXBase::LoadGroupSource
{
public:
    static constexpr const char* kAttributes = "Attributes";
    static constexpr const char* kLinesGroup = "Lines";
    static constexpr const char* kMaterialsGroup = "Materials";
    static constexpr const char* kObjectClassId = "54E76DCB-6A9D-4835-B70E-E8C0F8C47DDA";

    FwdObjectNode();
    ~FwdObjectNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    const char* GetNodeTypeName() const override { return "3D Object"; }
    // A stored overlay group of "Materials" read before the object's
    // sub-materials are known: its values wait in a group of that name in
    // "Materials" until the overlay of that name is made, which takes them
    // and replaces the group.
    FXBase::PropertyGroup* FindLoadGroup(FXBase::PropertyGroup* parent, const std::string& name) override;

    Fwd::ObjectNode& GetNode() { return m_node; }
    const std::vector<std::unique_ptr<FXBase::MaterialOverlay>>& GetOverlays() const { return m_overlays; }
    FXBase::PropertyGroup* GetMaterialsGroup() const { return m_materialsGroup; }
    const FXBase::LinePropertyGroup& GetLines() const { return m_lines; }

private:
    // The engine node shows the chosen resource's chosen layer, with an
    // overlay for each of its sub-materials.
    void ShowChosenLayer(Fwd::ObjectNode& node);
    // New overlays for the engine node's entries when their sub-materials
    // are not the ones the overlays stand for.
    void SyncOverlays(Fwd::ObjectNode& node);
    // The stored values for an overlay of that name: the group of the same
    // name, else the last whose name has the same key, compared without
    // case; null when none was read.
    const FXBase::MaterialPropertyGroup* FindStoredOverlay(const std::string& name) const;

    Fwd::ObjectNode m_node;
    FXBase::Resource* m_object = nullptr;
    float m_layerIndex = 1.0f;
    FXBase::LinePropertyGroup m_lines;
    FXBase::PropertyGroup* m_materialsGroup = nullptr;
    std::vector<std::unique_ptr<FXBase::MaterialOverlay>> m_overlays;
    // Overlay values read from the project, kept (and saved) until overlays
    // are made.
    std::vector<std::unique_ptr<FXBase::MaterialPropertyGroup>> m_storedOverlays;
};

} // namespace Halvenmark::FwdFX
