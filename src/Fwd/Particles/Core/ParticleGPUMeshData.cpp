/*
 * Merges the meshes of a set of objects into one vertex list, bone table, material table and list
 * of surface samples for particles, and keeps the results in a process-wide cache. FindOrCreate
 * returns a matching entry or builds one; Build measures all objects before it writes vertices,
 * since sample shares and weight scaling need the totals. Update then writes object and bone
 * matrices into the current buffer of a pair, in the order the build numbered them.
 * GenerateVertexPositions has an effect fill leased position and normal buffers. Entries hold
 * plain layer pointers, so removing a layer deletes the entries that use it.
 */
#include "Fwd/Particles/Core/ParticleGPUMeshData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "Base/LogMessage.h"
#include "Core/Image/FloatToHalf.h"
#include "Core/Math/Random.h"
#include "Core/System/NodeInput.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Resource/Mesh.h"
#include "Resource/SubMaterial.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Objects/Bone.h"

namespace Halvenmark::Fwd {

namespace {

using ShaderStructures::ParticleMeshMaterial;
using ShaderStructures::ParticleMeshTransformBuffer;
using ShaderStructures::ParticleMeshTriangle;
using ShaderStructures::ParticleMeshVertex;

constexpr int32_t kFirstCacheCapacity = 16;
// A third for both weights puts a sample at the triangle's centre, the remaining corner taking the
// rest.
constexpr float kCentreWeight = 0.3333f;
// Scales a 32-bit hash into the range 0 to 1; the largest hashes round up to 1.0 itself.
constexpr float kTwoToMinus32 = 2.3283064e-10f;
// Keeps a vertex lying on a bone from dividing by zero. At strength 1 and exponent 2 the weight
// tops out at 10000.
constexpr float kMinBoneDistance = 0.01f;

// Slots may be null after a layer went; the list grows by doubling.
std::vector<ParticleGPUMeshData*> g_cache;
// Slots handed out so far, emptied ones included; it goes back only in DestroyAll.
int32_t g_cacheCount = 0;
int32_t g_removalHook = -1;

void OnLayerRemoved(void*, ObjectLayer* layer)
{
    ParticleGPUMeshData::RemoveLayer(layer);
}

// Moves the caller's counter on, so successive draws hash different values.
uint32_t Hash(uint32_t& counter)
{
    return Core::RandomHash(counter++);
}

float Draw(uint32_t& counter)
{
    return float(Hash(counter)) * kTwoToMinus32;
}

// Two draws, drawn again while they leave the triangle.
uint32_t BarycentricPair(uint32_t& counter)
{
    float a = Draw(counter);
    float b = Draw(counter);
    // Rejecting pairs, rather than scaling them back, keeps the samples evenly spread: (0.7, 0.6)
    // is drawn again, (0.7, 0.2) stays. The number of counter steps per sample therefore varies.
    while (a + b > 1.0f)
    {
        a = Draw(counter);
        b = Draw(counter);
    }
    return ParticleGPUMeshData::PackBarycentric(a, b);
}

Core::Vector3 Position(const HalvenmarkResource::RetainedVertex& v)
{
    return Core::Vector3(v.position[0], v.position[1], v.position[2]);
}

// Adds the absolute components of the cross product instead of taking its length: exact for a
// triangle in an axis plane, up to about 1.73 times larger for a tilted one. Legs of 2 and 3 along
// x and y give n = (0, 0, 6) and an area of 3. Build's total and the shares in AddVertices must
// use the same measure, or the shares no longer add up to one.
float FanArea(const Core::Vector3& a, const Core::Vector3& b, const Core::Vector3& c)
{
    const Core::Vector3 e0 = b - a;
    const Core::Vector3 e1 = c - a;
    const Core::Vector3 n(e0.y * e1.z - e0.z * e1.y, e0.z * e1.x - e0.x * e1.z, e0.x * e1.y - e0.y * e1.x);
    return 0.5f * (std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z));
}

// A polygon's corner as a vertex number; corners past the layer's vertices
// read vertex 0, so a damaged list never reads outside the vertices.
uint32_t CornerVertex(const HalvenmarkResource::RetainedPolygon& polygon, int32_t corner, int32_t vertexCount)
{
    const int32_t v = polygon.vertexIndices ? polygon.vertexIndices[corner] : 0;
    return v >= 0 && v < vertexCount ? uint32_t(v) : 0u;
}

ObjectNode* AsObjectNode(Core::BaseNode* node)
{
    return node && node->IsAKindOf(ObjectNode::m_nodeTypeId) ? dynamic_cast<ObjectNode*>(node) : nullptr;
}

bool AddIfMeshed(Core::BaseNode* node, std::vector<ParticleGPUMeshData::ObjectRef>& out)
{
    ObjectNode* object = AsObjectNode(node);
    HalvenmarkResource::ObjectLayer* layer = object ? object->GetActiveLayer() : nullptr;
    // Objects without an active layer or retained vertices are left out, so every collected pair
    // has a layer with vertices to merge.
    if (!layer || layer->GetNumRetainedVertices() == 0)
        return false;
    out.push_back({object, layer});
    return true;
}

// Goes depth first, a parent before its children, and on below objects already taken. This order
// becomes the object numbering and is part of what a cache entry is matched by.
void CollectUnder(Scenegraph::BaseNode* node, std::vector<ParticleGPUMeshData::ObjectRef>& out)
{
    for (int32_t i = 0; i < node->GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = node->GetChild(i);
        if (!child)
            continue;
        AddIfMeshed(child, out);
        CollectUnder(child, out);
    }
}

void MergeBounds(Core::Vector3& lo, Core::Vector3& hi, const Core::Vector3& boxMin, const Core::Vector3& boxMax,
                 const Core::Matrix& m, bool first)
{
    // All eight corners are needed, because a rotated box can reach its new extremes at any of
    // them. The bits of the number pick the sides: corner 5 takes max x, min y and max z.
    for (int corner = 0; corner < 8; ++corner)
    {
        const Core::Vector3 p((corner & 1) ? boxMax.x : boxMin.x, (corner & 2) ? boxMax.y : boxMin.y,
                              (corner & 4) ? boxMax.z : boxMin.z);
        Core::Vector3 q;
        Core::Vector3TransformPoint(q, p, m);
        // The first corner of the first box replaces the old bounds, so bounds merged anew each
        // frame do not keep growing.
        if (first && corner == 0)
        {
            lo = hi = q;
            continue;
        }
        lo = Core::Vector3(std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z));
        hi = Core::Vector3(std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z));
    }
}

