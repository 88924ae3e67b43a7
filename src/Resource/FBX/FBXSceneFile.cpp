/*
 * Turns the reader's records into one engine object with a layer per mesh, and into a tree of
 * engine nodes. Load or LoadScene fills m_reader and builds light mesh and material entries whose
 * m_source points back into its records, so the reader must stay alive while they are in use. The
 * object build draws on BuildLoadVertices, BuildPolygons and ConvertMaterial for vertices, faces
 * and surfaces. Import builds the object first and then walks the reader's tree, since mesh nodes
 * need the object entry and the UV sets BuildPolygons stored for each layer.
 */
#include "Resource/FBX/FBXSceneFile.h"

#include <cmath>

#include "Base/LogMessage.h"
#include "Resource/FBX/FBXNodes.h"
#include "Resource/FBX/FBXReader.h"
#include "Resource/FBX/FBXRecords.h"
#include "Resource/ImportPolygonFill.h"
#include "Resource/ImportedNodeTree.h"
#include "Resource/Material.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectLoaderAllocator.h"
#include "Resource/ObjectNode.h"
#include "Resource/SubMaterial.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Objects/Bone.h"
#include "Scenegraph/Objects/LightNode.h"

namespace Halvenmark::HalvenmarkFBX {

namespace {

namespace Tree = HalvenmarkResource::ImportedNodeTree;

// The import's reports name the importer's file.
constexpr const char* kReportSource = "FBXFile.cpp";

// The index of the last of the first four UV sets with the name; -1 when
// none has it or the name is empty.
int32_t UvSetNamed(const FBXMeshRecord& record, const std::string& name)
{
    // Sets past the fourth are left out because BuildPolygons copies only four to a corner. An
    // empty name never matches, so the caller's default stays.
    int32_t found = -1;
    for (size_t k = 0; !name.empty() && k < record.m_uvSets.size() && k < 4; ++k)
        if (record.m_uvSets[k].m_name == name)
            found = static_cast<int32_t>(k);
    return found;
}

// The record already holds 1 - v, so flipV brings the file's own value back: 0.25 in the file is
// 0.75 in the record and 0.25 again here. A corner beyond the set's values gets a default vector.
Core::Vector2 CornerUv(const FBXUVSet& set, size_t corner, bool flipV)
{
    if (corner * 2 + 1 >= set.m_values.size())
        return {};
    const float v = set.m_values[corner * 2 + 1];
    return {set.m_values[corner * 2], flipV ? 1.0f - v : v};
}

// Reverses PackFbxColour with red in the lowest byte. A packed 127 comes back as about 0.498, and
// the white default as 1 in all four parts.
void UnpackColour(uint32_t packed, std::array<float, 4>& colour)
{
    for (size_t c = 0; c < 4; ++c)
        colour[c] = static_cast<float>((packed >> (8 * c)) & 0xFFu) / 255.0f;
}

void LoadSlot(HalvenmarkResource::SurfaceProperties& surface, int32_t slot, const FBXMaterialChannel& channel,
              bool normalMap, HalvenmarkResource::BaseObjectLoaderHandler& handler, const std::string& fileName)
{
    Tree::ReplaceSurfaceTexture(surface, slot, handler.LoadObjectTexture(channel.m_textureFile, normalMap, fileName));
}

} // namespace

// Constructor and destructor are defined in this file, where FBXReader is a complete type, as the
// owning pointer needs in order to delete it.
FBXSceneFile::FBXSceneFile() = default;

FBXSceneFile::~FBXSceneFile() = default;

// Copies the totals and names, and makes one entry per record in the reader's order. That order is
// a rule to keep: the index of a mesh here is also its index in m_layerUvSets.
bool FBXSceneFile::TakeReaderResults(const std::string& fileName, bool loaded)
{
    m_fileName = fileName;
    if (!loaded)
        return false;
    m_endTime = m_reader->m_endTime;
    m_frameRate = m_reader->m_frameRate;
    m_takeNames.insert(m_takeNames.end(), m_reader->m_takeNames.begin(), m_reader->m_takeNames.end());
    m_meshes.clear();
    m_materials.clear();
    // The reader has made these names unique by now, which matters because BuildPolygons finds the
    // object's materials by name.
    for (const std::unique_ptr<FBXMaterialRecord>& record : m_reader->m_materials)
        m_materials.push_back({record->m_name, record.get()});
    for (const std::unique_ptr<FBXMeshRecord>& record : m_reader->m_meshes)
    {
        FBXMesh& mesh = m_meshes.emplace_back();
        mesh.m_name = record->m_name;
        mesh.m_polygonCount = record->m_polygonCount;
        mesh.m_cornerTotal = record->m_cornerCount;
        mesh.m_source = record.get();
        // The channels of all blend shapes go into one flat list in shape order, each with exactly
        // one target; the shape's own name is not carried over.
        for (const FBXBlendShape& shape : record->m_blendShapes)
            for (const FBXBlendShapeChannelRecord& channel : shape.m_channels)
            {
                FBXBlendShapeChannel& added = mesh.m_blendShapeChannels.emplace_back();
                added.m_name = channel.m_name;
                FBXBlendShapeTarget& target = added.m_targets.emplace_back();
                target.m_name = channel.m_name;
                // The record holds target positions (w 1 where the shape
                // lists the point); the morph takes offsets from the mesh.
                target.m_vectors.reserve(channel.m_targets.size() / 4);
                for (size_t i = 0; i + 3 < channel.m_targets.size(); i += 4)
                {
                    const float* t = &channel.m_targets[i];
                    // Targets have a stride of 4 and points a stride of 3: for i = 8 the point is
                    // 2, and its base position starts at float 6. A target x of 1.5 over a base of
                    // 1.0 gives an offset of 0.5, while an unlisted point gets a zero offset and
                    // not the negated base.
                    const bool listed = t[3] != 0.0f && i / 4 * 3 + 2 < record->m_points.size();
                    const float* base = listed ? &record->m_points[i / 4 * 3] : nullptr;
                    target.m_vectors.emplace_back(listed ? t[0] - base[0] : 0.0f, listed ? t[1] - base[1] : 0.0f,
                                                  listed ? t[2] - base[2] : 0.0f, t[3]);
                }
            }
    }
    // One default entry per mesh, which BuildPolygons later overwrites for its own mesh.
    m_layerUvSets.assign(m_meshes.size(), LayerUvSets{});
    return true;
}

bool FBXSceneFile::Load(const std::string& fileName, Core::Stream& stream, bool triangulate)
{
    m_reader = std::make_unique<FBXReader>();
    const bool loaded = m_reader->Load(fileName, stream, triangulate);
    return TakeReaderResults(fileName, loaded);
}

bool FBXSceneFile::LoadScene(const std::string& fileName, FbxSourceScene& scene)
{
    m_reader = std::make_unique<FBXReader>();
    const bool loaded = m_reader->LoadScene(scene);
    return TakeReaderResults(fileName, loaded);
}

// ---- The object ---------------------------------------------------------------------------

void FBXSceneFile::BuildLoadVertices(std::vector<HalvenmarkResource::ObjectLoadVertex>& points, const FBXMesh& mesh,
                                     float sceneScale, bool flipZ)
{
    // Skin weights from an earlier call point into this list, so they must be used up before the
    // next mesh is loaded.
    m_bones.clear();
    const auto* record = static_cast<const FBXMeshRecord*>(mesh.m_source);
    if (!record)
    {
        points.clear();
        return;
    }
    const size_t count = record->m_points.size() / 3;
    points.assign(count, HalvenmarkResource::ObjectLoadVertex());
    for (size_t p = 0; p < count; ++p)
    {
        // With a scale of 0.01 and flipZ set, a z of 150 ends up as -1.5.
        const float z = record->m_points[p * 3 + 2] * sceneScale;
        points[p].m_position = Core::Vector3(record->m_points[p * 3] * sceneScale,
                                             record->m_points[p * 3 + 1] * sceneScale, flipZ ? -z : z);
    }
    AddSkinWeights(*record, points, sceneScale);
}

void FBXSceneFile::AddSkinWeights(const FBXMeshRecord& record, std::vector<HalvenmarkResource::ObjectLoadVertex>& points,
                                  float sceneScale)
{
    // An unskinned mesh gets no weight records at all, so its points keep the default pointer.
    if (record.m_clusters.empty())
        return;
    // The points' skin records point into the list: it is sized once.
    m_bones.reserve(record.m_clusters.size());
    for (const FBXSkinCluster& cluster : record.m_clusters)
    {
        HalvenmarkResource::ImportBone& bone = m_bones.emplace_back();
        bone.m_name = cluster.m_bone ? cluster.m_bone->m_name : std::string();
        bone.m_source = cluster.m_bone;
        bone.m_matrix = cluster.m_bindMatrix;
        // Matrices act on row vectors, so row 3 is the translation. It takes the same scale as the
        // vertex positions, and the rotation rows stay as they are.
        for (int32_t c = 0; c < 3; ++c)
            bone.m_matrix.m[3][c] *= sceneScale;
    }
    HalvenmarkResource::ObjectLoadTemporaryBuffers& buffers = *HalvenmarkResource::ObjectLoadTemporaryBuffers::m_instance;
    // Every point gets a record before any weight is added, including points no cluster touches,
    // because the loop below uses the pointer without a test.
    for (HalvenmarkResource::ObjectLoadVertex& point : points)
        point.m_boneWeights = buffers.m_boneWeightBuffer.Allocate();
    bool limitHit = false;
    for (size_t c = 0; c < record.m_clusters.size(); ++c)
    {
        const FBXSkinCluster& cluster = record.m_clusters[c];
        for (size_t i = 0; i < cluster.m_indices.size() && i < cluster.m_weights.size(); ++i)
        {
            const float weight = cluster.m_weights[i];
            const auto point = static_cast<size_t>(cluster.m_indices[i]);
            // Zero and negative weights are skipped so that they do not use up a place in the
            // point's limited bone list. A negative index turns into a huge size_t and fails the
            // second test.
            if (weight <= 0.0f || point >= points.size())
                continue;
            // A refused weight only raises the flag: the remaining influences are still tried, and
            // the mesh logs one warning however many points are full.
            if (!points[point].m_boneWeights->Add(&m_bones[c], weight, weight))
                limitHit = true;
        }
    }
    if (limitHit)
        Core::LogMessage(Core::Warning, kReportSource, __LINE__, "").Stream()
            << "Warning: max bones per vertex limit hit";
}

// Lists faces and corners from the record in polygon order, then hands them over in a single fill.
// Along the way it notes which object materials occur and which UV sets the layer's textures use.
void FBXSceneFile::BuildPolygons(HalvenmarkResource::ObjectLayer& layer, HalvenmarkResource::ImportPolygonList& polyList,
                                 const FBXMesh& mesh, int32_t meshIndex, HalvenmarkResource::ObjectLoadVertex* points,
                                 bool unweld, bool flipUVs, bool flipZ)
{
    HalvenmarkResource::Object* object = Tree::ObjectOfLayer(layer, kReportSource);
    if (!object)
        return;
    const auto* record = static_cast<const FBXMeshRecord*>(mesh.m_source);
    if (!record)
        return;
    const auto pointCount = static_cast<uint32_t>(record->m_points.size() / 3);
    LayerUvSets uvSets;

    HalvenmarkResource::CornerFaceSource faces;
    faces.corners.reserve(record->m_cornerPoints.size());
    faces.faces.reserve(record->m_polygonSizes.size());
    std::vector<bool> used(static_cast<size_t>(object->GetNumMaterials()), false);
    const FBXMaterialRecord* previous = nullptr;
    int32_t materialIndex = -1;
    // Running offset of the polygon's first corner. With sizes 4 and 3, the second polygon starts
    // at 4 and its corner k = 1 is record corner 5.
    size_t first = 0;
    for (size_t i = 0; i < record->m_polygonSizes.size(); ++i)
    {
        const auto cornerCount = static_cast<uint32_t>(record->m_polygonSizes[i]);
        // Stops at the first polygon whose corners would run past the array, since every later
        // offset builds on this one.
        if (first + cornerCount > record->m_cornerPoints.size())
            break;
        const FBXMaterialRecord* material = i < record->m_polygonMaterials.size() ? record->m_polygonMaterials[i] : nullptr;
        // A negative index means no material has been matched yet. The layer has one choice of UV
        // sets, so it comes from the first polygon's material: the diffuse channel's set for the
        // colour texture and the ambient channel's for the second one. A name that matches no set
        // leaves the default.
        if (materialIndex < 0)
        {
            if (material)
            {
                if (const int32_t set = UvSetNamed(*record, material->m_diffuse.m_uvSet); set >= 0)
                    uvSets.colour = set;
                if (const int32_t set = UvSetNamed(*record, material->m_ambient.m_uvSet); set >= 0)
                    uvSets.second = set;
            }
            materialIndex = Tree::MaterialIndexNamed(*object, material ? &material->m_name : nullptr);
        }
        else if (material != previous)
            materialIndex = Tree::MaterialIndexNamed(*object, material ? &material->m_name : nullptr);
        previous = material;
        // The cast makes a negative index fail this test too, so it marks nothing.
        if (static_cast<size_t>(materialIndex) < used.size())
            used[static_cast<size_t>(materialIndex)] = true;

        Tree::AddFace(faces, *object, cornerCount, static_cast<uint32_t>(i), materialIndex);
        for (uint32_t k = 0; k < cornerCount; ++k)
        {
            const size_t c = first + k;
            HalvenmarkResource::CornerFaceSource::Corner& corner = faces.corners.emplace_back();
            corner.point = static_cast<uint32_t>(record->m_cornerPoints[c]);
            if (c * 3 + 2 < record->m_cornerNormals.size())
                corner.normal = Core::Vector3(record->m_cornerNormals[c * 3], record->m_cornerNormals[c * 3 + 1],
                                              record->m_cornerNormals[c * 3 + 2]);
            // Set 0 goes to the corner's main UV and sets 1 to 3 to moreUvs 0 to 2.
            for (size_t set = 0; set < record->m_uvSets.size() && set < 4; ++set)
            {
                const Core::Vector2 uv = CornerUv(record->m_uvSets[set], c, flipUVs);
                if (set == 0)
                    corner.uv = uv;
                else
                    corner.moreUvs[set - 1] = uv;
            }
            // Only the first colour set reaches the object; without one the corner keeps its
            // default colour.
            if (!record->m_colourSets.empty() && c < record->m_colourSets.front().size())
                UnpackColour(record->m_colourSets.front()[c], corner.colour);
        }
        first += cornerCount;
    }
    HalvenmarkResource::FillPolygonListFromCorners(polyList, faces, points, pointCount, unweld, flipZ);
    // Stored under the mesh index, where CreateEngineNode picks it up for the layer's node.
    if (meshIndex >= 0 && static_cast<size_t>(meshIndex) < m_layerUvSets.size())
        m_layerUvSets[static_cast<size_t>(meshIndex)] = uvSets;

    Tree::AddUsedSubMaterials(layer, *object, used);
}

// Channels do not land in slots of the same name: the diffuse texture fills the colour slot and
// the ambient texture fills the diffuse slot. This pairing has to agree with the UV sets chosen in
// BuildPolygons. Emissive, shininess and transparency are not used here.
void FBXSceneFile::ConvertMaterial(HalvenmarkResource::SubMaterial& subMaterial, const FBXMaterial& material,
                                   HalvenmarkResource::BaseObjectLoaderHandler& handler)
{
    const auto* record = static_cast<const FBXMaterialRecord*>(material.m_source);
    if (!record)
        return;
    using Slots = HalvenmarkResource::SurfaceProperties;
    HalvenmarkResource::SurfaceProperties& surface = subMaterial.m_importedSurface;
    subMaterial.m_name = record->m_name;
    const float* colour = record->m_diffuse.m_colour;
    surface.m_colour = Core::Vector4(colour[0], colour[1], colour[2], colour[3]);
    // Scale and offset change only together with a texture, so a slot without one keeps the
    // surface's own values.
    if (!record->m_diffuse.m_textureFile.empty())
    {
        LoadSlot(surface, Slots::kColourSlot, record->m_diffuse, false, handler, m_fileName);
        surface.m_uvScale = Core::Vector2(record->m_diffuse.m_uvScale[0], record->m_diffuse.m_uvScale[1]);
        surface.m_uvOffset = Core::Vector2(record->m_diffuse.m_uvOffset[0], record->m_diffuse.m_uvOffset[1]);
    }
    if (!record->m_ambient.m_textureFile.empty())
    {
        LoadSlot(surface, Slots::kDiffuseSlot, record->m_ambient, false, handler, m_fileName);
        surface.m_diffuseUvScale = Core::Vector2(record->m_ambient.m_uvScale[0], record->m_ambient.m_uvScale[1]);
        surface.m_diffuseUvOffset = Core::Vector2(record->m_ambient.m_uvOffset[0], record->m_ambient.m_uvOffset[1]);
    }
    if (!record->m_specular.m_textureFile.empty())
        LoadSlot(surface, Slots::kSpecularSlot, record->m_specular, false, handler, m_fileName);
    // The bump channel may hold a bump texture or a normal map, and either one is loaded as a
    // normal map.
    if (!record->m_bump.m_textureFile.empty())
    {
        LoadSlot(surface, Slots::kNormalMapSlot, record->m_bump, true, handler, m_fileName);
        surface.m_normalMapMode = 1;
    }
}

// ---- The engine nodes ---------------------------------------------------------------------

bool FBXSceneFile::Import(HalvenmarkResource::BaseObjectLoaderHandler& handler)
{
    if (!m_reader || !Tree::RequireImportProperties(handler, kReportSource))
        return false;
    const bool built = BuildObject(handler, m_fileName, [&](HalvenmarkResource::Object& object) {
        // A file without meshes counts as built, so one holding just lights, cameras or bones can
        // still be imported.
        return m_meshes.empty() || object.BuildFromFBX(*this, handler);
    });
    if (!built)
        return false;
    // The reader's root is only a holder: its children go directly under m_root, and it gets no
    // engine node itself.
    ImportNode(m_reader->m_root, m_root, handler);
    return true;
}

// Gives the caller ownership of a new engine node that is not yet in the tree. The result is null
// when the handler delivers none.
std::unique_ptr<Scenegraph::BaseNode> FBXSceneFile::CreateEngineNode(const FBXBaseNode& source,
                                                                     HalvenmarkResource::BaseObjectLoaderHandler& handler)
{
    switch (source.GetKind())
    {
    case FBXBaseNode::kMesh:
    {
        const auto& mesh = static_cast<const FBXMeshNode&>(source);
        const int32_t layer = Tree::LayerNumberOf(m_reader->m_meshes, static_cast<const FBXMeshRecord*>(mesh.m_meshRecord),
                                                  kReportSource);
        HalvenmarkResource::ObjectNode* node = Tree::CreateLayerNode(handler, m_objectEntry, layer, m_root);
        // Layer numbers start at 1 while m_layerUvSets starts at 0, so layer 3 reads entry 2. With
        // a number of 0 or less the node keeps its default UV sets.
        if (node && layer > 0)
        {
            const LayerUvSets& sets = m_layerUvSets[static_cast<size_t>(layer - 1)];
            node->m_colourTextureUvSet = sets.colour;
            node->m_diffuseTextureUvSet = sets.second;
        }
        return std::unique_ptr<Scenegraph::BaseNode>(node);
    }
    case FBXBaseNode::kLight:
        return std::unique_ptr<Scenegraph::BaseNode>(handler.CreateLightNode());
    case FBXBaseNode::kCamera:
    {
        const auto& camera = static_cast<const FBXCameraNode&>(source);
        std::unique_ptr<Scenegraph::CameraNode> node(handler.CreateCameraNode());
        if (!node)
            return nullptr;
        // The value goes into the Y field even for a horizontal angle; m_fieldOfViewAsX then says
        // how to read it, so the two must be set together.
        node->m_fieldOfViewY.SetValue(static_cast<float>(camera.m_fieldOfView));
        node->m_useFieldOfView = true;
        node->m_fieldOfViewAsX = camera.m_horizontal != 0;
        return node;
    }
    case FBXBaseNode::kBone:
    {
        auto bone = std::make_unique<Scenegraph::Bone>();
        // Object bones are matched by this name, and only imported bones
        // skin.
        bone->m_secondName = source.m_name;
        bone->m_imported = 1;
        return bone;
    }
    // Null nodes end up here and become plain nodes that carry the transform for their children.
    default:
        return std::make_unique<Scenegraph::Node>();
    }
}

// Recurses depth first, adding each node to its parent before its children are made. Without
// import properties or a reader it does nothing.
void FBXSceneFile::ImportNode(const FBXBaseNode& source, Scenegraph::BaseNode& parent,
                              HalvenmarkResource::BaseObjectLoaderHandler& handler)
{
    const HalvenmarkResource::ObjectImportProperties* properties = Tree::RequireImportProperties(handler, kReportSource);
    if (!properties || !m_reader)
        return;
    const float sceneScale = properties->m_sceneScale;
    for (const FBXBaseNode* child : source.m_children)
    {
        Scenegraph::Node* node =
            AddEngineNode(CreateEngineNode(*child, handler), parent, child->m_name, child->m_name, kReportSource);
        // When no node could be added, its whole subtree is left out, because the children would
        // have no parent to hang from.
        if (!node)
            continue;
        // The position in m_takeNames is the take number the reader sampled under. A take without
        // samples for this node adds no channel, and the other takes keep their numbers.
        for (size_t take = 0; take < m_takeNames.size(); ++take)
            if (const FBXTakeSamples* samples = child->FindTakeSamples(static_cast<int32_t>(take)))
                Tree::AddTransformChannel(*node, static_cast<int32_t>(take), samples->m_matrices, sceneScale,
                                          static_cast<float>(m_frameRate));
        ImportNode(*child, *node, handler);
    }
}

} // namespace Halvenmark::HalvenmarkFBX
