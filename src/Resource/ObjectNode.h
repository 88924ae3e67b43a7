#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Math/Matrix.h"
#include "Core/System/Array.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/ExposedShader.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class Texture;
}
namespace Halvenmark::Scenegraph {
class Bone;
}

namespace Halvenmark::HalvenmarkResource {

class Object;
class ObjectLayer;
class SubMaterial;
struct MeshBone;

// The shader an object node gives every material of the layer it shows. A
// null shader set on it brings back the default.
class ExposedObjectDefaultShader : public Scenegraph::ExposedShader
{
public:
    ExposedObjectDefaultShader() { m_name = "Shader"; }

    void SetValue(Fwd::Shader* shader) override { m_currentShader = shader ? shader : m_defaultShader; }

    // The same object slot as the node's.
    Object* const* m_object = nullptr;
};

// The scene-graph node that shows one layer of an object: it picks the layer
// by "Layer Index", binds the layer's bones to bone nodes of the scene, keeps
// one editable material block per sub-material of the layer (shared by its
// clones) and exposes the shader its materials draw with. The render side
// derives from it and draws.
class ObjectNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 211;
    // The most bone nodes one walk of the skeleton collects.
    static constexpr int32_t kMaxBoneNodes = 1024;

    // One bone of the shown layer and the bone node bound to it.
    struct BoneBinding
    {
        Core::Matrix m_transform;
        MeshBone* m_bone = nullptr;
        Scenegraph::Bone* m_boneNode = nullptr;
    };

    // The material block that overlays one sub-material, with the input
    // through which a material node can take its place.
    struct MaterialOverlayEntry
    {
        explicit MaterialOverlayEntry(SubMaterial* target);

        SubMaterial* m_target = nullptr;
        MaterialParameters m_parameters{false};
        Scenegraph::NodeInput m_input{"Material", 1000};
    };

    // The overlays of a node, shared by its clones; the last reference frees
    // them.
    class MaterialOverlayBuffer : public Core::RefCounter
    {
    public:
        ~MaterialOverlayBuffer() override { Clear(); }
        void Clear();

        Core::Array<MaterialOverlayEntry*> m_entries;
    };

    ObjectNode();
    ~ObjectNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void ResetTransformPaths(BaseNode* parent) override;
    void BuildTransformPaths(BaseNode* parent) override;
    void RefreshExposedResources(Scenegraph::RenderContext& ctx, BaseNode* parent) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    int32_t GetExposedResources(Scenegraph::ExposedResource** out, int32_t capacity) override;
    void ApplyExposedResources(Scenegraph::RenderContext& ctx) override;
    void ResetExposedResources(Scenegraph::RenderContext& ctx) override;
    Core::BoundingBox& GetBoundingBox(Core::BoundingBox& out) override;
    void CopyTo(BaseNode* target) override;
    void UpdatePivotTransform() override;

    // Textures of the block's linked nodes; the render side resolves them.
    virtual void ResolveMaterialTextures(MaterialParameters& parameters);
    // Offers a sub-material to a linked material node: true when the node
    // (or the node an input selector selects) is an active material node,
    // which then fills the sub-material's working surface.
    virtual bool ApplyLinkedMaterial(Core::BaseNode* node, SubMaterial* target, Scenegraph::RenderContext& ctx);
    // The texture a linked node provides; the render side gives it (null
    // here).
    virtual D3D11::Texture* GetTextureFromNode(Core::BaseNode* /*node*/) { return nullptr; }

    void SetObject(Object* const* object);
    void SetLayerIndex(int32_t index);
    void SetCollisionLayerIndex(int32_t index) { m_collisionLayerIndex = index; }
    Core::BaseNode* GetSkeletonRootOverride() const { return m_skeletonRootOverride; }

    // 0 for values not above 0; else the truncated value, plus 1 when the
    // fraction is above 0.95 (compared in single precision).
    static int32_t RoundLayerIndex(float value);
    // The layer the node shows: by the "Layer Index" envelope when it has
    // more than one key, else by m_layerIndex; null without an object or
    // when no layer has that number (index - 1).
    virtual ObjectLayer* GetActiveLayer() const;

