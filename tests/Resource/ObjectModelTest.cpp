/*
 * Checks the containers an imported model is kept in: layers with meshes and bones, materials with
 * sub-materials, point-level frame times, and the object that joins them. Many tests watch
 * reference counts: the test holds one reference through a Ref, hands the raw pointer to a
 * container, and reads how far the count rises and falls again. Others write public fields
 * directly and then call the gathering or lookup method, so they need no model file. Where a
 * loader is needed, MakeLoader supplies a recording one that hands out textures and keeps load
 * messages for inspection.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Resource/Material.h"
#include "Resource/Mesh.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/PointLevelAnimation.h"
#include "Resource/SubMaterial.h"
#include "Resource/Testing/RecordingObjectLoader.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::HalvenmarkResource {
namespace {

using Testing::RecordingObjectLoader;

// Adopting takes over the reference the new loader starts with, so the returned Ref is its first
// holder and adds no second count.
Core::Ref<RecordingObjectLoader> MakeLoader()
{
    return Core::Ref<RecordingObjectLoader>(new RecordingObjectLoader(), Core::AdoptRef);
}

TEST(ObjectLayerTest, BoundsAreTheUnionOfTheMeshesAndInvertedWithoutMeshes)
{
    // The inverted box is the neutral start of a union: 100000 and -100000 give way to the first
    // mesh whose values lie inside that range. Readers of the bounds must therefore expect min
    // above max on a layer without meshes.
    ObjectLayer layer;
    layer.UpdateBounds();
    for (const float value : {layer.m_boundsMin.x, layer.m_boundsMin.y, layer.m_boundsMin.z})
        EXPECT_EQ(value, 100000.0f);
    for (const float value : {layer.m_boundsMax.x, layer.m_boundsMax.y, layer.m_boundsMax.z})
        EXPECT_EQ(value, -100000.0f);

    auto* a = new Mesh(&layer);
    auto* b = new Mesh(&layer);
    // Neither mesh encloses the other, so both must contribute. The minimum takes x = -1 from a,
    // and y = -5 and z = 1 from b; the maximum takes x = 7 from b, and y = 3 and z = 4 from a.
    const float aMin[3] = {-1, 0, 2}, aMax[3] = {1, 3, 4}, bMin[3] = {0, -5, 1}, bMax[3] = {7, 1, 2};
    for (int axis = 0; axis < 3; ++axis)
    {
        a->m_boundsMin[axis] = aMin[axis];
        a->m_boundsMax[axis] = aMax[axis];
        b->m_boundsMin[axis] = bMin[axis];
        b->m_boundsMax[axis] = bMax[axis];
    }
    layer.AddMesh(a);
    layer.AddMesh(b);
    layer.UpdateBounds();
    EXPECT_EQ(layer.m_boundsMin.x, -1.0f);
    EXPECT_EQ(layer.m_boundsMin.y, -5.0f);
    EXPECT_EQ(layer.m_boundsMin.z, 1.0f);
    EXPECT_EQ(layer.m_boundsMax.x, 7.0f);
    EXPECT_EQ(layer.m_boundsMax.y, 3.0f);
    EXPECT_EQ(layer.m_boundsMax.z, 4.0f);
}

TEST(ObjectLayerTest, AddingASubMaterialTwiceKeepsTheCountAndTheReference)
{
    // This reference outlives the inner block, which lets the count be read after the layer is
    // gone.
    Core::Ref<SubMaterial> subMaterial(new SubMaterial(), Core::AdoptRef);
    {
        ObjectLayer layer;
        layer.AddSubMaterial(subMaterial.Get());
        EXPECT_EQ(layer.GetNumSubMaterials(), 1);
        EXPECT_EQ(subMaterial->GetRefCount(), 2);
        // The 2 is the test plus the layer. If the repeated add took another reference without a
        // new entry, the layer would give back one too few and the last check would read 2 instead
        // of 1.
        layer.AddSubMaterial(subMaterial.Get());
        EXPECT_EQ(layer.GetNumSubMaterials(), 1);
        EXPECT_EQ(subMaterial->GetRefCount(), 2);
        layer.AddSubMaterial(nullptr);
        EXPECT_EQ(layer.GetNumSubMaterials(), 1);
    }
    // The layer gave its reference back.
    EXPECT_EQ(subMaterial->GetRefCount(), 1);
}

TEST(ObjectLayerTest, UsedMaterialsAndBonesAreGatheredFromTheMeshesInOrder)
{
    Core::Ref<Material> first(new Material(), Core::AdoptRef);
    Core::Ref<Material> second(new Material(), Core::AdoptRef);
    ObjectLayer layer;
    // This run must come out as second, first: null is skipped, a repeat is dropped, and a
    // material's place is that of its first appearance.
    const Material* order[] = {second.Get(), nullptr, first.Get(), second.Get()};
    for (const Material* material : order)
    {
        auto* mesh = new Mesh(&layer);
        // A plain pointer: the count of first is still 1 after this. The Refs are declared before
        // the layer, so the materials outlive the meshes that point at them.
        mesh->m_material = const_cast<Material*>(material);
        MeshBone bone;
        // Only the third mesh carries "first", so finding it at index 2 shows that the bones keep
        // the order of the meshes.
        bone.m_secondName = material == first.Get() ? "first" : "other";
        mesh->m_bones.Add(bone);
        layer.AddMesh(mesh);
    }
    layer.CollectMeshMaterials();
    ASSERT_EQ(layer.m_usedMaterials.GetCount(), 2);
    EXPECT_EQ(layer.m_usedMaterials[0], second.Get());
    EXPECT_EQ(layer.m_usedMaterials[1], first.Get());
    // The list holds no references.
    EXPECT_EQ(first->GetRefCount(), 1);

    // Bones are not merged the way materials are: four meshes with one bone each give four
    // entries, although three of them share the name "other".
    layer.CollectBones();
    ASSERT_EQ(layer.m_bones.GetCount(), 4);
    EXPECT_EQ(layer.m_bones[2].m_secondName, "first");
    // A second call rebuilds the list; appending to it would give 8.
    layer.CollectBones();
    EXPECT_EQ(layer.m_bones.GetCount(), 4);
}

TEST(MaterialTest, TheFirstSubMaterialGivesTheModesAndNullIsRefused)
{
    Core::Ref<SubMaterial> a(new SubMaterial(), Core::AdoptRef);
    Core::Ref<SubMaterial> b(new SubMaterial(), Core::AdoptRef);
    // The two sub-materials differ in alpha mode (2 against 1) and shadow casting (0 against 1),
    // so the material's values tell which one they came from.
    a->m_surface.m_alphaMode = 2;
    a->m_surface.m_normalMapMode = 1;
    a->m_surface.m_castsShadows = 0;
    a->m_surface.m_lit = 1;
    b->m_surface.m_alphaMode = 1;
    b->m_surface.m_castsShadows = 1;

    Core::Ref<Material> material(new Material(), Core::AdoptRef);
    material->AddSubMaterial(a.Get());
    material->AddSubMaterial(b.Get());
    EXPECT_EQ(material->GetNumSubMaterials(), 2);
    EXPECT_EQ(material->GetSubMaterial(1), b.Get());
    // With two entries, index 2 is already past the end and is answered with null.
    EXPECT_EQ(material->GetSubMaterial(2), nullptr);
    EXPECT_EQ(material->m_alphaMode, 2);
    EXPECT_EQ(material->m_normalMapMode, 1);
    EXPECT_EQ(material->m_castsShadows, 0);
    EXPECT_EQ(material->m_lit, 1);
    EXPECT_EQ(b->GetRefCount(), 2);

    // Capturing starts after the valid adds, so the one report belongs to the null add. Its
    // condition is the text of the check that failed.
    TestSupport::ReportCapture capture;
    material->AddSubMaterial(nullptr);
    EXPECT_EQ(material->GetNumSubMaterials(), 2);
    const auto reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "mat");

    // Dropping the last reference destroys the material, which then releases its sub-materials: b
    // goes from 2 back to the test's own 1.
    material.Reset();
    EXPECT_EQ(b->GetRefCount(), 1);
}

TEST(SubMaterialTest, DefaultsAndTheDefaultSubMaterial)
{
    Core::Ref<RecordingObjectLoader> loader = MakeLoader();
    Core::Ref<SubMaterial> subMaterial(new SubMaterial(), Core::AdoptRef);
    EXPECT_EQ(subMaterial->m_smoothingAngle, 45.0f);
    EXPECT_EQ(subMaterial->m_blendSharpness, 10.0f);
    EXPECT_EQ(subMaterial->m_blendFalloffPower, 1.0f);
    EXPECT_EQ(subMaterial->m_blendTexture, nullptr);

    subMaterial->SetDefault(*loader);
    EXPECT_EQ(subMaterial->m_name, "DefaultMaterial");
    EXPECT_EQ(subMaterial->m_smoothingAngle, 90.0f);
    // A raw pointer that takes no count. It is still read after the sub-material is gone, which
    // works because one other reference to the texture remains.
    const D3D11::Texture* colour = subMaterial->m_importedSurface.ColourTexture();
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->GetName(), "_generated_default_texture_");
    // The working copy borrows the imported surface's textures.
    EXPECT_EQ(subMaterial->m_surface.ColourTexture(), colour);
    EXPECT_EQ(colour->GetRefCount(), 2);
    // Two surfaces point at the texture, yet the count falls by one only. A counted working copy
    // would have to release a second reference here.
    subMaterial.Reset();
    EXPECT_EQ(colour->GetRefCount(), 1);
}

// One row of the FindFrame table: times and loop set up the animation, time is the query, and the
// rest is the expected answer. The fraction says how far time lies on the way from frameA to
// frameB, from 0 to 1. When found is false, the last three fields are not compared.
struct FrameCase
{
    const char* name;
    std::vector<float> times;
    int32_t loop;
    float time;
    bool found;
    int32_t frameA;
    int32_t frameB;
    float fraction;
};

// Without looping, a time outside the range holds the nearest end frame, given as the same frame
// twice with fraction 0. Inside, time 2 between frames at 1 and 3 gives (2 - 1) / (3 - 1) = 0.5. A
// time exactly on a later frame belongs to the interval that ends there, so time 1 gives frames 0
// and 1 with fraction 1, not frames 1 and 2 with 0.
TEST(PointLevelAnimationTest, FindFrame)
{
    // Looping wraps by the last frame time: with a last time of 2, time 2.5 becomes 0.5 and time 2
    // becomes 0. When the first frame is above 0, the wrapped time can fall before it: 3.5 wraps
    // by 3 to 0.5, below the first time of 1, and the last frame is held instead of the first. A
    // last time of 0 gives nothing to wrap by, and the last frame is held as well.
    const FrameCase cases[] = {
        {"no frames", {}, 0, 1.0f, false, 0, 0, 0.0f},
        {"one frame", {2.0f}, 0, 5.0f, true, 0, 0, 0.0f},
        {"before the first", {1.0f, 2.0f, 3.0f}, 0, 0.5f, true, 0, 0, 0.0f},
        {"between", {0.0f, 1.0f, 3.0f}, 0, 2.0f, true, 1, 2, 0.5f},
        {"at a frame time", {0.0f, 1.0f, 3.0f}, 0, 1.0f, true, 0, 1, 1.0f},
        {"at the last frame time", {0.0f, 1.0f, 3.0f}, 0, 3.0f, true, 1, 2, 1.0f},
        {"past the end", {0.0f, 1.0f, 3.0f}, 0, 9.0f, true, 2, 2, 0.0f},
        {"looping from 0 at the end", {0.0f, 1.0f, 2.0f}, 1, 2.0f, true, 0, 1, 0.0f},
        {"looping from 0 past the end", {0.0f, 1.0f, 2.0f}, 1, 2.5f, true, 0, 1, 0.5f},
        {"looping from above 0 wraps below", {1.0f, 2.0f, 3.0f}, 1, 3.5f, true, 2, 2, 0.0f},
        {"looping with a last time of 0", {-2.0f, -1.0f, 0.0f}, 1, 5.0f, true, 2, 2, 0.0f},
    };
    for (const FrameCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        PointLevelAnimation animation;
        animation.m_frameTimes = c.times;
        // The count is a field of its own beside the vector, so both must be set together.
        animation.m_frameCount = static_cast<int32_t>(c.times.size());
        animation.m_loop = c.loop;
        PointLevelAnimation::FramePosition position;
        ASSERT_EQ(animation.FindFrame(c.time, position), c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(position.frameA, c.frameA);
        EXPECT_EQ(position.frameB, c.frameB);
        EXPECT_FLOAT_EQ(position.fraction, c.fraction);
        // A remainder by a last time of 0 would be NaN; this keeps such a value from getting into
        // the blend.
        EXPECT_TRUE(std::isfinite(position.fraction));
    }
}

TEST(ObjectTest, MaterialsAndTheirSubMaterialsAreHeldAndReleasedWithTheObject)
{
    Core::Ref<SubMaterial> a(new SubMaterial(), Core::AdoptRef);
    Core::Ref<SubMaterial> b(new SubMaterial(), Core::AdoptRef);
    Core::Ref<Material> material(new Material(), Core::AdoptRef);
    material->AddSubMaterial(a.Get());
    material->AddSubMaterial(b.Get());
    {
        Core::Ref<Object> object(new Object(), Core::AdoptRef);
        object->AddMaterial(material.Get());
        EXPECT_EQ(object->GetNumMaterials(), 1);
        EXPECT_EQ(object->GetNumSubMaterials(), 2);
        EXPECT_EQ(object->FindSubMaterialIndex(b.Get()), 1);
        EXPECT_EQ(object->FindMaterialIndex(material.Get()), 0);
        EXPECT_EQ(material->GetRefCount(), 2);
        // Three holders: the test, the material, and the object, which keeps sub-materials in a
        // list of its own beside its materials.
        EXPECT_EQ(a->GetRefCount(), 3);
    }
    EXPECT_EQ(material->GetRefCount(), 1);
    EXPECT_EQ(a->GetRefCount(), 2);
}

TEST(ObjectTest, FindLayerTakesTheFirstLayerOfTheNumber)
{
    Core::Ref<Object> object(new Object(), Core::AdoptRef);
    // The numbers differ from the positions 0, 1 and 2, and 2 occurs twice. A lookup by position
    // would find something for 0, where a lookup by number must give null.
    for (const int32_t number : {2, 5, 2})
        object->AddLayer(new ObjectLayer())->m_layerNumber = number;
    EXPECT_EQ(object->FindLayer(2), object->GetLayer(0));
    EXPECT_EQ(object->FindLayer(5), object->GetLayer(1));
    EXPECT_EQ(object->FindLayer(0), nullptr);
    EXPECT_EQ(object->GetLayer(1)->m_object, object.Get());
}

TEST(ObjectTest, TextureFilenamesListEachFileOnceAndNoGeneratedTexture)
{
    Core::Ref<RecordingObjectLoader> loader = MakeLoader();
    Core::Ref<Object> object(new Object(), Core::AdoptRef);
    Core::Ref<Material> material(new Material(), Core::AdoptRef);
    Core::Ref<SubMaterial> wood(new SubMaterial(), Core::AdoptRef);
    Core::Ref<SubMaterial> woodToo(new SubMaterial(), Core::AdoptRef);
    Core::Ref<SubMaterial> plain(new SubMaterial(), Core::AdoptRef);
    wood->m_importedSurface.m_textures[SurfaceProperties::kColourSlot].m_texture = loader->GetTexture("maps\\wood.png");
    wood->m_importedSurface.m_textures[SurfaceProperties::kSpecularSlot].m_texture = loader->GetTexture("c:\\spec.png");
    // The same file as the colour map of wood, but in another slot of another sub-material:
    // repeats are dropped across the whole object, not per sub-material.
    woodToo->m_importedSurface.m_textures[SurfaceProperties::kDiffuseSlot].m_texture =
        loader->GetTexture("maps\\wood.png");
    // Slots past the specular map are not files the object lists.
    woodToo->m_importedSurface.m_textures[SurfaceProperties::kAlphaSlot].m_texture = loader->GetTexture("alpha.png");
    woodToo->m_importedSurface.m_textures[SurfaceProperties::kNormalMapSlot].m_texture = loader->GetTexture("");
    plain->SetDefault(*loader);
    for (SubMaterial* subMaterial : {wood.Get(), woodToo.Get(), plain.Get()})
        material->AddSubMaterial(subMaterial);
    object->AddMaterial(material.Get());

    std::vector<std::string> files;
    object->GetTextureFilenames(files);
    EXPECT_EQ(files, (std::vector<std::string>{"maps\\wood.png", "c:\\spec.png"}));

    // The list is added to, not replaced, and entries already in it count as repeats. The relative
    // name becomes "project\maps\wood.png", which is present already, while the name with a drive
    // is left without the prefix.
    std::vector<std::string> packaged = {"project\\maps\\wood.png"};
    object->GetTextureFilenames(packaged, "project");
    EXPECT_EQ(packaged, (std::vector<std::string>{"project\\maps\\wood.png", "c:\\spec.png"}));
}

TEST(ObjectTest, ImportsWithoutPropertiesAreRefused)
{
    Core::Ref<RecordingObjectLoader> loader = MakeLoader();
    Core::Ref<Object> object(new Object(), Core::AdoptRef);
    using Road = bool (*)(Object&, BaseObjectLoaderHandler&);
    // The roads without a reader in this build answer with a message; the
    // others fail on the missing file without one (ObjectImportTest).
    const struct
    {
        // Lambdas without captures convert to this plain function pointer, so one loop can drive
        // calls that take different arguments.
        Road road;
        bool noReader;
    } cases[] = {
        {[](Object& o, BaseObjectLoaderHandler& h) { return o.LoadLightwaveFromMemory("LWO", 3, h); }, true},
        {[](Object& o, BaseObjectLoaderHandler& h) { return o.LoadLightwave("a.lwo", h); }, true},
        {[](Object& o, BaseObjectLoaderHandler& h) { return o.LoadWavefront("a.obj", h); }, false},
        {[](Object& o, BaseObjectLoaderHandler& h) { return o.LoadCinema4D("a.c4d", h); }, false},
        {[](Object& o, BaseObjectLoaderHandler& h) { return o.LoadFBX("a.fbx", h); }, false},
        {[](Object& o, BaseObjectLoaderHandler& h) { return o.LoadSVG("a.svg", h); }, true},
    };
    for (const auto& [road, noReader] : cases)
    {
        {
            // The missing properties are reported before anything else is tried: even the roads
            // without a reader leave no load message here.
            TestSupport::ReportCapture capture;
            EXPECT_FALSE(road(*object, *loader));
            const auto reports = capture.Take();
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].condition, "importProperties");
            EXPECT_EQ(reports[0].text, "Error: import properties must be supplied.");
            EXPECT_TRUE(loader->GetLoadMessages().empty());
        }
        // With properties the missing reader is the load's message.
        ObjectImportProperties properties;
        loader->SetImportProperties(&properties);
        EXPECT_FALSE(road(*object, *loader));
        EXPECT_EQ(loader->GetLoadMessages().size(), noReader ? 1u : 0u);
        // The loader was given the address of a local, so it is taken back before that goes out of
        // scope. The next road also relies on starting without properties and with no messages.
        loader->SetImportProperties(nullptr);
        loader->ClearLoadMessages();
    }
    // One object went through all the refused and failed loads, and none may leave a layer behind.
    EXPECT_EQ(object->GetNumLayers(), 0);
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
