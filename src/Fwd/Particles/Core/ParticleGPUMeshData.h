#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Core/System/Array.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Core {
class NodeInput;
}
namespace Halvenmark::HalvenmarkResource {
class ObjectLayer;
class SubMaterial;
} // namespace Halvenmark::HalvenmarkResource
namespace Halvenmark::Scenegraph {
class Bone;
}

namespace Halvenmark::Fwd {

class ObjectLayer;
class ObjectNode;

// The current and previous frame's transforms of a particle mesh: two
// constant buffers of one transform record each (skin matrices, object
// matrices, fertilizer values), owned by the user, filled by the mesh data
// and swapped every frame.
class ParticleGPUMeshTransformBuffers
{
public:
    static constexpr uint32_t kBytes = sizeof(ShaderStructures::ParticleMeshTransformBuffer);
    static constexpr uint32_t kObjectTransformOffset = 16384;
    static constexpr uint32_t kFertilizerOffset = 24576;

    ParticleGPUMeshTransformBuffers();
    ~ParticleGPUMeshTransformBuffers();
    ParticleGPUMeshTransformBuffers(const ParticleGPUMeshTransformBuffers&) = delete;
    ParticleGPUMeshTransformBuffers& operator=(const ParticleGPUMeshTransformBuffers&) = delete;

    // Makes the buffers that are missing; false when one cannot be made.
    bool Create();
    void Release();
    // The one written last frame becomes the previous one.
    void Swap();

    Core::Ref<D3D11::ConstantBuffer> m_current;
    Core::Ref<D3D11::ConstantBuffer> m_previous;
    // Bit (i mod 32) is set for objects whose fertilizer value is at least 0.
    uint32_t m_activeMask = 0;
};

// Merged GPU meshes of a set of object nodes in the particle-mesh format:
// one vertex record per layer vertex (mode 0), or three per triangle with a
// budget of surface samples (any other mode), skinned to a bone table and
// animated through a transform buffer pair. Entries live in a process-wide
// cache until a layer they use is destroyed or the process ends. Render
// thread only.
class ParticleGPUMeshData
{
public:
    static constexpr int32_t kMaxObjects = 256;
    // The transform record's object matrices and fertilizer values.
    static constexpr int32_t kMaxAnimatedObjects = int32_t(ShaderStructures::kMaxParticleMeshObjects);
    static constexpr int32_t kMaxSkinMatrices = int32_t(ShaderStructures::kMaxParticleMeshSkinBones);
    static constexpr int32_t kMaxMaterialList = 128;
    static constexpr uint32_t kMaterialBufferBytes = 0x3000;
    static constexpr uint32_t kNoTexture = 0xFFFFFFFFu;
    static constexpr float kInactiveFertilizer = -100.0f;
    static constexpr float kDissolvedAbove = 0.99f;
    // Type prime of imported scene roots, whose object nodes are searched.
    static constexpr uint32_t kSceneRootPrime = 31;
    static constexpr const char* kDefaultTextureName = "_generated_default_texture_";

    // One object of a set: the node and the layer it showed when gathered.
    struct ObjectRef
    {
        ObjectNode* m_node = nullptr;
        HalvenmarkResource::ObjectLayer* m_layer = nullptr;
        bool operator==(const ObjectRef&) const = default;
    };
    struct ObjectEntry
    {
        ObjectRef m_object;
        uint32_t m_index = 0;
        uint32_t m_firstBone = 0;
        uint32_t m_boneCount = 0;
        uint32_t m_firstVertex = 0;
        uint32_t m_vertexCount = 0;
    };
    struct BoneEntry
    {
        std::string m_name;
        std::string m_secondName;
        int32_t m_nameHash = 0;
    };
    // A bone node that skins vertices of a layer without a skin of its own.
    struct SkinCandidate
    {
        Core::Vector3 m_start;
        Core::Vector3 m_end;
        float m_strength = 1.0f;
        int32_t m_falloff = 0;
    };

    ~ParticleGPUMeshData();
    ParticleGPUMeshData(const ParticleGPUMeshData&) = delete;
    ParticleGPUMeshData& operator=(const ParticleGPUMeshData&) = delete;

