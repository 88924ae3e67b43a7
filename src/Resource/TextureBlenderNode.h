#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"
#include "Scenegraph/Modifiers/ResourceModifierNodes.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::HalvenmarkResource {

// Mixes the textures of up to two texture resource modifiers into one of
// its own, which it hands on as a replacement texture or as the diffuse
// lightmap of the nodes below it. The blending itself is the engine's.
class TextureBlenderNode : public Scenegraph::BaseResourceModifierNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1471;
    // A source whose blend weight is not above this is left out.
    static constexpr float kMinBlend = 0.0001f;

    enum ApplyType : int32_t
    {
        kColourMap = 0,
        kDiffuseLightmap = 1,
        kDiffuseProjectedLightmap = 2,
    };

    // What the frame blends: A alone (B null) is copied.
    struct Sources
    {
        D3D11::Texture* textureA = nullptr;
        D3D11::Texture* textureB = nullptr;
        float blend = 1.0f;
        float brightnessA = 1.0f;
        float brightnessB = 1.0f;
    };

    TextureBlenderNode();

    uint32_t GetNodeTypeId() const override { return m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // Only texture slots: they show the blended texture when there is one.
    void ApplyToResource(Scenegraph::ExposedResource* resource, Scenegraph::RenderContext& ctx) override;

    // The last two counting "Textures" links in link order, at the base
    // time: texture modifiers with a texture, active, blending above
    // kMinBlend.
    Sources ChooseSources(float baseTime) const;
    virtual void BlendTextures(Scenegraph::RenderContext& ctx, const Sources& sources);

    Scenegraph::NodeInput m_texturesInput{"Textures", Core::kManyLinkInput};
    Scenegraph::NodeInput m_projectionCameraInput{"Projection Camera", Core::kManyLinkInput};
    Scenegraph::Envelope m_brightness{"Brightness", 1.0f};
    Scenegraph::Envelope m_contrast{"Contrast", 1.0f};
    // A render target's texture of the device's cache (not owned).
    D3D11::Texture* m_blendedTexture = nullptr;
    Core::Matrix m_projectionMatrix;
    int32_t m_textureBlenderApplyType = kColourMap;
};

} // namespace Halvenmark::HalvenmarkResource
