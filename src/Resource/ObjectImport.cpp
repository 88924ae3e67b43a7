// The import roads of Object other than LightWave: each reads its source
// with its reader, makes the sub-materials and one material for each, and
// hands every layer's load vertices and polygon lists to the shared import
// pipeline in the order its source needs.
#include "Resource/Object.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"
#include "Resource/ABCFile.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/C4DFile.h"
#include "Resource/FBXFile.h"
#include "Resource/ImportPolygonFill.h"
#include "Resource/Material.h"
#include "Resource/Morph.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectLoadHelpers.h"
#include "Resource/ObjectLoaderAllocator.h"
#include "Resource/SVGLoader.h"
#include "Resource/SubMaterial.h"
#include "Resource/WavefrontObjLoader.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

constexpr const char* kSingleLayerName = "Layer1";
constexpr const char* kSVGSubMaterialName = "Default";
// SVG pixels to scene units, and the depth between one shape and the next.
constexpr float kSVGPixelSize = 0.01f;
// Applied before BuildOptions::Place, so the scene scale multiplies it: at a scale of 2
// neighbouring shapes lie 0.002 apart.
constexpr float kSVGShapeSpacing = 0.001f;

// Answers null after the report, and a caller must then return false before it touches the object.
// The Load operations ask before they set m_name or open a file, and the build steps ask again for
// themselves.
ObjectImportProperties* RequireImportProperties(BaseObjectLoaderHandler& handler)
{
    ObjectImportProperties* properties = handler.GetImportProperties();
    if (!properties)
        HM_REPORT(Core::Assert, "importProperties") << "Error: import properties must be supplied.";
    return properties;
}

// The resource shows the load's messages, so a format this build cannot
// read is said there as well as in the log.
void ReportNoReader(BaseObjectLoaderHandler& handler, const char* format, const std::string& path)
{
    HM_WARNING() << "Unable to import " << format << " object " << path << ": this build has no " << format
                 << " reader.";
    handler.AddLoadMessage(std::string("Error: unable to import ") + format + " object " + path +
                           ": this build has no reader for the format\n");
}

// What every build step reads of the import options.
struct BuildOptions
{
    // The integer options become flags here, any non-zero value counting as set, so a whole build
    // step works from one fixed copy.
    explicit BuildOptions(const ObjectImportProperties& properties)
        : scale(properties.m_sceneScale), flipZ(properties.m_flipZAxis != 0),
          unweld(properties.m_unweldVertices != 0), flipUVs(properties.m_flipUVs != 0)
    {
    }

    // Scales first, then mirrors z: with a scale of 0.01 and the flip on, (100, 200, 300) becomes
    // (1, 2, -3). There is no translation, which is why morph deltas can go through it as well as
    // positions. The same flip flag is handed to the polygon fillers, so points and polygons must
    // be built from the same options.
    Core::Vector3 Place(const Core::Vector3& position) const
    {
        Core::Vector3 placed(position.x * scale, position.y * scale, position.z * scale);
        if (flipZ)
            placed.z = -placed.z;
        return placed;
    }

    float scale;
    bool flipZ;
    bool unweld;
    bool flipUVs;
};

// The shared scratch pools, held (and emptied) while one build step runs.
class TemporaryBuffersScope
{
public:
    // Empties the pools on entry, so nothing left by an earlier build step is seen.
    TemporaryBuffersScope() : m_buffers(AcquireTemporaryBuffers()) { m_buffers->Reset(); }
    // Runs on every way out of a build step, early returns included. Whatever points into the
    // pools, such as a load vertex's bone-weight bucket, must not be used after this or after
    // Reset.
    ~TemporaryBuffersScope() { m_buffers->Release(); }
    // A copy would release the same buffers a second time.
    TemporaryBuffersScope(const TemporaryBuffersScope&) = delete;
    TemporaryBuffersScope& operator=(const TemporaryBuffersScope&) = delete;

    ObjectLoadTemporaryBuffers& Get() const { return *m_buffers; }
    // Each source layer starts from empty pools.
    void Reset() { m_buffers->Reset(); }

private:
    ObjectLoadTemporaryBuffers* m_buffers;
};

