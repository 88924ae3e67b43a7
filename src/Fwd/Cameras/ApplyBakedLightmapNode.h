#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::HalvenmarkResource {
class BakedLightmapAnimation;
}

namespace Halvenmark::Fwd {

// Gives its children a baked lightmap while they render: the texture of a
// linked render-to-texture node, or else the current frame of a baked
// lightmap animation decoded every frame into a dynamic single-channel
// texture of the node's own, projected with the frame's transform.
class ApplyBakedLightmapNode : public Scenegraph::BaseNode
{
public:
    static constexpr int32_t kDiffuseLightmap = 0;
    static constexpr int32_t kDiffuseProjectedLightmap = 1;

    ApplyBakedLightmapNode();
    ~ApplyBakedLightmapNode() override;

    void RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                        Scenegraph::BaseRenderManager* rm) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The frame's lightmap, as SubmitRenderJobs leaves it.
    D3D11::Texture* GetLightmapTexture() const { return m_lightmapTexture; }
    D3D11::Texture* GetAnimationTexture() const { return m_animationTexture.Get(); }
    // The decoded frame's projection: its transform, then a scale of
    // (0.5, -0.5, 1) and an offset of (0.5, 0.5, 0) from clip space to
    // texture space. The identity until a frame is decoded.
    const Core::Matrix& GetLightmapTransform() const { return m_lightmapTransform; }
    // The same from any frame transform.
    static Core::Matrix ProjectionOf(const Core::Matrix& frameTransform);

    Scenegraph::NodeInput m_lightmapTextureInput{"Lightmap Texture Node", Core::kManyLinkInput};
    D3D11::Texture* m_lightmapTexture = nullptr;
    Core::Ref<D3D11::Texture> m_animationTexture;
    // Decoding advances the animation's grain, so the node holds it writable.
    HalvenmarkResource::BakedLightmapAnimation* m_lightmapAnimation = nullptr;
    int32_t m_applyType = kDiffuseLightmap;
    // Kept for the document's links; the node reads nothing from it.
    Scenegraph::NodeInput m_auxiliaryInput{"", Core::kManyLinkInput};
    // Listed and bound so that they animate; no drawing step reads them.
    Scenegraph::Envelope m_brightness{"Brightness", 1.0f};
    Scenegraph::Envelope m_contrast{"Contrast", 1.0f};

private:
    Core::Matrix m_lightmapTransform;

    D3D11::Texture* LinkedTexture() const;
    D3D11::Texture* DecodeAnimationFrame(float time);
};

} // namespace Halvenmark::Fwd
