#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "Core/File/BaseFileStream.h"
#include "Core/File/FileStream.h"
#include "Core/Zip/ZipUtils.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/CSVResource.h"
#include "FXBase/Resource/DummyResource.h"
#include "FXBase/Resource/FXBaseClasses.h"
#include "FXBase/Resource/NodeGeneratedResource.h"
#include "FXBase/Resource/ResourceTestSupport.h"
#include "FXBase/Sound/SoundResource.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::PictureImporter;

class ResourceImporterTest : public Testing::ResourceFixture
{
protected:
    static Core::Ref<PictureImporter> MakePicture(const std::string& filename, bool offline = false)
    {
        Core::Ref<PictureImporter> importer(new PictureImporter(offline), Core::AdoptRef);
        importer->FindProperty("", ResourceImporter::kFilenamePropertyName)->SetValueString(filename);
        return importer;
    }
};

TEST_F(ResourceImporterTest, FolderOfTheFirstFile)
{
    struct Case
    {
        const char* filename;
        const char* folder;
    };
    const Case cases[] = {
        {"c:\\media\\clips\\a.png", "c:\\media\\clips\\"},
        {"d:/art/b.png", "d:/art/"},
        {"/srv/show/c.png", "/srv/show/"},
        {"plain.png", ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.filename);
        EXPECT_EQ(MakePicture(c.filename)->GetSourceFolder(), c.folder);
    }

    TestSupport::TempFolder temp;
    const std::string file = temp.Write("media/a.png", "x");
    Core::Ref<PictureImporter> importer = MakePicture(file);
    EXPECT_EQ(importer->GetExistingFolder(), temp.Path() + "/media/");
    std::filesystem::remove_all(temp / "media");
    EXPECT_EQ(importer->GetExistingFolder(), "");
}

