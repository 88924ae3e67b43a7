#pragma once

#include <cstdint>

#include "Fwd/Interactive/HotZoneNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FwdFX {

// "Hot Zone": which of its zones holds one of its test points, shown as
// two read-only values that other properties can follow.
class FwdHotZoneNode : public FwdEngineWrapper<FwdBaseNode, Fwd::HotZoneNode>
{
public:
    // The node colour of the interactive nodes.
    static constexpr uint32_t kInteractiveColour = 16755370;

    FwdHotZoneNode();
    ~FwdHotZoneNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void HandleEvent(FXBase::Event* event) override;
    bool IsValid() const override;
    const char* GetNodeTypeName() const override { return "Hot Zone"; }

private:
    float m_currentHitZone = 0.0f;
    float m_anyZoneHit = 0.0f;
    int32_t m_shape = 0;
};

} // namespace Halvenmark::FwdFX
