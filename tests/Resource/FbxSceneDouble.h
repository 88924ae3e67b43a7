/*
 * Stands in for the source side of the FBX import with plain data that a test fills in directly.
 * The scene owns its nodes and poses; nodes refer to parents, children, materials, meshes and
 * cameras by raw pointers, so whatever a test hangs on a node must outlive its use. Control runs
 * from the scene to its nodes: selecting an animation stack stores its name in the scene, and a
 * node reads that name back when it evaluates its transform. Index getters do no range check, so
 * callers must stay within the matching counts.
 */
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Resource/FBX/FbxSource.h"

namespace Halvenmark::HalvenmarkFBX::Test {

// A scene in memory that answers the import's questions: nodes with a local
// transform that may follow the current take, cameras, poses and takes.
class SceneDouble;

class CameraDouble : public FbxSourceCamera
{
public:
    FbxApertureMode GetApertureMode() const override { return m_mode; }
    double GetProperty(const char* name) const override
    {
        // A property that was never set reads as 0, so a test has to set those whose zero would
        // matter, such as a divisor.
        auto it = m_properties.find(name);
        return it == m_properties.end() ? 0.0 : it->second;
    }
    double EvaluateProperty(const char* name, FbxTime time) const override
    {
        // Animated values win over the fixed ones. A property without a function falls back to
        // GetProperty and is then constant over time.
        auto it = m_animated.find(name);
        return it == m_animated.end() ? GetProperty(name) : it->second(time);
    }
    // Over a film m_filmWidth millimetres wide.
    double ComputeFieldOfView(double focalLength) const override
    {
        // The angle is in degrees and the focal length in millimetres, like the film width. With
        // 36 mm of film and a focal length of 18 it is 2 * atan(1) = 90 degrees.
        return 2.0 * std::atan(m_filmWidth / (2.0 * focalLength)) * 180.0 / 3.14159265358979323846;
    }
    FbxVector3 EvaluatePosition(FbxTime) const override { return m_position; }
    FbxVector3 EvaluateLookAt(FbxTime) const override { return m_lookAt; }
    // The up direction is fixed and ignores position and look-at, so a camera looking straight
    // along y would have an up vector parallel to its view.
    FbxVector3 EvaluateUpDirection(const FbxVector3&, const FbxVector3&) const override { return {0, 1, 0}; }

    FbxApertureMode m_mode = FbxApertureMode::Vertical;
    std::map<std::string, double> m_properties;
    std::map<std::string, std::function<double(FbxTime)>> m_animated;
    double m_filmWidth = 36.0;
    FbxVector3 m_position;
    FbxVector3 m_lookAt{0, 0, 1};
};

class MaterialDouble : public FbxSourceMaterial
{
public:
    explicit MaterialDouble(std::string name = "Material") : m_name(std::move(name)) {}

    const std::string& GetName() const override { return m_name; }
    bool GetColourProperty(const char* name, double rgb[3]) const override
    {
        auto it = m_colours.find(name);
        // On a missing property rgb is left untouched, so the caller must test the result or fill
        // in its own default beforehand.
        if (it == m_colours.end())
            return false;
        for (int i = 0; i < 3; ++i)
            rgb[i] = it->second[i];
        return true;
    }
    bool GetDoubleProperty(const char* name, double& value) const override
    {
        auto it = m_doubles.find(name);
        if (it == m_doubles.end())
            return false;
        value = it->second;
        return true;
    }
    std::vector<FbxSourceTexture> GetFileTextures(const char* property) const override
    {
        auto it = m_files.find(property);
        return it == m_files.end() ? std::vector<FbxSourceTexture>() : it->second;
    }
    std::vector<std::vector<FbxSourceTexture>> GetLayeredTextures(const char* property) const override
    {
        auto it = m_layers.find(property);
        // The outer vector has one entry per layered texture, the inner one the textures inside
        // it. An inner vector may be empty.
        return it == m_layers.end() ? std::vector<std::vector<FbxSourceTexture>>() : it->second;
    }

