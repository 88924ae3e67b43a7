/*
 * Checks the binary object format by writing objects to bytes, reading them back and reading bytes
 * that were changed or cut short on purpose. Tests find their words by fixed offsets: a 272-byte
 * header, then sub-material, material and layer data in that order, so a change to the layout
 * moves the numbers used here. A read that fails on bad bytes must leave the target object as it
 * was and give a report. The fixture's loader stands between the reader and its textures and
 * layers, and records what it was asked for. The last two tests go through real files, where
 * saving must replace a file whole or leave the old one in place.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/MemStream.h"
#include "Resource/Material.h"
#include "Resource/Mesh.h"
#include "Resource/MeshGeometry.h"
#include "Resource/Object.h"
#include "Resource/ObjectFile.h"
#include "Resource/SubMaterial.h"
#include "Resource/SubdivisionLevel.h"
#include "Resource/Testing/ObjectFileFixtures.h"
#include "Resource/Testing/RecordingObjectLoader.h"
#include "TestSupport/FileSizeLimit.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::HalvenmarkResource {
namespace {

using Testing::Bytes;
using Testing::CpuVertexBuffer;
using Testing::ReadObject;
using Testing::RecordingObjectLoader;
using Testing::WriteObject;

// Reads four bytes in the machine's own byte order. The copy is needed because names of free
// length put later words at odd offsets, where an int32_t pointer could be misaligned. There is no
// range check: offset + 4 must not pass the end of bytes.
int32_t WordAt(const Bytes& bytes, size_t offset)
{
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

// The counterpart of WordAt, with the same precondition. It overwrites in place, so the size of
// the file and the offsets after the word stay as they were.
void SetWordAt(Bytes& bytes, size_t offset, int32_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

// GoogleTest builds a new fixture for each test, so the loader's lists and counters start afresh.
// Within one test the same loader may both make the rich object and serve the read, so a counter
// must be noted after the making and before the read.
class ObjectFileTest : public ::testing::Test
{
protected:
    Core::Ref<RecordingObjectLoader> m_loader{new RecordingObjectLoader(), Core::AdoptRef};
};

TEST_F(ObjectFileTest, AnEmptyObjectIsItsHeader)
{
    Core::Ref<Object> object(new Object(), Core::AdoptRef);
    object->SetName("c:\\objects\\empty.lwo");
    const Bytes bytes = WriteObject(*object);
    // The header is a version word, a 256-byte name field and three counts: 4 + 256 + 3 * 4 = 272.
    ASSERT_EQ(bytes.size(), 272u);
    EXPECT_EQ(WordAt(bytes, 0), 1000);
    // The string is built up to the first zero byte, so this also needs the name to be terminated
    // inside its field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 4), "c:\\objects\\empty.lwo");
    // The name has 20 characters, so bytes 24 to 259 must be zero. Memory left over in the padding
    // would make two saves of the same object differ.
    for (size_t i = 4 + object->GetName().size(); i < 260; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    // The counts stand in the order materials, sub-materials, layers, although the sub-material
    // records come before the material records.
    EXPECT_EQ(WordAt(bytes, 260), 0);
    EXPECT_EQ(WordAt(bytes, 264), 0);
    EXPECT_EQ(WordAt(bytes, 268), 0);

    Core::Ref<Object> read(new Object(), Core::AdoptRef);
    ASSERT_TRUE(ReadObject(bytes, *read, *m_loader));
    EXPECT_EQ(read->GetName(), "c:\\objects\\empty.lwo");
}

TEST_F(ObjectFileTest, ASubMaterialWithoutTexturesWritesThreeEmptyNamesAndReadsThemBackEmpty)
{
    Core::Ref<Object> object(new Object(), Core::AdoptRef);
    Core::Ref<Material> material(new Material(), Core::AdoptRef);
    Core::Ref<SubMaterial> subMaterial(new SubMaterial(), Core::AdoptRef);
    subMaterial->m_name = "Bare";
    material->AddSubMaterial(subMaterial.Get());
    object->AddMaterial(material.Get());

    const Bytes bytes = WriteObject(*object);
    // The first sub-material record follows the header directly.
    const size_t record = 272;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + record), "Bare");
    // "Bare" and its terminator take bytes 0 to 4 of the record. An empty texture name is a lone
    // zero byte, so three of them fill bytes 5 to 7 and the first real starts at byte 8.
    EXPECT_EQ(bytes[record + 5], 0);
    EXPECT_EQ(bytes[record + 6], 0);
    EXPECT_EQ(bytes[record + 7], 0);
    float red = 0.0f;
    std::memcpy(&red, bytes.data() + record + 8, 4);
    EXPECT_EQ(red, 1.0f);

    TestSupport::ReportCapture capture;
    Core::Ref<Object> read(new Object(), Core::AdoptRef);
    ASSERT_TRUE(ReadObject(bytes, *read, *m_loader));
    ASSERT_EQ(read->GetNumSubMaterials(), 1);
    for (int32_t slot = 0; slot < SurfaceProperties::kTextureSlotCount; ++slot)
        EXPECT_EQ(read->GetSubMaterial(0)->m_importedSurface.GetTexture(slot), nullptr);
    // No texture was asked for, so nothing reports a texture it cannot load.
    EXPECT_TRUE(m_loader->m_texturesAskedFor.empty());
    EXPECT_EQ(capture.Count(), 0u);
}

TEST_F(ObjectFileTest, AMaterialWhoseSubMaterialIsNotInTheObjectWritesMinusOne)
{
    Core::Ref<Object> object(new Object(), Core::AdoptRef);
    Core::Ref<Material> material(new Material(), Core::AdoptRef);
    Core::Ref<SubMaterial> outside(new SubMaterial(), Core::AdoptRef);
    material->AddSubMaterial(outside.Get());
    // The material joins the object without its sub-material.
    material->AddRef();
    // AddMaterial is passed over and the list is filled directly, so that the sub-material stays
    // unknown to the object. The list gets the reference added above, while the local Ref gives up
    // its own when the test ends.
    object->m_materials.Add(material.Get());

    const Bytes bytes = WriteObject(*object);
    // With no sub-material records the material record starts at 272: a count, one position and 16
    // further bytes, 296 in all.
    ASSERT_EQ(bytes.size(), 272u + 4 + 4 + 16);
    EXPECT_EQ(WordAt(bytes, 272), 1);
    // The count still says 1, so the record keeps its length, and -1 marks a position with no
    // sub-material behind it. The reader accepts that mark and leaves the entry out, so the
    // material comes back with none.
    EXPECT_EQ(WordAt(bytes, 276), -1);

    Core::Ref<Object> read(new Object(), Core::AdoptRef);
    ASSERT_TRUE(ReadObject(bytes, *read, *m_loader));
    ASSERT_EQ(read->GetNumMaterials(), 1);
    EXPECT_EQ(read->GetMaterial(0)->GetNumSubMaterials(), 0);
}

TEST_F(ObjectFileTest, RetainedPolygonsWithoutVertexRecordsRoundTrip)
{
    Core::Ref<Object> object(new Object(), Core::AdoptRef);
    Core::Ref<Material> material(new Material(), Core::AdoptRef);
    Core::Ref<SubMaterial> subMaterial(new SubMaterial(), Core::AdoptRef);
    material->AddSubMaterial(subMaterial.Get());
    object->AddMaterial(material.Get());
    ObjectLayer* layer = object->AddLayer(new ObjectLayer());
    auto retained = std::make_unique<RetainedVertexIndices>();
    // The first list gives the corners of each polygon, the second their vertices one polygon
    // after another. Its length must be the sum of the first: 3 + 4 = 7.
    ASSERT_TRUE(retained->Assign({3, 4}, {0, 1, 2, 2, 1, 3, 4}));
    // Two reals for each of the seven corners make 14 values.
    retained->uvs[0] = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 4.5f, 5.0f, 5.5f, 6.0f, 6.5f};
    // The polygons point into the shared arrays, and assigning a vector can move its storage.
    // Linking therefore comes after the coordinates are in place.
    retained->LinkPolygons();
    retained->polygons[1].subMaterial = subMaterial.Get();
    layer->m_retainedVertexIndices = std::move(retained);

    const Bytes bytes = WriteObject(*object);
    Core::Ref<Object> read(new Object(), Core::AdoptRef);
    ASSERT_TRUE(ReadObject(bytes, *read, *m_loader));
    ASSERT_EQ(read->GetNumLayers(), 1);
    const ObjectLayer* back = read->GetLayer(0);
    EXPECT_EQ(back->GetRetainedVertices(), nullptr);
    const RetainedVertexIndices* indices = back->GetRetainedVertexIndices();
    ASSERT_NE(indices, nullptr);
    ASSERT_EQ(indices->GetNumPolygons(), 2);
    EXPECT_EQ(indices->vertexIndices, (std::vector<int32_t>{0, 1, 2, 2, 1, 3, 4}));
    EXPECT_EQ(indices->uvs[0], layer->m_retainedVertexIndices->uvs[0]);
    // Three reals for each of the seven corners, present after the read although the test set no
    // normals.
    EXPECT_EQ(indices->normals.size(), 21u);
    EXPECT_EQ(indices->polygons[0].subMaterial, nullptr);
    EXPECT_EQ(indices->polygons[1].subMaterial, read->GetSubMaterial(0));
    EXPECT_EQ(indices->polygons[1].cornerCount, 4);
    // The second polygon starts at corner 3, after the three corners of the first. Its first
    // vertex is therefore entry 3 of the indices, its first coordinate pair is entries 6 and 7
    // (3.0 and 3.5), and its normals begin at real 3 * 3 = 9.
    EXPECT_EQ(indices->polygons[1].vertexIndices[0], 2);
    EXPECT_EQ(indices->polygons[1].uvs[0][1], 3.5f);
    EXPECT_EQ(indices->polygons[1].normals, indices->normals.data() + 9);
    // A coordinate set that was not filled must come back as a null pointer, so code that walks
    // the sets has to test for it.
    EXPECT_EQ(indices->polygons[1].uvs[1], nullptr);
}

TEST_F(ObjectFileTest, ALayerOfAnotherVersionStaysEmptyAndTheReadSucceeds)
{
    Core::Ref<Object> object(new Object(), Core::AdoptRef);
    for (const char* name : {"First", "Second"})
        object->AddLayer(new ObjectLayer())->m_name = name;
    Bytes bytes = WriteObject(*object);
    // A layer without meshes or retained data is a bare record of 312 bytes, so the second one
    // starts at 272 + 312 = 584 and its first word is its version.
    ASSERT_EQ(bytes.size(), 272u + 2 * 312u);
    SetWordAt(bytes, 272 + 312, 999);

    TestSupport::ReportCapture capture;
    Core::Ref<Object> read(new Object(), Core::AdoptRef);
    ASSERT_TRUE(ReadObject(bytes, *read, *m_loader));
    ASSERT_EQ(read->GetNumLayers(), 2);
    EXPECT_EQ(read->GetLayer(0)->m_name, "First");
    // The layer keeps its place in the list and its link to the object, so positions of layers
    // still agree with the file, but none of its fields are taken over.
    EXPECT_EQ(read->GetLayer(1)->m_name, "");
    EXPECT_EQ(read->GetLayer(1)->GetNumMeshes(), 0);
    EXPECT_EQ(read->GetLayer(1)->m_object, read.Get());
    EXPECT_TRUE(capture.Contains("Bad version on object layer."));
}

TEST_F(ObjectFileTest, AnObjectOfAnotherVersionChangesNothing)
{
    Core::Ref<Object> object = Testing::MakeRichObject(*m_loader);
    Bytes bytes = WriteObject(*object);
    SetWordAt(bytes, 0, 999);
    // Noted after MakeRichObject, which is handed the same loader. The comparison below then shows
    // that the version is checked before a layer is made.
    const int32_t layersMade = m_loader->m_layersMade;

    TestSupport::ReportCapture capture;
    Core::Ref<Object> read(new Object(), Core::AdoptRef);
    read->SetName("kept");
    EXPECT_FALSE(ReadObject(bytes, *read, *m_loader));
    EXPECT_EQ(read->GetName(), "kept");
    EXPECT_EQ(read->GetNumLayers(), 0);
    EXPECT_EQ(m_loader->m_layersMade, layersMade);
    EXPECT_TRUE(capture.Contains("Bad object file version."));
}

TEST_F(ObjectFileTest, ATwoLayerObjectRoundTripsFieldByField)
{
    Core::Ref<Object> object = Testing::MakeRichObject(*m_loader);
    const Bytes bytes = WriteObject(*object);

    TestSupport::ReportCapture capture;
    Core::Ref<Object> read(new Object(), Core::AdoptRef);
    ASSERT_TRUE(ReadObject(bytes, *read, *m_loader));
    EXPECT_EQ(capture.Count(), 0u);
    Testing::ExpectSameObject(*object, *read);
    // What was read writes the same bytes again.
    EXPECT_EQ(WriteObject(*read), bytes);
}

TEST_F(ObjectFileTest, EveryCutOfTheFileFailsAndChangesNothing)
{
    Core::Ref<Object> object = Testing::MakeRichObject(*m_loader);
    const Bytes bytes = WriteObject(*object);
    // Tries the lengths from 0 up to one byte short of the whole file, so the cut falls inside
    // each field and on each border between records in turn.
    for (size_t size = 0; size < bytes.size(); ++size)
    {
        SCOPED_TRACE(size);
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        TestSupport::ReportCapture capture;
        // A fresh object with a known name for each length, so that a partial read shows as a
        // changed name or a list that is not empty.
        Core::Ref<Object> read(new Object(), Core::AdoptRef);
        read->SetName("kept");
        ASSERT_FALSE(ReadObject(cut, *read, *m_loader));
        ASSERT_EQ(read->GetName(), "kept");
        ASSERT_EQ(read->GetNumLayers(), 0);
        ASSERT_EQ(read->GetNumMaterials(), 0);
        ASSERT_EQ(read->GetNumSubMaterials(), 0);
        ASSERT_GE(capture.Count(), 1u);
    }
}

// One word to overwrite: offset is its byte position in the written file, value the number put
// there, report a piece of the text the failed read must give, and name the label shown when the
// case fails.
struct DamageCase
{
    const char* name;
    size_t offset;
    int32_t value;
    const char* report;
};

TEST_F(ObjectFileTest, HostileCountsAndPositionsFailWithAReport)
{
    Core::Ref<Object> object(new Object(), Core::AdoptRef);
    Core::Ref<Material> material(new Material(), Core::AdoptRef);
    Core::Ref<SubMaterial> subMaterial(new SubMaterial(), Core::AdoptRef);
    subMaterial->m_name = "S";
    material->AddSubMaterial(subMaterial.Get());
    object->AddMaterial(material.Get());
    ObjectLayer* layer = object->AddLayer(new ObjectLayer());
    layer->AddSubMaterial(subMaterial.Get());
    // One retained vertex is 72 bytes of the layer's body, and the single triangle names it with
    // all three corners. The offsets below depend on these sizes.
    layer->m_retainedVertices.resize(1);
    layer->m_retainedVertexIndices = std::make_unique<RetainedVertexIndices>();
    layer->m_retainedVertexIndices->Assign({3}, {0, 0, 0});
    const Bytes bytes = WriteObject(*object);

    // Sub-material record: name "S", three empty names, 16 reals, 8 words,
    // one real.
    const size_t subRecord = 272;
    // The name "S" takes two bytes with its terminator, and the words are four bytes each: 2 + 3 +
    // 64 + 32 + 4 = 105, so the material record starts at 377.
    const size_t materialRecord = subRecord + 2 + 3 + 64 + 32 + 4;
    const size_t layerRecord = materialRecord + 4 + 4 + 16;
    // The layer record's 312 bytes hold the counts that give the size of the body. The body starts
    // with one sub-material position (4 bytes), then the retained vertex (72 bytes), then the
    // polygons.
    const size_t layerBody = layerRecord + 312;
    const size_t polygons = layerBody + 4 + 72;
    // Guards the offsets: if a record changes size this stops the test, before the cases write
    // into the wrong fields.
    ASSERT_EQ(bytes.size(), polygons + 8 + 12 + 24);

    // With one sub-material the valid position is 0, and -1 is the mark for none, so 1 and -7 both
    // fail. Two corners is a plausible number for one polygon, but it disagrees with the layer's
    // corner count of 3. The large counts must be refused by comparing them with the bytes that
    // are left.
    const DamageCase cases[] = {
        {"material count", 260, 0x7FFFFFFF, "materials do not fit"},
        {"sub-material count", 264, -1, "negative sub-materials"},
        {"layer count", 268, 1000000, "layers do not fit"},
        {"material sub-material count", materialRecord, 0x40000000, "do not fit"},
        {"material position", materialRecord + 4, 1, "names sub-material 1 of 1"},
        {"material position below -1", materialRecord + 4, -7, "names sub-material -7 of 1"},
        {"layer mesh count", layerRecord + 288, 0x10000000, "bytes of layer body"},
        {"retained vertex count", layerRecord + 300, -3, "negative count"},
        {"layer sub-material position", layerBody, 4, "names sub-material 4 of 1"},
        {"retained polygon corners", polygons, 2, "the retained polygons have 2 corners"},
        {"retained polygon corners negative", polygons, -1, "has -1 corners"},
        {"retained polygon position", polygons + 4, 3, "names sub-material 3 of 1"},
        {"retained corner count", layerRecord + 308, 100, "bytes of layer body"},
    };
    for (const DamageCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case damages its own copy, so a failure comes from one word alone.
        Bytes damaged = bytes;
        SetWordAt(damaged, c.offset, c.value);
        TestSupport::ReportCapture capture;
        Core::Ref<Object> read(new Object(), Core::AdoptRef);
        EXPECT_FALSE(ReadObject(damaged, *read, *m_loader));
        EXPECT_EQ(read->GetNumLayers(), 0);
        EXPECT_EQ(read->GetNumSubMaterials(), 0);
        EXPECT_TRUE(capture.Contains(c.report));
    }

    // The undamaged file reads.
    Core::Ref<Object> read(new Object(), Core::AdoptRef);
    ASSERT_TRUE(ReadObject(bytes, *read, *m_loader));
    EXPECT_EQ(read->GetLayer(0)->GetNumSubMaterials(), 1);
}

TEST_F(ObjectFileTest, LongNamesAreCutAtACharacterWithAWarning)
{
    // 254 ASCII bytes then a two-byte character: byte 255 would split it.
    const std::string longName = std::string(254, 'n') + "\xC3\xA9" + std::string(40, 'x');
    // The longest name that fits: 255 bytes and the terminator fill the 256-byte field.
    const std::string fits(255, 'f');
    Core::Ref<Object> object(new Object(), Core::AdoptRef);
    object->SetName(longName);
    object->AddLayer(new ObjectLayer())->m_name = fits;

    TestSupport::ReportCapture capture;
    const Bytes bytes = WriteObject(*object);
    const auto reports = capture.Take();
    // One report for two long names: the layer's name fits exactly and must pass without a
    // warning.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].text.find("object name"), std::string::npos);

    Core::Ref<Object> read(new Object(), Core::AdoptRef);
    ASSERT_TRUE(ReadObject(bytes, *read, *m_loader));
    // The two-byte character would need bytes 254 and 255, and the last is kept for the
    // terminator. The whole character is dropped, leaving 254 bytes. Plain ASCII, as in the last
    // check, is cut at 255.
    EXPECT_EQ(read->GetName(), std::string(254, 'n'));
    EXPECT_EQ(read->GetLayer(0)->m_name, fits);
    EXPECT_EQ(ObjectFile::FitNameField(std::string(300, 'b')), std::string(255, 'b'));
}

TEST_F(ObjectFileTest, SavingAnswersTheResultAndNeverLeavesATornFile)
{
    TestSupport::TempFolder folder;
    const std::string path = folder.Path() + "/chair.hob";
    Core::Ref<Object> object = Testing::MakeRichObject(*m_loader);
    ASSERT_TRUE(object->SaveToFile(path));
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, WriteObject(*object));

    // A disk that fills up halfway keeps the old file whole.
    {
        Core::Ref<Object> bigger = Testing::MakeRichObject(*m_loader);
        // At 72 bytes each, 4096 vertices need 294,912 bytes, far past the 100 bytes the limit
        // allows beyond the first file.
        bigger->GetLayer(0)->m_retainedVertices.resize(4096);
        TestSupport::ReportCapture capture;
        TestSupport::FileSizeLimit limit(written.size() + 100);
        // Without a working limit the save would succeed and replace the file, so the checks below
        // would not be about a full disk.
        ASSERT_TRUE(limit.IsActive());
        EXPECT_FALSE(bigger->SaveToFile(path));
    }
    std::ifstream again(path, std::ios::binary);
    EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), written);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        ++files;
    // The failed save must also leave no partly written file beside the old one.
    EXPECT_EQ(files, 1u);

    TestSupport::ReportCapture capture;
    EXPECT_FALSE(object->SaveToFile(folder.Path() + "/no/such/folder/chair.hob"));
}

TEST_F(ObjectFileTest, LoadingAFileLogsItAndAMissingFileFailsQuietly)
{
    TestSupport::TempFolder folder;
    const std::string path = folder.Path() + "/chair.hob";
    Core::Ref<Object> object = Testing::MakeRichObject(*m_loader);
    ASSERT_TRUE(object->SaveToFile(path));

    {
        // The block ends this capture before the next begins, so the quiet failure and the logged
        // load are judged apart.
        TestSupport::ReportCapture capture;
        Core::Ref<Object> read(new Object(), Core::AdoptRef);
        EXPECT_FALSE(read->LoadFromFile(folder.Path() + "/missing.hob", *m_loader));
        EXPECT_EQ(capture.Count(), 0u);
    }
    TestSupport::ReportCapture capture;
    Core::Ref<Object> read(new Object(), Core::AdoptRef);
    ASSERT_TRUE(read->LoadFromFile(path, *m_loader));
    EXPECT_TRUE(capture.Contains("Loading HOB: " + path));
    Testing::ExpectSameObject(*object, *read);
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
