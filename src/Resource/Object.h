#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/RefCounter.h"

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::HalvenmarkResource {

class Object;

// Stand-in of the object model: what the document layer and the deformer
// wrappers read of a loaded object. The object subsystem replaces it with
// the full model (meshes, materials, morphs, bones); the names and the
// layouts kept here are those of that model.

// The per-point data a layer keeps when vertex data is retained: 72 bytes,
// position first.
struct RetainedVertex
{
    float position[3] = {0.0f, 0.0f, 0.0f};
    float normal[3] = {0.0f, 0.0f, 1.0f};
    uint32_t colour = 0xFFFFFFFFu;
    float fertilizer = 0.0f;
    float hairSpawnWeight = 0.0f;
    float xWeight = 0.0f;
    float subpatchWeight = 0.0f;
    uint32_t reserved = 0;
    float weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int16_t bones[4] = {0, 0, 0, 0};
};
static_assert(sizeof(RetainedVertex) == 72, "retained vertices are 72-byte records");

// One polygon of the retained polygon list: its corner count and its first
// corner in the list's index array.
struct RetainedPolygon
{
    int32_t cornerCount = 0;
    const int32_t* vertexIndices = nullptr;
};

// The layer's polygons kept for retained vertex data; polygon k starts in
// the index array where polygon k-1 ends.
struct RetainedVertexIndices
{
    std::vector<RetainedPolygon> polygons;
    std::vector<int32_t> vertexIndices;

    // Fills both arrays from corner counts and the corners, one after the
    // other; false, leaving the record empty, when the counts do not add up
    // to the corners given or a count is negative.
    bool Assign(const std::vector<int32_t>& cornerCounts, const std::vector<int32_t>& corners);
    int32_t GetNumPolygons() const { return static_cast<int32_t>(polygons.size()); }
};

// One layer of an object.
class ObjectLayer
{
public:
    ObjectLayer() = default;
    virtual ~ObjectLayer();
    ObjectLayer(const ObjectLayer&) = delete;
    ObjectLayer& operator=(const ObjectLayer&) = delete;

    // The weightmap names, in the layer's order (the distinct bones of its
    // weight maps).
    int32_t GetNumWeightmaps() const { return static_cast<int32_t>(m_boneNames.size()); }
    const std::string& GetWeightmapName(int32_t index) const;
    const std::vector<std::string>& GetWeightmapNames() const { return m_boneNames; }

    // The retained vertices (null when none) and their count.
    const RetainedVertex* GetRetainedVertices() const
    {
        return m_retainedVertices.empty() ? nullptr : m_retainedVertices.data();
    }
    int32_t GetNumRetainedVertices() const { return static_cast<int32_t>(m_retainedVertices.size()); }
    // The retained polygon list, or null when the layer keeps none.
    const RetainedVertexIndices* GetRetainedVertexIndices() const { return m_retainedVertexIndices.get(); }

    Object* m_object = nullptr;
    int32_t m_layerNumber = 0;
    std::string m_name;
    std::vector<RetainedVertex> m_retainedVertices;
    std::unique_ptr<RetainedVertexIndices> m_retainedVertexIndices;
    std::vector<std::string> m_boneNames;
};

// A loaded 3D object: named, reference counted, owning its layers.
class Object : public Core::RefCounter
{
public:
    Object() = default;
    ~Object() override;

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }

    int32_t GetNumLayers() const { return static_cast<int32_t>(m_layers.size()); }
    // The layer at the index, or null outside the range.
    ObjectLayer* GetLayer(int32_t index) const;
    // The first layer whose layer number is the given one, or null.
    ObjectLayer* FindLayer(int32_t layerNumber) const;
    // Takes the layer and makes this object its owner.
    ObjectLayer* AddLayer(std::unique_ptr<ObjectLayer> layer);

    int32_t GetNumMaterials() const { return m_numMaterials; }
    void SetNumMaterials(int32_t count) { m_numMaterials = count; }
    // Records a texture file name as the object references it.
    void AddTextureFilename(const std::string& name) { m_textureFilenames.push_back(name); }

    // Appends the file names of the object's texture references, resolved
    // against the base folder when it is not empty.
    virtual void GetTextureFilenames(std::vector<std::string>& files, const std::string& baseFolder) const;
    // Writes the object in the program's own object format. The object file
    // writer is not part of this stand-in: it reports and answers false.
    virtual bool SaveToStream(Core::Stream& stream) const;
    // SaveToStream into a file that replaces the one at the path only when
    // written whole.
    bool SaveToFile(const std::string& path) const;

protected:
    std::string m_name;
    std::vector<std::unique_ptr<ObjectLayer>> m_layers;
    int32_t m_numMaterials = 0;
    std::vector<std::string> m_textureFilenames;
};

} // namespace Halvenmark::HalvenmarkResource
