#pragma once

#include <cstdint>
#include <memory>

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Geometry/GeometryBuffers.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Resource/ObjectNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

class BaseObjectDeformerNode;
class MDDNode;
class ObjectDeformerCleanupJob;
class ObjectLayer;
class ObjectLayerShaders;
class ParticleBoneDeformerNode;
class ParticleMeshDeformerNode;
class SplineDeformerNode;
class SubdivisionParticleDeformerNode;

// The render side of an object node. Each frame it hands the node's
// fertilizer times, flags, line settings and UV output to the render
// context, binds the bones, applies the material overlays and runs the
// layer's deform pipeline on the GPU: point-level animation, point caches
// and chunk animations, folds and morphs into a scratch copy of the
// positions, skinning, the child deformers (before or after the
// subdivision level they are assigned to), the weight-map display,
// subdivision capped by polygon count with smoothing, temporal smoothing
// against the previous frame and normals and tangents made again. The
// deformed buffers go to the deform context, from which the layer's meshes
// draw; the scratch buffers go back to the cache after the frame through
// the node's cleanup job, except the positions kept for the next frame.
// Materials without a shader of their own draw with the main material
// shader.
class ObjectNode : public HalvenmarkResource::ObjectNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 211;
    // "Lines Visible" above this draws the edges.
    static constexpr float kLinesVisibleThreshold = 0.001f;
    // "Visible" below this draws nothing.
    static constexpr float kVisibleThreshold = 0.0001f;
    // A level is added only while the polygon count is below this; each
    // level multiplies it by 4.
    static constexpr uint64_t kSubdivisionPolygonCap = 524288;
    static constexpr float kMaxSmoothing = 16.0f;
    // Smoothing and temporal amounts at or below this do nothing.
    static constexpr float kSmoothingThreshold = 0.001f;
    // GPU record sizes of the skinning buffers.
    static constexpr uint32_t kFalloffBoneRecordSize = 192;
    static constexpr uint32_t kSkinBoneRecordSize = 64;
    static constexpr uint32_t kBonePositionRecordSize = 16;

    ObjectNode();
    ~ObjectNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    // Whether the shown layer can give the object inputs geometry: it has
    // vertices and a mesh.
    bool HasGeometry() const;
    // Publishes the shown layer for the object inputs: its GPU data is made
    // when missing, its own buffers fill m_geometry (one per deform role,
    // edges and device counts among them, the corner indices, the counts and
    // the bounds) and its first mesh with a material becomes m_mesh. Without geometry both are emptied. Answers
    // whether positions were published.
    bool PublishGeometry();

    Core::BaseNode* CreateClone() override;
    void UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                         Scenegraph::BaseRenderManager* rm) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // Secondary passes (shadow maps and the like) draw the layer for the
    // pass.
    void RenderInstance(Scenegraph::RenderContext& ctx, int32_t passKind) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Editor overlay: the outline of the shown layer's bounds.
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    // Editor picking: 1 with this node in `hit` when the screen point (-1..1,
    // y up) lies within 0.03 of an edge of the bounds' outline, else 0.
    int32_t HitTest(Scenegraph::RenderContext& ctx, const Core::Vector2& screenPosition,
                    Scenegraph::BaseNode*& hit) override;
    // The unit cube onto the shown layer's bounds in world space; false
    // without an object or a layer.
    bool GetBoundsBoxMatrix(Core::Matrix& out) const;

    void ResolveMaterialTextures(HalvenmarkResource::MaterialParameters& parameters) override;
    // The base's material nodes, and a multi-material select node (directly
    // or through a selector) active at the context's time, which fills the
    // target's surface pair; with one active material it fills the surface
    // alone and leaves no blend.
    bool ApplyLinkedMaterial(Core::BaseNode* node, HalvenmarkResource::SubMaterial* target,
                             Scenegraph::RenderContext& ctx) override;
    D3D11::Texture* GetTextureFromNode(Core::BaseNode* node) override;

    // The layer the node shows, as the render side's layer (null when the
    // active layer is not one).
    ObjectLayer* GetRenderLayer() const;
    // The per-frame work before the layer is submitted or drawn: context
    // state, bones, overlays, skinning records and the deform pipeline.
    void PrepareForRender(RenderContext& ctx, RenderManager* manager, bool mainPass);
    void DeformGeometry(RenderContext& ctx, RenderManager* manager, bool mainPass, bool keepPrevious);
    // Rewrites the skin-bone, bone-position and falloff-bone records.
    void UpdateSkinningBuffers();
    // Parent-to-vertex children follow this frame's positions of the layer.
    void UpdateParentToVertexChildren(RenderContext& ctx);
    // When the node is active and not dissolved: overlays applied and the
    // active layer's materials registered (for emitters that draw the
    // object's surface).
    void RegisterLayerMaterials(RenderContext& ctx);
    // The exposed default shader's default; null brings back the main
    // material shader.
    void SetDefaultShader(Shader* shader);
    // The deform effect in use (the shared "ObjectDeformShader" while none
    // is set) and the subdivision effect.
    BaseShader* GetDeformShader();
    BaseShader* GetSubdivisionShader();

    // The level count that stays below the polygon cap: levels are added
    // while the count before the level is below the cap.
    static uint32_t LimitSubdivisionLevels(uint64_t polygons, uint32_t requested);
    // The smoothing amount of a pass: "Smoothing Iterations" clamped to
    // 0..16, in a secondary pass divided by floor(levels / 2) + 1.
    static float SmoothingAmount(float iterations, bool mainPass, uint32_t levels);
    // The "FRAMEINTERPOLATE" of the temporal blend: 1 - the weight of this
    // frame, which grows with the time step (a full share at 1/30 s with no
    // smoothing).
    static float TemporalInterpolation(float smoothing, float timeStep);

    // Requested GPU subdivision levels; the pipeline lowers it in place.
    int32_t m_subdivisionLevels = 0;
    // Levels below the finest that the meshes draw.
    float m_subdivisionLevelOffset = 0.0f;
    // 0 smooth normals after deformation, 1 flat.
    int32_t m_deformerNormalMode = 0;
    int32_t m_lightmapWidth = 256;
    int32_t m_lightmapHeight = 256;
    int32_t m_tessellationEnabled = 0;
    // 0 nothing, n shows weight map n - 1 as vertex colours.
    int32_t m_showWeightmap = 0;
    float m_lastSubmitTime = 0.0f;
    int32_t m_savedDrawCounter = 0;
    // The fade of the imported scene the node was last submitted under; the
    // later passes draw with it.
    float m_visibilityMultiplier = 1.0f;
    // The deform effect the document chose; null takes the shared one.
    BaseShader* m_deformShader = nullptr;

    Scenegraph::Envelope m_smoothingIterations{"Smoothing Iterations", 0.0f};
    Scenegraph::Envelope m_temporalSmoothing{"Deformer Temporal Smoothing", 0.0f};
    Scenegraph::Envelope m_normalSmoothingAngle{"Deformer Normal Smoothing Angle", 90.0f};
    Scenegraph::Envelope m_maxTessellationFactor{"Max Tessellation Factor", 4.0f};
    Scenegraph::Envelope m_uvOutputScaleX{"UV Output Scale X", 1.0f};
    Scenegraph::Envelope m_uvOutputScaleY{"UV Output Scale Y", 1.0f};
    Scenegraph::Envelope m_uvOutputOffsetX{"UV Output Offset X", 0.0f};
    Scenegraph::Envelope m_uvOutputOffsetY{"UV Output Offset Y", 0.0f};

    // The previous frame's final positions, locked from the cache and kept
    // while something needs them; the cleanup job replaces them.
    D3D11::StructuredBuffer* m_previousPositions = nullptr;
    Core::Ref<ObjectDeformerCleanupJob> m_cleanupJob;
    Core::Ref<D3D11::StructuredBuffer> m_falloffBoneBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_skinBoneBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_bonePositionBuffer;

    // Published for the object inputs by PublishGeometry and PrepareForRender,
    // cleared by UpdateHierarchy: the mesh whose material they read, the
    // layer's own buffers and the deform context of this frame.
    Mesh* m_mesh = nullptr;
    ObjectDeformContext m_deformContext;
    GeometryBuffers m_geometry;
    BoundingBoxRenderer m_boundingBoxRenderer;

