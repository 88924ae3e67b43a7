#pragma once

#include <cstdint>

#include "Fwd/Gameplay/GameplayRendererNode.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FwdFX {

// "Gameplay Renderer": the document side of the node through which gameplay
// code draws debug shapes, lines and screen text.
class FwdGameplayRendererNode : public FwdBaseModifier
{
public:
    static constexpr uint32_t kNodeColour = 0xF5F5F5;
    static constexpr const char* kTypeName = "Gameplay Renderer";

    FwdGameplayRendererNode();
    ~FwdGameplayRendererNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void Update(const FXBase::UpdateContext& context) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

    Fwd::GameplayRendererNode& GetNode() { return m_node; }

private:
    int32_t m_debugRendering = 1;
    Fwd::GameplayRendererNode m_node;
};

} // namespace Halvenmark::FwdFX
