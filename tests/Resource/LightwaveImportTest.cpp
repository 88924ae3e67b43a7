/*
 * Writes small LightWave files in memory with LwoWriter, imports them and checks what the Object
 * then holds: layers, meshes, sub-materials, retained vertices, weight maps, morphs and curves.
 * The fixture's Load turns a writer into bytes and reads them into a new Object, so a test can
 * load more than once without leftovers from the load before. The loader and its import properties
 * live for the whole test, so recorded texture requests and missing names carry over between loads
 * until a test clears them. Two tests go round Load, to read from disk and to build with nothing
 * read.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/Texture.h"
#include "Resource/Material.h"
#include "Resource/Mesh.h"
#include "Resource/Morph.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SubMaterial.h"
#include "Resource/Testing/RecordingObjectLoader.h"
#include "TestSupport/LwoWriter.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::HalvenmarkResource::Test {
namespace {

using TestSupport::LwoWriter;

// Finds every texture but the ones named missing.
class TextureLoader : public Testing::RecordingObjectLoader
{
public:
    D3D11::Texture* LoadObjectTexture(const std::string& name, bool normalMap, const std::string& file) override
    {
        // Recorded before the missing check, so a refused texture still leaves its request. A
        // normal map request reads "bumps.png normal LoadedFromMemory", a colour one "wood.png
        // LoadedFromMemory".
        m_requests.push_back(name + (normalMap ? " normal " : " ") + file);
        if (m_missing.count(name))
            return nullptr;
        return GetTexture(name);
    }
    std::set<std::string> m_missing;
    std::vector<std::string> m_requests;
};

class LightwaveImportTest : public ::testing::Test
{
protected:
    LightwaveImportTest() : m_loader(new TextureLoader(), Core::AdoptRef), m_object(new Object(), Core::AdoptRef)
    {
        // The position, colour and weight checks read retained vertices; with 0 here an import
        // leaves GetNumRetainedVertices at 0.
        m_properties.m_retainVertexData = 1;
        // The loader works from this pointer, not from a copy: a test may change m_properties
        // later and the next Load follows the change. m_properties is declared before m_loader, so
        // it is destroyed after it.
        m_loader->SetImportProperties(&m_properties);
    }

    bool Load(const LwoWriter& writer)
    {
        const std::vector<uint8_t> bytes = writer.Finish();
        // Counts start from zero with each new object. References got from Layer or Sub before a
        // second Load belong to the replaced object and must not be used afterwards.
        m_object = Core::Ref<Object>(new Object(), Core::AdoptRef);
        return m_object->LoadLightwaveFromMemory(bytes.data(), bytes.size(), *m_loader);
    }
    // The index is the position in the object, not the number in the file: a layer numbered 5 can
    // sit at index 1. The layer must exist, since the pointer is dereferenced directly.
    ObjectLayer& Layer(int32_t index = 0) { return *m_object->GetLayer(index); }
    SubMaterial& Sub(int32_t index) { return *m_object->GetSubMaterial(index); }

    ObjectImportProperties m_properties;
    Core::Ref<TextureLoader> m_loader;
    Core::Ref<Object> m_object;
};

// A unit square in the z = 0 plane with its corners in order round the edge, so {0, 1, 2, 3} is
// the whole square and {0, 1, 2} with {0, 2, 3} are its two halves.
std::vector<LwoWriter::Point> Quad()
{
    return {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
}

std::string SlotName(const SubMaterial& sub, int32_t slot)
{
    // An empty slot gives a readable "(none)", so a failed comparison prints a name instead of the
    // test crashing on null.
    const D3D11::Texture* texture = sub.m_importedSurface.GetTexture(slot);
    return texture ? texture->GetName() : std::string("(none)");
}

TEST_F(LightwaveImportTest, MemoryObjectIsNamedLoadedFromMemoryAndBuildsItsLayers)
{
    LwoWriter w;
    // The layer numbers 2 and 5 leave gaps on purpose of the check: the layers land at indices 0
    // and 1 and keep their file numbers in m_layerNumber.
    w.Tags({"Red"}).Layer(2, "Body").Points(Quad()).Polygons("FACE", {{0, 1, 2, 3}});
    w.Layer(5, "").Points({{0, 0, 0}});
    ASSERT_TRUE(Load(w));
    EXPECT_EQ(m_object->GetName(), "LoadedFromMemory");
    // The read LightWave object is let go once the build is done; what the import keeps must not
    // depend on it.
    EXPECT_EQ(m_object->m_lightwaveObject, nullptr);
    ASSERT_EQ(m_object->GetNumLayers(), 2);
    EXPECT_EQ(Layer(0).m_layerNumber, 2);
    EXPECT_EQ(Layer(0).m_name, "Body");
    EXPECT_EQ(Layer(0).m_vertexCount, 4);
    EXPECT_EQ(Layer(0).GetNumMeshes(), 1);
    EXPECT_EQ(Layer(1).m_layerNumber, 5);
    // The default surface of the tag gives one sub-material and material.
    ASSERT_EQ(m_object->GetNumSubMaterials(), 1);
    ASSERT_EQ(m_object->GetNumMaterials(), 1);
    EXPECT_EQ(Sub(0).m_name, "LoadedFromMemory.Red");
    EXPECT_EQ(m_object->GetMaterial(0)->GetSubMaterial(0), &Sub(0));
    EXPECT_EQ(Layer(0).GetMesh(0)->m_material, m_object->GetMaterial(0));
    // Positions as the file gives them: no scale, no flip.
    EXPECT_FLOAT_EQ(Layer(0).GetRetainedVertices()[2].position[0], 1.0f);
}

TEST_F(LightwaveImportTest, PositionsIgnoreSceneScaleAndFlip)
{
    m_properties.m_sceneScale = 3.0f;
    m_properties.m_flipZAxis = 1;
    LwoWriter w;
    w.Points({{1, 2, 3}, {2, 2, 3}, {1, 3, 3}}).Polygons("FACE", {{0, 1, 2}});
    ASSERT_TRUE(Load(w));
    const RetainedVertex* v = Layer().GetRetainedVertices();
    ASSERT_NE(v, nullptr);
    // With the scale of 3 applied x would be 3, and with the flip z would be negative; both stay
    // as written.
    EXPECT_FLOAT_EQ(v[0].position[0], 1.0f);
    EXPECT_FLOAT_EQ(v[0].position[2], 3.0f);
}

TEST_F(LightwaveImportTest, WeightMapsByName)
{
    LwoWriter w;
    w.Points(Quad()).Polygons("FACE", {{0, 1, 2}, {0, 2, 3}});
    // GROW and X are taken as special names and feed the fertilizer and xWeight of the vertices
    // instead of becoming bones. Arm has only a zero weight, so it leaves no bone either.
    w.VertexMap("WGHT", 1, "GROW", {{0, {0.0f}}, {1, {0.6f}}, {2, {0.7f}}, {3, {0.8f}}});
    w.VertexMap("WGHT", 1, "X", {{1, {0.25f}}});
    w.VertexMap("WGHT", 1, "Arm", {{2, {0.0f}}});
    w.VertexMap("WGHT", 1, "Leg", {{3, {0.5f}}});
    ASSERT_TRUE(Load(w));
    ObjectLayer& layer = Layer();
    // Only the positive weight of a map of no special name makes a bone.
    EXPECT_EQ(layer.GetWeightmapNames(), std::vector<std::string>{"Leg"});
    const RetainedVertex* v = layer.GetRetainedVertices();
    // The two triangles have six corners but share points 0 and 2, so four vertices remain, in the
    // order of the points.
    ASSERT_EQ(layer.GetNumRetainedVertices(), 4);
    EXPECT_FLOAT_EQ(v[1].xWeight, 0.25f);
    // Point 0 has no entry in the X map, and a point without one gets the full weight of 1.
    EXPECT_FLOAT_EQ(v[0].xWeight, 1.0f);
    // The growth seed at point 0 floods the others: values exist.
    EXPECT_GE(v[0].fertilizer, 0.0f);
    EXPECT_GT(v[3].fertilizer, v[0].fertilizer);
}

TEST_F(LightwaveImportTest, PointInTwentyOneBoneMapsKeepsTwenty)
{
    LwoWriter w;
    w.Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).Polygons("FACE", {{0, 1, 2}});
    // The maps run from bone0 to bone20, all weighting point 0. The last one goes over the limit
    // of twenty, so index 19 is the final name kept.
    for (int b = 0; b < 21; ++b)
        w.VertexMap("WGHT", 1, "bone" + std::to_string(b), {{0, {0.5f}}});
    ASSERT_TRUE(Load(w));
    const ObjectLayer& layer = Layer();
    ASSERT_EQ(layer.GetNumWeightmaps(), 20);
    EXPECT_EQ(layer.GetWeightmapName(19), "bone19");
    EXPECT_EQ(layer.m_boneWeightRanges[0], 20);
    // The mesh stays at four bones per vertex even though twenty weights are kept for the point.
    EXPECT_EQ(layer.GetMesh(0)->m_bonesPerVertex, 4u);
}

// A surface of colour (0.2, 0.4, 0.6) with an image map on clip 1
// ("wood.png"), and the given transparency.
void WriteSurface(LwoWriter& w, const std::string& name, float transparency)
{
    w.Begin("SURF").S0(name).S0("");
    w.BeginSub("COLR").F4(0.2f).F4(0.4f).F4(0.6f).VX(0).End();
    w.BeginSub("TRAN").F4(transparency).VX(0).End();
    w.BeginSub("LUMI").F4(0.3f).VX(0).End().BeginSub("GLOS").F4(0.6f).VX(0).End();
    w.BeginSub("SIDE").U2(3).End();
    // The two End calls close CHAN and IMAP but leave BLOK open, because IMAG on the next line
    // belongs to the same block. Each Begin and BeginSub needs its own End.
    w.BeginSub("BLOK").BeginSub("IMAP").S0("\x80").BeginSub("CHAN").Id("COLR").End().End();
    w.BeginSub("IMAG").VX(1).End().End();
    w.End();
}

TEST_F(LightwaveImportTest, SurfaceColourImageTransparencyAndDefaults)
{
    const struct
    {
        const char* name;
        bool found;
        float transparency;
        // A found image turns the colour white, so the texture is not tinted; a missing one leaves
        // the surface colour. Alpha is one minus the transparency in both: 0 gives 1 and 0.5 gives
        // 0.5.
        float colour[4];
        int32_t alphaMode;
        const char* slot0;
    } cases[] = {
        {"found", true, 0.0f, {1, 1, 1, 1}, 0, "wood.png"},
        {"transparent", true, 0.5f, {1, 1, 1, 0.5f}, 2, "wood.png"},
        {"missing", false, 0.0f, {0.2f, 0.4f, 0.6f, 1}, 0, "_generated_default_texture_"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The loader is shared by the cases, so a name made missing by one must not reach the
        // next.
        m_loader->m_missing.clear();
        if (!c.found)
            m_loader->m_missing.insert("wood.png");
        LwoWriter w;
        w.Tags({"Wood"}).StillClip(1, "wood.png").Points(Quad()).Polygons("FACE", {{0, 1, 2}});
        WriteSurface(w, "Wood", c.transparency);
        ASSERT_TRUE(Load(w));
        ASSERT_EQ(m_object->GetNumSubMaterials(), 1);
        const SurfaceProperties& s = Sub(0).m_importedSurface;
        EXPECT_FLOAT_EQ(s.m_colour.x, c.colour[0]);
        EXPECT_FLOAT_EQ(s.m_colour.y, c.colour[1]);
        EXPECT_FLOAT_EQ(s.m_colour.z, c.colour[2]);
        EXPECT_FLOAT_EQ(s.m_colour.w, c.colour[3]);
        EXPECT_EQ(s.m_alphaMode, c.alphaMode);
        EXPECT_EQ(SlotName(Sub(0), SurfaceProperties::kColourSlot), c.slot0);
        EXPECT_EQ(SlotName(Sub(0), SurfaceProperties::kNormalMapSlot), "_generated_default_normalmap_");
        EXPECT_EQ(s.m_normalMapMode, 0);
        EXPECT_FLOAT_EQ(s.m_emissiveness, 0.3f);
        EXPECT_FLOAT_EQ(s.m_metallicness, 0.6f);
        // The SIDE value of 3 gives cull mode 0; a surface without a SIDE chunk gets 2, as the
        // test of quoted names shows.
        EXPECT_EQ(s.m_backfaceCullMode, 0);
        // The working surface is a copy.
        EXPECT_EQ(Sub(0).m_surface.m_alphaMode, c.alphaMode);
        // The read object's surface is gone once the import ends.
        EXPECT_EQ(Sub(0).m_sourceSurface, nullptr);
        ASSERT_FALSE(m_loader->m_requests.empty());
        EXPECT_EQ(m_loader->m_requests.back(), "wood.png LoadedFromMemory");
        // Emptied so that the next case cannot pass on a request left from this one.
        m_loader->m_requests.clear();
    }
}

TEST_F(LightwaveImportTest, GridProceduralAndNormalMapChannel)
{
    LwoWriter w;
    w.Tags({"Tiles"}).StillClip(4, "bumps.png").Points(Quad()).Polygons("FACE", {{0, 1, 2}});
    w.Begin("SURF").S0("Tiles").S0("").BeginSub("SMAN").F4(0.5f).End();
    w.BeginSub("BLOK").BeginSub("PROC").S0("\x80").BeginSub("CHAN").Id("COLR").End().End();
    w.BeginSub("TMAP").BeginSub("SIZE").F4(2).F4(4).F4(8).VX(0).End().End();
    // The four bytes 1, 2, 3, 4 come back as 0x04030201: the first byte is the lowest of the
    // colour.
    w.BeginSub("AXIS").U2(1).End().BeginSub("FUNC").S0("grid").U1(1).U1(2).U1(3).U1(4).End().End();
    w.BeginSub("BLOK").BeginSub("IMAP").S0("\x80").BeginSub("CHAN").Id("NRML").End().End();
    w.BeginSub("IMAG").VX(4).End().End();
    w.End();
    ASSERT_TRUE(Load(w));
    const SurfaceProperties& s = Sub(0).m_importedSurface;
    EXPECT_EQ(s.m_proceduralKind, 1);
    // The axis comes from the AXIS sub-chunk, while the size of (2, 4, 8) ends up in the transform
    // as 1/2 on the first diagonal entry and 1/8 on the third.
    EXPECT_EQ(s.m_proceduralAxis, 1);
    EXPECT_EQ(s.m_proceduralColour, 0x04030201u);
    // The inverse of a scale by the size.
    EXPECT_FLOAT_EQ(s.m_proceduralTransform.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(s.m_proceduralTransform.m[2][2], 0.125f);
    EXPECT_EQ(SlotName(Sub(0), SurfaceProperties::kNormalMapSlot), "bumps.png");
    EXPECT_EQ(s.m_normalMapMode, 1);
    // A single request with the normal flag set: the image on the NRML channel is not asked for a
    // second time as a colour image.
    EXPECT_EQ(m_loader->m_requests, std::vector<std::string>{"bumps.png normal LoadedFromMemory"});
    // No colour image: the colour stays and the default texture stands in.
    EXPECT_EQ(SlotName(Sub(0), SurfaceProperties::kColourSlot), "_generated_default_texture_");
    // SMAN holds radians and the sub-material degrees: 0.5 * 180 / pi is about 28.6479.
    EXPECT_NEAR(Sub(0).m_smoothingAngle, 28.6479f, 1e-3f);
}

TEST_F(LightwaveImportTest, QuotesInSurfaceNamesBecomeUnderscores)
{
    LwoWriter w;
    w.Tags({"My\"Steel\""}).Points(Quad()).Polygons("FACE", {{0, 1, 2}});
    ASSERT_TRUE(Load(w));
    EXPECT_EQ(Sub(0).m_name, "LoadedFromMemory.My_Steel_");
    EXPECT_EQ(Sub(0).m_importedSurface.m_backfaceCullMode, 2);
}

TEST_F(LightwaveImportTest, BoneListsMakeNoMeshes)
{
    LwoWriter w;
    w.Points(Quad()).Polygons("BONE", {{0, 1}, {1, 2}});
    ASSERT_TRUE(Load(w));
    EXPECT_EQ(Layer().GetNumMeshes(), 0);
    // The points are not retained either. That differs from a layer with no polygons at all, whose
    // points are kept.
    EXPECT_EQ(Layer().GetNumRetainedVertices(), 0);
}

TEST_F(LightwaveImportTest, PointsWithoutPolygonsAreRetained)
{
    LwoWriter w;
    w.Points({{1, 2, 3}, {4, 5, 6}});
    w.VertexMap("RGB ", 3, "paint", {{0, {1.0f, 0.0f, 0.0f}}});
    w.VertexMap("RGBA", 4, "wash", {{1, {0.0f, 0.0f, 1.0f, 0.0f}}});
    ASSERT_TRUE(Load(w));
    const ObjectLayer& layer = Layer();
    EXPECT_EQ(layer.GetNumMeshes(), 0);
    ASSERT_EQ(layer.GetNumRetainedVertices(), 2);
    const RetainedVertex* v = layer.GetRetainedVertices();
    EXPECT_FLOAT_EQ(v[1].position[2], 6.0f);
    // No polygon gives these points a normal, so they get a default one along z.
    EXPECT_FLOAT_EQ(v[0].normal[2], 1.0f);
    // Colours are packed with alpha in the top byte, then red, green and blue. The RGB map has no
    // alpha and counts as opaque, giving 0xFFFF0000; the RGBA map's alpha of 0 gives 0x000000FF.
    EXPECT_EQ(v[0].colour, 0xFFFF0000u);
    EXPECT_EQ(v[1].colour, 0x000000FFu);

    // The same writer is loaded again with retention off, which shows that the setting alone
    // decides whether the points are kept.
    m_properties.m_retainVertexData = 0;
    ASSERT_TRUE(Load(w));
    EXPECT_EQ(Layer().GetNumRetainedVertices(), 0);
}

TEST_F(LightwaveImportTest, PatchListsMakePatchMeshes)
{
    LwoWriter w;
    w.Points(Quad()).Polygons("FACE", {{0, 1, 2}}).Polygons("PTCH", {{0, 1, 2, 3}});
    ASSERT_TRUE(Load(w));
    const ObjectLayer& layer = Layer();
    // The face list and the patch list share points but become separate meshes, in the order of
    // the file.
    ASSERT_EQ(layer.GetNumMeshes(), 2);
    EXPECT_FALSE(layer.GetMesh(0)->m_isSubdivisionPatch);
    EXPECT_TRUE(layer.GetMesh(1)->m_isSubdivisionPatch);
}

TEST_F(LightwaveImportTest, MorphMapsBecomeMorphs)
{
    LwoWriter w;
    w.Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).Polygons("FACE", {{0, 1, 2}});
    w.VertexMap("MORF", 3, "Smile", {{1, {0.5f, 0.0f, -1.0f}}});
    ASSERT_TRUE(Load(w));
    const ObjectLayer& layer = Layer();
    ASSERT_EQ(layer.m_morphs.GetCount(), 1);
    const BaseMorph& morph = *layer.m_morphs[0];
    EXPECT_EQ(morph.m_name, "Smile");
    // One delta for each of the three points, though the map lists only point 1; point 0, which it
    // leaves out, gets a zero offset.
    ASSERT_EQ(morph.GetDeltaCount(), 3);
    EXPECT_FLOAT_EQ(morph.m_deltas[1].x, 0.5f);
    EXPECT_FLOAT_EQ(morph.m_deltas[1].z, -1.0f);
    EXPECT_FLOAT_EQ(morph.m_deltas[1].w, 1.0f);
    EXPECT_FLOAT_EQ(morph.m_deltas[0].x, 0.0f);
}

TEST_F(LightwaveImportTest, CurveListsBecomeCurves)
{
    LwoWriter w;
    w.Points({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 0, 0}, {4, 0, 0}}).Polygons("CURV", {{0, 1, 2, 3, 4}});
    ASSERT_TRUE(Load(w));
    ASSERT_EQ(Layer().m_curves.size(), 1u);
    // The five points form one curve, held in the layer's m_curves and not as a mesh.
    EXPECT_EQ(Layer().m_curves[0].GetNumCurves(), 1);
    EXPECT_EQ(Layer().GetNumMeshes(), 0);
}

TEST_F(LightwaveImportTest, FileRoadReadsThroughTheFileStream)
{
    TestSupport::TempFolder folder;
    LwoWriter w;
    w.Tags({"Skin"}).Points(Quad()).Polygons("FACE", {{0, 1, 2, 3}});
    const std::vector<uint8_t> bytes = w.Finish();
    const std::string path = folder.Write("ball.lwo", std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(m_object->LoadLightwave(path, *m_loader));
    EXPECT_EQ(m_object->GetName(), path);
    // The object is named by the whole path, but the sub-material prefix drops the folder and the
    // extension: "ball.lwo" gives "ball".
    EXPECT_EQ(Sub(0).m_name, "ball.Skin");
    EXPECT_EQ(Layer().GetNumMeshes(), 1);

    Core::Ref<Object> missing(new Object(), Core::AdoptRef);
    EXPECT_FALSE(missing->LoadLightwave(folder / "none.lwo", *m_loader));
    // The name is set even when the read fails. The single message below also shows that the
    // successful load before it reported none.
    EXPECT_EQ(missing->GetName(), folder / "none.lwo");
    ASSERT_EQ(m_loader->GetLoadMessages().size(), 1u);
    EXPECT_EQ(m_loader->GetLoadMessages()[0], "Error: unable to read LightWave object " + (folder / "none.lwo") + "\n");
}

TEST_F(LightwaveImportTest, DamagedFileBuildsNothing)
{
    LwoWriter w;
    // Polygon 0 is given tag 3 while the file has only tag 0, so the whole import is refused and
    // no layer is left half built.
    w.Tags({"A"}).Points(Quad()).Polygons("FACE", {{0, 1, 2}}).PolygonTags("SURF", {{0, 3}});
    TestSupport::ReportCapture capture;
    EXPECT_FALSE(Load(w));
    EXPECT_EQ(m_object->GetNumLayers(), 0);
    EXPECT_EQ(m_object->GetNumSubMaterials(), 0);
    EXPECT_EQ(m_object->m_lightwaveObject, nullptr);
    EXPECT_EQ(m_object->GetName(), "LoadedFromMemory");
}

TEST_F(LightwaveImportTest, BuildWithoutReadObjectOrPropertiesAnswers)
{
    // With no LightWave object read there is nothing to build, which counts as success. Without
    // import properties the same call fails and makes one report.
    EXPECT_TRUE(m_object->BuildFromLightwave(*m_loader));
    EXPECT_EQ(m_object->GetNumLayers(), 0);
    m_loader->SetImportProperties(nullptr);
    TestSupport::ReportCapture capture;
    EXPECT_FALSE(m_object->BuildFromLightwave(*m_loader));
    ASSERT_EQ(capture.Take().size(), 1u);
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource::Test
