#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Particles/Shading/ParticleGPUImageShadingNode.h"
#include "Fwd/Particles/Shading/ParticleGPUShadingNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Offsets the particles of the affected emitters by an image: each
// particle's x and y in the system's space (-1..1 spans the image, after
// the image's own UV transform is undone) pick a texel, the colour mode
// turns it into an offset and the blend mode combines that with what the
// nodes before wrote. Nothing is written while no linked image node gives
// a texture; the "Image" resource is kept for the document only.
class ParticleGPUImageDisplacementNode : public ParticleGPUDisplacementNode
{
public:
    static constexpr const char* kShaderName = "ParticleImageDisplacementShader";

    // The image shading node's five blends, applied to offsets.
    using ColourBlendMode = ParticleGPUImageShadingNode::ColourBlendMode;
    using enum ParticleGPUImageShadingNode::ColourBlendMode;
    enum DisplaceColourMode : uint32_t
    {
        kLuminance = 0,
        kRGB = 1,
        kAlpha = 2,
        kRGBBiased = 3,
        kBumpXY = 4,
    };
    enum DisplacementMode : uint32_t
    {
        kDirectional = 0,
        kRadial = 1,
    };

    ParticleGPUImageDisplacementNode();
    ~ParticleGPUImageDisplacementNode() override;

    // "Image Node", then the base's inputs.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The transform envelopes, then "Blend Amount", "Direction Randomness".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void DisplaceParticles(RenderContext& ctx, ParticleBufferSet& buffers) override;

    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    uint32_t GetDispatchCount() const { return m_dispatchCount; }

    ImageNodeInput m_imageNodeInput{"Image Node", Core::kManyLinkInput};
    Scenegraph::Envelope m_blendAmount{"Blend Amount", 1.0f};
    Scenegraph::Envelope m_directionRandomness{"Direction Randomness", 0.0f};
    uint32_t m_colourBlendMode = kMultiply;
    uint32_t m_displaceColourMode = kLuminance;
    // Kept for the document; the pass does not read it.
    uint32_t m_displacementMode = kDirectional;
    // The wrapper's "Image" resource texture, kept for the document. Not
    // owned.
    D3D11::Texture* m_imageTexture = nullptr;
    // The user's effect, or the default once it ran. Not owned.
    BaseShader* m_activeShader = nullptr;

private:
    uint32_t m_dispatchCount = 0;
    SharedRef<BaseShader> m_defaultShader;
};

// "Displace To Shape": moves the particles of the affected emitters onto a
// sphere, a cylinder or a cube placed by the node's own transform. A
// particle's x and y in the node's frame, scaled by "Mapping Scale X" and
// "Mapping Scale Y", give its place on the shape; "Blend Amount" says how
// far towards it it is drawn.
class ParticleGPUMappingDisplacementNode : public ParticleGPUDisplacementNode
{
public:
    static constexpr const char* kShaderName = "ParticleMappingDisplacementShader";

    enum MappingShape : uint32_t
    {
        kSpherical = 0,
        kCylindrical = 1,
        kCubic = 2,
    };

    ParticleGPUMappingDisplacementNode();
    ~ParticleGPUMappingDisplacementNode() override;

    // The transform envelopes, then "Blend Amount", "Mapping Scale X",
    // "Mapping Scale Y".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void DisplaceParticles(RenderContext& ctx, ParticleBufferSet& buffers) override;

    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    uint32_t GetDispatchCount() const { return m_dispatchCount; }

    Scenegraph::Envelope m_blendAmount{"Blend Amount", 1.0f};
    Scenegraph::Envelope m_mappingScaleX{"Mapping Scale X", 1.0f};
    // No engine default: 0 until the document binds it.
    Scenegraph::Envelope m_mappingScaleY{"Mapping Scale Y", 0.0f};
    uint32_t m_mappingShape = kSpherical;
    // The user's effect, or the default once it ran. Not owned.
    BaseShader* m_activeShader = nullptr;

private:
    uint32_t m_dispatchCount = 0;
    SharedRef<BaseShader> m_defaultShader;
};

} // namespace Halvenmark::Fwd