// A bone node matches a table entry by its second name (and its name's hash
// when the entry has one), or by its name's hash alone.
bool BoneMatches(const Scenegraph::Bone& bone, const ParticleGPUMeshData::BoneEntry& entry)
{
    const int32_t hash = ParticleGPUMeshData::NameHash(bone.m_name);
    if (!bone.m_secondName.empty())
        return entry.m_secondName == bone.m_secondName && (entry.m_nameHash == 0 || entry.m_nameHash == hash);
    // Hash 0 marks an entry without a name hash, so a nameless bone, which also hashes to 0,
    // matches nothing here.
    return entry.m_nameHash != 0 && entry.m_nameHash == hash;
}

// Keeps the order of the links and drops null ones. BuildBoneTable and AddVertices both number the
// bones by this order.
std::vector<Scenegraph::Bone*> BoneNodesOf(const ObjectNode& node)
{
    std::vector<Scenegraph::Bone*> bones;
    for (int32_t i = 0; i < node.m_boneNodes.GetCount(); ++i)
        if (node.m_boneNodes[i])
            bones.push_back(node.m_boneNodes[i]);
    return bones;
}

} // namespace

// ---- Transform buffer pair ---------------------------------------------------

ParticleGPUMeshTransformBuffers::ParticleGPUMeshTransformBuffers() = default;
ParticleGPUMeshTransformBuffers::~ParticleGPUMeshTransformBuffers() = default;

bool ParticleGPUMeshTransformBuffers::Create()
{
    Core::Ref<D3D11::ConstantBuffer>* const slots[2] = {std::addressof(m_current), std::addressof(m_previous)};
    for (Core::Ref<D3D11::ConstantBuffer>* slot : slots)
    {
        // Existing buffers are kept, so the call is cheap to repeat, and after a failure the next
        // one makes just what is still missing.
        if (*slot)
            continue;
        auto buffer = Core::MakeRefAdopted(new D3D11::ConstantBuffer);
        if (!buffer->Create(kBytes))
            return false;
        *slot = buffer;
    }
    return true;
}

void ParticleGPUMeshTransformBuffers::Release()
{
    m_current = nullptr;
    m_previous = nullptr;
}

// Only the references change places: the matrices written last become the previous ones without a
// copy, and the current buffer holds older contents until it is written again.
void ParticleGPUMeshTransformBuffers::Swap()
{
    std::swap(m_current, m_previous);
}

// ---- Cache -------------------------------------------------------------------

ParticleGPUMeshData::ParticleGPUMeshData(const ObjectRef* objects, int32_t count, int32_t mode, uint32_t budget)
    : m_mode(mode), m_budget(budget)
{
    // An object's place in this list is its index in the vertices, the transforms and the active
    // mask.
    for (int32_t i = 0; i < count && i < kMaxObjects; ++i)
    {
        ObjectEntry entry;
        entry.m_object = objects[i];
        entry.m_index = uint32_t(i);
        m_objects.Add(entry);
    }
}

ParticleGPUMeshData::~ParticleGPUMeshData()
{
    ReturnOutputs();
}

int32_t ParticleGPUMeshData::CollectObjects(const Core::NodeInput& goals, std::vector<ObjectRef>& out)
{
    out.clear();
    for (int32_t i = 0; i < goals.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = goals.GetNode(i);
        // A goal that has a mesh stands for itself alone; its children are not collected. Only a
        // scene root without a mesh of its own is searched below.
        if (AddIfMeshed(node, out))
            continue;
        if (node && node->IsAKindOf(kSceneRootPrime))
            if (auto* root = dynamic_cast<Scenegraph::BaseNode*>(node))
                CollectUnder(root, out);
    }
    return static_cast<int32_t>(out.size());
}

