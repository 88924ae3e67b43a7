#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/RefCounter.h"
#include "Core/System/Array.h"
#include "Resource/ObjectLayer.h"

namespace Halvenmark::Core {
class Stream;
}
namespace Halvenmark::HalvenmarkABC {
class ABCFile;
}
namespace Halvenmark::HalvenmarkC4D {
class C4DFile;
}
namespace Halvenmark::HalvenmarkFBX {
class FBXFile;
}

namespace Halvenmark::HalvenmarkResource {

class BaseObjectLoaderHandler;
class Material;
class ObjectFileReader;
class SubMaterial;
struct LWObjectLayer;
struct LWObjectSurface;
class SVGLoader;
class WavefrontObjLoader;

// An imported 3D object: a named, reference-counted container of layers
// (owned), materials and sub-materials (one reference held on each). It is
// filled once, by an import, by reading an object file or by hand, then
// shared.
class Object : public Core::RefCounter
{
public:
    // The name objects read from memory are given.
    static constexpr const char* kLoadedFromMemoryName = "LoadedFromMemory";

    Object();
    // Deletes the layers, releases the materials, then the sub-materials.
    ~Object() override;

    // Import roads, one per source format. Each needs the handler's import
    // properties; without them it reports and fails. Each takes the import
    // flag of the loader's request and does not use it.
    virtual bool LoadLightwaveFromMemory(const void* data, uint64_t size, BaseObjectLoaderHandler& handler,
                                         int32_t importFlag = 0);
    virtual bool LoadLightwave(const std::string& path, BaseObjectLoaderHandler& handler, int32_t importFlag = 0);
    // The LightWave build steps, run by the two LightWave roads while
    // m_lightwaveObject holds the read object: sub-materials and materials
    // from its surfaces, then one layer per source layer. True also without
    // a read object; false only without import properties.
    bool BuildFromLightwave(BaseObjectLoaderHandler& handler);
    // The layer built from one source layer of the read object, finalised
    // and not yet added; null when the handler makes no layer.
    ObjectLayer* BuildLightwaveLayer(const LWObjectLayer& source, BaseObjectLoaderHandler& handler);
    // The first material with a sub-material made from the surface, or null.
    Material* FindMaterialOfSurface(const LWObjectSurface* surface) const;
    // Each sets the object's name to the path first, and fails when the file does
    // not read or holds nothing to build; Cinema 4D, FBX and SVG files also
    // fail, with a report and a load message, while this build has no reader
    // for them.
    virtual bool LoadWavefront(const std::string& path, BaseObjectLoaderHandler& handler, int32_t importFlag = 0);
    virtual bool LoadCinema4D(const std::string& path, BaseObjectLoaderHandler& handler, int32_t importFlag = 0);
    virtual bool LoadFBX(const std::string& path, BaseObjectLoaderHandler& handler, int32_t importFlag = 0);
    virtual bool LoadSVG(const std::string& path, BaseObjectLoaderHandler& handler, int32_t importFlag = 0);

    // The build steps behind the imports: sub-materials, one material per
    // sub-material, then the layers, each through the shared import
    // pipeline. Positions are scaled by the import options' scene scale and
    // mirrored in z when they ask for it. Each needs the handler's import
    // properties; true when the object was built (a step that fails part way
    // keeps the layers finished before it).
    // One layer "Layer1" (number 0) of every group, a sub-material per
    // material name of the file.
    bool BuildFromWavefront(const WavefrontObjLoader& file, BaseObjectLoaderHandler& handler);
    // One layer "Layer1" (number 0) of every shape, centred, 0.01 scene
    // units a pixel, y up and each shape 0.001 behind the one before.
    bool BuildFromSVG(const SVGLoader& file, BaseObjectLoaderHandler& handler);
    // A layer per mesh, with its blend-shape targets as morphs.
    bool BuildFromFBX(HalvenmarkFBX::FBXFile& file, BaseObjectLoaderHandler& handler);
    // A layer per polygon object; its weight lists become bones, at most
    // kMaxBoneWeightsPerPoint a point.
    bool BuildFromCinema4D(HalvenmarkC4D::C4DFile& file, BaseObjectLoaderHandler& handler);
    // A layer per mesh, with its point animation. Called by the archive's
    // reader once it has read the archive.
    bool BuildFromAlembic(HalvenmarkABC::ABCFile& file, BaseObjectLoaderHandler& handler);

    // Appends the names of the texture files the object's sub-materials use
    // (colour, normal map, diffuse and specular slots of the imported
    // surfaces), each once; generated textures and unnamed ones are left out.
    virtual void GetTextureFilenames(std::vector<std::string>& files) const;
    // The same names, each not already listed; a name that is not a full
    // path is given the base folder in front when it is not empty.
    void GetTextureFilenames(std::vector<std::string>& files, const std::string& baseFolder) const;

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }

    int32_t GetNumLayers() const { return m_layers.GetCount(); }
    // The layer at the index, or null outside the range.
    ObjectLayer* GetLayer(int32_t index) const;
    // The first layer whose layer number is the given one, or null.
    ObjectLayer* FindLayer(int32_t layerNumber) const;
    // Takes the layer and makes this object its owner.
    ObjectLayer* AddLayer(ObjectLayer* layer);
    ObjectLayer* AddLayer(std::unique_ptr<ObjectLayer> layer) { return AddLayer(layer.release()); }

    int32_t GetNumMaterials() const { return m_materials.GetCount(); }
    Material* GetMaterial(int32_t index) const;
    // Position of the material in the object's list, or -1.
    int32_t FindMaterialIndex(const Material* material) const;
    int32_t GetNumSubMaterials() const { return m_subMaterials.GetCount(); }
    SubMaterial* GetSubMaterial(int32_t index) const;
    // Position of the sub-material in the object's list, or -1.
    int32_t FindSubMaterialIndex(const SubMaterial* subMaterial) const;

    // Appends the material and its sub-materials, taking a reference on
    // each.
    void AddMaterial(Material* material);

    // Writes the object file to the path: into a new file beside it that
    // takes the path's name only once written whole. False, with a report,
    // when anything fails; an older file of that name then stays.
    bool SaveToFile(const std::string& path) const;
    // The object file's records; false when the stream takes fewer bytes.
    bool Write(Core::Stream& stream) const;
    // What packaging writes for the object: its object file.
    virtual bool SaveToStream(Core::Stream& stream) const { return Write(stream); }

    // Reads the object file at the path (through the mounted project
    // archive and the search paths). A file that does not open answers
    // false without a report.
    bool LoadFromFile(const std::string& path, BaseObjectLoaderHandler& handler);
    // Reads an object file's records and appends what they hold. A file of
    // another version, cut short or damaged is reported, answers false and
    // leaves the object as it was. A layer record of another version or with
    // a bad sub-material position stays in the object as far as it was read.
    bool Read(Core::Stream& stream, BaseObjectLoaderHandler& handler);

    std::string m_name;
    // The source format reader's parsed object while an import runs (for
    // LightWave its LWObjectModel); null at all other times. Not owned.
    void* m_lightwaveObject = nullptr;
    Core::Array<ObjectLayer*> m_layers;
    Core::Array<Material*> m_materials;
    Core::Array<SubMaterial*> m_subMaterials;

private:
    void Clear();
};

} // namespace Halvenmark::HalvenmarkResource
