/*
 * Checks the plug-in's resource types against a table of expected values, then runs their
 * importers through project loads, direct imports, file dialogs and node assignments. A row's
 * position in kTypeRows is also its registry index, and the tests name rows by that number, so 7
 * is the image, 11 the video, 14 the screen, 16 the icon and 21 the font. The fixture gives each
 * of its tests a new factory manager and a new current document. Project-load tests build element
 * text, pass it through a LoadContext to the document's ResourceManager, and then look at the
 * resources kept and the reports captured. A new row in the middle of the table shifts every
 * literal row number after it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "D3D11/RenderDevice.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Instance.h"
#include "FXBase/DocumentNodeSupport.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/DummyResource.h"
#include "FXBase/Resource/FileDialog.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/ResourceTypeRegistry.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Resources/FwdIESProfileResource.h"
#include "FwdFX/Resources/FwdIconResource.h"
#include "FwdFX/Resources/FwdKinectStreamResource.h"
#include "FwdFX/Resources/FwdScreenResource.h"
#include "FwdFX/Resources/ImportSteps.h"
#include "FwdFX/Resources/MediaResources.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// What every resource type of the plug-in shares: the registry rows, each
// resource class's descriptor, the import steps a project load drives with
// their two failure policies, the file lists and the file dialog, and the
// screen and icon types that have no file data of their own.

namespace Halvenmark::FwdFX {
namespace {

// Five rows name this class as their default node: the image, the offscreen target and the three
// video rows. MakeNode also uses it for the node a screen is allowed to write to.
constexpr const char* kVideoLoader = "5C8AF616-ED13-4b88-A967-91ED9186E18F";
constexpr const char* kImportedScene = "323A7C44-458B-45A9-B568-61458E37AA3D";
constexpr const char* kMocapStream = "2D940946-51E3-4E8F-83D2-6BEBC756A917";

// One row of the resource-type table: the importer as the registry
// publishes it and the resource class's descriptor.
struct TypeRow
{
    // Compared as exact text, so the mix of upper and lower case in the table is part of the
    // expected value. Project elements carry this id as their classId, not the resource's.
    const char* importerId;
    const char* name;
    const char* description;
    const char* group;
    // Not unique across rows: the Video, Quicktime Video and DXV Video importers all expect the
    // same resource class, so this id cannot be used to find a row.
    const char* resourceId;
    // The match is exact down to the spaces. "Kinect Stream " ends in one, and trimming it here
    // makes the descriptor test fail.
    const char* typeName;
    int32_t category;
    const char* defaultNode;
};

// clang-format off
const TypeRow kTypeRows[kNumResourceTypes] = {
    {"00AE5BFB-9B31-4550-97E5-8A257EAB9B74", "3D Object", "Loads a Lightwave LWO Object", "3D", "54E76DCB-6A9D-4835-B70E-E8C0F8C47DDA", "Fwd Object", 3, "CEE5226F-0FCB-4DB0-B20F-5C8D4759B7C1"},
    {"D6668428-9843-4d14-A557-5D1278A53FFC", "Lightwave Scene", "Loads Lightwave Scene", "3D", "AFAE406C-8FBD-4407-AFF9-3EE57EEBD242", "3D Scene", 3, kImportedScene},
    {"20CD7E80-6F70-465e-9F2F-1124AE9004CA", "MDD File", "Loads an MDD Deformer Object", "3D", "31D98DFC-A85D-4742-A3C5-E3D32E81C5F9", "Fwd MDD File", 0, "CBC8A39B-EE2D-4a60-91E9-F2B28A751DD9"},
    {"6D0097D4-60AC-49FC-A79E-9D2C55005FA1", "Cinema 4D Scene", "Loads Cinema 4D Scene", "3D", "A32FB26E-BD3D-4D7C-B2C3-9E85B2C8F91B", "Cinema 4D Scene", 3, kImportedScene},
    {"7AA023C0-21D1-4F0A-A756-FEFE7698E4FB", "FBX Scene", "Loads FBX Scene", "3D", "15FC53CD-F9BD-4953-9DCC-F343AB046BE9", "FBX Scene", 3, kImportedScene},
    {"0FA6E978-14F8-4D4E-B58D-953BD4FC30DE", "Alembic Scene", "Loads Alembic Scene", "3D", "D24360AA-D2BA-422B-B0E0-EC1C18A47DC1", "ABC Scene", 3, kImportedScene},
    {"7E1B30AC-B5B6-4773-96B1-F7AEBA6739C8", "BVH Animation", "Loads BVH Animation", "3D", "B8F73114-C408-469F-82EB-4A357ECCE8A3", "BVH Animation", 0, kMocapStream},
    {"8EF34C74-3114-42db-B535-9D071B2EC65E", "Image", "Loads an image", "Image", "D0A4CD06-9DB6-4a28-BF94-810233742698", "Image", 2, kVideoLoader},
    {"CB0D815D-6F29-48da-94B3-19DB42635E55", "Shader", "Loads a shader", "Shader", "758CADC4-212C-43dc-BC58-25A46F00C252", "Shader", 9, ""},
    {"F339B566-4411-4b70-A704-08895CA8A877", "UberShader", "Loads an Uber Shader", "Shader", "E7D95F1F-F293-4266-B369-EC3C5865317C", "Fwd Shader", 9, ""},
    {"6FCE1523-8F75-42E8-A22F-4AFE0F030EE0", "Compiled Ubershader", "Loads Compiled Ubershader Data", "Shader", "8F53A0B2-B3D6-4CC6-AEF5-3D50A45A08AB", "Compiled Ubershader", 9, ""},
    {"955F23B0-D04A-41fc-B3F3-4C4A1303FA02", "Video", "Loads a Video", "Video", "B74168AF-AF38-4280-A424-AED06B84F300", "Video", 0, kVideoLoader},
    {"91CB006F-E9DD-433e-93FA-26708385A0DE", "Kinect Stream", "Loads Kinect Stream", "Interactive", "AFAB48FF-8147-47cf-83B1-CA51E576E015", "Kinect Stream ", 0, "E3C168EF-0548-450D-BF2E-1E975B6E143F"},
    {"2E958F66-DC35-4296-8216-41B4F50C7352", "Perception Neuron Mocap Stream", "Loads Perception Neuron Mocap Stream", "Interactive", "845C3A1C-FB09-45B4-95D9-DBB88F79149A", "Perception Neuron Mocap Stream ", 0, kMocapStream},
    {"11FB4342-EA58-4698-9B34-433E5C926959", "Offscreen Render Target", "Creates an Offscreen Render Target Screen", "Image", "E83908A9-ADF4-4A13-A479-927113109A26", "Screen", 0, kVideoLoader},
    {"9F2ABC02-DB6B-4C86-9D51-ECBEB29EE8F4", "IES Light Profile", "Loads an IES Light Profile", "Image", "46090D0A-7CF9-47CE-948C-787EB36A84D4", "IES Light Profile", 6, ""},
    {"43DBD5BEDF744E4496327C8063303D14", "Icon", "Loads an icon for associating with an exported application", "Image", "5C141E60-87AA-4374-B923-0F7E91183D00", "Icon", 2, ""},
    {"79041D59-777C-44E7-8C17-DB25186FB19F", ".Cube LUT", "Loads a .Cube LUT File", "Image", "14EA451C-E2F3-4D53-A794-8E96C4B54E98", "Cube LUT", 4, "70720BC2-5005-46EF-AA26-140A55961BA3"},
    {"446A2078-55F4-407a-AA83-413E428D91B2", "Quicktime Video", "Loads a Quicktime movie", "Internal", "B74168AF-AF38-4280-A424-AED06B84F300", "Video", 0, kVideoLoader},
    {"C9ED30E4-0F81-4E0C-8E86-E55CE5C7284B", "DXV Video", "Loads a DXV Video", "Internal", "B74168AF-AF38-4280-A424-AED06B84F300", "Video", 0, kVideoLoader},
    {"6CF64E5E-C379-442B-B6F7-A4E869011812", "Pressure Floor Data", "Loads Captured Pressure Floor Data", "Internal", "8CB077AA-26E6-4B78-8308-00560A31AE51", "Pressure Floor Data", 0, ""},
    {"48310B4A-1215-48b4-8F4D-4B54B0772518", "TrueType Font", "Loads a TrueType Font", "Text", "36DD23EC-2C91-439A-98F6-D82D56FC43FD", "TrueType Font", 5, "945BE7AE-E334-4530-9C91-C0E299DF54DB"},
    {"57B77EFD-BD3F-4e02-BEDD-C2B855089B73", "Javascript", "Loads a Javascript Script", "Script", "E4256AC5-6610-417b-928B-A30790ED7499", "Javascript", 8, "35EDF94F-93C6-49b6-BD60-2AEA7CC76DA3"},
    {"6599C385-A00A-4745-93E4-AC149F536545", "Baked Particle Animation", "Loads Baked Particle Animation Data", "Internal", "A01BF4A7-0A35-4F2B-8484-B6D412A381CC", "Baked Particle Animation", 7, ""},
    {"B7FE4B64-FBE8-440B-8F36-948B32B34062", "Baked Meshing Animation", "Loads Baked Meshing Animation Data", "Internal", "C7F48E4B-72A0-4EB3-B073-0DB1AF6E28AD", "Baked Meshing Animation", 0, ""},
    {"E8995E97-AD34-4854-ACC9-BD76E2FB0314", "Baked Lightmap Animation", "Loads Baked Lightmap Animation Data", "Internal", "8FDF082E-029A-4EA9-9906-7E04CC03D0B0", "Baked Lightmap Animation", 0, ""},
    {"3FE7268D-987D-4C6A-BA7F-78C14CBFF55B", "Realflow Data", "Loads Realflow Particle Data", "Particles", "442AF980-738F-4E3D-8601-B47D850A7BBD", "Lightwave Realflow Animation", 7, ""},
    {"D7995CFC-7EB0-4509-8F6D-22D317F53C74", "Particle Cache", "Loads Particle Cache", "Particles", "D963B38A-D37E-49F0-AACF-FC3C047FF29A", "Particle Cache", 7, ""},
    {"3A6DCE11-16F4-434E-8EFC-E24C22412DC7", "Facial Data Recording", "Loads a Facial Data Recording", "Internal", "96FF6CB7-FE21-473E-8394-A58E3231E7FD", "Facial Data Recording", 6, ""},
    {"0478EF13-3641-4667-A50E-DD03B592D292", "Machine-Learning Database", "Loads a Machine-Learning Training Database", "Interactive", "5AC5E4AB-5BCB-4474-8102-C34452C0952A", "Machine-Learning Database", 4, "B1B33D27-03CC-442B-8205-ED479B23F5B9"},
};
// clang-format on

const char* Text(intptr_t value)
{
    // The registry answers each field as an integer wide enough for a pointer. A 0 becomes a null
    // pointer, which EXPECT_STREQ reports as a mismatch instead of reading through it.
    return reinterpret_cast<const char*>(value);
}

// Field 4 answers a new importer instead of a text. The reference it comes with is adopted, not
// added to, so the importer goes away with the last Ref to it. Each call gives a separate object,
// and options set on one do not show on another.
Core::Ref<FXBase::ResourceImporter> CreateImporter(int32_t index)
{
    return Core::Ref<FXBase::ResourceImporter>(
        reinterpret_cast<FXBase::ResourceImporter*>(GetResourceImporterClassInfo(4, index)), Core::AdoptRef);
}

// Needs no document or factories, so it uses a plain TEST. It reads the fields through the raw
// registry call and again through the importer's class info, and the two must agree with the same
// row.
TEST(ResourceRegistryTest, AnswersTheTableForEachIndexAndNullBeyondIt)
{
    for (int32_t i = 0; i < kNumResourceTypes; ++i)
    {
        SCOPED_TRACE(i);
        const TypeRow& row = kTypeRows[i];
        EXPECT_STREQ(Text(GetResourceImporterClassInfo(0, i)), row.importerId);
        EXPECT_STREQ(Text(GetResourceImporterClassInfo(1, i)), row.name);
        EXPECT_STREQ(Text(GetResourceImporterClassInfo(2, i)), row.description);
        EXPECT_STREQ(Text(GetResourceImporterClassInfo(3, i)), row.group);
        EXPECT_EQ(GetResourceImporterClassInfo(5, i), 0);
        Core::Ref<FXBase::ResourceImporter> importer = CreateImporter(i);
        // An importer is expected for every index, including types whose class is not built yet.
        // That lets other tests call CreateImporter first and ask about the built flag afterwards.
        ASSERT_TRUE(importer);
        EXPECT_EQ(importer->GetClassInfo().classId, row.importerId);
        EXPECT_EQ(importer->GetClassInfo().name, row.name);
        EXPECT_EQ(importer->GetClassInfo().description, row.description);
        EXPECT_EQ(importer->GetClassInfo().groupName, row.group);
        // A placeholder importer answers its own class for the type not built.
        if (GetResourceTypeRow(i)->built)
        {
            EXPECT_EQ(importer->GetClassId(), row.importerId);
        }
    }
    // The index equal to the count is the first one past the table. Field 4 is in the range too,
    // so asking to create an importer there must give 0 and not an object.
    for (int32_t field = 0; field <= 5; ++field)
        EXPECT_EQ(GetResourceImporterClassInfo(field, kNumResourceTypes), 0) << field;
    // The one identifier written without hyphens.
    EXPECT_EQ(std::strchr(kTypeRows[16].importerId, '-'), nullptr);
}

// ---- Import fixture ------------------------------------------------------------------

// A document with the plug-in's classes registered; files in a temporary
// folder.
class ResourceFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Drops an instance left by an earlier test before a new manager is made, so class
        // registrations cannot carry over from one test to the next.
        FXBase::FactoryManager::ResetInstance();
        m_factories = Core::MakeRefAdopted(new FXBase::FactoryManager());
        auto* factory = new FXBase::Factory();
        // The factory is filled before it is handed to the manager, and the document is made only
        // after that, so the classes are registered by the time the document exists.
        RegisterFwdFXClasses(factory);
        m_factories->AddFactory(factory);
        m_document = std::make_unique<FXBase::Document>();
        // SetCurrent gets a plain pointer while m_document stays the owner. That is why TearDown
        // has to clear it.
        FXBase::Document::SetCurrent(m_document.get());
    }
    void TearDown() override
    {
        // The teardown runs in the reverse order of SetUp. The current pointer is cleared before
        // the document is destroyed, so it never points at a dead document, and the factories
        // outlive the document and the resources it holds.
        FXBase::Document::SetCurrent(nullptr);
        m_document.reset();
        m_factories = nullptr;
        FXBase::FactoryManager::ResetInstance();
    }

    // Writes into the test's own folder and returns the full path. Binary mode keeps the bytes as
    // given, with no line-end translation on Windows.
    std::string WriteFile(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_temp.Path() + "/" + name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement. The
        // file is complete before the path reaches the caller.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // A "Resource" element of the row's importer with the options given as
    // property elements of the unnamed group; "" for no options at all.
    static std::string Element(const std::string& attributes, const std::string& options)
    {
        std::string element = "\t\t<Resource " + attributes + ">\r\n";
        // With no options the whole PropertyManager element is left out, which is not the same
        // input as an empty group.
        if (!options.empty())
            element += "<PropertyManager><GRP name=\"\" expand=\"1\">" + options + "</GRP></PropertyManager>\r\n";
        return element + "\t\t</Resource>\r\n";
    }
    // The value goes into the attribute as it stands, without XML escaping, so callers must pass
    // text free of quotes, ampersands and angle brackets.
    static std::string Option(const std::string& name, const std::string& type, const std::string& value)
    {
        return "<PRP name=\"" + name + "\" propertyType=\"" + type + "\" numChannels=\"1\" value=\"" + value +
               "\" locked=\"0\" groupVisible=\"0\"></PRP>";
    }
    // Attributes(2, 16) gives an id of 2 and the icon importer's class id. The row must be a valid
    // index of kTypeRows, as it is used unchecked.
    static std::string Attributes(int32_t id, int32_t row)
    {
        return "id=\"" + std::to_string(id) + "\" classId=\"" + kTypeRows[row].importerId + "\"";
    }
    // Answers false when the text does not parse or when the manager's load fails. A load adds to
    // what the document already holds: the merge test depends on that, and the test of broken
    // elements calls Clear between its cases.
    bool LoadBlock(const std::string& elements, int32_t flags = 0)
    {
        FXBase::LoadContext context;
        context.SetFlags(flags);
        // The count written here stays 1 even when a caller passes two elements. Both are still
        // expected to be read, as the merge test shows, so the number is no limit on the reading.
        if (!context.LoadText("\t<ResourceManager numResources=\"1\">\r\n" + elements + "\t</ResourceManager>\r\n"))
            return false;
        return m_document->GetResourceManager()->Load(&context);
    }
    FXBase::ResourceManager& Manager() { return *m_document->GetResourceManager(); }

    // The importer of the row after an import with an empty "Filename", and
    // the resource made.
    Core::Ref<FXBase::Resource> ImportEmpty(int32_t row, bool& answer)
    {
        // The new importer is used with its options untouched, which leaves "Filename" empty. The
        // import's answer and the resource are handed back separately because they can disagree:
        // the shader row answers true and makes nothing.
        Core::Ref<FXBase::ResourceImporter> importer = CreateImporter(row);
        Core::Ref<FXBase::Resource> out;
        answer = importer->Import(out);
        return out;
    }

    Core::Ref<FXBase::FactoryManager> m_factories;
    std::unique_ptr<FXBase::Document> m_document;
    TestSupport::TempFolder m_temp;
};

// ---- Descriptors ---------------------------------------------------------------------

// The resource of a row: what its importer makes from empty options, or, for
// a class whose importer is not built (or that needs a device to be made), a
// resource of the class made directly; null for a class not yet built.
Core::Ref<FXBase::Resource> MakeRowResource(int32_t row)
{
    switch (row)
    {
    // With an empty "Filename" the shader importer makes no resource, and the descriptor test
    // would then pass over the row. Making the class directly keeps it covered.
    case 8: return Core::MakeRefAdopted<FXBase::Resource>(new ShaderResource(nullptr));
    case 12: return Core::MakeRefAdopted<FXBase::Resource>(new FwdKinectStreamResource(nullptr));
    case 14: return Core::MakeRefAdopted<FXBase::Resource>(new FwdScreenResource(nullptr));
    case 15: return Core::MakeRefAdopted<FXBase::Resource>(new FwdIESProfileResource(nullptr));
    default: break;
    }
    Core::Ref<FXBase::ResourceImporter> importer = CreateImporter(row);
    if (!GetResourceTypeRow(row)->built)
        return {};
    Core::Ref<FXBase::Resource> out;
    // The answer is ignored on purpose of the return value: a failed import leaves the Ref null,
    // and the caller treats that as a row to skip.
    importer->Import(out);
    return out;
}

TEST_F(ResourceFrameTest, EveryResourceClassAnswersItsDescriptor)
{
    // Rows without a resource are skipped without failing, so this count is what notices when too
    // many drop out. The bound is a minimum, which lets new rows join without an edit here.
    int32_t checked = 0;
    for (int32_t i = 0; i < kNumResourceTypes; ++i)
    {
        SCOPED_TRACE(i);
        const TypeRow& row = kTypeRows[i];
        Core::Ref<FXBase::Resource> resource = MakeRowResource(i);
        if (!resource)
            continue;
        ++checked;
        EXPECT_STREQ(resource->GetClassId(), row.resourceId);
        EXPECT_EQ(resource->GetTypeName(), row.typeName);
        EXPECT_EQ(resource->GetCategory(), row.category);
        EXPECT_EQ(resource->GetDefaultNodeClassId(), row.defaultNode);
    }
    // Rows join as their classes land; these exist now.
    EXPECT_GE(checked, 15);
}

// ---- Project load --------------------------------------------------------------------

TEST_F(ResourceFrameTest, AVideoStoredWithoutTheOfflineValueIsOfflineAndKeptWhenItsFileIsMissing)
{
    // The path lies in the test's own temporary folder and is never written, so the file is sure
    // to be missing on any machine.
    const std::string missing = m_temp.Path() + "/gone.avi";
    // The capture must exist before the load, because the report is raised while the elements are
    // being read.
    TestSupport::ReportCapture reports;
    // First of the two failure policies: the load succeeds, and the video stays in the project as
    // an offline resource with a warning. The font test below shows the other one.
    ASSERT_TRUE(LoadBlock(Element(Attributes(3, 11), Option("Filename", "4", missing))));
    auto* video = FXBase::ResourceCast<VideoResource>(Manager().FindResource(3));
    ASSERT_NE(video, nullptr);
    EXPECT_FALSE(video->IsLoaded());
    EXPECT_TRUE(video->IsOffline());
    // The element held only "Filename", so this value was not in the stored project, yet the
    // resource must have it after the load.
    EXPECT_TRUE(video->HasOfflineProperty());
    std::vector<std::string> files;
    video->GetImporter()->GetFiles(files);
    // "Filename" is still set at this point. The list is empty because the video is offline, the
    // same rule FileListFormsFollowTheOfflineValue checks on the list step itself.
    EXPECT_TRUE(files.empty());
    bool warned = false;
    // The text picks out the report, then severity and source name must match as well. A report
    // with the right text but another severity leaves the flag false.
    for (const TestSupport::CapturedReport& report : reports.Take())
        if (report.text == "unable to load video file: " + missing)
            warned = report.severity == Core::Warning && report.file == "LoadMovie";
    EXPECT_TRUE(warned);
}

TEST_F(ResourceFrameTest, AFontWhoseFileIsMissingIsDroppedWithAnAssertion)
{
    const std::string missing = m_temp.Path() + "/gone.ttf";
    TestSupport::ReportCapture reports;
    // Second failure policy: the import fails with an assertion and no font is kept, but the load
    // as a whole still answers true.
    ASSERT_TRUE(LoadBlock(Element(Attributes(4, 21), Option("Filename", "4", missing))));
    FXBase::Resource* read = Manager().FindResource(4);
    // The project keeps its id through the placeholder; no font is made.
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->GetClassId(), FXBase::DummyResource::kClassId);
    bool asserted = false;
    for (const TestSupport::CapturedReport& report : reports.Take())
        if (report.text == "unable to load font data: " + missing)
            asserted = report.severity == Core::Assert && report.condition == "false" && report.file == "LoadFont";
    EXPECT_TRUE(asserted);
}

TEST_F(ResourceFrameTest, AnEmptyFilenameImportsAnEmptyResourceOfEveryTypeThatHasOne)
{
    int32_t imported = 0;
    for (int32_t i = 0; i < kNumResourceTypes; ++i)
    {
        SCOPED_TRACE(i);
        Core::Ref<FXBase::ResourceImporter> importer = CreateImporter(i);
        // Types without a "Filename" option have no empty-name case. The screen, which has "Width"
        // and "Height" instead, is passed over here. This importer only answers that question, as
        // ImportEmpty makes its own.
        if (!GetResourceTypeRow(i)->built || !importer->FindProperty("", "Filename"))
            continue;
        // The baked animations keep the document layer's import, which
        // answers false for an empty name; their own type's work changes it.
        if (i >= 23 && i <= 25)
            continue;
        bool answer = false;
        Core::Ref<FXBase::Resource> resource = ImportEmpty(i, answer);
        EXPECT_TRUE(answer);
        // The shader importer has no effect to compile: it answers true and
        // makes nothing, which its callers add nothing for.
        if (i == 8)
        {
            EXPECT_FALSE(resource);
            continue;
        }
        ASSERT_TRUE(resource);
        EXPECT_STREQ(resource->GetClassId(), kTypeRows[i].resourceId);
        EXPECT_NE(resource->GetImporter(), nullptr);
        ++imported;
    }
    // Only rows that made a resource are counted, so the shader row does not add to this minimum.
    EXPECT_GE(imported, 11);
}

TEST_F(ResourceFrameTest, BrokenElementsStopTheReadingOrAreLeftOut)
{
    struct Case
    {
        const char* what;
        std::string elements;
        const char* report;
        int32_t resources;
    };
    // A good element placed after each broken one shows whether reading went on. An icon serves
    // for this because it imports even when its file does not exist.
    const std::string icon = Element(Attributes(2, 16), Option("Filename", "4", "c:\\a.ico"));
    const Case cases[] = {
        {"no id", Element("classId=\"43DBD5BEDF744E4496327C8063303D14\"", "") + icon, "invalid resource", 0},
        {"no class", Element("id=\"1\"", "") + icon, "invalid resource", 0},
        // The unknown resource stays as a placeholder that keeps its element.
        {"unknown class", Element("id=\"1\" classId=\"00000000-1111-2222-3333-444444444444\"", "") + icon,
         "unable to create resourceImporter: 00000000-1111-2222-3333-444444444444", 2},
    };
    // Without an id or a class the reading stops, so the icon behind is not reached and the count
    // is 0. An unknown class gives 2: the placeholder and the icon.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Manager().Clear();
        // A new capture for each case, so the "invalid resource" report of the first cannot
        // satisfy the second.
        TestSupport::ReportCapture reports;
        (void)LoadBlock(c.elements);
        EXPECT_TRUE(reports.Contains(c.report));
        EXPECT_EQ(Manager().GetNumResources(), c.resources);
    }
}

TEST_F(ResourceFrameTest, MergingSkipsAResourceOfTheSameNameAndClass)
{
    const std::string icon = Option("Filename", "4", "c:\\icons\\a.ico");
    ASSERT_TRUE(LoadBlock(Element(Attributes(1, 16), icon)));
    // Id 7 differs from the stored id 1, but its name and class are the same, so it is skipped. Id
    // 8 has a new name and is added, which makes two resources in all.
    ASSERT_TRUE(LoadBlock(Element(Attributes(7, 16), icon) +
                              Element(Attributes(8, 16), Option("Filename", "4", "c:\\icons\\b.ico")),
                          FXBase::ResourceManager::kLoadMergeByName));
    ASSERT_EQ(Manager().GetNumResources(), 2);
    // The name is the last folder and the file name, so "c:\icons\a.ico" becomes "icons\a.ico".
    // Merging by name compares this short form.
    EXPECT_EQ(Manager().GetResource(0)->GetName(), "icons\\a.ico");
    EXPECT_EQ(Manager().GetResource(1)->GetName(), "icons\\b.ico");
}

// ---- File lists, extensions, dialogs, nodes ------------------------------------------

TEST_F(ResourceFrameTest, AcceptsExtensionIgnoresCase)
{
    struct Case
    {
        int32_t row;
        const char* extension;
        bool accepted;
    };
    // Extensions are given with their dot. The screen row refuses even an image extension, since
    // it has no file to load.
    const Case cases[] = {
        {7, ".JPG", true}, {7, ".jpeg", true}, {7, ".gif", false}, {16, ".ICO", true},
        {16, ".png", false}, {14, ".png", false}, {11, ".AVI", true}, {21, ".OTF", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.row) + c.extension);
        EXPECT_EQ(CreateImporter(c.row)->AcceptsExtension(c.extension), c.accepted);
    }
}

TEST_F(ResourceFrameTest, FileListFormsFollowTheOfflineValue)
{
    Core::Ref<FXBase::ResourceImporter> video = CreateImporter(11);
    video->FindProperty("", "Filename")->SetValueString("c:\\m.avi");
    struct Case
    {
        ImportSteps::FileListForm form;
        const char* offline;
        std::vector<std::string> files;
    };
    // The second file does not appear in "Filename", so the expected lists tell the forms that use
    // the resource's files from those that use only the option.
    const std::vector<std::string> held = {"c:\\m.avi", "c:\\m.kskel"};
    const Case cases[] = {
        {ImportSteps::FileListForm::kFilename, "1", {"c:\\m.avi"}},
        {ImportSteps::FileListForm::kFilenameUnlessOffline, "1", {}},
        {ImportSteps::FileListForm::kFilenameUnlessOffline, "0", {"c:\\m.avi"}},
        {ImportSteps::FileListForm::kResourceFiles, "1", held},
        {ImportSteps::FileListForm::kResourceFilesUnlessOffline, "1", {}},
        {ImportSteps::FileListForm::kResourceFilesUnlessOffline, "0", held},
    };
    // The plain forms list their files even when the value is "1", while the UnlessOffline forms
    // list nothing then and list the same files as the plain ones at "0".
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(int(c.form)) + c.offline);
        video->FindProperty("", "Resource Offline")->SetValueString(c.offline);
        // Starts empty for each case, so names listed for an earlier form cannot make a later one
        // pass.
        std::vector<std::string> files;
        ImportSteps::ListFiles(c.form, *video, held, files);
        EXPECT_EQ(files, c.files);
    }
}

TEST_F(ResourceFrameTest, BrowseRemembersTheChosenFolderPerClassAndACancelChangesNothing)
{
    Core::Ref<FXBase::ResourceImporter> icon = CreateImporter(16);
    FXBase::Property* filename = icon->FindProperty("", "Filename");
    filename->SetValueString("c:\\old.ico");
    m_document->SetLastFolder(icon->GetClassId(), "c:\\start\\");
    FXBase::ScriptedFileDialog dialog;
    // Answers are used up in the order they are added. The empty one stands for Cancel and goes to
    // the first Browse, the path to the second.
    dialog.AddAnswer(std::nullopt);
    dialog.AddAnswer(std::string("d:\\art\\new.ico"));

    EXPECT_FALSE(icon->Browse(&dialog, nullptr, 0));
    EXPECT_EQ(filename->GetValueString(), "c:\\old.ico");
    EXPECT_EQ(m_document->GetLastFolder(icon->GetClassId()), "c:\\start\\");

    EXPECT_TRUE(icon->Browse(&dialog, nullptr, 0));
    EXPECT_EQ(filename->GetValueString(), "d:\\art\\new.ico");
    // The remembered folder is the chosen path up to and including its last backslash:
    // "d:\art\new.ico" leaves "d:\art\".
    EXPECT_EQ(m_document->GetLastFolder(icon->GetClassId()), "d:\\art\\");
    // Kept per class: the image importer's folder is untouched.
    EXPECT_EQ(m_document->GetLastFolder(kTypeRows[7].importerId), "");

    ASSERT_EQ(dialog.GetRequests().size(), 2u);
    // The cancelled request is recorded too. It comes first and shows the folder set before either
    // Browse.
    EXPECT_EQ(dialog.GetRequests()[0].title, "Load Icon");
    EXPECT_EQ(dialog.GetRequests()[0].startFolder, "c:\\start\\");
    ASSERT_FALSE(dialog.GetRequests()[0].filters.empty());
    EXPECT_EQ(dialog.GetRequests()[0].filters[0].patterns, "*.ico");
}

TEST_F(ResourceFrameTest, BrowseStartsBesideTheResourceUnlessTheTypeAlwaysTakesTheLastFolder)
{
    const std::string folder = m_temp.Path() + "/";
    struct Case
    {
        int32_t row;
        const char* file;
        std::string start;
    };
    // The icon starts in the folder of the resource's file. The compiled ubershader starts in the
    // last folder even though its resource has a file elsewhere.
    const Case cases[] = {{16, "a.ico", folder}, {10, "a.ubc", "c:\\last\\"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.row);
        const std::string path = WriteFile(c.file, "x");
        Core::Ref<FXBase::ResourceImporter> importer = CreateImporter(c.row);
        importer->FindProperty("", "Filename")->SetValueString(path);
        Core::Ref<FXBase::Resource> resource;
        importer->Import(resource);
        // Set after the import and to a folder unlike the temporary one, so the recorded start
        // folder shows which of the two sources was used.
        m_document->SetLastFolder(importer->GetClassId(), "c:\\last\\");
        // A new importer has an empty "Filename", so the file's folder can only be learned from
        // the resource passed to Browse.
        Core::Ref<FXBase::ResourceImporter> fresh = CreateImporter(c.row);
        FXBase::ScriptedFileDialog dialog;
        // No answer was queued, so Browse answers false, but the request with its start folder is
        // still recorded.
        EXPECT_FALSE(fresh->Browse(&dialog, resource.Get(), 0));
        ASSERT_EQ(dialog.GetRequests().size(), 1u);
        EXPECT_EQ(dialog.GetRequests()[0].startFolder, c.start);
    }
}

// A document node of the class with the attributes the resources write.
Core::Ref<FXBase::Testing::TestEffect> MakeNode(const char* classId)
{
    auto node = Core::MakeRefAdopted(new FXBase::Testing::TestEffect());
    FXBase::EffectClassInfo info;
    info.classId = classId;
    node->SetClassInfo(info);
    // The starting values "0" and "7" differ from what an assignment writes, so a property left
    // alone can be told from one that was set.
    node->AddResourceProperty("Attributes", "Video", "0", nullptr);
    node->AddIntProperty("Attributes", "Static Image (Process Only Once)", "7", nullptr);
    return node;
}

TEST_F(ResourceFrameTest, AScreenAssignedToAVideoLoaderIsReadEveryFrame)
{
    Core::Ref<FXBase::Resource> screen = Core::MakeRefAdopted<FXBase::Resource>(new FwdScreenResource(nullptr));
    screen->SetId(9);
    auto loader = MakeNode(kVideoLoader);
    screen->AssignToNode(loader.Get());
    // The resource is stored in the node as its id in text form, here 9. The second property goes
    // from "7" to "0", so the node does not stop after processing the screen once.
    EXPECT_EQ(loader->FindProperty("Attributes", "Video")->GetValueString(), "9");
    EXPECT_EQ(loader->FindProperty("Attributes", "Static Image (Process Only Once)")->GetValueString(), "0");
    // One change is recorded for each of the two properties written.
    EXPECT_EQ(loader->m_changed.size(), 2u);

    // Other node classes and layer instances are left alone.
    auto other = MakeNode("00000000-0000-0000-0000-000000000000");
    screen->AssignToNode(other.Get());
    EXPECT_EQ(other->FindProperty("Attributes", "Video")->GetValueString(), "0");
    // The instance carries the video loader's class id, so the id alone does not make it a target.
    // It was given neither of the two properties, and the assignment has to return without needing
    // them.
    auto instance = Core::MakeRefAdopted(new FXBase::Instance());
    FXBase::EffectClassInfo info;
    info.classId = kVideoLoader;
    instance->SetClassInfo(info);
    screen->AssignToNode(instance.Get());
    // The image, video and icon resources must leave the same two targets alone, so the rule is
    // not special to the screen.
    for (int32_t row : {7, 11, 16})
    {
        SCOPED_TRACE(row);
        bool answer = false;
        Core::Ref<FXBase::Resource> resource = ImportEmpty(row, answer);
        ASSERT_TRUE(resource);
        resource->AssignToNode(instance.Get());
        resource->AssignToNode(other.Get());
        EXPECT_EQ(other->FindProperty("Attributes", "Video")->GetValueString(), "0");
    }
}

// ---- Screen and icon -----------------------------------------------------------------

TEST(ScreenResourceTest, SizesClampAsUnsignedBetweenFourAnd8192)
{
    struct Case
    {
        int32_t requested;
        uint32_t size;
    };
    // The case of -1 shows the unsigned comparison: it reads as 4294967295 and is cut to 8192,
    // where a signed clamp would give 4. The values on and beside 4 and 8192 show that both limits
    // are themselves allowed.
    const Case cases[] = {{0, 4}, {1, 4}, {4, 4}, {5, 5}, {1080, 1080}, {8191, 8191}, {8192, 8192}, {20000, 8192}, {-1, 8192}};
    for (const Case& c : cases)
        EXPECT_EQ(FwdScreenResource::ClampSize(c.requested), c.size) << c.requested;
}

TEST_F(ResourceFrameTest, AScreenWhoseTargetCannotBeMadeIsDropped)
{
    // The failure can only be seen without a render device, because with one the target is made
    // and the import succeeds.
    if (D3D11::g_renderDevice)
        GTEST_SKIP() << "a render device makes the target";
    TestSupport::ReportCapture reports;
    Core::Ref<FXBase::ResourceImporter> importer = CreateImporter(14);
    Core::Ref<FXBase::Resource> out;
    // Like the font and unlike the video, a screen that cannot be made is not kept: the import
    // answers false, leaves no resource and raises an assertion.
    EXPECT_FALSE(importer->Import(out));
    EXPECT_FALSE(out);
    bool asserted = false;
    for (const TestSupport::CapturedReport& report : reports.Take())
        if (report.text == "unable to create screen")
            asserted = report.severity == Core::Assert && report.file == "LoadScreen";
    EXPECT_TRUE(asserted);
}

// The host's screen-size dialog: answers OK with the texts it is given, or
// Cancel; remembers what it was shown.
class ScriptedScreenSizeDialog : public FXBase::CancellingFileDialog, public ScreenSizeDialog
{
public:
    bool EditSize(std::string& width, std::string& height) override
    {
        // The texts are recorded before the answer is looked at, so cancelled calls count as
        // shown. On Cancel both strings keep what the caller passed in.
        m_shown.push_back(width + "x" + height);
        if (!m_answer)
            return false;
        width = m_answer->first;
        height = m_answer->second;
        return true;
    }

    // Empty means Cancel, which is the state a new dialog starts in. The answer is not used up, so
    // it serves each call until it is changed.
    std::optional<std::pair<std::string, std::string>> m_answer;
    std::vector<std::string> m_shown;
};

TEST_F(ResourceFrameTest, TheScreenDialogEditsWidthAndHeight)
{
    Core::Ref<FXBase::ResourceImporter> importer = CreateImporter(14);
    ASSERT_NE(dynamic_cast<LoadScreen*>(importer.Get()), nullptr);
    EXPECT_EQ(importer->FindProperty("", "Filename"), nullptr);
    ScriptedScreenSizeDialog dialog;
    // The dialog cancels this first time, yet Browse still answers true. That differs from the
    // file dialog, where a cancel gives false.
    EXPECT_TRUE(importer->Browse(&dialog, nullptr, 0));
    // The height is a text of 600 digits, far longer than a size needs, and Browse has to get
    // through it and still store the width.
    dialog.m_answer = std::make_pair(std::string("1920"), std::string(600, '7'));
    EXPECT_TRUE(importer->Browse(&dialog, nullptr, 0));
    // The second call shows 1024x1024 again, which proves that the cancel before it left the
    // options at their defaults.
    EXPECT_EQ(dialog.m_shown, (std::vector<std::string>{"1024x1024", "1024x1024"}));
    EXPECT_EQ(importer->FindProperty("", "Width")->GetValueString(), "1920");
    // The player has no dialog: nothing changes, and the answer is still true.
    EXPECT_TRUE(importer->Browse(nullptr, nullptr, 0));
    EXPECT_EQ(importer->FindProperty("", "Width")->GetValueString(), "1920");
    std::vector<std::string> files;
    importer->GetFiles(files);
    EXPECT_TRUE(files.empty());
}

TEST_F(ResourceFrameTest, AnIconWhoseFileIsMissingStillImportsAndListsIt)
{
    const std::string missing = m_temp.Path() + "/gone.ico";
    TestSupport::ReportCapture reports;
    ASSERT_TRUE(LoadBlock(Element(Attributes(5, 16), Option("Filename", "4", missing))));
    auto* icon = FXBase::ResourceCast<FwdIconResource>(Manager().FindResource(5));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->m_filename, missing);
    // A missing icon file passes without this report, and the resource keeps the path. The font in
    // the same situation is replaced by a placeholder.
    EXPECT_FALSE(reports.Contains("unable to load icon"));
    // The three ways of asking for files, plain, for a copy and as dependencies, must each name
    // the path once, although nothing exists there.
    for (int32_t kind = 0; kind < 3; ++kind)
    {
        SCOPED_TRACE(kind);
        std::vector<std::string> files;
        if (kind == 0)
            icon->GetImporter()->GetFiles(files);
        else if (kind == 1)
            icon->GetImporter()->GetFilesForCopy(files, 0);
        else
            icon->GetImporter()->GetDependencies(files);
        EXPECT_EQ(files, std::vector<std::string>{missing});
    }
    // The link runs both ways after a load: the resource knows its importer, and the importer
    // points back to that same resource.
    EXPECT_EQ(dynamic_cast<LoadIcon*>(icon->GetImporter())->GetResource(), icon);
}

} // namespace
} // namespace Halvenmark::FwdFX
