#pragma once

#include <cstdint>

#include "D3D11/RenderTargetCache.h"
#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

class BaseShader;

// Enlarges the output field by a whole factor: a 2D field is resampled
// bilinearly; a 3D field is resampled and eroded by cellular noise whose
// lookup drifts with the velocity field, for detail finer than the
// simulated grid. The drift offsets are kept from frame to frame, advected
// by the velocities and decaying by 0.9 a frame. Works on the output copy
// only.
class FieldUpsampleNode : public FieldAffectorNode
{
public:
    static constexpr const char* kShaderName = "FieldUpsampleShader";
    static constexpr const char* kProfileLabel = "UpsampleField3D";

    FieldUpsampleNode();
    ~FieldUpsampleNode() override;

    // Gives the kept offsets back to the cache.
    void ResetState() override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field, D3D11::RenderTargetLease& velocity,
                  bool isLevelSet) override;
    void Affect3D(RenderContext& ctx, D3D11::VolumeTextureLease& field, D3D11::VolumeTextureLease& velocity,
                  bool isLevelSet) override;
    bool AffectsOutputOnly() const override { return true; }
    void BindParameters(RenderContext& ctx);

    Scenegraph::Envelope m_turbulenceAmount{"Turbulence Amount", 0.0f};
    int32_t m_upsampleFactor = 2;
    D3D11::VolumeTextureLease m_offsetVolume;
    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;

private:
    BaseShader* ShaderWith(const char* const (&techniques)[4]);
    // The offsets of this frame: zero after a reset, else advected and
    // decayed; false when a pass could not run.
    bool UpdateOffsets(RenderContext& ctx, BaseShader& shader, const D3D11::VolumeTexture& field);
};

} // namespace Halvenmark::Fwd
