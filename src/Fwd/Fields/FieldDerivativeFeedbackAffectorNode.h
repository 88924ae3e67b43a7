#pragma once

#include <cstdint>

#include "D3D11/RenderTargetCache.h"
#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

class BaseShader;

// Makes a 2D field's colour structures push its flow: each iteration keeps
// a tenth of the velocity and adds the gradient of the colour's brightness
// times "Amount", weighted by how bright the cell is (dim cells push the
// other way). 3D fields are left alone.
class FieldDerivativeFeedbackAffectorNode : public FieldAffectorNode
{
public:
    static constexpr const char* kShaderName = "FieldDerivativeFeedbackShader";
    static constexpr int32_t kMaxIterations = 64;

    FieldDerivativeFeedbackAffectorNode();
    ~FieldDerivativeFeedbackAffectorNode() override;

    // Zeroes the counter.
    void ResetState() override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field, D3D11::RenderTargetLease& velocity,
                  bool isLevelSet) override;
    void Affect3D(RenderContext&, D3D11::VolumeTextureLease&, D3D11::VolumeTextureLease&, bool) override {}

    Scenegraph::Envelope m_amount{"Amount", 0.0f};
    // Iterations a step, brought into 1..kMaxIterations and stored back by
    // each step.
    int32_t m_iterations = 1;
    // Iterations run since the last reset.
    int32_t m_counter = 0;
    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;
};

} // namespace Halvenmark::Fwd
