/*
 * Declares the wrapper that pairs polygon settings in the document with an embedded engine node,
 * which UpdateEngineNode fills unless it is given another.
 */
#pragma once

#include <cstdint>

#include "Fwd/TextureGenerators/PolygonGeneratorNode.h"
#include "FwdFX/FwdBaseGeneratorNode.h"

namespace Halvenmark::FwdFX {

// The document side of "Polygon": its sides, turn, size and edge.
class FwdPolygonGeneratorNode : public FwdBaseGeneratorNode
{
public:
    static constexpr const char* kTypeName = "Polygon";

    FwdPolygonGeneratorNode();
    ~FwdPolygonGeneratorNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    // Points into this wrapper: never null, and valid only as long as the wrapper lives.
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    Fwd::PolygonGeneratorNode m_engine;

private:
    // These values repeat the constructor's default strings; change both together.
    float m_orientation = 0.0f;
    float m_scale = 1.0f;
    float m_softness = 0.5f;
    int32_t m_sides = 3;
    int32_t m_filled = 1;
};

} // namespace Halvenmark::FwdFX