// Order counts: the same objects in another order have other object indices and so need another
// entry. The mode is compared by FindOrCreate.
bool ParticleGPUMeshData::Matches(const ObjectRef* objects, int32_t count, uint32_t budget) const
{
    if (budget != m_budget || count != m_objects.GetCount())
        return false;
    for (int32_t i = 0; i < count; ++i)
        if (!(objects[i] == m_objects[i].m_object))
            return false;
    return true;
}

// The cache owns the result. A pointer kept by the caller dangles once RemoveLayer has dropped the
// entry or DestroyAll has run. Null or empty input gives null.
ParticleGPUMeshData* ParticleGPUMeshData::FindOrCreate(const ObjectRef* objects, int32_t count, int32_t mode,
                                                       uint32_t budget)
{
    if (!objects || count <= 0)
        return nullptr;
    if (count > kMaxObjects)
    {
        HM_REPORT(Core::Warning, "") << "Particle mesh data takes " << kMaxObjects << " objects; " << count
                                     << " were given and the rest are left out";
        count = kMaxObjects;
    }
    for (int32_t i = 0; i < g_cacheCount; ++i)
    {
        ParticleGPUMeshData* entry = g_cache[size_t(i)];
        if (entry && entry->m_mode == mode && entry->Matches(objects, count, budget))
            return entry;
    }
    // Registered once, with the first entry. DestroyAll takes the hook off and sets the number
    // back, so an entry made later registers it again.
    if (g_removalHook < 0)
        g_removalHook = ObjectLayer::AddRemovalHook(&OnLayerRemoved, nullptr);
    auto* created = new ParticleGPUMeshData(objects, count, mode, budget);
    // The entry is cached even when one of its buffers could not be made; the methods here that
    // use the vertex or material buffer test for null.
    created->Build();
    // Room grows from 16 slots to 32, 64 and so on, the new slots being null.
    if (g_cacheCount == int32_t(g_cache.size()))
        g_cache.resize(g_cache.empty() ? size_t(kFirstCacheCapacity) : g_cache.size() * 2, nullptr);
    g_cache[size_t(g_cacheCount++)] = created;
    return created;
}

void ParticleGPUMeshData::RemoveLayer(ObjectLayer* layer)
{
    if (!layer)
        return;
    // Converted once to the type the entries store, so the comparison below is between like
    // pointers.
    const HalvenmarkResource::ObjectLayer* base = layer;
    for (int32_t i = 0; i < g_cacheCount; ++i)
    {
        ParticleGPUMeshData*& entry = g_cache[size_t(i)];
        if (!entry)
            continue;
        bool uses = false;
        for (const ObjectEntry& object : entry->m_objects)
            uses = uses || object.m_object.m_layer == base;
        if (uses)
        {
            delete entry;
            // The slot is emptied, not closed up, so the other entries keep their slot numbers.
            entry = nullptr;
        }
    }
}

void ParticleGPUMeshData::DestroyAll()
{
    // Slots emptied by RemoveLayer are null, which delete accepts.
    for (int32_t i = 0; i < g_cacheCount; ++i)
        delete g_cache[size_t(i)];
    g_cache.clear();
    g_cache.shrink_to_fit();
    g_cacheCount = 0;
    if (g_removalHook >= 0)
        ObjectLayer::RemoveRemovalHook(g_removalHook);
    g_removalHook = -1;
}

// The room in the list, empty slots included, not the number of entries.
int32_t ParticleGPUMeshData::GetCacheCapacity()
{
    return static_cast<int32_t>(g_cache.size());
}

// Null means a number outside the slots handed out, or a slot emptied by RemoveLayer.
ParticleGPUMeshData* ParticleGPUMeshData::GetCachedEntry(int32_t slot)
{
    return slot >= 0 && slot < g_cacheCount ? g_cache[size_t(slot)] : nullptr;
}

// ---- Helpers -----------------------------------------------------------------

int32_t ParticleGPUMeshData::NameHash(const std::string& name)
{
    uint32_t h = 0;
    // The mask drops bit 3 of the position, so characters 0 to 7 and 8 to 15 share the shifts 0 to
    // 7, and 16 to 31 share 16 to 23. The name "ab" gives 0x61 ^ (0x62 << 1) = 0xA5. The cast to
    // unsigned char keeps bytes above 127 from filling the upper bits. An empty name gives 0.
    for (size_t k = 0; k < name.size(); ++k)
        h ^= uint32_t(static_cast<unsigned char>(name[k])) << (k & 23u);
    return static_cast<int32_t>(h);
}

uint32_t ParticleGPUMeshData::PackBarycentric(float a, float b)
{
    // The second weight sits in the upper 16 bits. For a = 0.25 and b = 0.5 the halves 0x3400 and
    // 0x3800 make 0x38003400.
    return uint32_t(Core::FloatToHalf(b)) * 65536u + uint32_t(Core::FloatToHalf(a));
}