TEST_F(ResourceImporterTest, OptionsAreReadFromPropertyManagerAndPmanOnly)
{
    struct Case
    {
        const char* child;
        const char* level;
    };
    const Case cases[] = {
        {"PropertyManager", "5"},
        {"PMAN", "5"},
        {"propertymanager", "1"},
        {"Options", "1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.child);
        const std::string text = std::string("<Resource id=\"1\"><") + c.child +
                                 "><GRP name=\"\" expand=\"1\"><PRP name=\"Level\" value=\"5\"/></GRP></" + c.child +
                                 "></Resource>";
        LoadContext context;
        ASSERT_TRUE(context.LoadText(text));
        Core::XmlNode* element = context.GetCurrentNode();
        Core::Ref<PictureImporter> importer = MakePicture("");
        EXPECT_TRUE(importer->LoadXml(&context));
        EXPECT_EQ(importer->FindProperty("", "Level")->GetValueString(), c.level);
        EXPECT_EQ(context.GetCurrentNode(), element);
    }
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(MakePicture("")->LoadXml(nullptr));
    LoadContext empty;
    EXPECT_FALSE(MakePicture("")->LoadXml(&empty));
    EXPECT_TRUE(reports.Contains("invalid loadContext"));
    EXPECT_TRUE(reports.Contains("invalid xmlNode"));
}

// Whether the calling thread's file streams can open the path.
bool Opens(const std::string& path)
{
    Core::FileStream stream;
    return stream.Open(path);
}

TEST_F(ResourceImporterTest, OfflineImportsReadTheDiskOnTheirThreadOnlyAndRestoreTheArchiveOnFailure)
{
    TestSupport::TempFolder temp;
    const std::string onDisk = temp.Write("disk.txt", "disk");
    {
        std::unique_ptr<Core::ZipUtils::ZipFile> writer;
        ASSERT_TRUE(Core::ZipUtils::OpenZipFileForWriting(temp / "project.zip", &writer, false));
        ASSERT_TRUE(Core::ZipUtils::AddFileFromMemory(writer.get(), "archive", 7, "inside.txt"));
    }
    std::unique_ptr<Core::ZipUtils::ZipFile> archive;
    ASSERT_TRUE(Core::ZipUtils::OpenZipFile(temp / "project.zip", &archive));
    Core::ZipUtils::ZipFile* previous = Core::g_mountedArchive;
    Core::g_mountedArchive = archive.get();

    struct Case
    {
        bool offline;
        bool diskDuringImport;
    };
    for (const Case c : {Case{true, true}, Case{false, false}})
    {
        SCOPED_TRACE(c.offline);
        Core::Ref<PictureImporter> importer = MakePicture("fail", true);
        importer->GetOfflineProperty()->SetValueString(c.offline ? "1" : "0");
        bool diskOpened = false;
        bool archiveOpenedHere = false;
        bool archiveOpenedElsewhere = false;
        importer->m_duringImport = [&] {
            diskOpened = Opens(onDisk);
            archiveOpenedHere = Opens("inside.txt");
            std::thread other([&] { archiveOpenedElsewhere = Opens("inside.txt"); });
            other.join();
        };
        Core::Ref<Resource> out;
        EXPECT_FALSE(importer->Import(out));
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(diskOpened, c.diskDuringImport);
        EXPECT_EQ(archiveOpenedHere, !c.diskDuringImport);
        EXPECT_TRUE(archiveOpenedElsewhere);
        // The archive is back for this thread after the failed import.
        EXPECT_FALSE(Opens(onDisk));
        EXPECT_TRUE(Opens("inside.txt"));
        EXPECT_EQ(importer->GetRefCount(), 1);
    }
    Core::g_mountedArchive = previous;

    Core::Ref<Resource> offline;
    Core::Ref<PictureImporter> importer = MakePicture("a.pic", true);
    ASSERT_TRUE(importer->Import(offline));
    EXPECT_TRUE(offline->HasOfflineProperty());
    EXPECT_FALSE(offline->IsOffline());
    offline->SetOffline(true);
    EXPECT_TRUE(offline->IsOffline());
    EXPECT_EQ(importer->GetOfflineProperty()->GetValueString(), "1");
    Core::Ref<Resource> plain;
    ASSERT_TRUE(MakePicture("b.pic")->Import(plain));
    plain->SetOffline(true);
    EXPECT_FALSE(plain->HasOfflineProperty());
    EXPECT_FALSE(plain->IsOffline());
}

TEST_F(ResourceImporterTest, BrowseStartsInTheResourceFolderOrTheLastFolderAndSetsTheFilename)
{
    TestSupport::TempFolder temp;
    const std::string existing = temp.Write("art/logo.pic", "x");
    m_document->SetLastFolder(Testing::kPictureImporterId, "/last/");
    Core::Ref<ResourceImporter> importer = ResourceImporter::Create(Testing::kPictureImporterId);
    Core::Ref<Resource> withFolder;
    ASSERT_TRUE(MakePicture(existing)->Import(withFolder));
    Core::Ref<Resource> gone;
    ASSERT_TRUE(MakePicture("/no/such/folder/x.pic")->Import(gone));

    ScriptedFileDialog dialog;
    dialog.AddAnswer(std::nullopt);
    dialog.AddAnswer("/chosen/a.pic");
    dialog.AddAnswer(std::string(FileDialog::kMaxPathLength + 1, 'x'));
    EXPECT_FALSE(importer->Browse(&dialog, withFolder.Get(), 0));
    EXPECT_EQ(importer->GetFilename(), "");
    EXPECT_TRUE(importer->Browse(&dialog, gone.Get(), 0));
    EXPECT_EQ(importer->GetFilename(), "/chosen/a.pic");
    EXPECT_FALSE(importer->Browse(&dialog, nullptr, 0));
    EXPECT_EQ(importer->GetFilename(), "/chosen/a.pic");
    ASSERT_EQ(dialog.GetRequests().size(), 3u);
    EXPECT_EQ(dialog.GetRequests()[0].startFolder, temp.Path() + "/art/");
    EXPECT_EQ(dialog.GetRequests()[1].startFolder, "/last/");
    EXPECT_EQ(dialog.GetRequests()[0].title, "Load Picture");
    // The player's dialog: always cancelled.
    EXPECT_FALSE(importer->Browse(nullptr, nullptr, 0));
}

TEST_F(ResourceImporterTest, DocumentLayerRegistry)
{
    struct Row
    {
        const char* classId;
        const char* name;
        const char* description;
        const char* group;
    };
    const Row rows[] = {
        {"423E2EAE-BCC0-463a-8D5B-E7D2C2399C7C", "Sound", "Loads a sound resource", "Sound"},
        {"3D650562-CBEF-4774-91F0-9CC1F6CA126D", "Node Generated Resource", "Node Generated Resource", "Internal"},
        {"7B2AA553-8DAC-470E-98AB-F97C9801D1C8", "Dummy Resource", "Dummy Resource", "Internal"},
        {"6B320F1F-48BB-4214-99B5-FF01DEDA59BA", "CSV/Table File", "Loads a CSV file", "Interactive"},
    };
    const auto text = [](int32_t field, int32_t index) {
        return std::string(reinterpret_cast<const char*>(GetFXBaseResourceImporterClassInfo(field, index)));
    };
    for (int32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(text(0, i), rows[i].classId);
        EXPECT_EQ(text(1, i), rows[i].name);
        EXPECT_EQ(text(2, i), rows[i].description);
        EXPECT_EQ(text(3, i), rows[i].group);
        Core::Ref<ResourceImporter> importer(
            reinterpret_cast<ResourceImporter*>(GetFXBaseResourceImporterClassInfo(4, i)), Core::AdoptRef);
        ASSERT_TRUE(importer);
        EXPECT_EQ(importer->GetClassInfo().classId, rows[i].classId);
        EXPECT_EQ(importer->GetClassInfo().groupName, rows[i].group);
    }
    EXPECT_EQ(GetFXBaseResourceImporterClassInfo(0, 4), 0);
    EXPECT_EQ(GetFXBaseResourceImporterClassInfo(5, 0), 0);
    EXPECT_EQ(GetFXBaseResourceImporterClassInfo(0, -1), 0);
    EXPECT_EQ(GetFXBasePropertyModifierClassInfo(0, 0), 0);

    // The sound row makes the sound importer with its three options.
    Core::Ref<ResourceImporter> sound = ResourceImporter::Create(rows[0].classId);
    ASSERT_TRUE(sound);
    EXPECT_NE(dynamic_cast<LoadSound*>(sound.Get()), nullptr);
    EXPECT_EQ(sound->GetClassId(), rows[0].classId);
    EXPECT_EQ(sound->GetClassInfo().name, "Sound");
    for (const char* option : {"Filename", "Resource Offline", "Markers"})
        EXPECT_NE(sound->FindProperty("", option), nullptr) << option;
    EXPECT_TRUE(ResourceImporter::Create(rows[3].classId));

    Factory factory;
    EXPECT_TRUE(RegisterFXBaseClasses(&factory));
    EXPECT_EQ(factory.GetNumResourceImporters(), 4);
    EXPECT_EQ(factory.GetNumPropertyModifiers(), 0);
    EXPECT_EQ(factory.GetNumEffects(), 40);
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(RegisterFXBaseClasses(nullptr));
}

} // namespace
} // namespace Halvenmark::FXBase
