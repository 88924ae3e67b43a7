#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <vector>

#include "Base/Ref.h"
#include "Resource/C4DFile.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::HalvenmarkResource {
class Object;
}

namespace Halvenmark::HalvenmarkC4D {

namespace C4DKit {
class FileKit;
}
class SceneReader;
class BaseNode;
class PolygonObject;
struct AlienCounters;
struct TrackChannel;

// Heading and pitch of the direction (a, b, c), as the spherical projection
// takes them.
std::pair<float, float> DirectionToAngles(float a, float b, float c);

// A Cinema 4D file read through a file kit: the scene reader's
// polygon-object records become the layers of the object and its material
// records the sub-materials.
class KitC4DFile : public C4DFile
{
public:
    KitC4DFile(C4DKit::FileKit& kit, AlienCounters& counters);
    ~KitC4DFile() override;

    // Loads the stream through the reader; the reader's result.
    bool Load(const std::string& fileName, Core::Stream& stream) override;

    void BuildPolygons(HalvenmarkResource::ObjectLayer& layer, HalvenmarkResource::ImportPolygonList& polyList,
                       const C4DLayer& source, int32_t layerIndex, HalvenmarkResource::ObjectLoadVertex* points,
                       bool unweld, bool flipUVs, HalvenmarkResource::BaseObjectLoaderHandler& handler,
                       bool flipZ) override;
    void BuildPointAnimation(HalvenmarkResource::ObjectLayer& layer, const C4DLayer& source,
                             HalvenmarkResource::BaseObjectLoaderHandler& handler, bool flipZ) override;
    void ConvertMaterial(HalvenmarkResource::SurfaceProperties& surface, const C4DMaterial& material,
                         HalvenmarkResource::BaseObjectLoaderHandler& handler) override;

    int32_t GetMeshCount() const;
    SceneReader* GetReader() const { return m_reader.get(); }

    // After a successful Load: builds the object (one layer per record),
    // adds it to the handler's cache and builds the engine nodes of the
    // document under the root.
    bool Import(HalvenmarkResource::BaseObjectLoaderHandler& handler);

    // The name, or the name with "_1", "_2", ... that no node of the list
    // has as its unique identifier.
    std::string MakeUniqueName(const std::string& name) const;

    Scenegraph::Node& GetRoot() { return m_root; }
    const std::vector<std::unique_ptr<Scenegraph::BaseNode>>& GetNodes() const { return m_nodes; }
    float GetLastKeyTime() const { return m_lastKeyTime; }
    HalvenmarkResource::Object* GetObject() const { return m_object.Get(); }
    // The handler's entry of the built object after Import (one reference,
    // the caller's to give back), else null.
    HalvenmarkResource::Object** GetLoadedObject() const { return m_loadedObject; }

private:
    void ImportNode(const BaseNode& sourceParent, Scenegraph::BaseNode& engineParent,
                    HalvenmarkResource::BaseObjectLoaderHandler& handler);
    Scenegraph::BaseNode* CreateEngineNode(const BaseNode& source, HalvenmarkResource::BaseObjectLoaderHandler& handler,
                                           float sceneScale);
    // Connects every cloner's engine nodes to the effectors it lists.
    void LinkEffectors(const BaseNode& sourceNode);
    void ApplyChannel(Core::Envelope& envelope, const TrackChannel& channel, float factor);
    // The 1-based layer of the record, or 0 with a warning.
    int32_t LayerOf(const PolygonObject* record) const;

    Scenegraph::Node m_root;
    std::vector<std::unique_ptr<Scenegraph::BaseNode>> m_nodes;
    float m_lastKeyTime = 0.0f;
    Core::Ref<HalvenmarkResource::Object> m_object;
    HalvenmarkResource::Object** m_loadedObject = nullptr;

    C4DKit::FileKit& m_kit;
    AlienCounters& m_counters;
    std::unique_ptr<SceneReader> m_reader;
};

} // namespace Halvenmark::HalvenmarkC4D
