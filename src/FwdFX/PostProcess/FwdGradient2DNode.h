#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Generators/Gradient2DNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side of "Gradient 2D": the gradient's kind, where it is
// applied, its ramps' timing, ranges, colours and distortion, and the
// effect that replaces the built-in one. The colours are copied every frame
// so their keyframes act.
class FwdGradient2DNode : public FwdEngineWrapper<FwdBaseNode, Fwd::Gradient2DNode>
{
public:
    static constexpr const char* kTypeName = "Gradient 2D";
    static constexpr int32_t kNodeShape = 6;

    FwdGradient2DNode();
    ~FwdGradient2DNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    void CopyColours(Fwd::Gradient2DNode& engine);

    FXBase::Resource* m_shaderResource = nullptr;
    int32_t m_mode = 0;
    int32_t m_applyMode = 0;
    int32_t m_visible = 1;
    int32_t m_transitionMode = 0;
    float m_transitionTime = 10.0f;
    float m_transitionBlendDuration = 2.0f;
    float m_alpha = 1.0f;
    float m_innerRange = 0.0f;
    float m_outerRange = 1.0f;
    float m_falloffPower = 1.0f;
    float m_colour0[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_colour1[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_distortionAmount = 0.0f;
    float m_distortionScale = 5.0f;
};

} // namespace Halvenmark::FwdFX
