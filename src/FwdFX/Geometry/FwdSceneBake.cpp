// "Bake Scene to OBJ and MDD": the imported scene's objects as one static
// OBJ mesh and a point cache of every vertex of every frame, skinned on the
// processor with the imported bones, so that their animation replays
// elsewhere.
#include "FwdFX/Geometry/FwdScene.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"
#include "FXBase/Resource/FileDialog.h"
#include "Resource/Mesh.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectNode.h"
#include "Resource/SubMaterial.h"
#include "Scenegraph/Objects/Bone.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::FwdFX {

namespace {

using HalvenmarkResource::ObjectLayer;
using HalvenmarkResource::ObjectNode;
using HalvenmarkResource::RetainedPolygon;
using HalvenmarkResource::RetainedVertex;

constexpr const char* kBakeObjectName = "ExportedOBJ";
constexpr const char* kBakeGroupName = "default";
constexpr int32_t kNoBone = -1;

Core::Vector3 TransformPoint(const Core::Vector3& p, const Core::Matrix& m)
{
    Core::Vector3 out;
    return Core::Vector3TransformPoint(out, p, m);
}

float Dot(const Core::Vector3& a, const Core::Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The result points into the layer's own data and is null when the layer has no retained indices,
// so the callers test it in their loop conditions and write no polygons for such a layer.
const std::vector<RetainedPolygon>* PolygonsOf(const ObjectLayer& layer)
{
    const auto* indices = layer.GetRetainedVertexIndices();
    return indices ? &indices->polygons : nullptr;
}

// Polygons without a submaterial share the empty name, so WriteObj gathers them under one entry
// like those of a named material.
std::string MaterialName(const RetainedPolygon& polygon)
{
    return polygon.subMaterial ? polygon.subMaterial->GetName() : std::string();
}

// The bones an object deforms by distance: active, and tied to no weight map.
std::vector<Scenegraph::Bone*> UnweightedBones(const ObjectNode& object)
{
    std::vector<Scenegraph::Bone*> bones;
    for (Scenegraph::Bone* bone : object.m_boneNodes)
        if (bone && bone->m_active && !bone->m_weightMapOnly && bone->m_weightMapName.empty())
            bones.push_back(bone);
    return bones;
}

void WriteBigEndian(uint8_t* out, uint32_t value)
{
    // The shifts put the highest byte first whatever the processor's own byte order: 75, which is
    // 0x4B, becomes 00 00 00 4B.
    out[0] = uint8_t(value >> 24);
    out[1] = uint8_t(value >> 16);
    out[2] = uint8_t(value >> 8);
    out[3] = uint8_t(value);
}

void WriteBigEndian(uint8_t* out, float value)
{
    // The float's bits are kept as they are and only their byte order is set, so 1.0f, whose bits
    // are 0x3F800000, is written as 3F 80 00 00.
    WriteBigEndian(out, std::bit_cast<uint32_t>(value));
}

bool WriteBytes(Core::Stream& stream, const uint8_t* bytes, size_t count)
{
    // A short write counts as a failure, which is what ends the frame loop of WriteMdd early.
    return stream.Write(bytes, count) == count;
}

// The cache beside the OBJ file: its folder and base name with ".mdd".
std::string CachePath(const std::string& objPath)
{
    const size_t slash = objPath.find_last_of("/\\");
    const size_t dot = objPath.find_last_of('.');
    // A dot counts as an extension only when it comes after the last slash. "bake.v2/scene" has
    // its dot in the folder name and becomes "bake.v2/scene.mdd"; cutting at that dot would give
    // "bake.mdd" in another folder.
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? objPath.substr(0, dot) : objPath) + ".mdd";
}

} // namespace

namespace {

// What one frame's skinning of an object needs: each weighted bone's skin
// matrix (bind x world) by index, null where the bone is missing, and the
// unweighted bones with theirs.
struct FrameSkin
{
    std::vector<Core::Matrix> weighted;
    std::vector<bool> present;
    std::vector<const Scenegraph::Bone*> unweighted;
    std::vector<Core::Matrix> unweightedSkins;