void ParticleGPUMeshData::ComputeSkinWeights(const Core::Vector3& position, const SkinCandidate* bones, int32_t count,
                                             uint32_t tableBase, uint32_t defaultBone, uint32_t& indices,
                                             float weights[4])
{
    struct Scored
    {
        float weight;
        uint32_t number;
    };
    std::vector<Scored> scored;
    for (int32_t i = 0; i < count; ++i)
    {
        const SkinCandidate& bone = bones[i];
        const Core::Vector3 axis = bone.m_end - bone.m_start;
        const float length2 = axis.x * axis.x + axis.y * axis.y + axis.z * axis.z;
        const Core::Vector3 offset = position - bone.m_start;
        // Finds the nearest point on the bone's segment, clamped to its ends. A bone of length 0
        // counts as a point, with t at 0 in place of a division by zero.
        float t = length2 > 0.0f ? (offset.x * axis.x + offset.y * axis.y + offset.z * axis.z) / length2 : 0.0f;
        t = std::clamp(t, 0.0f, 1.0f);
        const Core::Vector3 d = offset - axis * t;
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Types below 2 fall off with the distance itself, 2 with its square, 3 with its fourth
        // power. With type 2 and strength 1, bones at distances 1 and 2 weigh 1 and 0.25, which
        // the normalising below turns into 0.8 and 0.2.
        const float exponent = bone.m_falloff >= 2 ? std::pow(2.0f, float(bone.m_falloff - 1)) : 1.0f;
        scored.push_back({bone.m_strength / std::pow(std::max(distance, kMinBoneDistance), exponent),
                          tableBase + uint32_t(i)});
    }
    // Stable, so bones of equal weight keep their table order and the choice of four does not
    // depend on the sort.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.weight > b.weight; });
    float sum = 0.0f;
    for (size_t i = 0; i < scored.size() && i < 4; ++i)
        sum += scored[i].weight;
    indices = 0;
    // The strongest bone takes the lowest byte. With fewer than four bones the spare places get
    // the default bone at weight 0; with none, all four do.
    for (uint32_t i = 0; i < 4; ++i)
    {
        const bool present = i < scored.size();
        const uint32_t number = present ? scored[i].number : defaultBone;
        weights[i] = present && sum > 0.0f ? scored[i].weight / sum : 0.0f;
        indices |= (number & 0xFFu) << (8u * i);
    }
}

// Surfaces are told apart by pointer and numbered in the order the polygons first use them. A
// polygon without a surface, or with a new one once the list is full, gets number 0 and so shares
// it with the first surface.
uint32_t ParticleGPUMeshData::MaterialNumber(HalvenmarkResource::SubMaterial* surface)
{
    if (!surface)
        return 0;
    for (int32_t k = 0; k < m_materialList.GetCount(); ++k)
        if (m_materialList[k] == surface)
            return uint32_t(k);
    if (m_materialList.GetCount() >= kMaxMaterialList)
        return 0;
    m_materialList.Add(surface);
    return uint32_t(m_materialList.GetCount() - 1);
}

// ---- Build -------------------------------------------------------------------

void ParticleGPUMeshData::BuildBoneTable(ObjectEntry& entry, const std::vector<Scenegraph::Bone*>& boneNodes)
{
    // Each object's block starts with a default entry, followed by the layer's skin bones and then
    // the named bone nodes. With a first bone of 10 and three skin bones, 10 is the default, 11 to
    // 13 are the skin and the nodes start at 14. AddVertices computes bone numbers from this
    // layout and Update writes matrices in it, so all three must change together.
    entry.m_firstBone = uint32_t(m_boneTable.size());
    m_boneTable.push_back(BoneEntry{});
    const HalvenmarkResource::ObjectLayer& layer = *entry.m_object.m_layer;
    // Entries from a layer's skin match by second name alone (hash 0).
    for (int32_t b = 0; b < layer.m_bones.GetCount(); ++b)
        m_boneTable.push_back({layer.m_bones[b].m_name, layer.m_bones[b].m_secondName, 0});
    // Skips nameless bones just as AddVertices does when it gathers its candidates; a difference
    // between the two would shift the bone numbers after it.
    for (const Scenegraph::Bone* bone : boneNodes)
        if (!bone->m_name.empty())
            m_boneTable.push_back({bone->m_name, std::string(), NameHash(bone->m_name)});
    entry.m_boneCount = uint32_t(m_boneTable.size()) - entry.m_firstBone;
    m_boneCount += int32_t(entry.m_boneCount);
}

