/*
 * Checks how imported scenes become objects: layers, meshes, retained vertices, materials, morphs,
 * bone weights and animation. Wavefront text goes through the real parser, while fake readers
 * derived from the reader classes feed fixed points and triangles to the build steps for FBX,
 * Cinema 4D, Alembic and SVG. The loader holds a pointer to the fixture's import properties, so a
 * test changes an import by setting a field before it builds. Readers for SVG and Cinema 4D are
 * found through a factory shared by the whole process, so a test that installs one must take it
 * away again. The last test runs the same scale and mirror check over five import roads.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/Stream.h"
#include "Resource/ABCFile.h"
#include "Resource/C4DFile.h"
#include "Resource/FBXFile.h"
#include "FbxTestScenes.h"
#include "Resource/ImportPolygonFill.h"
#include "Resource/Material.h"
#include "Resource/Mesh.h"
#include "Resource/MeshGeometry.h"
#include "Resource/Morph.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"
#include "Resource/PointLevelAnimation.h"
#include "Resource/SVGLoader.h"
#include "Resource/SubMaterial.h"
#include "Resource/SubdivisionLevel.h"
#include "Resource/Testing/RecordingObjectLoader.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::HalvenmarkResource {
namespace {

using Testing::RecordingObjectLoader;

// ---- Readers made by the test ---------------------------------------------------------
// The importers' readers are not in this build; these give the build steps
// what a reader would: points, triangles and the reader-only steps.

// Triangles over the points, one coloured group.
TriangleGroupSource Triangles(std::vector<std::array<uint32_t, 3>> triangles)
{
    TriangleGroupSource source;
    source.triangles = std::move(triangles);
    source.groups.push_back({0, static_cast<uint32_t>(source.triangles.size()), {1.0f, 1.0f, 1.0f, 1.0f}});
    return source;
}

// Scales the three axes and negates z when flipZ is set: (0, 3, 2) with scale 2.5 and a flip
// becomes (0, 7.5, -5). The faces are left alone here; flipZ is handed separately to the polygon
// fill.
std::vector<ObjectLoadVertex> LoadVertices(const std::vector<Core::Vector3>& positions, float scale, bool flipZ)
{
    std::vector<ObjectLoadVertex> points(positions.size());
    for (size_t p = 0; p < positions.size(); ++p)
        points[p].m_position = Core::Vector3(positions[p].x * scale, positions[p].y * scale,
                                             positions[p].z * scale * (flipZ ? -1.0f : 1.0f));
    return points;
}

// The points have a z other than zero, and the fourth differs from the rest, so a lost flip or a
// mixed-up point shows. The two triangles share the edge from point 0 to point 2.
const std::vector<Core::Vector3> kQuad = {{0, 0, 1}, {2, 0, 1}, {2, 3, 1}, {0, 3, 2}};
const std::vector<std::array<uint32_t, 3>> kQuadTriangles = {{0, 1, 2}, {0, 2, 3}};

// Stands in for the FBX reader. Tests fill m_meshes and m_materials directly and hand the file to
// BuildFromFBX, which calls back into these overrides.
class FakeFBXFile : public HalvenmarkFBX::FBXFile
{
public:
    // Reads nothing from the stream but its size and answers true whatever the file holds.
    bool Load(const std::string& fileName, Core::Stream& stream, bool triangulate) override
    {
        m_fileName = fileName;
        m_loadedSize = stream.GetSize();
        m_triangulated = triangulate;
        return true;
    }
    void BuildLoadVertices(std::vector<ObjectLoadVertex>& points, const HalvenmarkFBX::FBXMesh& mesh, float sceneScale,
                           bool flipZ) override
    {
        // A mesh without polygons gives no points. The empty vector is spelled out because both
        // sides of the conditional need the same type.
        points = LoadVertices(mesh.m_polygonCount > 0 ? kQuad : std::vector<Core::Vector3>{}, sceneScale, flipZ);
    }
    void BuildPolygons(ObjectLayer& layer, ImportPolygonList& polyList, const HalvenmarkFBX::FBXMesh&, int32_t,
                       ObjectLoadVertex* points, bool unweld, bool, bool flipZ) override
    {
        // The count 4 is the size of kQuad and must follow it if the quad changes.
        FillPolygonListFromTriangles(layer, polyList, Triangles(kQuadTriangles), points, 4, unweld, flipZ);
    }
    void ConvertMaterial(SubMaterial& subMaterial, const HalvenmarkFBX::FBXMaterial& material,
                         BaseObjectLoaderHandler&) override
    {
        subMaterial.m_name = material.m_name;
        // Written to the imported surface alone. A test that finds 0.25 in m_surface therefore
        // proves that the build copied it there.
        subMaterial.m_importedSurface.m_roughness = 0.25f;
    }

    uint64_t m_loadedSize = 0;
    bool m_triangulated = false;
};

HalvenmarkFBX::FBXMesh FBXMeshOf(const std::string& name, uint32_t polygons)
{
    HalvenmarkFBX::FBXMesh mesh;
    mesh.m_name = name;
    mesh.m_polygonCount = polygons;
    // Three corners for each polygon, as the fake polygons are triangles.
    mesh.m_cornerTotal = polygons * 3;
    return mesh;
}

// Stands in for the Cinema 4D reader. It does not override the making of load points, so the
// points and their bone weights come from the class under test and reach BuildPolygons ready made.
class FakeC4DFile : public HalvenmarkC4D::C4DFile
{
public:
    bool Load(const std::string& fileName, Core::Stream&) override
    {
        m_fileName = fileName;
        return true;
    }
    void BuildPolygons(ObjectLayer& layer, ImportPolygonList& polyList, const HalvenmarkC4D::C4DLayer& source, int32_t,
                       ObjectLoadVertex* points, bool unweld, bool, BaseObjectLoaderHandler&, bool flipZ) override
    {
        // Notes how many weights point 0 carries when the polygons are built, which also shows
        // that weights are attached before this step. The pointer is null for a point without
        // weights, and the count then stays 0.
        if (points[0].m_boneWeights)
            m_firstPointWeights = points[0].m_boneWeights->m_count;
        FillPolygonListFromTriangles(layer, polyList, Triangles(kQuadTriangles), points,
                                     static_cast<uint32_t>(source.m_points.size()), unweld, flipZ);
    }
    void BuildPointAnimation(ObjectLayer& layer, const HalvenmarkC4D::C4DLayer& source, BaseObjectLoaderHandler& handler,
                             bool) override
    {
        ++m_animationSteps;
        // The handler makes the animation and the layer's smart pointer takes ownership of it.
        layer.m_pointLevelAnimation.reset(handler.CreatePointLevelAnimation());
        layer.m_pointLevelAnimation->m_pointCount = static_cast<int32_t>(source.m_points.size());
    }
    void ConvertMaterial(SurfaceProperties& surface, const HalvenmarkC4D::C4DMaterial&, BaseObjectLoaderHandler&) override
    {
        // Sets one value of the surface and no name, so a name found on the sub-material was given
        // by the build step.
        surface.m_metallicness = 0.75f;
    }

    uint32_t m_firstPointWeights = 0;
    int32_t m_animationSteps = 0;
};

// The quad as a layer: four points and two triangles, hence six corners. Weight lists added by a
// test need one weight for each of these four points.
HalvenmarkC4D::C4DLayer C4DLayerOf(const std::string& name)
{
    HalvenmarkC4D::C4DLayer layer;
    layer.m_name = name;
    layer.m_points = kQuad;
    layer.m_polygonCount = 2;
    layer.m_cornerTotal = 6;
    return layer;
}

// Stands in for the Alembic reader. It has no step for materials, so their names must come from
// the build step.
class FakeABCFile : public HalvenmarkABC::ABCFile
{
public:
    void BuildLoadVertices(std::vector<ObjectLoadVertex>& points, const HalvenmarkABC::ABCMeshEntry& mesh, float sceneScale,
                           bool flipZ) override
    {
        points = LoadVertices(mesh.m_polygonCount > 0 ? kQuad : std::vector<Core::Vector3>{}, sceneScale, flipZ);
    }
    void BuildPolygons(ObjectLayer& layer, ImportPolygonList& polyList, const HalvenmarkABC::ABCMeshEntry&, int32_t,
                       ObjectLoadVertex* points, bool unweld, bool, bool flipZ) override
    {
        FillPolygonListFromTriangles(layer, polyList, Triangles(kQuadTriangles), points, 4, unweld, flipZ);
    }
    void BuildPointAnimation(ObjectLayer& layer, const HalvenmarkABC::ABCMeshEntry& mesh, BaseObjectLoaderHandler& handler,
                             bool) override
    {
        // Counted so that a test can tell for how many meshes the build asked for an animation.
        ++m_animationSteps;
        layer.m_pointLevelAnimation.reset(handler.CreatePointLevelAnimation());
        layer.m_pointLevelAnimation->m_frameCount = mesh.m_frameCount;
    }

    int32_t m_animationSteps = 0;
};

HalvenmarkABC::ABCMeshEntry ABCMeshOf(const std::string& name, uint32_t polygons)
{
    HalvenmarkABC::ABCMeshEntry mesh;
    mesh.m_name = name;
    mesh.m_polygonCount = polygons;
    mesh.m_cornerTotal = polygons * 3;
    // An arbitrary count that the animation step copies to the layer, where a test looks for it.
    mesh.m_frameCount = 3;
    return mesh;
}

// Two squares of 10 x 10 pixels, the second beside the first, two
// triangles each.
class FakeSVGLoader : public SVGLoader
{
public:
    bool Load(const std::string& path) override
    {
        m_fileName = path;
        // Shape 0 spans x from 0 to 10 and shape 1 from 20 to 30. The x values of the eight
        // corners add up to 120, so their mean is 15, and the mean of y is 5.
        for (int32_t shape = 0; shape < 2; ++shape)
        {
            const float left = 20.0f * static_cast<float>(shape);
            // Taken before the corners are added, because triangles name points by their place in
            // the shared list: shape 1 uses points 4 to 7. The first triangle is noted in the same
            // way, before the triangles are added.
            const int32_t first = m_points.GetCount();
            for (const Core::Vector2 corner : {Core::Vector2(0, 0), Core::Vector2(10, 0), Core::Vector2(10, 10),
                                               Core::Vector2(0, 10)})
                m_points.Add(Core::Vector2(left + corner.x, corner.y));
            Shape record;
            record.m_firstTriangle = m_triangles.GetCount();
            record.m_triangleCount = 2;
            record.m_firstPoint = first;
            record.m_pointCount = 4;
            m_shapes.Add(record);
            m_triangles.Add({first, first + 1, first + 2});
            m_triangles.Add({first, first + 2, first + 3});
        }
        return true;
    }
};

// A plain function, so that it can be installed as the factory; each load then gets a loader of
// its own.
std::unique_ptr<SVGLoader> MakeFakeSVGLoader()
{
    return std::make_unique<FakeSVGLoader>();
}

// The layer is put in here because the fake's Load ignores the stream. The contents of the file on
// disk have no bearing on what is built.
std::unique_ptr<HalvenmarkC4D::C4DFile> MakeFakeC4DFile()
{
    auto file = std::make_unique<FakeC4DFile>();
    file->m_layers.push_back(C4DLayerOf("Cube"));
    return file;
}

// Installs a reader's maker for the test and takes it away after.
template <typename Reader>
class ScopedFactory
{
public:
    explicit ScopedFactory(typename Reader::Factory factory) { Reader::SetFactory(factory); }
    // The factory is static and outlives the test. Left in place it would make the tests for a
    // missing reader fail, depending on the order they run in. The destructor sets null and does
    // not bring back a factory installed earlier.
    ~ScopedFactory() { Reader::SetFactory(nullptr); }
};

// ---- The fixture -------------------------------------------------------------------------

class ObjectImportTest : public ::testing::Test
{
protected:
    void SetUp() override { m_loader->SetImportProperties(&m_properties); }
    // The loader holds the address of a member of this fixture, so the pointer is cleared before
    // the members are destroyed.
    void TearDown() override { m_loader->SetImportProperties(nullptr); }

    Core::Ref<Object> NewObject() { return Core::Ref<Object>(new Object(), Core::AdoptRef); }

    // Checks that material i holds sub-material i and nothing else. An ASSERT in a helper leaves
    // the helper alone, so the calling test goes on after a failure here.
    static void ExpectOneMaterialPerSubMaterial(const Object& object)
    {
        ASSERT_EQ(object.GetNumMaterials(), object.GetNumSubMaterials());
        for (int32_t i = 0; i < object.GetNumMaterials(); ++i)
        {
            ASSERT_EQ(object.GetMaterial(i)->GetNumSubMaterials(), 1);
            EXPECT_EQ(object.GetMaterial(i)->GetSubMaterial(0), object.GetSubMaterial(i));
        }
    }

    // Adds up the triangles that are drawn at level 0 over the layer's meshes and geometries. A
    // layer without meshes gives 0.
    static uint32_t TriangleCount(const ObjectLayer& layer)
    {
        uint32_t triangles = 0;
        for (int32_t m = 0; m < layer.GetNumMeshes(); ++m)
        {
            const SubdivisionLevel& level = *layer.GetMesh(m)->GetLevel(0);
            for (int32_t g = 0; g < level.GetNumGeometries(); ++g)
                triangles += level.GetGeometry(g)->m_triangleCount;
        }
        return triangles;
    }

    Core::Ref<RecordingObjectLoader> m_loader{new RecordingObjectLoader(), Core::AdoptRef};
    // Changes made here take effect at the next import, with no need to hand the properties to the
    // loader again.
    ObjectImportProperties m_properties;
    TestSupport::TempFolder m_folder;
};

// ---- Wavefront ---------------------------------------------------------------------------

const char* const kThreeGroupObj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 1\nvn 0 0 1\n"
                                   "g a\nusemtl red\nf 1/1/1 2/2/1 3/2/1\n"
                                   "g b\nusemtl blue\nf 1/1/1 3/2/1 4/1/1\n"
                                   "g c\nusemtl red\nf 4 3 2\n";

TEST_F(ObjectImportTest, ObjGroupsLandInOneLayerWithAMaterialPerName)
{
    const std::string path = m_folder.Write("three.obj", kThreeGroupObj);
    Core::Ref<Object> object = NewObject();
    TestSupport::ReportCapture capture;
    ASSERT_TRUE(object->LoadWavefront(path, *m_loader, 7));
    EXPECT_EQ(capture.Count(), 0u);
    EXPECT_EQ(object->m_name, path);

    ASSERT_EQ(object->GetNumLayers(), 1);
    const ObjectLayer& layer = *object->GetLayer(0);
    EXPECT_EQ(layer.m_name, "Layer1");
    EXPECT_EQ(layer.m_layerNumber, 0);
    EXPECT_EQ(layer.m_vertexCount, 4);
    EXPECT_EQ(layer.m_object, object.Get());

    // Three usemtl lines give two sub-materials, in the order in which the names first appear.
    ASSERT_EQ(object->GetNumSubMaterials(), 2);
    EXPECT_EQ(object->GetSubMaterial(0)->m_name, "red");
    EXPECT_EQ(object->GetSubMaterial(1)->m_name, "blue");
    EXPECT_EQ(object->GetSubMaterial(0)->m_smoothingAngle, 90.0f);
    EXPECT_NE(object->GetSubMaterial(1)->m_importedSurface.ColourTexture(), nullptr);
    ExpectOneMaterialPerSubMaterial(*object);

    // One mesh per group, all three triangles drawn, every point kept.
    ASSERT_EQ(layer.GetNumMeshes(), 3);
    // Group c returns to "red" and must share the material of group a instead of getting a copy.
    EXPECT_EQ(layer.GetMesh(2)->m_material, object->GetMaterial(0));
    EXPECT_EQ(TriangleCount(layer), 3u);
    ASSERT_EQ(layer.GetNumRetainedVertices(), 4);
    EXPECT_EQ(layer.GetRetainedVertices()[2].position[0], 1.0f);
    // One polygon for each face of the text, over the four points that were retained.
    EXPECT_EQ(layer.GetRetainedVertexIndices()->GetNumPolygons(), 3);
}

// Eight corners shared by six faces, each face with its own normal: every
// corner splits by normal and all twelve triangles are kept.
TEST_F(ObjectImportTest, ObjCubeWithSharedCornersAndFaceNormalsKeepsEveryTriangle)
{
    const char* const cube = "v -1 -1 -1\nv -1 1 -1\nv 1 1 -1\nv 1 -1 -1\nv -1 -1 1\nv -1 1 1\nv 1 1 1\nv 1 -1 1\n"
                             "vt 0 0\nvn 0 0 -1\nvn 0 0 1\nvn 1 0 0\nvn -1 0 0\nvn 0 1 0\nvn 0 -1 0\n"
                             "f 1/1/1 2/1/1 3/1/1 4/1/1\nf 8/1/2 7/1/2 6/1/2 5/1/2\nf 4/1/3 3/1/3 7/1/3 8/1/3\n"
                             "f 5/1/4 6/1/4 2/1/4 1/1/4\nf 2/1/5 6/1/5 7/1/5 3/1/5\nf 5/1/6 1/1/6 4/1/6 8/1/6\n";
    const std::string path = m_folder.Write("cube.obj", cube);
    Core::Ref<Object> object = NewObject();
    ASSERT_TRUE(object->LoadWavefront(path, *m_loader));
    ASSERT_EQ(object->GetNumLayers(), 1);
    EXPECT_EQ(TriangleCount(*object->GetLayer(0)), 12u);
    const ObjectLayer& layer = *object->GetLayer(0);
    for (int32_t m = 0; m < layer.GetNumMeshes(); ++m)
    {
        const SubdivisionLevel& level = *layer.GetMesh(m)->GetLevel(0);
        // A corner of the cube belongs to three faces with different normals, so 8 positions
        // become 8 * 3 = 24 vertices. The triangles were counted above, so there is at least one
        // geometry to look at here.
        for (int32_t g = 0; g < level.GetNumGeometries(); ++g)
            EXPECT_EQ(level.GetGeometry(g)->GetVertexCount(), 24u);
    }
}

TEST_F(ObjectImportTest, ObjWithoutRetainedDataStillDraws)
{
    // Without retained data the import must still fill the drawing buffers, so those cannot depend
    // on the retained vertices being there.
    m_properties.m_retainVertexData = 0;
    const std::string path = m_folder.Write("three.obj", kThreeGroupObj);
    Core::Ref<Object> object = NewObject();
    ASSERT_TRUE(object->LoadWavefront(path, *m_loader));
    EXPECT_EQ(object->GetLayer(0)->GetNumRetainedVertices(), 0);
    EXPECT_EQ(TriangleCount(*object->GetLayer(0)), 3u);
}

// Hostile files fail with a report and leave the object without layers,
// or lose only the faces that name what the file does not hold.
TEST_F(ObjectImportTest, HostileObjFilesFailCleanly)
{
    const struct
    {
        const char* name;
        std::string text;
        bool loads;
        uint32_t triangles;
    } cases[] = {
        {"token past its limit", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 " + std::string(300, '3') + "\n", false, 0},
        {"material name past its limit", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng a\nusemtl " + std::string(300, 'n') +
                                             "\nf 1 2 3\n",
         false, 0},
        {"no positions", "vn 0 0 1\n# nothing else\n", false, 0},
        {"empty file", "", false, 0},
        {"positions outside the file", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 9\nf -9 1 2\n", true, 1},
        {"normals and coordinates outside the file", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1/5/9 2/-7/1 3//2\n",
         true, 1},
        {"faces of one and two corners", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1\nf 1 2\nf 1 2 3\n", true, 1},
        {"positions only", "v 0 0 0\nv 1 0 0\n", true, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = m_folder.Write("hostile.obj", c.text);
        TestSupport::ReportCapture capture;
        Core::Ref<Object> object = NewObject();
        EXPECT_EQ(object->LoadWavefront(path, *m_loader), c.loads);
        // The name is set for failed files too, so it cannot serve as a sign that an import
        // worked.
        EXPECT_EQ(object->m_name, path);
        if (!c.loads)
        {
            EXPECT_EQ(object->GetNumLayers(), 0);
            EXPECT_EQ(object->GetNumMaterials(), 0);
            // After a failure there is no layer, so the checks below would ask for one that does
            // not exist.
            continue;
        }
        ASSERT_EQ(object->GetNumLayers(), 1);
        EXPECT_EQ(TriangleCount(*object->GetLayer(0)), c.triangles);
    }
}

TEST_F(ObjectImportTest, ImportsWithoutPropertiesChangeNothing)
{
    // Takes back what SetUp installed.
    m_loader->SetImportProperties(nullptr);
    const std::string path = m_folder.Write("three.obj", kThreeGroupObj);
    Core::Ref<Object> object = NewObject();
    TestSupport::ReportCapture capture;
    FakeFBXFile fbx;
    FakeC4DFile c4d;
    FakeABCFile abc;
    FakeSVGLoader svg;
    // The SVG fake is given its shapes first, so an empty drawing cannot be the reason for its
    // failure.
    ASSERT_TRUE(svg.Load("two.svg"));
    EXPECT_FALSE(object->LoadWavefront(path, *m_loader));
    EXPECT_FALSE(object->BuildFromFBX(fbx, *m_loader));
    EXPECT_FALSE(object->BuildFromCinema4D(c4d, *m_loader));
    EXPECT_FALSE(object->BuildFromAlembic(abc, *m_loader));
    EXPECT_FALSE(object->BuildFromSVG(svg, *m_loader));
    const auto reports = capture.Take();
    // One report for each of the five roads.
    ASSERT_EQ(reports.size(), 5u);
    for (const auto& report : reports)
    {
        EXPECT_EQ(report.condition, "importProperties");
        EXPECT_EQ(report.text, "Error: import properties must be supplied.");
    }
    // A Wavefront import gives the object its name even when the text is bad, so an empty name
    // shows that the properties are checked before that.
    EXPECT_TRUE(object->m_name.empty());
    EXPECT_EQ(object->GetNumSubMaterials(), 0);
}

// ---- FBX, Cinema 4D, Alembic ---------------------------------------------------------------

TEST_F(ObjectImportTest, FbxWithoutMaterialsGetsTheDefaultMaterial)
{
    FakeFBXFile file;
    // The second mesh has no polygons, and the file lists no materials.
    file.m_meshes = {FBXMeshOf("Body", 2), FBXMeshOf("Locator", 0)};
    Core::Ref<Object> object = NewObject();
    ASSERT_TRUE(object->BuildFromFBX(file, *m_loader));
    ASSERT_EQ(object->GetNumSubMaterials(), 1);
    EXPECT_EQ(object->GetSubMaterial(0)->m_name, "DefaultMaterial");
    ExpectOneMaterialPerSubMaterial(*object);

    ASSERT_EQ(object->GetNumLayers(), 2);
    EXPECT_EQ(object->GetLayer(0)->m_name, "Body");
    // The empty mesh still becomes a layer, so layer numbers agree with the places of the meshes
    // in the file.
    EXPECT_EQ(object->GetLayer(1)->m_name, "Locator");
    EXPECT_EQ(object->GetLayer(1)->m_layerNumber, 1);
    EXPECT_EQ(TriangleCount(*object->GetLayer(0)), 2u);
    EXPECT_EQ(object->GetLayer(0)->GetNumRetainedVertices(), 4);
    // A mesh without polygons gets neither streams nor retained data.
    EXPECT_EQ(object->GetLayer(1)->GetNumMeshes(), 0);
    EXPECT_EQ(object->GetLayer(1)->GetNumRetainedVertices(), 0);
}

TEST_F(ObjectImportTest, FbxMaterialsAreFilledByTheFileAndCopiedToTheWorkingSurface)
{
    FakeFBXFile file;
    file.m_meshes = {FBXMeshOf("Body", 2)};
    file.m_materials = {{"Skin", nullptr}, {"Cloth", nullptr}};
    Core::Ref<Object> object = NewObject();
    ASSERT_TRUE(object->BuildFromFBX(file, *m_loader));
    ASSERT_EQ(object->GetNumSubMaterials(), 2);
    EXPECT_EQ(object->GetSubMaterial(1)->m_name, "Cloth");
    // The fake wrote 0.25 to the imported surface, so finding it in the working surface shows the
    // copy was made after ConvertMaterial.
    EXPECT_EQ(object->GetSubMaterial(1)->m_surface.m_roughness, 0.25f);
    ExpectOneMaterialPerSubMaterial(*object);
}

TEST_F(ObjectImportTest, FbxBlendShapesBecomeScaledMorphs)
{
    m_properties.m_sceneScale = 2.0f;
    m_properties.m_flipZAxis = 1;
    FakeFBXFile file;
    file.m_meshes = {FBXMeshOf("Face", 2)};
    HalvenmarkFBX::FBXBlendShapeChannel channel;
    // Four deltas, one for each point of the quad. The first three numbers are the offset of the
    // point.
    channel.m_targets.push_back({"Smile", {{1, 2, 3, 0.5f}, {0, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 1}}});
    channel.m_targets.push_back({"Frown", {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, -1, 0, 1}}});
    // The channel is copied into the mesh, so its targets have to be added before this line.
    file.m_meshes[0].m_blendShapeChannels.push_back(channel);
    Core::Ref<Object> object = NewObject();
    ASSERT_TRUE(object->BuildFromFBX(file, *m_loader));
    const ObjectLayer& layer = *object->GetLayer(0);
    // Each target becomes a morph of its own, though both stand in one channel.
    ASSERT_EQ(layer.m_morphs.GetCount(), 2);
    const BaseMorph& smile = *layer.m_morphs[0];
    EXPECT_EQ(smile.m_name, "Smile");
    ASSERT_EQ(smile.GetDeltaCount(), 4);
    // Deltas are scaled and mirrored like points: (1, 2, 3) with scale 2 and the flip becomes (2,
    // 4, -6). The fourth component is not a length and stays 0.5.
    EXPECT_EQ(smile.m_deltas[0].x, 2.0f);
    EXPECT_EQ(smile.m_deltas[0].y, 4.0f);
    EXPECT_EQ(smile.m_deltas[0].z, -6.0f);
    EXPECT_EQ(smile.m_deltas[0].w, 0.5f);
    EXPECT_EQ(layer.m_morphs[1]->m_deltas[3].y, -2.0f);
}

TEST_F(ObjectImportTest, Cinema4DPointKeepsTwentyOfTwentyOneWeights)
{
    FakeC4DFile file;
    file.m_layers = {C4DLayerOf("Arm")};
    // Point 0 gets 21 weights, one more than a point can keep. Point 1 has weight 0 in the first
    // twenty lists, which must not count as a weight.
    for (int32_t w = 0; w < 21; ++w)
    {
        // Point 0 in every list; point 1 only in the last.
        HalvenmarkC4D::C4DWeightList list{"bone" + std::to_string(w), {0.5f, w == 20 ? 0.25f : 0.0f, 0.0f, 0.0f}};
        file.m_layers[0].m_weightLists.push_back(list);
    }
    file.m_materials = {{"Steel", nullptr}};
    Core::Ref<Object> object = NewObject();
    ASSERT_TRUE(object->BuildFromCinema4D(file, *m_loader));
    // Read by the fake while the polygons were built, so the limit already holds at that stage.
    EXPECT_EQ(file.m_firstPointWeights, 20u);
    EXPECT_EQ(file.m_animationSteps, 1);

    const ObjectLayer& layer = *object->GetLayer(0);
    EXPECT_EQ(layer.m_name, "Arm");
    // Two entries for each of the four points, with the number of weights first: entry 0 is for
    // point 0 and entry 2 for point 1.
    ASSERT_EQ(layer.m_boneWeightRanges.size(), 8u);
    EXPECT_EQ(layer.m_boneWeightRanges[0], 20);
    EXPECT_EQ(layer.m_boneWeightRanges[2], 1);
    // The 21st list weighs only point 1, so it is a bone of the layer too.
    ASSERT_EQ(layer.m_boneNames.size(), 21u);
    EXPECT_EQ(layer.m_boneNames[19], "bone19");
    EXPECT_EQ(layer.m_boneNames[20], "bone20");
    ASSERT_NE(layer.m_pointLevelAnimation, nullptr);
    EXPECT_EQ(layer.m_pointLevelAnimation->m_pointCount, 4);

    ASSERT_EQ(object->GetNumSubMaterials(), 1);
    // The fake's ConvertMaterial leaves the name alone, so "Steel" was taken from the file's
    // material list by the build.
    EXPECT_EQ(object->GetSubMaterial(0)->m_name, "Steel");
    EXPECT_EQ(object->GetSubMaterial(0)->m_importedSurface.m_metallicness, 0.75f);
    EXPECT_EQ(object->GetSubMaterial(0)->m_surface.m_metallicness, 0.75f);
    ExpectOneMaterialPerSubMaterial(*object);
}

TEST_F(ObjectImportTest, AlembicMeshesBecomeLayersWithTheirAnimation)
{
    FakeABCFile file;
    file.m_meshes = {ABCMeshOf("Cloth", 2), ABCMeshOf("Empty", 0)};
    Core::Ref<Object> object = NewObject();
    ASSERT_TRUE(object->BuildFromAlembic(file, *m_loader));
    EXPECT_EQ(object->GetSubMaterial(0)->m_name, "DefaultMaterial");
    ASSERT_EQ(object->GetNumLayers(), 2);
    // Two meshes but one animation step: the mesh without polygons is passed over.
    EXPECT_EQ(file.m_animationSteps, 1);
    ASSERT_NE(object->GetLayer(0)->m_pointLevelAnimation, nullptr);
    EXPECT_EQ(object->GetLayer(0)->m_pointLevelAnimation->m_frameCount, 3);
    EXPECT_EQ(TriangleCount(*object->GetLayer(0)), 2u);
    EXPECT_EQ(object->GetLayer(1)->GetNumMeshes(), 0);
    EXPECT_TRUE(object->GetLayer(0)->m_morphs.GetCount() == 0);

    FakeABCFile named;
    named.m_meshes = {ABCMeshOf("Cloth", 2)};
    named.m_materials = {{"Linen"}, {"Silk"}};
    Core::Ref<Object> second = NewObject();
    ASSERT_TRUE(second->BuildFromAlembic(named, *m_loader));
    // A file that names its materials gets those and no default besides.
    ASSERT_EQ(second->GetNumSubMaterials(), 2);
    EXPECT_EQ(second->GetSubMaterial(1)->m_name, "Silk");
    ExpectOneMaterialPerSubMaterial(*second);
}

// ---- SVG -------------------------------------------------------------------------------

TEST_F(ObjectImportTest, TwoSvgShapesSitAThousandthApartWithYUp)
{
    // A scale other than 1, so a step that forgets to scale shows in the numbers below.
    m_properties.m_sceneScale = 2.0f;
    ScopedFactory<SVGLoader> factory(MakeFakeSVGLoader);
    Core::Ref<Object> object = NewObject();
    ASSERT_TRUE(object->LoadSVG("two.svg", *m_loader));
    EXPECT_EQ(object->m_name, "two.svg");
    ASSERT_EQ(object->GetNumSubMaterials(), 1);
    EXPECT_EQ(object->GetSubMaterial(0)->m_name, "Default");
    ExpectOneMaterialPerSubMaterial(*object);
    ASSERT_EQ(object->GetNumLayers(), 1);
    const ObjectLayer& layer = *object->GetLayer(0);
    EXPECT_EQ(layer.m_name, "Layer1");
    EXPECT_EQ(TriangleCount(layer), 4u);
    ASSERT_EQ(layer.GetNumRetainedVertices(), 8);
    const RetainedVertex* points = layer.GetRetainedVertices();
    // The mean of the points is (15, 5); a pixel is 0.01, times the scale 2.
    EXPECT_FLOAT_EQ(points[0].position[0], -0.3f);
    EXPECT_FLOAT_EQ(points[0].position[1], 0.1f);
    EXPECT_FLOAT_EQ(points[3].position[1], -0.1f);
    EXPECT_FLOAT_EQ(points[3].position[2], 0.0f);
    EXPECT_FLOAT_EQ(points[4].position[0], 0.1f);
    // The second shape lies one step of 0.001 behind the first, and the step is scaled as well:
    // 0.001 * 2.
    EXPECT_FLOAT_EQ(points[4].position[2], -0.002f);
}

TEST_F(ObjectImportTest, SvgWithoutAReaderFailsWithAReport)
{
    Core::Ref<Object> object = NewObject();
    TestSupport::ReportCapture capture;
    // No file named two.svg has been written, yet the report is about the reader. The missing
    // reader must be noticed without the drawing being there.
    EXPECT_FALSE(object->LoadSVG("two.svg", *m_loader));
    EXPECT_TRUE(capture.Contains("this build has no SVG reader"));
    ASSERT_EQ(m_loader->GetLoadMessages().size(), 1u);
    EXPECT_NE(m_loader->GetLoadMessages()[0].find("two.svg"), std::string::npos);
    EXPECT_EQ(object->GetNumLayers(), 0);
}

// Cinema 4D files open first; then the missing reader is reported. FBX
// files have our own reader: a damaged one fails with its own warning.
TEST_F(ObjectImportTest, Cinema4DWithoutAReaderFailsWithAReport)
{
    // The file has to exist, since it is opened before the reader is looked for.
    const std::string c4d = m_folder.Write("scene.c4d", "QC4DC4D6");
    const std::vector<std::pair<std::string, std::function<bool(Object&)>>> roads = {
        {c4d, [&](Object& o) { return o.LoadCinema4D(c4d, *m_loader); }},
    };
    for (const auto& [path, load] : roads)
    {
        SCOPED_TRACE(path);
        // Clears messages of an earlier round, so the count of one below belongs to this load.
        m_loader->ClearLoadMessages();
        Core::Ref<Object> object = NewObject();
        TestSupport::ReportCapture capture;
        EXPECT_FALSE(load(*object));
        EXPECT_TRUE(capture.Contains("this build has no"));
        ASSERT_EQ(m_loader->GetLoadMessages().size(), 1u);
        EXPECT_NE(m_loader->GetLoadMessages()[0].find("no reader for the format"), std::string::npos);
        EXPECT_EQ(object->m_name, path);
    }
    m_loader->ClearLoadMessages();
    Core::Ref<Object> object = NewObject();
    EXPECT_FALSE(object->LoadFBX(m_folder / "missing.fbx", *m_loader));
    // A file that is not there fails without a message, while a file that opens but cannot be read
    // is reported below.
    EXPECT_TRUE(m_loader->GetLoadMessages().empty());
    // The text stops right after the opening words of a binary FBX header, so there is no scene to
    // read.
    const std::string fbx = m_folder.Write("scene.fbx", "Kaydara FBX Binary");
    TestSupport::ReportCapture capture;
    EXPECT_FALSE(object->LoadFBX(fbx, *m_loader));
    EXPECT_TRUE(capture.Contains("Unable to open FBX File"));
    EXPECT_FALSE(capture.Contains("this build has no"));
}

TEST_F(ObjectImportTest, InstalledReadersLoadThroughTheEntryPoints)
{
    const std::string c4d = m_folder.Write("scene.c4d", "QC4DC4D6");
    const std::vector<uint8_t> bytes = HalvenmarkFBX::Test::SceneFile(7400);
    // The range constructor keeps zero bytes, which are common in binary data and would end a
    // string built from a plain pointer.
    const std::string fbx = m_folder.Write("scene.fbx", std::string(bytes.begin(), bytes.end()));
    // Installed for Cinema 4D alone; the FBX load further down goes through the real reader.
    ScopedFactory<HalvenmarkC4D::C4DFile> c4dFactory(MakeFakeC4DFile);
    Core::Ref<Object> fromC4D = NewObject();
    ASSERT_TRUE(fromC4D->LoadCinema4D(c4d, *m_loader));
    EXPECT_EQ(fromC4D->GetLayer(0)->m_name, "Cube");
    // The written scene's quad, shared by two nodes, is one layer.
    Core::Ref<Object> fromFBX = NewObject();
    ASSERT_TRUE(fromFBX->LoadFBX(fbx, *m_loader));
    ASSERT_EQ(fromFBX->GetNumLayers(), 1);
    EXPECT_EQ(fromFBX->GetLayer(0)->m_name, "quad");
    EXPECT_EQ(TriangleCount(*fromFBX->GetLayer(0)), 2u);
}

// ---- Every road but LightWave scales and mirrors ---------------------------------------------

TEST_F(ObjectImportTest, ScaleAndFlipZOnEveryRoad)
{
    // The same four points as kQuad, given as one face of four corners.
    const std::string objPath = m_folder.Write("quad.obj", "v 0 0 1\nv 2 0 1\nv 2 3 1\nv 0 3 2\nf 1 2 3 4\n");
    using Build = std::function<bool(Object&)>;
    // Each road builds its own file inside the function, because it is called twice and the second
    // object must not depend on what the first build left behind.
    const struct
    {
        const char* road;
        Build build;
    } roads[] = {
        {"OBJ", [&](Object& o) { return o.LoadWavefront(objPath, *m_loader); }},
        {"SVG",
         [&](Object& o) {
             FakeSVGLoader file;
             file.Load("two.svg");
             return o.BuildFromSVG(file, *m_loader);
         }},
        {"FBX",
         [&](Object& o) {
             FakeFBXFile file;
             file.m_meshes = {FBXMeshOf("Body", 2)};
             return o.BuildFromFBX(file, *m_loader);
         }},
        {"Cinema 4D",
         [&](Object& o) {
             FakeC4DFile file;
             file.m_layers = {C4DLayerOf("Cube")};
             return o.BuildFromCinema4D(file, *m_loader);
         }},
        {"Alembic",
         [&](Object& o) {
             FakeABCFile file;
             file.m_meshes = {ABCMeshOf("Cloth", 2)};
             return o.BuildFromAlembic(file, *m_loader);
         }},
    };
    for (const auto& road : roads)
    {
        SCOPED_TRACE(road.road);
        // Set anew in each round, as the round before left the scale at 2.5 and the flip on.
        m_properties.m_sceneScale = 1.0f;
        m_properties.m_flipZAxis = 0;
        Core::Ref<Object> plain = NewObject();
        ASSERT_TRUE(road.build(*plain));
        m_properties.m_sceneScale = 2.5f;
        m_properties.m_flipZAxis = 1;
        Core::Ref<Object> placed = NewObject();
        ASSERT_TRUE(road.build(*placed));

        const ObjectLayer& a = *plain->GetLayer(0);
        const ObjectLayer& b = *placed->GetLayer(0);
        ASSERT_GT(a.GetNumRetainedVertices(), 0);
        // The points are compared pair by pair, so scale and flip must change neither their number
        // nor their order.
        ASSERT_EQ(a.GetNumRetainedVertices(), b.GetNumRetainedVertices());
        bool someZ = false;
        for (int32_t p = 0; p < a.GetNumRetainedVertices(); ++p)
        {
            SCOPED_TRACE(p);
            const float* from = a.GetRetainedVertices()[p].position;
            const float* to = b.GetRetainedVertices()[p].position;
            // The point (0, 3, 2) must become (0, 7.5, -5).
            EXPECT_FLOAT_EQ(to[0], from[0] * 2.5f);
            EXPECT_FLOAT_EQ(to[1], from[1] * 2.5f);
            EXPECT_FLOAT_EQ(to[2], -from[2] * 2.5f);
            // If z were 0 at every point, a road that ignores the flip would pass the check above.
            // For SVG the nonzero z comes from the second shape.
            someZ |= from[2] != 0.0f;
        }
        EXPECT_TRUE(someZ);
        // Mirroring keeps the faces' winding: the drawn triangles stay.
        EXPECT_EQ(TriangleCount(a), TriangleCount(b));
    }
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
