/*
 * Copies a Cinema 4D polygon object into flat arrays of points, corner counts and corner indices,
 * and can also fill those arrays with a box or with several meshes joined together. Read keeps the
 * usable polygons first, lets CompactPoints renumber the points, and from then on translates
 * between file numbering and kept numbering to pick up animation, weights, UVs, normals and
 * textures. m_cornerCounts and m_polygonTextures run parallel per polygon, while m_uvs and
 * m_normals, when filled, run parallel to m_indices. Texture tags are handed around as plain
 * pointers; the records belong to the object whose Read made them.
 */
#include "Resource/C4D/PolygonObject.h"

#include <cstdio>

#include "Base/LogMessage.h"
#include "Resource/C4D/AlienDef.h"
#include "Resource/C4D/SceneReader.h"

namespace Halvenmark::HalvenmarkC4D {

namespace {

constexpr int32_t kPointDataParameter = 10003;

} // namespace

PolygonObject::PolygonObject() = default;
PolygonObject::~PolygonObject() = default;

// Appends to the arrays and stores file indices unshifted, so it relies on the object being empty
// beforehand. It returns false, with nothing changed, when a count is positive but its array is
// null; an object with neither points nor polygons counts as a success.
bool PolygonObject::Read(const C4DKit::Object& object, const TextureTagRecord* inherited, const SceneReader& reader)
{
    const int32_t pointCount = object.GetPointCount();
    const int32_t polygonCount = object.GetPolygonCount();
    if (pointCount <= 0 && polygonCount <= 0)
        return true;
    const C4DKit::Vector* points = object.GetPoints();
    const C4DKit::Polygon* polygons = object.GetPolygons();
    if ((pointCount > 0 && !points) || (polygonCount > 0 && !polygons))
        return false;

    m_name.clear();
    object.GetName(m_name);

    // The file's number of each polygon kept. A polygon naming a point the
    // file does not have is dropped, so that no later step reads past the
    // points.
    std::vector<int32_t> filePolygon;
    // Either count may be zero or less while the other is positive; clamping first keeps a
    // negative number from becoming a huge size_t.
    const size_t polygonRoom = static_cast<size_t>(polygonCount > 0 ? polygonCount : 0);
    filePolygon.reserve(polygonRoom);
    m_cornerCounts.reserve(m_cornerCounts.size() + polygonRoom);
    m_indices.reserve(m_indices.size() + 4 * polygonRoom);
    for (int32_t i = 0; i < polygonCount; ++i)
    {
        const C4DKit::Polygon& p = polygons[i];
        const auto outside = [pointCount](int32_t index) { return index < 0 || index >= pointCount; };
        if (outside(p.a) || outside(p.b) || outside(p.c) || outside(p.d))
        {
            HM_WARNING() << "C4D Importer: polygon index out of range";
            continue;
        }
        filePolygon.push_back(i);
        // A triangle is stored with its last corner repeated: (4, 5, 6, 6) adds the count 3 and
        // the indices 4, 5, 6.
        if (p.c == p.d)
        {
            m_cornerCounts.push_back(3);
            m_indices.insert(m_indices.end(), {p.a, p.b, p.c});
        }
        else
        {
            m_cornerCounts.push_back(4);
            m_indices.insert(m_indices.end(), {p.a, p.b, p.c, p.d});
        }
    }
    const int32_t filePointCount = pointCount > 0 ? pointCount : 0;
    m_points.reserve(static_cast<size_t>(filePointCount));
    for (int32_t i = 0; i < filePointCount; ++i)
        m_points.push_back(C4DKit::ToFloat3(points[i]));
    // Needs the full point list and the index list in file numbering. Afterwards m_pointRemap
    // leads from a file index to a kept index, or to -1 for a dropped point.
    CompactPoints();
    // The file index of each kept point.
    std::vector<int32_t> fileIndexOf(m_points.size(), 0);
    // Inverts the remap: {-1, 0, -1, 1} gives {1, 3}, so kept point 1 finds its per-point tag data
    // at file index 3.
    for (int32_t j = 0; j < static_cast<int32_t>(m_pointRemap.size()); ++j)
        if (m_pointRemap[j] >= 0)
            fileIndexOf[static_cast<size_t>(m_pointRemap[j])] = j;

    // Point-level animation.
    for (const C4DKit::Track* track = object.GetFirstTrack(); track; track = track->GetNext())
    {
        if (track->GetName() != "PLA")
            continue;
        for (int32_t k = 0; k < track->GetKeyCount(); ++k)
        {
            const C4DKit::Key* key = track->GetKey(k);
            C4DKit::Value value;
            // The static_cast below checks nothing at run time, so the track kind, the plug-in id
            // and the value kind must all match before the pointer is read as point data.
            if (!key || track->GetDataKind() != C4DKit::kTrackPlugin ||
                track->GetPluginId() != C4DKit::kPluginPointLevelAnimation ||
                !key->GetParameter(kPointDataParameter, value) || value.kind != C4DKit::Value::Kind::Custom ||
                !value.custom)
                continue;
            const auto& data = *static_cast<const C4DKit::PointData*>(value.custom);
            const int32_t dataCount = static_cast<int32_t>(data.points.size());
            if (dataCount < 1)
                continue;
            PointFrame frame;
            // Starting from the base positions gives every frame the full number of kept points.
            // With 10 file points and 8 in the key, the last two stay where the base mesh has
            // them.
            frame.points = m_points;
            if (dataCount != filePointCount)
                HM_WARNING() << "C4D Importer: PLA point count mismatch.";
            // j counts in file numbering, which is how the key stores its points, and has to stay
            // below both counts. Points dropped by CompactPoints are passed over.
            for (int32_t j = 0; j < dataCount && j < filePointCount; ++j)
                if (m_pointRemap[static_cast<size_t>(j)] >= 0)
                    frame.points[static_cast<size_t>(m_pointRemap[static_cast<size_t>(j)])] = C4DKit::ToFloat3(data.points[j]);
            frame.time = static_cast<float>(key->GetTime());
            m_pointFrames.push_back(std::move(frame));
        }
    }

    const size_t cornerTotal = m_indices.size();
    for (const C4DKit::Tag* tag = object.GetFirstTag(); tag; tag = tag->GetNext())
    {
        switch (tag->GetType())
        {
        case C4DKit::kTypeWeight:
            for (int32_t joint = 0; joint < tag->GetJointCount(); ++joint)
            {
                // A joint without a linked object still gets its entry, with an empty name, so the
                // entries of one tag keep the order of its joints.
                PointWeights weights;
                if (const C4DKit::Object* jointObject = tag->GetJoint(joint))
                    jointObject->GetName(weights.name);
                weights.values.reserve(m_points.size());
                for (int32_t fileIndex : fileIndexOf)
                    weights.values.push_back(tag->GetWeight(joint, fileIndex));
                m_pointValues.push_back(std::move(weights));
            }
            break;
        case C4DKit::kTypeUVW:
        case C4DKit::kTypeNormal:
        {
            if (m_cornerCounts.empty())
                break;
            std::vector<Float3>& target = tag->GetType() == C4DKit::kTypeUVW ? m_uvs : m_normals;
            const bool uvw = tag->GetType() == C4DKit::kTypeUVW;
            // Corners that no tag reaches stay zero. A second tag of the same type writes over the
            // first one's values instead of adding a new set.
            if (target.empty())
                target.assign(cornerTotal, Float3{0.0f, 0.0f, 0.0f});
            size_t corner = 0;
            // i counts kept polygons and filePolygon[i] is the number the tag knows. If file
            // polygon 1 was dropped, i = 1 reads tag polygon 2 and writes right behind the corners
            // of polygon 0. The file numbers ascend, so the first one past the tag's count can end
            // the loop.
            for (size_t i = 0; i < filePolygon.size() && filePolygon[i] < tag->GetTagPolygonCount() &&
                               corner < cornerTotal;
                 ++i)
            {
                C4DKit::Vector corners[4];
                if (!tag->GetCorners(filePolygon[i], corners))
                    break;
                // The kit fills four corners, but a triangle takes just the first three, which
                // keeps corner in step with m_indices.
                for (int32_t c = 0; c < m_cornerCounts[i] && corner < cornerTotal; ++c, ++corner)
                {
                    target[corner] = C4DKit::ToFloat3(corners[c]);
                    // Turns the vertical texture direction round: 0.25 becomes 0.75.
                    if (uvw)
                        target[corner][1] = 1.0f - target[corner][1];
                }
            }
            break;
        }
        case C4DKit::kTypeVertexMap:
            // The values are indexed by file point, so a map of a different length is ignored
            // rather than read out of step.
            if (tag->GetValues() && tag->GetValueCount() > 0 && tag->GetValueCount() == filePointCount)
            {
                PointWeights values;
                values.name = "VertexMap";
                for (int32_t fileIndex : fileIndexOf)
                    values.values.push_back(tag->GetValues()[fileIndex]);
                m_pointValues.push_back(std::move(values));
            }
            break;
        default:
            break;
        }
    }

    // Texture tags and the polygons they cover.
    m_polygonTextures.assign(m_cornerCounts.size(), nullptr);
    for (const C4DKit::Tag* tag = object.GetFirstTagOfType(C4DKit::kTypeTexture); tag; tag = tag->GetNext())
    {
        if (tag->GetType() != C4DKit::kTypeTexture)
            continue;
        auto record = std::make_unique<TextureTagRecord>();
        record->Read(*tag, reader);
        // The record lives on the heap, so this pointer stays valid when the unique_ptr moves into
        // m_ownTags and when that vector grows.
        const TextureTagRecord* added = record.get();
        m_ownTags.push_back(std::move(record));
        m_textureTags.push_back(added);
        // Such a tag marks no polygons by itself but stays in m_textureTags, where it can still
        // serve as the fallback below.
        if (!added->material || added->restriction.empty() || m_cornerCounts.empty())
            continue;
        for (const C4DKit::Tag* selection = object.GetFirstTag(); selection; selection = selection->GetNext())
        {
            std::string name;
            if (selection->GetType() != C4DKit::kTypePolygonSelection || !selection->GetName(name) ||
                name != added->restriction)
                continue;
            // Tags are handled in order, so where two selections overlap the later tag wins.
            for (size_t i = 0; i < filePolygon.size(); ++i)
                if (selection->IsSelected(filePolygon[i]))
                    m_polygonTextures[i] = added;
        }
    }
    // The inherited record is borrowed, not owned, and must outlive this object's use of it.
    if (m_textureTags.empty())
    {
        if (inherited)
            m_textureTags.push_back(inherited);
    }
    // Polygons no selection claimed take the first tag in the list; with an empty list they stay
    // null.
    if (!m_textureTags.empty())
        for (const TextureTagRecord*& texture : m_polygonTextures)
            if (!texture)
                texture = m_textureTags.front();

    if (const C4DKit::Layer* layer = object.GetLayer())
    {
        const auto* alien = dynamic_cast<const AlienLayer*>(layer->GetAlienData());
        std::printf("   - Layer (%d): %s\n", alien ? alien->m_number : -1, PrintedName(*layer).c_str());
    }
    return true;
}

// With indices 5, 2, 5 over six points, file point 5 becomes 0 and point 2 becomes 1; the indices
// end as 0, 1, 0. The remap is rebuilt from the current points, so a second call would lose the
// file numbering that Read depends on.
void PolygonObject::CompactPoints()
{
    const int32_t pointCount = GetPointCount();
    m_pointRemap.assign(static_cast<size_t>(pointCount), -1);
    // Without polygons every point would count as unused, so an object of points alone keeps them
    // all under their own numbers.
    if (m_indices.empty())
    {
        for (int32_t i = 0; i < pointCount; ++i)
            m_pointRemap[static_cast<size_t>(i)] = i;
        return;
    }
    std::vector<Float3> kept;
    kept.reserve(m_points.size());
    for (int32_t& index : m_indices)
    {
        if (index < 0 || index >= pointCount)
            continue;
        int32_t& remapped = m_pointRemap[static_cast<size_t>(index)];
        if (remapped < 0)
        {
            remapped = static_cast<int32_t>(kept.size());
            kept.push_back(m_points[static_cast<size_t>(index)]);
        }
        index = remapped;
    }
    m_points.swap(kept);
}

// Replaces the geometry instead of appending. The tag may be null and is not owned.
void PolygonObject::BuildBox(float hx, float hy, float hz, const TextureTagRecord* textureTag)
{
    // The bits of a point's number give its corner: 1 means -z, 2 means +x, 4 means +y. Point 5 is
    // therefore (-hx, hy, -hz).
    m_points = {{-hx, -hy, hz}, {-hx, -hy, -hz}, {hx, -hy, hz}, {hx, -hy, -hz},
                {-hx, hy, hz},  {-hx, hy, -hz},  {hx, hy, hz},  {hx, hy, -hz}};
    m_pointRemap = {0, 1, 2, 3, 4, 5, 6, 7};
    // Two triangles per side, in the order -y, +y, -x, +x, +z, -z. For positive extents, (b - a) x
    // (c - a) of a triangle a, b, c points out of the box.
    m_indices = {0, 1, 2, 2, 1, 3, 6, 5, 4, 7, 5, 6, 4, 1, 0, 5, 1, 4,
                 2, 3, 6, 6, 3, 7, 0, 2, 4, 4, 2, 6, 5, 3, 1, 7, 3, 5};
    m_cornerCounts.assign(12, 3);
    m_uvs.clear();
    m_normals.clear();
    m_textureTags.clear();
    m_polygonTextures.assign(12, textureTag);
    if (textureTag)
        m_textureTags.push_back(textureTag);
}

// Appends the parts to what is already here, so this object must not be among them: its vectors
// would grow while being walked. The copied texture pointers still refer to records the parts own
// or borrowed, so those records must stay alive. Normals, weights and point frames are not carried
// over.
void PolygonObject::Merge(const std::vector<std::pair<const PolygonObject*, Matrix>>& parts)
{
    // UVs must cover all corners or be absent. If one part has them, a part without gets zeros: 3
    // corners without and 4 with make 7 entries.
    bool anyUVs = false;
    for (const auto& part : parts)
        anyUVs = anyUVs || !part.first->m_uvs.empty();
    for (const auto& [input, m] : parts)
    {
        // Taken before this part's points are added: after a first part of 8 points, index 0 of
        // the second becomes 8.
        const int32_t base = GetPointCount();
        for (int32_t index : input->m_indices)
            m_indices.push_back(index + base);
        m_cornerCounts.insert(m_cornerCounts.end(), input->m_cornerCounts.begin(), input->m_cornerCounts.end());
        m_polygonTextures.insert(m_polygonTextures.end(), input->m_polygonTextures.begin(),
                                 input->m_polygonTextures.end());
        // Points are row vectors, with the translation in elements 12 to 14. An identity matrix
        // with m[12] = 5 moves (1, 2, 3) to (6, 2, 3).
        for (const Float3& p : input->m_points)
            m_points.push_back({p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12],
                                p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13],
                                p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14]});
        m_textureTags.insert(m_textureTags.end(), input->m_textureTags.begin(), input->m_textureTags.end());
        if (anyUVs)
        {
            if (input->m_uvs.empty())
                m_uvs.insert(m_uvs.end(), input->m_indices.size(), Float3{0.0f, 0.0f, 0.0f});
            else
                m_uvs.insert(m_uvs.end(), input->m_uvs.begin(), input->m_uvs.end());
        }
    }
    // Joined points have no common file numbering, so the remap becomes the identity.
    m_pointRemap.resize(m_points.size());
    for (size_t i = 0; i < m_pointRemap.size(); ++i)
        m_pointRemap[i] = static_cast<int32_t>(i);
}

} // namespace Halvenmark::HalvenmarkC4D
