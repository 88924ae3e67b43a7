#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class ConstantBuffer;
class DrawIndirectArgumentBuffer;
class RawBuffer;
class Texture;
class TextureArray;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class RenderLayer;

// What the glass node and the single-sheet scattering node share: the
// octree of the connected objects, the skybox and bounding-box inputs,
// three envelopes after the base's two, the light buffer the tracers read,
// and the job that runs the node after the deferred composition and the
// environment-map application, before the output copy.
class GlassLayoutNode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "GlassShader";
    static constexpr int32_t kGBufferPass = -5;
    static constexpr int32_t kJobOrder = 45000;
    static constexpr int32_t kMaxObjects = 1000;
    static constexpr uint32_t kSkyboxPrime = 631;
    static constexpr uint32_t kObjectNodePrime = 211;
    static constexpr uint32_t kTransformNodePrime = 3;

    ~GlassLayoutNode() override;

    // "Bounding Box", "Skybox", "Objects", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // "Active", "Blend Amount", then the node's three envelopes; 5.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // While active: the built-in effect when no other is set, then the job
    // at 45000 among the G-buffer pass's post-jobs, for the current layer.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // Gives back the octree's cells, clears the built flag and returns the
    // previous result to the cache.
    void ResetState() override;
    bool IsImageProcessor() const override { return false; }

    // Null restores the octree's shared build effect.
    void SetOctreeShader(BaseShader* shader);
    void SetEnvironmentImage(D3D11::Texture* texture);
    D3D11::Texture* GetEnvironmentImage() const { return m_environmentImage.Get(); }
    // The cube of the skybox connected to "Skybox"; null without one.
    D3D11::TextureArray* SkyboxCube() const;

    TriangleOctree& GetOctree() { return m_octree; }
    // The two envelopes after "Envmap Brightness", whatever the node names
    // them.
    Scenegraph::Envelope& GetSecondEnvelope() { return m_secondEnvelope; }
    Scenegraph::Envelope& GetThirdEnvelope() { return m_thirdEnvelope; }
    D3D11::ConstantBuffer* GetLightBuffer() const { return m_lightBuffer.Get(); }
    D3D11::DrawIndirectArgumentBuffer* GetDispatchArguments() const { return m_dispatchArguments.Get(); }
    D3D11::RenderTarget* GetPreviousResult() const { return m_previousResult.Get(); }
    // The refraction (0) and reflection (1) list lengths of the last frame.
    D3D11::RawBuffer* GetPixelCountBuffer(int32_t list) const
    {
        return list == 0 || list == 1 ? m_countBuffers[list].Get() : nullptr;
    }
    bool IsOctreeBuilt() const { return m_octreeBuilt; }
    uint32_t GetSeed() const { return m_seed; }

    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", 1};
    Scenegraph::NodeInput m_skyboxInput{"Skybox", 1};
    Scenegraph::NodeInput m_objectsInput{"Objects", kMaxObjects};
    Scenegraph::Envelope m_envmapBrightness{"Envmap Brightness", 1.0f};
    // 1: the octree is rebuilt every frame; 0: built once and kept.
    int32_t m_dynamicScene = 1;

protected:
    GlassLayoutNode(const char* secondEnvelope, float secondDefault, const char* thirdEnvelope, float thirdDefault,
                    uint32_t argumentType, int32_t countBuffers);
    BaseShader* GetBuiltInShader() override;

    Scenegraph::Envelope m_secondEnvelope;
    Scenegraph::Envelope m_thirdEnvelope;
    Core::Ref<D3D11::Texture> m_environmentImage;
    D3D11::RenderTargetLease m_previousResult;
    TriangleOctree m_octree;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArguments;
    // The pixel counts of the two lists (the scattering node has one).
    Core::Ref<D3D11::RawBuffer> m_countBuffers[2];
    Core::Ref<D3D11::ConstantBuffer> m_lightBuffer;
    uint32_t m_seed = 1;
    bool m_octreeBuilt = false;

private:
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

// Refraction and reflection of glass-like materials, traced through a GPU
// triangle octree of the connected objects rather than through the screen:
// the refractive and the reflective pixels of the composed frame are
// listed, traced in one thread each, and the result replaces the layer's
// composite target.
class GlassShadingNode : public GlassLayoutNode
{
public:
    // Where refraction rays stop, per channel: the index, then the index
    // raised by the aberration and by 2.5 times it.
    struct ChannelIndices
    {
        float red;
        float green;
        float blue;
    };

    GlassShadingNode();
    ~GlassShadingNode() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    // The light records the tracers read: the frame's omni lights in grid
    // space, then their count.
    void FillLightBuffer(RenderContext& ctx);

    // The channel indices at "Refraction Index" `index` and "Chromatic
    // Aberation" `aberration` (the shader's aberration is a hundredth of the
    // envelope's).
    static ChannelIndices RefractionIndices(float index, float aberration);
    // The clip-space jitter of the primary rays: 1.5 while frames
    // accumulate, else 0, so that every frame traces the same rays.
    static float RayJitterAmount(const RenderContext& ctx);
    // Whether a built octree is built again this frame: in a dynamic scene
    // and within the first tenth of a second, except on the first sample of
    // an accumulation.
    static bool RebuildsBuiltOctree(const RenderContext& ctx, bool dynamicScene);
    // Whether a dynamic scene gives the octree back after this frame: always
    // but on an accumulation's samples before its last.
    static bool ReleasesOctreeAfterFrame(const RenderContext& ctx);
    // The ambient colours of all the frame's lights, summed.
    static Core::Vector4 SceneAmbientColour(const RenderContext& ctx);

    Scenegraph::Envelope& m_refractionIndex = m_secondEnvelope;
    Scenegraph::Envelope& m_chromaticAberation = m_thirdEnvelope;
    // How many times the octree was built since the node was made.
    uint32_t m_octreeBuilds = 0;

private:
    // The scratch buffers of one frame's trace, leased from the cache.
    struct TraceBuffers;

    void UpdateOctree(RenderContext& ctx, RenderManager* renderManager);
    void BindFrameParameters(RenderContext& ctx, RenderManager* renderManager, RenderLayer& layer, BaseShader& shader);
    bool ListPixels(RenderContext& ctx, BaseShader& shader, TraceBuffers& buffers);
    void Trace(RenderContext& ctx, BaseShader& shader, TraceBuffers& buffers, int32_t list);
    void Compose(RenderContext& ctx, RenderLayer& layer, BaseShader& shader, TraceBuffers& buffers);
    void ReleaseDynamicOctree(const RenderContext& ctx);
};

} // namespace Halvenmark::Fwd