    std::string m_name;
    std::map<std::string, std::array<double, 3>> m_colours;
    std::map<std::string, double> m_doubles;
    std::map<std::string, std::vector<FbxSourceTexture>> m_files;
    std::map<std::string, std::vector<std::vector<FbxSourceTexture>>> m_layers;
};

// A mesh of polygons over control points; normals are (0, 0, 1) and every UV
// set maps corner c to m_uvs[set][c] (unmapped past its end).
class MeshDouble : public FbxSourceMesh
{
public:
    const std::string& GetName() const override { return m_name; }
    int32_t GetControlPointCount() const override { return static_cast<int32_t>(m_points.size()); }
    // The index is not checked, while m_polygons may hold point numbers outside the mesh to test
    // just that. A reader must compare a polygon vertex with the point count before it asks for
    // the point.
    FbxVector3 GetControlPoint(int32_t index) const override { return m_points[index]; }
    int32_t GetPolygonCount() const override { return static_cast<int32_t>(m_polygons.size()); }
    int32_t GetPolygonSize(int32_t polygon) const override
    {
        return static_cast<int32_t>(m_polygons[polygon].size());
    }
    int32_t GetPolygonVertex(int32_t polygon, int32_t corner) const override { return m_polygons[polygon][corner]; }
    FbxVector3 GetPolygonVertexNormal(int32_t, int32_t) const override { return {0, 0, 1}; }
    std::vector<std::string> GetUVSetNames() const override
    {
        std::vector<std::string> names;
        // Names come in the order of m_uvs, and a set without any values is listed too.
        for (const auto& set : m_uvs)
            names.push_back(set.first);
        return names;
    }
    bool GetPolygonVertexUV(int32_t polygon, int32_t corner, const std::string& set, double uv[2]) const override
    {
        // UVs are stored by running corner number, so the sizes of the earlier polygons are added
        // up first. Corner 2 of polygon 1, after a quad, is number 4 + 2 = 6.
        size_t number = 0;
        for (int32_t p = 0; p < polygon; ++p)
            number += m_polygons[p].size();
        number += static_cast<size_t>(corner);
        for (const auto& entry : m_uvs)
        {
            // A set that is too short counts as unmapped for this corner: the loop runs on, finds
            // no other match and the method returns false with uv unchanged.
            if (entry.first == set && number < entry.second.size())
            {
                uv[0] = entry.second[number][0];
                uv[1] = entry.second[number][1];
                return true;
            }
        }
        return false;
    }
    const std::vector<FbxColourElement>& GetColourElements() const override { return m_colours; }
    const FbxMaterialElement* GetMaterialElement() const override
    {
        // Null stands for a mesh without a material element; filling in m_materialElement has no
        // effect until the flag is set as well.
        return m_hasMaterialElement ? &m_materialElement : nullptr;
    }
    const std::vector<FbxSourceBlendShape>& GetBlendShapes() const override { return m_blendShapes; }
    const std::vector<FbxSourceCluster>& GetSkinClusters() const override { return m_clusters; }

    std::string m_name = "mesh";
    std::vector<FbxVector3> m_points;
    std::vector<std::vector<int32_t>> m_polygons;
    std::vector<std::pair<std::string, std::vector<std::array<double, 2>>>> m_uvs;
    std::vector<FbxColourElement> m_colours;
    bool m_hasMaterialElement = false;
    FbxMaterialElement m_materialElement;
    std::vector<FbxSourceBlendShape> m_blendShapes;
    std::vector<FbxSourceCluster> m_clusters;
};

class NodeDouble : public FbxSourceNode
{
public:
    using LocalFunction = std::function<FbxAffine(const std::string& take, FbxTime time)>;

    const std::string& GetName() const override { return m_name; }
    FbxAttributeType GetAttributeType() const override { return m_type; }
    const void* GetAttribute() const override { return m_attribute; }
    const FbxSourceCamera* GetCamera() const override { return m_camera; }
    const FbxSourceMesh* GetMesh() const override { return m_mesh; }
    const FbxSourceNode* GetParent() const override { return m_parent; }
    int32_t GetChildCount() const override { return static_cast<int32_t>(m_children.size()); }
    const FbxSourceNode* GetChild(int32_t index) const override { return m_children[index]; }
    int32_t GetMaterialCount() const override { return static_cast<int32_t>(m_materials.size()); }
    const FbxSourceMaterial* GetMaterial(int32_t index) const override { return m_materials[index]; }
    FbxAffine EvaluateGlobalTransform(FbxTime time) const override;

    // Nothing pointed to here is owned by the node. The scene's Add fills in name, type,
    // attribute, parent, scene and transform function; mesh, camera and materials are left to the
    // test.
    std::string m_name;
    FbxAttributeType m_type = FbxAttributeType::Unknown;
    const void* m_attribute = nullptr;
    const FbxSourceCamera* m_camera = nullptr;
    const FbxSourceMesh* m_mesh = nullptr;
    NodeDouble* m_parent = nullptr;
    std::vector<NodeDouble*> m_children;
    std::vector<const FbxSourceMaterial*> m_materials;
    // Takes the current take's name and the time and returns the transform relative to the parent.
    // It must be set before evaluation, because calling an empty std::function throws.
    LocalFunction m_local;
    const SceneDouble* m_scene = nullptr;
};

class PoseDouble : public FbxSourcePose
{
public:
    bool IsBindPose() const override { return m_bindPose; }
    int32_t Find(const FbxSourceNode* node) const override
    {
        // The first entry for a node wins, and -1 means the pose doesn't hold it. The result has
        // to be checked before it goes to GetMatrix or IsLocalMatrix, which index without a test.
        for (size_t i = 0; i < m_entries.size(); ++i)
        {
            if (m_entries[i].node == node)
                return static_cast<int32_t>(i);
        }
        return -1;
    }
    FbxAffine GetMatrix(int32_t index) const override { return m_entries[index].matrix; }
    bool IsLocalMatrix(int32_t index) const override { return m_entries[index].local; }