    void RebuildMaterialOverlays();
    void ApplyMaterialOverlays(Scenegraph::RenderContext& ctx);
    // Copies the blocks of the other node's overlays with the same target,
    // else the first with a same-named target; answers this node's count.
    int32_t CopyMaterialOverlaysFrom(const ObjectNode& other);
    int32_t GetMaterialOverlayCount() const { return m_materialOverlays ? m_materialOverlays->m_entries.GetCount() : 0; }
    MaterialOverlayEntry* GetMaterialOverlay(int32_t index) const;

    void CollectBoneNodes();
    void BindBones();
    void UpdateBones(Scenegraph::RenderContext& ctx, bool evaluate);

    // The copy a clone is made with: the overlays are shared, not copied.
    void CloneInto(ObjectNode* target);

    int32_t m_layerIndex = 0;
    int32_t m_collisionLayerIndex = 0;
    // The object slot of an object resource, read for the current object
    // each time (a null slot or a null object: no object).
    Object* const* m_object = nullptr;
    ExposedObjectDefaultShader m_defaultShader;
    Scenegraph::NodeInput m_auxiliaryInput{"", 1000};
    Scenegraph::NodeInput m_skeletonRootInput{"Skeleton Root", 1000};
    LineParameters m_lineParameters;
    Scenegraph::Envelope m_layerIndexEnvelope{"Layer Index", 0.0f};
    Scenegraph::Envelope m_objectDissolve{"Object Dissolve", 0.0f};
    Scenegraph::Envelope m_fertilizerTimeEnvelope{"Fertilizer Time", 1.0f};
    Scenegraph::Envelope m_fertilizerBackTimeEnvelope{"Fertilizer Back Time", 0.0f};
    Scenegraph::Envelope m_subdivisionNearDistance{"Subdivision Near Distance", 0.0f};
    Scenegraph::Envelope m_subdivisionDistance{"Subdivision Distance", 25.0f};
    Scenegraph::Envelope m_motionBlurVelocityScale{"Motion Blur Velocity Scale", 1.0f};
    Scenegraph::Envelope m_visible{"Visible", 1.0f};
    Scenegraph::Envelope m_pointLevelAnimationSpeed{"Point-Level Animation Speed", 1.0f};
    Scenegraph::Envelope m_pointLevelAnimationOffset{"Point-Level Animation Offset", 0.0f};
    Scenegraph::Envelope m_pointLevelAnimationBlendAmount{"Point-Level Animation Blend Amount", 1.0f};
    bool m_usePointLevelAnimation = true;
    Core::Ref<MaterialOverlayBuffer> m_materialOverlays;
    Core::Array<Scenegraph::Bone*> m_boneNodes;
    Core::Array<Scenegraph::Bone*> m_nonImportedBoneNodes;
    Core::Array<BoneBinding> m_boneBindings;
    uint32_t m_importTag = 0;
    bool m_castsShadows = true;
    bool m_lit = true;
    bool m_renderZOnly = false;
    bool m_cullingEnabled = true;
    bool m_transformPathsReset = true;
    bool m_renderToShadowsOnly = false;
    bool m_useImportedBoneTransforms = false;
    int32_t m_colourTextureUvSet = 0;
    int32_t m_diffuseTextureUvSet = 0;
    // The subdivision level and distance a scene gave the item; an imported
    // scene's overrides start from the level.
    int32_t m_subpatchLevel = 0;
    float m_subpatchDistance = 15.0f;
    // Set by the scene importers; the skeleton root when "Skeleton Root" has
    // no link.
    Core::BaseNode* m_skeletonRootOverride = nullptr;

private:
    // The root the bones hang under: the first "Skeleton Root" link, else
    // the importers' override, else the node itself.
    Core::BaseNode* GetSkeletonRoot();
    void CollectBonesUnder(Core::BaseNode* node, Core::BaseNode* parent, int32_t& walked);
};

} // namespace Halvenmark::HalvenmarkResource
