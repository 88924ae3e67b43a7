#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "Core/Math/BoundingBox.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Core/System/Array.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/CloneInstanceBuffers.h"
#include "Resource/SurfaceProperties.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Render/ObjectRenderState.h"
#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::D3D11 {
class DrawIndirectArgumentBuffer;
class ShaderTechnique;
class StructuredBuffer;
class Texture;
class TextureArray;
class VolumeTexture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class MDDNode;
class RenderMesh;
class ParticleElementSource;
class RenderContext;
class RenderLayer;
class RenderManager;
class Shader;

// Pass ids the elements answer for by rule.
namespace ElementPass {
constexpr int32_t kOpaque = 0;
constexpr int32_t kTransparent = 1;
constexpr int32_t kShadowFirst = 3;
constexpr int32_t kShadowLast = 7;
constexpr int32_t kColourOnly = -5;
constexpr int32_t kNever = -7;
constexpr int32_t kGBufferA = -9;
constexpr int32_t kGBufferB = -10;
constexpr int32_t kGBufferC = -11;
constexpr int32_t kTransparentDepth = -14;
constexpr int32_t kSceneTriangles = -15;
constexpr int32_t kShadowTiles = -22;
constexpr int32_t kOrderIndependent = -23;

inline bool IsShadowPass(int32_t passId)
{
    return (passId >= kShadowFirst && passId <= kShadowLast) || passId == kShadowTiles;
}
} // namespace ElementPass

// One named per-object stream binding: a name, up to four values.
struct StreamBindingEntry
{
    static constexpr int32_t kMaxValues = 4;

    const char* m_name = nullptr;
    int32_t m_valueCount = 0;
    float m_values[kMaxValues] = {};
};

// An object's list of named stream bindings; the context's
// m_streamBindingList points to one while the object renders.
struct StreamBindingList
{
    Core::Array<StreamBindingEntry> m_entries;
};

// The object render state as an element keeps it: the scene-graph words with
// their byte flags by name, and the two per-object pointers the words cannot
// hold.
struct ElementObjectState : Scenegraph::ObjectRenderState
{
    // Word 6 holds four flag bytes, word 7 two more before its 16-bit value.
    static constexpr int kFlagsWord0 = 6;
    static constexpr int kFlagsWord1 = 7;
    static constexpr int kGrowTimeWord = 0;
    static constexpr int kGrowBackTimeWord = 1;
    static constexpr int kMaterialIndexWord = 4;
    static constexpr int kMaterialIndex2Word = 5;
    static constexpr int kThresholdWord = 27;
    static constexpr int kHardnessWord = 28;
    static constexpr int kFalloffTransformWord = 29;
    static constexpr int kFalloffPowerWord = 45;
    static constexpr int kFalloffModeWord = 46;

    // The defaults of a fresh element: no select texture, threshold 0,
    // hardness 10, identity falloff transform, power 1, mode 0, and the flag
    // bytes of a reset object state (frustum test on, the unread byte 1).
    ElementObjectState();

    float GetGrowTime() const { return GetFloat(kGrowTimeWord); }
    float GetGrowBackTime() const { return GetFloat(kGrowBackTimeWord); }
    int32_t GetMaterialIndex() const { return static_cast<int32_t>(m_words[kMaterialIndexWord]); }
    int32_t GetMaterialIndex2() const { return static_cast<int32_t>(m_words[kMaterialIndex2Word]); }
    void SetMaterialIndex(int32_t index) { m_words[kMaterialIndexWord] = static_cast<uint32_t>(index); }
    void SetMaterialIndex2(int32_t index) { m_words[kMaterialIndex2Word] = static_cast<uint32_t>(index); }

    uint8_t GetCastShadows() const { return GetByte(kFlagsWord0, 0); }
    uint8_t GetLit() const { return GetByte(kFlagsWord0, 1); }
    uint8_t GetFrustumTest() const { return GetByte(kFlagsWord0, 2); }
    uint8_t GetHiddenFromCamera() const { return GetByte(kFlagsWord0, 3); }
    uint8_t GetShadowOnly() const { return GetByte(kFlagsWord1, 1); }
    void SetCastShadows(uint8_t value) { SetByte(kFlagsWord0, 0, value); }
    void SetLit(uint8_t value) { SetByte(kFlagsWord0, 1, value); }
    void SetFrustumTest(uint8_t value) { SetByte(kFlagsWord0, 2, value); }
    void SetHiddenFromCamera(uint8_t value) { SetByte(kFlagsWord0, 3, value); }
    void SetShadowOnly(uint8_t value) { SetByte(kFlagsWord1, 1, value); }

