#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/ScreenSpaceLighting/ActiveTileDispatch.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class PlanarEnvmapNode;

// Adds the planar map's image to every deferred layer after the G-buffer
// pass, with the other image-based lights.
class PlanarEnvmapRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 25000;

    explicit PlanarEnvmapRenderJob(PlanarEnvmapNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    PlanarEnvmapNode* m_node;
};

// Reflects a flat image hung in the scene in the reflective surfaces of a
// deferred frame. The image (a live video, a render-to-texture layer or
// the document's image) spans −1..1 in the node's own x and y; each
// environment-mapped sample's reflection ray is met with that plane and
// the image found there, read from a mip chain at the material's
// roughness, is added to the sample's light. The mip chain is rebuilt from
// the current source every frame and lives only while the job runs.
class PlanarEnvmapNode : public Scenegraph::Node
{
public:
    static constexpr const char* kShaderName = "PlanarEnvmapShader";
    static constexpr uint32_t kTransformPrime = 3;
    static constexpr uint32_t kVideoProcessingPrime = 577;
    static constexpr uint32_t kRenderToTexturePrime = 1483;
    // The tile flag of an environment-mapped material.
    static constexpr uint32_t kTileFlag = 16;
    // A source of at least this many texels a side gets the full chain.
    static constexpr uint32_t kMipSourceSide = 256;
    static constexpr uint32_t kMipLevels = 8;
    // The linear-filtered entries of the render manager's sampler table.
    static constexpr int32_t kLinearFilter = 1;

    enum WrapMode : int32_t
    {
        Repeat = 0,
        Clamp = 1,
        BorderWithBlack = 2,
    };

    PlanarEnvmapNode();
    ~PlanarEnvmapNode() override;
    PlanarEnvmapNode(const PlanarEnvmapNode&) = delete;
    PlanarEnvmapNode& operator=(const PlanarEnvmapNode&) = delete;

    // While active: the effect is resolved, connected video nodes are asked
    // for their output, and the job joins the G-buffer pass's post-jobs.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // "Envmap Image", "Objects", "Envmap Controller", then the node's own.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's own envelopes, then "Brightness".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The job's work: the mip chain of the source and the apply pass over
    // every deferred layer.
    virtual void RenderPlanarEnvmap(RenderContext& ctx, RenderManager* renderManager);

    // 8 levels when both sides are at least 256, else 1.
    static uint32_t MipCount(uint32_t width, uint32_t height);
    // The sampler number U + 3 V of the wrap modes, each taken mod 3 (0
    // repeat, 1 clamp, 2 a black border).
    static int32_t SamplerNumber(int32_t wrapU, int32_t wrapV);
    // The document's image, then each connected source that is enabled and
    // active now: a video node's output, a render-to-texture node's
    // texture; the last one with a texture wins.
    D3D11::Texture* SourceTexture(const RenderContext& ctx) const;
    // World space into the plane's space: the inverse of the node's world
    // matrix, or of the first controller's.
    Core::Matrix EnvmapTransform() const;

    void SetEnvmapImage(D3D11::Texture* texture);
    D3D11::Texture* GetEnvmapImage() const { return m_imageTexture; }
    // The document's "Shader", else the class's effect.
    BaseShader* GetShader();
    PlanarEnvmapRenderJob* GetJob() const { return m_job.Get(); }

    Scenegraph::NodeInput m_objects{"Objects", 1000};
    Scenegraph::NodeInput m_envmapController{"Envmap Controller", 1000};
    Scenegraph::NodeInput m_envmapImage{"Envmap Image", 1000};
    Scenegraph::Envelope m_brightness{"Brightness", 0.0f};
    int32_t m_wrapModeU = Repeat;
    int32_t m_wrapModeV = Repeat;
    // The document's "Shader"; null for the class's effect.
    BaseShader* m_customShader = nullptr;

private:
    // The chain's levels drawn one from the other; false without the
    // technique (the chain then holds nothing the pass can read).
    void BuildMipChain(BaseShader& shader, D3D11::Texture& source, D3D11::Texture& chain);

    D3D11::Texture* m_imageTexture = nullptr;
    D3D11::SharedRef<BaseShader> m_builtInShader;
    ActiveTileDispatch m_tileDispatch;
    Core::Ref<PlanarEnvmapRenderJob> m_job;
};

} // namespace Halvenmark::Fwd