// The layer stays owned by the unique_ptr until FinishLayer hands it over, so a build step that
// returns early frees it. Null comes back after a report, and the caller gives up the import.
std::unique_ptr<ObjectLayer> NewLayer(Object& object, BaseObjectLoaderHandler& handler, int32_t number,
                                      const std::string& name)
{
    std::unique_ptr<ObjectLayer> layer(handler.CreateObjectLayer(&object));
    if (!layer)
    {
        HM_ERROR() << "Error: the object loader made no layer for " << object.m_name;
        return nullptr;
    }
    layer->m_object = &object;
    layer->m_layerNumber = number;
    layer->m_name = name;
    return layer;
}

// A default sub-material appended to the object's list (which holds the
// handler's reference), or null with a report.
SubMaterial* AddDefaultSubMaterial(Object& object, BaseObjectLoaderHandler& handler)
{
    SubMaterial* subMaterial = handler.CreateSubMaterial();
    if (!subMaterial)
    {
        HM_ERROR() << "Error: the object loader made no sub-material for " << object.m_name;
        return nullptr;
    }
    // Comes before the callers write names and surfaces, so the defaults cannot overwrite what was
    // read from the source.
    subMaterial->SetDefault(handler);
    // The pointer returned below is borrowed from this list; callers fill it in but must not
    // release it.
    object.m_subMaterials.Add(subMaterial);
    return subMaterial;
}

// One material for each sub-material from `first` on, holding just that
// one, at the same position in the object's lists.
bool AddMaterialsOfSubMaterials(Object& object, BaseObjectLoaderHandler& handler, int32_t first)
{
    // `first` is the sub-material count taken before the import added its own. With 2 already
    // there and 3 added, i runs over 2, 3 and 4. Positions match between the two lists only if
    // both had the same length beforehand, so each build step must call this exactly once, after
    // its last sub-material.
    for (int32_t i = first; i < object.m_subMaterials.GetCount(); ++i)
    {
        Material* material = handler.CreateMaterial();
        if (!material)
        {
            HM_ERROR() << "Error: the object loader made no material for " << object.m_name;
            return false;
        }
        material->AddSubMaterial(object.m_subMaterials[i]);
        object.m_materials.Add(material);
    }
    return true;
}

// The last step for a layer: it is finalised while still owned here, then given to the object.
// Polygons, morphs and point animation must all be in place before this call, and the caller's
// pointer is empty afterwards.
void FinishLayer(Object& object, std::unique_ptr<ObjectLayer> layer)
{
    layer->Finalise();
    object.AddLayer(layer.release());
}

// One list of polygonCount polygons and cornerTotal corners, filled by
// `fill`, then run through the rest of the pipeline and freed.
template <typename Fill>
void ImportPolygonGroup(LayerImport& import, uint32_t polygonCount, uint32_t cornerTotal, int32_t materialCount,
                        Fill fill)
{
    // The list lives only for this call, so `fill` must not keep a pointer to it. `fill` runs once
    // and at once, which lets the callers' lambdas capture locals by reference.
    ImportPolygonList polyList;
    // Storage is sized before `fill` runs, so the two counts must cover all that it writes.
    polyList.Allocate(polygonCount, cornerTotal);
    fill(polyList);
    PostProcessPolygonList(import, polyList, materialCount, 0);
}

// ---- Wavefront -------------------------------------------------------------------

// The reader's tables in the form the group filler reads. A relative
// normal or texture-coordinate index reaching before the first entry is
// taken as absent; a position outside the table stays outside, and the
// filler drops its face.
GroupedFaceSource GroupedFacesOf(const WavefrontObjLoader& file)
{
    GroupedFaceSource source;
    // The tables are copied, not referenced, so that the reader can be destroyed before the build
    // begins.
    source.positions.assign(file.m_positions.begin(), file.m_positions.end());
    source.normals.assign(file.m_normals.begin(), file.m_normals.end());
    source.uvs.assign(file.m_uvs.begin(), file.m_uvs.end());
    source.corners.resize(static_cast<size_t>(file.m_corners.GetCount()));
    for (int32_t i = 0; i < file.m_corners.GetCount(); ++i)
    {
        const WavefrontObjLoader::Corner& corner = file.m_corners[i];
        GroupedFaceSource::Corner& out = source.corners[static_cast<size_t>(i)];
        // The cast keeps a bad index bad: -1 becomes 4294967295, which lies past the end of the
        // table, so the filler's range test catches it without a separate test for negatives.
        out.position = static_cast<uint32_t>(corner.m_position);
        // Zero stands for "no normal" and, on the next line, "no texture coordinate", so a
        // negative value is folded into it and the face is kept without that attribute.
        out.normal = corner.m_normal > 0 ? static_cast<uint32_t>(corner.m_normal) : 0;
        out.uv = corner.m_uv > 0 ? static_cast<uint32_t>(corner.m_uv) : 0;
    }
    source.groups.resize(static_cast<size_t>(file.m_groups.GetCount()));
    for (int32_t g = 0; g < file.m_groups.GetCount(); ++g)
    {
        const WavefrontObjLoader::Group& group = file.m_groups[g];
        GroupedFaceSource::Group& out = source.groups[static_cast<size_t>(g)];
        out.materialName = group.m_materialName;
        out.faces.reserve(static_cast<size_t>(group.m_faces.GetCount()));
        // The braces give the corner count first and the first corner second: a four-cornered face
        // starting at corner 12 is {4, 12}. Both are the same type, so swapping them would still
        // compile.
        for (const WavefrontObjLoader::Face& face : group.m_faces)
            out.faces.push_back({static_cast<uint32_t>(face.m_cornerCount), static_cast<uint32_t>(face.m_firstCorner)});
    }
    return source;
}

