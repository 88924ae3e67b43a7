/*
 * Builds one object and a set of engine nodes from an imported scene file, with the small steps
 * used on the way. BuildObject runs MakeObject, the caller's build and EnterObject in that order,
 * so the handler's cache is given the object only once it has been filled. Nodes go through
 * AddEngineNode to Adopt, which moves ownership into m_nodes and links the node under its parent.
 * The functions in ImportedNodeTree keep no state of their own and work on what they are passed.
 */
#include "Resource/ImportedNodeTree.h"

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "D3D11/Texture.h"
#include "Resource/ImportPolygonFill.h"
#include "Resource/Material.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SubMaterial.h"
#include "Resource/ObjectNode.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/TransformChannel.h"

namespace Halvenmark::HalvenmarkResource {

ImportedSceneNodes::ImportedSceneNodes() = default;

// Members are destroyed in reverse order of declaration: the nodes in m_nodes first, then m_root,
// and the reference in m_object last.
ImportedSceneNodes::~ImportedSceneNodes() = default;

bool ImportedSceneNodes::MakeObject(BaseObjectLoaderHandler& handler, const std::string& fileName)
{
    m_object = Core::MakeRefAdopted(handler.CreateObject());
    if (m_object)
        m_object->m_name = fileName;
    return static_cast<bool>(m_object);
}

bool ImportedSceneNodes::EnterObject(BaseObjectLoaderHandler& handler, const std::string& fileName)
{
    // On failure m_object keeps the built object while m_objectEntry is null, so a non-null
    // GetObject does not prove that BuildObject succeeded.
    m_objectEntry = handler.AddLoadedObject(m_object.Get(), fileName);
    return m_objectEntry != nullptr;
}

Scenegraph::Node* ImportedSceneNodes::AddEngineNode(std::unique_ptr<Scenegraph::BaseNode> node,
                                                    Scenegraph::BaseNode& parent, const std::string& name,
                                                    const std::string& importId, const char* reportSource)
{
    // Null comes back for an empty pointer and also for a node that is not a Scenegraph::Node,
    // which Adopt destroys.
    Scenegraph::Node* added = ImportedNodeTree::Adopt(m_nodes, std::move(node), parent);
    if (!added)
    {
        Core::LogMessage(Core::Assert, reportSource, __LINE__, "newNode").Stream() << "";
        return nullptr;
    }
    added->SetName(name.c_str());
    added->m_importId = importId;
    added->m_importName = name;
    added->m_importedNode = 1;
    return added;
}

namespace ImportedNodeTree {

void AddTransformChannel(Scenegraph::Node& node, int32_t identifier, const std::vector<Core::Matrix>& matrices,
                         float sceneScale, float keyRate)
{
    // Leaving before the channel is asked for means an empty list creates none; front() below also
    // needs at least one key.
    if (matrices.empty())
        return;
    Scenegraph::TransformChannel* channel = node.GetOrCreateTransformChannel(identifier);
    if (!channel)
        return;
    channel->m_keys = matrices;
    // Only positions scale with the scene; rotations and sizes stay.
    for (Core::Matrix& key : channel->m_keys)
        for (int32_t c = 0; c < 3; ++c)
            key.m[3][c] *= sceneScale;
    // Taken after the scaling loop so that the base and the first key agree: with a scale of 0.01,
    // a translation of 200 is 2 in both.
    channel->m_base = channel->m_keys.front();
    channel->m_current = channel->m_base;
    channel->m_identifier = identifier;
    channel->m_rate = keyRate;
    node.m_useTransformChannels = 1;
}

ObjectNode* CreateLayerNode(BaseObjectLoaderHandler& handler, BaseObjectLoaderHandler::ObjectHandle entry,
                            int32_t layerIndex, Scenegraph::Node& skeletonRoot)
{
    ObjectNode* node = handler.CreateObjectNode();
    if (!node)
        return nullptr;
    node->m_skeletonRootOverride = &skeletonRoot;
    node->SetObject(entry);
    node->RebuildMaterialOverlays();
    node->SetLayerIndex(layerIndex);
    node->RebuildMaterialOverlays();
    return node;
}

void ReportLayerNotFound(const char* reportSource)
{
    Core::LogMessage(Core::Warning, reportSource, __LINE__, "").Stream() << "Object layer not found";
}

Scenegraph::Node* Adopt(std::vector<std::unique_ptr<Scenegraph::BaseNode>>& owned,
                        std::unique_ptr<Scenegraph::BaseNode> node, Scenegraph::BaseNode& parent)
{
    auto* transformable = dynamic_cast<Scenegraph::Node*>(node.get());
    if (!transformable)
        return nullptr;
    parent.AddChild(transformable);
    owned.push_back(std::move(node));
    return transformable;
}

const ObjectImportProperties* RequireImportProperties(const BaseObjectLoaderHandler& handler,
                                                      const char* reportSource)
{
    const ObjectImportProperties* properties = handler.GetImportProperties();
    if (!properties)
        Core::LogMessage(Core::Assert, reportSource, __LINE__, "importProperties").Stream()
            << "Error: import properties must be supplied.";
    return properties;
}

Object* ObjectOfLayer(ObjectLayer& layer, const char* reportSource)
{
    if (!layer.m_object)
        Core::LogMessage(Core::Assert, reportSource, __LINE__,
                         "pObjectLayer != 0 && pObjectLayer->GetParentObject() != 0")
                .Stream()
            << "";
    return layer.m_object;
}

// The loop does not stop at a match, so the last one wins: for materials named a, b, a the name a
// gives 2. An answer of 0 can be a real match or the fallback.
int32_t MaterialIndexNamed(const Object& object, const std::string* name)
{
    int32_t found = -1;
    for (int32_t j = 0; name && j < object.GetNumMaterials(); ++j)
    {
        const SubMaterial* first = object.GetMaterial(j)->GetSubMaterial(0);
        if (first && first->GetName() == *name)
            found = j;
    }
    return found < 0 ? 0 : found;
}

void AddUsedSubMaterials(ObjectLayer& layer, Object& object, const std::vector<bool>& used)
{
    for (size_t j = 0; j < used.size(); ++j)
    {
        if (!used[j])
            continue;
        Material* material = object.GetMaterial(static_cast<int32_t>(j));
        HM_ASSERT(material != 0) << "";
        if (material && material->GetSubMaterial(0))
            layer.AddSubMaterial(material->GetSubMaterial(0));
    }
}

void AddFace(CornerFaceSource& faces, Object& object, uint32_t cornerCount, uint32_t polygonNumber,
             int32_t materialIndex)
{
    CornerFaceSource::Face& face = faces.faces.emplace_back();
    face.cornerCount = cornerCount;
    // The face's corners must be appended after this call and before the next one: with 4 corners
    // in the list this face starts at 4, and after its 3 corners the next starts at 7.
    face.firstCorner = static_cast<uint32_t>(faces.corners.size());
    face.polygonNumber = polygonNumber;
    face.subMaterialIndex = materialIndex;
    face.material = materialIndex < object.GetNumMaterials() ? object.GetMaterial(materialIndex) : nullptr;
}

Core::Vector3 FaceNormal(const Core::Vector3& p0, const Core::Vector3& p1, const Core::Vector3& p2)
{
    Core::Vector3 e1 = p1 - p0;
    Core::Vector3 e2 = p2 - p0;
    // With unit edges the length of the cross product depends on the angle alone, not on the
    // triangle's size. Corners (0,0,0), (2,0,0), (0,3,0) give the normal (0,0,1); swapping p1 and
    // p2 flips it.
    e1.Normalise();
    e2.Normalise();
    Core::Vector3 n = Core::Vector3Cross(e1, e2);
    n.Normalise();
    return n;
}

// The slot takes over the caller's reference without adding one. Putting in the texture it already
// holds still drops a reference, so the caller must bring one even then.
void ReplaceSurfaceTexture(SurfaceProperties& surface, int32_t slot, D3D11::Texture* texture)
{
    // The holder gives the old reference back when it goes.
    const Core::Ref<D3D11::Texture> given = Core::MakeRefAdopted(surface.m_textures[slot].m_texture);
    surface.m_textures[slot].m_texture = texture;
}

} // namespace ImportedNodeTree

} // namespace Halvenmark::HalvenmarkResource