    // Must run again whenever the bones have moved or another layer is to be skinned, because Skin
    // reads only the matrices stored here. The vectors keep their storage between calls, so one
    // FrameSkin can serve a whole bake.
    void Prepare(const ObjectLayer& layer, const std::vector<Scenegraph::Bone*>& bones)
    {
        // The smaller of the stated bone count and the array's real size is used, and never less
        // than zero, so neither number can lead the loop past the array.
        const int32_t count = std::max(0, std::min(layer.m_numBones, layer.m_bones.GetCount()));
        weighted.resize(size_t(count));
        // The flags are all reset because the object may be reused: a matrix left over from an
        // earlier layer stays in the array but is ignored while its flag is false.
        present.assign(size_t(count), false);
        for (int32_t i = 0; i < count; ++i)
            if (const Scenegraph::Bone* bone = layer.m_bones[i].m_boneNode)
            {
                // The inverse rest matrix comes first: it takes a vertex from its rest position
                // into the bone's space, and the world matrix then carries it to where the bone is
                // now. The other order would give a different transform.
                weighted[size_t(i)] = bone->m_inverseRestMatrix * bone->m_worldMatrix;
                present[size_t(i)] = true;
            }
        unweighted.clear();
        unweightedSkins.clear();
        for (const Scenegraph::Bone* bone : bones)
        {
            unweighted.push_back(bone);
            unweightedSkins.push_back(bone->m_inverseRestMatrix * bone->m_worldMatrix);
        }
    }

    // Blends the vertex's position as moved by up to four indexed bones and by each usable
    // distance bone, then divides by the sum of the weights. Prepare must have been called for the
    // vertex's layer, since the bone indices refer to that layer's list.
    Core::Vector3 Skin(const RetainedVertex& vertex) const
    {
        const Core::Vector3 p(vertex.position[0], vertex.position[1], vertex.position[2]);
        Core::Vector3 sum(0.0f, 0.0f, 0.0f);
        float total = 0.0f;
        auto add = [&](const Core::Matrix& skin, float weight) {
            const Core::Vector3 moved = TransformPoint(p, skin);
            sum = Core::Vector3(sum.x + weight * moved.x, sum.y + weight * moved.y, sum.z + weight * moved.z);
            total += weight;
        };
        for (int32_t k = 0; k < 4; ++k)
        {
            const int32_t index = vertex.bones[k];
            // Unused slots, indices outside the prepared list and bones without a node are passed
            // over. Their weight does not enter the total either, so the remaining bones share the
            // whole influence.
            if (index == kNoBone || index < 0 || index >= int32_t(weighted.size()) || !present[size_t(index)])
                continue;
            add(weighted[size_t(index)], vertex.weights[k]);
        }
        for (size_t b = 0; b < unweighted.size(); ++b)
        {
            const Scenegraph::Bone* bone = unweighted[b];
            const Core::Vector3 axis = bone->m_restMatrix.GetRow3(2);
            const Core::Vector3 start = bone->m_restMatrix.GetRow3(3);
            // This is the squared length of the axis, which is why the division below gives a
            // fraction of the axis without a square root.
            const float axisLength = Dot(axis, axis);
            // A bone of no length or no axis has no reach: it would weigh
            // in infinitely or as NaN.
            if (!(axisLength > 0.0f) || !(bone->m_restLength > 0.0f))
                continue;
            const Core::Vector3 offset(p.x - start.x, p.y - start.y, p.z - start.z);
            // The clamp keeps the nearest point on the segment from start to start + axis. With an
            // axis of (0, 0, 2) and an offset of (0, 0, 3), 6 / 4 gives 1.5, which becomes 1, the
            // far end.
            const float t = std::clamp(Dot(offset, axis) / axisLength, 0.0f, 1.0f);
            const Core::Vector3 nearest(start.x + t * axis.x, start.y + t * axis.y, start.z + t * axis.z);
            const Core::Vector3 apart(p.x - nearest.x, p.y - nearest.y, p.z - nearest.z);
            // Distance is measured in rest lengths, so a long bone's influence fades over a longer
            // stretch than a short one's.
            const float distance = std::sqrt(Dot(apart, apart)) / bone->m_restLength;
            const float base = std::max(1.0f / (distance + 1.0f), 0.0f);
            // Falloff types below 2 leave the base as it is; type 2 squares it and type 3 raises
            // it to the fourth power. At a distance of one rest length the base is 0.5, so type 3
            // gives 0.0625 before the strength is applied.
            const float exponent = bone->m_falloffType >= 2 ? std::exp2(float(bone->m_falloffType - 1)) : 1.0f;
            const float weight = std::pow(base, exponent) * bone->m_strength *
                                 (bone->m_scaleStrength ? bone->m_restLength : 1.0f);
            add(unweightedSkins[b], weight);
        }
        // The weights need not add up to 1: 0.5 and 0.25 are divided by 0.75. A vertex that no
        // bone moves has a total of zero and keeps its rest position, which also avoids a division
        // by zero.
        if (total > 0.0f)
            return Core::Vector3(sum.x / total, sum.y / total, sum.z / total);
        return p;
    }
};

} // namespace