uint32_t CornerTotal(const GroupedFaceSource::Group& group)
{
    uint64_t total = 0;
    for (const GroupedFaceSource::Face& face : group.faces)
        total += face.cornerCount;
    return static_cast<uint32_t>(total);
}

// The one layer of an OBJ file: a sub-material and a material per material
// name, then every group with faces through the pipeline.
bool BuildFromGroupedFaces(Object& object, const GroupedFaceSource& source,
                           const Core::Array<std::string>& materialNames, BaseObjectLoaderHandler& handler)
{
    const ObjectImportProperties* properties = RequireImportProperties(handler);
    if (!properties)
        return false;
    const BuildOptions options(*properties);
    std::unique_ptr<ObjectLayer> layer = NewLayer(object, handler, 0, kSingleLayerName);
    if (!layer)
        return false;
    // Must be read before the loop below adds anything, since it marks where this import's
    // sub-materials begin.
    const int32_t firstSubMaterial = object.m_subMaterials.GetCount();
    for (const std::string& name : materialNames)
    {
        SubMaterial* subMaterial = AddDefaultSubMaterial(object, handler);
        if (!subMaterial)
            return false;
        subMaterial->m_name = name;
    }
    if (!AddMaterialsOfSubMaterials(object, handler, firstSubMaterial))
        return false;

    // Taken only after the steps above that can fail, and declared before the import state so that
    // it is released after it.
    TemporaryBuffersScope buffers;
    std::vector<ObjectLoadVertex> points(source.positions.size());
    // Entry p stays position p of the source, because the corners name points by that index.
    // Skipping or merging points here would shift every face.
    for (size_t p = 0; p < points.size(); ++p)
        points[p].m_position = options.Place(source.positions[p]);
    const auto pointCount = static_cast<uint32_t>(points.size());
    layer->m_vertexCount = static_cast<int32_t>(pointCount);

    // One import state serves all groups: its last member starts empty, each group is run through
    // it in turn, and FinishLayerImport closes it once after the last group. Making a new one for
    // each group would break the layer into separate imports.
    LayerImport import{ImportRoad::Grouped, *layer, handler, points.data(), pointCount, {}};
    for (size_t g = 0; g < source.groups.size(); ++g)
    {
        const GroupedFaceSource::Group& group = source.groups[g];
        // An empty group gives no polygon list at all, but it still uses up its index: if group 0
        // is empty, group 1 is still passed to the filler as 1.
        if (group.faces.empty())
            continue;
        // Faces may differ in size, so corners are summed rather than multiplied: one quad and two
        // triangles ask for 3 polygons and 10 corners. The material count is the object's whole
        // list, including sub-materials that were there before this import.
        ImportPolygonGroup(import, static_cast<uint32_t>(group.faces.size()), CornerTotal(group),
                           object.m_subMaterials.GetCount(), [&](ImportPolygonList& polyList) {
                               FillPolygonListFromGroups(*layer, polyList, source, static_cast<int32_t>(g),
                                                         points.data(), pointCount, options.unweld, options.flipUVs,
                                                         options.flipZ);
                           });
    }
    FinishLayerImport(import);
    FinishLayer(object, std::move(layer));
    return true;
}

// ---- SVG -------------------------------------------------------------------------