    float GetThreshold() const { return GetFloat(kThresholdWord); }
    float GetHardness() const { return GetFloat(kHardnessWord); }
    Core::Matrix GetFalloffTransform() const;
    float GetFalloffPower() const { return GetFloat(kFalloffPowerWord); }
    int32_t GetFalloffMode() const { return static_cast<int32_t>(m_words[kFalloffModeWord]); }
    void SetFalloffTransform(const Core::Matrix& matrix);

    uint8_t GetByte(int word, int byte) const { return static_cast<uint8_t>(m_words[word] >> (byte * 8)); }
    void SetByte(int word, int byte, uint8_t value)
    {
        const uint32_t shift = static_cast<uint32_t>(byte * 8);
        m_words[word] = (m_words[word] & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift);
    }

    void* m_streamBindingList = nullptr;
    D3D11::Texture* m_materialSelectTexture = nullptr;
};

// The transform head of the context as an element keeps it: the transform
// state, then the per-object words and matrices the draw gives back.
struct ElementTransformHead
{
    ElementTransformHead() { m_transform.ResetMatrices(); }

    Scenegraph::TransformState m_transform;
    float m_motionBlurVelocityScale = 0.0f;
    int32_t m_objectIndex = 1;
    Core::Matrix m_clipBoxTransform;
    int32_t m_clipBoxWord = 0;
    D3D11::Texture* m_texture = nullptr;
};

// What an element takes from the render context at submission, so that the
// draw can run later in any pass while the context has moved on.
struct RenderElementState
{
    RenderElementState();

    ElementTransformHead m_transformHead;
    ElementObjectState m_objectState;
    ObjectDeformContext m_deformContext;
    HalvenmarkResource::SurfaceProperties m_surface;
    HalvenmarkResource::SurfaceProperties m_surface2;
    // The baked lightmap the context held when the element was added (not
    // owned); the material draws read it.
    D3D11::Texture* m_lightmapTexture = nullptr;
    // The lightmap holds the light leaving the surface (a bake lighting
    // group's), which the draw adds instead of scaling the colour by it.
    bool m_lightmapIsLight = false;

    // Takes the head, object state, deform context and lightmap from the
    // context.
    void Capture(const RenderContext& ctx);
};

// Puts the snapshot's transforms, times, motion-blur scale and object index
// back into the context (the matrices derived from them are the caller's).
void RestoreTransform(RenderContext& ctx, const ElementTransformHead& head);

// Lets the image-producing node connected to each texture slot of the
// surface replace the slot's texture (the last usable connection wins; with
// none the slot keeps its texture). Video nodes generate their output mips
// first when `generateMips` is set; the UV-remap slot never does.
void ResolveSurfaceTextures(HalvenmarkResource::SurfaceProperties& surface, bool generateMips, RenderContext& ctx);
void ResolveSurfaceTexture(HalvenmarkResource::SurfaceProperties::TextureSlot& slot, bool generateMips,
                           RenderContext& ctx);

// A draw record a node submits for the current frame: everything the draw
// needs is frozen in the element, so it runs later in any pass and any
// number of times.
class RenderElement
{
public:
    // Which pool an element lives in (and what the light mask reads).
    enum Kind : int32_t
    {
        kMesh = 0,
        kEffect = 1,
        kGpuParticles = 2,
    };

    explicit RenderElement(Kind kind = kMesh) : m_kind(kind) {}
    RenderElement(const RenderElement&) = default;
    RenderElement& operator=(const RenderElement&) = default;
    virtual ~RenderElement() = default;

    Kind GetKind() const { return m_kind; }

