#pragma once

#include <cstdint>

#include "D3D11/RenderTargetCache.h"
#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

class BaseShader;

// Blends the output field with the field of the frame before, for trails.
// A 2D field blends with the input the node had the frame before; a 3D
// field with a copy of the node's own output, so trails build up over many
// frames. A 3D distance field lets shapes arrive at once and recede by the
// time step x (1 - "Feedback Amount") a frame. Works on the output copy
// only.
class FieldFeedbackNode : public FieldAffectorNode
{
public:
    static constexpr const char* kShaderName = "FieldFeedbackShader";
    static constexpr const char* kProfileLabel = "FeedbackField3D";
    // What a distance field blends with when nothing is kept: a growth no
    // distance reaches, so the field passes unchanged.
    static constexpr float kNoPreviousDistance = 10000000.0f;

    FieldFeedbackNode();
    ~FieldFeedbackNode() override;

    // Gives both kept fields back to the cache.
    void ResetState() override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field, D3D11::RenderTargetLease& velocity,
                  bool isLevelSet) override;
    void Affect3D(RenderContext& ctx, D3D11::VolumeTextureLease& field, D3D11::VolumeTextureLease& velocity,
                  bool isLevelSet) override;
    bool AffectsOutputOnly() const override { return true; }
    void BindParameters(RenderContext& ctx, bool isLevelSet);
    // "FEEDBACKAMOUNT" as BindParameters binds it.
    float FeedbackAmountFor(const RenderContext& ctx, bool isLevelSet) const;

    Scenegraph::Envelope m_feedbackAmount{"Feedback Amount", 0.0f};
    D3D11::RenderTargetLease m_previousTarget2D;
    D3D11::VolumeTextureLease m_previousVolume;
    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;

private:
    BaseShader* Shader();
};

} // namespace Halvenmark::Fwd
