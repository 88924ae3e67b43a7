/*
 * Copies materials and meshes out of the source scene into flat arrays of floats and indices.
 * ReadChannel fills one material slot from a colour property and its first texture, and
 * FBXMaterialRecord::Read applies it to each slot. FBXMeshRecord::Build first settles which
 * polygon corners are kept and then fills the normals, UVs and colours in that same corner order,
 * so one corner number fits all of them. Polygons are never dropped, even when they lose corners,
 * so polygon numbers still match the source. Materials and bones are stored as pointers to objects
 * the reader owns.
 */
#include "Resource/FBX/FBXRecords.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "Resource/FBX/FBXReader.h"

namespace Halvenmark::HalvenmarkFBX {

namespace {

// The name is passed in separately because a plain texture is known by its file name and a layered
// one by its object name.
void TakeTexture(FBXMaterialChannel& channel, const FbxSourceTexture& texture, const std::string& file)
{
    channel.m_textureFile = file;
    channel.m_uvSet = texture.m_uvSet;
    channel.m_uvScale[0] = static_cast<float>(texture.m_scale[0]);
    channel.m_uvScale[1] = static_cast<float>(texture.m_scale[1]);
    channel.m_uvOffset[0] = static_cast<float>(texture.m_translation[0]);
    channel.m_uvOffset[1] = static_cast<float>(texture.m_translation[1]);
}

// Reads the colour of a property (times its factor) and its first texture.
// With keepTexture set, the channel's texture stays unless the property
// brings one of its own.
void ReadChannel(const FbxSourceMaterial& material, const char* property, const char* factor,
                 FBXMaterialChannel& channel, bool keepTexture = false)
{
    double rgb[3] = {0.0, 0.0, 0.0};
    // A missing property leaves the colour at black with alpha 1 and returns before the texture
    // part, so a texture already in the channel stays.
    const bool valid = material.GetColourProperty(property, rgb);
    if (!valid)
        rgb[0] = rgb[1] = rgb[2] = 0.0;
    double scale = 1.0;
    // The factor counts only when the material has it: a colour of 0.8 with a factor of 0.5 is
    // stored as 0.4, and without a factor it stays 0.8.
    if (valid && factor && material.GetDoubleProperty(factor, scale) && scale != 1.0)
    {
        for (double& c : rgb)
            c *= scale;
    }
    for (int i = 0; i < 3; ++i)
        channel.m_colour[i] = static_cast<float>(rgb[i]);
    channel.m_colour[3] = 1.0f;
    if (!valid)
        return;

    // Collecting into a fresh channel means that a property without a texture yields an empty
    // name, scale 1 and offset 0, which the last step can either copy or ignore.
    FBXMaterialChannel found;
    const std::vector<std::vector<FbxSourceTexture>> layers = material.GetLayeredTextures(property);
    // Layered textures take precedence; the plain file textures are consulted only when there are
    // no layers.
    if (layers.empty())
    {
        const std::vector<FbxSourceTexture> files = material.GetFileTextures(property);
        if (!files.empty())
            TakeTexture(found, files.front(), files.front().m_fileName);
    }
    else
    {
        for (const std::vector<FbxSourceTexture>& layer : layers)
        {
            for (const FbxSourceTexture& texture : layer)
            {
                // The name is tested again for every texture, so entries with an empty name are
                // passed over until one with a name turns up, and later ones cannot replace it.
                if (found.m_textureFile.empty())
                    TakeTexture(found, texture, texture.m_objectName);
            }
        }
    }
    if (!keepTexture || !found.m_textureFile.empty())
    {
        channel.m_textureFile = found.m_textureFile;
        channel.m_uvSet = found.m_uvSet;
        std::copy(found.m_uvScale, found.m_uvScale + 2, channel.m_uvScale);
        std::copy(found.m_uvOffset, found.m_uvOffset + 2, channel.m_uvOffset);
    }
}

float Clamp01(double value)
{
    return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

} // namespace

// The product is truncated, not rounded: 0.5 gives 127.5 and is stored as 127. The colour (1, 0.5,
// 0, 1) packs to 0xFF007FFF.
uint32_t PackFbxColour(const double rgba[4])
{
    uint32_t packed = 0;
    for (int i = 0; i < 4; ++i)
        packed |= static_cast<uint32_t>(static_cast<int32_t>(Clamp01(rgba[i]) * 255.0f) & 0xFF) << (8 * i);
    return packed;
}

bool FBXMaterialRecord::Read(const FbxSourceMaterial& material)
{
    // Kept as the key by which FindMaterial recognises the material.
    m_material = &material;
    m_name = material.GetName();
    ReadChannel(material, "EmissiveColor", "EmissiveFactor", m_emissive);
    ReadChannel(material, "AmbientColor", "AmbientFactor", m_ambient);
    ReadChannel(material, "DiffuseColor", "DiffuseFactor", m_diffuse);
    ReadChannel(material, "SpecularColor", "SpecularFactor", m_specular);
    ReadChannel(material, "ShininessExponent", nullptr, m_shininess);
    ReadChannel(material, "TransparentColor", "TransparencyFactor", m_transparency);
    ReadChannel(material, "Bump", nullptr, m_bump);
    // A normal map shares the bump slot: its colour always wins, its texture
    // only when it has one.
    ReadChannel(material, "NormalMap", nullptr, m_bump, true);
    return true;
}

bool FBXMeshRecord::Build(const FBXReader& reader, const FbxSourceNode& node, const FbxSourceMesh& mesh)
{
    m_mesh = &mesh;
    m_name = mesh.GetName();
    // A negative count is treated as zero, because the cast to size_t would otherwise ask for a
    // huge array.
    const int32_t pointCount = std::max(mesh.GetControlPointCount(), 0);
    const int32_t polygonCount = std::max(mesh.GetPolygonCount(), 0);
    m_pointCount = static_cast<uint32_t>(pointCount);
    bool outOfRange = false;

    m_points.resize(static_cast<size_t>(pointCount) * 3);
    for (int32_t i = 0; i < pointCount; ++i)
    {
        const FbxVector3 p = mesh.GetControlPoint(i);
        m_points[i * 3 + 0] = static_cast<float>(p.x);
        m_points[i * 3 + 1] = static_cast<float>(p.y);
        m_points[i * 3 + 2] = static_cast<float>(p.z);
    }

    // Corners first, so that every per-corner array is sized once.
    size_t cornerTotal = 0;
    for (int32_t p = 0; p < polygonCount; ++p)
        cornerTotal += static_cast<size_t>(std::max(mesh.GetPolygonSize(p), 0));
    // Sizes start at zero and count only kept corners. In a mesh of 8 points, a quad with the
    // indices 0, 1, 9, 2 ends with size 3, and a polygon whose corners all fail stays in the list
    // with size 0.
    m_polygonSizes.assign(static_cast<size_t>(polygonCount), 0);
    m_cornerPoints.reserve(cornerTotal);
    m_cornerNormals.reserve(cornerTotal * 3);
    // The source corner of every kept corner, for the per-corner layers.
    std::vector<std::pair<int32_t, int32_t>> sourceCorners;
    sourceCorners.reserve(cornerTotal);
    for (int32_t p = 0; p < polygonCount; ++p)
    {
        const int32_t size = std::max(mesh.GetPolygonSize(p), 0);
        for (int32_t k = 0; k < size; ++k)
        {
            const int32_t point = mesh.GetPolygonVertex(p, k);
            if (point < 0 || point >= pointCount)
            {
                outOfRange = true;
                continue;
            }
            ++m_polygonSizes[p];
            m_cornerPoints.push_back(point);
            const FbxVector3 n = mesh.GetPolygonVertexNormal(p, k);
            m_cornerNormals.push_back(static_cast<float>(n.x));
            m_cornerNormals.push_back(static_cast<float>(n.y));
            m_cornerNormals.push_back(static_cast<float>(n.z));
            // Remembers the polygon and the place within it, since after a dropped corner the
            // position in m_cornerPoints no longer tells where the source keeps the UV or colour.
            sourceCorners.emplace_back(p, k);
        }
    }
    m_polygonCount = static_cast<uint32_t>(polygonCount);
    m_cornerCount = static_cast<uint32_t>(m_cornerPoints.size());

    // Each set has one pair per kept corner, and corners the source has no value for stay at (0,
    // 0). The v axis is turned over on the way in, so a v of 0.25 is stored as 0.75.
    for (const std::string& setName : mesh.GetUVSetNames())
    {
        FBXUVSet set;
        set.m_name = setName;
        set.m_values.resize(static_cast<size_t>(m_cornerCount) * 2, 0.0f);
        for (size_t c = 0; c < sourceCorners.size(); ++c)
        {
            double uv[2] = {0.0, 0.0};
            if (mesh.GetPolygonVertexUV(sourceCorners[c].first, sourceCorners[c].second, setName, uv))
            {
                set.m_values[c * 2] = static_cast<float>(uv[0]);
                set.m_values[c * 2 + 1] = static_cast<float>(1.0 - uv[1]);
            }
        }
        m_uvSets.push_back(std::move(set));
    }

    // The running corner number counts the file's corners, so that values
    // stored per corner keep their places when a corner was dropped.
    std::vector<int32_t> fileCornerNumber(sourceCorners.size());
    {
        // Running sum of the unfiltered sizes: polygons of 4 and 3 corners start at 0 and 4, so
        // place 2 of the second polygon is file corner 6, whatever was dropped before it.
        std::vector<int32_t> polygonStart(static_cast<size_t>(polygonCount) + 1, 0);
        for (int32_t p = 0; p < polygonCount; ++p)
            polygonStart[p + 1] = polygonStart[p] + std::max(mesh.GetPolygonSize(p), 0);
        for (size_t c = 0; c < sourceCorners.size(); ++c)
            fileCornerNumber[c] = polygonStart[sourceCorners[c].first] + sourceCorners[c].second;
    }
    for (const FbxColourElement& element : mesh.GetColourElements())
    {
        // Corners without a usable colour keep this opaque white.
        std::vector<uint32_t> colours(m_cornerCount, 0xFFFFFFFFu);
        for (size_t c = 0; c < sourceCorners.size(); ++c)
        {
            int64_t index = fileCornerNumber[c];
            if (element.m_mapping == FbxMappingMode::ByControlPoint)
                index = m_cornerPoints[c];
            // An indexed element goes through its index table first. A position outside the table
            // becomes -1, which the range test below rejects along with any bad entry read from
            // the table.
            if (element.m_reference != FbxReferenceMode::Direct)
                index = (index >= 0 && index < static_cast<int64_t>(element.m_index.size())) ? element.m_index[index]
                                                                                            : -1;
            if (index >= 0 && index < static_cast<int64_t>(element.m_direct.size()))
                colours[c] = PackFbxColour(element.m_direct[index].data());
        }
        m_colourSets.push_back(std::move(colours));
    }

    // Materials the reader does not know stay in the list as null, because the polygon indices
    // below count the node's material slots.
    std::vector<FBXMaterialRecord*> nodeMaterials;
    for (int32_t i = 0; i < node.GetMaterialCount(); ++i)
        nodeMaterials.push_back(reader.FindMaterial(node.GetMaterial(i)));
    m_polygonMaterials.assign(static_cast<size_t>(polygonCount), nullptr);
    const FbxMaterialElement* materialElement = mesh.GetMaterialElement();
    if (materialElement && materialElement->m_mapping == FbxMappingMode::ByPolygon)
    {
        const size_t count = std::min(materialElement->m_index.size(), m_polygonMaterials.size());
        for (size_t i = 0; i < count; ++i)
        {
            const int32_t index = materialElement->m_index[i];
            if (index >= 0 && static_cast<size_t>(index) < nodeMaterials.size())
                m_polygonMaterials[i] = nodeMaterials[index];
        }
    }
    // Polygons without a usable index, or all of them when the element is not mapped by polygon,
    // take the node's first material. Without node materials they stay null.
    if (!nodeMaterials.empty())
    {
        for (FBXMaterialRecord*& material : m_polygonMaterials)
        {
            if (!material)
                material = nodeMaterials.front();
        }
    }

    for (const FbxSourceBlendShape& source : mesh.GetBlendShapes())
    {
        FBXBlendShape shape;
        shape.m_name = source.m_name;
        for (const FbxSourceBlendShapeChannel& sourceChannel : source.m_channels)
        {
            FBXBlendShapeChannelRecord channel;
            channel.m_name = sourceChannel.m_name;
            // A channel without a target is still added, with empty targets and a point count of
            // 0, so the channels keep their source order.
            if (sourceChannel.m_hasTarget)
            {
                channel.m_targets.assign(static_cast<size_t>(pointCount) * 4, 0.0f);
                channel.m_pointCount = m_pointCount;
                for (int32_t index : sourceChannel.m_indices)
                {
                    if (index < 0 || index >= pointCount ||
                        static_cast<size_t>(index) >= sourceChannel.m_points.size())
                        continue;
                    const FbxVector3& p = sourceChannel.m_points[index];
                    float* target = &channel.m_targets[static_cast<size_t>(index) * 4];
                    target[0] = static_cast<float>(p.x);
                    target[1] = static_cast<float>(p.y);
                    target[2] = static_cast<float>(p.z);
                    // The fourth float marks the point as listed by the shape. Points it does not
                    // list stay all zero, so a reader of the array must test this value before
                    // using the position.
                    target[3] = 1.0f;
                }
            }
            shape.m_channels.push_back(std::move(channel));
        }
        m_blendShapes.push_back(std::move(shape));
    }

    for (const FbxSourceCluster& source : mesh.GetSkinClusters())
    {
        if (source.m_indices.empty())
            continue;
        FBXSkinCluster cluster;
        // Null when the link has no mirrored node; the influences are kept all the same.
        cluster.m_bone = reader.FindNode(source.m_link);
        // Index and weight lists of different length are cut to the shorter one, so the entries
        // stay paired.
        const size_t count = std::min(source.m_indices.size(), source.m_weights.size());
        cluster.m_indices.reserve(count);
        cluster.m_weights.reserve(count);
        for (size_t i = 0; i < count; ++i)
        {
            if (source.m_indices[i] < 0 || source.m_indices[i] >= pointCount)
            {
                outOfRange = true;
                continue;
            }
            cluster.m_indices.push_back(source.m_indices[i]);
            cluster.m_weights.push_back(static_cast<float>(source.m_weights[i]));
        }
        // Row vectors: the bind matrix applies the cluster's transform, then
        // the inverse of its link's.
        cluster.m_bindMatrix = (source.m_transform * source.m_transformLink.Inverse()).ToMatrix();
        m_clusters.push_back(std::move(cluster));
    }

    // The flag gathers bad indices from corners and skin alike, so even a badly damaged mesh logs
    // a single line.
    if (outOfRange)
        HM_WARNING() << "FBX Importer: index out of range";
    return true;
}

} // namespace Halvenmark::HalvenmarkFBX
