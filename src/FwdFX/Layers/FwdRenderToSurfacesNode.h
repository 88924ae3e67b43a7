#pragma once

#include <cstdint>

#include "Fwd/Layers/RenderToSurfacesNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Render To Surfaces": what its child cameras see, projected back onto the
// surfaces of the scene.
class FwdRenderToSurfacesNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::RenderToSurfacesNode>
{
public:
    FwdRenderToSurfacesNode();
    ~FwdRenderToSurfacesNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Render To Surfaces"; }

private:
    int32_t m_width = 1024;
    int32_t m_height = 1024;
    float m_backgroundColour[4] = {};
    int32_t m_passThrough = 0;
    int32_t m_use360Camera = 0;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