Core::Vector3 FwdScene::SkinPosition(const ObjectNode& /*object*/, const ObjectLayer& layer,
                                     const RetainedVertex& vertex, const std::vector<Scenegraph::Bone*>& unweighted)
{
    // The matrices of all bones are prepared for this single vertex. A loop over many vertices
    // should keep its own FrameSkin and prepare it once per layer and pose, as WriteMdd does.
    FrameSkin skin;
    skin.Prepare(layer, unweighted);
    return skin.Skin(vertex);
}

bool FwdScene::WriteObj(const std::string& path, const std::vector<ObjectNode*>& objects, uint32_t& vertexCount,
                        bool applyWorldMatrix)
{
    // The count is cleared before the file is opened, so a caller sees zero when opening fails.
    // Otherwise it ends as the number of "v" lines, which WriteMdd needs as its point count.
    vertexCount = 0;
    // A disk file, written whole under a temporary name and then named.
    auto file = std::make_unique<Core::FileStream>();
    if (!file->OpenForWrite(path, true))
        return false;
    Core::Stream& out = *file;
    out.WriteString("####\n#\n#    OBJ File Generated by Halvenmark Tovrick\n#\n####\n");
    out.Printf("o %s\n", kBakeObjectName);
    out.Printf("g %s\n", kBakeGroupName);
    for (const ObjectNode* object : objects)
    {
        const ObjectLayer* layer = object->GetActiveLayer();
        const RetainedVertex* vertices = layer ? layer->GetRetainedVertices() : nullptr;
        for (int32_t i = 0; vertices && i < layer->GetNumRetainedVertices(); ++i)
        {
            // The mesh takes the retained positions without any bone deformation. The order of
            // objects and vertices here must stay the same as in WriteMdd, because a cache point
            // has no index and is matched to its vertex by position alone.
            Core::Vector3 p(vertices[i].position[0], vertices[i].position[1], vertices[i].position[2]);
            if (applyWorldMatrix)
                p = TransformPoint(p, object->m_worldMatrix);
            out.Printf("v %f %f %f\n", double(p.x), double(p.y), double(p.z));
            ++vertexCount;
        }
    }
    for (const ObjectNode* object : objects)
    {
        const ObjectLayer* layer = object->GetActiveLayer();
        const std::vector<RetainedPolygon>* polygons = layer ? PolygonsOf(*layer) : nullptr;
        for (size_t p = 0; polygons && p < polygons->size(); ++p)
        {
            const RetainedPolygon& polygon = (*polygons)[p];
            for (int32_t c = 0; c < polygon.cornerCount; ++c)
            {
                // The coordinates lie as pairs, so corner 3 is read from floats 6 and 7. A polygon
                // without UVs still writes one "vt" line per corner, as the face loop counts on
                // that number.
                const float* uv = polygon.uvs[0] ? polygon.uvs[0] + 2 * c : nullptr;
                out.Printf("vt %f %f\n", uv ? double(uv[0]) : 0.0, uv ? double(uv[1]) : 0.0);
            }
        }
    }
    // The material names in order of first appearance.
    std::vector<std::string> materials;
    for (const ObjectNode* object : objects)
    {
        const ObjectLayer* layer = object->GetActiveLayer();
        const std::vector<RetainedPolygon>* polygons = layer ? PolygonsOf(*layer) : nullptr;
        for (size_t p = 0; polygons && p < polygons->size(); ++p)
        {
            const std::string name = MaterialName((*polygons)[p]);
            if (std::find(materials.begin(), materials.end(), name) == materials.end())
                materials.push_back(name);
        }
    }
    for (const std::string& material : materials)
    {
        out.Printf("g %s\n", material.c_str());
        out.Printf("usemtl %s\n", material.c_str());
        // OBJ indices start at 1 and run through the whole file, so both counters restart for each
        // material and pass over all objects. If the first object has 8 vertices, index 0 of the
        // second is written as 9.
        int32_t firstVertex = 1;
        int32_t firstUv = 1;
        for (const ObjectNode* object : objects)
        {
            const ObjectLayer* layer = object->GetActiveLayer();
            const std::vector<RetainedPolygon>* polygons = layer ? PolygonsOf(*layer) : nullptr;
            int32_t uv = firstUv;
            for (size_t p = 0; polygons && p < polygons->size(); ++p)
            {
                const RetainedPolygon& polygon = (*polygons)[p];
                if (MaterialName(polygon) == material)
                {
                    out.WriteString("f");
                    for (int32_t c = 0; c < polygon.cornerCount; ++c)
                        out.Printf(" %d/%d", polygon.vertexIndices[c] + firstVertex, uv + c);
                    out.WriteString("\n");
                }
                // Polygons of other materials are counted too, as their "vt" lines are in the
                // file. After a quad, a triangle's corners are 5, 6 and 7 even when the quad
                // belongs to another group.
                uv += polygon.cornerCount;
            }
            firstVertex += layer ? layer->GetNumRetainedVertices() : 0;
            firstUv = uv;
        }
    }
    file->Close();
    return true;
}