// Centred on the mean of all points, y up, each shape behind the one before.
std::vector<ObjectLoadVertex> SVGLoadVertices(const SVGLoader& file, const BuildOptions& options)
{
    const int32_t count = file.m_points.GetCount();
    // Summed in double so that a long run of pixel coordinates does not lose its small digits, and
    // narrowed to float only after the division.
    double sumX = 0.0;
    double sumY = 0.0;
    for (const Core::Vector2& point : file.m_points)
    {
        sumX += point.x;
        sumY += point.y;
    }
    // Without the test an empty point table would divide by zero and yield a NaN centre.
    const float centreX = count > 0 ? static_cast<float>(sumX / count) : 0.0f;
    const float centreY = count > 0 ? static_cast<float>(sumY / count) : 0.0f;

    // Points that belong to no shape keep a depth of zero, level with the first shape.
    std::vector<float> depth(static_cast<size_t>(count), 0.0f);
    for (int32_t i = 0; i < file.m_shapes.GetCount(); ++i)
    {
        const SVGLoader::Shape& shape = file.m_shapes[i];
        // The shape's range is cut to the point table, in 64 bits so that first plus count cannot
        // overflow. A first point of -2 with 5 points covers points 0 to 2. A negative count gives
        // an empty range.
        const int64_t first = std::max<int64_t>(shape.m_firstPoint, 0);
        const int64_t end = std::min<int64_t>(int64_t(shape.m_firstPoint) + shape.m_pointCount, count);
        // Shape 3 lies at -0.003 before scaling and flipping. Where two shapes claim the same
        // point, the later shape's depth stands.
        for (int64_t p = first; p < end; ++p)
            depth[static_cast<size_t>(p)] = -kSVGShapeSpacing * static_cast<float>(i);
    }

    std::vector<ObjectLoadVertex> points(static_cast<size_t>(count));
    for (int32_t p = 0; p < count; ++p)
    {
        const Core::Vector2& point = file.m_points[p];
        // With a centre of (50, 100), the pixel (100, 200) becomes (0.5, -1.0). The y term is
        // subtracted the other way round because SVG's y axis points down.
        const Core::Vector3 position((point.x - centreX) * kSVGPixelSize, (centreY - point.y) * kSVGPixelSize,
                                     depth[static_cast<size_t>(p)]);
        points[static_cast<size_t>(p)].m_position = options.Place(position);
    }
    return points;
}

// The triangles, one coloured group a shape. Indices outside the tables
// stay outside; the filler drops what names them.
TriangleGroupSource SVGTriangles(const SVGLoader& file)
{
    TriangleGroupSource source;
    // All triangles are copied, even those that no kept group names, so that the groups'
    // first-triangle indices still fit the table.
    source.triangles.reserve(static_cast<size_t>(file.m_triangles.GetCount()));
    for (const SVGLoader::Triangle& triangle : file.m_triangles)
        source.triangles.push_back({static_cast<uint32_t>(triangle[0]), static_cast<uint32_t>(triangle[1]),
                                    static_cast<uint32_t>(triangle[2])});
    for (const SVGLoader::Shape& shape : file.m_shapes)
    {
        // Tested before the casts below, which would turn a count of -1 into 4294967295. Only this
        // shape's group is left out; the rest of the drawing is still imported.
        if (shape.m_firstTriangle < 0 || shape.m_triangleCount < 0)
        {
            HM_ERROR() << "Error: SVG shape with a negative triangle range; its triangles are dropped";
            continue;
        }
        TriangleGroupSource::Group& group = source.groups.emplace_back();
        group.firstTriangle = static_cast<uint32_t>(shape.m_firstTriangle);
        group.triangleCount = static_cast<uint32_t>(shape.m_triangleCount);
        std::copy(shape.m_colour, shape.m_colour + 4, group.colour);
    }
    return source;
}

// ---- Cinema 4D -------------------------------------------------------------------