void ParticleGPUMeshData::AddVertices(ObjectEntry& entry, const std::vector<Scenegraph::Bone*>& boneNodes,
                                      float largestWeight, std::vector<ParticleMeshVertex>& vertices,
                                      std::vector<ParticleMeshTriangle>& samples, float totalArea,
                                      uint32_t sampledPolygons, uint32_t& counter)
{
    const HalvenmarkResource::ObjectLayer& layer = *entry.m_object.m_layer;
    const HalvenmarkResource::RetainedVertex* retained = layer.GetRetainedVertices();
    const int32_t vertexCount = layer.GetNumRetainedVertices();
    entry.m_firstVertex = uint32_t(vertices.size());
    // Mode 0 copies the vertices one to one and leaves texture coordinates, bones and material at
    // 0, with no samples. The other modes write three vertices for every triangle instead.
    if (m_mode == 0)
    {
        for (int32_t v = 0; v < vertexCount; ++v)
        {
            ParticleMeshVertex record{};
            std::memcpy(record.m_position, retained[v].position, sizeof(record.m_position));
            record.m_colour = retained[v].colour;
            record.m_fertilizerValue = retained[v].fertilizer;
            record.m_objectIndex = entry.m_index;
            record.m_originalVertexIndex = uint32_t(v);
            vertices.push_back(record);
        }
        entry.m_vertexCount = uint32_t(vertices.size()) - entry.m_firstVertex;
        return;
    }

    const HalvenmarkResource::RetainedVertexIndices* polygons = layer.GetRetainedVertexIndices();
    const int32_t skinBones = layer.m_bones.GetCount();
    // The layer's own skin takes precedence; weights are worked out from distances only when it
    // has none and the node links bones.
    const bool falloffSkin = skinBones == 0 && !boneNodes.empty();
    std::vector<SkinCandidate> candidates;
    for (const Scenegraph::Bone* bone : boneNodes)
    {
        if (bone->m_name.empty())
            continue;
        SkinCandidate c;
        c.m_start = bone->m_restPosition;
        Core::Vector3 tip;
        // In its rest pose the bone runs along the z axis of its rest matrix for its rest length.
        // The tip is transformed as a direction, so the matrix's translation is not added on top
        // of the rest position.
        const Core::Vector3 along(0.0f, 0.0f, bone->m_restLength);
        Core::Vector3TransformNormal(tip, along, bone->m_restMatrix);
        c.m_end = c.m_start + tip;
        c.m_strength = bone->m_strength;
        c.m_falloff = bone->m_falloffType;
        candidates.push_back(c);
    }
    const uint32_t nodeBonesBase = entry.m_firstBone + 1 + uint32_t(skinBones);
    const uint32_t budgetLeft = m_budget - sampledPolygons;

    const auto addCorner = [&](const HalvenmarkResource::RetainedPolygon& polygon, int32_t corner,
                               uint32_t material) {
        const uint32_t v = CornerVertex(polygon, corner, vertexCount);
        const HalvenmarkResource::RetainedVertex& source = retained[v];
        ParticleMeshVertex record{};
        std::memcpy(record.m_position, source.position, sizeof(record.m_position));
        record.m_colour = source.colour;
        record.m_fertilizerValue = source.fertilizer;
        if (polygon.uvs[0])
        {
            record.m_uv[0] = polygon.uvs[0][corner * 2];
            record.m_uv[1] = polygon.uvs[0][corner * 2 + 1];
        }
        if (falloffSkin)
        {
            float weights[4];
            ComputeSkinWeights(Position(source), candidates.data(), int32_t(candidates.size()), nodeBonesBase,
                               entry.m_firstBone, record.m_indices, weights);
            // These weights already add up to 1 when any bone counts, so 255 is full weight. The
            // fraction is cut off: 0.75 gives 191.
            for (uint32_t i = 0; i < 4; ++i)
                record.m_weights |= uint32_t(std::clamp(weights[i] * 255.0f, 0.0f, 255.0f)) << (8u * i);
        }
        else
        {
            for (uint32_t i = 0; i < 4; ++i)
            {
                // A bone number outside the skin falls back to the object's default entry, the
                // first of its block.
                const int32_t bone = source.bones[i];
                const uint32_t number =
                    bone >= 0 && bone < skinBones ? entry.m_firstBone + 1 + uint32_t(bone) : entry.m_firstBone;
                record.m_indices |= (number & 0xFFu) << (8u * i);
                // Scaled by the largest weight found in any of the objects, not by the vertex's
                // own sum: with 0.5 as the largest, 0.5 gives 255 and 0.25 gives 127. A largest
                // weight of 0 gives 0 in place of a division by zero.
                const float scaled = largestWeight > 0.0f ? source.weights[i] * 255.0f / largestWeight : 0.0f;
                record.m_weights |= uint32_t(std::clamp(scaled, 0.0f, 255.0f)) << (8u * i);
            }
        }
        record.m_objectIndex = entry.m_index;
        record.m_materialIndex = material;
        record.m_originalVertexIndex = v;
        vertices.push_back(record);
    };

    for (int32_t p = 0; polygons && p < polygons->GetNumPolygons(); ++p)
    {
        const HalvenmarkResource::RetainedPolygon& polygon = polygons->polygons[size_t(p)];
        // Must skip the same polygons as the measuring pass in Build, or the total area no longer
        // fits the triangles written here.
        if (polygon.cornerCount < 3 || !polygon.vertexIndices)
            continue;
        const uint32_t material = MaterialNumber(polygon.subMaterial);
        // Splits the polygon into a fan around corner 0: five corners give the triangles 0-1-2,
        // 0-2-3 and 0-3-4, nine vertices in all. Corners are not shared, because texture
        // coordinates and material belong to the polygon and not to the retained vertex.
        for (int32_t k = 1; k + 1 < polygon.cornerCount; ++k)
        {
            const uint32_t first = uint32_t(vertices.size());
            addCorner(polygon, 0, material);
            addCorner(polygon, k, material);
            addCorner(polygon, k + 1, material);
            const float area = FanArea(Position(retained[CornerVertex(polygon, 0, vertexCount)]),
                                       Position(retained[CornerVertex(polygon, k, vertexCount)]),
                                       Position(retained[CornerVertex(polygon, k + 1, vertexCount)]));
            // Hands out extra samples by area: a triangle with a tenth of the total gets 20 when
            // budgetLeft is 200, rounded to the nearest whole number. A total area of 0 gives
            // none.
            const float share = totalArea > 0.0f ? area / totalArea * float(budgetLeft) : 0.0f;
            const uint32_t n = uint32_t(std::floor(share + 0.5f));
            const ParticleMeshTriangle centre{{first, first + 1, first + 2},
                                              PackBarycentric(kCentreWeight, kCentreWeight)};
            // The centre goes in whatever the area, so a triangle too small for a share of its own
            // still gets one sample while there is room.
            if (samples.size() < m_budget)
                samples.push_back(centre);
            for (uint32_t s = 0; s < n && samples.size() < m_budget; ++s)
                samples.push_back({{first, first + 1, first + 2}, BarycentricPair(counter)});
        }
    }
    entry.m_vertexCount = uint32_t(vertices.size()) - entry.m_firstVertex;
}

