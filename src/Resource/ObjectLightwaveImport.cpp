/*
 * Loads a LightWave object from disk or from memory and turns it into sub-materials, materials and
 * layers. Both load operations install a file callback and go through ReadAndBuild, which reads
 * the object, hangs a view of it on m_lightwaveObject and runs BuildFromLightwave. Surfaces become
 * sub-materials before the layers are built, because a sub-material remembers its source surface
 * and FindMaterialOfSurface searches by it. A layer then takes its polygon lists one by one
 * through fresh load vertices, the polygon fill and the post-processing. The build ends by freeing
 * the read object, so the surface pointers into it are cleared first.
 */
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"
#include "Core/Math/Colour.h"
#include "Core/Math/Matrix.h"
#include "D3D11/Texture.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/ImportCurves.h"
#include "Resource/ImportPolygonFill.h"
#include "Resource/LightWave/LWLibAllocator.h"
#include "Resource/LightWave/LWObject.h"
#include "Resource/LightWave/LwoReader.h"
#include "Resource/Material.h"
#include "Resource/Mesh.h"
#include "Resource/Morph.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectLoadHelpers.h"
#include "Resource/ObjectLoaderAllocator.h"
#include "Resource/SubMaterial.h"

// The LightWave road of the object import: the reader's file callbacks, the
// two load operations, and the build of sub-materials and layers from the
// read object's view.

namespace Halvenmark::HalvenmarkResource {

namespace {

constexpr const char* kGeneratedDefaultNormalMap = "_generated_default_normalmap_";
// A right angle of 1.5708 radians comes out as 90 degrees.
constexpr float kDegreesPerRadian = 57.29578f;

// ---- The reader's file callbacks ------------------------------------------------------

// What the reader's callbacks share: the block the last read request handed
// out, so that a release gives back only that one, and the memory that
// ReadMemoryBlock copies.
struct LightwaveReads
{
    // Owned here while the reader holds a bare pointer to it; replacing or resetting it frees the
    // bytes.
    std::unique_ptr<uint8_t[]> block;
    // Borrowed from the caller of LoadLightwaveFromMemory, and set only while that call runs.
    const void* memory = nullptr;
    uint64_t memorySize = 0;
};

// The callback signature carries no user data, so the state sits in one function static that both
// callbacks reach.
LightwaveReads& SharedLightwaveReads()
{
    static LightwaveReads reads;
    return reads;
}

// Storing the new block frees the one from an earlier read, so a pointer handed out before is dead
// once the next read succeeds.
bool HandOut(std::unique_ptr<uint8_t[]> block, uint64_t size, void** data, uint64_t* bytes)
{
    LightwaveReads& reads = SharedLightwaveReads();
    reads.block = std::move(block);
    *data = reads.block.get();
    *bytes = size;
    return true;
}

// A pointer other than the held block, null included, is left alone and still counts as success.
// The caller's pointer is nulled on a real release, so a second release does nothing.
bool ReleaseBlock(void** data)
{
    LightwaveReads& reads = SharedLightwaveReads();
    if (data && *data && *data == reads.block.get())
    {
        reads.block.reset();
        *data = nullptr;
    }
    return true;
}

bool ReadFileBlock(const char* name, int32_t request, void** data, uint64_t* size)
{
    if (request == kLwoReleaseFile)
        return ReleaseBlock(data);
    // Requests other than read and release need no work here; they succeed and leave data and size
    // untouched.
    if (request != kLwoReadFile)
        return true;
    Core::FileStream file;
    if (!name || !file.Open(name))
        return false;
    const uint64_t length = file.GetSize();
    // An empty file still gets one byte, so the reader receives a non-null pointer with a size of
    // 0. The nothrow form turns a failed allocation into a null block, which then counts as a
    // failed read.
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[length ? length : 1]);
    const bool read = block && file.Read(block.get(), length) == length;
    file.Close();
    if (!read)
        return false;
    return HandOut(std::move(block), length, data, size);
}

// The reader gets a copy, because ReleaseBlock deletes what was handed out while the source bytes
// belong to the caller.
bool ReadMemoryBlock(const char* /*name*/, int32_t request, void** data, uint64_t* size)
{
    if (request == kLwoReleaseFile)
        return ReleaseBlock(data);
    if (request != kLwoReadFile)
        return true;
    const LightwaveReads& reads = SharedLightwaveReads();
    if (!reads.memory && reads.memorySize > 0)
        return false;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[reads.memorySize ? reads.memorySize : 1]);
    if (!block)
        return false;
    if (reads.memorySize > 0)
        std::memcpy(block.get(), reads.memory, reads.memorySize);
    return HandOut(std::move(block), reads.memorySize, data, size);
}