// One bone record per weight list, named after it; each point gets an
// entry for every list that weighs it, as many as its bucket holds.
std::vector<ImportBone> AddWeightListBones(const HalvenmarkC4D::C4DLayer& source, std::vector<ObjectLoadVertex>& points,
                                           ObjectLoadTemporaryBuffers& buffers)
{
    // Sized once and never grown, because the buckets store the addresses of its elements.
    // Returning the vector keeps those addresses, as its storage is moved or built in place, not
    // copied. The caller must hold it until FinishLayerImport is done.
    std::vector<ImportBone> bones(source.m_weightLists.size());
    for (size_t w = 0; w < bones.size(); ++w)
    {
        bones[w].m_name = source.m_weightLists[w].m_name;
        // A non-zero first value marks a bone backed by its source's weights
        // (the weight-map data counts only those); the pivot is zero.
        bones[w].m_values[0] = 1.0f;
        bones[w].m_matrix.SetIdentity();
        // Points into the source layer, so the file must stay loaded and its weight lists
        // unchanged while the bones are in use.
        bones[w].m_source = &source.m_weightLists[w];
    }
    for (size_t p = 0; p < points.size(); ++p)
    {
        for (size_t w = 0; w < bones.size(); ++w)
        {
            const std::vector<float>& weights = source.m_weightLists[w].m_weights;
            // A list may be shorter than the point table; the points past its end count as
            // unweighted.
            const float weight = p < weights.size() ? weights[p] : 0.0f;
            // Skipping zeros keeps entries for lists that matter: weights of 0.5, 0 and 0.25 give
            // two entries, for lists 0 and 2. A point with no weight at all gets no bucket and its
            // pointer stays null.
            if (weight == 0.0f)
                continue;
            BoneWeightBucket*& bucket = points[p].m_boneWeights;
            if (!bucket)
                bucket = buffers.m_boneWeightBuffer.Allocate();
            // Lists are offered in file order, so when a bucket is full it is the later lists that
            // are left out, whatever their weight. The next point goes on as usual.
            if (!bucket->Add(&bones[w], weight, weight))
                break;
        }
    }
    return bones;
}

// ---- FBX -------------------------------------------------------------------------

void AddBlendShapeMorphs(ObjectLayer& layer, const HalvenmarkFBX::FBXMesh& mesh, BaseObjectLoaderHandler& handler,
                         const BuildOptions& options)
{
    for (const HalvenmarkFBX::FBXBlendShapeChannel& channel : mesh.m_blendShapeChannels)
    {
        // Channels are flattened: each target becomes a morph of its own on the layer, in file
        // order.
        for (const HalvenmarkFBX::FBXBlendShapeTarget& target : channel.m_targets)
        {
            BaseMorph* morph = handler.CreateMorph();
            if (!morph)
            {
                HM_WARNING() << "The object loader made no morph for the target " << target.m_name << "; it is left out.";
                // Only this morph is lost; unlike a missing layer or material, it does not end the
                // import.
                continue;
            }
            morph->m_name = target.m_name;
            morph->m_deltas.resize(target.m_vectors.size());
            for (size_t i = 0; i < target.m_vectors.size(); ++i)
            {
                const Core::Vector4& vector = target.m_vectors[i];
                // Deltas must follow the same scale and flip as the points they move: at a scale
                // of 0.5 with the flip on, (2, 4, 6) becomes (1, 2, -3). The fourth component is
                // carried over untouched.
                const Core::Vector3 delta = options.Place(Core::Vector3(vector.x, vector.y, vector.z));
                morph->m_deltas[i] = Core::Vector4(delta.x, delta.y, delta.z, vector.w);
            }
            morph->m_deltaCount = static_cast<int32_t>(target.m_vectors.size());
            // Called after the deltas and their count are set, so that the resources are made from
            // finished data.
            morph->CreateGPUResources();
            layer.m_morphs.Add(morph);
        }
    }
}

// One layer per mesh of a scene file: its points, then its polygons in one
// group when it has any, followed by the file kind's own polygon-time step
// (`duringPolygons`), then its own step on the finished layer (`afterLayer`).
template <typename File, typename DuringPolygons, typename AfterLayer>
bool BuildMeshLayers(Object& object, File& file, BaseObjectLoaderHandler& handler, const BuildOptions& options,
                     DuringPolygons duringPolygons, AfterLayer afterLayer)
{
    TemporaryBuffersScope buffers;
    for (int32_t i = 0; i < file.GetMeshCount(); ++i)
    {
        const auto& mesh = file.m_meshes[static_cast<size_t>(i)];
        // Must come before the new layer's points are built, since they may take entries from the
        // pools. The previous layer is finished by now and its points are gone.
        buffers.Reset();
        std::unique_ptr<ObjectLayer> layer = NewLayer(object, handler, i, mesh.m_name);
        if (!layer)
            return false;
        std::vector<ObjectLoadVertex> points;
        // The file makes its own points here and so receives scale and flip as arguments;
        // BuildOptions::Place is not applied on top.
        file.BuildLoadVertices(points, mesh, options.scale, options.flipZ);
        const auto pointCount = static_cast<uint32_t>(points.size());
        layer->m_vertexCount = static_cast<int32_t>(pointCount);
        // A mesh without polygons still becomes a layer with its name, number and vertex count,
        // but the whole import pipeline is passed over for it.
        if (mesh.m_polygonCount > 0)
        {
            LayerImport import{ImportRoad::Mesh, *layer, handler, points.data(), pointCount, {}};
            // A material count of 1 is passed here, not the object's list length as on the grouped
            // road.
            ImportPolygonGroup(import, mesh.m_polygonCount, mesh.m_cornerTotal, 1, [&](ImportPolygonList& polyList) {
                file.BuildPolygons(*layer, polyList, mesh, i, points.data(), options.unweld, options.flipUVs,
                                   options.flipZ);
                // Runs inside the fill, after the polygons are built and before
                // PostProcessPolygonList works on them. A mesh without polygons never gets here.
                duringPolygons(*layer, mesh);
            });
            FinishLayerImport(import);
        }
        // Runs for every mesh, with or without polygons, and must stay ahead of FinishLayer, which
        // takes the layer away.
        afterLayer(*layer, mesh);
        FinishLayer(object, std::move(layer));
    }
    return true;
}

} // namespace