    virtual void Draw(RenderContext& ctx, RenderManager* renderManager, int32_t passKind);
    virtual bool IsTransparent() const { return false; }
    virtual bool UsesOrderIndependentTransparency() const { return false; }
    virtual bool TakesPartInPass(int32_t passId, RenderContext& ctx);
    // Writes m_sortKey; the callers pass the context's view matrix.
    virtual void ComputeSortKey(const Core::Matrix& viewMatrix);
    // The object index whose bit the lit elements set in the light mask.
    virtual int32_t GetObjectIndex() const { return 0; }
    // Hands the element its range of the frame's element index.
    virtual void AssignElementBase(RenderContext& ctx, RenderManager* renderManager);
    // Bit i: visible in view i of the context's view set (bit 0 alone
    // without views).
    virtual uint32_t GetVisibleViewMask(RenderContext& ctx);

    // Older name of TakesPartInPass, which the pass loop still asks.
    virtual bool DrawsInPass(RenderContext& ctx, int32_t passId) { return TakesPartInPass(passId, ctx); }

    // The pass rule the mesh and effect kinds end with.
    bool TakesPartInPassDefault(int32_t passId, RenderContext& ctx) const;

    // True when m_node is the node or was generated for it (its source).
    bool BelongsToNode(const Core::BaseNode* node) const
    {
        return m_node && (m_node == node || m_node->m_sourceNode == node);
    }

    Scenegraph::BaseNode* m_node = nullptr;
    RenderLayer* m_renderLayer = nullptr;
    // Ascending front to back for opaque lists, descending for transparent.
    float m_sortKey = 0.0f;
    uint32_t m_submissionIndex = 0;
    // Asks for forward lighting and marks the object index in the frame's
    // light mask. Kept here rather than per kind, so the frame reads it of
    // any element; the particle kind never sets it.
    bool m_lit = false;

protected:
    // The view mask of the mesh and effect kinds: camera visibility and,
    // unless skipped, the bounds against each view's frustum.
    uint32_t ComputeBoundedViewMask(RenderContext& ctx, const float bounds[6], bool testBounds) const;

private:
    Kind m_kind;
};

// Per-draw callback of an effect element; false skips the draw.
class EffectRenderElement;
using RenderElementCallback = bool (*)(void* data, EffectRenderElement* element, RenderContext& ctx,
                                       RenderManager* renderManager, int32_t passKind, BaseShader* shader);

// One per-draw shader parameter of an effect element, set by semantic.
struct RenderElementParameter
{
    enum Type : int32_t
    {
        kFloat = 0,
        kFloat2 = 1,
        kFloat3 = 2,
        kFloat4 = 3,
        kMatrix = 4,
        kTexture = 5,
        kTextureArray = 6,
        kVolumeTexture = 7,
        kStructuredBuffer = 8,
        kMatrixArray = 9,
        kFloat4Array = 10,
        kInt = 11,
    };

    std::string m_semantic;
    int32_t m_type = kFloat;
    int32_t m_count = 1;
    float m_vector[4] = {};
    int32_t m_int = 0;
    Core::Matrix m_matrix;
    D3D11::Texture* m_texture = nullptr;
    D3D11::TextureArray* m_textureArray = nullptr;
    D3D11::VolumeTexture* m_volumeTexture = nullptr;
    D3D11::StructuredBuffer* m_structuredBuffer = nullptr;
    const Core::Matrix* m_matrices = nullptr;
    const Core::Vector4* m_vectors = nullptr;

    // Sets the value on the shader's parameter of that semantic; nothing
    // when the shader has none.
    void Apply(BaseShader* shader) const;
};

// An effect element's parameters. A pooled element is refilled every frame,
// so Clear keeps the records (and their semantics' storage) for the next
// frame's adders: a steady frame allocates nothing here.
class RenderElementParameterList
{
public:
    // A default record of `type` named `semantic`, in a kept slot when there is one.
    RenderElementParameter& Append(const char* semantic, int32_t type)
    {
        if (m_count == m_items.GetCount())
            m_items.Add(RenderElementParameter());
        RenderElementParameter& parameter = m_items[m_count++];
        std::string name = std::move(parameter.m_semantic);
        parameter = RenderElementParameter();
        name.assign(semantic ? semantic : "");
        parameter.m_semantic = std::move(name);
        parameter.m_type = type;
        parameter.m_count = 1;
        return parameter;
    }
    void Clear() { m_count = 0; }
    int32_t GetCount() const { return m_count; }
    RenderElementParameter& operator[](int32_t index) { return m_items[index]; }
    const RenderElementParameter& operator[](int32_t index) const { return m_items[index]; }
    RenderElementParameter* begin() { return m_items.GetData(); }
    RenderElementParameter* end() { return m_items.GetData() + m_count; }
    const RenderElementParameter* begin() const { return m_items.GetData(); }
    const RenderElementParameter* end() const { return m_items.GetData() + m_count; }

private:
    Core::Array<RenderElementParameter> m_items;
    int32_t m_count = 0;
};

