#pragma once

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"

namespace Halvenmark::D3D11 {
class ConstantBuffer;
class DrawIndirectArgumentBuffer;
class RawBuffer;
class StructuredBuffer;
class Texture;
class TextureArray;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseShader;
class RenderContext;
class RenderManager;
class TriangleOctree;
class TriangleOctreeNode;

// One ray of the tracer (64 bytes, the layout its effect reads). Owners
// write one start ray per surface sample: the grid-space point, the unit
// normal, the triangle the point lies on (or kNoTriangle) and the output
// element that receives the sample (kEmptyLocation skips the ray). The
// light passes write their light rays in the same layout.
struct BidirRay
{
    float m_position[3];
    uint32_t m_outputLocation;
    float m_direction[3];
    uint32_t m_triangleIndex;
    // Start throughput; the fourth component takes part in the path's
    // termination test.
    float m_colour[4];
    // Not read by the tracer; owners that reproject keep their own words
    // here, and everyone else fills it with 0xFFFFFFFF.
    uint32_t m_reprojectIndices[4];
};
static_assert(sizeof(BidirRay) == 64);

// One element of the accumulated output: red, green, blue and the sample
// weight, each a sum in units of 1/256 (fixed point with 8 fractional bits),
// so that threads of different paths can add into one location with integer
// atomics. Readers divide the colour sums by the weight sum.
struct BidirOutputElement
{
    uint32_t m_red = 0;
    uint32_t m_green = 0;
    uint32_t m_blue = 0;
    uint32_t m_weight = 0;
};
static_assert(sizeof(BidirOutputElement) == 16);

// What one trace adds per start ray.
enum class BidirLightingMode : int32_t
{
    // Light paths traced from the lights and filed per voxel; each eye path
    // gathers one stored light-path node at each of its first two hits.
    kBidirectional = 0,
    // The unoccluded rays among the hemisphere rays of the start ray.
    kAmbientOcclusion = 1,
    // Direct lighting through techniques the built-in effect lacks: with it,
    // nothing.
    kDirectLighting = 2,
    // The octree's lit colour seen by each hemisphere ray.
    kFinalGathering = 3,
    // One eye path of up to seven bounces, weighted by the sky it ends in.
    kSkyboxPaths = 4,
};

// The GPU light transport shared by the baking and viewport tracers. The
// owner fills a structured buffer of BidirRay start rays and a one-word
// buffer with the number of valid ones, and calls Trace; every trace adds
// one more sample per start ray into the output buffer, a running sum until
// the owner resets it. Everything is in the triangle octree's grid space.
// Render thread only.
class BidirectionalPathTracer
{
public:
    static constexpr const char* kShaderName = "BidirectionalPathTracer";
    static constexpr uint32_t kEmptyLocation = 0xFFFFFFFFu;
    static constexpr uint32_t kNoTriangle = 0xFFFFFFFFu;
    static constexpr uint32_t kThreadsPerGroup = 64;
    static constexpr uint32_t kNumLightRays = 262144;
    static constexpr uint32_t kLightRayGroups = kNumLightRays / kThreadsPerGroup;
    static constexpr uint32_t kMaxLightPathNodes = 2097152;
    static constexpr uint32_t kEmissiveListCapacity = 131072;
    static constexpr uint32_t kMaxLights = 128;
    static constexpr uint32_t kLightBufferBytes = 61456;
    static constexpr uint32_t kRandomSeedModulus = 151051;
    static constexpr uint32_t kLightCounterScale = 11300;
    static constexpr uint32_t kFixedPointScale = 256;
    static constexpr int32_t kMinRaysPerPixel = 1;
    static constexpr int32_t kMaxRaysPerPixel = 64;
    static constexpr uint32_t kRandomDirectionSize = 16;
    static constexpr uint32_t kRaySpreadSize = 8;
    static constexpr uint32_t kUniformRandomSize = 2048;
    static constexpr uint32_t kNumRefinementRays = 262144;

    BidirectionalPathTracer();
    ~BidirectionalPathTracer();
    BidirectionalPathTracer(const BidirectionalPathTracer&) = delete;
    BidirectionalPathTracer& operator=(const BidirectionalPathTracer&) = delete;

    // Gives back every GPU object and the references on the shared effect
    // and the shared uniform random texture.
    void ReleaseResources();

    // One iteration: adds one sample per valid start ray into the output.
    // `octreeNode` supplies the lit cells in final gathering and may be null
    // otherwise; `skybox` may be null (an empty sky is bound). Nothing
    // happens, and no counter moves, without an effect or without a built
    // octree.
    void Trace(RenderContext& ctx, RenderManager* renderManager, TriangleOctree* octree,
               TriangleOctreeNode* octreeNode, D3D11::StructuredBuffer* startRays,
               D3D11::StructuredBuffer* rayCount, D3D11::TextureArray* skybox, float emissiveScale);

