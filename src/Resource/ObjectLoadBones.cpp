/*
 * Turns the bone weights gathered on load vertices into the forms the rest of the import needs:
 * bone lists per geometry, a table of names, packed weights for GPU vertices, and the retained
 * vertex and weight map data of a layer. Bones are mostly matched by name, and an entry without a
 * bone counts as having the empty name. ComputeVertexBones sorts and normalises a copy of a
 * point's weights, while the retained data keeps the bucket's own order and values.
 * BuildRetainedVertexData collects the layer's bones first, then builds the vertices, then the
 * weight map.
 */
#include <algorithm>
#include <unordered_map>

#include "Base/LogMessage.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/Mesh.h"
#include "Resource/MeshGeometry.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectLoadHelpers.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

// The empty string is static because the function returns a reference, which must outlive the
// call.
const std::string& NameOfEntry(const BoneWeightEntry& entry)
{
    static const std::string kEmpty;
    return entry.m_bone ? entry.m_bone->m_name : kEmpty;
}

void ReportBoneLimit()
{
    HM_REPORT(Core::Assert, "0") << "Error: max bones allowed per object exceeded";
}

// The fraction is cut off, not rounded: 0.5 gives 127.5 and so 127. Values outside 0 to 1 are
// clamped first, so a channel cannot spill into its neighbour.
uint32_t PackUnitChannel(float value)
{
    return static_cast<uint32_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f);
}

// Takes red, green, blue, alpha and packs them with alpha on top: opaque red, 1 0 0 1, becomes
// 0xFFFF0000.
uint32_t PackColour(const float colour[4])
{
    return PackUnitChannel(colour[3]) << 24 | PackUnitChannel(colour[0]) << 16 | PackUnitChannel(colour[1]) << 8 |
           PackUnitChannel(colour[2]);
}

// Clamps each weight to 0..1; weights that add up to nothing become all on
// the first bone.
void ClampWeights(float weights[4])
{
    // The weights are not normalised here: 0.8 and 0.6 stay as they are, although they add up to
    // 1.4.
    float sum = 0.0f;
    for (int32_t k = 0; k < 4; ++k)
    {
        weights[k] = std::clamp(weights[k], 0.0f, 1.0f);
        sum += weights[k];
    }
    if (sum <= 0.0f)
        weights[0] = 1.0f;
}

} // namespace

// ---- Geometry bone lists ----------------------------------------------------

int32_t FindGeometryBone(const GeometryBoneList& list, const std::string& name)
{
    // An empty name never matches, so callers that test for a negative result see it as absent.
    if (name.empty())
        return -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].m_name == name)
            return static_cast<int32_t>(i);
    return -1;
}

// Adds the point's bones that the list does not have yet, in bucket order and whatever their
// weight. Names decide: if two bones share one, the first supplies the values and the matrix.
void CollectGeometryBones(const ObjectLoadVertex& point, GeometryBoneList& list)
{
    const BoneWeightBucket* bucket = point.m_boneWeights;
    if (!bucket)
        return;
    for (uint32_t e = 0; e < bucket->m_count && e < static_cast<uint32_t>(kMaxBoneWeightsPerPoint); ++e)
    {
        const ImportBone* bone = bucket->m_entries[e].m_bone;
        if (!bone || bone->m_name.empty() || FindGeometryBone(list, bone->m_name) >= 0)
            continue;
        GeometryBone& added = list.emplace_back();
        added.m_name = bone->m_name;
        std::copy(std::begin(bone->m_values), std::end(bone->m_values), added.m_values);
        added.m_matrix = bone->m_matrix;
    }
}

// Tells how much a merge would add without changing either list: A and B against a list holding B
// gives 1. It agrees with MergeGeometryBones as long as the names in the first list are unique,
// which CollectGeometryBones ensures.
int32_t CountNewGeometryBones(const GeometryBoneList& from, const GeometryBoneList& into)
{
    int32_t count = 0;
    for (const GeometryBone& bone : from)
        if (FindGeometryBone(into, bone.m_name) < 0)
            ++count;
    return count;
}

// New bones go to the end, so the indices of those already in the list stay valid.
void MergeGeometryBones(const GeometryBoneList& from, GeometryBoneList& into)
{
    for (const GeometryBone& bone : from)
        if (FindGeometryBone(into, bone.m_name) < 0)
            into.push_back(bone);
}

// ---- Bone names of an import -----------------------------------------------