void ParticleGPUMeshData::FinishSamples(std::vector<ParticleMeshTriangle>& samples, uint32_t& counter) const
{
    // Without samples there is nothing to copy, and the modulo below would divide by zero.
    if (samples.empty())
        return;
    const uint32_t made = uint32_t(samples.size());
    while (samples.size() < m_budget)
    {
        // Draws only among the samples made from polygons, not among the copies. The entry is
        // taken by value because push_back may move the list.
        ParticleMeshTriangle copy = samples[Hash(counter) % made];
        copy.m_barycentric = BarycentricPair(counter);
        samples.push_back(copy);
    }
    // The list holds exactly m_budget entries here, since AddVertices stops at the budget and the
    // loop above fills up to it. The swaps break up the runs of entries that came from the same
    // triangle.
    for (uint32_t i = 0; i < m_budget; ++i)
        std::swap(samples[i], samples[Hash(counter) % m_budget]);
}

void ParticleGPUMeshData::Build()
{
    // The material blocks of each node reach its surfaces before they are
    // read.
    RenderContext restCtx;
    bool first = true;
    float totalArea = 0.0f;
    uint32_t sampledPolygons = 0;
    float largestWeight = 0.0f;
    Core::Matrix identity;
    // Needs a pass of its own, because the first object's shares and weights already depend on the
    // area and weights of the last.
    for (ObjectEntry& entry : m_objects)
    {
        entry.m_object.m_node->ApplyMaterialOverlays(restCtx);
        const HalvenmarkResource::ObjectLayer& layer = *entry.m_object.m_layer;
        MergeBounds(m_boundsMin, m_boundsMax, layer.m_boundsMin, layer.m_boundsMax, identity, first);
        first = false;
        const HalvenmarkResource::RetainedVertex* retained = layer.GetRetainedVertices();
        const int32_t vertexCount = layer.GetNumRetainedVertices();
        for (int32_t v = 0; v < vertexCount; ++v)
            for (float w : retained[v].weights)
                largestWeight = std::max(largestWeight, w);
        const HalvenmarkResource::RetainedVertexIndices* polygons = layer.GetRetainedVertexIndices();
        // Weights are measured in every mode, areas only where samples will be made.
        if (m_mode == 0 || !polygons)
            continue;
        for (const HalvenmarkResource::RetainedPolygon& polygon : polygons->polygons)
        {
            if (polygon.cornerCount < 3 || !polygon.vertexIndices)
                continue;
            ++sampledPolygons;
            for (int32_t k = 1; k + 1 < polygon.cornerCount; ++k)
                totalArea += FanArea(Position(retained[CornerVertex(polygon, 0, vertexCount)]),
                                     Position(retained[CornerVertex(polygon, k, vertexCount)]),
                                     Position(retained[CornerVertex(polygon, k + 1, vertexCount)]));
        }
    }

    std::vector<ParticleMeshVertex> vertices;
    std::vector<ParticleMeshTriangle> samples;
    // One counter runs through all objects, so they do not repeat each other's draws.
    uint32_t counter = 1;
    for (ObjectEntry& entry : m_objects)
    {
        const std::vector<Scenegraph::Bone*> boneNodes = BoneNodesOf(*entry.m_object.m_node);
        // The bone table comes first, because AddVertices reads the entry's first bone.
        BuildBoneTable(entry, boneNodes);
        AddVertices(entry, boneNodes, largestWeight, vertices, samples, totalArea, sampledPolygons, counter);
    }
    if (m_mode != 0)
        FinishSamples(samples, counter);

    m_vertexCount = uint32_t(vertices.size());
    if (!vertices.empty())
    {
        m_vertexBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        // A buffer that cannot be created is dropped, so null is the one sign of failure to test
        // for.
        if (!m_vertexBuffer->Create(m_vertexCount, sizeof(ParticleMeshVertex), false, false, vertices.data()))
            m_vertexBuffer = nullptr;
    }
    if (m_mode != 0 && m_budget > 0)
    {
        // Objects without usable polygons leave the list empty; zeroed entries then fill it, so
        // the buffer is created from m_budget valid entries.
        samples.resize(m_budget, ParticleMeshTriangle{});
        m_sampleBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (!m_sampleBuffer->Create(m_budget, sizeof(ParticleMeshTriangle), false, false, samples.data()))
            m_sampleBuffer = nullptr;
    }
    m_materialBuffer = Core::MakeRefAdopted(new D3D11::ConstantBuffer);
    if (!m_materialBuffer->Create(kMaterialBufferBytes))
        m_materialBuffer = nullptr;
    // Has to come after the vertices, since AddVertices is what fills the material list.
    WriteMaterials();
}