bool HasImportProperties(BaseObjectLoaderHandler& handler)
{
    if (handler.GetImportProperties())
        return true;
    HM_REPORT(Core::Assert, "importProperties") << "Error: import properties must be supplied.";
    return false;
}

// Reads the named object through the registered callback and builds from
// it, all inside one allocator scope.
bool ReadAndBuild(Object& object, const std::string& name, BaseObjectLoaderHandler& handler)
{
    // Without options nothing can be built, so the file is not even read.
    if (!HasImportProperties(handler))
        return false;
    // Declared before the model and so destroyed after it.
    LWLibAllocator scope;
    LwoObject* read = nullptr;
    if (!LoadLWO2Object(name.c_str(), &read))
    {
        object.m_lightwaveObject = nullptr;
        handler.AddLoadMessage("Error: unable to read LightWave object " + name + "\n");
        return false;
    }
    LWObjectModel model(read);
    // The build finds the view through this member. The model lives on this stack frame, so the
    // pointer must be gone before the function returns.
    object.m_lightwaveObject = &model;
    const bool built = object.BuildFromLightwave(handler);
    object.m_lightwaveObject = nullptr;
    return built;
}

// The whole of a, length included, equal to b without regard to case.
bool SameWholeNameNoCase(const std::string& a, const char* b)
{
    // Comparing the lengths first keeps "grow" from matching "grow1" and keeps the loop within
    // both strings.
    const size_t length = std::strlen(b);
    if (a.size() != length)
        return false;
    // tolower is undefined for negative values other than EOF, and a plain char above 127 can be
    // negative, hence the casts.
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// ---- Sub-materials from surfaces ----------------------------------------------------

// The still image of the chain's first image map whose clip exists; "" for
// none.
std::string ChannelImage(const LWObjectScene& scene, const LWObjectTextureLayer* chain)
{
    // An image map whose clip index matches nothing is passed over and the search goes on down the
    // chain. The first match ends it, even when that clip's file name is empty.
    for (const LWObjectTextureLayer* layer = chain; layer; layer = layer->next)
    {
        if (layer->type != kLWIdImageMap)
            continue;
        for (const LWObjectClip* clip = scene.clips; clip; clip = clip->next)
            if (clip->index == layer->image)
                return clip->fileName;
    }
    return std::string();
}

// Null comes back when the chain yields no image name, or when the handler itself returns null;
// the caller chooses the fallback.
D3D11::Texture* ChannelTexture(const LWObjectScene& scene, const LWObjectTextureLayer* chain, bool normalMap,
                               const Object& object, BaseObjectLoaderHandler& handler)
{
    const std::string image = ChannelImage(scene, chain);
    return image.empty() ? nullptr : handler.LoadObjectTexture(image, normalMap, object.m_name);
}

void SetProcedural(SurfaceProperties& surface, const LWObjectTextureLayer& procedural)
{
    Core::Matrix scale;
    Core::Matrix rotation;
    Core::MatrixScaling(scale, procedural.size[0], procedural.size[1], procedural.size[2]);
    // Heading turns about y, pitch about x, bank about z.
    Core::MatrixRotationZXY(rotation, procedural.rotation[1], procedural.rotation[0], procedural.rotation[2]);
    // Writing the centre into the fourth row makes it the translation. The scale is multiplied in
    // from the left and has no translation of its own, so the centre is not scaled: a centre of 5
    // with a size of 2 stays at 5.
    rotation.m[3][0] = procedural.centre[0];
    rotation.m[3][1] = procedural.centre[1];
    rotation.m[3][2] = procedural.centre[2];
    const Core::Matrix forward = scale * rotation;
    // The forward matrix leads from the procedural's own space to the space its centre is given
    // in; the stored inverse leads back.
    Core::MatrixInverse(surface.m_proceduralTransform, nullptr, forward);
    surface.m_proceduralAxis = procedural.axis;
    if (SameWholeNameNoCase(procedural.procedureName, "GRID"))
    {
        surface.m_proceduralKind = 1;
        // The four bytes are put together lowest first, whatever the byte order of the machine: 11
        // 22 33 44 in hex becomes 0x44332211. Shorter data leaves the colour as it was.
        const std::vector<uint8_t>& data = procedural.procedureData;
        if (data.size() >= 4)
            surface.m_proceduralColour = static_cast<uint32_t>(data[3]) << 24 | static_cast<uint32_t>(data[2]) << 16 |
                                         static_cast<uint32_t>(data[1]) << 8 | static_cast<uint32_t>(data[0]);
    }
}

// The cast relies on ReadAndBuild having stored an LWObjectModel in the member. Null stays null,
// and the callers test for it.
const LWObjectModel* ModelOf(const Object& object)
{
    return static_cast<const LWObjectModel*>(object.m_lightwaveObject);
}

// ---- Layers -------------------------------------------------------------------------

struct MorphScratch
{
    // Borrowed from the read object; its address is what matches a point's entry to this morph.
    const LWObjectVertexMap* map;
    // One offset for each point of the layer, under the point's own index.
    std::vector<Core::Vector3> offsets;
};

// What one layer build keeps beside the pipeline's records.
struct LayerScratch
{
    // Sized once per layer and then refilled in place, because LayerImport keeps a raw pointer to
    // the data.
    std::vector<ObjectLoadVertex> points;
    std::vector<MorphScratch> morphs;
    // Held by pointer so that a bone's address survives growth of the vector; boneOf and the
    // weight buckets store that address.
    std::vector<std::unique_ptr<ImportBone>> bones;
    std::unordered_map<const LWObjectVertexMap*, const ImportBone*> boneOf;
};

// Adds one influence to a point. The bucket is allocated on the first weight, so a point without
// bone weights keeps a null bucket, which the bone code tests for.
void AddBoneWeight(ObjectLoadVertex& point, const ImportBone* bone, float weight)
{
    BoneWeightBucket*& bucket = point.m_boneWeights;
    if (!bucket)
    {
        bucket = ObjectLoadTemporaryBuffers::m_instance->m_boneWeightBuffer.Allocate();
        // The count must start at zero, since the search below runs up to it.
        std::memset(static_cast<void*>(bucket), 0, sizeof(BoneWeightBucket));
    }
    // A bone that is already in the bucket keeps its first weight; the later one is dropped.
    for (uint32_t e = 0; e < bucket->m_count; ++e)
        if (bucket->m_entries[e].m_bone == bone)
            return;
    // A full bucket keeps the first twenty.
    bucket->Add(bone, weight, weight);
}

// Routes a weight by the name of its map. The special names fill a field of the point with
// whatever value they carry, zero and negative included, and never become bones. Other maps count
// as bones, and only weights above zero are added. The lookup with at throws for an unregistered
// map, so the layer's maps must have been registered before the points are filled.
void ApplyWeight(ObjectLoadVertex& point, const LWObjectVertexMap& map, float weight, const LayerScratch& scratch)
{
    const std::string& name = map.name;
    if (SameWholeNameNoCase(name, "grow") || SameWholeNameNoCase(name, "backs") || SameWholeNameNoCase(name, "rgow") ||
        SameWholeNameNoCase(name, "grow1"))
        point.m_fertilizerSeed = weight;
    else if (SameWholeNameNoCase(name, "hairspawn"))
        point.m_hairSpawnWeight = weight;
    else if (SameWholeNameNoCase(name, "X"))
        point.m_xWeight = weight;
    else if (weight > 0.0f)
        AddBoneWeight(point, scratch.boneOf.at(&map), weight);
}

// Step 5 of a list: every load vertex afresh from its source point and the
// point's per-point vertex maps.
void FillLoadVertices(const LWObjectLayer& source, LayerScratch& scratch)
{
    // The array is overwritten in place and not resized, which keeps pointers to it valid. It also
    // drops the bucket pointers of the previous list, whose buffers have been reset by now.
    std::fill(scratch.points.begin(), scratch.points.end(), ObjectLoadVertex());
    for (size_t i = 0; i < source.points.size(); ++i)
    {
        const LWObjectPoint& sourcePoint = source.points[i];
        ObjectLoadVertex& point = scratch.points[i];
        point.m_sourcePoint = &sourcePoint;
        point.m_position = {sourcePoint.position[0], sourcePoint.position[1], sourcePoint.position[2]};
        for (const LWVertexMapValue& entry : sourcePoint.vertexMaps)
        {
            const LWObjectVertexMap* map = entry.map;
            // Discontinuous maps are skipped here, so they are neither linked nor applied as
            // weights.
            if (!map || map->discontinuous)
                continue;
            const float* value = map->GetValue(entry.valueIndex);
            if (map->type == kLWIdMorph)
            {
                // Morph values go to the scratch offsets and are not linked to the point. A later
                // list of the same layer writes the same values again.
                for (MorphScratch& morph : scratch.morphs)
                    if (morph.map == map && value && map->dimension >= 3)
                        morph.offsets[i] = {value[0], value[1], value[2]};
                continue;
            }
            // Weight maps are linked too: the polygon fill reads their
            // names once more for the rules it owns.
            LinkPointVertexMap(point, *map, entry.valueIndex);
            if (map->type == kLWIdWeight && value && map->dimension >= 1)
                ApplyWeight(point, *map, value[0], scratch);
        }
    }
}

uint32_t CountCorners(const LWObjectPolygonList& list)
{
    // Summed in 64 bits and capped, so that a huge list cannot wrap round to a small corner count.
    // A triangle and two quads give 11.
    uint64_t corners = 0;
    for (const LWObjectPolygon& polygon : list.polygons)
        corners += polygon.corners.size();
    return static_cast<uint32_t>(std::min<uint64_t>(corners, UINT32_MAX));
}

bool IsPatchType(uint32_t type)
{
    return type == kLWIdPatch || type == kLWIdSubdivision;
}

// Step 6: a layer without polygon lists keeps its points when asked to.
void RetainBarePoints(ObjectLayer& layer, const LWObjectLayer& source)
{
    // Retained vertices keep the order and the count of the source points.
    std::vector<RetainedVertex> retained(source.points.size());
    for (size_t i = 0; i < source.points.size(); ++i)
    {
        const LWObjectPoint& point = source.points[i];
        RetainedVertex& vertex = retained[i];
        std::memcpy(vertex.position, point.position, sizeof(vertex.position));
        for (const LWVertexMapValue& entry : point.vertexMaps)
        {
            const LWObjectVertexMap* map = entry.map;
            // Only continuous colour maps matter here. If a point carries several, the last usable
            // one sets the colour; without one the default colour stays.
            if (!map || map->discontinuous || (map->type != kLWIdRgb && map->type != kLWIdRgba))
                continue;
            const int32_t channels = map->type == kLWIdRgba ? 4 : 3;
            const float* value = map->GetValue(entry.valueIndex);
            // The dimension is checked against the channels about to be read: an RGBA map needs
            // four values, an RGB map three, with alpha then set to 1.
            if (!value || map->dimension < channels)
                continue;
            const Core::Colour colour(value[0], value[1], value[2], channels == 4 ? value[3] : 1.0f);
            vertex.colour = colour.ToARGB();
        }
    }
    layer.m_retainedVertices = std::move(retained);
}

// Turns the gathered offsets into morphs, one delta for each point of the layer whether or not the
// map mentions it. A morph the handler does not create is skipped and the others still follow.
void AddMorphs(ObjectLayer& layer, const LayerScratch& scratch, BaseObjectLoaderHandler& handler)
{
    for (const MorphScratch& scratchMorph : scratch.morphs)
    {
        BaseMorph* morph = handler.CreateMorph();
        if (!morph)
            continue;
        morph->m_name = scratchMorph.map->name;
        morph->m_deltaCount = static_cast<int32_t>(scratchMorph.offsets.size());
        morph->m_deltas.resize(scratchMorph.offsets.size());
        for (size_t i = 0; i < scratchMorph.offsets.size(); ++i)
        {
            const Core::Vector3& d = scratchMorph.offsets[i];
            morph->m_deltas[i] = {d.x, d.y, d.z, 1.0f};
        }
        morph->CreateGPUResources();
        layer.m_morphs.Add(morph);
    }
}

} // namespace