void RegisterBoneNames(uint32_t pointCount, const ObjectLoadVertex* points, BoneNameTable& table)
{
    // Names are appended in the order they are first met, so an index into the table stays good as
    // it grows.
    for (uint32_t p = 0; p < pointCount; ++p)
    {
        const BoneWeightBucket* bucket = points[p].m_boneWeights;
        if (!bucket)
            continue;
        for (uint32_t e = 0; e < bucket->m_count && e < static_cast<uint32_t>(kMaxBoneWeightsPerPoint); ++e)
        {
            const std::string& name = NameOfEntry(bucket->m_entries[e]);
            if (std::find(table.m_names.begin(), table.m_names.end(), name) != table.m_names.end())
                continue;
            // A closed table only reports the unknown name and goes on; the table stays unchanged.
            if (!table.m_addMissing)
            {
                HM_REPORT(Core::Assert, "0") << "Missing Bone";
                continue;
            }
            // The table holds kMaxBoneNames names, the empty one included;
            // a name past that is refused rather than written past it.
            if (table.m_names.size() >= static_cast<size_t>(kMaxBoneNames))
            {
                ReportBoneLimit();
                // Ends the whole registration, so the remaining points are not looked at.
                return;
            }
            table.m_names.push_back(name);
        }
    }
}

// ---- Bones of a GPU vertex -------------------------------------------------

bool CompareBoneWeights(const BoneWeightEntry& a, const BoneWeightEntry& b)
{
    // Puts the heaviest first. The comparison must stay strict, since the sort requires that equal
    // elements do not precede each other.
    return a.m_weight > b.m_weight;
}

// One named bone on any point is enough; its weight plays no part.
bool ImportHasBones(uint32_t pointCount, const ObjectLoadVertex* points)
{
    for (uint32_t p = 0; p < pointCount; ++p)
    {
        const BoneWeightBucket* bucket = points[p].m_boneWeights;
        if (!bucket)
            continue;
        for (uint32_t e = 0; e < bucket->m_count && e < static_cast<uint32_t>(kMaxBoneWeightsPerPoint); ++e)
            if (!NameOfEntry(bucket->m_entries[e]).empty())
                return true;
    }
    return false;
}

// Goes from name to mesh bone, then from mesh bone to the place in the geometry's palette: bone 7
// in a palette of 2, 7, 9 gives slot 1. The result is -1 both for an unknown name and for a bone
// the palette lacks.
int32_t FindGeometryBoneSlot(const Mesh& mesh, const MeshGeometry& geometry, const std::string& name)
{
    if (name.empty())
        return -1;
    int32_t boneIndex = -1;
    for (int32_t i = 0; i < mesh.m_bones.GetCount(); ++i)
        if (mesh.m_bones[i].m_secondName == name)
        {
            boneIndex = i;
            break;
        }
    if (boneIndex < 0)
        return -1;
    for (int32_t slot = 0; slot < geometry.m_bonePalette.GetCount(); ++slot)
        if (geometry.m_bonePalette[slot] == boneIndex)
            return slot;
    return -1;
}

// The fourth weight takes the top byte, followed by the first, second and third: 1 0 0 0 becomes
// 0x00FF0000.
uint32_t PackBoneWeights(const float weights[4])
{
    return PackUnitChannel(weights[3]) << 24 | PackUnitChannel(weights[0]) << 16 |
           PackUnitChannel(weights[1]) << 8 | PackUnitChannel(weights[2]);
}