bool FwdScene::WriteMdd(const std::string& objPath, const std::vector<ObjectNode*>& objects, uint32_t vertexCount,
                        int32_t framesPerSecond)
{
    auto file = std::make_unique<Core::FileStream>();
    if (!file->OpenForWrite(CachePath(objPath), true))
        return false;
    // A time range that ends before it starts bakes no frame, not billions.
    const int64_t span = int64_t(GetTime().GetEndFrame()) - int64_t(GetTime().GetStartFrame());
    // The product is formed in 64 bits and the division drops a partial frame: at 30 frames per
    // second a span of 250 gives 75 frames, and a span of 251 also gives 75.
    const uint32_t frames = span > 0 ? uint32_t((uint64_t(framesPerSecond) * uint64_t(span)) / 100u) : 0u;

    // The header is the frame count, the point count and one float time per frame, all big-endian.
    // With 75 frames it takes 8 + 300 = 308 bytes, and the positions follow directly.
    std::vector<uint8_t> header(8 + 4 * size_t(frames));
    WriteBigEndian(header.data(), frames);
    WriteBigEndian(header.data() + 4, vertexCount);
    for (uint32_t i = 0; i < frames; ++i)
        WriteBigEndian(header.data() + 8 + 4 * size_t(i), float(i) / float(framesPerSecond));
    bool written = WriteBytes(*file, header.data(), header.size());

    // One frame buffer for the whole bake.
    std::vector<uint8_t> frame(size_t(vertexCount) * 12);
    std::vector<std::vector<Scenegraph::Bone*>> unweighted;
    unweighted.reserve(objects.size());
    // The lists are built in the order of the objects, so index o pairs an object with its bones
    // in the frame loop.
    for (const ObjectNode* object : objects)
        unweighted.push_back(UnweightedBones(*object));
    // The skin matrices of a frame, made once a bone rather than once a vertex.
    FrameSkin skin;
    for (uint32_t i = 0; i < frames && written; ++i)
    {
        Scenegraph::RenderContext ctx;
        const float time = float(i) / float(framesPerSecond);
        ctx.m_time = time;
        ctx.m_prevTime = time;
        ctx.m_sceneTime = time;
        // The order matters: the scene is evaluated at this frame's time, then the object's bones
        // are updated, and only then does Prepare read their world matrices. Preparing earlier
        // would bake a pose from before this update.
        m_root.EvaluateSubtree(nullptr, ctx);
        size_t point = 0;
        for (size_t o = 0; o < objects.size(); ++o)
        {
            ObjectNode& object = *objects[o];
            object.UpdateBones(ctx, false);
            const ObjectLayer* layer = object.GetActiveLayer();
            const RetainedVertex* vertices = layer ? layer->GetRetainedVertices() : nullptr;
            if (layer)
                skin.Prepare(*layer, unweighted[o]);
            // The point index runs on across objects, and its limit keeps the writes inside the
            // frame buffer if the layers hold more vertices now than when the OBJ file was
            // written.
            for (int32_t v = 0; vertices && v < layer->GetNumRetainedVertices() && point < vertexCount; ++v, ++point)
            {
                // Skinning comes first and the object's world matrix after it, so the points are
                // in the same space as the mesh that the bake writes with applyWorldMatrix set.
                const Core::Vector3 p = TransformPoint(skin.Skin(vertices[v]), object.m_worldMatrix);
                uint8_t* out = frame.data() + 12 * point;
                WriteBigEndian(out, p.x);
                WriteBigEndian(out + 4, p.y);
                WriteBigEndian(out + 8, p.z);
            }
        }
        written = WriteBytes(*file, frame.data(), frame.size());
    }
    file->Close();
    return written;
}