    struct Entry
    {
        const FbxSourceNode* node;
        FbxAffine matrix;
        // Tells whether the matrix is relative to the parent or global. For nodes directly under
        // the untransformed root both mean the same.
        bool local;
    };
    bool m_bindPose = false;
    std::vector<Entry> m_entries;
};

class SceneDouble : public FbxSourceScene
{
public:
    // m_root is still null while Add runs here, so the root itself ends up without a parent. From
    // then on a null parent means the root.
    SceneDouble() { m_root = Add("RootNode", FbxAttributeType::Unknown, nullptr); }

    // A node under parent (the root when null) with a fixed local transform.
    NodeDouble* Add(const std::string& name, FbxAttributeType type, NodeDouble* parent,
                    const FbxAffine& local = FbxAffine())
    {
        // The nodes are held by unique_ptr, so the pointers handed out stay valid when the vector
        // grows.
        m_nodes.push_back(std::make_unique<NodeDouble>());
        NodeDouble* node = m_nodes.back().get();
        node->m_name = name;
        node->m_type = type;
        // The node's own address serves as a distinct non-null attribute. Tests that want two
        // nodes to share an attribute overwrite it.
        node->m_attribute = type == FbxAttributeType::Unknown ? nullptr : node;
        // The node points back at this scene, so the scene must stay at its address while its
        // nodes are in use.
        node->m_scene = this;
        // Captured by value, because the parameter may refer to a temporary that is gone after Add
        // returns. A test can replace the function to animate the node.
        node->m_local = [local](const std::string&, FbxTime) { return local; };
        if (parent || m_root)
        {
            node->m_parent = parent ? parent : m_root;
            node->m_parent->m_children.push_back(node);
        }
        return node;
    }

    // A take of whole frames at the scene's rate.
    void AddTake(const std::string& name, int32_t startFrame, int32_t stopFrame)
    {
        // Frames are turned into ticks right here, so a change of m_frameRate has to come before
        // the first take. Frames 0 to 10 at rate 24 span ten frame durations.
        m_takes.push_back({name, {startFrame * GetFrameDuration(), stopFrame * GetFrameDuration()}});
    }

    const FbxSourceNode* GetRootNode() const override { return m_root; }
    // An integer division: the rate must not be zero, and a remainder would be dropped.
    FbxTime GetFrameDuration() const override { return kFbxTicksPerSecond / static_cast<FbxTime>(m_frameRate); }
    double GetFrameRate() const override { return m_frameRate; }
    int32_t GetPoseCount() const override { return static_cast<int32_t>(m_poses.size()); }
    const FbxSourcePose* GetPose(int32_t index) const override { return m_poses[index].get(); }
    std::vector<std::string> GetAnimationStackNames() const override
    {
        std::vector<std::string> names;
        for (const auto& take : m_takes)
            names.push_back(take.first);
        // Stacks without takes come after the real ones. They can be made current, but
        // GetTakeTimeSpan returns false for them.
        for (const std::string& name : m_stacksWithoutTakes)
            names.push_back(name);
        return names;
    }
    bool SetCurrentAnimationStack(const std::string& name) override
    {
        for (const std::string& names : GetAnimationStackNames())
        {
            if (names == name)
            {
                // Changes what later transform evaluations return for nodes whose function looks
                // at the take. An unknown name leaves the current stack as it was.
                m_current = name;
                return true;
            }
        }
        return false;
    }
    bool GetTakeTimeSpan(const std::string& name, FbxTime& start, FbxTime& stop) const override
    {
        for (const auto& take : m_takes)
        {
            if (take.first == name)
            {
                start = take.second.first;
                stop = take.second.second;
                return true;
            }
        }
        // start and stop keep the caller's values when the take is unknown.
        return false;
    }

    NodeDouble* m_root = nullptr;
    std::vector<std::unique_ptr<NodeDouble>> m_nodes;
    std::vector<std::unique_ptr<PoseDouble>> m_poses;
    std::vector<std::pair<std::string, std::pair<FbxTime, FbxTime>>> m_takes;
    std::vector<std::string> m_stacksWithoutTakes;
    std::string m_current;
    int32_t m_frameRate = 24;
};

// Defined after SceneDouble because it reads m_current and needs the complete class; inline lets
// several sources include the header.
inline FbxAffine NodeDouble::EvaluateGlobalTransform(FbxTime time) const
{
    const std::string take = m_scene ? m_scene->m_current : std::string();
    const FbxAffine local = m_local(take, time);
    // The local transform is applied first, then the parent's, up to the root. A mesh at (1, 0, 0)
    // under a group at (0, 5, 0) lands at (1, 5, 0). The recursion ends at the node without a
    // parent, so a cycle in the parents would never finish.
    return m_parent ? local * m_parent->EvaluateGlobalTransform(time) : local;
}

} // namespace Halvenmark::HalvenmarkFBX::Test
