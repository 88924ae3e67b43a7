#pragma once

#include <cstdint>

#include "FwdFX/FwdBaseModifier.h"
#include "Resource/TransformFromVertexNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Transform From Vertex": its children ride on a vertex or polygon of a
// layer of the chosen object.
class FwdTransformFromVertexNode : public FwdBaseModifier
{
public:
    // The "Layer Index" list when the object gives no layers.
    static constexpr int32_t kUnnamedLayerItems = 64;

    FwdTransformFromVertexNode();
    ~FwdTransformFromVertexNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Transform From Vertex"; }

    HalvenmarkResource::TransformFromVertexNode& GetNode() { return m_node; }

private:
    void AnswerLayerList(FXBase::PropertyQuery& query) const;

    HalvenmarkResource::TransformFromVertexNode m_node;
    FXBase::Resource* m_object = nullptr;
    int32_t m_layerIndex = 1;
    int32_t m_vertex = 0;
    int32_t m_targetVertex = 1;
    int32_t m_mode = 0;
    int32_t m_flipDirection = 0;
};

} // namespace Halvenmark::FwdFX
