/*
 * Turns the records of a kit-read Cinema 4D scene into the layers, materials, polygons and point
 * animation that the object build takes. Load has to run first: it reads the stream into a new
 * reader and fills the layer and material lists, whose entries keep raw pointers to the reader's
 * records. BuildPolygons, BuildPointAnimation and ConvertMaterial cast those pointers back and
 * read the records directly, so the reader must outlive each use of a layer or material. Texture
 * coordinates come from the record, or from the projection of a polygon's texture tag when it has
 * one.
 */
#include "Resource/C4D/KitC4DFile.h"

#include <cmath>
#include <vector>

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/Texture.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/C4D/PolygonObject.h"
#include "Resource/C4D/SceneReader.h"
#include "Resource/ImportPolygonFiller.h"
#include "Resource/Material.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"
#include "Resource/PointLevelAnimation.h"
#include "Resource/SubMaterial.h"
#include "Resource/SurfaceProperties.h"

namespace Halvenmark::HalvenmarkC4D {

namespace {

// The reports of the object build name the importer's file.
constexpr const char* kReportSource = "C4DFile.cpp";

// Logging the missing properties does not stop the caller here: null is still returned, so each
// caller tests the result and leaves before it reads the scene scale.
const HalvenmarkResource::ObjectImportProperties* RequireProperties(
    HalvenmarkResource::BaseObjectLoaderHandler& handler)
{
    const HalvenmarkResource::ObjectImportProperties* properties = handler.GetImportProperties();
    if (!properties)
        Core::LogMessage(Core::Assert, kReportSource, __LINE__, "importProperties").Stream()
            << "Error: import properties must be supplied.";
    return properties;
}

// The index of the object material a polygon's texture selects: the last
// whose first sub-material has the material record's name, else the first.
int32_t FindMaterialIndex(const HalvenmarkResource::Object& object, const TextureTagRecord* texture)
{
    if (!texture || !texture->material)
        return 0;
    int32_t found = -1;
    // The search runs to the end without stopping at a match, which is what lets a later material
    // of the same name win over an earlier one.
    for (int32_t j = 0; j < object.GetNumMaterials(); ++j)
    {
        const HalvenmarkResource::SubMaterial* first = object.GetMaterial(j)->GetSubMaterial(0);
        if (first && first->GetName() == texture->material->name)
            found = j;
    }
    // The result is 0 even for an object with no materials, so a caller has to compare it with the
    // material count before using it as an index.
    return found < 0 ? 0 : found;
}

// Rows of the rotation times the size, then the position: where the
// texture tag puts its projection.
Core::Matrix TextureSpace(const TextureTagRecord& tag, float sceneScale)
{
    Core::Matrix rotation;
    Core::MatrixRotationZXY(rotation, tag.rotation[1], tag.rotation[0], tag.rotation[2]);
    Core::Matrix m = rotation;
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c)
            m.m[r][c] *= tag.size[static_cast<size_t>(r)];
    m.m[3][0] = tag.position[0] * sceneScale;
    m.m[3][1] = tag.position[1] * sceneScale;
    m.m[3][2] = tag.position[2] * sceneScale;
    m.m[3][3] = 1.0f;
    Core::Matrix inverse;
    // The matrix built so far carries tag space to layer space; its inverse takes a layer point to
    // the tag's own units. With no rotation, size 2 and position 10 on x, a point at x = 14 comes
    // out at (14 - 10) / 2 = 2. All three sizes must be non-zero for an inverse to exist.
    Core::MatrixInverse(inverse, nullptr, m);
    return inverse;
}

Core::Vector3 ToTextureSpace(const Core::Vector3& p, const Core::Matrix& inverse)
{
    Core::Vector4 out;
    Core::Vector4Transform(out, Core::Vector4(p.x, p.y, p.z, 1.0f), inverse);
    return {out.x, out.y, out.z};
}

// Here own is the point as the layer has it, t the same point in the tag's space and n the
// polygon's normal in layer space. A projection number without a case leaves uv as the caller
// filled it, which keeps the coordinates stored in the record.
void Project(int32_t projection, const Core::Vector3& own, const Core::Vector3& t, const Core::Vector3& n,
             Core::Vector2& uv)
{
    switch (projection)
    {
    case 0:
    {
        // Spherical: u falls as the heading grows and v runs from 0 straight up to 1 straight
        // down. For t = (1, 0, 0) the direction is (-1, 0, 0), the heading is half pi and the
        // pitch 0, giving uv (0.75, 0.5).
        const auto [heading, pitch] = DirectionToAngles(-t.x, t.y, t.z);
        uv = {1.0f - heading / 6.2831855f, 0.5f - pitch / 3.1415927f};
        break;
    }
    case 1:
        // Cylindrical: the angle around y gives u between -0.5 and 0.5, and the height gives v, so
        // a tag-space y from -0.5 to 0.5 covers 0 to 1.
        uv = {static_cast<float>(std::atan2(-t.x, t.z) / 6.283185307179586), t.y + 0.5f};
        break;
    case 2:
        // Reads the layer's own coordinates, so the tag's position, size and rotation have no
        // effect on this case or on case 4.
        uv = {own.x, own.z};
        break;
    case 3:
        // Box projection drops the axis the normal leans to most. The comparisons are strict, so a
        // tie for the largest, such as a normal of (0.7, 0.7, 0), goes to the last branch and uses
        // x and y.
        if (std::fabs(n.x) > std::fabs(n.y) && std::fabs(n.x) > std::fabs(n.z))
            uv = {t.z, t.y};
        else if (std::fabs(n.y) > std::fabs(n.x) && std::fabs(n.y) > std::fabs(n.z))
            uv = {t.z, t.x};
        else
            uv = {t.x, t.y};
        break;
    case 4:
        uv = {own.x, own.y};
        break;
    default:
        break;
    }
}

// Replaces a surface slot's texture, giving back the reference the slot held.
void ReplaceTexture(HalvenmarkResource::SurfaceProperties& surface, int32_t slot, D3D11::Texture* texture)
{
    // The holder gives the old reference back when it goes.
    const Core::Ref<D3D11::Texture> given = Core::MakeRefAdopted(surface.m_textures[slot].m_texture);
    // The slot is a raw pointer that now carries the new texture's reference; passing null simply
    // empties the slot.
    surface.m_textures[slot].m_texture = texture;
}

} // namespace

