#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Fwd/Fields/FieldBaseRenderNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class Texture;
class VolumeTexture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class EffectRenderElement;
class FieldShadowNode;

// Draws a field in the scene: a 2D field as a quad in the node's XY plane or
// as a stack of slices, a 3D field as camera-sorted slices through its box
// or by ray marching the box. The render traversal queues one effect
// element; the field its root hands over later in the frame is filled in
// when the element is drawn. With "Field Source" connected it draws that
// root's results instead.
class FieldRenderNode : public FieldBaseRenderNode
{
public:
    static constexpr const char* kShaderName = "FieldRenderShader";
    // The element is queued only while "Visible" is above this.
    static constexpr float kVisibleThreshold = 0.01f;
    // The last entry of the render manager's mesh blend table.
    static constexpr int32_t kLastBlendEntry = 11;

    // What a draw of the frame comes to: the technique and whether it
    // marches the unit cube instead of drawing slices.
    struct DrawChoice
    {
        const char* technique = nullptr;
        bool raymarched = false;
    };

    FieldRenderNode();
    ~FieldRenderNode() override;
    FieldRenderNode(const FieldRenderNode&) = delete;
    FieldRenderNode& operator=(const FieldRenderNode&) = delete;

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Render2D(RenderContext& ctx, RenderManager* renderManager, D3D11::Texture* field, D3D11::Texture* velocity,
                  bool isLevelSet) override;
    void Render3D(RenderContext& ctx, RenderManager* renderManager, D3D11::VolumeTexture* field,
                  D3D11::VolumeTexture* velocity, bool isLevelSet) override;

    // The element's per-draw step: the field of the frame bound, the
    // geometry and technique chosen; false skips the draw.
    bool PrepareDraw(RenderContext& ctx, EffectRenderElement& element, RenderManager* renderManager,
                     BaseShader* shader);
    // The 3D and 2D choices. Ray marching has no velocity or level-set
    // form: those draw slices.
    static DrawChoice Choose3D(bool showVelocities, bool isLevelSet, bool shadowed, bool densityField, bool raymarch);
    static const char* Choose2D(bool volumetric, int32_t numSlices, bool showVelocities, bool isLevelSet);

    Scenegraph::NodeInput m_fieldSourceInput{"Field Source", 1};
    Scenegraph::NodeInput m_fieldShadowsInput{"Field Shadows", 1000};
    Scenegraph::Envelope m_alpha{"Alpha", 0.0f};
    Scenegraph::Envelope m_brightness{"Brightness", 0.0f};
    Scenegraph::Envelope m_visible{"Visible", 0.0f};
    Scenegraph::Envelope m_sortBias{"Sort Bias", 0.0f};
    Scenegraph::Envelope m_velocityAlphaScale{"Velocity Alpha Scale", 0.0f};
    Scenegraph::Envelope m_alphaHeightScale{"Alpha Height Scale", 0.0f};
    int32_t m_blendMode = 1;
    int32_t m_velocityToAlpha = 0;
    int32_t m_volumetric = 0;
    int32_t m_numSlices = 16;
    int32_t m_showVelocities = 0;
    int32_t m_raymarch = 0;
    int32_t m_isLevelSet = 0;
    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;
    Core::Ref<BaseGeometry> m_sliceGeometry;
    SharedRef<BaseGeometry> m_cubeGeometry;
    Core::Matrix m_fieldTransform;
    D3D11::Texture* m_colourTexture2D = nullptr;
    D3D11::Texture* m_velocityTexture2D = nullptr;
    D3D11::VolumeTexture* m_colourVolume = nullptr;
    D3D11::VolumeTexture* m_velocityVolume = nullptr;

private:
    // The field shadow nodes on "Field Shadows" that take part now.
    FieldShadowNode* ShadowNodeAt(int32_t index, const RenderContext& ctx) const;
    void TakeFieldSource(const RenderContext& ctx);
    void BindField(RenderContext& ctx, RenderManager* renderManager, BaseShader& shader);
};

} // namespace Halvenmark::Fwd
