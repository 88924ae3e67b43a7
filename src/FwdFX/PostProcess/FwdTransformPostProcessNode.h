#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Warp/TransformPostEffectNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::FwdFX {

// The document side of the transform image effect: the blend and channel
// properties of image effects, alpha included by default, the wrap mode of
// each axis and the five transform values. It offers no effect of its own
// choosing: the engine node always runs its built-in effect.
class FwdTransformPostProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Transform Image";
    static constexpr int32_t kNodeShape = 7;

    FwdTransformPostProcessNode();
    ~FwdTransformPostProcessNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::TransformPostEffectNode& GetNode() { return m_node; }

private:
    Fwd::TransformPostEffectNode m_node;
    int32_t m_wrapModeX = Fwd::TransformPostEffectNode::kClamp;
    int32_t m_wrapModeY = Fwd::TransformPostEffectNode::kClamp;
    float m_positionX = 0.0f;
    float m_positionY = 0.0f;
    float m_rotation = 0.0f;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
};

} // namespace Halvenmark::FwdFX
