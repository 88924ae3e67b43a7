#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/ScreenSpaceLighting/ActiveTileDispatch.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class EnvironmentMapNode;

// Adds the environment map's light to every deferred layer, after the light
// accumulation and early composition and before the screen-space
// reflections.
class EnvmapRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 25000;

    explicit EnvmapRenderJob(EnvironmentMapNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    EnvironmentMapNode* m_node;
};

// Lights deferred-shaded surfaces with a prefiltered cube built from an
// image: a connected image node, a skybox's cube or the document's image.
// The image is laid onto the cube (dual paraboloid or equirectangular, or
// copied from a cube), the mips are GGX-filtered for rising roughness, and
// a compute pass adds reflection or refraction to, or lays the map over,
// the lighting of every environment-mapped sample. The cube is rebuilt only
// when what it is made of changes (or every frame for a source that cannot
// say); it is leased from the render-target cache until then.
class EnvironmentMapNode : public Scenegraph::Node, public EnvironmentMapSource
{
public:
    static constexpr uint32_t m_nodeTypeId = 2239;
    static constexpr uint32_t kTransformPrime = 3;
    static constexpr uint32_t kSkyboxPrime = 631;
    static constexpr const char* kShaderName = "EnvmapShader";
    // The tile flag of an environment-mapped material.
    static constexpr uint32_t kTileFlag = 16;
    static constexpr int32_t kDefaultResolution = 512;
    static constexpr uint32_t kMinSamples = 32;
    static constexpr uint32_t kMaxSamples = 8192;
    // The cube keeps per-mip views for its first seven levels; coarser
    // levels are filtered from the seventh.
    static constexpr uint32_t kLastFilterSourceLevel = 6;
    // What the apply pass reads without a cube.
    static constexpr uint32_t kSizeWithoutCube = 256;

    enum ApplyMode : int32_t
    {
        Reflection = 0,
        Refraction = 1,
        DirectMapping = 2,
    };
    enum ImageSourceMapping : int32_t
    {
        DualParabaloid = 0,
        Spherical = 1,
    };

    EnvironmentMapNode();
    ~EnvironmentMapNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    D3D11::TextureArray* GetEnvironmentCubemap() const override { return m_cube.Get(); }

    // A new image (or mapping) gives the cube back, so the next frame
    // rebuilds it; the same one again changes nothing.
    void SetEnvmapImage(D3D11::Texture* texture);
    D3D11::Texture* GetEnvmapImage() const { return m_imageTexture; }
    void SetImageSourceMapping(int32_t mapping);
    int32_t GetImageSourceMapping() const { return m_imageSourceMapping; }
    // The first texture of "Envmap Image", else the document's image.
    D3D11::Texture* GetEnvmapImageTexture() const;

    // "Sample Quality" x 1024, within 32 to 8192.
    static uint32_t SampleCount(float quality);
    // int(sqrt(n)), raised to 4 below 5: the stratified grid's half side.
    static uint32_t StratifiedSide(uint32_t samples);
    // floor(log2 d) + 1 levels for a cube of side d.
    static uint32_t MipCount(int32_t resolution);
    // The level whose view mip `level` is filtered from.
    static uint32_t FilterSourceLevel(uint32_t level);
    // The apply technique of a mode; null for unknown modes.
    static const char* ApplyTechnique(int32_t mode);
    // The technique that fills the cube from what is connected.
    const char* FillTechnique(bool cubeSource) const;

    // Whether the connected image node asks for a new cube; also gives the
    // texture it shows now.
    bool InputAsksForRebuild(RenderContext& ctx, D3D11::Texture*& current) const;
    // The environment cube of a connected skybox; null otherwise.
    D3D11::TextureArray* SourceCube() const;
    // The node's world matrix, or the first controller's.
    Core::Matrix EnvironmentTransform() const;

    // The job's work: builds or keeps the cube and applies it to every
    // deferred layer.
    void RenderEnvironmentMap(RenderContext& ctx, RenderManager* renderManager);
    // Builds and prefilters a cube; empty without a source.
    D3D11::TextureArrayLease CreateEnvmapFromImage(RenderContext& ctx, uint32_t samples);
    void PrefilterEnvmap(RenderContext* ctx, uint32_t samples, D3D11::TextureArray* cube);
    // Keeps, builds or gives back the cube for this frame (steps 3 and 4 of
    // the job): answers whether a cube was built.
    bool UpdateCube(RenderContext& ctx, uint32_t samples);

    // The effect the job draws with: the document's, else the built-in one.
    BaseShader* GetShader();
    EnvmapRenderJob* GetJob() const { return m_job.Get(); }
    uint32_t GetCubeBuildCount() const { return m_cubeBuildCount; }
    uint32_t GetLastSampleCount() const { return m_lastSampleCount; }
    ActiveTileDispatch& GetTileDispatch() { return m_tileDispatch; }

    ObjectNodeInput m_objects{"Objects", 1000};
    Scenegraph::NodeInput m_envmapController{"Envmap Controller", 1000};
    ImageNodeInput m_envmapImage{"Envmap Image", 1000};
    Scenegraph::Envelope m_brightness{"Brightness", 0.0f};
    Scenegraph::Envelope m_specularAmount{"Specular Amount", 1.0f};
    Scenegraph::Envelope m_diffuseAmount{"Diffuse Amount", 1.0f};
    Scenegraph::Envelope m_sampleQuality{"Sample Quality", 1.0f};
    int32_t m_applyMode = Reflection;
    int32_t m_resolution = kDefaultResolution;
    float m_refractiveSurfaceThickness = 1.0f;
    // The document's "Shader"; null for the built-in one.
    BaseShader* m_customShader = nullptr;

private:
    void BindApplyParameters(BaseShader& shader, RenderContext& ctx, RenderManager& renderManager, int32_t mask);
    bool DrawCubeLevel(BaseShader& shader, D3D11::TextureArray& cube, uint32_t level, const char* technique);

    D3D11::Texture* m_imageTexture = nullptr;
    int32_t m_imageSourceMapping = DualParabaloid;
    D3D11::TextureArrayLease m_cube;
    int32_t m_lastResolution = 0;
    uint32_t m_lastSampleCount = 0;
    D3D11::Texture* m_lastSource = nullptr;
    D3D11::TextureArray* m_lastSourceCube = nullptr;
    uint32_t m_cubeBuildCount = 0;
    D3D11::SharedRef<BaseShader> m_builtInShader;
    ActiveTileDispatch m_tileDispatch;
    Core::Ref<EnvmapRenderJob> m_job;
};

} // namespace Halvenmark::Fwd
