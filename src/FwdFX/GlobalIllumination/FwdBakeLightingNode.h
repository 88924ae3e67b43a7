/*
 * Declares the document-side wrapper for light baking, which owns an engine node and fills either
 * that one or a node handed to UpdateEngineNode.
 */
#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/BakeLightingNode.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FwdFX {

// "Bake Lighting": the group that bakes its children's lighting into
// textures or per-index colours.
class FwdBakeLightingNode : public FwdBaseModifier
{
public:
    static constexpr uint32_t kNodeColour = 0xAAEEEE;
    // The name given to a new node differs from the type name that GetNodeTypeName returns, so the
    // two constants are not interchangeable.
    static constexpr const char* kNodeName = "Bake Lighting";
    static constexpr const char* kTypeName = "Render To Texture";

    FwdBakeLightingNode();
    ~FwdBakeLightingNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

    Fwd::BakeLightingNode& GetNode() { return m_node; }

private:
    // 0 bakes to textures, 1 to vertex colours. The initialisers here repeat the default strings
    // in the constructor.
    int32_t m_bakeTarget = 0;
    int32_t m_showRenderedTexture = 0;
    int32_t m_width = 1024;
    int32_t m_height = 1024;
    int32_t m_samplesPerVertex = 1;
    float m_sampleSpreadArea = 0.005f;
    int32_t m_passThrough = 0;
    float m_continuousBaking = 1.0f;
    Fwd::BakeLightingNode m_node;
};

} // namespace Halvenmark::FwdFX
