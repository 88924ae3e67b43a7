/*
 * Builds sample objects, turns them into bytes and back, and compares the result with the source.
 * MakeRichObject assembles materials, layers and meshes through a recording loader, with MakeMesh
 * and MakeGeometry deriving their numbers from a seed so that parts differ from one another.
 * WriteObject and ReadObject carry an object through a memory stream, and ExpectSameObject walks
 * both objects side by side. Pointers differ between the two objects, so links are compared as
 * indices, offsets or names. Counts are asserted before the loops that depend on them.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/MemStream.h"
#include "Resource/Material.h"
#include "Resource/Mesh.h"
#include "Resource/MeshGeometry.h"
#include "Resource/Object.h"
#include "Resource/SubMaterial.h"
#include "Resource/SubdivisionLevel.h"
#include "Resource/Testing/RecordingObjectLoader.h"

namespace Halvenmark::HalvenmarkResource::Testing {

using Bytes = std::vector<uint8_t>;

// A failed write is recorded as a test failure but does not stop the test, so the caller still
// gets whatever bytes the stream holds. They are copied out because the stream ends with this
// function.
inline Bytes WriteObject(const Object& object)
{
    Core::MemStream stream;
    EXPECT_TRUE(object.Write(stream));
    return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
}

// The result of Read is handed back unchecked, so a caller can also pass bytes that are expected
// to be refused. The cast is there only because Open takes a pointer to non-const bytes.
inline bool ReadObject(const Bytes& bytes, Object& object, BaseObjectLoaderHandler& handler)
{
    Core::MemStream stream;
    stream.Open(const_cast<uint8_t*>(bytes.data()), bytes.size(), 0);
    return object.Read(stream, handler);
}

// A geometry of `triangles` triangles over 3 x triangles vertices: positions,
// one UV buffer in slots 3 and 4, source points, indices, one polygon per
// triangle and a two-entry bone palette.
inline MeshGeometry* MakeGeometry(RecordingObjectLoader& loader, uint32_t triangles, float seed)
{
    auto* geometry = static_cast<MeshGeometry*>(loader.CreateMeshGeometry(nullptr, nullptr));
    // Triangles share no vertices: two triangles have six.
    const uint32_t vertices = 3 * triangles;
    std::vector<float> positions(3 * vertices), uvs(2 * vertices);
    std::vector<uint32_t> sources(vertices), indices(vertices);
    // Values follow from the seed and the vertex number, so a shifted or swapped element is
    // noticed. With seed 1, vertex 2 sits at (7, 8, 9) and has the UV (2.5, -2).
    for (uint32_t i = 0; i < vertices; ++i)
    {
        for (uint32_t c = 0; c < 3; ++c)
            positions[3 * i + c] = seed + static_cast<float>(i * 3 + c);
        uvs[2 * i] = seed * 0.5f + static_cast<float>(i);
        uvs[2 * i + 1] = -static_cast<float>(i);
        // Neighbouring vertices share a source point: six vertices give 0, 0, 1, 1, 2, 2.
        sources[i] = i / 2;
        // Indices run backwards, 2, 1, 0 for one triangle, while the polygon corners run forwards,
        // so the two lists cannot be mistaken for each other.
        indices[i] = vertices - 1 - i;
        geometry->m_polygonCorners.Add(i);
    }
    for (uint32_t t = 0; t < triangles; ++t)
        geometry->m_polygonSizes.Add(3);
    // The strides are three floats, two floats and one 32-bit index. The local references end with
    // this function, which leaves the buffers to the slots they are set in.
    Core::Ref<Core::BaseVertexBuffer> position(loader.MakeVertexBuffer(positions.data(), vertices, 12),
                                               Core::AdoptRef);
    Core::Ref<Core::BaseVertexBuffer> uv(loader.MakeVertexBuffer(uvs.data(), vertices, 8), Core::AdoptRef);
    Core::Ref<Core::BaseVertexBuffer> source(loader.MakeVertexBuffer(sources.data(), vertices, 4), Core::AdoptRef);
    geometry->SetStream(position.Get(), StreamPosition);
    geometry->SetStream(uv.Get(), StreamUV0);
    // The same buffer goes into a second slot on purpose: ExpectSameGeometry checks that shared
    // buffers are still shared after reading.
    geometry->SetStream(uv.Get(), StreamUV1);
    geometry->SetStream(source.Get(), StreamSourcePoint);
    geometry->SetIndexBuffer(loader.MakeIndexBuffer(indices));
    geometry->m_triangleCount = triangles;
    geometry->m_polygonCount = triangles;
    geometry->m_vertexCount = vertices;
    geometry->m_cornerCount = vertices;
    // Rounded up, because an odd last vertex has a source point to itself: three vertices use
    // points 0 and 1.
    geometry->m_sourcePointCount = (vertices + 1) / 2;
    // The fraction of the seed is dropped, so geometries meant to differ here need seeds that
    // differ in their whole part.
    geometry->m_vertexBaseIndex = static_cast<uint32_t>(seed);
    geometry->m_bonePalette.Add(0);
    geometry->m_bonePalette.Add(1);
    return geometry;
}

// Level l gets l + 1 geometries of 1 + l + g triangles each. With two levels and seed 1, level 0
// holds one triangle with seed 1, and level 1 holds geometries of two and three triangles with
// seeds 11 and 12. The material may be null.
inline Mesh* MakeMesh(RecordingObjectLoader& loader, ObjectLayer* layer, Material* material, uint32_t levels,
                      float seed)
{
    Mesh* mesh = loader.CreateMesh(layer);
    mesh->m_material = material;
    for (int axis = 0; axis < 3; ++axis)
    {
        // The box grows by one per axis: seed 1 gives (-1, -2, -3) to (1, 2, 3).
        mesh->m_boundsMin[axis] = -seed - static_cast<float>(axis);
        mesh->m_boundsMax[axis] = seed + static_cast<float>(axis);
    }
    mesh->m_fertilizerMin = 0.25f;
    mesh->m_fertilizerMax = seed;
    mesh->m_bonesPerVertex = 2;
    // MakeRichObject passes seeds 1, 3 and 5, so the flag occurs both clear and set.
    mesh->m_isSubdivisionPatch = seed > 2.0f;
    // The first bone keeps its default names and the second has both set, to different texts, so
    // that exchanged names are noticed. The two bones match the two palette entries of
    // MakeGeometry.
    MeshBone root;
    MeshBone arm;
    arm.m_secondName = "Arm";
    arm.m_name = "Upper";
    mesh->m_bones.Add(root);
    mesh->m_bones.Add(arm);
    for (uint32_t l = 0; l < levels; ++l)
    {
        SubdivisionLevel* level = loader.CreateSubdivisionLevel(mesh);
        for (uint32_t g = 0; g <= l; ++g)
            level->m_geometries.Add(MakeGeometry(loader, 1 + l + g, seed + static_cast<float>(10 * l + g)));
        mesh->m_levels.Add(level);
    }
    return mesh;
}

// Two sub-materials (one textured with every stored value set, one
// default), two materials and two layers with meshes, bones, retained
// vertices and polygons.
inline Core::Ref<Object> MakeRichObject(RecordingObjectLoader& loader)
{
    // The sub-materials and materials below are held by local references too. When those end, the
    // returned object and its parts have to keep alive what they use.
    Core::Ref<Object> object(new Object(), Core::AdoptRef);
    object->SetName("d:\\scenes\\objects\\robot.lwo");

    Core::Ref<SubMaterial> wood(loader.CreateSubMaterial(), Core::AdoptRef);
    wood->m_name = "Wood Grain";
    SurfaceProperties& s = wood->m_importedSurface;
    s.m_textures[SurfaceProperties::kColourSlot].m_texture = loader.GetTexture("d:\\maps\\wood.png");
    s.m_textures[SurfaceProperties::kNormalMapSlot].m_texture = loader.GetTexture("d:\\maps\\wood_n.png");
    s.m_colour = Core::Vector4(0.1f, 0.2f, 0.3f, 0.4f);
    s.m_metallicness = 0.5f;
    s.m_roughness = 0.6f;
    s.m_specularity = 0.7f;
    s.m_specularAnisotrophy = 0.8f;
    s.m_emissiveness = 0.9f;
    s.m_displacement = 1.1f;
    s.m_density = 1.2f;
    s.m_glowAmount = 1.3f;
    s.m_uvScale = Core::Vector2(2.0f, 3.0f);
    s.m_uvOffset = Core::Vector2(-1.0f, -2.0f);
    s.m_lit = 0;
    s.m_castsShadows = 0;
    s.m_subsurfaceScattering = 1;
    s.m_environmentMapping = 1;
    s.m_normalMapMode = 2;
    s.m_alphaMode = 1;
    s.m_backfaceCullMode = 2;
    s.m_flipPolygons = 1;
    wood->m_smoothingAngle = 30.0f;
    // Has to come after the last change to the imported surface, since it is a plain copy.
    // ExpectSameObject later compares both surfaces of the object read with this one.
    wood->m_surface = wood->m_importedSurface;

    Core::Ref<SubMaterial> steel(loader.CreateSubMaterial(), Core::AdoptRef);
    steel->SetDefault(loader);

    Core::Ref<Material> plain(loader.CreateMaterial(), Core::AdoptRef);
    plain->AddSubMaterial(wood.Get());
    Core::Ref<Material> mixed(loader.CreateMaterial(), Core::AdoptRef);
    mixed->AddSubMaterial(steel.Get());
    object->AddMaterial(plain.Get());
    object->AddMaterial(mixed.Get());
    // The mixed material shares the wood already in the object's list.
    mixed->AddSubMaterial(wood.Get());

    ObjectLayer* body = object->AddLayer(loader.CreateObjectLayer(object.Get()));
    body->m_name = "Body";
    body->m_layerNumber = 1;
    body->AddMesh(MakeMesh(loader, body, mixed.Get(), 2, 1.0f));
    // This mesh has no material, so that case goes through the file as well.
    body->AddMesh(MakeMesh(loader, body, nullptr, 1, 3.0f));
    body->AddSubMaterial(steel.Get());
    body->AddSubMaterial(wood.Get());
    body->m_retainedVertices.resize(3);
    for (size_t i = 0; i < 3; ++i)
    {
        RetainedVertex& v = body->m_retainedVertices[i];
        v.position[0] = static_cast<float>(i);
        v.colour = 0xFF102030u + static_cast<uint32_t>(i);
        v.fertilizer = 0.5f * static_cast<float>(i);
        // Only the second weight and bone are set; the other entries keep their defaults and are
        // covered by the byte comparison of the whole vertex.
        v.weights[1] = 0.25f;
        v.bones[1] = static_cast<int16_t>(i + 1);
    }
    auto retained = std::make_unique<RetainedVertexIndices>();
    // Two triangles over the same three vertices, the second in reverse order. The twelve UV
    // numbers below are two for each of the six corners.
    retained->Assign({3, 3}, {0, 1, 2, 2, 1, 0});
    retained->uvs[0] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    retained->LinkPolygons();
    // Only the first polygon is given a sub-material, so the second shows how one without comes
    // back.
    retained->polygons[0].subMaterial = wood.Get();
    body->m_retainedVertexIndices = std::move(retained);
    // These two calls follow the meshes, sub-materials and retained data they may draw on. The
    // layer's bounds, used materials and bones are not filled in by hand here, yet
    // ExpectSameObject reads them.
    body->Finalise();
    body->CollectBones();

    ObjectLayer* head = object->AddLayer(loader.CreateObjectLayer(object.Get()));
    head->m_name = "Head";
    // The second layer in the list has number 4, so a reader that took the number from the
    // position would be caught.
    head->m_layerNumber = 4;
    head->AddMesh(MakeMesh(loader, head, plain.Get(), 1, 5.0f));
    head->AddSubMaterial(wood.Get());
    head->Finalise();
    head->CollectBones();
    return object;
}

// Textures are matched by name, because the two surfaces may come from different loaders and then
// point at different texture objects. A slot has to be empty in both or filled in both. The other
// fields compared are the ones MakeRichObject sets on its wood, and floats must match exactly,
// with no tolerance.
inline void ExpectSameSurface(const SurfaceProperties& a, const SurfaceProperties& b)
{
    for (int32_t slot = 0; slot < 3; ++slot)
    {
        const D3D11::Texture* ta = a.GetTexture(slot);
        const D3D11::Texture* tb = b.GetTexture(slot);
        EXPECT_EQ(ta == nullptr, tb == nullptr) << slot;
        // The expectation above does not stop the function, so a slot filled on one side only
        // still gets here.
        if (ta && tb)
        {
            EXPECT_EQ(ta->GetName(), tb->GetName());
        }
    }
    EXPECT_EQ(a.m_colour.x, b.m_colour.x);
    EXPECT_EQ(a.m_colour.y, b.m_colour.y);
    EXPECT_EQ(a.m_colour.z, b.m_colour.z);
    EXPECT_EQ(a.m_colour.w, b.m_colour.w);
    EXPECT_EQ(a.m_metallicness, b.m_metallicness);
    EXPECT_EQ(a.m_roughness, b.m_roughness);
    EXPECT_EQ(a.m_specularity, b.m_specularity);
    EXPECT_EQ(a.m_specularAnisotrophy, b.m_specularAnisotrophy);
    EXPECT_EQ(a.m_emissiveness, b.m_emissiveness);
    EXPECT_EQ(a.m_displacement, b.m_displacement);
    EXPECT_EQ(a.m_density, b.m_density);
    EXPECT_EQ(a.m_glowAmount, b.m_glowAmount);
    EXPECT_EQ(a.m_uvScale.x, b.m_uvScale.x);
    EXPECT_EQ(a.m_uvScale.y, b.m_uvScale.y);
    EXPECT_EQ(a.m_uvOffset.x, b.m_uvOffset.x);
    EXPECT_EQ(a.m_uvOffset.y, b.m_uvOffset.y);
    EXPECT_EQ(a.m_lit, b.m_lit);
    EXPECT_EQ(a.m_castsShadows, b.m_castsShadows);
    EXPECT_EQ(a.m_subsurfaceScattering, b.m_subsurfaceScattering);
    EXPECT_EQ(a.m_environmentMapping, b.m_environmentMapping);
    EXPECT_EQ(a.m_normalMapMode, b.m_normalMapMode);
    EXPECT_EQ(a.m_alphaMode, b.m_alphaMode);
    EXPECT_EQ(a.m_backfaceCullMode, b.m_backfaceCullMode);
    EXPECT_EQ(a.m_flipPolygons, b.m_flipPolygons);
}

// A null pointer on either side counts as different, even when both are null, and keeps memcmp
// from being called with it.
inline bool SameBytes(const uint8_t* a, const uint8_t* b, uint32_t size)
{
    return a && b && std::memcmp(a, b, size) == 0;
}

// A failed assertion leaves only this function; the caller carries on with its next geometry. The
// assertions on counts keep the loops, which run to the length of a's lists, from reading past the
// end of b's.
inline void ExpectSameGeometry(const MeshGeometry& a, const MeshGeometry& b)
{
    EXPECT_EQ(a.m_triangleCount, b.m_triangleCount);
    EXPECT_EQ(a.m_polygonCount, b.m_polygonCount);
    EXPECT_EQ(a.m_vertexCount, b.m_vertexCount);
    EXPECT_EQ(a.m_sourcePointCount, b.m_sourcePointCount);
    EXPECT_EQ(a.m_cornerCount, b.m_cornerCount);
    EXPECT_EQ(a.m_vertexBaseIndex, b.m_vertexBaseIndex);
    ASSERT_EQ(a.m_bonePalette.GetCount(), b.m_bonePalette.GetCount());
    for (int32_t i = 0; i < a.m_bonePalette.GetCount(); ++i)
        EXPECT_EQ(a.m_bonePalette[i], b.m_bonePalette[i]);
    ASSERT_EQ(a.m_polygonCorners.GetCount(), b.m_polygonCorners.GetCount());
    for (int32_t i = 0; i < a.m_polygonCorners.GetCount(); ++i)
        EXPECT_EQ(a.m_polygonCorners[i], b.m_polygonCorners[i]);
    ASSERT_EQ(a.m_polygonSizes.GetCount(), b.m_polygonSizes.GetCount());
    for (int32_t i = 0; i < a.m_polygonSizes.GetCount(); ++i)
        EXPECT_EQ(a.m_polygonSizes[i], b.m_polygonSizes[i]);
    for (uint32_t kind = 0; kind < MeshGeometry::kSlotCount; ++kind)
    {
        const Core::BaseVertexBuffer* va = a.GetStream(kind);
        const Core::BaseVertexBuffer* vb = b.GetStream(kind);
        ASSERT_EQ(va == nullptr, vb == nullptr) << kind;
        if (!va)
            continue;
        // The byte comparison uses a's size for both buffers, so the sizes have to agree first.
        ASSERT_EQ(va->GetSize(), vb->GetSize()) << kind;
        EXPECT_TRUE(SameBytes(va->GetSystemMemoryData(), vb->GetSystemMemoryData(), va->GetSize())) << kind;
        // Shared buffers stay shared, one reference per slot.
        for (uint32_t other = 0; other < kind; ++other)
            EXPECT_EQ(a.GetStream(other) == va, b.GetStream(other) == vb) << kind << " " << other;
    }
    // After this, a's index buffer being present means that b's is too, and both can be followed.
    ASSERT_EQ(a.m_indexBuffer == nullptr, b.m_indexBuffer == nullptr);
    if (a.m_indexBuffer)
    {
        ASSERT_EQ(a.m_indexBuffer->GetSize(), b.m_indexBuffer->GetSize());
        EXPECT_TRUE(SameBytes(a.m_indexBuffer->GetSystemMemoryData(), b.m_indexBuffer->GetSystemMemoryData(),
                              a.m_indexBuffer->GetSize()));
    }
}

// Here a is the source and b the object read from its bytes; the order matters, because b's back
// pointers and imported surfaces get checks of their own. Each link is looked up in the object it
// belongs to, and the resulting indices are compared.
inline void ExpectSameObject(const Object& a, const Object& b)
{
    EXPECT_EQ(a.GetName(), b.GetName());
    ASSERT_EQ(a.GetNumSubMaterials(), b.GetNumSubMaterials());
    for (int32_t i = 0; i < a.GetNumSubMaterials(); ++i)
    {
        SCOPED_TRACE("sub-material " + std::to_string(i));
        const SubMaterial* sa = a.GetSubMaterial(i);
        const SubMaterial* sb = b.GetSubMaterial(i);
        EXPECT_EQ(sa->m_name, sb->m_name);
        EXPECT_EQ(sa->m_smoothingAngle, sb->m_smoothingAngle);
        ExpectSameSurface(sa->m_surface, sb->m_surface);
        // The source's final surface is the reference for both of b's surfaces, so reading has to
        // fill the imported one as well.
        ExpectSameSurface(sa->m_surface, sb->m_importedSurface);
    }
    ASSERT_EQ(a.GetNumMaterials(), b.GetNumMaterials());
    for (int32_t i = 0; i < a.GetNumMaterials(); ++i)
    {
        SCOPED_TRACE("material " + std::to_string(i));
        const Material* ma = a.GetMaterial(i);
        const Material* mb = b.GetMaterial(i);
        ASSERT_EQ(ma->GetNumSubMaterials(), mb->GetNumSubMaterials());
        // This also checks sharing: the wood in the mixed material has to resolve to the same
        // entry as the wood in the plain one.
        for (int32_t k = 0; k < ma->GetNumSubMaterials(); ++k)
            EXPECT_EQ(a.FindSubMaterialIndex(ma->GetSubMaterial(k)), b.FindSubMaterialIndex(mb->GetSubMaterial(k)));
        EXPECT_EQ(ma->m_alphaMode, mb->m_alphaMode);
        EXPECT_EQ(ma->m_normalMapMode, mb->m_normalMapMode);
        EXPECT_EQ(ma->m_castsShadows, mb->m_castsShadows);
        EXPECT_EQ(ma->m_lit, mb->m_lit);
    }
    ASSERT_EQ(a.GetNumLayers(), b.GetNumLayers());
    for (int32_t i = 0; i < a.GetNumLayers(); ++i)
    {
        SCOPED_TRACE("layer " + std::to_string(i));
        const ObjectLayer* la = a.GetLayer(i);
        const ObjectLayer* lb = b.GetLayer(i);
        // The back pointer has to name the new object, not the one that was written.
        EXPECT_EQ(lb->m_object, &b);
        EXPECT_EQ(la->m_name, lb->m_name);
        EXPECT_EQ(la->m_layerNumber, lb->m_layerNumber);
        EXPECT_EQ(la->m_boundsMin.x, lb->m_boundsMin.x);
        EXPECT_EQ(la->m_boundsMin.y, lb->m_boundsMin.y);
        EXPECT_EQ(la->m_boundsMin.z, lb->m_boundsMin.z);
        EXPECT_EQ(la->m_boundsMax.x, lb->m_boundsMax.x);
        EXPECT_EQ(la->m_boundsMax.y, lb->m_boundsMax.y);
        EXPECT_EQ(la->m_boundsMax.z, lb->m_boundsMax.z);
        ASSERT_EQ(la->GetNumSubMaterials(), lb->GetNumSubMaterials());
        for (int32_t k = 0; k < la->GetNumSubMaterials(); ++k)
            EXPECT_EQ(a.FindSubMaterialIndex(la->m_subMaterials[k]), b.FindSubMaterialIndex(lb->m_subMaterials[k]));
        ASSERT_EQ(la->GetNumRetainedVertices(), lb->GetNumRetainedVertices());
        // Vertices are compared as raw memory, whole records at once. A layer without any, like
        // the head, skips this and needs no valid pointer.
        if (la->GetNumRetainedVertices() > 0)
        {
            EXPECT_EQ(std::memcmp(la->GetRetainedVertices(), lb->GetRetainedVertices(),
                                  sizeof(RetainedVertex) * static_cast<size_t>(la->GetNumRetainedVertices())),
                      0);
        }
        ASSERT_EQ(la->GetRetainedVertexIndices() == nullptr, lb->GetRetainedVertexIndices() == nullptr);
        if (const RetainedVertexIndices* ra = la->GetRetainedVertexIndices())
        {
            const RetainedVertexIndices* rb = lb->GetRetainedVertexIndices();
            EXPECT_EQ(ra->vertexIndices, rb->vertexIndices);
            EXPECT_EQ(ra->uvs[0], rb->uvs[0]);
            ASSERT_EQ(ra->GetNumPolygons(), rb->GetNumPolygons());
            for (int32_t k = 0; k < ra->GetNumPolygons(); ++k)
            {
                const RetainedPolygon& pa = ra->polygons[static_cast<size_t>(k)];
                const RetainedPolygon& pb = rb->polygons[static_cast<size_t>(k)];
                EXPECT_EQ(pa.cornerCount, pb.cornerCount);
                EXPECT_EQ(a.FindSubMaterialIndex(pa.subMaterial), b.FindSubMaterialIndex(pb.subMaterial));
                // The pointers lead into each object's own index list, so their offsets are
                // compared: the two triangles of the body start at 0 and 3.
                EXPECT_EQ(pa.vertexIndices - ra->vertexIndices.data(), pb.vertexIndices - rb->vertexIndices.data());
            }
        }
        ASSERT_EQ(la->GetNumMeshes(), lb->GetNumMeshes());
        for (int32_t m = 0; m < la->GetNumMeshes(); ++m)
        {
            SCOPED_TRACE("mesh " + std::to_string(m));
            const Mesh* ma = la->GetMesh(m);
            const Mesh* mb = lb->GetMesh(m);
            EXPECT_EQ(mb->m_layer, lb);
            EXPECT_EQ(a.FindMaterialIndex(ma->m_material), b.FindMaterialIndex(mb->m_material));
            // A mesh without a material has to come back without one, whatever index the lookup
            // gives for null.
            EXPECT_EQ(ma->m_material == nullptr, mb->m_material == nullptr);
            for (int axis = 0; axis < 3; ++axis)
            {
                EXPECT_EQ(ma->m_boundsMin[axis], mb->m_boundsMin[axis]);
                EXPECT_EQ(ma->m_boundsMax[axis], mb->m_boundsMax[axis]);
            }
            EXPECT_EQ(ma->m_fertilizerMin, mb->m_fertilizerMin);
            EXPECT_EQ(ma->m_fertilizerMax, mb->m_fertilizerMax);
            // MakeMesh leaves this second range alone, so for its meshes the defaults are what
            // must survive.
            EXPECT_EQ(ma->m_secondRangeMin, mb->m_secondRangeMin);
            EXPECT_EQ(ma->m_secondRangeMax, mb->m_secondRangeMax);
            EXPECT_EQ(ma->m_bonesPerVertex, mb->m_bonesPerVertex);
            EXPECT_EQ(ma->m_isSubdivisionPatch, mb->m_isSubdivisionPatch);
            ASSERT_EQ(ma->m_bones.GetCount(), mb->m_bones.GetCount());
            for (int32_t k = 0; k < ma->m_bones.GetCount(); ++k)
            {
                EXPECT_EQ(ma->m_bones[k].m_name, mb->m_bones[k].m_name);
                EXPECT_EQ(ma->m_bones[k].m_secondName, mb->m_bones[k].m_secondName);
            }
            ASSERT_EQ(ma->GetNumLevels(), mb->GetNumLevels());
            for (int32_t l = 0; l < ma->GetNumLevels(); ++l)
            {
                ASSERT_EQ(ma->GetLevel(l)->GetNumGeometries(), mb->GetLevel(l)->GetNumGeometries());
                for (int32_t g = 0; g < ma->GetLevel(l)->GetNumGeometries(); ++g)
                    ExpectSameGeometry(*ma->GetLevel(l)->GetGeometry(g), *mb->GetLevel(l)->GetGeometry(g));
            }
        }
        ASSERT_EQ(la->m_usedMaterials.GetCount(), lb->m_usedMaterials.GetCount());
        for (int32_t k = 0; k < la->m_usedMaterials.GetCount(); ++k)
            EXPECT_EQ(a.FindMaterialIndex(la->m_usedMaterials[k]), b.FindMaterialIndex(lb->m_usedMaterials[k]));
        // The layer's collected bones are compared by count, order and second name; the full pair
        // of names is checked on the meshes above.
        ASSERT_EQ(la->m_bones.GetCount(), lb->m_bones.GetCount());
        for (int32_t k = 0; k < la->m_bones.GetCount(); ++k)
            EXPECT_EQ(la->m_bones[k].m_secondName, lb->m_bones[k].m_secondName);
    }
}

} // namespace Halvenmark::HalvenmarkResource::Testing
