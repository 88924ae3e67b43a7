#pragma once

#include <cstdint>

#include "FXBase/Document/Effect.h"
#include "FXBase/Effect/MaterialPropertyGroup.h"

namespace Halvenmark::HalvenmarkResource {
class MaterialNode;
}

namespace Halvenmark::FXBase {

// A document node that holds a whole material and nothing else: geometry
// links it to take every material value from it. Its properties are the
// one material group "Material"; every edit reaches the engine material
// node's block at once.
class MaterialNode : public Effect
{
public:
    static constexpr const char* kGroupName = "Material";
    // The node-graph shape of material nodes.
    static constexpr int32_t kNodeShape = 13;

    MaterialNode();
    ~MaterialNode() override;

    bool Initialise() override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(PropertyQuery& query) override;
    void OnPropertyChanged(Property* property) override;
    virtual const char* GetNodeTypeName() const { return "Material"; }

    // The engine node whose block the properties drive, or null.
    virtual HalvenmarkResource::MaterialNode* GetEngineMaterialNode() { return nullptr; }

    MaterialPropertyGroup& GetMaterialGroup() { return m_material; }

protected:
    MaterialPropertyGroup m_material;
};

} // namespace Halvenmark::FXBase
