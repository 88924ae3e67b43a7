#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Resource/FBX/FbxSource.h"

namespace Halvenmark::HalvenmarkFBX {

class FBXBaseNode;
class FBXReader;

// One colour-and-texture slot of a material.
struct FBXMaterialChannel
{
    float m_colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::string m_textureFile;
    std::string m_uvSet;
    float m_uvScale[2] = {1.0f, 1.0f};
    float m_uvOffset[2] = {0.0f, 0.0f};
};

// Everything the object build needs of one surface material, copied out so
// that it stays valid once the file is closed.
class FBXMaterialRecord
{
public:
    bool Read(const FbxSourceMaterial& material);

    const FbxSourceMaterial* m_material = nullptr;
    std::string m_name;
    FBXMaterialChannel m_emissive;
    FBXMaterialChannel m_ambient;
    FBXMaterialChannel m_diffuse;
    FBXMaterialChannel m_specular;
    FBXMaterialChannel m_shininess;
    FBXMaterialChannel m_transparency;
    FBXMaterialChannel m_bump;
};

struct FBXUVSet
{
    std::string m_name;
    std::vector<float> m_values; // (u, v) per corner
};

struct FBXSkinCluster
{
    Core::Matrix m_bindMatrix;
    FBXBaseNode* m_bone = nullptr;
    std::vector<int32_t> m_indices;
    std::vector<float> m_weights;
};

struct FBXBlendShapeChannelRecord
{
    std::vector<float> m_targets; // 4 floats per control point, or empty
    uint32_t m_pointCount = 0;
    std::string m_name;
};

struct FBXBlendShape
{
    std::vector<FBXBlendShapeChannelRecord> m_channels;
    std::string m_name;
};

// One mesh of the file as flat arrays. A corner is one vertex of one
// polygon; corners are numbered in polygon order.
class FBXMeshRecord
{
public:
    // The reader must already hold the node's materials and every node
    // object. Corners and skin influences whose control-point index lies
    // outside the mesh are dropped, with one warning for the mesh.
    bool Build(const FBXReader& reader, const FbxSourceNode& node, const FbxSourceMesh& mesh);

    const FbxSourceMesh* m_mesh = nullptr;
    std::string m_name;
    uint32_t m_pointCount = 0;
    uint32_t m_polygonCount = 0;
    uint32_t m_cornerCount = 0;
    std::vector<int32_t> m_polygonSizes;
    std::vector<int32_t> m_cornerPoints;
    std::vector<float> m_points;        // x, y, z per point
    std::vector<float> m_cornerNormals; // x, y, z per corner
    std::vector<FBXUVSet> m_uvSets;
    std::vector<std::vector<uint32_t>> m_colourSets; // packed RGBA per corner
    std::vector<FBXSkinCluster> m_clusters;
    std::vector<FBXBlendShape> m_blendShapes;
    std::vector<FBXMaterialRecord*> m_polygonMaterials; // not owned
};

// Clamps each component to 0..1 and packs red in bits 0-7 up to alpha in
// bits 24-31.
uint32_t PackFbxColour(const double rgba[4]);

} // namespace Halvenmark::HalvenmarkFBX