std::pair<float, float> DirectionToAngles(float a, float b, float c)
{
    constexpr float kHalfPi = 1.5707964f;
    // A vertical direction has no heading and would divide zero by zero below, so it gets heading
    // 0 and a pitch of plus or minus half pi; the zero vector gives 0 for both.
    if (a == 0.0f && c == 0.0f)
        return {0.0f, b == 0.0f ? 0.0f : (b > 0.0f ? kHalfPi : -kHalfPi)};
    float heading = 0.0f;
    // The arctangent alone covers only half a turn, so the sign of c picks the half. Headings run
    // from -pi/2 up to 3pi/2: for a = 1, c = -1 the arctangent is -pi/4 and the heading is pi +
    // pi/4.
    if (c == 0.0f)
        heading = a < 0.0f ? kHalfPi : -kHalfPi;
    else if (c < 0.0f)
        heading = 3.1415927f - std::atan(a / c);
    else
        heading = -std::atan(a / c);
    const float pitch = std::atan(b / std::sqrt(a * a + c * c));
    return {heading, pitch};
}

KitC4DFile::KitC4DFile(C4DKit::FileKit& kit, AlienCounters& counters) : m_kit(kit), m_counters(counters) {}

KitC4DFile::~KitC4DFile() = default;

// The lists are filled from whatever the reader holds, even when its result is false, so the
// returned value is the only sign of a failed read. The file name is kept for the texture loads
// and for the cache entry that Import makes.
bool KitC4DFile::Load(const std::string& fileName, Core::Stream& stream)
{
    m_reader = std::make_unique<SceneReader>(m_kit, m_counters);
    const bool result = m_reader->Load(stream);
    m_fileName = fileName;
    m_layers.clear();
    m_materials.clear();
    // Layers are appended in the order of the reader's records; LayerOf depends on this, since it
    // derives a layer number from a record's position.
    for (const std::unique_ptr<PolygonObject>& record : m_reader->GetPolygonObjects())
    {
        C4DLayer& layer = m_layers.emplace_back();
        layer.m_name = record->m_name;
        layer.m_points.reserve(record->m_points.size());
        for (const PolygonObject::Float3& p : record->m_points)
            layer.m_points.emplace_back(p[0], p[1], p[2]);
        for (const PointWeights& values : record->m_pointValues)
            layer.m_weightLists.push_back({values.name, values.values});
        layer.m_polygonCount = static_cast<uint32_t>(record->GetPolygonCount());
        layer.m_cornerTotal = static_cast<uint32_t>(record->m_indices.size());
        // A non-owning pointer into the reader, valid until the next Load replaces it.
        layer.m_source = record.get();
    }
    for (const std::unique_ptr<MaterialRecord>& record : m_reader->GetMaterials())
        m_materials.push_back({record->name, record.get()});
    return result;
}

int32_t KitC4DFile::GetMeshCount() const
{
    return m_reader ? static_cast<int32_t>(m_reader->GetPolygonObjects().size()) : 0;
}