// ---- Per frame ---------------------------------------------------------------

void ParticleGPUMeshData::WriteMaterials()
{
    if (!m_materialBuffer)
        return;
    static_assert(kMaterialBufferBytes == sizeof(ShaderStructures::ParticleMeshMaterialBuffer));
    ShaderStructures::ParticleMeshMaterialBuffer table{};
    uint32_t textured = 0;
    const int32_t used = std::min(m_materialList.GetCount(), int32_t(ShaderStructures::kMaxParticleMeshMaterials));
    // Runs over the whole table, so entries past the used ones hold the plain white default and
    // not zeros.
    for (int32_t k = 0; k < int32_t(ShaderStructures::kMaxParticleMeshMaterials); ++k)
    {
        ParticleMeshMaterial& m = table.m_materials[k];
        // Used entries take the unused entries' diffuse, glossiness and
        // colour-function weight as well.
        m = ParticleMeshMaterial{{1, 1, 1, 1}, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, kNoTexture, 0.0f, 0.0f};
        if (k >= used)
            continue;
        const HalvenmarkResource::SurfaceProperties& surface = m_materialList[k]->m_surface;
        m.m_colour[0] = surface.m_colour.x;
        m.m_colour[1] = surface.m_colour.y;
        m.m_colour[2] = surface.m_colour.z;
        m.m_emissiveness = surface.m_emissiveness;
        const D3D11::Texture* texture = surface.ColourTexture();
        // A texture with the default name counts as none. The index counts textured materials
        // only: when materials 0 and 2 have textures, they get 0 and 1.
        if (texture && texture->GetName() != kDefaultTextureName)
        {
            m.m_textureAmount = 1.0f;
            m.m_textureIndex = textured++;
        }
    }
    if (void* mapped = m_materialBuffer->Lock())
    {
        std::memcpy(mapped, &table, sizeof(table));
        m_materialBuffer->Unlock();
    }
}

void ParticleGPUMeshData::Update(ParticleGPUMeshTransformBuffers& transforms, RenderContext& ctx,
                                 const Core::Matrix& inverseParent, const ObjectRef* objects, int32_t count)
{
    // Entries and bone table were made for a fixed number of objects, and another count would read
    // past them. Leaving before the swap keeps the buffers as they were.
    if (count != m_objects.GetCount() || !objects)
    {
        HM_REPORT(Core::Assert, "m_emitterObjects.size() == numObjects") << "m_emitterObjects.size() == numObjects";
        return;
    }
    if (!transforms.Create())
        return;
    // Comes before the write, so the matrices of the last call become the previous ones and the
    // new record goes into m_current. A second call in the same frame would push the last frame's
    // matrices out.
    transforms.Swap();

    ParticleMeshTransformBuffer record{};
    uint32_t mask = 0;
    int32_t skinWritten = 0;
    bool first = true;
    if (count > kMaxAnimatedObjects && !m_warnedAnimationLimit)
    {
        m_warnedAnimationLimit = true;
        HM_REPORT(Core::Warning, "") << "Particle mesh data animates " << kMaxAnimatedObjects << " objects; the "
                                     << count - kMaxAnimatedObjects << " after them keep their rest place";
    }
    for (int32_t i = 0; i < count; ++i)
    {
        const ObjectEntry& entry = m_objects[i];
        ObjectNode* node = objects[i].m_node;
        // A mismatch is only reported: the loop goes on with the caller's node and the entry's
        // layer.
        if (objects[i].m_layer != entry.m_object.m_layer)
            HM_REPORT(Core::Assert, "obj->GetObjectLayer() == layer") << "obj->GetObjectLayer() == layer";
        // The object's world matrix applies first and the inverse parent after it; swapping the
        // factors would give another transform.
        const Core::Matrix m = node->m_worldMatrix * inverseParent;
        MergeBounds(m_boundsMin, m_boundsMax, entry.m_object.m_layer->m_boundsMin, entry.m_object.m_layer->m_boundsMax,
                    m, first);
        first = false;
        if (i < kMaxAnimatedObjects)
        {
            record.m_objectTransforms[i].SetTranspose(m);
            const bool active = node->HasActiveFlag() && Scenegraph::IsInWindowAt(*node, ctx.m_sceneTime);
            float fertilizer = node->m_fertilizerTimeEnvelope.m_currentValue;
            if (node->m_objectDissolve.m_currentValue > kDissolvedAbove || !active)
                fertilizer = kInactiveFertilizer;
            record.m_objectFertilizerTimes[i] = fertilizer;
            // Bit i stands for object i modulo 32, so object 33 would share bit 1 with object 1.
            // An envelope value below 0 leaves the bit alone even for an active object.
            if (fertilizer >= 0.0f)
                mask |= 1u << (i % 32);
        }
        const std::vector<Scenegraph::Bone*> boneNodes = BoneNodesOf(*node);
        // Also runs for objects past the animated ones. Matrices are appended in table order, so
        // matrix n belongs to m_boneTable[n], and the vertices number their bones the same way;
        // leaving out an object would shift all those after it.
        for (uint32_t b = 0; b < entry.m_boneCount && skinWritten < kMaxSkinMatrices; ++b)
        {
            const BoneEntry& bone = m_boneTable[entry.m_firstBone + b];
            // An entry that no bone node matches moves with the object as a whole.
            Core::Matrix skin = m;
            for (const Scenegraph::Bone* candidate : boneNodes)
                if (BoneMatches(*candidate, bone))
                {
                    // Takes a rest point into the bone's space, then through the bone's present
                    // pose, then through the inverse parent. The first matching bone wins.
                    skin = candidate->m_inverseRestMatrix * candidate->m_worldMatrix * inverseParent;
                    break;
                }
            record.m_skinTransforms[skinWritten++].SetTranspose(skin);
        }
    }
    if (void* mapped = transforms.m_current->Lock())
    {
        std::memcpy(mapped, &record, sizeof(record));
        transforms.m_current->Unlock();
    }
    // Kept with the caller's buffer pair and not in the cached entry, which callers with the same
    // objects share.
    transforms.m_activeMask = mask;
}

