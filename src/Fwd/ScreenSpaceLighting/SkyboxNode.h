#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/ScreenSpaceLighting/ActiveTileDispatch.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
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
    // Faces are drawn with a square quarter-turn view between these planes.
    static constexpr float kFaceNear = 0.2f;
    static constexpr float kFaceFar = 5000.0f;
    // "Blur Amount" at or below this leaves the faces unblurred.
    static constexpr float kBlurThreshold = 0.001f;
    // The box draws after everything else opaque in its passes.
    static constexpr float kDisplaySortLayer = 10000.0f;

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
    // face size square, and draws the source into it averaged over 11 x 11
    // samples "Dual Paraboloid Blur Amount" / 512 apart (wrapping); without
    // a source texture it gives the copy back.
    void BlurDualParaboloidMap(D3D11::RenderTargetCache* cache);
    D3D11::RenderTarget* GetBlurredDualParaboloid() const { return m_blurredDualParaboloid.Get(); }
    // What the fill samples: the blurred copy when there is one, else the
    // image itself.
    D3D11::Texture* DualParaboloidSource(D3D11::Texture* image) const;

    // The cube-map job's work, once a frame (in its first sub-frame): each
    // eye's cube is cleared to the context's clear colour, its six faces
    // draw the fill and the children from the node's position, then the
    // faces are blurred ("Blur Amount" over 0.001) and the mip chain is
    // blurred level by level.
    void RenderCubeMap(RenderContext& ctx, RenderManager* renderManager);
    // The environment job's work; no document switches it on. Every layer
    // with tile data gets the cube's light added to its environment-mapped
    // tiles.
    void ApplyEnvironmentMap(RenderContext& ctx, RenderManager* renderManager);

    // The rotation of cube face `face` (+X, -X, +Y, -Y, +Z, -Z) from a view
    // down +z.
    static Core::Matrix GetCubeFaceRotation(int32_t face);
    // The shader the node draws with: the document's, else the shared
    // default; null without a device.
    BaseShader* GetShader() const;
    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    static constexpr const char* kDefaultShaderKey = "SkyboxNode/defaultShader";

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

    // The box the scene sees, in the colour and G-buffer passes.
    void AddDisplayElement(RenderContext& ctx, RenderManager& renderManager);
    // The box the cube's faces see, projecting the image or the source cube.
    void AddFillElement(RenderContext& ctx, RenderManager& renderManager, D3D11::Texture* image,
                        D3D11::TextureArray* sourceCube);
    void RenderChildrenIntoCube(Scenegraph::BaseNode* parent, RenderContext& ctx, RenderManager* renderManager);
    // One eye: the faces into `cube` (or a scratch cube to blur from), then
    // the blurs.
    void RenderEye(RenderContext& ctx, RenderManager& renderManager, int32_t eye, D3D11::TextureArray& cube);
    void DrawFaces(RenderContext& ctx, RenderManager& renderManager, D3D11::TextureArray& target);
    void BlurFaces(RenderContext& ctx, D3D11::TextureArray& source, D3D11::TextureArray& cube);
    void BlurMipChain(RenderContext& ctx, D3D11::TextureArray& cube);

    D3D11::SharedRef<BaseShader> m_defaultShader;
    D3D11::SharedRef<BaseGeometry> m_boxGeometry;
    D3D11::SharedRef<BaseGeometry> m_quadGeometry;
    ActiveTileDispatch m_tileDispatch;
};

} // namespace Halvenmark::Fwd
