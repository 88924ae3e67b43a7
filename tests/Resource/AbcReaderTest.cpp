/*
 * Builds small Alembic scenes in memory, opens them with ABCReader and compares the reader's
 * tables with values worked out by hand. The helpers at the top add a mesh or a transform to a
 * parent and return the object, so a test can adjust it before OpenArchive reads the archive.
 * Where a test changes the archive after a read, it opens it again with a second reader and checks
 * that one. The last two tests leave the scenes aside: one covers archives that fail to open, the
 * other the stream buffer over a memory block.
 */
#include <gtest/gtest.h>

#include <istream>
#include <sstream>

#include "Core/File/MemStream.h"
#include "Resource/ABC/ABCReader.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::HalvenmarkABC {
namespace {

// A quad and a triangle over five points.
AbcObject* AddQuadAndTriangle(AbcObject& parent, const std::string& name)
{
    AbcObject* mesh = parent.AddChild(name, kPolyMeshSchema);
    AbcMeshSample sample;
    sample.m_positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
    // The counts add up to seven face corners: the quad takes corners 0 to 3 and the triangle
    // corners 4 to 6. Tests that use corner numbers, face numbers or index lists of length seven
    // depend on this layout.
    sample.m_faceCounts = {4, 3};
    sample.m_faceIndices = {0, 1, 2, 3, 1, 4, 2};
    mesh->m_meshSamples.push_back(sample);
    return mesh;
}

// Sample i is a move by i along x, so the translation read back tells which sample it came from.
// The step of the time sampling keeps its default; a test that needs another one sets it on the
// returned object.
AbcObject* AddXform(AbcObject& parent, const std::string& name, size_t samples, double start = 0.0)
{
    AbcObject* xform = parent.AddChild(name, kXformSchema);
    for (size_t i = 0; i < samples; ++i)
    {
        std::vector<double> m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Elements 12 to 14 hold the translation, in the fourth row of the matrix.
        m[12] = static_cast<double>(i);
        xform->m_xformSamples.push_back(m);
    }
    xform->m_timeSampling.m_start = start;
    return xform;
}

// Each inner list of samples is one time sample, stored flat: four floats of a Float2 parameter
// are two values. The parameter starts without indices or metadata of the caller's; tests that
// want them set them on the returned value.
AbcParameter Parameter(const std::string& name, AbcParameter::Type type, AbcGeometryScope scope,
                       std::vector<std::vector<float>> samples)
{
    AbcParameter parameter;
    parameter.m_name = name;
    parameter.m_type = type;
    parameter.m_scope = scope;
    parameter.m_samples = std::move(samples);
    return parameter;
}

// Points and subdivision objects get no node of their own, but a mesh below a points object is
// still read and hangs from the nearest ancestor that was created. Names take their suffix from
// one counter shared by the whole archive, so the numbers follow the order of creation.
TEST(AbcReader, OnlyCreatedObjectsFormTheTreeWithUniqueNames)
{
    AbcMemoryArchive archive;
    AbcObject* group = AddXform(archive.Top(), "pCube", 1);
    AbcObject* points = group->AddChild("dust", kPointsSchema);
    // The parent here is the points object, which is skipped, so the mesh is expected under the
    // transform. It repeats the transform's name to show that the suffix alone keeps the two
    // apart.
    AddQuadAndTriangle(*points, "pCube");
    archive.Top().AddChild("smooth", kSubDSchema);
    AbcObject* loosePoints = archive.Top().AddChild("spray", kPointsSchema);
    AddQuadAndTriangle(*loosePoints, "loose");
    archive.Top().AddChild("cam", kCameraSchema);

    ABCReader reader;
    ASSERT_TRUE(reader.OpenArchive(archive));
    ASSERT_NE(reader.m_root, nullptr);
    EXPECT_EQ(reader.m_root->m_name, "Unknown");
    EXPECT_EQ(reader.m_root->GetKind(), 0);
    // The three are the transform, the mesh lifted out of \"spray\" and the camera.
    ASSERT_EQ(reader.m_topLevel.size(), 3u);
    EXPECT_EQ(reader.m_root->m_children, reader.m_topLevel);
    ABCBase* xform = reader.m_topLevel[0];
    EXPECT_EQ(xform->m_uniqueName, "pCube_0");
    EXPECT_EQ(xform->GetKind(), ABCBase::kXform);
    ASSERT_EQ(xform->m_children.size(), 1u);
    EXPECT_EQ(xform->m_children[0]->m_uniqueName, "pCube_1");
    EXPECT_EQ(xform->m_children[0]->m_parent, xform);
    EXPECT_EQ(reader.m_topLevel[1]->m_uniqueName, "loose_2");
    // A top-level object has no parent pointer, although the root lists it among its children.
    // Code that walks up through m_parent therefore ends at null and does not reach the root.
    EXPECT_EQ(reader.m_topLevel[1]->m_parent, nullptr);
    EXPECT_EQ(reader.m_topLevel[2]->GetKind(), ABCBase::kCamera);
    EXPECT_EQ(reader.m_meshes.size(), 2u);
    EXPECT_EQ(reader.m_cameras.size(), 1u);
    // Four objects took a number: pCube_0, pCube_1, loose_2 and the camera. The skipped objects
    // and the root used none.
    EXPECT_EQ(reader.m_nameCounter, 4);
}

// Skipping the surface also skips the face set below it: no material comes from \"Metal\" here.
TEST(AbcReader, SubdivisionSurfacesGiveNoMeshes)
{
    AbcMemoryArchive archive;
    archive.Top().AddChild("smooth", kSubDSchema)->AddChild("Metal", kFaceSetSchema);
    ABCReader reader;
    reader.OpenArchive(archive);
    EXPECT_TRUE(reader.m_meshes.empty());
    EXPECT_TRUE(reader.m_materials.empty());
    EXPECT_TRUE(reader.m_topLevel.empty());
}

TEST(AbcReader, FaceSetsNameSharedMaterials)
{
    AbcMemoryArchive archive;
    for (const char* name : {"a", "b"})
    {
        AbcObject* mesh = AddQuadAndTriangle(archive.Top(), name);
        // The mesh has two faces, so 1 is the one entry that names a face; 9 and -1 lie outside.
        mesh->AddChild("Metal", kFaceSetSchema)->m_faces = {1, 9, -1};
    }
    archive.Top().m_children[1]->AddChild("", kFaceSetSchema);
    ABCReader reader;
    reader.OpenArchive(archive);
    // Both meshes name \"Metal\", yet one material exists and both face sets point to it. The
    // second set of mesh b adds none.
    ASSERT_EQ(reader.m_materials.size(), 1u);
    EXPECT_EQ(reader.m_materials[0]->m_name, "Metal");
    EXPECT_EQ(reader.m_meshes[0]->m_faceSets[0]->m_material, reader.m_materials[0].get());
    EXPECT_EQ(reader.m_meshes[1]->m_faceSets[0]->m_material, reader.m_materials[0].get());
    EXPECT_EQ(reader.m_meshes[1]->m_faceSets[1]->m_material, nullptr);
    // Faces past the face count are ignored.
    EXPECT_EQ(reader.m_meshes[0]->m_faceSetOfFace, (std::vector<int32_t>{0, 0}));
    // Face 0 is listed by no set and still gets set 0, which is also the starting value. A 0 in
    // this table therefore does not prove that set 0 lists the face.
    EXPECT_EQ(reader.m_meshes[1]->m_faceSetOfFace, (std::vector<int32_t>{0, 0}));
    AbcObject& second = *archive.Top().m_children[1];
    // Now the second set claims face 0, while face 1 stays with the first set, which gives {1, 0}.
    second.m_children[1]->m_faces = {0};
    ABCReader again;
    again.OpenArchive(archive);
    EXPECT_EQ(again.m_meshes[1]->m_faceSetOfFace, (std::vector<int32_t>{1, 0}));
}

// The end time is the time of the last sample, start + (samples - 1) x step. A transform with a
// single sample does not move, so its times stay 0 whatever start the archive gives.
TEST(AbcReader, TransformSamplesAndTimes)
{
    struct Case
    {
        size_t samples;
        double start;
        double step;
        double expectedStart;
        double expectedEnd;
    };
    // Worked through: one sample drops the start of 5; 48 samples from 0 end at 47/24, not at
    // 48/24; three samples from 1 in steps of 1 end at 1 + 2 x 1 = 3.
    const Case cases[] = {
        {1, 5.0, 1.0 / 24.0, 0.0, 0.0},
        {48, 0.0, 1.0 / 24.0, 0.0, 47.0 / 24.0},
        {3, 1.0, 1.0, 1.0, 3.0},
    };
    for (const Case& c : cases)
    {
        AbcMemoryArchive archive;
        AbcObject* xform = AddXform(archive.Top(), "x", c.samples, c.start);
        xform->m_timeSampling.m_step = c.step;
        ABCReader reader;
        reader.OpenArchive(archive);
        ASSERT_EQ(reader.m_transforms.size(), 1u);
        const ABCXform& read = *reader.m_transforms[0];
        EXPECT_EQ(read.m_samples.size(), c.samples);
        EXPECT_DOUBLE_EQ(read.m_startTime, c.expectedStart);
        EXPECT_NEAR(read.m_endTime, c.expectedEnd, 1e-12);
        // With one object in the archive, the reader's own end time must equal that of the
        // transform.
        EXPECT_NEAR(reader.m_endTime, c.expectedEnd, 1e-12);
        // The last sample moves by samples - 1 along x, which shows that the samples were kept in
        // order.
        EXPECT_EQ(read.m_samples.back().GetTranslation().x, static_cast<float>(c.samples - 1));
    }
}

// A transform counts as a locator when its \"locator\" property carries six numbers. With five it
// is read as a plain transform and keeps its matrix.
TEST(AbcReader, LocatorsKeepNoMatrix)
{
    AbcMemoryArchive archive;
    AbcObject* locator = AddXform(archive.Top(), "loc", 2);
    locator->m_scalarProperties.push_back({"locator", {{1, 2, 3, 1, 1, 1}}});
    AbcObject* notLocator = AddXform(archive.Top(), "five", 1);
    notLocator->m_scalarProperties.push_back({"locator", {{1, 2, 3, 1, 1}}});
    ABCReader reader;
    reader.OpenArchive(archive);
    EXPECT_TRUE(reader.m_transforms[0]->m_samples.empty());
    EXPECT_EQ(reader.m_transforms[1]->m_samples.size(), 1u);
}

// Covers which parameters become sets and how a corner finds its value. \"st\" is held back by its
// metadata, \"faceColour\" by its per-face scope and \"weight\" by its type, which leaves one UV
// set and two colour sets.
TEST(AbcReader, GeometryParametersBecomeUVAndColourSets)
{
    AbcMemoryArchive archive;
    AbcObject* mesh = AddQuadAndTriangle(archive.Top(), "m");
    AbcParameter uv = Parameter("uv", AbcParameter::Type::Float2, AbcGeometryScope::FaceVarying,
                                {{0.1f, 0.2f, 0.3f, 0.4f}});
    uv.m_indexed = true;
    // Seven indices match the seven corners of the mesh. The last one, 7, points past the two
    // stored values on purpose.
    uv.m_indices = {1, 0, 1, 0, 1, 0, 7};
    AbcParameter notUV = Parameter("st", AbcParameter::Type::Float2, AbcGeometryScope::Vertex, {{0, 0}});
    notUV.m_metadata["notUV"] = "1";
    AbcParameter uniform = Parameter("faceColour", AbcParameter::Type::Colour3, AbcGeometryScope::Uniform, {{1, 0, 0}});
    AbcParameter rgb = Parameter("Cd", AbcParameter::Type::Colour3, AbcGeometryScope::Vertex, {{1, 0, 0, 0, 1, 0}});
    AbcParameter rgba = Parameter("Ca", AbcParameter::Type::Colour4, AbcGeometryScope::Varying, {{0, 0, 1, 0.5f}});
    AbcParameter other = Parameter("weight", AbcParameter::Type::Other, AbcGeometryScope::Vertex, {{1}});
    mesh->m_parameters = {uv, notUV, uniform, rgb, rgba, other};

    ABCReader reader;
    reader.OpenArchive(archive);
    const ABCMesh& read = *reader.m_meshes[0];
    ASSERT_EQ(read.m_uvSets.size(), 1u);
    const ABCVertexSet& uvs = *read.m_uvSets[0];
    EXPECT_EQ(uvs.m_name, "uv");
    EXPECT_TRUE(uvs.m_matchesCorners);
    EXPECT_FALSE(uvs.m_animated);
    // The number is the position in the mesh's parameter list with skipped entries counted, so
    // \"Cd\" below has number 3 although it is the first colour set.
    EXPECT_EQ(uvs.m_parameterNumber, 0);
    ASSERT_NE(uvs.ValueOfCorner(0), nullptr);
    // Corner 0 has index 1, the pair (0.3, 0.4); corner 1 has index 0, the pair (0.1, 0.2).
    EXPECT_FLOAT_EQ((*uvs.ValueOfCorner(0))[0], 0.3f);
    EXPECT_FLOAT_EQ((*uvs.ValueOfCorner(1))[1], 0.2f);
    // Two ways to get null: corner 6 exists but its index 7 has no value, and corner 7 is past the
    // last corner. Callers must check the pointer before reading it.
    EXPECT_EQ(uvs.ValueOfCorner(6), nullptr);
    EXPECT_EQ(uvs.ValueOfCorner(7), nullptr);

    ASSERT_EQ(read.m_colourSets.size(), 2u);
    const ABCVertexSet& cd = *read.m_colourSets[0];
    EXPECT_EQ(cd.m_name, "Cd");
    EXPECT_FALSE(cd.m_fourComponents);
    EXPECT_EQ(cd.m_parameterNumber, 3);
    // \"Cd\" came without indices, so the reader numbers its two values itself. Two entries
    // against seven corners is why m_matchesCorners is false.
    EXPECT_EQ(cd.m_indices, (std::vector<int32_t>{0, 1}));
    EXPECT_FALSE(cd.m_matchesCorners);
    EXPECT_EQ((*cd.ValueOfCorner(1))[1], 1.0f);
    // A three-component colour gets 1 as its fourth component.
    EXPECT_EQ((*cd.ValueOfCorner(1))[3], 1.0f);
    EXPECT_TRUE(read.m_colourSets[1]->m_fourComponents);
    EXPECT_EQ((*read.m_colourSets[1]->ValueOfCorner(0))[3], 0.5f);

    // The mesh's standard UVs are not read: without geometry parameters
    // there are no sets.
    mesh->m_hasGeometryParameters = false;
    ABCReader standardOnly;
    standardOnly.OpenArchive(archive);
    EXPECT_TRUE(standardOnly.m_meshes[0]->m_uvSets.empty());
    EXPECT_TRUE(standardOnly.m_meshes[0]->m_colourSets.empty());
}

// Point samples are kept for a homogeneous mesh alone, since its faces stay the same while the
// points move. A heterogeneous mesh keeps none but still reports its time range; a constant one
// reports 0 to 0 even though three samples are stored.
TEST(AbcReader, PointSamplesFollowTheTopologyVariance)
{
    struct Case
    {
        AbcTopologyVariance topology;
        size_t samples;
        double end;
    };
    // Three samples from time 1 in steps of 1 end at 1 + 2 x 1 = 3.
    const Case cases[] = {
        {AbcTopologyVariance::Constant, 0, 0.0},
        {AbcTopologyVariance::Homogeneous, 3, 3.0},
        {AbcTopologyVariance::Heterogeneous, 0, 3.0},
    };
    for (const Case& c : cases)
    {
        AbcMemoryArchive archive;
        AbcObject* mesh = AddQuadAndTriangle(archive.Top(), "m");
        mesh->m_topology = c.topology;
        mesh->m_timeSampling = {1.0, 1.0, {}};
        for (int i = 1; i < 3; ++i)
        {
            mesh->m_meshSamples.push_back(mesh->m_meshSamples[0]);
            // Point 0 carries the sample number in x, so a sample stored in the wrong place would
            // show.
            mesh->m_meshSamples.back().m_positions[0].x = static_cast<float>(i);
        }
        mesh->m_parameters = {
            Parameter("uv", AbcParameter::Type::Float2, AbcGeometryScope::Vertex, {{0, 0}, {1, 1}, {2, 2}}),
            Parameter("Cd", AbcParameter::Type::Colour3, AbcGeometryScope::Vertex, {{1, 1, 1}})};
        ABCReader reader;
        reader.OpenArchive(archive);
        const ABCMesh& read = *reader.m_meshes[0];
        ASSERT_EQ(read.m_samples.size(), c.samples);
        EXPECT_DOUBLE_EQ(read.m_startTime, c.end == 0.0 ? 0.0 : 1.0);
        EXPECT_DOUBLE_EQ(read.m_endTime, c.end);
        EXPECT_DOUBLE_EQ(reader.m_endTime, c.end);
        if (c.samples == 3)
        {
            EXPECT_EQ(read.m_samples[2]->m_points[0].x, 2.0f);
            // The UVs have three time samples and so appear in each point sample. The colours have
            // one, so the point samples carry no colour set.
            ASSERT_EQ(read.m_samples[2]->m_uvSets.size(), 1u);
            EXPECT_EQ(read.m_samples[2]->m_uvSets[0]->m_values[0][0], 2.0f);
            EXPECT_TRUE(read.m_samples[2]->m_colourSets.empty());
        }
    }
}

// A dropped face keeps its entry with a count of 0, so the faces after it keep their numbers and
// face sets still fit. Its indices leave the index list.
TEST(AbcReader, FacesWithIndicesOutsideThePointsAreDroppedWithOneWarning)
{
    AbcMemoryArchive archive;
    AbcObject* mesh = AddQuadAndTriangle(archive.Top(), "m");
    mesh->m_meshSamples[0].m_faceCounts = {3, 0, 3, 3, 5};
    // The indices split by the counts: 0 1 2 is good, the second face is empty, 0 9 2 and -1 1 2
    // leave the points 0 to 4, and the last face wants five indices where two remain.
    mesh->m_meshSamples[0].m_faceIndices = {0, 1, 2, 0, 9, 2, -1, 1, 2, 3, 4};
    TestSupport::ReportCapture capture;
    ABCReader reader;
    reader.OpenArchive(archive);
    const ABCMesh& read = *reader.m_meshes[0];
    EXPECT_EQ(read.m_faceCounts, (std::vector<int32_t>{3, 0, 0, 0, 0}));
    EXPECT_EQ(read.m_faceIndices, (std::vector<int32_t>{0, 1, 2}));
    size_t warnings = 0;
    for (const TestSupport::CapturedReport& report : capture.Take())
        warnings += report.text == "Alembic Importer: index out of range";
    EXPECT_EQ(warnings, 1u);
}

// The stored overscan is one factor for the whole picture: 0.1 on all four sides gives 1.1. When
// the sides differ, no single factor fits and it stays 1.
TEST(AbcReader, CameraStoresApertureInInchesAndEvenOverscan)
{
    AbcMemoryArchive archive;
    // This camera is given no sample, so the values checked for it are defaults. 1.417 and 0.945
    // inches are about 36 and 24 mm divided by 25.4.
    archive.Top().AddChild("default", kCameraSchema);
    AbcCameraSample sample;
    sample.m_overscanLeft = sample.m_overscanRight = sample.m_overscanTop = sample.m_overscanBottom = 0.1;
    archive.Top().AddChild("even", kCameraSchema)->m_cameraSamples = {sample};
    sample.m_overscanTop = 0.2;
    archive.Top().AddChild("uneven", kCameraSchema)->m_cameraSamples = {sample};
    ABCReader reader;
    reader.OpenArchive(archive);
    ASSERT_EQ(reader.m_cameras.size(), 3u);
    const ABCCamera& camera = *reader.m_cameras[0];
    EXPECT_NEAR(camera.m_horizontalAperture, 1.417f, 0.001f);
    EXPECT_NEAR(camera.m_verticalAperture, 0.945f, 0.001f);
    EXPECT_EQ(camera.m_focalLength, 35.0f);
    EXPECT_EQ(camera.m_overscan, 1.0f);
    EXPECT_FLOAT_EQ(reader.m_cameras[1]->m_overscan, 1.1f);
    EXPECT_EQ(reader.m_cameras[2]->m_overscan, 1.0f);
    // Cameras do not count towards the end time.
    EXPECT_EQ(reader.m_endTime, 0.0);
}

// A failed open returns false, reports what it could not open and leaves m_root null, for a file
// name as for a stream.
TEST(AbcReader, ArchivesThisBuildCannotOpenFailWithTheirMessage)
{
    TestSupport::ReportCapture capture;
    ABCReader fromFile;
    EXPECT_FALSE(fromFile.OpenFromFile("scene.abc"));
    EXPECT_TRUE(capture.Contains("Error opening scene.abc"));
    EXPECT_EQ(fromFile.m_root, nullptr);

    char bytes[8] = {'O', 'g', 'a', 'w', 'a', 0, 0, 0};
    Core::MemStream stream;
    ASSERT_TRUE(stream.Open(bytes, sizeof(bytes), 0));
    ABCReader fromStream;
    EXPECT_FALSE(fromStream.OpenFromStream(stream));
    EXPECT_TRUE(capture.Contains("Error opening alembic stream"));
    EXPECT_EQ(fromStream.m_root, nullptr);
}

// The seeks run through one stream, so each expected position builds on the reads before it.
TEST(AbcReader, MemoryStreamBufferReadsAndSeeksInsideItsBlock)
{
    const char bytes[] = "abcdef";
    // The end pointer stops before the terminating zero, which makes 'f' the last readable byte.
    MemoryStreamBuffer buffer(bytes, bytes + 6);
    std::istream input(&buffer);
    char c = 0;
    input.get(c);
    EXPECT_EQ(c, 'a');
    // One byte has been read, so two further on is position 3, the 'd'.
    input.seekg(2, std::ios_base::cur);
    EXPECT_EQ(input.tellg(), 3);
    input.get(c);
    EXPECT_EQ(c, 'd');
    input.seekg(-1, std::ios_base::end);
    input.get(c);
    EXPECT_EQ(c, 'f');
    input.seekg(1, std::ios_base::beg);
    EXPECT_EQ(input.tellg(), 1);
    input.seekg(10, std::ios_base::beg);
    EXPECT_TRUE(input.fail());
    // tellg returns -1 on a failed stream, so the flag has to go first. The position is then still
    // 1: the refused seek moved nothing.
    input.clear();
    EXPECT_EQ(input.tellg(), 1);
    // The buffer is for reading: a write is turned down.
    EXPECT_EQ(buffer.sputc('x'), std::char_traits<char>::eof());
}

} // namespace
} // namespace Halvenmark::HalvenmarkABC