// ---- The import operations ---------------------------------------------------------

bool Object::LoadWavefront(const std::string& path, BaseObjectLoaderHandler& handler, int32_t /*importFlag*/)
{
    if (!RequireImportProperties(handler))
        return false;
    // Set before anything is read, so later reports that name the object show the path. It stays
    // set when the load fails.
    m_name = path;
    // The reader's tables go before the pipeline's pools fill.
    GroupedFaceSource source;
    Core::Array<std::string> materialNames;
    {
        WavefrontObjLoader file;
        // A file without positions counts as a failed load, and this is settled before any
        // sub-material is added to the object.
        if (!file.Load(path) || file.m_positions.GetCount() == 0)
            return false;
        source = GroupedFacesOf(file);
        // Copied out because the reader is destroyed at the closing brace, while the build still
        // needs the names.
        materialNames = file.m_materialNames;
    }
    return BuildFromGroupedFaces(*this, source, materialNames, handler);
}

bool Object::LoadSVG(const std::string& path, BaseObjectLoaderHandler& handler, int32_t /*importFlag*/)
{
    if (!RequireImportProperties(handler))
        return false;
    m_name = path;
    std::unique_ptr<SVGLoader> file = SVGLoader::Create();
    // Null here means that the build has no reader for the format, not that the file is bad, so it
    // gets its own message.
    if (!file)
    {
        ReportNoReader(handler, "SVG", path);
        return false;
    }
    if (!file->Load(path) || file->m_points.GetCount() == 0)
        return false;
    return BuildFromSVG(*file, handler);
}

bool Object::LoadCinema4D(const std::string& path, BaseObjectLoaderHandler& handler, int32_t /*importFlag*/)
{
    if (!RequireImportProperties(handler))
        return false;
    m_name = path;
    Core::FileStream stream;
    // Opening comes before asking for a reader, so a file that cannot be opened fails here without
    // the message about a missing reader.
    if (!stream.Open(path))
        return false;
    std::unique_ptr<HalvenmarkC4D::C4DFile> file = HalvenmarkC4D::C4DFile::Create();
    if (!file)
    {
        stream.Close();
        ReportNoReader(handler, "Cinema 4D", path);
        return false;
    }
    // The result is kept so that the stream is closed on success and failure alike, before the
    // build starts. The layer count below is looked at only after a successful read, and a file
    // with no layers fails without changing the object's lists.
    const bool read = file->Load(path, stream);
    stream.Close();
    return read && file->GetLayerCount() > 0 && BuildFromCinema4D(*file, handler);
}

bool Object::LoadFBX(const std::string& path, BaseObjectLoaderHandler& handler, int32_t /*importFlag*/)
{
    const ObjectImportProperties* properties = RequireImportProperties(handler);
    if (!properties)
        return false;
    m_name = path;
    Core::FileStream stream;
    if (!stream.Open(path))
        return false;
    std::unique_ptr<HalvenmarkFBX::FBXFile> file = HalvenmarkFBX::FBXFile::Create();
    if (!file)
    {
        stream.Close();
        ReportNoReader(handler, "FBX", path);
        return false;
    }
    // Triangulation is decided while the file is read, not in the build step, which is why the
    // properties are kept here and not merely tested for.
    const bool read = file->Load(path, stream, properties->m_triangulate != 0);
    stream.Close();
    return read && file->GetMeshCount() > 0 && BuildFromFBX(*file, handler);
}