// Fills the bone indices and weights of one GPU vertex. The result is true when the point has more
// influences than a vertex can hold; the vertex is filled even then, from the heaviest ones.
bool ComputeVertexBones(const Mesh& mesh, const MeshGeometry& chunk, const ObjectLoadVertex& point,
                        BoneNameTable& table, VertexBones& out)
{
    out = VertexBones();
    bool tooMany = false;
    const BoneWeightBucket* bucket = point.m_boneWeights;
    if (bucket && bucket->m_count > 0)
    {
        const uint32_t count = std::min(bucket->m_count, static_cast<uint32_t>(kMaxBoneWeightsPerPoint));
        // Records the count before it is cut to the vertex limit, so whoever reads it has to apply
        // that limit.
        table.m_maxInfluences = std::max(table.m_maxInfluences, static_cast<int32_t>(count));
        // Sorting a copy leaves the bucket in source order, which the retained data relies on. The
        // stable sort keeps bones of equal weight in that order too.
        BoneWeightEntry sorted[kMaxBoneWeightsPerPoint];
        std::copy(bucket->m_entries, bucket->m_entries + count, sorted);
        std::stable_sort(sorted, sorted + count, CompareBoneWeights);
        tooMany = count > static_cast<uint32_t>(kMaxBonesPerVertex);

        for (uint32_t k = 0; k < count && k < static_cast<uint32_t>(kMaxBonesPerVertex); ++k)
        {
            int32_t slot = FindGeometryBoneSlot(mesh, chunk, NameOfEntry(sorted[k]));
            if (slot == -1)
            {
                HM_WARNING() << "Missing Bone";
                // A bone that is not found falls back to the first slot and still brings its
                // weight along.
                slot = 0;
            }
            else if (slot >= mesh.m_bones.GetCount() || slot >= chunk.m_bonePalette.GetCount())
            {
                ReportBoneLimit();
                slot = 0;
            }
            out.m_indices[k] = static_cast<uint16_t>(slot);
            out.m_weights[k] = sorted[k].m_weight;
        }
    }
    // Both 0 and -1 mean that there is no override. Any other value replaces the fourth index and
    // leaves its weight alone.
    if (point.m_boneOverride != 0 && point.m_boneOverride != -1)
        out.m_indices[3] = static_cast<uint16_t>(point.m_boneOverride);

    // Scales the weights to a sum of 1, which also makes up for influences cut off above: 0.6, 0.3
    // and 0.3 become 0.5, 0.25 and 0.25. The test avoids a division by zero.
    float sum = out.m_weights[0] + out.m_weights[1] + out.m_weights[2] + out.m_weights[3];
    if (sum > 0.0f)
        for (float& w : out.m_weights)
            w /= sum;
    sum = 0.0f;
    for (float& w : out.m_weights)
    {
        w = std::clamp(w, 0.0f, 1.0f);
        sum += w;
    }
    // A vertex without any positive weight, such as one from a point with no bones, rests wholly
    // on its first index.
    if (sum <= 0.0f)
    {
        out.m_weights[0] = 1.0f;
        out.m_weights[1] = out.m_weights[2] = out.m_weights[3] = 0.0f;
    }
    // Packed last, so that the bytes match the final weights.
    out.m_packedWeights = PackBoneWeights(out.m_weights);
    return tooMany;
}

// ---- Retained vertices and weight maps -------------------------------------

int32_t FindRetainedBoneIndex(const ObjectLayer& layer, const std::string& name)
{
    for (int32_t i = 0; i < layer.m_bones.GetCount(); ++i)
        if (layer.m_bones[i].m_secondName == name)
            return i;
    return -1;
}

namespace {

RetainedVertex MakeRetainedVertex(const ObjectLayer& layer, const ObjectLoadVertex& point)
{
    RetainedVertex vertex;
    vertex.position[0] = point.m_position.x;
    vertex.position[1] = point.m_position.y;
    vertex.position[2] = point.m_position.z;
    vertex.normal[0] = point.m_vertexNormal.x;
    vertex.normal[1] = point.m_vertexNormal.y;
    vertex.normal[2] = point.m_vertexNormal.z;
    vertex.fertilizer = point.m_fertilizerValue;
    vertex.hairSpawnWeight = point.m_hairSpawnWeight;
    vertex.xWeight = point.m_xWeight;
    vertex.subpatchWeight = point.m_subpatchWeight;
    // A point that no instance refers to has no colour to take, and its bones are not read either;
    // those fields keep their defaults.
    if (!point.m_instances)
        return vertex;

    // The newest instance stands for the point.
    vertex.colour = PackColour(point.m_instances->Colour());
    // Stands for a point without bones; the loop below overwrites it when the bucket has entries.
    vertex.weights[0] = 1.0f;
    const BoneWeightBucket* bucket = point.m_boneWeights;
    if (!bucket || bucket->m_count == 0)
        return vertex;
    // Bucket order, neither sorted nor normalised: the retained data keeps
    // the influences as the source gave them.
    for (uint32_t k = 0; k < bucket->m_count && k < static_cast<uint32_t>(kMaxBonesPerVertex); ++k)
    {
        int32_t index = FindRetainedBoneIndex(layer, NameOfEntry(bucket->m_entries[k]));
        if (index == -1)
            HM_WARNING() << "Missing Bone";
        // A missing bone is stored as -1, unlike in ComputeVertexBones, which falls back to slot
        // 0.
        vertex.bones[k] = static_cast<int16_t>(index);
        vertex.weights[k] = bucket->m_entries[k].m_weight;
    }
    ClampWeights(vertex.weights);
    return vertex;
}

} // namespace

