#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Core/System/Array.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/CloneInstanceBuffers.h"
#include "Fwd/Render/RenderMaterialRecord.h"
#include "Fwd/Render/EnvironmentMapRecord.h"
#include "Resource/SurfaceProperties.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::D3D11 {
class DepthStencil;
class RenderTarget;
class StructuredBuffer;
class Texture;
class TextureArray;
class VolumeTexture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::HalvenmarkResource {
class Material;
}

namespace Halvenmark::Fwd {

class MDDNode;
class RenderLayer;
class RenderManager;
class RenderServices;
class DeepPixelBuffer;

// Words of the scene-graph context's object render state, by meaning.
namespace ObjectStateWord {
constexpr int kGrowTime = 0;
constexpr int kGrowBackTime = 1;
constexpr int kMaxSubdivisionDistance = 2;
constexpr int kMinSubdivisionDistance = 3;
constexpr int kMaterialIndex = 4;
constexpr int kMaterialIndex2 = 5;
// Bytes: cast shadows, lit, frustum test, hidden from camera.
constexpr int kFlags0 = 6;
constexpr int kCloneUvScaleDelta = 10;
constexpr int kCloneUvOffsetDelta = 12;
constexpr int kCloneUvCropDelta = 14;
constexpr int kCloneUvDeltaStride = 18;
constexpr int kUvOutputScale = 19;
constexpr int kUvOutputOffset = 21;
constexpr int kColourUvChannel = 23;
constexpr int kDiffuseUvChannel = 24;
constexpr int kThreshold = 27;
constexpr int kHardness = 28;
constexpr int kFalloffTransform = 29;
constexpr int kFalloffPower = 45;
constexpr int kFalloffMode = 46;
} // namespace ObjectStateWord

// The state record of one render, passed by reference to every traversal,
// job, element, layer and shader binding of a frame. The scene-graph part
// comes first (so every scene-graph operation takes it); the render core's
// part follows: the scene-graph record's missing camera, fog and frame
// settings, then the engine's own per-draw state.
class RenderContext : public Scenegraph::RenderContext
{
public:
    static constexpr float kFloatMax = 3.4028235e38f;

    RenderContext();
    ~RenderContext();

    // Back to the per-render start. Post-process targets still held are
    // reported and their leases ended.
    void Reset();
    // The view-projection matrices from m_view, m_projection and their
    // previous forms (the previous projection included).
    void UpdateViewProjection();
    // The per-object matrices from the world matrix and the clone transform.
    void UpdateWorldMatrices();

    // Object render state by name (the scene-graph record keeps words).
    float GetObjectFloat(int word) const { return m_objectRenderState.GetFloat(word); }
    int32_t GetObjectInt(int word) const { return static_cast<int32_t>(m_objectRenderState.m_words[word]); }
    Core::Matrix GetFalloffTransform() const;

    // The render-target cache, target stack, shared effects and default
    // textures of the device this render draws with; null without a device.
    RenderServices* Services() const;

    // Scene-graph side, beside the scene-graph record's own members.
    float m_motionBlurVelocityScale = 0.0f;
    // The blur size of the frame's depth of field, which point renderers
    // size their out-of-focus sprites by: "Max Blur Size" of the depth of
    // field that submitted last, kDefaultDepthOfFieldBlurSize without one.
    static constexpr float kDefaultDepthOfFieldBlurSize = 10.0f;
    float m_depthOfFieldBlurSize = kDefaultDepthOfFieldBlurSize;
    int32_t m_objectIndex = 1;
    Core::Matrix m_clipBoxTransform;
    D3D11::Texture* m_texture = nullptr;
    Core::Array<EnvironmentMapRecord> m_environmentMaps;
    RenderManager* m_renderManager = nullptr;
    // The services of the device this render draws with; a context made by
    // hand, outside a scene's frame, finds the open device's (null without
    // one). Read it through Services().
    RenderServices* m_services = nullptr;
    // The scene's node list while the scene renders (lights look for their
    // point caches there); null outside a scene's frame.
    const Core::Array<Scenegraph::BaseNode*>* m_sceneNodes = nullptr;
    Core::Vector4 m_clearColour;
    float m_backdropGlow = 0.0f;
    float m_backdropEmissiveness = 0.0f;
    float m_fogNear = 0.0f;
    float m_fogFar = 1000.0f;
    float m_toneMapValue = 0.0f;
    float m_sceneBrightnessMax = 0.0f;
    Core::Vector4 m_fogColour;
    float m_dofDistance = 0.0f;
    float m_dofSpread = 0.0f;
    bool m_accumulate = false;
    // Set while the frame is rendered for an export: sources wait for every
    // frame instead of dropping late ones.
    bool m_frameExport = false;
    int32_t m_accumulatedFrames = 0;
    uint32_t m_accumulationPasses = 1;
    uint32_t m_motionBlurSamples = 1;
    float m_shutter = 0.0f;
    int32_t m_requestValue = 0;
    int32_t m_drawFlag = 1;
    // Per-object pointers the scene-graph word record cannot hold.
    void* m_streamBindingList = nullptr;
    D3D11::Texture* m_materialSelectTexture = nullptr;
    CameraViewSet m_cameraViewSet;

