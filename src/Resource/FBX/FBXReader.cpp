/*
 * Mirrors an FBX scene as lists of node objects, materials and meshes, then samples the animation
 * into the nodes. Load parses the stream and passes the scene to LoadScene, which runs Walk,
 * CollectGeometry, the choice of rest pose, SampleTakes and the renaming of materials in that
 * order. The order matters because a mesh record looks up its bones among the nodes Walk has
 * stored, and its materials among the records gathered just before it. m_nodes lists parents
 * before children, and both evaluation loops depend on that.
 */
#include "Resource/FBX/FBXReader.h"

#include <algorithm>
#include <cstdio>

#include "Base/LogMessage.h"
#include "Core/File/Stream.h"
#include "Resource/FBX/FbxDocument.h"
#include "Resource/FBX/FbxFileScene.h"

namespace Halvenmark::HalvenmarkFBX {

FBXBaseNode* FBXReader::FindNode(const FbxSourceNode* node) const
{
    if (!node)
        return nullptr;
    for (const std::unique_ptr<FBXBaseNode>& object : m_nodes)
    {
        if (object->m_node == node)
            return object.get();
    }
    return nullptr;
}

FBXMaterialRecord* FBXReader::FindMaterial(const FbxSourceMaterial* material) const
{
    for (const std::unique_ptr<FBXMaterialRecord>& record : m_materials)
    {
        if (record->m_material == material)
            return record.get();
    }
    return nullptr;
}

FBXMeshRecord* FBXReader::FindMesh(const FbxSourceMesh* mesh) const
{
    for (const std::unique_ptr<FBXMeshRecord>& record : m_meshes)
    {
        if (record->m_mesh == mesh)
            return record.get();
    }
    return nullptr;
}

// A node without a supported attribute gets no object and passes its own parent on, so its
// children attach to the nearest mirrored ancestor. For a bone, a group without an attribute and a
// mesh in one chain, the mesh becomes a child of the bone.
void FBXReader::Walk(FBXBaseNode* parent, const FbxSourceNode& node)
{
    std::unique_ptr<FBXBaseNode> object;
    const void* attribute = node.GetAttribute();
    if (attribute)
    {
        switch (node.GetAttributeType())
        {
        case FbxAttributeType::Mesh:
            object = std::make_unique<FBXMeshNode>();
            break;
        case FbxAttributeType::Light:
            object = std::make_unique<FBXLightNode>();
            break;
        case FbxAttributeType::Camera:
        {
            auto camera = std::make_unique<FBXCameraNode>();
            // This Bind takes the camera as well, so the general Bind further down leaves cameras
            // out.
            camera->Bind(&node, node.GetCamera());
            object = std::move(camera);
            break;
        }
        case FbxAttributeType::Skeleton:
            object = std::make_unique<FBXBoneNode>();
            break;
        case FbxAttributeType::Null:
            object = std::make_unique<FBXNullNode>();
            break;
        default:
            break;
        }
    }
    FBXBaseNode* childParent = parent;
    if (object)
    {
        if (object->GetKind() != FBXBaseNode::kCamera)
            object->Bind(&node, attribute);
        object->AttachTo(parent);
        childParent = object.get();
        // Storing the object before the recursion puts parents ahead of their children. The raw
        // parent and child pointers survive growth of the vector, which moves the owning pointers
        // and not the objects.
        m_nodes.push_back(std::move(object));
    }
    for (int32_t i = 0; i < node.GetChildCount(); ++i)
    {
        if (const FbxSourceNode* child = node.GetChild(i))
            Walk(childParent, *child);
    }
}

void FBXReader::CollectGeometry(const FbxSourceNode& node)
{
    for (int32_t i = 0; i < node.GetMaterialCount(); ++i)
    {
        const FbxSourceMaterial* material = node.GetMaterial(i);
        // Materials are told apart by source pointer, so two with the same name still get a record
        // each.
        if (!material || FindMaterial(material))
            continue;
        auto record = std::make_unique<FBXMaterialRecord>();
        record->Read(*material);
        m_materials.push_back(std::move(record));
    }
    const FbxSourceMesh* mesh = node.GetMesh();
    if (node.GetAttributeType() == FbxAttributeType::Mesh && mesh)
    {
        // A mesh shared by several nodes is built once, with the materials of the first node
        // reached; later nodes point to the same record.
        FBXMeshRecord* record = FindMesh(mesh);
        if (!record)
        {
            auto built = std::make_unique<FBXMeshRecord>();
            built->Build(*this, node, *mesh);
            record = built.get();
            m_meshes.push_back(std::move(built));
        }
        FBXBaseNode* object = FindNode(&node);
        if (object && object->GetKind() == FBXBaseNode::kMesh)
            static_cast<FBXMeshNode*>(object)->m_meshRecord = record;
    }
    for (int32_t i = 0; i < node.GetChildCount(); ++i)
    {
        if (const FbxSourceNode* child = node.GetChild(i))
            CollectGeometry(*child);
    }
}

void FBXReader::SampleTakes(FbxSourceScene& scene, const FbxSourcePose* restPose)
{
    for (const std::string& name : scene.GetAnimationStackNames())
    {
        // Sample is not told which stack to use, so the stack must be made current first. A stack
        // skipped here or below takes no number, which keeps take numbers equal to indices into
        // m_takeNames.
        if (!scene.SetCurrentAnimationStack(name))
            continue;
        FbxTime start = 0;
        FbxTime stop = 0;
        if (!scene.GetTakeTimeSpan(name, start, stop))
            continue;
        const FbxTime step = scene.GetFrameDuration();
        m_frameRate = scene.GetFrameRate();
        const int32_t takeNumber = static_cast<int32_t>(m_takeNames.size());
        FbxTime t = start;
        // A time mode without a frame length samples the start only.
        if (step > 0)
        {
            int32_t frame = 0;
            // The stop time itself is not sampled. With start 0, step 10 and stop 25 the frames
            // lie at 0, 10 and 20, and t leaves the loop at 30, the time that then counts towards
            // m_endTime.
            for (; t < stop; t += step, ++frame)
            {
                for (const std::unique_ptr<FBXBaseNode>& node : m_nodes)
                    node->Sample(frame, t, restPose, nullptr, takeNumber);
            }
        }
        m_endTime = std::max(m_endTime, FbxTimeToSeconds(t));
        m_takeNames.push_back(name);
    }
}

// Compares each name with the earlier ones only, which by then are final. The names a, a, a_0
// become a, a_0, a_0_0: the second takes the first free suffix, and the third then clashes with
// it.
void FBXReader::MakeMaterialNamesUnique()
{
    for (size_t i = 1; i < m_materials.size(); ++i)
    {
        auto takenBefore = [&](const std::string& name) {
            for (size_t j = 0; j < i; ++j)
            {
                if (m_materials[j]->m_name == name)
                    return true;
            }
            return false;
        };
        if (!takenBefore(m_materials[i]->m_name))
            continue;
        for (int32_t counter = 0;; ++counter)
        {
            char suffix[16];
            std::snprintf(suffix, sizeof(suffix), "_%d", counter);
            const std::string candidate = m_materials[i]->m_name + suffix;
            if (!takenBefore(candidate))
            {
                m_materials[i]->m_name = candidate;
                break;
            }
        }
    }
}

bool FBXReader::Load(const std::string& /*fileName*/, Core::Stream& stream, bool triangulate)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(stream.GetSize()));
    // The buffer shrinks to the bytes really read, so the parsers do not see an unread tail.
    if (!bytes.empty())
        bytes.resize(static_cast<size_t>(stream.Read(bytes.data(), bytes.size())));
    FbxDocument document;
    std::string error;
    // The && binds tighter than the ?:, so the version test applies to text files only.
    const bool read = IsFbxBinary(bytes.data(), bytes.size())
                          ? ReadFbxBinary(bytes.data(), bytes.size(), document, error)
                          : ReadFbxAscii(bytes.data(), bytes.size(), document, error) && document.m_version >= 7000;
    if (!read)
    {
        HM_WARNING() << "Unable to open FBX File";
        return false;
    }
    // Move-assigning an empty vector gives the memory back, which clear() would not promise.
    // Nothing after this may point into the file's bytes.
    bytes = std::vector<uint8_t>();
    HM_INFO() << "Importing FBX File..";
    FbxFileScene scene(document, triangulate);
    return LoadScene(scene);
}

bool FBXReader::LoadScene(FbxSourceScene& scene)
{
    const FbxSourceNode* root = scene.GetRootNode();
    // A scene without a root still counts as loaded and leaves the lists empty.
    if (root)
    {
        Walk(&m_root, *root);
        CollectGeometry(*root);
        // The first pose that is not a bind pose holds the rest transforms.
        const FbxSourcePose* restPose = nullptr;
        for (int32_t i = 0; i < scene.GetPoseCount() && !restPose; ++i)
        {
            const FbxSourcePose* pose = scene.GetPose(i);
            if (pose && !pose->IsBindPose())
                restPose = pose;
        }
        // Every node starts from its transform at time 0, parents before
        // children, so that a file without takes still places its nodes.
        for (const std::unique_ptr<FBXBaseNode>& node : m_nodes)
            node->EvaluateTransform(0, restPose, nullptr);
        SampleTakes(scene, restPose);
    }
    MakeMaterialNamesUnique();
    return true;
}

} // namespace Halvenmark::HalvenmarkFBX
