#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/SurfaceProperties.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::D3D11 {
class Texture;
}
namespace Halvenmark::Scenegraph {
class BaseNode;
class Node;
}

namespace Halvenmark::HalvenmarkResource {

class Object;
class ObjectLayer;
struct CornerFaceSource;
class ObjectNode;
struct ObjectImportProperties;

// What a scene file's import owns: the object it built (with its entry in
// the handler's cache) and the engine nodes under its root.
class ImportedSceneNodes
{
public:
    ImportedSceneNodes();
    ~ImportedSceneNodes();
    ImportedSceneNodes(const ImportedSceneNodes&) = delete;
    ImportedSceneNodes& operator=(const ImportedSceneNodes&) = delete;

    Scenegraph::Node& GetRoot() { return m_root; }
    const std::vector<std::unique_ptr<Scenegraph::BaseNode>>& GetNodes() const { return m_nodes; }
    Object* GetObject() const { return m_object.Get(); }
    BaseObjectLoaderHandler::ObjectHandle GetObjectEntry() const { return m_objectEntry; }

protected:
    // A new object of the handler named after the file, filled by `build`
    // and entered in the handler's cache; false when either step fails.
    template <typename Build>
    bool BuildObject(BaseObjectLoaderHandler& handler, const std::string& fileName, Build build);
    // Takes the engine node under the parent with the node object's name
    // and identifier; null, reporting "newNode", when none was made.
    Scenegraph::Node* AddEngineNode(std::unique_ptr<Scenegraph::BaseNode> node, Scenegraph::BaseNode& parent,
                                    const std::string& name, const std::string& importId, const char* reportSource);

    Core::Ref<Object> m_object;
    BaseObjectLoaderHandler::ObjectHandle m_objectEntry = nullptr;
    Scenegraph::Node m_root;
    std::vector<std::unique_ptr<Scenegraph::BaseNode>> m_nodes;

private:
    bool MakeObject(BaseObjectLoaderHandler& handler, const std::string& fileName);
    bool EnterObject(BaseObjectLoaderHandler& handler, const std::string& fileName);
};

template <typename Build>
bool ImportedSceneNodes::BuildObject(BaseObjectLoaderHandler& handler, const std::string& fileName, Build build)
{
    return MakeObject(handler, fileName) && build(*m_object) && EnterObject(handler, fileName);
}

// The steps the FBX and Alembic scene imports share when they turn their
// node objects into engine nodes under a file's root.
namespace ImportedNodeTree {

// Gives the node transform channel `identifier` made of the matrices, each
// translation times the scale: the first matrix is the base, the rest play
// at `keyRate` keys a second, and the node plays its channels from then on.
// Nothing for an empty list.
void AddTransformChannel(Scenegraph::Node& node, int32_t identifier, const std::vector<Core::Matrix>& matrices,
                         float sceneScale, float keyRate);

// An object node of the handler showing layer `layerIndex` (1-based; 0 for
// none) of the entry's object, its material overlays rebuilt around the
// layer change and its bones looked for under `skeletonRoot`. Null when the
// handler makes none.
ObjectNode* CreateLayerNode(BaseObjectLoaderHandler& handler, BaseObjectLoaderHandler::ObjectHandle entry,
                            int32_t layerIndex, Scenegraph::Node& skeletonRoot);

// The 1-based layer number of the record in the list (the later position
// when it is listed twice), or 0 with "Object layer not found" reported
// under `reportSource`.
template <typename Record>
int32_t LayerNumberOf(const std::vector<std::unique_ptr<Record>>& records, const Record* record,
                      const char* reportSource);
void ReportLayerNotFound(const char* reportSource);

// Hands the node to the list that owns it and joins it to the parent, once.
Scenegraph::Node* Adopt(std::vector<std::unique_ptr<Scenegraph::BaseNode>>& owned,
                        std::unique_ptr<Scenegraph::BaseNode> node, Scenegraph::BaseNode& parent);

// The handler's import options; without them "Error: import properties
// must be supplied." is reported under `reportSource` and null answered.
const ObjectImportProperties* RequireImportProperties(const BaseObjectLoaderHandler& handler,
                                                      const char* reportSource);
// The layer's object, or null with the missing-object assertion reported.
Object* ObjectOfLayer(ObjectLayer& layer, const char* reportSource);
// The index of the object's last material whose first sub-material has the
// name; 0 when none has it or there is no name.
int32_t MaterialIndexNamed(const Object& object, const std::string* name);
// Adds the first sub-material of every material the polygons used, in
// material order.
void AddUsedSubMaterials(ObjectLayer& layer, Object& object, const std::vector<bool>& used);

// Appends a face of the corners still to come, with the object's material
// of the index (none past the object's materials).
void AddFace(CornerFaceSource& faces, Object& object, uint32_t cornerCount, uint32_t polygonNumber,
             int32_t materialIndex);

// The normalised e1 x e2 of the normalised edges e1 = p1 - p0 and
// e2 = p2 - p0; a zero length skips its normalisation.
Core::Vector3 FaceNormal(const Core::Vector3& p0, const Core::Vector3& p1, const Core::Vector3& p2);

// Puts the texture (one reference, or null) into the surface's slot and
// gives back the reference the slot held.
void ReplaceSurfaceTexture(SurfaceProperties& surface, int32_t slot, D3D11::Texture* texture);

template <typename Record>
int32_t LayerNumberOf(const std::vector<std::unique_ptr<Record>>& records, const Record* record,
                      const char* reportSource)
{
    int32_t layer = 0;
    for (size_t i = 0; record && i < records.size(); ++i)
        if (records[i].get() == record)
            layer = static_cast<int32_t>(i) + 1;
    if (layer == 0)
        ReportLayerNotFound(reportSource);
    return layer;
}

} // namespace ImportedNodeTree

} // namespace Halvenmark::HalvenmarkResource