// ---- The build steps ---------------------------------------------------------------

bool Object::BuildFromWavefront(const WavefrontObjLoader& file, BaseObjectLoaderHandler& handler)
{
    if (!RequireImportProperties(handler))
        return false;
    // The converted tables are a temporary that lasts until the call returns. The caller's reader
    // stays in memory meanwhile, unlike in LoadWavefront.
    return BuildFromGroupedFaces(*this, GroupedFacesOf(file), file.m_materialNames, handler);
}

bool Object::BuildFromSVG(const SVGLoader& file, BaseObjectLoaderHandler& handler)
{
    const ObjectImportProperties* properties = RequireImportProperties(handler);
    if (!properties)
        return false;
    const BuildOptions options(*properties);
    std::unique_ptr<ObjectLayer> layer = NewLayer(*this, handler, 0, kSingleLayerName);
    if (!layer)
        return false;
    const int32_t firstSubMaterial = m_subMaterials.GetCount();
    // All shapes share this one sub-material; their colours travel with the triangle groups
    // instead.
    SubMaterial* subMaterial = AddDefaultSubMaterial(*this, handler);
    if (!subMaterial)
        return false;
    subMaterial->m_name = kSVGSubMaterialName;
    if (!AddMaterialsOfSubMaterials(*this, handler, firstSubMaterial))
        return false;

    TemporaryBuffersScope buffers;
    std::vector<ObjectLoadVertex> points = SVGLoadVertices(file, options);
    const auto pointCount = static_cast<uint32_t>(points.size());
    layer->m_vertexCount = static_cast<int32_t>(pointCount);
    const TriangleGroupSource source = SVGTriangles(file);
    const auto triangleCount = static_cast<uint32_t>(source.triangles.size());

    LayerImport import{ImportRoad::Grouped, *layer, handler, points.data(), pointCount, {}};
    // Each triangle is one polygon of three corners, so 10 triangles ask for 10 polygons and 30
    // corners. A drawing with points but no triangles skips this and still ends as a layer.
    if (triangleCount > 0)
        ImportPolygonGroup(import, triangleCount, triangleCount * 3, m_subMaterials.GetCount(),
                           [&](ImportPolygonList& polyList) {
                               FillPolygonListFromTriangles(*layer, polyList, source, points.data(), pointCount,
                                                            options.unweld, options.flipZ);
                           });
    FinishLayerImport(import);
    FinishLayer(*this, std::move(layer));
    return true;
}

bool Object::BuildFromFBX(HalvenmarkFBX::FBXFile& file, BaseObjectLoaderHandler& handler)
{
    const ObjectImportProperties* properties = RequireImportProperties(handler);
    if (!properties)
        return false;
    const BuildOptions options(*properties);
    const int32_t firstSubMaterial = m_subMaterials.GetCount();
    for (const HalvenmarkFBX::FBXMaterial& material : file.m_materials)
    {
        SubMaterial* subMaterial = AddDefaultSubMaterial(*this, handler);
        if (!subMaterial)
            return false;
        file.ConvertMaterial(*subMaterial, material, handler);
        // Copied after the conversion has filled the imported surface, so the surface in use
        // starts out equal to the imported one.
        subMaterial->m_surface = subMaterial->m_importedSurface;
    }
    // A file without materials still gets one default sub-material, and from it one material
    // below. The test short-circuits, so nothing extra is added when the file has its own.
    if (file.m_materials.empty() && !AddDefaultSubMaterial(*this, handler))
        return false;
    if (!AddMaterialsOfSubMaterials(*this, handler, firstSubMaterial))
        return false;

    return BuildMeshLayers(*this, file, handler, options,
                           [](ObjectLayer&, const HalvenmarkFBX::FBXMesh&) {},
                           [&](ObjectLayer& layer, const HalvenmarkFBX::FBXMesh& mesh) {
                               // Morphs go on after the polygons have been through the pipeline,
                               // and a mesh without polygons gets its morphs too.
                               AddBlendShapeMorphs(layer, mesh, handler, options);
                           });
}

