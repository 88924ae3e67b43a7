#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Resource/FBX/FBXNodes.h"
#include "Resource/FBX/FBXRecords.h"
#include "Resource/FBX/FbxSource.h"

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::HalvenmarkFBX {

// Turns one FBX scene into plain data that outlives it: node objects sampled
// at every frame of every take, one material record per distinct material,
// one mesh record per distinct mesh, and the take names with the frame rate
// and the end time.
class FBXReader
{
public:
    FBXReader() = default;
    FBXReader(const FBXReader&) = delete;
    FBXReader& operator=(const FBXReader&) = delete;

    // Reads the whole stream into memory and loads the file's scene. The
    // file name's extension does not choose the reader: every file is read
    // as binary FBX. False, with "Unable to open FBX File", for a file that
    // does not read.
    bool Load(const std::string& fileName, Core::Stream& stream, bool triangulate);

    // Walks the scene's tree, collects its geometry and samples its takes.
    // The scene may be destroyed afterwards; its handles kept in the node
    // objects and records are not used again.
    bool LoadScene(FbxSourceScene& scene);

    // The first node object that mirrors the node; null when none.
    FBXBaseNode* FindNode(const FbxSourceNode* node) const;
    FBXMaterialRecord* FindMaterial(const FbxSourceMaterial* material) const;
    FBXMeshRecord* FindMesh(const FbxSourceMesh* mesh) const;

    std::vector<std::unique_ptr<FBXMaterialRecord>> m_materials;
    std::vector<std::unique_ptr<FBXMeshRecord>> m_meshes;
    std::vector<std::unique_ptr<FBXBaseNode>> m_nodes;
    std::vector<std::string> m_takeNames;
    FBXNullNode m_root;
    double m_frameRate = 25.0;
    double m_endTime = 0.0;

private:
    void Walk(FBXBaseNode* parent, const FbxSourceNode& node);
    void CollectGeometry(const FbxSourceNode& node);
    void SampleTakes(FbxSourceScene& scene, const FbxSourcePose* restPose);
    void MakeMaterialNamesUnique();
};

} // namespace Halvenmark::HalvenmarkFBX