// ---- Object -------------------------------------------------------------------------------

bool Object::LoadLightwaveFromMemory(const void* data, uint64_t size, BaseObjectLoaderHandler& handler,
                                     int32_t /*importFlag*/)
{
    m_name = kLoadedFromMemoryName;
    LightwaveReads& reads = SharedLightwaveReads();
    reads.memory = data;
    // A null pointer forces the size to 0, so the callback serves it as an empty block instead of
    // copying from null.
    reads.memorySize = data ? size : 0;
    // The callback is a global that both load operations set, so it has to be installed anew
    // before every read.
    LWFileCallback = ReadMemoryBlock;
    const bool built = ReadAndBuild(*this, kLoadedFromMemoryName, handler);
    // The caller's bytes are not referenced after the call, whether the build succeeded or failed.
    reads.memory = nullptr;
    reads.memorySize = 0;
    return built;
}

bool Object::LoadLightwave(const std::string& path, BaseObjectLoaderHandler& handler, int32_t /*importFlag*/)
{
    m_name = path;
    LWFileCallback = ReadFileBlock;
    return ReadAndBuild(*this, path, handler);
}

bool Object::BuildFromLightwave(BaseObjectLoaderHandler& handler)
{
    if (!HasImportProperties(handler))
    {
        m_lightwaveObject = nullptr;
        return false;
    }
    const LWObjectModel* model = ModelOf(*this);
    if (model)
        for (const std::unique_ptr<LWObjectSurface>& surface : model->GetSurfaces())
        {
            SubMaterial* subMaterial = handler.CreateSubMaterial();
            if (!subMaterial)
                continue;
            // The scene is reached through m_lightwaveObject, so this has to run while the read
            // object is still attached.
            subMaterial->SetFromLightwaveSurface(*surface, *this, handler);
            m_subMaterials.Add(subMaterial);
        }
    // Each sub-material gets a material of its own; one the handler does not create leaves its
    // sub-material without a material.
    for (SubMaterial* subMaterial : m_subMaterials)
    {
        Material* material = handler.CreateMaterial();
        if (!material)
            continue;
        material->AddSubMaterial(subMaterial);
        m_materials.Add(material);
    }
    if (model)
    {
        // A layer that could not be created is left out, and the build goes on with the next.
        for (const std::unique_ptr<LWObjectLayer>& source : model->GetLayers())
            if (ObjectLayer* layer = BuildLightwaveLayer(*source, handler))
                AddLayer(layer);
        // The surfaces die with the read object; nothing may point at them.
        for (SubMaterial* subMaterial : m_subMaterials)
            for (const std::unique_ptr<LWObjectSurface>& surface : model->GetSurfaces())
                if (subMaterial->m_sourceSurface == surface.get())
                    subMaterial->m_sourceSurface = nullptr;
        // The layers and sub-materials above read from this object, so it can go only after both
        // loops. The view hands it out as const, hence the cast.
        FreeLwoObject(const_cast<LwoObject*>(model->GetSource()));
    }
    m_lightwaveObject = nullptr;
    return true;
}