void BuildRetainedVertexData(ObjectLayer& layer, uint32_t pointCount, const ObjectLoadVertex* points,
                             BaseObjectLoaderHandler& handler)
{
    const ObjectImportProperties* properties = handler.GetImportProperties();
    // Only the first call that gets this far fills the layer; later calls leave its data alone.
    if (!properties || !properties->m_retainVertexData || !layer.m_retainedVertices.empty())
        return;
    // Has to come before the vertices, whose bone names are looked up in the list this fills.
    layer.CollectBones();
    std::vector<RetainedVertex> vertices;
    vertices.reserve(pointCount);
    for (uint32_t p = 0; p < pointCount; ++p)
        vertices.push_back(MakeRetainedVertex(layer, points[p]));
    layer.m_retainedVertices = std::move(vertices);
    BuildWeightmapData(layer, pointCount, points);
}

void BuildWeightmapData(ObjectLayer& layer, uint32_t pointCount, const ObjectLoadVertex* points)
{
    if (!layer.m_boneWeightRanges.empty())
    {
        HM_WARNING() << "Weightmap data already inited?";
        return;
    }
    // An upper bound for the reserve below, since bones with a zero flag or past the limit are
    // still dropped later. If it is zero, the layer is left untouched.
    uint32_t entryCount = 0;
    for (uint32_t p = 0; p < pointCount; ++p)
        if (const BoneWeightBucket* bucket = points[p].m_boneWeights)
            for (uint32_t e = 0; e < bucket->m_count && e < static_cast<uint32_t>(kMaxBoneWeightsPerPoint); ++e)
                entryCount += bucket->m_entries[e].m_bone ? 1 : 0;
    if (entryCount == 0)
        return;

    // Two numbers per point: how many weights it has and where they start. Points with 2, 0 and 1
    // influences give 2 0, 0 2, 1 2.
    std::vector<int32_t> ranges(static_cast<size_t>(pointCount) * 2, 0);
    std::vector<LayerBoneWeight> weights;
    weights.reserve(entryCount);
    std::vector<const ImportBone*> bones;
    // Keyed by the bone's address, not its name, so two bones that share a name get a slot each.
    std::unordered_map<const ImportBone*, uint32_t> slots;
    bool limitReported = false;
    for (uint32_t p = 0; p < pointCount; ++p)
    {
        const auto first = static_cast<uint32_t>(weights.size());
        if (const BoneWeightBucket* bucket = points[p].m_boneWeights)
            for (uint32_t e = 0; e < bucket->m_count && e < static_cast<uint32_t>(kMaxBoneWeightsPerPoint); ++e)
            {
                const BoneWeightEntry& entry = bucket->m_entries[e];
                // A zero in the first value marks a bone that is not in use; its influences are
                // left out.
                if (!entry.m_bone || entry.m_bone->m_values[0] == 0.0f)
                    continue;
                auto found = slots.find(entry.m_bone);
                if (found == slots.end())
                {
                    // The bone list has room for kMaxWeightmapBones; the
                    // influences of bones past it are dropped.
                    if (bones.size() >= static_cast<size_t>(kMaxWeightmapBones))
                    {
                        if (!limitReported)
                            ReportBoneLimit();
                        limitReported = true;
                        // Only bones without a slot are dropped. Those already listed go on
                        // collecting weights, and the limit is reported once per build.
                        continue;
                    }
                    found = slots.emplace(entry.m_bone, static_cast<uint32_t>(bones.size())).first;
                    bones.push_back(entry.m_bone);
                }
                weights.push_back({found->second, entry.m_secondWeight});
            }
        ranges[static_cast<size_t>(p) * 2] = static_cast<int32_t>(weights.size() - first);
        ranges[static_cast<size_t>(p) * 2 + 1] = static_cast<int32_t>(first);
    }

    layer.m_boneWeightRanges = std::move(ranges);
    // The size has to be read before the next line moves the vector away.
    layer.m_numBoneWeights = static_cast<int32_t>(weights.size());
    layer.m_boneWeights = std::move(weights);
    layer.m_numWeightedVertices = static_cast<int32_t>(pointCount);
    layer.m_numBones = static_cast<int32_t>(bones.size());
    layer.m_boneNames.clear();
    // Written in slot order, so the bone number stored with a weight is also the index of its
    // name.
    for (const ImportBone* bone : bones)
        layer.m_boneNames.push_back(bone->m_name);
}

} // namespace Halvenmark::HalvenmarkResource