    // Gives the output buffer and any kept light-path lists back; the next
    // trace starts a new sum at frame 1, iteration 0.
    void ResetOutput(RenderContext& ctx);
    // The same, and gives back every other buffer still held (the result
    // history of the hemisphere modes).
    void ResetAccumulation();

    // The accumulated sums, one element per output location; false (and an
    // empty list) while there is no output buffer.
    bool ReadOutput(std::vector<BidirOutputElement>& out) const;
    // Element count of the output buffer; 0 while there is none.
    uint32_t GetOutputElementCount() const;

    // ---- values the passes are given, computed the same way for checks ----
    // The CPU hash (the modifiers' seeded hash).
    static uint32_t Hash(uint32_t n);
    // BASERANDOMSEED of a trace with the given frame counter.
    static uint32_t BaseRandomSeed(uint32_t frameCounter);
    // NUMAMBIENTOCCLUSIONRAYSPERPIXEL for a ray count.
    static uint32_t ClampedRaysPerPixel(int32_t raysPerPixel);
    // The texels of the random direction texture (16 x 16, four floats a
    // texel, row-major) and of the ray spread texture (8 x 8, two floats).
    static std::vector<float> RandomDirectionTexels();
    static std::vector<float> RaySpreadTexels();

    // The effect in use: an override the owner sets, or null for the shared
    // built-in one.
    Core::Ref<BaseShader> m_shader;
    D3D11::SharedRef<BaseShader> m_sharedShader;
    int32_t m_lightingMode = static_cast<int32_t>(BidirLightingMode::kBidirectional);
    int32_t m_numAmbientOcclusionRaysPerPixel = 8;
    uint32_t m_frameCounter = 1;
    uint32_t m_iterationIndex = 0;
    // The accumulation buffer (BidirOutputElement per location), taken from
    // the render-target cache on the first trace after a reset.
    D3D11::StructuredBufferLease m_outputBuffer;

    // Built-in objects, for checks.
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArguments;
    Core::Ref<D3D11::RawBuffer> m_emissiveTriangleCount;
    Core::Ref<D3D11::RawBuffer> m_refinementCount;
    Core::Ref<D3D11::ConstantBuffer> m_lightBuffer;
    Core::Ref<D3D11::TextureArray> m_emptySky;
    Core::Ref<D3D11::Texture> m_randomDirectionTexture;
    Core::Ref<D3D11::Texture> m_raySpreadTexture;
    D3D11::SharedRef<D3D11::Texture> m_uniformRandomTexture;

private:
    BaseShader* CurrentShader() const;
    void CreateResources();
    // Binds what every pass reads; returns the number of light records.
    uint32_t SetCommonParameters(BaseShader& shader, RenderContext& ctx, RenderManager* renderManager,
                                 TriangleOctree& octree, D3D11::TextureArray* skybox, float emissiveScale);
    uint32_t FillLightBuffer(RenderContext& ctx, const TriangleOctree& octree);
    void GenerateEyeRayDispatch(BaseShader& shader, RenderContext& ctx);
    void GenerateLightPaths(BaseShader& shader, RenderContext& ctx, D3D11::RenderTargetCache* cache,
                            const TriangleOctree& octree, uint32_t lightCount);
    void TraceEyePaths(BaseShader& shader, RenderContext& ctx, D3D11::RenderTargetCache* cache, bool toSkybox);
    void TraceHemisphere(BaseShader& shader, RenderContext& ctx, D3D11::RenderTargetCache* cache,
                         TriangleOctreeNode* octreeNode, bool finalGather);
    void TraceDirectLighting(BaseShader& shader, RenderContext& ctx, D3D11::RenderTargetCache* cache);
    void ReleaseLightPathLists();
    void UnbindPassResources(BaseShader& shader);

    // The material table of traces without a render manager's: one white,
    // fully rough, non-metallic record.
    Core::Ref<D3D11::StructuredBuffer> m_defaultMaterial;
    // Kept from the light-path pre-pass to the eye pass of the same trace.
    D3D11::StructuredBufferLease m_lightPathNodes;
    D3D11::VolumeTextureLease m_lightPathOffsetCounts;
    // The result history of modes 1 and 3 and of mode 2.
    D3D11::StructuredBufferLease m_previousOcclusionResult;
    D3D11::StructuredBufferLease m_previousDirectResult;
    uint32_t m_startRayCount = 0;
};

} // namespace Halvenmark::Fwd
