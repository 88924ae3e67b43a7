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
    int32_t GetPoseCount() const override { return static_cast<int32_t>(m_poses.size()); }
    const FbxSourcePose* GetPose(int32_t index) const override;
    std::vector<std::string> GetAnimationStackNames() const override;
    bool SetCurrentAnimationStack(const std::string& name) override;
    bool GetTakeTimeSpan(const std::string& name, FbxTime& start, FbxTime& stop) const override;

    class Node;
    class Mesh;
    class Material;
    class Pose;
    class Camera;
    struct Curve;
    struct LayeredCurve;
    // The Definitions templates' Properties70, by type and "type/template".
    using Templates = std::map<std::string, const FbxRecord*>;
    struct Stack
    {
        std::string name;
        FbxTime start = 0;
        FbxTime stop = 0;
    };

private:
    // The models cameras look at.
    void ReadCameraTargets(const FbxDocument& document, const std::map<int64_t, Node*>& models,
                           const std::map<int64_t, Camera*>& cameras);
    // Curves of model transforms and of camera properties, per take.
    void ReadAnimation(const FbxDocument& document, const Templates& templates,
                       const std::map<int64_t, Node*>& models, const std::map<int64_t, Camera*>& cameras);
    void ReadPoses(const FbxDocument& document, const std::map<int64_t, Node*>& models);
    // File textures and layered textures, connected to material properties.
    void ReadTextures(const FbxDocument& document, const Templates& templates,
                      const std::map<int64_t, Material*>& materials);
    // Blend-shape deformers of geometry, their channels and each channel's
    // first target shape.
    void ReadBlendShapes(const FbxDocument& document, const std::map<int64_t, Mesh*>& meshes);
    void ReadSkins(const FbxDocument& document, const std::map<int64_t, Node*>& models,
                   const std::map<int64_t, Mesh*>& meshes);

    std::vector<std::unique_ptr<Node>> m_nodes;
    std::vector<std::unique_ptr<Mesh>> m_meshes;
    std::vector<std::unique_ptr<Material>> m_materials;
    std::vector<std::unique_ptr<Pose>> m_poses;
    std::vector<std::unique_ptr<Camera>> m_cameras;
    double m_frameRate = 24.0;
    std::vector<Stack> m_stacks;
    std::vector<std::unique_ptr<Curve>> m_animationCurves;
    int32_t m_currentStack = -1;
};

} // namespace Halvenmark::HalvenmarkFBX