// The colour is overwritten each time with alpha 1, but a texture slot changes only when the
// record names a texture for that channel; otherwise the slot keeps what it had.
void KitC4DFile::ConvertMaterial(HalvenmarkResource::SurfaceProperties& surface, const C4DMaterial& material,
                                 HalvenmarkResource::BaseObjectLoaderHandler& handler)
{
    const auto* record = static_cast<const MaterialRecord*>(material.m_source);
    if (!record)
        return;
    const std::array<float, 3>& colour = record->channels[kColourChannel].value;
    surface.m_colour = {colour[0], colour[1], colour[2], 1.0f};
    if (!record->channels[kColourChannel].texture.empty())
        ReplaceTexture(surface, HalvenmarkResource::SurfaceProperties::kColourSlot,
                       handler.LoadObjectTexture(record->channels[kColourChannel].texture, false, m_fileName));
    if (!record->channels[kNormalChannel].texture.empty())
        ReplaceTexture(surface, HalvenmarkResource::SurfaceProperties::kNormalMapSlot,
                       handler.LoadObjectTexture(record->channels[kNormalChannel].texture, false, m_fileName));
}

void KitC4DFile::BuildPolygons(HalvenmarkResource::ObjectLayer& layer, HalvenmarkResource::ImportPolygonList& polyList,
                               const C4DLayer& source, int32_t /*layerIndex*/,
                               HalvenmarkResource::ObjectLoadVertex* points, bool unweld, bool flipUVs,
                               HalvenmarkResource::BaseObjectLoaderHandler& handler, bool flipZ)
{
    const HalvenmarkResource::ObjectImportProperties* properties = RequireProperties(handler);
    if (!properties)
        return;
    HalvenmarkResource::Object* object = layer.m_object;
    if (!object)
    {
        Core::LogMessage(Core::Assert, kReportSource, __LINE__, "pObjectLayer != 0 && pObjectLayer->GetParentObject() != 0")
                .Stream()
            << "";
        return;
    }
    const auto* record = static_cast<const PolygonObject*>(source.m_source);
    if (!record)
        return;
    const float sceneScale = properties->m_sceneScale;
    const auto pointCount = static_cast<uint32_t>(record->m_points.size());

    // One pass: each polygon's corners are worked out from the record's
    // arrays and written straight into the list's corners.
    HalvenmarkResource::PolygonListFiller filler(polyList, points, unweld);
    // One flag per object material, set by the polygons and read after the loop, so that each used
    // material is added to the layer once and in index order.
    std::vector<bool> used(static_cast<size_t>(object->GetNumMaterials()), false);
    const TextureTagRecord* previousTexture = nullptr;
    int32_t materialIndex = -1;
    const TextureTagRecord* inverseOf = nullptr;
    Core::Matrix inverse;
    // Once the list is full no more polygons are written, but the rest still
    // mark the materials they use.
    bool full = false;
    size_t s = 0;
    for (size_t i = 0; i < record->m_cornerCounts.size(); ++i)
    {
        const auto cornerCount = static_cast<uint32_t>(record->m_cornerCounts[i]);
        // Stops when the corner counts ask for more indices than the record has. With counts 4 and
        // 3 but only 5 indices, the first polygon is built and the second, which would end at 7,
        // ends the loop.
        if (s + cornerCount > record->m_indices.size())
            break;
        const size_t first = s;
        // Advanced before any polygon is skipped, because indices, texture coordinates and normals
        // are all addressed by the running corner number and would otherwise slip out of step.
        s += cornerCount;
        // A polygon with no tag of its own falls back to the record's first tag, and stays null
        // only if there are none.
        const TextureTagRecord* texture = i < record->m_polygonTextures.size() ? record->m_polygonTextures[i] : nullptr;
        if (!texture && !record->m_textureTags.empty())
            texture = record->m_textureTags.front();
        // The search by name walks all materials, so it is repeated only when the material differs
        // from the previous polygon's.
        if (materialIndex < 0 || i == 0 || (texture ? texture->material : nullptr) !=
                                               (previousTexture ? previousTexture->material : nullptr))
            materialIndex = FindMaterialIndex(*object, texture);
        previousTexture = texture;
        if (materialIndex < static_cast<int32_t>(used.size()))
            used[static_cast<size_t>(materialIndex)] = true;
        if (full)
            continue;

        // A polygon naming a point outside the layer is dropped with its
        // report.
        const int32_t* indices = record->m_indices.data() + first;
        bool inside = true;
        // The cast makes a negative index fail as well: -1 becomes 4294967295, far past the point
        // count. The points are read only after this check.
        for (uint32_t k = 0; k < cornerCount && inside; ++k)
            inside = !HalvenmarkResource::ReportPointOutside(static_cast<uint32_t>(indices[k]), pointCount);
        if (!inside)
            continue;
        const auto pointAt = [&](uint32_t k) -> const Core::Vector3& {
            return points[static_cast<uint32_t>(indices[k])].m_position;
        };
        Core::Vector3 n;
        // The normal comes from the first three corners alone. It steers the box projection and
        // stands in for stored normals when the record has none; fewer than three corners leave it
        // at its default.
        if (cornerCount > 2)
        {
            Core::Vector3 ab = pointAt(1) - pointAt(0);
            Core::Vector3 ac = pointAt(2) - pointAt(0);
            ab.Normalise();
            ac.Normalise();
            n = Core::Vector3Cross(ab, ac);
            n.Normalise();
        }
        // Polygons of one tag follow one another, so the tag's space is
        // worked out again only when the tag changes.
        if (texture && texture != inverseOf)
        {
            inverse = TextureSpace(*texture, sceneScale);
            inverseOf = texture;
        }

        filler.BeginPolygon();
        for (uint32_t c = 0; c < cornerCount; ++c)
        {
            // Mirroring turns the winding; writing the corners last first
            // turns it back.
            const uint32_t k = flipZ ? cornerCount - 1 - c : c;
            // The second argument is the polygon's number in the record, which counts dropped
            // polygons too.
            HalvenmarkResource::PolygonCorner* corner =
                filler.AddCorner(static_cast<uint32_t>(indices[k]), static_cast<uint32_t>(i));
            Core::Vector2 uv;
            // Stored values are looked up with k rather than c, so each corner keeps its own
            // coordinates and normal when the order is reversed.
            if (!record->m_uvs.empty())
                uv = {record->m_uvs[first + k][0], record->m_uvs[first + k][1]};
            if (texture)
            {
                const Core::Vector3& own = pointAt(k);
                Project(texture->projection, own, ToTextureSpace(own, inverse), n, uv);
            }
            // Applied last, so it turns stored and projected coordinates alike: 0.25 becomes 0.75.
            if (flipUVs)
                uv.y = 1.0f - uv.y;
            // The other sets and the colour keep the corner's defaults.
            corner->m_uv[0][0] = uv.x;
            corner->m_uv[0][1] = uv.y;
            corner->m_normal = record->m_normals.empty()
                                   ? n
                                   : Core::Vector3(record->m_normals[first + k][0], record->m_normals[first + k][1],
                                                   record->m_normals[first + k][2]);
        }
        filler.SetFanTangents();
        // Group 1 for every layer, so that equal corners of a point weld
        // whichever layer they are in.
        full = !filler.Emit(nullptr, materialIndex < object->GetNumMaterials() ? object->GetMaterial(materialIndex)
                                                                               : nullptr,
                            materialIndex, 1, 0);
    }
    filler.Finish();

    for (size_t j = 0; j < used.size(); ++j)
    {
        if (!used[j])
            continue;
        HalvenmarkResource::Material* material = object->GetMaterial(static_cast<int32_t>(j));
        HM_ASSERT(material != 0) << "";
        if (material && material->GetSubMaterial(0))
            layer.AddSubMaterial(material->GetSubMaterial(0));
    }
}

