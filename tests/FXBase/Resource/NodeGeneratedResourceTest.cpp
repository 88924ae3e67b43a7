/*
 * Checks resources whose bytes are produced by a node and kept as a file in the project folder.
 * Create builds a file name from node name and guid, writes the bytes and only then registers the
 * resource; SetData rewrites the same file, and the importer reads it back. The fixture puts the
 * project in a sub-folder of the temporary folder, which lets the tests set up a neighbour and see
 * that nothing is written there. The last test covers the placeholder resource, which saves under
 * the class it replaces.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/DummyResource.h"
#include "FXBase/Resource/NodeGeneratedResource.h"
#include "FXBase/Resource/ResourceTestSupport.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXBase {
namespace {

// Copies the characters without a terminating zero, so callers pass the length separately, as with
// "baked" and 5. The returned pointer hands the buffer over to the resource.
std::unique_ptr<uint8_t[]> Bytes(const std::string& text)
{
    auto data = std::make_unique<uint8_t[]>(text.size());
    std::copy(text.begin(), text.end(), data.get());
    return data;
}

// Reads in binary so that no line ending is changed. A missing file gives an empty string, the
// same as an empty one.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream out;
    out << file.rdbuf();
    return out.str();
}

class NodeGeneratedResourceTest : public Testing::ResourceFixture
{
protected:
    void SetUp() override
    {
        ResourceFixture::SetUp();
        // The project lies one level below the temporary folder, so a path that climbs out of it
        // still ends up where the test can look.
        m_project = m_temp.Path() + "/project";
        std::filesystem::create_directories(m_project);
        m_document->SetProjectFolder(m_project);
    }

    TestSupport::TempFolder m_temp;
    std::string m_project;
};

TEST(NodeGeneratedFileNameTest, KeepsLettersDigitsHyphensAndUnderscores)
{
    struct Case
    {
        const char* name;
        const char* guid;
        const char* extension;
        const char* expected;
    };
    // A space turns into an underscore and the slash is dropped, so "Bake 1/2" becomes "Bake_12".
    // When nothing of the name is left, "unknown_node" takes its place. The two UTF-8 bytes after
    // "a_b" are dropped as well. The extension is appended as given, dot included.
    const Case cases[] = {
        {"Bake 1/2", "ab-9", ".bin", "Bake_12ab-9.bin"},
        {"!?/\\.", "{}..", ".bin", "unknown_node.bin"},
        {"", "", ".x", "unknown_node.x"},
        {"a_b\xC3\xA9", "C:\\g", "", "a_bCg"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NodeGeneratedResource::MakeFileName(c.name, c.guid, c.extension), c.expected);
    }
}

TEST_F(NodeGeneratedResourceTest, CreateWritesRegistersAndReloads)
{
    const int32_t id = NodeGeneratedResource::Create("Bake 1/2", "ab-9", ".bin", Bytes("baked"), 5, "meta");
    // The returned id is that of the registered resource; 0 means failure.
    ASSERT_EQ(id, 1);
    EXPECT_EQ(ReadFile(m_project + "/Bake_12ab-9.bin"), "baked");
    auto* resource = ResourceCast<NodeGeneratedResource>(Manager().FindResource(1));
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->GetName(), "Bake_12ab-9.bin");
    EXPECT_EQ(resource->GetTypeName(), "Node Generated Resource");
    EXPECT_EQ(resource->GetImporter()->GetFilename(), "Bake_12ab-9.bin");
    EXPECT_EQ(resource->GetImporter()->FindProperty("", "String Data")->GetValueString(), "meta");
    // The data carries no terminator, so the string is built with the explicit size.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(resource->GetData()), resource->GetDataSize()), "baked");

    // New bytes rewrite the file and the stored text.
    EXPECT_TRUE(resource->SetData(Bytes("rebaked"), 7, "meta2"));
    EXPECT_EQ(ReadFile(m_project + "/Bake_12ab-9.bin"), "rebaked");
    EXPECT_EQ(resource->GetImporter()->FindProperty("", "String Data")->GetValueString(), "meta2");

    // The importer reads the file back; a missing or empty file fails.
    Core::Ref<ResourceImporter> importer = ResourceImporter::Create(NodeGeneratedResourceImporter::kClassId);
    ASSERT_TRUE(importer);
    Core::Ref<Resource> loaded;
    // The same file is found by its full path and by its bare name, which is looked up in the
    // project folder.
    for (const std::string& name : {m_project + "/Bake_12ab-9.bin", std::string("Bake_12ab-9.bin")})
    {
        SCOPED_TRACE(name);
        importer->FindProperty("", "Filename")->SetValueString(name);
        ASSERT_TRUE(importer->Import(loaded));
        EXPECT_EQ(static_cast<NodeGeneratedResource*>(loaded.Get())->GetDataSize(), 7u);
    }
    std::vector<std::string> files;
    importer->GetDependencies(files);
    EXPECT_EQ(files.size(), 1u);
    // The result still holds the last successful import when this loop starts, so the null check
    // shows that a failed import clears it.
    for (const std::string& name : {std::string(), m_project + "/missing.bin"})
    {
        importer->FindProperty("", "Filename")->SetValueString(name);
        EXPECT_FALSE(importer->Import(loaded));
        EXPECT_EQ(loaded, nullptr);
    }
}

TEST_F(NodeGeneratedResourceTest, NothingIsRegisteredWhenTheFileCannotBeWritten)
{
    // This folder is never created, so opening the file for writing fails.
    m_document->SetProjectFolder(m_project + "/gone");
    TestSupport::ReportCapture reports;
    EXPECT_EQ(NodeGeneratedResource::Create("n", "g", ".bin", Bytes("x"), 1, ""), 0);
    // The write comes before the registration, so a failure leaves no entry without a file behind.
    EXPECT_EQ(Manager().GetNumResources(), 0);
    m_document->SetProjectFolder("");
    EXPECT_EQ(NodeGeneratedResource::Create("n", "g", ".bin", Bytes("x"), 1, ""), 0);
    EXPECT_EQ(Manager().GetNumResources(), 0);
    EXPECT_TRUE(reports.Contains("no project folder"));

    // Without a file name new data is refused and the old bytes stay.
    auto resource = Core::MakeRefAdopted(new NodeGeneratedResource(nullptr));
    // SetContents only fills the resource in memory and writes no file, which allows an empty file
    // name here.
    resource->SetContents("", "", Bytes("old"), 3);
    EXPECT_FALSE(resource->SetData(Bytes("new"), 3, ""));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(resource->GetData()), resource->GetDataSize()), "old");
}

TEST_F(NodeGeneratedResourceTest, WritesNeverLeaveTheProjectFolder)
{
    const std::string outside = m_temp.Path() + "/outside";
    std::filesystem::create_directories(outside);
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before it is compared.
    std::ofstream(outside + "/x") << "keep";
    std::filesystem::create_directory_symlink(outside, m_project + "/linked");
    std::filesystem::create_symlink(outside + "/x", m_project + "/link.bin");

    // The names climb out with either separator, are absolute, carry a drive, pass through a
    // linked folder or are themselves a link. The last three contain no ".." at all, so checking
    // the text of the name is not enough; links have to be resolved.
    const std::string names[] = {
        "..\\outside\\x", "../outside/x", outside + "/x", "c:\\outside\\x", "linked/x", "linked\\x", "link.bin",
    };
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        auto resource = Core::MakeRefAdopted(new NodeGeneratedResource(nullptr));
        resource->SetContents(name, "", nullptr, 0);
        TestSupport::ReportCapture reports;
        EXPECT_FALSE(resource->SetData(Bytes("evil"), 4, ""));
        EXPECT_TRUE(reports.Contains("not written"));
        EXPECT_EQ(ReadFile(outside + "/x"), "keep");
    }
    // The single entry is the original file; this also catches a file written there under another
    // name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), std::filesystem::directory_iterator()), 1);

    // A sub-folder of the project is fine.
    std::filesystem::create_directories(m_project + "/sub");
    auto resource = Core::MakeRefAdopted(new NodeGeneratedResource(nullptr));
    // The backslash in the stored name separates folders on disk too. The sub-folder is created
    // beforehand.
    resource->SetContents("sub\\in.bin", "", nullptr, 0);
    EXPECT_TRUE(resource->SetData(Bytes("ok"), 2, ""));
    EXPECT_EQ(ReadFile(m_project + "/sub/in.bin"), "ok");
}

TEST_F(NodeGeneratedResourceTest, DummyKeepsTheClassItStandsFor)
{
    ClassInfo image;
    image.classId = "0B2D4C6E-8A1F-4E3D-9C5B-7A6F8E9D0C1B";
    image.name = "Image";
    Core::Ref<DummyResourceImporter> importer(new DummyResourceImporter(), Core::AdoptRef);
    // The importer keeps two identities: its own class id, which GetClassId returns, and the class
    // info set here, whose id is written when the resource is saved. That way a project saved with
    // a placeholder still names the image class.
    importer->SetClassInfo(image);
    Core::Ref<Resource> dummy;
    ASSERT_TRUE(importer->Import(dummy));
    dummy->SetId(3);
    EXPECT_EQ(importer->GetClassId(), "7B2AA553-8DAC-470E-98AB-F97C9801D1C8");
    EXPECT_EQ(dummy->GetTypeName(), "<Failed to Load>");
    EXPECT_EQ(dummy->GetName(), "");
    EXPECT_EQ(static_cast<DummyResource*>(dummy.Get())->GetFilename(), "");
    // It succeeds without a dialog, so the null pointer is never used.
    EXPECT_TRUE(importer->Browse(nullptr, nullptr, 0));
    std::vector<std::string> files;
    importer->GetFiles(files);
    EXPECT_TRUE(files.empty());

    ResourceManager manager;
    manager.AddResource(dummy.Get());
    const std::string text = Testing::SaveToString([&](SaveContext* c) { return manager.Save(c); });
    EXPECT_NE(text.find("<Resource id=\"3\" classId=\"0B2D4C6E-8A1F-4E3D-9C5B-7A6F8E9D0C1B\">"), std::string::npos)
        << text;

    // With a file name, the name shows without drive.
    importer->AddStringProperty("", "Filename", "c:\\pics\\a.png", nullptr);
    // This makes a new resource in place of the old one; the manager above still holds the first.
    ASSERT_TRUE(importer->Import(dummy));
    EXPECT_EQ(dummy->GetName(), "pics\\a.png");
    EXPECT_EQ(importer->GetLastResource(), dummy.Get());
    importer->GetFiles(files);
    EXPECT_EQ(files, (std::vector<std::string>{"c:\\pics\\a.png"}));
}

} // namespace
} // namespace Halvenmark::FXBase
