#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderLayer.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

class SkyboxNode;

// Renders the skybox's cube map before the G-buffer pass fills.
class SkyboxRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 5000;

    explicit SkyboxRenderJob(SkyboxNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    SkyboxNode* m_node;
};

// Lights the deferred layers with the skybox's cube map, after the early
// composition and before the environment maps.
class SkyboxEnvmapRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 24500;

    explicit SkyboxEnvmapRenderJob(SkyboxNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    SkyboxNode* m_node;
};

// Surrounds the scene with an environment image. The node fills a cube map
// from its image (dual paraboloid, spherical, equirectangular, or the cube
// of a connected environment map), renders its own children into it, and
// draws a box of half-size "Size" around itself showing the cube. The cube
// is rebuilt only when what it is made of changes, unless dynamic; the cube
// a rebuild replaces stays locked as the retired cube until the next
// rebuild, which the deferred sky light reads.
class SkyboxNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 631;
    static constexpr uint32_t kEnvironmentMapPrime = 2239;
    static constexpr const char* kShaderName = "SkyboxShader";
    // Changes at or below this do not rebuild the cube.
    static constexpr float kChangeTolerance = 0.001f;
    // Blur and brightness at or below this count as off.
    static constexpr float kOffThreshold = 0.00001f;
    static constexpr int32_t kCubeMipLevels = 6;

    enum ImageSourceMapping : int32_t
    {
        DualParabaloid = 0,
        Spherical = 1,
        Equirectangular = 2,
    };
    static constexpr int32_t kDefaultResolution = 1024;

    SkyboxNode();
    ~SkyboxNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                        Scenegraph::BaseRenderManager* rm) override;
    // Drops the cube maps (the retired one stays for the sky light) and the
    // blurred copy, and forgets the last image, so the next frame rebuilds.
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // A different texture replaces the source and drops the blurred copy;
    // the same one again changes nothing.
    void SetSourceTexture(D3D11::Texture* texture);
    D3D11::Texture* GetSourceTexture() const { return m_sourceTexture; }

    // What decides this frame's cube, from the image and source cube found.
    struct FrameDecision
    {
        bool rebuild = false;
        // The cube is (re)drawn this frame.
        bool due = false;
        bool blurChanged = false;
    };
    // Runs the change tests, retires the cube on a rebuild and records the
    // values the next frame compares with.
    FrameDecision DecideFrame(D3D11::Texture* image, bool inputUpdated, D3D11::TextureArray* sourceCube);
    // Whether the first linked node asks for a new cube; an active
    // environment map also gives its cube.
    bool IsInputUpdated(D3D11::TextureArray*& sourceCube) const;

    D3D11::TextureArray* GetCubeMap() const { return m_cubeMap.Get(); }
    D3D11::TextureArray* GetRightCubeMap() const { return m_rightCubeMap.Get(); }
    D3D11::TextureArray* GetRetiredCubeMap() const { return m_retiredCubeMap.Get(); }
    // The cube other nodes light with.
    D3D11::TextureArray* GetEnvironmentCubeMap() const { return m_cubeMap.Get(); }
    // Takes the cube maps this frame needs from the cache.
    void AcquireCubeMaps(D3D11::RenderTargetCache& cache);

    // Keeps (or takes) the blurred copy of the source texture, twice the
    // face size square; without a source texture it gives the copy back.
    void BlurDualParaboloidMap(D3D11::RenderTargetCache* cache);
    D3D11::RenderTarget* GetBlurredDualParaboloid() const { return m_blurredDualParaboloid.Get(); }
    // What the fill samples: the blurred copy when there is one, else the
    // image itself.
    D3D11::Texture* DualParaboloidSource(D3D11::Texture* image) const;

    // The cube-map job's work; drawing comes with the node's effect.
    void RenderCubeMap(RenderContext& ctx, RenderManager* renderManager);
    // The environment job's work; no document switches it on.
    void ApplyEnvironmentMap(RenderContext& ctx, RenderManager* renderManager);

    SkyboxRenderJob* GetCubeMapJob() const { return m_cubeMapJob.Get(); }
    SkyboxEnvmapRenderJob* GetEnvironmentJob() const { return m_environmentJob.Get(); }
    RenderLayer& GetRenderLayer() { return m_renderLayer; }
    // Frames whose cube was drawn (a counter for callers that watch the
    // rebuild rate).
    uint32_t GetCubeMapRenderCount() const { return m_cubeMapRenderCount; }

    ImageNodeInput m_skyboxImage{"Skybox Image", Core::kSingleLinkInput};
    int32_t m_imageSourceMapping = Spherical;
    int32_t m_skyboxResolution = kDefaultResolution;
    bool m_dynamic = true;
    bool m_renderSkybox = true;
    bool m_applyAsEnvironmentMap = false;
    bool m_useBakedShadowMapWithEnvironmentMap = true;
    bool m_stereoscopic = false;
    Scenegraph::Envelope m_brightness{"Brightness", 1.0f};
    Scenegraph::Envelope m_dualParaboloidBrightness{"Dual Paraboloid Brightness", 1.0f};
    Scenegraph::Envelope m_size{"Size", 500.0f};
    Scenegraph::Envelope m_blurAmount{"Blur Amount", 0.0f};
    Scenegraph::Envelope m_dualParaboloidBlurAmount{"Dual Paraboloid Blur Amount", 0.0f};
    Scenegraph::Envelope m_sourceScaleX{"Source Scale X", 1.0f};
    Scenegraph::Envelope m_sourceScaleY{"Source Scale Y", 1.0f};
    // The document's shader, else the shared default once the node renders.
    BaseShader* m_activeShader = nullptr;
    // The VR 360 preview's turn of the surround about the vertical axis.
    float m_heading = 0.0f;

private:
    RenderLayer m_renderLayer;
    Core::Ref<SkyboxRenderJob> m_cubeMapJob;
    Core::Ref<SkyboxEnvmapRenderJob> m_environmentJob;
    D3D11::TextureArrayLease m_retiredCubeMap;
    D3D11::TextureArrayLease m_cubeMap;
    D3D11::TextureArrayLease m_rightCubeMap;
    D3D11::Texture* m_sourceTexture = nullptr;
    D3D11::Texture* m_lastInputTexture = nullptr;
    D3D11::TextureArray* m_lastSourceCubeMap = nullptr;
    D3D11::RenderTargetLease m_blurredDualParaboloid;
    float m_lastDualParaboloidBlur = 0.0f;
    float m_lastDualParaboloidBrightness = 0.0f;
    float m_lastBlurAmount = 0.0f;
    int32_t m_lastMapping = 0;
    int32_t m_lastResolution = 0;
    uint32_t m_cubeMapRenderCount = 0;
};

} // namespace Halvenmark::Fwd
