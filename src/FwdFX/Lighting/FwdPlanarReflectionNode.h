/*
 * Holds the property values of a planar reflection, with the overrides that pass them to the
 * engine node and answer the editor's queries about them.
 */
#pragma once

#include <cstdint>

#include "Fwd/Cameras/PlanarReflectionNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Planar Reflection": a mirror across the node's XZ plane.
class FwdPlanarReflectionNode : public FwdEngineWrapper<FwdBaseNode, Fwd::PlanarReflectionNode>
{
public:
    static constexpr uint32_t kNodeColour = 0xF5F5F5;

    FwdPlanarReflectionNode();
    ~FwdPlanarReflectionNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Planar Reflection"; }

private:
    // These initialisers repeat the default strings the constructor registers, 0.9f here and "0.9"
    // there, so the two have to change together.
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_reflectionBlendAmount = 0.9f;
    int32_t m_width = 1024;
    int32_t m_height = 1024;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
