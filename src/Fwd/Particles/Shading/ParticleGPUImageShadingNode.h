#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Particles/Shading/ParticleGPUShadingNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Projects the image of a linked image node onto the particles: each
// particle's position goes through the node's own transform into the
// image's texture space, the image is sampled there with the chosen wrap
// modes and blended into the shading colour. Nothing is shaded while no
// linked image node gives a texture.
class ParticleGPUImageShadingNode : public ParticleGPUShadingNode
{
public:
    static constexpr const char* kShaderName = "ParticleImageShadingShader";

    enum ColourBlendMode : uint32_t
    {
        kMultiply = 0,
        kAdd = 1,
        kSubtract = 2,
        kBlend = 3,
        kBlendWithAlpha = 4,
    };
    enum WrapMode : uint32_t
    {
        kClamp = 0,
        kRepeat = 1,
        kMirror = 2,
        kBorder = 3,
        kClip = 4,
    };

    ParticleGPUImageShadingNode();
    ~ParticleGPUImageShadingNode() override;

    // "Image Node", then the base's inputs.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The transform envelopes, then "Blend Amount".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ShadeParticles(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass) override;

    // The inverse of world^-1 x uv x local (row vectors): what takes a
    // particle's position into the image's frame.
    static Core::Matrix ImageTransform(const Core::Matrix& world, const Core::Matrix& uvTransform,
                                       const Core::Matrix& local);

    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    uint32_t GetDispatchCount() const { return m_dispatchCount; }

    ImageNodeInput m_imageNode{"Image Node", Core::kManyLinkInput};
    Scenegraph::Envelope m_blendAmount{"Blend Amount", 1.0f};
    // The wrapper's "Image" resource texture. Kept for the document; the
    // shading reads "Image Node" only. Not owned.
    D3D11::Texture* m_imageResourceTexture = nullptr;
    uint32_t m_colourBlendMode = kMultiply;
    uint32_t m_wrapModeX = kClamp;
    uint32_t m_wrapModeY = kClamp;

private:
    uint32_t m_dispatchCount = 0;
    SharedRef<BaseShader> m_defaultShader;
};

} // namespace Halvenmark::Fwd
