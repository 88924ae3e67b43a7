/*
 * Turns the nodes of an ABCReader into an engine object and a tree of engine nodes. A load makes a
 * fresh reader and sums up its meshes and materials in entries; Import, which needs a load first,
 * builds the object and then mirrors the reader's tree below m_root. The three Build methods for
 * vertices, polygons and point animation each fill one part of an object layer from a mesh entry.
 * Those entries point into the reader, so it has to stay alive and unchanged while they are in
 * use.
 */
#include "Resource/ABC/ABCSceneFile.h"

#include <algorithm>
#include <cmath>

#include "Base/LogMessage.h"
#include "Core/File/MemStream.h"
#include "Resource/ABC/ABCReader.h"
#include "Resource/ImportPolygonFill.h"
#include "Resource/Material.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectNode.h"
#include "Resource/PointLevelAnimation.h"
#include "Resource/SubMaterial.h"
#include "Scenegraph/Cameras/CameraNode.h"

namespace Halvenmark::HalvenmarkABC {

namespace {

namespace Tree = HalvenmarkResource::ImportedNodeTree;

// The import's reports name the importer's file.
constexpr const char* kReportSource = "ABCFile.cpp";
// Millimetres per inch: the reader keeps apertures in inches, focal lengths
// in millimetres.
constexpr double kMillimetresPerInch = 25.4;

// Scales a point and, if asked, mirrors it in z: (1, 2, 3) at scale 0.1 with flipZ gives (0.1,
// 0.2, -0.3). Base vertices and animation frames both go through here, which keeps them in the
// same space.
Core::Vector3 Placed(const Core::Vector3& p, float scale, bool flipZ)
{
    return {p.x * scale, p.y * scale, flipZ ? -p.z * scale : p.z * scale};
}

} // namespace

ABCSceneFile::ABCSceneFile() = default;

ABCSceneFile::~ABCSceneFile() = default;

// The shared end of the three load methods, run after they have put a new reader in m_reader.
bool ABCSceneFile::TakeReaderResults(const std::string& fileName, bool loaded)
{
    m_fileName = fileName;
    if (!loaded)
        return false;
    m_endTime = m_reader->m_endTime;
    m_meshes.clear();
    m_materials.clear();
    for (const std::unique_ptr<ABCMaterial>& material : m_reader->m_materials)
        m_materials.push_back({material->m_name});
    for (const std::unique_ptr<ABCMesh>& mesh : m_reader->m_meshes)
    {
        ABCMeshEntry& entry = m_meshes.emplace_back();
        entry.m_name = mesh->m_name;
        // Faces that the reader emptied still count as polygons but add no corners: face counts of
        // 4, 0, 4 give 3 polygons and 8 corners.
        entry.m_polygonCount = static_cast<uint32_t>(mesh->m_faceCounts.size());
        entry.m_cornerTotal = static_cast<uint32_t>(mesh->m_faceIndices.size());
        // Stays 0 for a mesh without per-sample points, which covers both fixed meshes and those
        // whose faces change over time.
        entry.m_frameCount = static_cast<int32_t>(mesh->m_samples.size());
        entry.m_startTime = mesh->m_startTime;
        entry.m_endTime = mesh->m_endTime;
        // The reader owns the mesh; the Build methods cast this pointer back to ABCMesh.
        entry.m_source = mesh.get();
    }
    return true;
}

bool ABCSceneFile::LoadFromStream(const Core::MemStream& stream, const std::string& fileName)
{
    // A reader adds to its lists and never empties them, so every load starts with a new one.
    m_reader = std::make_unique<ABCReader>();
    const bool loaded = m_reader->OpenFromStream(stream);
    return TakeReaderResults(fileName, loaded);
}

bool ABCSceneFile::Load(const std::string& fileName)
{
    m_reader = std::make_unique<ABCReader>();
    const bool loaded = m_reader->OpenFromFile(fileName);
    return TakeReaderResults(fileName, loaded);
}

bool ABCSceneFile::LoadArchive(const AbcArchive& archive, const std::string& fileName)
{
    m_reader = std::make_unique<ABCReader>();
    const bool loaded = m_reader->OpenArchive(archive);
    return TakeReaderResults(fileName, loaded);
}

// ---- The object ---------------------------------------------------------------------------

void ABCSceneFile::BuildLoadVertices(std::vector<HalvenmarkResource::ObjectLoadVertex>& points,
                                     const ABCMeshEntry& mesh, float sceneScale, bool flipZ)
{
    const auto* source = static_cast<const ABCMesh*>(mesh.m_source);
    // One vertex for each point, in the same order, so that the face indices of the mesh fit this
    // array directly. An entry without a source gives an empty array.
    points.assign(source ? source->m_points.size() : 0, HalvenmarkResource::ObjectLoadVertex());
    for (size_t p = 0; p < points.size(); ++p)
        points[p].m_position = Placed(source->m_points[p], sceneScale, flipZ);
}

// Expects points to be the array that BuildLoadVertices made for the same mesh: it is indexed up
// to the mesh's own point count with no other check of its length.
void ABCSceneFile::BuildPolygons(HalvenmarkResource::ObjectLayer& layer, HalvenmarkResource::ImportPolygonList& polyList,
                                 const ABCMeshEntry& mesh, int32_t /*meshIndex*/,
                                 HalvenmarkResource::ObjectLoadVertex* points, bool unweld, bool flipUVs, bool flipZ)
{
    HalvenmarkResource::Object* object = Tree::ObjectOfLayer(layer, kReportSource);
    if (!object)
        return;
    const auto* source = static_cast<const ABCMesh*>(mesh.m_source);
    if (!source)
        return;
    const auto pointCount = static_cast<uint32_t>(source->m_points.size());

    HalvenmarkResource::CornerFaceSource faces;
    faces.corners.reserve(source->m_faceIndices.size());
    faces.faces.reserve(source->m_faceCounts.size());
    // One flag for each material of the object, set as faces use it; the sub-materials are added
    // from these flags at the end.
    std::vector<bool> used(static_cast<size_t>(object->GetNumMaterials()), false);
    size_t first = 0;
    for (size_t i = 0; i < source->m_faceCounts.size(); ++i)
    {
        // The reader leaves negative face counts as they are, so they are taken as 0 here.
        const auto cornerCount = static_cast<uint32_t>(std::max(source->m_faceCounts[i], 0));
        // Stops as soon as the counts ask for more indices than there are, which keeps every
        // access below in range.
        if (first + cornerCount > source->m_faceIndices.size())
            break;
        // A mesh without face sets still has 0 for each face. The range check below then gives a
        // null face set, and the material is looked up with a null name.
        const int32_t setNumber = i < source->m_faceSetOfFace.size() ? source->m_faceSetOfFace[i] : 0;
        const ABCFaceSet* faceSet = setNumber >= 0 && static_cast<size_t>(setNumber) < source->m_faceSets.size()
                                        ? source->m_faceSets[static_cast<size_t>(setNumber)].get()
                                        : nullptr;
        const int32_t materialIndex = Tree::MaterialIndexNamed(*object, faceSet && faceSet->m_material ? &faceSet->m_material->m_name : nullptr);
        // As a size_t a negative index becomes huge, so this one test turns it away too.
        if (static_cast<size_t>(materialIndex) < used.size())
            used[static_cast<size_t>(materialIndex)] = true;

        // The cast to unsigned makes a negative index huge, so one comparison covers both ends; a
        // bad index gives a default point.
        const auto pointAt = [&](size_t k) {
            const auto p = static_cast<uint32_t>(source->m_faceIndices[first + k]);
            return p < pointCount ? points[p].m_position : Core::Vector3();
        };
        // The whole face shares one normal, taken from its first three corners as already scaled
        // and mirrored. Faces with fewer than three corners get a default vector.
        const Core::Vector3 normal =
            cornerCount > 2 ? Tree::FaceNormal(pointAt(0), pointAt(1), pointAt(2)) : Core::Vector3();

        // Emptied faces are passed on as well, with zero corners and their own number i, so face
        // numbers still match the source mesh.
        Tree::AddFace(faces, *object, cornerCount, static_cast<uint32_t>(i), materialIndex);
        for (uint32_t k = 0; k < cornerCount; ++k)
        {
            const size_t c = first + k;
            // Corners are added in the order of the source indices. The reference is good only
            // until the next corner is added.
            HalvenmarkResource::CornerFaceSource::Corner& corner = faces.corners.emplace_back();
            corner.point = static_cast<uint32_t>(source->m_faceIndices[c]);
            corner.normal = normal;
            // Values are looked up through each set's index array; an index
            // past the values gives (0, 0), or white for a colour.
            for (size_t set = 0; set < source->m_uvSets.size() && set < 4; ++set)
            {
                const std::array<float, 4>* value = source->m_uvSets[set]->ValueOfCorner(c);
                // With flipUVs a V of 0.25 becomes 0.75. A missing value is not flipped, so it
                // stays (0, 0) and does not turn into (0, 1).
                const Core::Vector2 uv =
                    value ? Core::Vector2((*value)[0], flipUVs ? 1.0f - (*value)[1] : (*value)[1]) : Core::Vector2();
                // The first set has a field of its own and the next three go to moreUvs: set 1 to
                // slot 0, set 3 to slot 2. The limit of 4 in the loop keeps the slot in range.
                if (set == 0)
                    corner.uv = uv;
                else
                    corner.moreUvs[set - 1] = uv;
            }
            // Only the first colour set is used. A corner without a value keeps the colour it was
            // created with.
            if (!source->m_colourSets.empty())
                if (const std::array<float, 4>* colour = source->m_colourSets.front()->ValueOfCorner(c))
                    corner.colour = *colour;
        }
        first += cornerCount;
    }
    HalvenmarkResource::FillPolygonListFromCorners(polyList, faces, points, pointCount, unweld, flipZ);

    // Runs last, because the flags are complete only after every face has been seen.
    Tree::AddUsedSubMaterials(layer, *object, used);
}

// Gives the layer its moving points. Without samples, import properties or a new animation object,
// the layer is left as it was.
void ABCSceneFile::BuildPointAnimation(HalvenmarkResource::ObjectLayer& layer, const ABCMeshEntry& mesh,
                                       HalvenmarkResource::BaseObjectLoaderHandler& handler, bool flipZ)
{
    const HalvenmarkResource::ObjectImportProperties* properties = Tree::RequireImportProperties(handler, kReportSource);
    const auto* source = static_cast<const ABCMesh*>(mesh.m_source);
    if (!properties || !source || source->m_samples.empty())
        return;
    std::unique_ptr<HalvenmarkResource::PointLevelAnimation> animation(handler.CreatePointLevelAnimation());
    if (!animation)
        return;
    // Has to be the scale given to BuildLoadVertices, and flipZ likewise, or the frames would not
    // line up with the base mesh.
    const float scale = properties->m_sceneScale;
    const size_t n = source->m_samples.size();
    const size_t m = source->m_points.size();
    animation->m_frameCount = static_cast<int32_t>(n);
    animation->m_pointCount = static_cast<int32_t>(m);
    // Frames are stored one after another, each with all its points: with 100 points, point 2 of
    // frame 3 is at 302.
    animation->m_pointData.resize(n * m);
    animation->m_frameTimes.resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        const std::vector<Core::Vector3>& sample = source->m_samples[i]->m_points;
        // The base mesh sets the number of points. Extra points in a sample are ignored, and a
        // short sample leaves the rest of its frame at the initial value.
        for (size_t p = 0; p < m && p < sample.size(); ++p)
            animation->m_pointData[i * m + p] = Placed(sample[p], scale, flipZ);
        // A single sample sits at the start; more spread evenly to the end.
        const double share = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0;
        // With 5 samples from 1 to 3 seconds the frames fall at 1, 1.5, 2, 2.5 and 3.
        animation->m_frameTimes[i] =
            static_cast<float>(source->m_startTime + (source->m_endTime - source->m_startTime) * share);
    }
    layer.m_pointLevelAnimation = std::move(animation);
}

