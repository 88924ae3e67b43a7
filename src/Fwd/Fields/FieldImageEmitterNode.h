#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Fields/FieldEmitterNode.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

class BaseShader;

// The image coordinates of field positions for the image nodes: the
// inverse of the node's local transform, so that a field position p maps
// to 0.5 x (p x transform).xy + 0.5 in the image.
Core::Matrix FieldImageTransform(const Scenegraph::Node& node);

// What the image nodes bind without an image: one clear texel, so that
// the effect reads zeros as it would from an empty slot (an empty slot on
// the GL device reads opaque black). Empty without render services.
SharedRef<D3D11::Texture> FieldNoImageTexture();

// Blends an image into the colour field: a linked image source's texture,
// else the fallback texture the document gives it. The image lies on the
// node's local XY plane (-1..1); in 3D every slice receives it, projected
// along the node's local z axis. Below a level set root it does nothing.
class FieldImageEmitterNode : public FieldEmitterNode
{
public:
    static constexpr const char* kShaderName = "FieldImageEmitterShader";

    FieldImageEmitterNode();
    ~FieldImageEmitterNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Emit2D(RenderContext& ctx, D3D11::RenderTargetLease& colour, D3D11::RenderTargetLease& velocity) override;
    void Emit3D(RenderContext& ctx, D3D11::VolumeTextureLease& colour, D3D11::VolumeTextureLease& velocity) override;
    // The parameters of one pass: the image at the context time, the
    // amount, the blend mode's field-blend state and the image transform.
    void SetShaderParameters(RenderContext& ctx);

    ImageNodeInput m_imageInput{"Image Node", Core::kManyLinkInput};
    Scenegraph::Envelope m_amount{"Amount", 0.0f};
    // "Solid" 0, "Blend" 1, "Additive" 2, "Subtractive" 3, "Multiply" 4,
    // "Max" 5, "Min" 6, "Screen" 7, "Light" 8, "Pre-Mul Blend" 9; up to 11.
    int32_t m_blendMode = 1;
    // The document's "Colour Image" texture (not owned).
    D3D11::Texture* m_fallbackTexture = nullptr;
    // The document's shader resource, else the built-in effect once used.
    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;
    SharedRef<D3D11::Texture> m_noImageTexture;

private:
    // The effect with the technique selected and the parameters set; null
    // when the pass cannot run.
    BaseShader* BeginPass(RenderContext& ctx, const char* technique);
};

} // namespace Halvenmark::Fwd
