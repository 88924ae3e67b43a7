/*
 * Turns an object layer's retained vertices, polygons and curves into GPU buffers, then hands them
 * to draws through the context's deform slots. Building runs from Finalise, or from the pointer
 * form of BindToRenderContext on first use, and a flag keeps the main build to one run. Two
 * layouts sit side by side: one element per vertex, and one per corner of a fan-triangulated
 * polygon. Deformers take precedence throughout: a slot already set in the context is kept and the
 * layer's buffer fills an empty one. The draw methods then pick a material per mesh, filter by
 * alpha mode and pass, and let the mesh issue the work. Destruction first calls a process-wide
 * list of removal hooks, so outside caches can let go of the layer.
 */
#include "Fwd/Objects/ObjectLayer.h"

#include <algorithm>
#include <cmath>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/GlobalIllumination/BoundingBoxHierarchy.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderMaterialRecord.h"
#include "Fwd/Shader.h"
#include "Resource/BoundingVolumeHierarchy.h"
#include "Resource/Material.h"

namespace Halvenmark::Fwd {

namespace {

using HalvenmarkResource::RetainedVertex;
using HalvenmarkResource::RetainedVertexIndices;
using HalvenmarkResource::SurfaceProperties;

// A texture coordinate below this has not been reached by any corner yet.
constexpr float kUnsetUv = -1000000.0f;
// A tenth of the sentinel's magnitude, so the test needs no exact float comparison. A real U below
// this would also count as unset and end up as 0.
constexpr float kUnsetUvTest = -100000.0f;

// The pass kinds the layer treats itself: G-buffer, opaque, transparent and
// per-triangle dispatch.
constexpr int32_t kPassGBuffer = -5;
constexpr int32_t kPassOpaque = 0;
constexpr int32_t kPassTransparent = 1;
constexpr int32_t kPassPerTriangle = -15;

// One registered callback with its owner. Ids handed out start at 1, which leaves 0 free as the
// answer for a refused null hook.
struct RemovalEntry
{
    int32_t id = 0;
    ObjectLayer::RemovalHook hook = nullptr;
    void* owner = nullptr;
};

// The list shared by all layers, built on first call, so a registration made during static
// initialisation of another source file still finds it constructed. Access takes no lock.
std::vector<RemovalEntry>& RemovalHooks()
{
    static std::vector<RemovalEntry> hooks;
    return hooks;
}

// Gives the member call Shader::SelectVariant the plain function-pointer form that VariantSelector
// needs. The constructor installs it as the default choice.
ShaderVariant* SelectUberShaderVariant(Shader& shader, const RenderContext& ctx, const RenderManager& manager,
                                       bool deformed, bool fertilizer, bool lit, int normalMapMode, int alphaMode,
                                       int instancing, uint32_t value, bool tessellation, bool specularMap,
                                       bool diffuseMap, bool displacementMap, bool roughnessMap, bool renderToVoxels)
{
    return shader.SelectVariant(ctx, manager, deformed, fertilizer, lit, normalMapMode, alphaMode, instancing, value,
                                tessellation, specularMap, diffuseMap, displacementMap, roughnessMap, renderToVoxels);
}

// Packs four weights into one word, a byte each, with weights[0] in the lowest byte because the
// loop shifts the later ones up first. The fraction is cut off, not rounded: {0.5, 0.5, 0, 0}
// gives 127 twice, so 0x00007F7F, and the bytes add up to 254. The negated comparisons keep the
// integer cast in range for every input; a NaN fails the first one and packs as 255.
uint32_t PackWeights(const float (&weights)[4])
{
    uint32_t packed = 0;
    for (int i = 3; i >= 0; --i)
    {
        float v = weights[i] * 255.0f;
        if (!(v < 255.0f))
            v = 255.0f;
        if (!(v > 0.0f))
            v = 0.0f;
        packed = (packed << 8) | static_cast<uint32_t>(v);
    }
    return packed;
}

// The material a mesh draws with: the override first.
HalvenmarkResource::Material* DrawMaterial(const HalvenmarkResource::Mesh* mesh)
{
    // The cast yields null for a null mesh as well as for a mesh of another type, so both fall
    // through to the last line. The override is whatever the latest BindToRenderContext with a
    // world matrix stored on the mesh.
    const auto* renderMesh = dynamic_cast<const Mesh*>(mesh);
    if (renderMesh && renderMesh->m_overrideMaterial)
        return renderMesh->m_overrideMaterial;
    return mesh ? mesh->m_material : nullptr;
}

// The first sub-material of a material that draws, with the one-sub-material
// rule reported.
const HalvenmarkResource::SubMaterial* FirstSubMaterial(const HalvenmarkResource::Material* material)
{
    // Null means nothing to draw, and the draw loops skip the mesh on it. More than one
    // sub-material is reported but does not stop the draw.
    if (!material || material->GetNumSubMaterials() == 0)
        return nullptr;
    if (material->GetNumSubMaterials() > 1)
        HM_REPORT(Core::Assert, "material->GetNumSubMaterials() == 1")
            << "ObjectLayer: a mesh material has more than one sub-material; the first is drawn.";
    return material->GetSubMaterial(0);
}

void SetForwardLightBuffer(BaseShader& shader, const RenderManager* manager)
{
    if (!manager)
        return;
    if (D3D11::ShaderParam* param = shader.GetParamByName("ForwardRenderLightBuffer"))
        param->Set(manager->m_forwardLightBuffer.Get());
}

bool HasTexture(const SurfaceProperties& surface, SurfaceProperties::TextureSlotIndex slot)
{
    return surface.GetTexture(slot) != nullptr;
}

} // namespace

ObjectLayer::ObjectLayer(HalvenmarkResource::Object* object)
    : HalvenmarkResource::ObjectLayer(object), m_variantSelector(&SelectUberShaderVariant)
{
}

// The hooks run before anything is freed, so they still see a layer with its buffers and
// hierarchies. The loop walks a copy: an entry added or removed by a hook takes effect from the
// next layer destroyed. The body has to stay in this source file, where both hierarchy types are
// complete enough to be deleted.
ObjectLayer::~ObjectLayer()
{
    // A hook may unregister itself (or another) while it runs.
    const std::vector<RemovalEntry> hooks = RemovalHooks();
    for (const RemovalEntry& entry : hooks)
        entry.hook(entry.owner, this);
    delete m_boundingVolumeHierarchy;
    m_boundingVolumeHierarchy = nullptr;
    m_boundingBoxHierarchy.reset();
    ReleaseGPUData();
}

// A pair already registered gets its existing id back, so two users that register the same pair
// share one entry, and one RemoveRemovalHook ends it for both. Ids come from a rising counter and
// are not reused after removal.
int32_t ObjectLayer::AddRemovalHook(RemovalHook hook, void* owner)
{
    if (!hook)
        return 0;
    std::vector<RemovalEntry>& hooks = RemovalHooks();
    for (const RemovalEntry& entry : hooks)
    {
        if (entry.hook == hook && entry.owner == owner)
            return entry.id;
    }
    static int32_t s_nextId = 0;
    hooks.push_back({++s_nextId, hook, owner});
    return s_nextId;
}

void ObjectLayer::RemoveRemovalHook(int32_t id)
{
    std::vector<RemovalEntry>& hooks = RemovalHooks();
    // An unknown id, including the 0 given for a null hook, removes nothing.
    std::erase_if(hooks, [id](const RemovalEntry& entry) { return entry.id == id; });
}

void ObjectLayer::ReleaseGPUData()
{
    ReleaseTopology();
    m_vertexCountBuffer = m_triangleCountBuffer = nullptr;
    m_cornerIndexBuffer = m_cornerNormalBuffer = m_cornerTangentBuffer = nullptr;
    for (auto& buffer : m_cornerUvBuffers)
        buffer = nullptr;
    m_positionBuffer = m_normalBuffer = m_boneIndexBuffer = m_boneWeightBuffer = nullptr;
    m_vertexUvBuffer = m_colourBuffer = m_weightMapListBuffer = m_weightMapValueBuffer = nullptr;
    m_curveListBuffer = m_curvePointBuffer = nullptr;
    // Goes back to 0 with the buffer it describes; CreateStructuredBuffers compares against it to
    // decide whether the GPU copy needs rewriting.
    m_triangleCountValue = 0;
}

// The base class finishes first, since the buffers are made from the data it leaves. Curve buffers
// are rebuilt on each call, while CreateGPUData does nothing after its first run.
void ObjectLayer::Finalise()
{
    HalvenmarkResource::ObjectLayer::Finalise();
    CreateCurveBuffers();
    CreateGPUData();
}

// The flag is set even when the layer had no vertices, so an empty layer is not tried again on
// each bind. Data that changes afterwards needs a direct call to CreateStructuredBuffers.
void ObjectLayer::CreateGPUData()
{
    if (m_gpuDataCreated)
        return;
    for (HalvenmarkResource::Mesh* mesh : m_meshes)
    {
        if (auto* renderMesh = dynamic_cast<Mesh*>(mesh))
            renderMesh->BuildSourceIndexBuffers();
    }
    CreateStructuredBuffers();
    CreateGeometryBuffers();
    m_gpuDataCreated = true;
}

// Works in two stages from the same retained data: per-vertex arrays first, then the triangulated
// per-corner arrays. Each array is filled on the CPU and handed over whole, so its length must
// equal the element count times the element size passed to MakeLayerBuffer.
void ObjectLayer::CreateStructuredBuffers()
{
    m_positionBuffer = m_normalBuffer = m_vertexUvBuffer = m_colourBuffer = nullptr;
    m_boneIndexBuffer = m_boneWeightBuffer = m_weightMapListBuffer = m_weightMapValueBuffer = nullptr;
    // The edge count is the topology's, rebuilt with it.
    m_vertexCountBuffer = nullptr;
    const RetainedVertex* vertices = GetRetainedVertices();
    const uint32_t n = static_cast<uint32_t>(GetNumRetainedVertices());
    if (!vertices || n == 0)
        return;

    std::vector<float> positions(size_t(n) * 4);
    std::vector<float> normals(size_t(n) * 4);
    std::vector<float> uvs(size_t(n) * 2, kUnsetUv);
    std::vector<uint32_t> colours(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        const RetainedVertex& v = vertices[i];
        const float fertilizer = v.fertilizer;
        positions[i * 4 + 0] = v.position[0];
        positions[i * 4 + 1] = v.position[1];
        positions[i * 4 + 2] = v.position[2];
        // The fourth component is never below 0.005: a fertilizer of 0.2 gives 0.205, and a
        // negative one gives 0.005. The unclamped value, sign included, travels in the normal's
        // fourth component instead.
        positions[i * 4 + 3] = 0.005f + (fertilizer > 0.0f ? fertilizer : 0.0f);
        normals[i * 4 + 0] = v.normal[0];
        normals[i * 4 + 1] = v.normal[1];
        normals[i * 4 + 2] = v.normal[2];
        normals[i * 4 + 3] = fertilizer;
        colours[i] = v.colour;
    }

    // The first corner with set-0 coordinates that reaches a vertex gives it
    // its coordinates. Corner vertices outside the vertex range (a damaged
    // record) are passed over.
    const RetainedVertexIndices* indices = GetRetainedVertexIndices();
    if (indices)
    {
        const std::vector<float>& set0 = indices->uvs[0];
        // Corners are numbered straight through all polygons in order, so this is the number of
        // the current polygon's first corner. With polygons of 4 and 3 corners, the second one
        // starts at 4.
        size_t corner = 0;
        for (const HalvenmarkResource::RetainedPolygon& polygon : indices->polygons)
        {
            const size_t count = static_cast<size_t>(std::max(polygon.cornerCount, 0));
            for (size_t j = 0; j < count && polygon.uvs[0]; ++j)
            {
                const size_t c = corner + j;
                // Corner numbers only rise within a polygon, so once one lies past either array
                // the rest do too and the loop can end. A bad vertex index, by contrast, spoils
                // just its own corner.
                if (c >= indices->vertexIndices.size() || c * 2 + 1 >= set0.size())
                    break;
                const int32_t vertex = indices->vertexIndices[c];
                if (vertex < 0 || static_cast<uint32_t>(vertex) >= n)
                    continue;
                float* uv = &uvs[size_t(vertex) * 2];
                // Testing U alone is enough, as both coordinates are written together. A vertex on
                // a texture seam therefore keeps the coordinates of the first polygon that reached
                // it; the per-corner buffers hold both sides of the seam.
                if (uv[0] < kUnsetUvTest)
                {
                    uv[0] = set0[c * 2];
                    uv[1] = set0[c * 2 + 1];
                }
            }
            // Advances even when the polygon has no set-0 coordinates or the loop broke off;
            // otherwise every later polygon would read its neighbour's corners.
            corner += count;
        }
    }
    // Vertices that no usable corner reached get (0, 0), so the sentinel does not get into the
    // buffer.
    for (uint32_t i = 0; i < n; ++i)
    {
        if (uvs[i * 2] < kUnsetUvTest)
            uvs[i * 2] = uvs[i * 2 + 1] = 0.0f;
    }

    m_positionBuffer = MakeLayerBuffer(n, 16, positions.data());
    m_normalBuffer = MakeLayerBuffer(n, 16, normals.data());
    m_vertexUvBuffer = MakeLayerBuffer(n, 8, uvs.data());
    m_colourBuffer = MakeLayerBuffer(n, 4, colours.data());

    std::vector<uint16_t> boneIndices(size_t(n) * 4);
    std::vector<uint32_t> boneWeights(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        // Four 16-bit indices make the 8-byte element. Only the low 16 bits survive the cast, so
        // bone indices must stay below 65536.
        for (int b = 0; b < 4; ++b)
            boneIndices[i * 4 + b] = static_cast<uint16_t>(vertices[i].bones[b]);
        boneWeights[i] = PackWeights(vertices[i].weights);
    }
    m_boneIndexBuffer = MakeLayerBuffer(n, 8, boneIndices.data());
    m_boneWeightBuffer = MakeLayerBuffer(n, 4, boneWeights.data());

    // Weight ranges hold two words a vertex; a shorter array (or one without
    // weights) makes no weight-map buffers rather than a read past its end.
    if (m_numBones > 0 && !m_boneWeightRanges.empty() && m_boneWeightRanges.size() >= size_t(n) * 2)
    {
        m_weightMapListBuffer = MakeLayerBuffer(n, 8, m_boneWeightRanges.data());
        // Uploads no more weights than the array holds: a stated count of 10 with 8 stored gives
        // 8, and a negative count gives 0.
        const uint32_t weightCount =
            static_cast<uint32_t>(std::clamp<int64_t>(m_numBoneWeights, 0, int64_t(m_boneWeights.size())));
        m_weightMapValueBuffer = MakeLayerBuffer(weightCount, 8, m_boneWeights.data());
    }

    m_vertexCountBuffer = MakeCountBuffer(n);

    if (!indices || indices->GetNumPolygons() == 0)
        return;
    // A polygon of k corners becomes a fan of k - 2 triangles, hence 3 * (k - 2) emitted corners:
    // 3 for a triangle, 6 for a quad, none below three. The emitting loop further down must
    // produce exactly this number, because it is the element count of the buffers made from it.
    uint32_t cornerCount = 0;
    for (const HalvenmarkResource::RetainedPolygon& polygon : indices->polygons)
    {
        if (polygon.cornerCount >= 3)
            cornerCount += 3u * static_cast<uint32_t>(polygon.cornerCount - 2);
    }

    m_cornerIndexBuffer = m_cornerNormalBuffer = m_cornerTangentBuffer = nullptr;
    for (auto& buffer : m_cornerUvBuffers)
        buffer = nullptr;
    if (cornerCount > 0)
    {
        constexpr int kSets = RetainedVertexIndices::kNumUvSets;
        std::vector<uint32_t> cornerVertices;
        std::vector<float> cornerUvs[kSets];
        std::vector<float> cornerNormals;
        std::vector<float> cornerTangents;
        cornerVertices.reserve(cornerCount);
        cornerNormals.reserve(size_t(cornerCount) * 4);
        cornerTangents.reserve(size_t(cornerCount) * 4);
        const size_t available = indices->vertexIndices.size();
        // Appends one source corner to each stream in step, so element i means the same corner in
        // all of them. Missing data is filled with zeros, and a corner without a vertex index
        // refers to vertex 0, which keeps every stream at full length. A coordinate set that is
        // wholly empty is left out and gets no buffer.
        auto emit = [&](size_t c) {
            cornerVertices.push_back(c < available ? static_cast<uint32_t>(indices->vertexIndices[c]) : 0u);
            for (int s = 0; s < kSets; ++s)
            {
                const std::vector<float>& set = indices->uvs[s];
                if (set.empty())
                    continue;
                const bool has = c * 2 + 1 < set.size();
                cornerUvs[s].push_back(has ? set[c * 2] : 0.0f);
                cornerUvs[s].push_back(has ? set[c * 2 + 1] : 0.0f);
            }
            const bool hasNormal = c * 3 + 2 < indices->normals.size();
            for (int k = 0; k < 3; ++k)
                cornerNormals.push_back(hasNormal ? indices->normals[c * 3 + k] : 0.0f);
            cornerNormals.push_back(0.0f);
            const bool hasTangent = c * 4 + 3 < indices->tangents.size();
            for (int k = 0; k < 4; ++k)
                cornerTangents.push_back(hasTangent ? indices->tangents[c * 4 + k] : 0.0f);
        };
        size_t first = 0;
        for (const HalvenmarkResource::RetainedPolygon& polygon : indices->polygons)
        {
            const int32_t k = std::max(polygon.cornerCount, 0);
            // Every triangle of the fan shares the polygon's first corner. A quad whose first
            // corner is 4 yields corners 4, 5, 6 and then 4, 6, 7. Polygons with one or two
            // corners emit nothing but still move the start on.
            for (int32_t j = 2; j < k; ++j)
            {
                emit(first);
                emit(first + size_t(j) - 1);
                emit(first + size_t(j));
            }
            first += size_t(k);
        }
        m_cornerIndexBuffer = MakeLayerBuffer(cornerCount, 4, cornerVertices.data());
        for (int s = 0; s < kSets; ++s)
        {
            if (!indices->uvs[s].empty())
                m_cornerUvBuffers[s] = MakeLayerBuffer(cornerCount, 8, cornerUvs[s].data());
        }
        // Unlike the coordinate sets, normals and tangents get a buffer even when the source has
        // none; it is then filled with zeros, so a non-null buffer does not prove that real
        // normals exist.
        m_cornerNormalBuffer = MakeLayerBuffer(cornerCount, 16, cornerNormals.data());
        m_cornerTangentBuffer = MakeLayerBuffer(cornerCount, 16, cornerTangents.data());
    }

    // The count buffer is kept, so whoever holds it keeps a valid one, but
    // its count always matches the corner buffers just made: passes that
    // size their work by it never read past them.
    const uint32_t triangles = cornerCount / 3;
    if (!m_triangleCountBuffer)
    {
        if (triangles > 0)
        {
            m_triangleCountBuffer = MakeCountBuffer(triangles);
            m_triangleCountValue = triangles;
        }
    }
    else if (m_triangleCountValue != triangles)
    {
        // With a null box the update replaces the whole buffer, so all four words are supplied,
        // with the count in the first.
        const uint32_t words[4] = {triangles, 0, 0, 0};
        if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
        {
            context->UpdateSubresource(m_triangleCountBuffer->m_buffer.Get(), 0, nullptr, words, 0, 0);
            // Recorded only once the write has been issued. Without a device context the old value
            // stays, and the next call sees the difference and tries again.
            m_triangleCountValue = triangles;
        }
    }
}

// Flattens the curves of all sets into one point array plus a (first point, point count) pair per
// curve. Curves of 3 and 2 points give the pairs (0, 3) and (3, 2), and the points' fourth
// components run 0, 1, 2, 0, 1: the index restarts with each curve.
void ObjectLayer::CreateCurveBuffers()
{
    m_curveListBuffer = m_curvePointBuffer = nullptr;
    if (m_curves.empty())
        return;
    std::vector<uint32_t> list;
    std::vector<float> points;
    uint32_t first = 0;
    for (const HalvenmarkResource::ImportCurveSet& set : m_curves)
    {
        for (const HalvenmarkResource::ImportCurve& curve : set.curves)
        {
            const uint32_t count = static_cast<uint32_t>(curve.points.size());
            list.push_back(first);
            list.push_back(count);
            for (uint32_t i = 0; i < count; ++i)
            {
                const Core::Vector3& p = curve.points[i];
                points.insert(points.end(), {p.x, p.y, p.z, static_cast<float>(i)});
            }
            first += count;
        }
    }
    m_curveListBuffer = MakeLayerBuffer(static_cast<uint32_t>(list.size() / 2), 8, list.data());
    m_curvePointBuffer = MakeLayerBuffer(static_cast<uint32_t>(points.size() / 4), 16, points.data());
}

// Positions are settled first because the next group depends on them: a layer without positions,
// in a context without deformed ones, leaves the coordinate, colour and normal slots alone. The
// slots receive raw pointers, so the layer must keep its buffers alive for as long as the context
// is used.
void ObjectLayer::FillDefaultStreams(ObjectDeformContext& deform) const
{
    if (!deform.m_deformedVertices)
        deform.m_deformedVertices = m_positionBuffer.Get();
    if (deform.m_deformedVertices)
    {
        for (int s = 0; s < ObjectDeformContext::kUvSetCount; ++s)
        {
            // The same index runs over both arrays, so kUvSetCount must not exceed the number of
            // corner coordinate buffers.
            if (!deform.m_uvs[s])
                deform.m_uvs[s] = m_cornerUvBuffers[s].Get();
        }
        if (!deform.m_colours)
            deform.m_colours = m_colourBuffer.Get();
        if (!deform.m_normals)
            deform.m_normals = m_cornerNormalBuffer.Get();
        if (!deform.m_vertexNormals)
            deform.m_vertexNormals = m_normalBuffer.Get();
    }
    if (!deform.m_undeformedVertices)
        deform.m_undeformedVertices = m_positionBuffer.Get();
    if (!deform.m_tangents)
        deform.m_tangents = m_cornerTangentBuffer.Get();
    if (!deform.m_indices)
        deform.m_indices = m_cornerIndexBuffer.Get();
}

void ObjectLayer::BindToRenderContext(RenderContext* context)
{
    if (!context)
        return;
    CreateGPUData();
    FillDefaultStreams(context->m_objectDeformContext);
}

// Unlike the pointer overload, this one builds no GPU data; buffers not made before the call go
// into the slots as null.
void ObjectLayer::BindToRenderContext(RenderContext& ctx, const Core::Matrix& world, RenderManager* manager)
{
    ctx.m_worldMatrix = world;
    ctx.UpdateWorldMatrices();
    FillDefaultStreams(ctx.m_objectDeformContext);
    for (HalvenmarkResource::Mesh* resourceMesh : m_meshes)
    {
        auto* mesh = dynamic_cast<Mesh*>(resourceMesh);
        if (!mesh)
            continue;
        // Stored before DrawMaterial is asked, which reads it. A null override in the context also
        // clears one left by an earlier bind.
        mesh->m_overrideMaterial = ctx.m_overrideMaterial;
        const HalvenmarkResource::Material* material = DrawMaterial(mesh);
        if (const HalvenmarkResource::SubMaterial* first = material ? material->GetSubMaterial(0) : nullptr)
            ctx.m_surface = first->m_surface;
        // Whether an element is added depends on the mesh's own material, even when an override
        // supplies the surface. The surface is put in the context beforehand, because the context
        // is what the manager is given.
        if (manager && mesh->m_material && mesh->m_material->GetShader())
            manager->AddMeshRenderElement(ctx, mesh);
    }
}

// Leaves an empty m_deformedVertices empty, in contrast to FillDefaultStreams. Draw reads that
// slot right afterwards to choose between a deformed and an undeformed variant, so filling it here
// would make every draw count as deformed.
void ObjectLayer::PrepareDraw(RenderContext& ctx, const Core::Matrix& world) const
{
    ctx.m_worldMatrix = world;
    ctx.UpdateWorldMatrices();
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    if (deform.m_deformedVertices)
    {
        if (!deform.m_uvs[0])
            deform.m_uvs[0] = m_cornerUvBuffers[0].Get();
        if (!deform.m_colours)
            deform.m_colours = m_colourBuffer.Get();
    }
    if (!deform.m_undeformedVertices)
        deform.m_undeformedVertices = m_positionBuffer.Get();
}

// Each mesh puts its own surface into the context, and the caller's surface is restored at the
// end. Every reason to skip a mesh therefore uses continue; a return inside the loop would leave a
// mesh's surface behind.
void ObjectLayer::Draw(RenderContext& ctx, const Core::Matrix& world, int32_t passKind)
{
    const SurfaceProperties savedSurface = ctx.m_surface;
    PrepareDraw(ctx, world);
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    const bool deformed = deform.m_deformedVertices != nullptr;
    deform.m_tessellate = 0;

    RenderManager* manager = ctx.m_renderManager;
    const float time = ctx.GetObjectFloat(ObjectStateWord::kGrowTime);
    const float backTime = ctx.GetObjectFloat(ObjectStateWord::kGrowBackTime);
    // Only bits 8 to 15 of the word count: 0x0100 is lit, 0x00FF is not.
    const bool lit = ((ctx.m_objectRenderState.m_words[ObjectStateWord::kFlags0] >> 8) & 0xFFu) != 0;
    for (HalvenmarkResource::Mesh* resourceMesh : m_meshes)
    {
        auto* mesh = dynamic_cast<Mesh*>(resourceMesh);
        HalvenmarkResource::Material* material = DrawMaterial(resourceMesh);
        const HalvenmarkResource::SubMaterial* first = FirstSubMaterial(material);
        if (!mesh || !first)
            continue;
        ctx.m_surface = first->m_surface;
        // The index must be in the object state before the mesh draws or dispatches. Registration
        // comes ahead of the alpha test, so in the per-triangle pass a non-opaque mesh is
        // registered as well, though it is then skipped.
        if ((passKind == kPassGBuffer || passKind == kPassPerTriangle) && manager)
        {
            RenderMaterialRecord record;
            record.SetFromSurface(ctx.m_surface);
            ctx.m_objectRenderState.m_words[ObjectStateWord::kMaterialIndex] = manager->RegisterMaterial(record);
        }
        const int32_t alphaMode = ctx.m_surface.m_alphaMode;
        // These two tests sort meshes by pass: kinds 0 and -15 take alpha mode 0, kind 1 takes the
        // others. Any other kind, the G-buffer one included, passes both and draws every mesh.
        if (alphaMode != 0 && (passKind == kPassPerTriangle || passKind == kPassOpaque))
            continue;
        if (alphaMode == 0 && passKind == kPassTransparent)
            continue;
        Shader* uberShader = material->GetShader();
        if (!uberShader || !manager)
            continue;

        // True from the mesh's minimum time until its maximum, and past that only while the back
        // time is positive and above the minimum. With limits 2 and 5, time 3 qualifies, time 6
        // with back time 0 does not, and time 6 with back time 2.5 does. The 0.001 margin lets a
        // time equal to the minimum in and keeps one equal to the maximum out.
        const bool fertilizer = time > mesh->m_fertilizerMin - 0.001f &&
                                (time < mesh->m_fertilizerMax - 0.001f ||
                                 (backTime > mesh->m_fertilizerMin && backTime > 0.0f));
        const SurfaceProperties& surface = ctx.m_surface;
        ShaderVariant* variant = m_variantSelector(
            *uberShader, ctx, *manager, deformed, fertilizer, lit, surface.m_normalMapMode, alphaMode,
            ctx.m_particleInstancing != 0, 0, deform.m_tessellate != 0,
            HasTexture(surface, SurfaceProperties::kSpecularSlot), HasTexture(surface, SurfaceProperties::kDiffuseSlot),
            HasTexture(surface, SurfaceProperties::kDisplacementSlot),
            HasTexture(surface, SurfaceProperties::kRoughnessSlot), false);
        BaseShader* shader = variant ? variant->m_shader.Get() : nullptr;
        D3D11::ShaderTechnique* technique = shader ? variant->GetTechniqueForPass(passKind) : nullptr;
        // Covers both a failed variant choice and a variant with no technique for this pass; the
        // mesh is simply left out of it.
        if (!technique)
            continue;
        shader->SetTechnique(technique);
        SetForwardLightBuffer(*shader, manager);
        if (passKind == kPassPerTriangle)
            mesh->DispatchPerTriangle(shader, ctx);
        else
            mesh->RenderVertexStreams(shader, ctx);
    }
    ctx.m_surface = savedSurface;
}

// The caller's shader is used with the technique it already has, and no material index is written
// to the object state. With a null shader nothing is drawn, but the world matrix and default
// streams are still set in the context.
void ObjectLayer::DrawWithShader(RenderContext& ctx, const Core::Matrix& world, BaseShader* shader)
{
    const SurfaceProperties savedSurface = ctx.m_surface;
    PrepareDraw(ctx, world);
    ctx.m_objectDeformContext.m_tessellate = 0;

    for (HalvenmarkResource::Mesh* resourceMesh : m_meshes)
    {
        auto* mesh = dynamic_cast<Mesh*>(resourceMesh);
        const HalvenmarkResource::SubMaterial* first = FirstSubMaterial(DrawMaterial(resourceMesh));
        if (!mesh || !first || !shader)
            continue;
        ctx.m_surface = first->m_surface;
        if (ctx.m_surface.m_alphaMode != 0)
            continue;
        SetForwardLightBuffer(*shader, ctx.m_renderManager);
        mesh->RenderVertexStreams(shader, ctx);
    }
    ctx.m_surface = savedSurface;
}

// The returned indices are dropped here; Draw obtains the index it needs by registering the record
// again.
void ObjectLayer::RegisterMaterials(RenderContext& ctx)
{
    RenderManager* manager = ctx.m_renderManager;
    if (!manager)
        return;
    for (HalvenmarkResource::Mesh* mesh : m_meshes)
    {
        const HalvenmarkResource::Material* material = DrawMaterial(mesh);
        const HalvenmarkResource::SubMaterial* first = material ? material->GetSubMaterial(0) : nullptr;
        if (!first)
            continue;
        RenderMaterialRecord record;
        record.SetFromSurface(first->m_surface);
        manager->RegisterMaterial(record);
    }
}

void ObjectLayer::RenderLines(RenderContext& ctx, const Core::Matrix& world, Shader* uberShader, bool expanded)
{
    ctx.m_worldMatrix = world;
    ctx.UpdateWorldMatrices();
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    BaseGeometry* geometry = m_edgeGeometry.Get();
    // Level 0 is the layer's own edge geometry and level n is record n - 1, so level 2 reads index
    // 1. A level that has not been made draws nothing rather than falling back to a coarser one.
    const int32_t level = deform.m_subdivisionLevel;
    if (level > 0)
    {
        if (level > m_subdivisionLevels.GetCount())
            return;
        const LayerSubdivisionLevel* record = m_subdivisionLevels[level - 1];
        geometry = record ? record->m_edgeGeometry.Get() : nullptr;
    }
    if (!geometry)
        return;

    // Restored at the end so that a later Draw with this context does not take the rest positions
    // filled in below for a deformer's output. The other slots keep what they are given here.
    D3D11::StructuredBuffer* const savedPositions = deform.m_deformedVertices;
    // Lines are shaded with per-vertex normals and coordinates.
    auto fill = [](D3D11::StructuredBuffer*& slot, D3D11::StructuredBuffer* buffer) {
        if (!slot)
            slot = buffer;
    };
    fill(deform.m_deformedVertices, m_positionBuffer.Get());
    fill(deform.m_normals, m_normalBuffer.Get());
    fill(deform.m_uvs[0], m_vertexUvBuffer.Get());
    fill(deform.m_vertexUvs, m_vertexUvBuffer.Get());
    fill(deform.m_colours, m_colourBuffer.Get());
    fill(deform.m_wingedEdges, m_edgeBuffer.Get());
    // The slots are filled by now because the element is created from the context. Without
    // positions from either source no element is added.
    if (deform.m_deformedVertices && ctx.m_renderManager)
    {
        if (EffectRenderElement* element = ctx.m_renderManager->AddMaterialRenderElement(ctx, geometry, uberShader))
        {
            element->m_techniqueName = expanded ? "LinesExpandedDefault" : "LinesDefault";
            // The line technique writes colour, not the deferred frame's
            // G-buffer: the lines draw in the forward pass after the lighting.
            element->m_transparent = 1;
            element->m_fertilizer = deform.m_useFertilizer ? 1 : 0;
        }
    }
    deform.m_deformedVertices = savedPositions;
}

} // namespace Halvenmark::Fwd
