#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"

namespace Halvenmark::Fwd {

// Star-like light streaks from the bright parts of a layer's image: the
// image is thresholded at half size, smeared along each direction by
// twelve repeated fifteen-tap directional blurs, the streaks of all
// directions are added up and the sum is composited over the input.
class StreaksPostProcessNode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "StreaksPostProcessShader";
    static constexpr int32_t kPassesPerDirection = 12;
    // More directions than this add nothing a user could see and only
    // multiply the passes; the count is clamped here before it is
    // truncated, which also keeps huge values defined.
    static constexpr int32_t kMaxDirections = 360;

    StreaksPostProcessNode();
    ~StreaksPostProcessNode() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Active", "Blend Amount", then the six of the streaks.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // The number of directions "Num Streak Angles" gives: truncated, at
    // least 1, at most kMaxDirections.
    static int32_t DirectionCount(float angles);
    // "STREAKDIRECTION" of direction k on a half-size image of w x h.
    static Core::Vector2 StreakDirection(int32_t k, float angleOffset, float angleStep, float length, uint32_t w,
                                         uint32_t h);

    Scenegraph::Envelope m_streakLength{"Streak Length", 0.0f};
    Scenegraph::Envelope m_intensity{"Intensity", 0.0f};
    Scenegraph::Envelope m_threshold{"Threshold", 0.0f};
    Scenegraph::Envelope m_numStreakAngles{"Num Streak Angles", 0.0f};
    Scenegraph::Envelope m_angleOffset{"Angle Offset", 0.0f};
    Scenegraph::Envelope m_angleStep{"Angle Step", 0.0f};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