// One mesh of an object layer, drawn with its material's uber-shader.
class MeshRenderElement : public RenderElement
{
public:
    static constexpr int32_t kMaxStreamBindings = 32;

    MeshRenderElement() : RenderElement(kMesh) {}

    void Draw(RenderContext& ctx, RenderManager* renderManager, int32_t passKind) override;
    bool IsTransparent() const override { return m_alphaMode == 2; }
    bool UsesOrderIndependentTransparency() const override { return m_orderIndependent != 0; }
    bool TakesPartInPass(int32_t passId, RenderContext& ctx) override;
    void ComputeSortKey(const Core::Matrix& viewMatrix) override;
    int32_t GetObjectIndex() const override { return m_state.m_transformHead.m_objectIndex; }
    void AssignElementBase(RenderContext& ctx, RenderManager* renderManager) override;
    uint32_t GetVisibleViewMask(RenderContext& ctx) override;

    // Writes the snapshot back into the context before the draw.
    void RestoreState(RenderContext& ctx, RenderManager* renderManager);

    RenderMesh* m_mesh = nullptr;
    RenderElementState m_state;
    Shader* m_shader = nullptr;
    int32_t m_fertilizer = 0;
    int32_t m_normalMapMode = 0;
    int32_t m_alphaMode = 0;
    int32_t m_castsShadows = 1;
    int32_t m_orderIndependent = 0;
    int32_t m_enabled = 1;
    float m_worldBounds[6] = {};
    CloneInstanceBuffers m_cloneInstances;
    MDDNode* m_vertexAnimation = nullptr;
    float m_frameRateRandomness = 0.0f;
    uint32_t m_elementBase = 0;
    StreamBindingEntry m_streamBindings[kMaxStreamBindings];
    int32_t m_streamBindingCount = 0;
    int32_t m_variantValue = 0;
};

// A geometry drawn with a material uber-shader or a plain effect shader,
// with per-draw parameters and an optional per-draw callback.
class EffectRenderElement : public RenderElement
{
public:
    static constexpr int32_t kMaxPassTechniques = 32;

    struct PassTechnique
    {
        int32_t m_passId = 0;
        D3D11::ShaderTechnique* m_technique = nullptr;
    };

    EffectRenderElement() : RenderElement(kEffect) {}

    void Draw(RenderContext& ctx, RenderManager* renderManager, int32_t passKind) override;
    bool IsTransparent() const override { return m_transparent != 0; }
    bool UsesOrderIndependentTransparency() const override { return m_orderIndependent != 0; }
    bool TakesPartInPass(int32_t passId, RenderContext& ctx) override;
    void ComputeSortKey(const Core::Matrix& viewMatrix) override;
    int32_t GetObjectIndex() const override { return m_state.m_transformHead.m_objectIndex; }
    uint32_t GetVisibleViewMask(RenderContext& ctx) override;

    void RestoreState(RenderContext& ctx, RenderManager* renderManager);

    // Each copies the semantic and the value, with a count of 1.
    void AddFloatParameter(const char* semantic, float value);
    void AddFloat3Parameter(const char* semantic, const Core::Vector3& value);
    void AddFloat4Parameter(const char* semantic, const Core::Vector4& value);
    void AddMatrixParameter(const char* semantic, const Core::Matrix& value);
    void AddTextureParameter(const char* semantic, D3D11::Texture* texture);
    void AddTextureArrayParameter(const char* semantic, D3D11::TextureArray* array);
    void AddStructuredBufferParameter(const char* semantic, D3D11::StructuredBuffer* buffer);
    RenderElementParameter* AddIntParameter(const char* semantic, int32_t value);
    // Restricts the element to the pass, with that technique there; false
    // when the list is full.
    bool AddPassTechnique(int32_t passId, D3D11::ShaderTechnique* technique);