// Gives both leases back, so buffers handed out by GenerateVertexPositions must not be used after
// this.
void ParticleGPUMeshData::ReturnOutputs()
{
    m_positionOutput.Reset();
    m_normalOutput.Reset();
}

// The buffers handed out stay leased by this object until ReturnOutputs, the next call that gets
// past the first test, or destruction; the caller must not release them. On failure the two output
// pointers are left untouched.
bool ParticleGPUMeshData::GenerateVertexPositions(D3D11::StructuredBuffer*& positions,
                                                  D3D11::StructuredBuffer*& normals, RenderContext& ctx,
                                                  BaseShader& effect)
{
    D3D11::ShaderTechnique* technique = effect.GetTechniqueByName("GenerateVertexPositions");
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!m_vertexBuffer || !technique || !cache)
        return false;
    ReturnOutputs();
    m_positionOutput = cache->LeaseStructuredBuffer(m_vertexCount, 16, false, false);
    m_normalOutput = cache->LeaseStructuredBuffer(m_vertexCount, 16, false, false);
    // One buffer without the other is no use, so whichever was leased goes back at once.
    if (!m_positionOutput || !m_normalOutput)
    {
        ReturnOutputs();
        return false;
    }
    // Layers skipped in the loop write nothing, so their vertices read 0 and not the data of the
    // buffer's last user.
    m_positionOutput->ClearUAVUint(0);
    m_normalOutput->ClearUAVUint(0);
    effect.SetTechnique(technique);
    SetReadable(effect, "MESHVERTEXBUFFER", m_vertexBuffer.Get());
    SetWritable(effect, "RWVERTEXBUFFER", m_positionOutput);
    SetWritable(effect, "RWNORMALBUFFER", m_normalOutput);
    // The loop overwrites the context's world matrix for each object, so it is put back
    // afterwards, together with the matrices derived from it, for whatever uses the context next.
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    for (const ObjectEntry& entry : m_objects)
    {
        auto* layer = dynamic_cast<ObjectLayer*>(entry.m_object.m_layer);
        if (!layer || entry.m_vertexCount == 0)
            continue;
        // The layer's own streams: the merged vertices are its rest points.
        ctx.m_objectDeformContext.Reset();
        layer->BindToRenderContext(&ctx);
        ctx.m_worldMatrix = entry.m_object.m_node->m_worldMatrix;
        ctx.UpdateWorldMatrices();
        // Each layer gets its own range of the merged buffers, starting at its first vertex, so
        // the dispatches do not overlap.
        SetUint(effect, "LAYERVERTEX0", entry.m_firstVertex);
        SetUint(effect, "LAYERVERTEXCOUNT", entry.m_vertexCount);
        // Rounds up to groups of 64: 100 vertices take two groups, and the count set above tells
        // the effect where the layer ends.
        effect.Dispatch(ctx, (entry.m_vertexCount + 63) / 64, 1, 1);
    }
    ctx.m_objectDeformContext.Reset();
    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();
    // Unbound so that the caller can bind both buffers for reading, which D3D11 does not allow
    // while a writable view is set.
    SetWritable(effect, "RWVERTEXBUFFER", nullptr);
    SetWritable(effect, "RWNORMALBUFFER", nullptr);
    positions = m_positionOutput;
    normals = m_normalOutput;
    return true;
}

} // namespace Halvenmark::Fwd
