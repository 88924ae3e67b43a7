/*
 * Manages what one imported layer owns and the data derived from it. Once an import has filled the
 * layer, Finalise takes the box and materials from the meshes, then has the meshes and point
 * animation create their GPU resources. The retained polygon list holds raw pointers into its own
 * flat arrays, so LinkPolygons has to run again whenever one of those arrays is replaced or grows.
 * Meshes and morphs are deleted with the layer, while sub-materials are reference counted.
 */
#include "Resource/ObjectLayer.h"

#include <algorithm>

#include "Resource/Material.h"
#include "Resource/Mesh.h"
#include "Resource/Morph.h"
#include "Resource/PointLevelAnimation.h"
#include "Resource/SubMaterial.h"

namespace Halvenmark::HalvenmarkResource {

bool RetainedVertexIndices::Assign(const std::vector<int32_t>& cornerCounts, const std::vector<int32_t>& corners)
{
    *this = RetainedVertexIndices();
    size_t total = 0;
    for (const int32_t count : cornerCounts)
    {
        // Tested before the cast, which would turn -1 into a huge unsigned count.
        if (count < 0)
            return false;
        total += static_cast<size_t>(count);
    }
    if (total != corners.size())
        return false;
    vertexIndices = corners;
    polygons.resize(cornerCounts.size());
    for (size_t i = 0; i < cornerCounts.size(); ++i)
        polygons[i].cornerCount = cornerCounts[i];
    // Only the index array is filled at this point, so the UV, normal and tangent pointers come
    // out null until those arrays are filled and LinkPolygons runs again.
    return LinkPolygons();
}

bool RetainedVertexIndices::LinkPolygons()
{
    const size_t corners = vertexIndices.size();
    size_t first = 0;
    for (RetainedPolygon& polygon : polygons)
    {
        if (polygon.cornerCount < 0 || first + static_cast<size_t>(polygon.cornerCount) > corners)
            return false;
        polygon.vertexIndices = vertexIndices.data() + first;
        // An array too short for all corners counts as absent. With corner counts 3 and 4, the
        // second polygon has first = 3, so its UVs start at float 6, its normals at 9 and its
        // tangents at 12.
        for (int32_t set = 0; set < kNumUvSets; ++set)
            polygon.uvs[set] = uvs[set].size() >= 2 * corners ? uvs[set].data() + 2 * first : nullptr;
        polygon.normals = normals.size() >= 3 * corners ? normals.data() + 3 * first : nullptr;
        polygon.tangents = tangents.size() >= 4 * corners ? tangents.data() + 4 * first : nullptr;
        first += static_cast<size_t>(polygon.cornerCount);
    }
    return first == corners;
}

ObjectLayer::ObjectLayer(Object* object) : m_object(object) {}

ObjectLayer::~ObjectLayer()
{
    for (Mesh* mesh : m_meshes)
        delete mesh;
    m_meshes.Free();
    FreeCurves();
    m_retainedVertices.clear();
    m_retainedVertexIndices.reset();
    for (BaseMorph* morph : m_morphs)
        delete morph;
    m_morphs.Free();
    // Gives back the layer's one reference; another holder can keep the sub-material alive.
    for (SubMaterial* subMaterial : m_subMaterials)
        subMaterial->Release();
    m_subMaterials.Free();
    m_pointLevelAnimation.reset();
    m_bones.Free();
}

void ObjectLayer::BindToRenderContext(Fwd::RenderContext* /*context*/) {}

// Does not rebuild m_bones; CollectBones is a separate call.
void ObjectLayer::Finalise()
{
    UpdateBounds();
    CollectMeshMaterials();
    for (Mesh* mesh : m_meshes)
        mesh->CreateGPUResources();
    if (m_pointLevelAnimation)
        m_pointLevelAnimation->CreateGPUResources();
}

void ObjectLayer::AddMesh(Mesh* mesh)
{
    if (mesh)
        m_meshes.Add(mesh);
}

void ObjectLayer::UpdateBounds()
{
    // An empty layer keeps the inverted box, which no point lies in.
    float low[3] = {100000.0f, 100000.0f, 100000.0f};
    float high[3] = {-100000.0f, -100000.0f, -100000.0f};
    for (const Mesh* mesh : m_meshes)
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            low[axis] = std::min(low[axis], mesh->m_boundsMin[axis]);
            high[axis] = std::max(high[axis], mesh->m_boundsMax[axis]);
        }
    }
    m_boundsMin = Core::Vector3(low[0], low[1], low[2]);
    m_boundsMax = Core::Vector3(high[0], high[1], high[2]);
}

void ObjectLayer::CollectMeshMaterials()
{
    m_usedMaterials.Clear();
    for (const Mesh* mesh : m_meshes)
    {
        Material* material = mesh->m_material;
        if (material && std::find(m_usedMaterials.begin(), m_usedMaterials.end(), material) == m_usedMaterials.end())
            m_usedMaterials.Add(material);
    }
}

void ObjectLayer::CollectBones()
{
    m_bones.Clear();
    for (const Mesh* mesh : m_meshes)
        for (const MeshBone& bone : mesh->m_bones)
            m_bones.Add(bone);
}

void ObjectLayer::AddSubMaterial(SubMaterial* subMaterial)
{
    if (!subMaterial ||
        std::find(m_subMaterials.begin(), m_subMaterials.end(), subMaterial) != m_subMaterials.end())
        return;
    subMaterial->AddRef();
    m_subMaterials.Add(subMaterial);
}

const std::string& ObjectLayer::GetWeightmapName(int32_t index) const
{
    // Static, so the reference returned for a bad index stays valid.
    static const std::string kNone;
    return index >= 0 && index < GetNumWeightmaps() ? m_boneNames[static_cast<size_t>(index)] : kNone;
}

void ObjectLayer::FreeCurves()
{
    // Swapping with an empty vector gives up the capacity too, which clear() would keep.
    std::vector<ImportCurveSet>().swap(m_curves);
}

} // namespace Halvenmark::HalvenmarkResource