    RenderElementState m_state;
    BaseGeometry* m_geometry = nullptr;
    CloneInstanceBuffers m_cloneInstances;
    BaseShader* m_effectShader = nullptr;
    Shader* m_uberShader = nullptr;
    D3D11::DrawIndirectArgumentBuffer* m_indirectArguments = nullptr;
    D3D11::StructuredBuffer* m_indexCountBuffer = nullptr;
    RenderElementParameterList m_parameters;
    D3D11::ShaderTechnique* m_technique = nullptr;
    const char* m_techniqueName = nullptr;
    float m_localBounds[6] = {};
    float m_worldBounds[6] = {};
    void* m_callbackData = nullptr;
    RenderElementCallback m_callback = nullptr;
    PassTechnique m_passTechniques[kMaxPassTechniques];
    int32_t m_passTechniqueCount = 0;
    uint8_t m_fertilizer = 0;
    uint8_t m_frustumTest = 0;
    uint8_t m_castsShadows = 0;
    uint8_t m_shadowOnly = 0;
    uint8_t m_sortByDistance = 1;
    uint8_t m_enabled = 1;
    uint8_t m_noDepth = 0;
    uint8_t m_orderIndependent = 0;
    uint8_t m_transparent = 0;
    float m_sortLayer = 0.0f;
    int32_t m_normalMapMode = 0;
    int32_t m_alphaMode = 0;
    int32_t m_startVertex = -1;
    int32_t m_vertexCount = -1;
    int32_t m_variantValue = 0;
};

// A GPU particle render node that draws itself.
class GPUParticleRenderElement : public RenderElement
{
public:
    GPUParticleRenderElement() : RenderElement(kGpuParticles) {}

    void Draw(RenderContext& ctx, RenderManager* renderManager, int32_t passKind) override;
    bool IsTransparent() const override { return m_transparent != 0; }
    bool TakesPartInPass(int32_t passId, RenderContext& ctx) override;
    void ComputeSortKey(const Core::Matrix& viewMatrix) override;
    int32_t GetObjectIndex() const override { return -1; }
    uint32_t GetVisibleViewMask(RenderContext& ctx) override;

    RenderElementState m_state;
    ParticleElementSource* m_renderNode = nullptr;
    uint8_t m_transparent = 0;
    float m_sortLayer = 0.0f;
};

// A pool of one element kind: slots are made on first use and reused from
// frame to frame (an adder overwrites what it sets, the rest keeps the slot's
// previous values). Slots are allocated one by one, so an element stays at
// its address for the pool's life even as the pool grows.
template <typename T>
class RenderElementPool
{
public:
    RenderElementPool() = default;
    RenderElementPool(const RenderElementPool&) = delete;
    RenderElementPool& operator=(const RenderElementPool&) = delete;
    ~RenderElementPool()
    {
        for (T* element : m_slots)
            delete element;
    }

    // The next slot, made when the pool has none free.
    T* Take()
    {
        if (m_used == m_slots.GetCount())
        {
            // The slot list grows to 16, then doubles.
            m_slots.Add(new T());
        }
        return m_slots[m_used++];
    }
    // Count 0; the slots are kept.
    void Reset() { m_used = 0; }
    int32_t GetCount() const { return m_used; }
    int32_t GetCapacity() const { return m_slots.GetCount(); }
    T* operator[](int32_t index) const { return m_slots[index]; }

private:
    Core::Array<T*> m_slots;
    int32_t m_used = 0;
};

// The render manager's three pools.
struct RenderElementPools
{
    RenderElementPool<MeshRenderElement> m_mesh;
    RenderElementPool<EffectRenderElement> m_effect;
    RenderElementPool<GPUParticleRenderElement> m_particle;

    void Reset()
    {
        m_mesh.Reset();
        m_effect.Reset();
        m_particle.Reset();
    }
};

} // namespace Halvenmark::Fwd