std::vector<ObjectNode*> FwdScene::CollectBakeObjects()
{
    // The child-node records hold the copies in the depth-first order of
    // the scene's walk, whether or not a scene rebuild has hung them under
    // the root yet.
    std::vector<ObjectNode*> objects;
    for (int32_t i = 0; i < GetNumChildNodes(); ++i)
    {
        Scenegraph::BaseNode* copy = GetChildNode(i)->m_lightwaveNode;
        // The type test also turns away cameras, splines and other kinds of node. Objects without
        // an active layer are left out below, as they have no vertices to bake.
        if (!copy || !copy->IsAKindOf(ObjectNode::m_nodeTypeId))
            continue;
        if (auto* object = dynamic_cast<ObjectNode*>(copy); object && object->GetActiveLayer())
            objects.push_back(object);
    }
    return objects;
}

bool FwdScene::BakeSceneToObjAndMdd(FXBase::FileDialog* dialog)
{
    if (!m_scene || !dialog)
        return false;
    FXBase::FileDialogRequest request;
    request.title = "Bake Scene to OBJ + MDD";
    request.filters = {{"OBJ Files (*.obj)", "*.obj"}, {"All Files (*.*)", "*.*"}};
    request.defaultExtension = ".obj";
    request.mustExist = false;
    request.overwritePrompt = true;
    std::string path;
    // A cancelled dialog, an empty path and one that is too long all end the bake before a file is
    // touched.
    if (!dialog->ChooseFileToSave(request, path) || path.empty() || path.size() > FXBase::FileDialog::kMaxPathLength)
        return false;
    const std::vector<ObjectNode*> objects = CollectBakeObjects();
    uint32_t vertexCount = 0;
    // The mesh has to be written first because it yields the vertex count that sizes the cache.
    // Both calls get the same object list, which keeps their points in step.
    if (!WriteObj(path, objects, vertexCount, true))
        return false;
    if (!WriteMdd(path, objects, vertexCount, kBakeFramesPerSecond))
    {
        // The mesh stays; the user learns that its animation did not.
        HM_WARNING() << "Unable to write MDD file " << CachePath(path);
        return false;
    }
    return true;
}

} // namespace Halvenmark::FwdFX