// Builds one layer from its source and returns it without adding it to the object, which is left
// to the caller. Null means the handler created no layer; that return comes before the temporary
// buffers are acquired, so there is nothing to release.
ObjectLayer* Object::BuildLightwaveLayer(const LWObjectLayer& source, BaseObjectLoaderHandler& handler)
{
    const LWObjectModel* model = ModelOf(*this);
    static const LWObjectScene kNoScene;
    const LWObjectScene& scene = model ? model->GetScene() : kNoScene;
    const int32_t surfaceCount = model ? static_cast<int32_t>(model->GetSurfaces().size()) : 0;
    const ObjectImportProperties* properties = handler.GetImportProperties();

    ObjectLayer* layer = handler.CreateObjectLayer(this);
    if (!layer)
        return nullptr;
    layer->m_object = this;
    layer->m_layerNumber = source.number;
    layer->m_name = source.name;
    bool patchLayer = false;
    // Found before the main loop, so one patch or subdivision list anywhere marks the whole layer.
    for (const LWObjectPolygonList& list : source.polygonLists)
        patchLayer = patchLayer || IsPatchType(list.type);

    ObjectLoadTemporaryBuffers* buffers = AcquireTemporaryBuffers();
    buffers->Reset();
    LayerScratch scratch;
    const uint32_t pointCount = static_cast<uint32_t>(source.points.size());
    scratch.points.resize(pointCount);
    layer->m_vertexCount = static_cast<int32_t>(pointCount);
    for (const LWObjectVertexMap* map = source.vertexMaps; map; map = map->next)
    {
        if (map->type == kLWIdMorph)
            scratch.morphs.push_back({map, std::vector<Core::Vector3>(pointCount)});
        // Every vertex map gets a bone, morph and colour maps included. This does no harm to the
        // result, since only maps that pass ApplyWeight ever put their bone into a bucket.
        auto bone = std::make_unique<ImportBone>();
        bone->m_name = map->name;
        // A flag of 1 marks a bone in use, so its weights reach the layer;
        // the pivot stays at the origin.
        bone->m_values[0] = 1.0f;
        bone->m_source = map;
        scratch.boneOf[map] = bone.get();
        scratch.bones.push_back(std::move(bone));
    }

    // Shared by all lists of the layer, so the bone names and the widest influence count add up
    // over them.
    LayerImport import{ImportRoad::LightWave, *layer, handler, scratch.points.data(), pointCount, {}};
    // BuildFromLightwave adds the layer after this function returns, so the present count is the
    // index it will get.
    const int32_t layerIndex = GetNumLayers();
    for (const LWObjectPolygonList& list : source.polygonLists)
    {
        if (list.polygons.empty())
            continue;
        // Bone weight buckets come from these buffers. They are reset for each list, and
        // FillLoadVertices then rebuilds the points that pointed into them.
        buffers->Reset();
        if (list.type == kLWIdBone)
            continue;
        if (list.type == kLWIdCurve)
        {
            ImportCurveSet curves;
            BuildCurves(curves, list, source.points);
            // A curve list that yields no curves leaves no empty set behind.
            if (curves.GetNumCurves() > 0)
                layer->m_curves.push_back(std::move(curves));
            continue;
        }
        FillLoadVertices(source, scratch);
        ImportPolygonList polyList;
        polyList.Allocate(static_cast<uint32_t>(list.polygons.size()), CountCorners(list));
        FillPolygonListLightWave(*layer, polyList, list, scene, scratch.points.data(), pointCount, layerIndex,
                                 properties && properties->m_unweldVertices);
        // The fill may leave no polygons even though the source list had some. The list is then
        // freed here and skips the post-processing.
        if (polyList.m_numPolygons == 0)
        {
            polyList.Free();
            continue;
        }
        const int32_t patchFlag = patchLayer && IsPatchType(list.type) ? 1 : 0;
        PostProcessPolygonList(import, polyList, surfaceCount, patchFlag);
    }

    // Applies only when the source has no polygon lists at all; a layer whose lists are all empty
    // does not keep its points this way.
    if (source.polygonLists.empty() && properties && properties->m_retainVertexData &&
        layer->m_retainedVertices.empty())
        RetainBarePoints(*layer, source);
    // The name table counts the empty name too, so it takes a second name to show that a real bone
    // was met. The influence count can exceed what a vertex holds, hence the cap: with a limit of
    // four, a widest point of seven bones gives 4.
    if (import.boneTable.m_names.size() > 1)
    {
        const uint32_t perVertex = static_cast<uint32_t>(std::min(import.boneTable.m_maxInfluences, kMaxBonesPerVertex));
        for (Mesh* mesh : layer->m_meshes)
            mesh->m_bonesPerVertex = perVertex;
    }
    AddMorphs(*layer, scratch, handler);
    layer->m_pivot = {source.pivot[0], source.pivot[1], source.pivot[2]};
    // Comes after the meshes, morphs and pivot are in place, and before the shared buffers are
    // released.
    layer->Finalise();
    buffers->Release();
    return layer;
}

