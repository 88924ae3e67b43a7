#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

class ProjectImageNode;

// Draws its node's projection after the opaque scene is complete.
class ProjectImageRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 45000;

    explicit ProjectImageRenderJob(ProjectImageNode* node) : m_node(node) {}

    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    ProjectImageNode* m_node;
};

// Maps an image onto the surfaces of the rendered scene from the node's
// place: every scene point seen is taken into the node's space, and its x
// and y from -1 to 1 there span the image.
class ProjectImageNode : public Scenegraph::Node
{
public:
    static constexpr const char* kShaderName = "ProjectImageShader";
    // The pass after whose jobs the projection is drawn.
    static constexpr int32_t kProjectionPass = -5;
    static constexpr int32_t kLastBlendState = 11;

    ProjectImageNode();
    ~ProjectImageNode() override;

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Draws the projection into the first layer's colour target.
    void Draw(RenderContext& ctx, RenderManager* renderManager);

    // The image drawn: the connected node's, else the resource's.
    D3D11::Texture* CurrentImage(RenderContext& ctx) const;
    // The blend state number the effect is given: 0 .. 11.
    int32_t BlendStateNumber() const;
    // The shared effect is taken at the first call with a device.
    BaseShader* CurrentShader();
    // The technique for the layer: the world-position one when the layer
    // keeps world positions.
    static const char* TechniqueFor(const RenderLayer& layer);

    ProjectImageRenderJob* GetRenderJob() const { return m_renderJob.Get(); }

    ImageNodeInput m_videoNode{"Video Node", Core::kSingleLinkInput};
    Scenegraph::Envelope m_alpha{"Alpha", 1.0f};
    Scenegraph::Envelope m_uvOffsetX{"UV Offset X", 0.0f};
    Scenegraph::Envelope m_uvOffsetY{"UV Offset Y", 0.0f};
    Scenegraph::Envelope m_uvScaleX{"UV Scale X", 1.0f};
    Scenegraph::Envelope m_uvScaleY{"UV Scale Y", 1.0f};
    D3D11::Texture* m_imageTexture = nullptr;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    BaseShader* m_activeShader = nullptr;
    int32_t m_flipImage = 1;
    int32_t m_blendFunction = 0;
    int32_t m_wrapModeU = 0;
    int32_t m_wrapModeV = 0;
    int32_t m_uvCropEnabled = 0;

private:
    void FillSurface(RenderContext& ctx, D3D11::Texture* image) const;
    void SetLayerParameters(BaseShader& shader, RenderContext& ctx, RenderManager& renderManager,
                            RenderLayer& layer) const;

    SharedRef<BaseShader> m_sharedShader;
    SharedRef<BaseGeometry> m_quad;
    Core::Ref<ProjectImageRenderJob> m_renderJob;
};

} // namespace Halvenmark::Fwd