    // The object nodes linked to `goals` (with the descendants of linked
    // scene roots, depth first) whose active layer holds vertex data.
    static int32_t CollectObjects(const Core::NodeInput& goals, std::vector<ObjectRef>& out);
    // The cached entry for the set, built and cached when new; null for no
    // objects.
    static ParticleGPUMeshData* FindOrCreate(const ObjectRef* objects, int32_t count, int32_t mode, uint32_t budget);
    bool Matches(const ObjectRef* objects, int32_t count, uint32_t budget) const;

    // Per frame: object and skin matrices and fertilizer values into the
    // pair's new current buffer.
    void Update(ParticleGPUMeshTransformBuffers& transforms, RenderContext& ctx, const Core::Matrix& inverseParent,
                const ObjectRef* objects, int32_t count);
    void WriteMaterials();
    // The merged vertices in current world space through the effect's
    // "GenerateVertexPositions"; false without vertices or technique.
    bool GenerateVertexPositions(D3D11::StructuredBuffer*& positions, D3D11::StructuredBuffer*& normals,
                                 RenderContext& ctx, BaseShader& effect);

    // Destroys every cached entry that uses the layer.
    static void RemoveLayer(ObjectLayer* layer);
    static void DestroyAll();
    static int32_t GetCacheCapacity();
    static ParticleGPUMeshData* GetCachedEntry(int32_t slot);

    // h = 0; h ^= c << (k & 23) for the character c at position k.
    static int32_t NameHash(const std::string& name);
    // The four strongest candidates of a vertex, their numbers (table base +
    // position) packed one a byte and their weights normalised; missing ones
    // take the default bone with weight 0.
    static void ComputeSkinWeights(const Core::Vector3& position, const SkinCandidate* bones, int32_t count,
                                   uint32_t tableBase, uint32_t defaultBone, uint32_t& indices, float weights[4]);
    // The packed half pair of a barycentric sample.
    static uint32_t PackBarycentric(float a, float b);

    int32_t GetObjectCount() const { return m_objects.GetCount(); }
    const ObjectEntry& GetObject(int32_t i) const { return m_objects[i]; }
    int32_t GetMode() const { return m_mode; }
    uint32_t GetBudget() const { return m_budget; }
    int32_t GetBoneCount() const { return m_boneCount; }
    const std::vector<BoneEntry>& GetBoneTable() const { return m_boneTable; }
    const Core::Array<HalvenmarkResource::SubMaterial*>& GetMaterialList() const { return m_materialList; }

    Core::Ref<D3D11::StructuredBuffer> m_vertexBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_sampleBuffer;
    Core::Ref<D3D11::ConstantBuffer> m_materialBuffer;
    uint32_t m_vertexCount = 0;
    Core::Vector3 m_boundsMin;
    Core::Vector3 m_boundsMax;
    D3D11::StructuredBufferLease m_positionOutput;
    D3D11::StructuredBufferLease m_normalOutput;

private:
    ParticleGPUMeshData(const ObjectRef* objects, int32_t count, int32_t mode, uint32_t budget);
    void Build();
    void BuildBoneTable(ObjectEntry& entry, const std::vector<Scenegraph::Bone*>& boneNodes);
    void AddVertices(ObjectEntry& entry, const std::vector<Scenegraph::Bone*>& boneNodes, float largestWeight,
                     std::vector<ShaderStructures::ParticleMeshVertex>& vertices,
                     std::vector<ShaderStructures::ParticleMeshTriangle>& samples, float totalArea,
                     uint32_t sampledPolygons, uint32_t& counter);
    void FinishSamples(std::vector<ShaderStructures::ParticleMeshTriangle>& samples, uint32_t& counter) const;
    uint32_t MaterialNumber(HalvenmarkResource::SubMaterial* surface);
    void ReturnOutputs();

    Core::Array<ObjectEntry> m_objects;
    int32_t m_mode = 0;
    uint32_t m_budget = 0;
    std::vector<BoneEntry> m_boneTable;
    Core::Array<HalvenmarkResource::SubMaterial*> m_materialList;
    int32_t m_boneCount = 0;
    // Objects past the transform record's 128 are reported once.
    bool m_warnedAnimationLimit = false;
};

} // namespace Halvenmark::Fwd