bool Object::BuildFromCinema4D(HalvenmarkC4D::C4DFile& file, BaseObjectLoaderHandler& handler)
{
    const ObjectImportProperties* properties = RequireImportProperties(handler);
    if (!properties)
        return false;
    const BuildOptions options(*properties);
    const int32_t firstSubMaterial = m_subMaterials.GetCount();
    for (const HalvenmarkC4D::C4DMaterial& material : file.m_materials)
    {
        SubMaterial* subMaterial = AddDefaultSubMaterial(*this, handler);
        if (!subMaterial)
            return false;
        subMaterial->m_name = material.m_name;
        // The conversion receives only the surface, so the name has to be set here.
        file.ConvertMaterial(subMaterial->m_importedSurface, material, handler);
        subMaterial->m_surface = subMaterial->m_importedSurface;
    }
    if (file.m_materials.empty() && !AddDefaultSubMaterial(*this, handler))
        return false;
    if (!AddMaterialsOfSubMaterials(*this, handler, firstSubMaterial))
        return false;

    TemporaryBuffersScope buffers;
    // The point entries are cleared for each layer but keep their memory, so
    // that no layer after the first asks the system for fresh pages.
    std::vector<ObjectLoadVertex> points;
    for (int32_t i = 0; i < file.GetLayerCount(); ++i)
    {
        const HalvenmarkC4D::C4DLayer& source = file.m_layers[static_cast<size_t>(i)];
        buffers.Reset();
        std::unique_ptr<ObjectLayer> layer = NewLayer(*this, handler, i, source.m_name);
        if (!layer)
            return false;
        // Besides sizing the table, this clears the bucket pointers left from the previous layer,
        // which refer to pools that have just been reset. It must therefore come before
        // AddWeightListBones, which reuses any bucket pointer that is not null.
        points.assign(source.m_points.size(), ObjectLoadVertex());
        for (size_t p = 0; p < points.size(); ++p)
        {
            // Keeps the address of the untouched source point beside its scaled and flipped copy,
            // so the file's point table must not change or go away during the import.
            points[p].m_sourcePoint = &source.m_points[p];
            points[p].m_position = options.Place(source.m_points[p]);
        }
        const auto pointCount = static_cast<uint32_t>(points.size());
        layer->m_vertexCount = static_cast<int32_t>(pointCount);
        // The bones' names must outlive every step that reads the buckets.
        const std::vector<ImportBone> bones = AddWeightListBones(source, points, buffers.Get());

        LayerImport import{ImportRoad::Cinema4D, *layer, handler, points.data(), pointCount, {}};
        if (source.m_polygonCount > 0)
            ImportPolygonGroup(import, source.m_polygonCount, source.m_cornerTotal, 1, [&](ImportPolygonList& polyList) {
                file.BuildPolygons(*layer, polyList, source, i, points.data(), options.unweld, options.flipUVs,
                                   handler, options.flipZ);
                // Called while the polygon list is still alive and before it is post-processed,
                // and only for a layer that has polygons.
                file.BuildPointAnimation(*layer, source, handler, options.flipZ);
            });
        // A layer with points but no polygons is still finished through the pipeline, unlike in
        // BuildMeshLayers; only a layer without points passes it by.
        if (pointCount > 0)
            FinishLayerImport(import);
        FinishLayer(*this, std::move(layer));
    }
    return true;
}

bool Object::BuildFromAlembic(HalvenmarkABC::ABCFile& file, BaseObjectLoaderHandler& handler)
{
    const ObjectImportProperties* properties = RequireImportProperties(handler);
    if (!properties)
        return false;
    const BuildOptions options(*properties);
    const int32_t firstSubMaterial = m_subMaterials.GetCount();
    for (const HalvenmarkABC::ABCMaterialEntry& material : file.m_materials)
    {
        SubMaterial* subMaterial = AddDefaultSubMaterial(*this, handler);
        if (!subMaterial)
            return false;
        // Only the name is taken from the file; everything else stays as SetDefault left it.
        subMaterial->m_name = material.m_name;
    }
    if (file.m_materials.empty() && !AddDefaultSubMaterial(*this, handler))
        return false;
    if (!AddMaterialsOfSubMaterials(*this, handler, firstSubMaterial))
        return false;

    return BuildMeshLayers(
        *this, file, handler, options,
        [&](ObjectLayer& layer, const HalvenmarkABC::ABCMeshEntry& mesh) {
            // Point animation takes the polygon-time slot, so a mesh without polygons gets none,
            // and the step on the finished layer has nothing to do.
            file.BuildPointAnimation(layer, mesh, handler, options.flipZ);
        },
        [](ObjectLayer&, const HalvenmarkABC::ABCMeshEntry&) {});
}

} // namespace Halvenmark::HalvenmarkResource