// Compares addresses, not names, so it finds a surface only while the read object is alive;
// BuildFromLightwave clears the links at its end. Null means that no material uses the surface.
Material* Object::FindMaterialOfSurface(const LWObjectSurface* surface) const
{
    for (Material* material : m_materials)
        for (int32_t s = 0; s < material->GetNumSubMaterials(); ++s)
            if (material->GetSubMaterial(s)->m_sourceSurface == surface)
                return material;
    return nullptr;
}

// ---- SubMaterial ---------------------------------------------------------------------------

void SubMaterial::SetFromLightwaveSurface(const LWObjectSurface& surface, const Object& object,
                                          BaseObjectLoaderHandler& handler)
{
    const LWObjectModel* model = ModelOf(object);
    // Without a read object an empty scene stands in, so the channel lookups find no clips and the
    // fallbacks apply.
    static const LWObjectScene kNoScene;
    const LWObjectScene& scene = model ? model->GetScene() : kNoScene;
    SurfaceProperties& s = m_importedSurface;

    m_sourceSurface = &surface;
    m_name = surface.name;
    // Double quotes do not survive in the name: Skin "A" becomes Skin _A_.
    std::replace(m_name.begin(), m_name.end(), '"', '_');

    s.m_colour = {surface.colour[0], surface.colour[1], surface.colour[2], 1.0f};
    D3D11::Texture* colour = ChannelTexture(scene, surface.channels[LWChannelColour], false, object, handler);
    // White leaves the texture untinted. Without a texture the surface's own colour stays and the
    // default texture is used.
    if (colour)
        s.m_colour = {1.0f, 1.0f, 1.0f, 1.0f};
    else
        colour = handler.GetDefaultTexture();
    s.m_textures[SurfaceProperties::kColourSlot].m_texture = colour;

    // Diffuse and specular have no fallback: without an image their slots stay null.
    s.m_textures[SurfaceProperties::kDiffuseSlot].m_texture =
        ChannelTexture(scene, surface.channels[LWChannelDiffuse], false, object, handler);
    s.m_textures[SurfaceProperties::kSpecularSlot].m_texture =
        ChannelTexture(scene, surface.specularLayers, false, object, handler);
    // A surface without normal layers falls back to its bump channel, which is then loaded as a
    // normal map.
    const LWObjectTextureLayer* normalChain =
        surface.normalLayers ? surface.normalLayers : surface.channels[LWChannelBump];
    D3D11::Texture* normalMap = ChannelTexture(scene, normalChain, true, object, handler);
    if (!normalMap)
        normalMap = handler.GetDefaultNormalMap();
    s.m_textures[SurfaceProperties::kNormalMapSlot].m_texture = normalMap;

    // Must follow the colour choice above, which sets all four components, alpha included.
    s.m_colour.w = 1.0f - surface.transparency;
    const LWObjectTextureLayer* transparency = surface.channels[LWChannelTransparency];
    // Only the first layer of the transparency chain decides mode 1. Overall transparency then
    // overrides it: 0.25 leaves an alpha of 0.75 and gives mode 2, while 0.005 leaves 0.995 and
    // changes nothing.
    s.m_alphaMode = transparency && transparency->type == kLWIdImageMap ? 1 : 0;
    if (s.m_colour.w < 0.99f)
        s.m_alphaMode = 2;

    s.m_emissiveness = surface.luminosity;
    s.m_specularity = surface.specularity;
    s.m_metallicness = surface.glossiness;

    // Only the head of the colour chain is tested for a procedural; one further down is ignored.
    const LWObjectTextureLayer* colourLayer = surface.channels[LWChannelColour];
    if (colourLayer && colourLayer->type == LWMakeId('P', 'R', 'O', 'C'))
        SetProcedural(s, *colourLayer);

    // The default map fills the slot but does not switch normal mapping on.
    s.m_normalMapMode = normalMap && normalMap->GetName() != kGeneratedDefaultNormalMap ? 1 : 0;
    if (surface.smoothingAngle < 0.001f)
        s.m_normalSmoothness = 0.0f;
    s.m_backfaceCullMode = surface.sidedness == 3 ? 0 : 2;
    // Sub-materials keep the angle in degrees, as the defaults give it.
    m_smoothingAngle = surface.smoothingAngle * kDegreesPerRadian;
    // The reference s writes into m_importedSurface, so this copy has to stay last to carry every
    // setting above.
    m_surface = m_importedSurface;
}

} // namespace Halvenmark::HalvenmarkResource