// ---- The engine nodes ---------------------------------------------------------------------

bool ABCSceneFile::Import(HalvenmarkResource::BaseObjectLoaderHandler& handler)
{
    if (!m_reader || !m_reader->m_root || !Tree::RequireImportProperties(handler, kReportSource))
        return false;
    const bool built = BuildObject(handler, m_fileName, [&](HalvenmarkResource::Object& object) {
        // An archive without meshes still succeeds, so one that holds only cameras or transforms
        // can be imported.
        return m_meshes.empty() || object.BuildFromAlembic(*this, handler);
    });
    if (!built)
        return false;
    // Mesh nodes are made from m_objectEntry, so the object comes first and a failed build makes
    // no nodes. The reader's root gets no engine node; its children go straight under m_root.
    ImportNode(*m_reader->m_root, m_root, handler);
    return true;
}

std::unique_ptr<Scenegraph::BaseNode> ABCSceneFile::CreateEngineNode(const ABCBase& source,
                                                                     HalvenmarkResource::BaseObjectLoaderHandler& handler,
                                                                     float sceneScale)
{
    switch (source.GetKind())
    {
    case ABCBase::kXform:
    {
        auto node = std::make_unique<Scenegraph::Node>();
        // The sample list can be empty, as it is for a locator.
        Tree::AddTransformChannel(*node, 0, static_cast<const ABCXform&>(source).m_samples, sceneScale,
                                  static_cast<float>(m_frameRate));
        return node;
    }
    case ABCBase::kCamera:
    {
        std::unique_ptr<Scenegraph::CameraNode> node(handler.CreateCameraNode());
        const auto& camera = static_cast<const ABCCamera&>(source);
        // The lens's vertical angle, when the camera has one.
        if (node && camera.m_focalLength > 0.0f && camera.m_verticalAperture > 0.0f)
        {
            // Half the angle is the arctangent of half the aperture over the focal length, both in
            // millimetres. An aperture of 0.945 inches is about 24 mm, and with a 35 mm lens the
            // full angle is about 38 degrees.
            const double half = std::atan(camera.m_verticalAperture * kMillimetresPerInch / (2.0 * camera.m_focalLength));
            node->m_fieldOfViewY.SetValue(static_cast<float>(2.0 * half * 180.0 / 3.14159265358979323846));
            // Set only together with an angle; a camera without a usable lens keeps the settings
            // the handler gave it.
            node->m_useFieldOfView = true;
        }
        return node;
    }
    case ABCBase::kMesh:
    {
        // The mesh is looked up by its address, so the source has to be a node of the current
        // reader and not a copy.
        const int32_t layer = Tree::LayerNumberOf(m_reader->m_meshes, static_cast<const ABCMesh*>(&source),
                                                  kReportSource);
        return std::unique_ptr<Scenegraph::BaseNode>(Tree::CreateLayerNode(handler, m_objectEntry, layer, m_root));
    }
    // The reader's tree holds only the three kinds above below its root; another kind would become
    // a plain node that can still carry children.
    default:
        return std::make_unique<Scenegraph::Node>();
    }
}

// Creates nodes for the children of source, not for source itself, and calls itself for each child
// with the new node as parent.
void ABCSceneFile::ImportNode(const ABCBase& source, Scenegraph::BaseNode& parent,
                              HalvenmarkResource::BaseObjectLoaderHandler& handler)
{
    const HalvenmarkResource::ObjectImportProperties* properties = Tree::RequireImportProperties(handler, kReportSource);
    if (!properties || !m_reader)
        return;
    for (const ABCBase* child : source.m_children)
    {
        // Both names are passed on: the one from the archive, which may repeat, and the numbered
        // one that tells equal names apart.
        Scenegraph::Node* node = AddEngineNode(CreateEngineNode(*child, handler, properties->m_sceneScale), parent,
                                               child->m_name, child->m_uniqueName, kReportSource);
        // When no node was made for a child, everything below that child is left out too.
        if (node)
            ImportNode(*child, *node, handler);
    }
}

} // namespace Halvenmark::HalvenmarkABC