    // The render core's part.
    CameraViewSet m_viewSet;
    // x0, y0, x1, y1 in normalised device coordinates; empty after Reset.
    float m_screenRegion[4] = {kFloatMax, kFloatMax, -kFloatMax, -kFloatMax};
    int32_t m_screenRegionSet = 0;
    int32_t m_screenRegionSet2 = 0;
    RenderLayer* m_currentRenderLayer = nullptr;
    CloneInstanceBuffers m_cloneInstance;
    MDDNode* m_vertexAnimation = nullptr;
    float m_frameRateRandomness = 0.1f;
    // Minimum x, y, z, maximum x, y, z: unbounded.
    float m_clipBox[6] = {-kFloatMax, -kFloatMax, -kFloatMax, kFloatMax, kFloatMax, kFloatMax};
    int32_t m_clipBoxWord = 0;
    D3D11::VolumeTexture* m_voxelTarget = nullptr;
    D3D11::VolumeTexture* m_voxelNormalTarget = nullptr;
    D3D11::StructuredBuffer* m_voxelPointBuffer = nullptr;
    // Set while objects are drawn into the voxel target.
    int32_t m_voxelising = 0;
    // Post-processing's scratch targets, lent by the cache while it runs;
    // they go back when post-processing ends, at the latest at Reset.
    D3D11::RenderTargetLease m_postProcessRenderTarget;
    D3D11::DepthStencilLease m_postProcessDepthTarget;
    D3D11::RenderTargetLease m_postProcessGlowTarget;
    int32_t m_postProcessWords[2] = {};
    int32_t m_familyWords[4] = {};
    Core::Array<Scenegraph::BaseNode*> m_affectingLights;
    HalvenmarkResource::SurfaceProperties m_surface;
    HalvenmarkResource::SurfaceProperties m_surface2;
    D3D11::Texture* m_shadowMapTarget = nullptr;
    int32_t m_currentShadowView = 0;
    Core::Vector4 m_opacityShadowZValues[4] = {{1.0f, 1.0f, 1.0f, 1.0f},
                                               {1.0f, 1.0f, 1.0f, 1.0f},
                                               {1.0f, 1.0f, 1.0f, 1.0f},
                                               {1.0f, 1.0f, 1.0f, 1.0f}};
    Core::Matrix m_familyMatrices[3];
    float m_exponentialShadowK = 30.0f;
    D3D11::Texture* m_environmentMap = nullptr;
    D3D11::Texture* m_diffuseEnvironmentMap = nullptr;
    // The baked lightmap the materials drawn now read; set around its
    // children by an apply-baked-lightmap node. Not owned.
    D3D11::Texture* m_lightmapTexture = nullptr;
    // Set while an element a bake lighting group baked draws: its lightmap
    // is the light leaving the surface, not a scale of its colour.
    bool m_lightmapIsLight = false;
    Core::Vector4 m_hemisphereColour0;
    Core::Vector4 m_hemisphereColour1;
    Core::Vector4 m_jitterSamples[64];
    int32_t m_jitterWord = 0;
    Core::Matrix m_jitterMatrix;
    int32_t m_jitterWords[3] = {};
    float m_maxTessellation = 10.0f;
    ObjectDeformContext m_objectDeformContext;
    D3D11::StructuredBuffer* m_sceneTriangleBuffer = nullptr;
    int32_t m_sceneTriangleIndexOffset = 0;
    DeepPixelBuffer* m_deepPixels = nullptr;
    D3D11::Texture* m_deepOpaqueShadowMap = nullptr;
    // Six point-shadow matrices.
    const Core::Matrix* m_pointShadowTransforms = nullptr;
    Core::Vector4 m_pointShadowPositionAttenuation{1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t m_outputWidth = 0;
    uint32_t m_outputHeight = 0;
    int32_t m_currentEye = 0;
    int32_t m_currentView = 0;
    int32_t m_viewWord = 0;
    int32_t m_drawAllElements = 0;
    uint32_t m_frameCounter = 0;
    int32_t m_vrOptimisations = 0;
    int32_t m_mirrored = 0;
    int32_t m_forceGbufferAlpha = 0;
    int32_t m_requestFlag = 0;
    float m_vrScale = 1.0f;

    // --- Mesh drawing state (mesh geometries read and set these) ---
    // Levels below the finest that a mesh draws; set per object.
    float m_subdivisionLevelOffset = 0.0f;
    // The GPU subdivision level drawn; 0 draws the geometry itself.
    uint32_t m_gpuSubdivisionLevel = 0;
    // Used instead of a geometry's own source-vertex buffer when set.
    D3D11::StructuredBuffer* m_overrideSourceVertexIndexBuffer = nullptr;
    // The corner sources of the geometry being dispatched per triangle.
    D3D11::StructuredBuffer* m_cornerSourceBuffer = nullptr;
    D3D11::StructuredBuffer* m_layerSourcePointBuffer = nullptr;
    // Draw with three-control-point patch lists.
    int32_t m_tessellation = 0;
    // Triangles drawn or dispatched so far.
    uint32_t m_triangleCounter = 0;
    // Non-zero while a particle mesh renderer draws layers as instances.
    int32_t m_particleInstancing = 0;
    // A material that replaces every mesh's own while set. Not owned.
    HalvenmarkResource::Material* m_overrideMaterial = nullptr;
    // The point-cache nodes submitted this frame, in submission order.
    Core::Array<Scenegraph::BaseNode*> m_pointCacheNodes;
    // --- end of mesh drawing state ---

private:
    // Surfaces, view sets and the deform context back to their defaults.
    void ResetRecords();
};

} // namespace Halvenmark::Fwd
