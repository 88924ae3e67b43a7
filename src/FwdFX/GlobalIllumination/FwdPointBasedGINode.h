#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/PointBasedGINode.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Point Based GI": the document side of the node that adds one bounce of
// light gathered from a point cache to a deferred layer's lighting. Reset
// and out-of-range events reach the engine node through the base.
class FwdPointBasedGINode : public FwdBaseModifier
{
public:
    static constexpr uint32_t kNodeColour = 0xAAEEEE;
    static constexpr const char* kTypeName = "Point Based GI";
    // The engine class has no prime of its own: any scene-graph node is of
    // its code.
    static constexpr uint32_t kEngineCode = 1;

    FwdPointBasedGINode();
    ~FwdPointBasedGINode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

    Fwd::PointBasedGINode& GetNode() { return m_node; }

private:
    FXBase::Resource* m_shader = nullptr;
    int32_t m_debugRenderLevel = 0;
    int32_t m_showDebug = 0;
    int32_t m_tileSize = 32;
    float m_maxSampleDistance = 1.0f;
    float m_pointDensity = 1.0f;
    Fwd::PointBasedGINode m_node;
};

} // namespace Halvenmark::FwdFX