private:
    struct ChildScan;

    void CopyStateToContext(RenderContext& ctx) const;
    bool IsDissolved(const RenderManager* manager) const;
    bool TakesPart(Core::BaseNode* child, const RenderContext& ctx, bool renderAll) const;
    ChildScan ScanChildren(ObjectLayer& layer, RenderContext& ctx, bool renderAll);
    void RunPointDeformers(ObjectLayer& layer, RenderContext& ctx, BaseShader& shader, bool renderAll);
    void RunSkinning(ObjectLayer& layer, RenderContext& ctx, BaseShader& shader);
    void RunChildDeformer(BaseObjectDeformerNode& deformer, ObjectLayer& layer, RenderContext& ctx,
                          BaseShader& shader, int32_t level);
    void RunSplineDeformer(SplineDeformerNode& deformer, ObjectLayer& layer, RenderContext& ctx);
    // `level` 0 is the layer itself, k the subdivision level k.
    void RunParticleMeshDeformer(ParticleMeshDeformerNode& deformer, ObjectLayer& layer, RenderContext& ctx,
                                 int32_t level);
    void RunParticleBoneDeformer(ParticleBoneDeformerNode& deformer, ObjectLayer& layer, RenderContext& ctx);
    void RunSubdivisionParticleDeformer(SubdivisionParticleDeformerNode& deformer, ObjectLayer& layer,
                                        RenderContext& ctx, int32_t step);
    void RunChildDeformers(ObjectLayer& layer, RenderContext& ctx, BaseShader& shader, bool deferLevels,
                           bool renderAll);
    void RunWeightmapDisplay(ObjectLayer& layer, RenderContext& ctx, BaseShader& shader);
    void RunSubdivisionAndSmoothing(ObjectLayer& layer, RenderContext& ctx, bool mainPass, bool renderAll,
                                    bool& passesRan);
    void RunTemporalSmoothing(RenderContext& ctx, BaseShader& shader);
    void RegenerateNormals(ObjectLayer& layer, RenderContext& ctx, BaseShader& shader);
    void QueueCleanup(ObjectLayer& layer, RenderContext& ctx, RenderManager* manager, bool keepPrevious);
    void WriteSkinBoneRecords(const Core::Matrix& inverseWorld);
    void WriteFalloffBoneRecords(const Core::Matrix& inverseWorld, const ObjectLayer& layer);

    DefaultShaderInstance m_materialShader;
    // Made by the first pass that needs them.
    std::unique_ptr<ObjectLayerShaders> m_layerShaders;
};

} // namespace Halvenmark::Fwd
