#pragma once

#include <cstdint>

#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {
struct LightDescription;
}

namespace Halvenmark::Fwd {

class BaseShader;

// Lights a 3D colour field with the point and spot lights connected to
// "Lights": each light's contribution falls off with distance and is dimmed
// by the field's own density between the light and the voxel, marched
// through a pyramid of averaged densities; the sum of the lights is then
// blended into the field by the blend mode. It works on the output copy
// only, so the lighting is seen but never simulated; 2D fields pass.
class FieldLightingNode : public FieldAffectorNode
{
public:
    static constexpr const char* kShaderName = "FieldLightingShader";
    // Levels of the density pyramid, fewer when the field is too small for
    // them: a level of a single voxel is the last.
    static constexpr uint32_t kMaxDensityLevels = 6;
    // Values of m_blendMode.
    static constexpr int32_t kReplace = 0;
    static constexpr int32_t kLinearBlend = 1;
    static constexpr int32_t kAdditive = 2;
    static constexpr int32_t kSubtractive = 3;
    static constexpr int32_t kMultiply = 4;

    FieldLightingNode();
    ~FieldLightingNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field, D3D11::RenderTargetLease& velocity,
                  bool isLevelSet) override;
    void Affect3D(RenderContext& ctx, D3D11::VolumeTextureLease& field, D3D11::VolumeTextureLease& velocity,
                  bool isLevelSet) override;
    bool AffectsOutputOnly() const override { return true; }
    void BindParameters(RenderContext& ctx);
    // One light record's position and range in the field's box (through
    // the context's inverse world matrix) and its colour.
    void BindLightRecord(RenderContext& ctx, BaseShader& shader, const Scenegraph::LightDescription& record);

    // The levels the pyramid of a field of these sizes gets.
    static uint32_t DensityLevels(uint32_t width, uint32_t height, uint32_t depth);

    Scenegraph::NodeInput m_lightsInput{"Lights", Core::kManyLinkInput};
    Scenegraph::Envelope m_shadowDensity{"Shadow Density", 0.0f};
    Scenegraph::Envelope m_blendAmount{"Blend Amount", 1.0f};
    int32_t m_blendMode = kReplace;
    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;
    // Light passes drawn by the last Affect3D, one per light record.
    uint32_t m_lightPassCount = 0;

private:
    // Algorithm steps: the pyramid, the lights' sum and the blend.
    D3D11::VolumeTextureLease BuildDensityPyramid(RenderContext& ctx, BaseShader& shader,
                                                  const D3D11::VolumeTexture& field);
    D3D11::VolumeTextureLease AccumulateLights(RenderContext& ctx, BaseShader& shader,
                                               const D3D11::VolumeTexture& field);
};

} // namespace Halvenmark::Fwd
