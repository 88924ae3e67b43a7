#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/LightingTestNode.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Lighting Test": the project effect whose lookup and light passes the
// engine node runs on the G-buffer.
class FwdLightingTestNode : public FwdBaseModifier
{
public:
    static constexpr uint32_t kNodeColour = 0xAAEEEE;
    static constexpr const char* kTypeName = "Lighting Test";
    // The gradient editor's widget.
    static constexpr int32_t kWidgetGradient = 13;

    FwdLightingTestNode();
    ~FwdLightingTestNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

    Fwd::LightingTestNode& GetNode() { return m_node; }

private:
    FXBase::Resource* m_shader = nullptr;
    // Shown and stored only: the engine node has no use for it.
    float m_gradientTest[6] = {0.0f, 0.0f, 0.5f, 0.2f, 1.0f, 0.8f};
    Fwd::LightingTestNode m_node;
};

} // namespace Halvenmark::FwdFX