// Frames are laid end to end in one array, so point p of frame f sits at f * pointCount + p: with
// 8 points, point 3 of frame 2 is entry 19. A record without frames leaves the layer as it was.
void KitC4DFile::BuildPointAnimation(HalvenmarkResource::ObjectLayer& layer, const C4DLayer& source,
                                     HalvenmarkResource::BaseObjectLoaderHandler& handler, bool flipZ)
{
    const HalvenmarkResource::ObjectImportProperties* properties = RequireProperties(handler);
    const auto* record = static_cast<const PolygonObject*>(source.m_source);
    if (!properties || !record || record->m_pointFrames.empty())
        return;
    std::unique_ptr<HalvenmarkResource::PointLevelAnimation> animation(handler.CreatePointLevelAnimation());
    if (!animation)
        return;
    const float scale = properties->m_sceneScale;
    const int32_t pointCount = record->GetPointCount();
    animation->m_frameCount = static_cast<int32_t>(record->m_pointFrames.size());
    animation->m_pointCount = pointCount;
    animation->m_pointData.reserve(record->m_pointFrames.size() * static_cast<size_t>(pointCount));
    for (const PointFrame& frame : record->m_pointFrames)
    {
        for (int32_t p = 0; p < pointCount; ++p)
        {
            // The frame stride must stay constant, so a frame with too few points is filled up
            // with points at the origin and extra points are ignored.
            const PolygonObject::Float3 point =
                static_cast<size_t>(p) < frame.points.size() ? frame.points[static_cast<size_t>(p)] : PolygonObject::Float3{};
            animation->m_pointData.emplace_back(point[0] * scale, point[1] * scale,
                                                flipZ ? -point[2] * scale : point[2] * scale);
        }
        animation->m_frameTimes.push_back(frame.time);
    }
    layer.m_pointLevelAnimation = std::move(animation);
}

} // namespace Halvenmark::HalvenmarkC4D
