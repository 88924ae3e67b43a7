#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Resource/FBX/FbxDocument.h"
#include "Resource/FBX/FbxSource.h"

namespace Halvenmark::HalvenmarkFBX {

// The scene of one read FBX file, answering the import's questions from the
// file's objects and connections: models with their local transforms,
// node attributes, polygon geometry with its layer elements, and surface
// materials with their colours.
class FbxFileScene : public FbxSourceScene
{
public:
    // Builds the scene from a document; triangulate fans every polygon.
    FbxFileScene(const FbxDocument& document, bool triangulate);
    ~FbxFileScene() override;

    const FbxSourceNode* GetRootNode() const override;
    FbxTime GetFrameDuration() const override;
    double GetFrameRate() const override { return m_frameRate; }
    int32_t GetPoseCount() const override { return 0; }
    const FbxSourcePose* GetPose(int32_t) const override { return nullptr; }
    std::vector<std::string> GetAnimationStackNames() const override { return {}; }
    bool SetCurrentAnimationStack(const std::string&) override { return false; }
    bool GetTakeTimeSpan(const std::string&, FbxTime&, FbxTime&) const override { return false; }

    class Node;
    class Mesh;
    class Material;

private:
    std::vector<std::unique_ptr<Node>> m_nodes;
    std::vector<std::unique_ptr<Mesh>> m_meshes;
    std::vector<std::unique_ptr<Material>> m_materials;
    double m_frameRate = 24.0;
};

} // namespace Halvenmark::HalvenmarkFBX
