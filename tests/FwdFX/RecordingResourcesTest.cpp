/*
 * Runs the importers as a project load or a file dialog would: one is made from its row number,
 * given its options as text, then asked to import, browse or list files. The fixture makes a
 * document with a temporary project folder current before each of its tests, so a search beside
 * the project lands there. A pressure floor is never passed in: a test that wants one puts it on
 * the stack before importing, and the resources find it through a global. Expected failures are
 * read from a report capture made before the import. Small builders write the input files with
 * sizes and values that the checks can recompute.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "Core/File/MemStream.h"
#include "Core/System/PressureFloor.h"
#include "Core/Zip/ZipUtils.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Instance.h"
#include "FXBase/DocumentNodeSupport.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/FileDialog.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/ParticleRunWriter.h"
#include "FwdFX/ResourceTypeRegistry.h"
#include "FwdFX/Resources/FwdFacialDataRecordingResource.h"
#include "FwdFX/Resources/FwdKinectStreamResource.h"
#include "FwdFX/Resources/FwdMRDatabaseResource.h"
#include "FwdFX/Resources/FwdPressureFloorDataResource.h"
#include "FwdFX/Resources/ParticleCacheResources.h"
#include "Fwd/Particles/Core/ParticleGPUCache.h"
#include "TestSupport/CorpusReplay.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"
#include "fuzz/PressureFloorFuzzTarget.h"

// The resources of recorded sensor data, particle runs and face-tracking
// models: where their files are looked for, which files they list for an
// exported project, what they do when a file is missing or broken, and what
// they hand to the pressure floor and to nodes.

namespace Halvenmark::FwdFX {
namespace {

// Row numbers as CreateResourceType and GetResourceTypeRow take them. They are written out by
// hand, so if the registry is renumbered these must follow, or the tests exercise another type's
// importer.
constexpr int32_t kKinectRow = 12;
constexpr int32_t kPressureFloorRow = 20;
constexpr int32_t kParticleCacheRow = 27;
constexpr int32_t kFacialRecordingRow = 28;
constexpr int32_t kDatabaseRow = 29;

Core::Ref<FXBase::ResourceImporter> CreateImporter(int32_t row)
{
    // The tag makes the Ref take over the reference the new importer already carries. Counting
    // another one would keep the importer alive forever.
    return Core::Ref<FXBase::ResourceImporter>(CreateResourceType(row), Core::AdoptRef);
}

void SetOption(FXBase::ResourceImporter& importer, const char* name, const std::string& value)
{
    // Options are set as text through the property, the form in which a project stores them. The
    // empty string is the property's group name.
    FXBase::Property* property = importer.FindProperty("", name);
    // A fatal assertion leaves only this helper, not the test that called it. The calling test
    // goes on with the option unset, so later failures may just follow from this one.
    ASSERT_NE(property, nullptr) << name;
    property->SetValueString(value);
}

std::vector<std::string> FilesOf(const FXBase::ResourceImporter& importer)
{
    // Returning the list whole lets callers compare order and repeats too, which is how a file
    // listed twice would show.
    std::vector<std::string> files;
    importer.GetFiles(files);
    return files;
}

// Whether a report of the severity with exactly this text came from source.
bool Reported(const std::vector<TestSupport::CapturedReport>& reports, int severity,
              const std::string& source, const std::string& text)
{
    // Severity, source and text must all match in the same report. Other reports in the list are
    // ignored, so a true answer does not mean it was the only one.
    for (const TestSupport::CapturedReport& report : reports)
        if (report.severity == severity && report.file == source && report.text == text)
            return true;
    return false;
}

// Mounts an archive of the given entries as the project's for the scope.
class MountedArchive
{
public:
    MountedArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        {
            // The writer lives in its own scope because it must be gone, and the file finished,
            // before the same path is opened for reading below.
            std::unique_ptr<Core::ZipUtils::ZipFile> writer;
            // EXPECT is used here because the fatal ASSERT forms return from the function, which a
            // constructor does not allow.
            EXPECT_TRUE(Core::ZipUtils::OpenZipFileForWriting(path, &writer, false));
            for (const auto& [name, bytes] : entries)
                EXPECT_TRUE(Core::ZipUtils::AddFileFromMemory(writer.get(), bytes.data(), bytes.size(), name));
        }
        EXPECT_TRUE(Core::ZipUtils::OpenZipFile(path, &m_archive));
        // The former archive is remembered and put back, so nested or consecutive scopes leave the
        // global as they found it.
        m_previous = Core::g_mountedArchive;
        Core::g_mountedArchive = m_archive.get();
    }
    // The body of a destructor runs before the members are destroyed, so the global stops pointing
    // at this archive before the archive closes.
    ~MountedArchive() { Core::g_mountedArchive = m_previous; }

private:
    std::unique_ptr<Core::ZipUtils::ZipFile> m_archive;
    // Borrowed, not owned: whoever mounted the former archive has to keep it alive for this scope.
    Core::ZipUtils::ZipFile* m_previous = nullptr;
};

// A current document whose project lies in a temporary folder.
class RecordingResourcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_document = std::make_unique<FXBase::Document>();
        // Set before the document becomes current, so no importer can meet a current document
        // without a project folder.
        m_document->SetProjectFolder(m_temp.Path());
        FXBase::Document::SetCurrent(m_document.get());
    }
    void TearDown() override
    {
        // The global is cleared before the document is destroyed; the other order would leave it
        // pointing at freed memory for a moment. Resources held by a test's local variables are
        // already released by now.
        FXBase::Document::SetCurrent(nullptr);
        m_document.reset();
    }

    // Imports the row's file with the offline value given.
    Core::Ref<FXBase::Resource> Import(int32_t row, const std::string& filename, const char* offline, bool& answer,
                                       Core::Ref<FXBase::ResourceImporter>* importerOut = nullptr)
    {
        // A null offline value keeps the row's default, which is "1" where the option exists. The
        // facial recording row has no such option, so giving a value for it would fail in
        // SetOption.
        Core::Ref<FXBase::ResourceImporter> importer = CreateImporter(row);
        SetOption(*importer, "Filename", filename);
        if (offline)
            SetOption(*importer, "Resource Offline", offline);
        Core::Ref<FXBase::Resource> out;
        // Answer and resource are handed back separately because they tell different things: a
        // missing Kinect stream answers true with an empty resource, while a refused recording
        // answers false with none.
        answer = importer->Import(out);
        if (importerOut)
            *importerOut = importer;
        return out;
    }

    // Declared before the document so that it is destroyed after it; members go in reverse order.
    TestSupport::TempFolder m_temp;
    std::unique_ptr<FXBase::Document> m_document;
};

// A document node with a resource property of that name in "Attributes".
Core::Ref<FXBase::Testing::TestEffect> NodeWith(const char* property)
{
    auto node = Core::MakeRefAdopted(new FXBase::Testing::TestEffect());
    FXBase::EffectClassInfo info;
    info.classId = "00000000-0000-0000-0000-000000000001";
    node->SetClassInfo(info);
    // The property starts at "0", which is none of the ids the tests assign (12, 28 and 29), so an
    // assignment shows as a changed value.
    node->AddResourceProperty("Attributes", property, "0", nullptr);
    return node;
}

TEST_F(RecordingResourcesTest, TheRowsMakeTheirOwnImportersWithTheOfflineDefault)
{
    // The facial recording row is left out of the loop because its importer has no offline
    // property; that is checked after it.
    for (int32_t row : {kKinectRow, kPressureFloorRow, kParticleCacheRow, kDatabaseRow})
    {
        SCOPED_TRACE(row);
        EXPECT_TRUE(GetResourceTypeRow(row)->built);
        Core::Ref<FXBase::ResourceImporter> importer = CreateImporter(row);
        ASSERT_NE(importer->GetOfflineProperty(), nullptr);
        // Both the stored text and the answer derived from it are checked, since tests that pass
        // no offline value rely on this default.
        EXPECT_EQ(importer->GetOfflineProperty()->GetValueString(), "1");
        EXPECT_TRUE(importer->IsOffline());
    }
    EXPECT_EQ(CreateImporter(kFacialRecordingRow)->GetOfflineProperty(), nullptr);
}

TEST_F(RecordingResourcesTest, AcceptedExtensionsIgnoreCase)
{
    struct Case
    {
        int32_t row;
        const char* extension;
        bool accepted;
    };
    // The refusals are deliberate expectations. A skeleton is not accepted by extension although
    // the Kinect dialog offers it, and the pressure floor and particle cache importers refuse even
    // their own extension.
    const Case cases[] = {
        {kKinectRow, ".kinect", true},          {kKinectRow, ".KINECT", true},
        {kKinectRow, ".kskel", false},          {kPressureFloorRow, ".fr", false},
        {kParticleCacheRow, ".pcache", false},  {kParticleCacheRow, ".PCACHE", false},
        {kFacialRecordingRow, ".frecord", true}, {kFacialRecordingRow, ".FRecord", true},
        {kFacialRecordingRow, ".dat", false},   {kDatabaseRow, ".dat", true},
        {kDatabaseRow, ".DAT", true},           {kDatabaseRow, ".frecord", false},
    };
    for (const Case& c : cases)
    {
        // Gives traces such as "12.KINECT", which tell apart cases that differ only in case.
        SCOPED_TRACE(std::to_string(c.row) + c.extension);
        EXPECT_EQ(CreateImporter(c.row)->AcceptsExtension(c.extension), c.accepted);
    }
}

TEST_F(RecordingResourcesTest, TheDialogsShowTheirTitlesAndFilters)
{
    struct Case
    {
        int32_t row;
        const char* title;
        std::vector<std::string> filters;
    };
    const Case cases[] = {
        {kKinectRow, "Load Kinect Stream",
         {"Kinect Stream Files (*.kinect)|*.kinect", "Kinect Skeleton Files (*.kskel)|*.kskel", "All Files (*.*)|*.*"}},
        {kPressureFloorRow, "Load Pressure Floor Data",
         {"Pressure Floor Data Files (*.fr)|*.fr", "All Files (*.*)|*.*"}},
        {kParticleCacheRow, "Load Particle Cache", {"Particle Cache Files (*.pcache)|*.pcache", "All Files (*.*)|*.*"}},
        {kFacialRecordingRow, "Load Facial Data Recording",
         {"Facial Data Recording (*.frecord)|*.frecord", "All Files (*.*)|*.*"}},
        {kDatabaseRow, "Load Training Database File", {"Training Database Files (*.dat)|*.dat", "All Files (*.*)|*.*"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.row);
        FXBase::ScriptedFileDialog dialog;
        // The dialog has no scripted answer, so Browse returns false, but it still records what it
        // was asked to show. That record is what the test reads.
        EXPECT_FALSE(CreateImporter(c.row)->Browse(&dialog, nullptr, 0));
        ASSERT_EQ(dialog.GetRequests().size(), 1u);
        EXPECT_EQ(dialog.GetRequests()[0].title, c.title);
        std::vector<std::string> filters;
        // Description and patterns are joined with a bar so that one comparison covers both texts,
        // the number of filters and their order.
        for (const auto& filter : dialog.GetRequests()[0].filters)
            filters.push_back(filter.description + "|" + filter.patterns);
        EXPECT_EQ(filters, c.filters);
    }
}

TEST_F(RecordingResourcesTest, DialogsStartBesideTheResourceExceptThePressureFloors)
{
    // Start folders are compared as text, so the closing slash is part of the expectation.
    const std::string folder = m_temp.Path() + "/";
    struct Case
    {
        int32_t row;
        const char* file;
        std::string start;
    };
    // The first three rows start in the folder of the resource given; the last two ignore it and
    // use the folder remembered for their class.
    const Case cases[] = {{kKinectRow, "a.kinect", folder},
                          {kParticleCacheRow, "a.pcache", folder},
                          {kDatabaseRow, "a.dat", folder},
                          {kPressureFloorRow, "a.fr", "c:\\last\\"},
                          {kFacialRecordingRow, "a.frecord", "c:\\last\\"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.row);
        // A recording of no frames loads, so that its importer lists it.
        const std::string path =
            m_temp.Write(c.file, c.row == kPressureFloorRow ? std::string(FwdPressureFloorDataResource::kHeaderBytes, '\0') : "x");
        Core::Ref<FXBase::ResourceImporter> importer = CreateImporter(c.row);
        SetOption(*importer, "Filename", path);
        // With the option at "0" the importer lists its file, which the check further down needs.
        // The facial recording importer lacks the option and lists its file anyway.
        if (importer->GetOfflineProperty())
            SetOption(*importer, "Resource Offline", "0");
        // Most of these files hold just "x", which a real format may refuse. The reports of such
        // imports are caught here and are not part of the test.
        TestSupport::ReportCapture quiet;
        Core::Ref<FXBase::Resource> resource;
        // The dialog reads only the importer of the resource it is given.
        if (!importer->Import(resource))
            resource = Core::MakeRefAdopted<FXBase::Resource>(new FwdMRDatabaseResource(importer.Get()));
        // The remembered folder is stored under the importer's class id and differs from the
        // temporary folder, so each start folder can have come from one source only.
        m_document->SetLastFolder(importer->GetClassId(), "c:\\last\\");
        FXBase::ScriptedFileDialog dialog;
        std::vector<std::string> listed;
        importer->GetFiles(listed);
        EXPECT_EQ(listed, std::vector<std::string>{path});
        // Browsing is done by a fresh importer with no filename of its own. A start folder beside
        // the file can therefore only come from the resource passed in.
        EXPECT_FALSE(CreateImporter(c.row)->Browse(&dialog, resource.Get(), 0));
        ASSERT_EQ(dialog.GetRequests().size(), 1u);
        EXPECT_EQ(dialog.GetRequests()[0].startFolder, c.start);
    }
}

// ---- Kinect stream ---------------------------------------------------------------------

TEST_F(RecordingResourcesTest, AChosenSkeletonTravelsInTheProjectAndAStreamStaysOutside)
{
    struct Case
    {
        const char* chosen;
        const char* offline;
    };
    // The files need not exist, because browsing only stores the chosen name and the offline
    // value. The upper-case skeleton shows that the extension is compared without regard to case.
    const Case cases[] = {{"c:\\takes\\a.kskel", "0"}, {"c:\\takes\\b.KSKEL", "0"}, {"c:\\takes\\c.kinect", "1"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chosen);
        Core::Ref<FXBase::ResourceImporter> importer = CreateImporter(kKinectRow);
        FXBase::ScriptedFileDialog dialog;
        dialog.AddAnswer(std::string(c.chosen));
        ASSERT_TRUE(importer->Browse(&dialog, nullptr, 0));
        EXPECT_EQ(importer->GetFilename(), c.chosen);
        // The default is "1", so the two skeleton cases prove that browsing changed the option,
        // while the stream case proves that it did not.
        EXPECT_EQ(importer->GetOfflineProperty()->GetValueString(), c.offline);
    }
    // A cancelled dialog leaves the value as it was.
    Core::Ref<FXBase::ResourceImporter> importer = CreateImporter(kKinectRow);
    FXBase::ScriptedFileDialog cancelled;
    // An answer without a value stands for the user cancelling.
    cancelled.AddAnswer(std::nullopt);
    EXPECT_FALSE(importer->Browse(&cancelled, nullptr, 0));
    EXPECT_EQ(importer->GetOfflineProperty()->GetValueString(), "1");
}

TEST_F(RecordingResourcesTest, AMissingStreamKeepsAnEmptyResourceAfterAWarning)
{
    const std::string missing = m_temp / "gone.kinect";
    // The capture has to exist before the import, as the warning is sent while importing.
    TestSupport::ReportCapture reports;
    bool answer = false;
    Core::Ref<FXBase::ResourceImporter> importer;
    Core::Ref<FXBase::Resource> resource = Import(kKinectRow, missing, "0", answer, std::addressof(importer));
    EXPECT_TRUE(answer);
    auto* kinect = FXBase::ResourceCast<FwdKinectStreamResource>(resource.Get());
    ASSERT_NE(kinect, nullptr);
    // The import succeeded, so this is what tells an empty resource from one with a stream.
    EXPECT_FALSE(kinect->IsLoaded());
    EXPECT_EQ(kinect->GetInfoText(), "");
    EXPECT_EQ(kinect->GetName(), Core::GetPathWithoutDrive(missing));
    EXPECT_TRUE(Reported(reports.Take(), Core::Warning, "LoadKinectStream", "unable to kinect stream: " + missing));
    // The kept resource is the importer's, and lists the file it names.
    EXPECT_EQ(dynamic_cast<LoadKinectStream*>(importer.Get())->GetResource(), kinect);
    EXPECT_EQ(FilesOf(*importer), std::vector<std::string>{missing});
    // The list follows the option's present value: switching it after the import empties the list
    // without importing again.
    SetOption(*importer, "Resource Offline", "1");
    EXPECT_TRUE(FilesOf(*importer).empty());
}

TEST_F(RecordingResourcesTest, ASkeletonFileLoadsOnItsOwnAndListsItselfOnce)
{
    // Two records' worth of bytes, so the count of 2 expected below follows from the file's size
    // alone.
    const std::string skeleton = m_temp.Write("walk.kskel", std::string(2 * Fwd::KinectSkeletonRecording::kRecordBytes, '\x02'));
    bool answer = false;
    Core::Ref<FXBase::ResourceImporter> importer;
    Core::Ref<FXBase::Resource> resource = Import(kKinectRow, skeleton, "0", answer, std::addressof(importer));
    ASSERT_TRUE(answer);
    auto* kinect = FXBase::ResourceCast<FwdKinectStreamResource>(resource.Get());
    ASSERT_NE(kinect, nullptr);
    ASSERT_NE(kinect->GetSkeleton(), nullptr);
    EXPECT_EQ(kinect->GetSkeleton()->GetCount(), 2);
    // The one path is now held both as the importer's file and as the skeleton's, yet the list
    // below must name it once.
    EXPECT_EQ(kinect->m_skeletonFilename, skeleton);
    // Only a depth stream makes the resource loaded for the Kinect source.
    EXPECT_FALSE(kinect->IsLoaded());
    EXPECT_EQ(FilesOf(*importer), std::vector<std::string>{skeleton});
}

TEST_F(RecordingResourcesTest, AKinectStreamIsAssignedToAnyNodeWithTheProperty)
{
    auto resource = Core::MakeRefAdopted(new FwdKinectStreamResource(nullptr));
    resource->SetId(12);
    auto node = NodeWith("Kinect Stream");
    // The node is found suitable by its property, not by its class: the test node has a made-up
    // class id and still gets the value. The id arrives as the text "12".
    resource->AssignToNode(node.Get());
    EXPECT_EQ(node->FindProperty("Attributes", "Kinect Stream")->GetValueString(), "12");
    // The node must also be told of the change, once. The second node, whose property has another
    // name, must keep its "0" and hear nothing.
    EXPECT_EQ(node->m_changed.size(), 1u);

    auto other = NodeWith("Video");
    resource->AssignToNode(other.Get());
    EXPECT_EQ(other->FindProperty("Attributes", "Video")->GetValueString(), "0");
    EXPECT_TRUE(other->m_changed.empty());
    auto instance = Core::MakeRefAdopted(new FXBase::Instance());
    // An instance is not the kind of node made above. There is no value to check; the call just
    // has to return without failing.
    resource->AssignToNode(instance.Get());
}

// ---- Pressure floor ----------------------------------------------------------------------

// A ".fr" file: the header's two unused words, columns, rows, the frame
// count as announced, then the frames given (time, values).
std::string FloorFile(int32_t columns, int32_t rows, int32_t announced, const std::vector<double>& times,
                      const std::vector<float>& values)
{
    // The builder writes the counts it is given even when they contradict the data, which is what
    // the tests for broken files need. For 3 x 2 cells a frame takes 8 + 6 * 4 = 32 bytes, so 120
    // frames add 3840 bytes to the header.
    std::string bytes(FwdPressureFloorDataResource::kHeaderBytes, '\0');
    // The unused words are not zero, so a reader that mistook one of them for a count would get a
    // wrong number instead of passing by luck. The explicit length is needed because the text
    // contains zero bytes.
    std::memcpy(bytes.data(), "\x07\0\0\0\x09\0\0\0", 8);
    std::memcpy(bytes.data() + 8, &columns, 4);
    std::memcpy(bytes.data() + 12, &rows, 4);
    std::memcpy(bytes.data() + 16, &announced, 4);
    // Both sides are widened before multiplying: 65536 * 65536 does not fit 32 bits. A negative
    // count becomes huge here, which does no harm because such callers pass no frames.
    const size_t cells = size_t(columns) * size_t(rows);
    // The loop goes by the times given, not by the announced count. The caller must supply a full
    // set of cells in values for each time.
    for (size_t f = 0; f < times.size(); ++f)
    {
        bytes.append(reinterpret_cast<const char*>(&times[f]), 8);
        bytes.append(reinterpret_cast<const char*>(values.data() + f * cells), cells * 4);
    }
    return bytes;
}

// 120 frames of 3 x 2 cells whose values name their frame and cell, with
// stored times that are not 60 a second.
std::string Recording120(std::vector<float>& values)
{
    std::vector<double> times;
    for (int32_t f = 0; f < 120; ++f)
    {
        // The stored times run 5.0, 5.3, 5.6 and so on, so a loader that used them could not
        // produce the index / 60 times expected by the test.
        times.push_back(5.0 + 0.3 * f);
        // Values are appended, so the vector must come in empty for values[f * 6 + cell] to hold.
        // Steps of 0.125 are exact in a float: frame 59, cell 2 is 59.25.
        for (int32_t cell = 0; cell < 6; ++cell)
            values.push_back(float(f) + 0.125f * float(cell));
    }
    return FloorFile(3, 2, 120, times, values);
}

TEST_F(RecordingResourcesTest, ARecordingPlaysAtSixtyFramesASecondOnTheFloor)
{
    std::vector<float> values;
    const std::string path = m_temp.Write("walk.fr", Recording120(values));
    // The floor has to exist before the import, because the resource hands over its frames while
    // loading.
    Core::PressureFloor floor;
    bool answer = false;
    Core::Ref<FXBase::ResourceImporter> importer;
    Core::Ref<FXBase::Resource> resource = Import(kPressureFloorRow, path, nullptr, answer, std::addressof(importer));
    ASSERT_TRUE(answer);
    auto* data = FXBase::ResourceCast<FwdPressureFloorDataResource>(resource.Get());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetFrameCount(), 120);
    EXPECT_EQ(data->GetColumns(), 3);
    EXPECT_EQ(data->GetRows(), 2);
    // Exact comparison is right here, as the floats are copied through the file and not computed
    // again.
    EXPECT_EQ(data->GetValues(), values);
    ASSERT_EQ(data->GetFrameTimes().size(), 120u);
    for (int32_t f = 0; f < 120; ++f)
        EXPECT_DOUBLE_EQ(data->GetFrameTimes()[size_t(f)], f / 60.0) << f;

    // The floor is asked about the resource's own frame pointers, which shows that it plays this
    // resource's memory.
    EXPECT_TRUE(floor.IsPlayingRecording(data->GetFramePointers()));
    EXPECT_EQ(floor.GetWidth(), 3);
    EXPECT_EQ(floor.GetHeight(), 2);
    // Every frame plays from its index / 60; the last one's time is the
    // length the floor loops by.
    for (int32_t f : {0, 1, 59, 119})
    {
        SCOPED_TRACE(f);
        // For frame 59 the time is 59 / 60 and cell 2 is compared with values[356], which is
        // 59.25.
        floor.Update(f / 60.0, 1.0 / 60.0);
        EXPECT_EQ(floor.GetPlayedFrame(), f);
        for (int32_t cell = 0; cell < 6; ++cell)
            EXPECT_FLOAT_EQ(floor.GetCurrent()[cell], values[size_t(f * 6 + cell)]);
    }
    // An offline recording lists no file; one that travels lists its own.
    EXPECT_TRUE(FilesOf(*importer).empty());
    SetOption(*importer, "Resource Offline", "0");
    EXPECT_EQ(FilesOf(*importer), std::vector<std::string>{path});
}

TEST_F(RecordingResourcesTest, AMissingRecordingLeavesNoFramesAndTellsTheFloorNothing)
{
    std::vector<float> values;
    const std::string playing = m_temp.Write("playing.fr", Recording120(values));
    Core::PressureFloor floor;
    // Declared after the floor, so it is destroyed first and can still take its frames back from a
    // living floor.
    FwdPressureFloorDataResource other(nullptr);
    ASSERT_TRUE(other.Load(playing));
    ASSERT_TRUE(floor.IsPlayingRecording(other.GetFramePointers()));

    TestSupport::ReportCapture reports;
    bool answer = false;
    // Unlike a file with broken counts, a missing one is accepted and gives an empty resource.
    Core::Ref<FXBase::Resource> resource = Import(kPressureFloorRow, m_temp / "gone.fr", "0", answer);
    EXPECT_TRUE(answer);
    auto* data = FXBase::ResourceCast<FwdPressureFloorDataResource>(resource.Get());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetFrameCount(), 0);
    EXPECT_TRUE(data->GetFrameTimes().empty());
    // A missing recording is silent, where a missing Kinect stream warns.
    EXPECT_TRUE(reports.Take().empty());
    EXPECT_TRUE(floor.IsPlayingRecording(other.GetFramePointers()));
    // Its release leaves the other recording playing.
    resource.Reset();
    EXPECT_TRUE(floor.IsPlayingRecording(other.GetFramePointers()));
    EXPECT_EQ(floor.GetWidth(), 3);
}

TEST_F(RecordingResourcesTest, ReleasingTheResourceTakesItsRecordingBackFromTheFloor)
{
    std::vector<float> values;
    const std::string path = m_temp.Write("walk.fr", Recording120(values));
    Core::PressureFloor floor;
    bool answer = false;
    Core::Ref<FXBase::Resource> resource = Import(kPressureFloorRow, path, nullptr, answer);
    ASSERT_TRUE(answer);
    // No importer was asked for, so this is the last reference and the frames are freed while the
    // floor still exists. The floor must have dropped its pointers by then.
    resource.Reset();
    // The floor shows its unrecorded grid and pattern, reading nothing freed.
    EXPECT_EQ(floor.GetWidth(), Core::PressureFloor::kUnrecordedSide);
    EXPECT_EQ(floor.GetHeight(), Core::PressureFloor::kUnrecordedSide);
    floor.Update(0.5, 1.0 / 60.0);
    // A played frame of -1 means that no recorded frame is shown.
    EXPECT_EQ(floor.GetPlayedFrame(), -1);
}

TEST_F(RecordingResourcesTest, WithoutAFloorARecordingLoadsAndGoesAlone)
{
    // A precondition of the test: floors made by earlier tests must have cleared the global when
    // they were destroyed.
    ASSERT_EQ(Core::g_pressureFloor, nullptr);
    std::vector<float> values;
    const std::string path = m_temp.Write("walk.fr", Recording120(values));
    bool answer = false;
    Core::Ref<FXBase::Resource> resource = Import(kPressureFloorRow, path, "0", answer);
    ASSERT_TRUE(answer);
    EXPECT_EQ(FXBase::ResourceCast<FwdPressureFloorDataResource>(resource.Get())->GetFrameCount(), 120);
    // The resource goes with no floor to tell, so its release has to cope with the global being
    // null.
    resource.Reset();
    // A floor made afterwards never saw the freed frames.
    Core::PressureFloor floor;
    floor.Update(0.5, 1.0 / 60.0);
    EXPECT_EQ(floor.GetPlayedFrame(), -1);
}

TEST_F(RecordingResourcesTest, CountsThatDoNotFitTheFileAreRefused)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // A 2 x 2 frame takes 8 + 16 = 24 bytes, so a million of them would need 24,000,000 bytes
    // where the file has 1024. The announced count must be checked before memory is taken for it.
    std::string oneKilobyte = FloorFile(2, 2, 1000000, {}, {});
    oneKilobyte.resize(1024, '\0');
    // Two such frames are 48 bytes, and one byte is removed, so the check has to be exact to the
    // byte.
    std::string oneShort = FloorFile(2, 2, 2, {0.0, 1.0}, std::vector<float>(8, 1.0f));
    oneShort.pop_back();
    // The large counts aim at overflow: 65536 * 65536 is 2^32, which wraps to 0 in 32 bits and
    // would seem to fit, and the largest counts multiplied together go past 64 bits. The negative
    // cases get 64 spare bytes, so that they are refused for their sign and not for being short.
    const Case cases[] = {
        {"a million frames in a kilobyte", oneKilobyte},
        {"the last value cut", oneShort},
        {"cells beyond the file", FloorFile(65536, 65536, 1, {}, {}) + std::string(64, '\0')},
        {"the largest counts", FloorFile(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, {}, {})},
        {"negative columns", FloorFile(-1, 4, 1, {}, {}) + std::string(64, '\0')},
        {"negative frames", FloorFile(1, 1, -5, {}, {}) + std::string(64, '\0')},
        {"a short header", std::string(12, '\0')},
        {"an empty file", std::string()},
    };
    // One floor serves all the cases, so a refused file that touched it would also show in the
    // cases after it.
    Core::PressureFloor floor;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = m_temp.Write("broken.fr", c.bytes);
        TestSupport::ReportCapture reports;
        bool answer = true;
        Core::Ref<FXBase::Resource> resource = Import(kPressureFloorRow, path, "0", answer);
        EXPECT_FALSE(answer);
        EXPECT_EQ(resource, nullptr);
        // Taken once, because two searches go over the same reports.
        const std::vector<TestSupport::CapturedReport> taken = reports.Take();
        EXPECT_TRUE(Reported(taken, Core::Assert, "LoadPressureFloorData", "unable to load pressure floor data: " + path));
        // The importer's message has a fixed text; the second report is a warning that gives the
        // cause. Only its severity and the path in it are checked, so its wording may change
        // freely.
        bool explained = false;
        for (const TestSupport::CapturedReport& report : taken)
            explained = explained || (report.severity == Core::Warning && report.text.find(path) != std::string::npos);
        EXPECT_TRUE(explained);
        // A refused file must not reach the floor, so it keeps the width it was made with.
        EXPECT_EQ(floor.GetWidth(), Core::PressureFloor::kMaxSide);
    }
    // Counts that fit exactly are taken, and frames of no cells too.
    for (const std::string& bytes :
         {FloorFile(2, 2, 2, {0.0, 1.0}, std::vector<float>(8, 1.0f)), FloorFile(0, 5, 3, {0.0, 1.0, 2.0}, {})})
    {
        // These go straight to ReadFrames, without importer or floor. Three frames of 0 x 5 cells
        // still carry their times, 3 * 8 = 24 bytes after the header.
        FwdPressureFloorDataResource data(nullptr);
        Core::MemStream stream;
        // The cast only satisfies the stream's parameter type. The bytes must outlive the stream
        // that is opened on them.
        ASSERT_TRUE(stream.Open(const_cast<char*>(bytes.data()), bytes.size(), 0));
        EXPECT_TRUE(data.ReadFrames(stream, "exact.fr"));
    }
}

// This test needs no document. It has its own suite name because googletest does not allow TEST
// and TEST_F to share one.
TEST(PressureFloorCorpusTest, EveryStoredRecordingIsReadSafely)
{
    int files = 0;
    TestSupport::ReplayCorpus(
        "pressurefloor", [](const uint8_t* data, size_t size) { Fuzz::FeedPressureFloor(data, size); }, files);
    // The replay itself has no expectations, so without a minimum count an empty or misplaced
    // corpus folder would pass.
    EXPECT_GE(files, 4);
}

// What a project load does with stored resources of these types: creates
// each importer by its class identifier, restores its options (a missing
// "Resource Offline" is offline) and imports.
TEST_F(RecordingResourcesTest, AProjectsStoredRecordingsLoadThroughTheirRows)
{
    // The shared factory manager is reset first, so that the importers are created from the
    // factory registered here, and again at the end, so that later tests do not inherit it.
    FXBase::FactoryManager::ResetInstance();
    auto factories = Core::MakeRefAdopted(new FXBase::FactoryManager());
    auto* factory = new FXBase::Factory();
    RegisterFwdFXClasses(factory);
    factories->AddFactory(factory);

    std::vector<float> values;
    const std::string floorFile = m_temp.Write("walk.fr", Recording120(values));
    const std::string model = m_temp.Write("face.dat", "model");
    // The value is put into the markup unescaped, so it must not contain quotes or other markup
    // characters.
    const auto option = [](const char* name, const char* type, const std::string& value) {
        return "<PRP name=\"" + std::string(name) + "\" propertyType=\"" + type + "\" numChannels=\"1\" value=\"" +
               value + "\" locked=\"0\" groupVisible=\"0\"></PRP>";
    };
    const auto element = [](int32_t id, int32_t row, const std::string& options) {
        return "<Resource id=\"" + std::to_string(id) + "\" classId=\"" + GetResourceTypeRow(row)->classId +
               "\"><PropertyManager><GRP name=\"\" expand=\"1\">" + options + "</GRP></PropertyManager></Resource>";
    };
    // The announced number of resources must match the elements that follow. Only the third one
    // stores the offline option; the other two test what happens without it.
    const std::string block =
        "<ResourceManager numResources=\"3\">" + element(1, kPressureFloorRow, option("Filename", "4", floorFile)) +
        element(2, kKinectRow, option("Filename", "4", m_temp / "gone.kinect")) +
        element(3, kDatabaseRow, option("Filename", "4", model) + option("Resource Offline", "1", "0")) +
        "</ResourceManager>";
    Core::PressureFloor floor;
    {
        // The missing Kinect file makes the load warn; the capture keeps that out of the test's
        // output. The load context ends with this scope too, so the checks below cover what the
        // resources keep by themselves.
        TestSupport::ReportCapture reports;
        FXBase::LoadContext context;
        ASSERT_TRUE(context.LoadText(block));
        ASSERT_TRUE(m_document->GetResourceManager()->Load(&context));
    }
    FXBase::ResourceManager& manager = *m_document->GetResourceManager();
    auto* recording = FXBase::ResourceCast<FwdPressureFloorDataResource>(manager.FindResource(1));
    ASSERT_NE(recording, nullptr);
    // Being offline does not stop a recording from being read: its frames are present and already
    // on the floor.
    EXPECT_TRUE(recording->IsOffline());
    EXPECT_EQ(recording->GetFrameCount(), 120);
    EXPECT_TRUE(floor.IsPlayingRecording(recording->GetFramePointers()));
    auto* kinect = FXBase::ResourceCast<FwdKinectStreamResource>(manager.FindResource(2));
    ASSERT_NE(kinect, nullptr);
    EXPECT_FALSE(kinect->IsLoaded());
    EXPECT_TRUE(kinect->IsOffline());
    auto* database = FXBase::ResourceCast<FwdMRDatabaseResource>(manager.FindResource(3));
    ASSERT_NE(database, nullptr);
    EXPECT_FALSE(database->IsOffline());
    ASSERT_NE(database->GetDatabase(), nullptr);
    // The file holds the five bytes of "model". An offline database would show a size of 0 here.
    EXPECT_EQ(database->GetDatabase()->m_size, 5u);
    // The document going takes the recording back from the floor.
    m_document->GetResourceManager()->Clear();
    // After the clear, the pointers found above must not be used any more, so the floor is asked
    // with null and not with the recording's frame pointers.
    EXPECT_FALSE(floor.IsPlayingRecording(nullptr));
    EXPECT_EQ(floor.GetWidth(), Core::PressureFloor::kUnrecordedSide);

    // The test's own reference goes before the reset, so nothing here keeps the manager alive.
    factories = nullptr;
    FXBase::FactoryManager::ResetInstance();
}

// ---- Particle cache ----------------------------------------------------------------------

TEST_F(RecordingResourcesTest, AnOfflineCacheMissingAtItsPathIsFoundBesideTheProjectOnTheDisk)
{
    // The run is written beside the project, while the stored path names a folder that is not the
    // project's. Only the file name, run.pcache, can lead to it.
    Testing::WriteParticleRun(m_temp / "run.pcache", 2);
    // The mounted project holds a file of the same name that is no cache:
    // an offline cache never reads it.
    MountedArchive archive(m_temp / "project.zip", {{"run.pcache", "not a cache"}});
    bool answer = false;
    Core::Ref<FXBase::Resource> resource = Import(kParticleCacheRow, "C:\\old\\place\\run.pcache", nullptr, answer);
    ASSERT_TRUE(answer);
    auto* cache = FXBase::ResourceCast<FwdParticleCacheResource>(resource.Get());
    ASSERT_NE(cache, nullptr);
    ASSERT_NE(cache->GetCache(), nullptr);
    // Two frames prove that the file on the disk was read and not the archive's text of the same
    // name.
    EXPECT_EQ(cache->GetCache()->GetFrameCount(), 2u);
    // The resource keeps the path as stored, not the place where the file was found.
    EXPECT_EQ(cache->m_filename, "C:\\old\\place\\run.pcache");
    EXPECT_EQ(cache->GetCategory(), 7);
}

TEST_F(RecordingResourcesTest, TheCacheListsItsFileOnlyWhenItTravelsInTheProject)
{
    Core::Ref<FXBase::ResourceImporter> importer = CreateImporter(kParticleCacheRow);
    SetOption(*importer, "Filename", "c:\\runs\\a.pcache");
    struct Case
    {
        const char* offline;
        std::vector<std::string> files;
    };
    // No import is made, so the lists come from the options alone. "2" counts as offline just as
    // "1" does; of these values only "0" lists the file.
    const Case cases[] = {{"1", {}}, {"0", {"c:\\runs\\a.pcache"}}, {"2", {}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.offline);
        SetOption(*importer, "Resource Offline", c.offline);
        EXPECT_EQ(FilesOf(*importer), c.files);
        std::vector<std::string> dependencies;
        // The cache's dependencies follow the offline option, whereas a database stays a
        // dependency even when offline.
        importer->GetDependencies(dependencies);
        EXPECT_EQ(dependencies, c.files);
    }
}

TEST_F(RecordingResourcesTest, ACacheThatDoesNotOpenIsDropped)
{
    const std::string missing = m_temp / "absent.pcache";
    TestSupport::ReportCapture reports;
    bool answer = true;
    Core::Ref<FXBase::ResourceImporter> importer;
    Core::Ref<FXBase::Resource> resource = Import(kParticleCacheRow, missing, "0", answer, std::addressof(importer));
    EXPECT_FALSE(answer);
    EXPECT_EQ(resource, nullptr);
    // The importer must let go of the failed resource as well; otherwise it would later offer a
    // cache that never opened.
    EXPECT_EQ(dynamic_cast<LoadParticleCache*>(importer.Get())->GetResource(), nullptr);
    EXPECT_TRUE(Reported(reports.Take(), Core::Assert, "LoadParticleCache", "unable to load particle cache: " + missing));
}

// ---- Facial recording and training database ----------------------------------------------

TEST_F(RecordingResourcesTest, AnOfflineDatabaseHoldsItsPathAndStaysADependency)
{
    const std::string path = m_temp.Write("face.dat", "landmarks");
    bool answer = false;
    Core::Ref<FXBase::ResourceImporter> importer;
    Core::Ref<FXBase::Resource> resource = Import(kDatabaseRow, path, nullptr, answer, std::addressof(importer));
    ASSERT_TRUE(answer);
    auto* database = FXBase::ResourceCast<FwdMRDatabaseResource>(resource.Get());
    ASSERT_NE(database, nullptr);
    ASSERT_NE(database->GetDatabase(), nullptr);
    // An offline database counts as loaded although it holds no bytes: the path is all it keeps.
    EXPECT_TRUE(database->IsLoaded());
    EXPECT_EQ(database->GetDatabase()->m_path, path);
    EXPECT_EQ(database->GetDatabase()->m_data, nullptr);
    EXPECT_EQ(database->GetDatabase()->m_size, 0u);
    EXPECT_TRUE(FilesOf(*importer).empty());
    std::vector<std::string> dependencies;
    importer->GetDependencies(dependencies);
    // The file is needed to use the database, so it stays a dependency, while the lists of files
    // and of files to copy leave it out.
    EXPECT_EQ(dependencies, std::vector<std::string>{path});
    std::vector<std::string> copies;
    importer->GetFilesForCopy(copies, 0);
    EXPECT_TRUE(copies.empty());
}

TEST_F(RecordingResourcesTest, ADatabaseThatTravelsHoldsTheFilesBytes)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // The length is given because the text has a zero byte inside: 5 + 1 + 9 = 15. A reader that
    // stopped at the zero would report 5. The empty file must load as well, with a size of 0.
    const Case cases[] = {{"a model", std::string("shape\0predictor", 15)}, {"an empty file", std::string()}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = m_temp.Write("model.dat", c.bytes);
        bool answer = false;
        Core::Ref<FXBase::ResourceImporter> importer;
        Core::Ref<FXBase::Resource> resource = Import(kDatabaseRow, path, "0", answer, std::addressof(importer));
        ASSERT_TRUE(answer);
        auto* database = FXBase::ResourceCast<FwdMRDatabaseResource>(resource.Get());
        ASSERT_NE(database, nullptr);
        const Core::DLibModel* model = database->GetDatabase();
        ASSERT_NE(model, nullptr);
        // The reverse of the offline form: here the bytes are held and the path stays empty.
        EXPECT_EQ(model->m_path, "");
        ASSERT_EQ(model->m_size, c.bytes.size());
        // For an empty file the test makes no claim about m_data, so it is not read.
        if (model->m_size > 0)
        {
            EXPECT_EQ(std::string(static_cast<const char*>(model->m_data), model->m_size), c.bytes);
        }
        EXPECT_EQ(FilesOf(*importer), std::vector<std::string>{path});
    }
}

TEST_F(RecordingResourcesTest, ADatabaseThatTravelsIsReadFromTheMountedProject)
{
    // The file exists only in the archive, so the bytes can have come from nowhere else. The entry
    // name has the same backslashes as the filename imported below.
    MountedArchive archive(m_temp / "project.zip", {{"models\\face.dat", "from the archive"}});
    bool answer = false;
    Core::Ref<FXBase::Resource> resource = Import(kDatabaseRow, "models\\face.dat", "0", answer);
    ASSERT_TRUE(answer);
    const Core::DLibModel* model = FXBase::ResourceCast<FwdMRDatabaseResource>(resource.Get())->GetDatabase();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(model->m_data), model->m_size), "from the archive");
}

TEST_F(RecordingResourcesTest, ADatabaseThatIsNowhereIsDropped)
{
    // Even the offline form, which would hold only a path, is refused when the file does not
    // exist. Both values must give the same report.
    for (const char* offline : {"1", "0"})
    {
        SCOPED_TRACE(offline);
        const std::string missing = m_temp / "none.dat";
        TestSupport::ReportCapture reports;
        bool answer = true;
        Core::Ref<FXBase::Resource> resource = Import(kDatabaseRow, missing, offline, answer);
        EXPECT_FALSE(answer);
        EXPECT_EQ(resource, nullptr);
        EXPECT_TRUE(Reported(reports.Take(), Core::Assert, "LoadFwdMRDatabase", "unable to load database file: " + missing));
    }
}

TEST_F(RecordingResourcesTest, OnlyTheDatabaseIsAssignedToNodes)
{
    auto database = Core::MakeRefAdopted(new FwdMRDatabaseResource(nullptr));
    database->SetId(29);
    auto recording = Core::MakeRefAdopted(new FwdFacialDataRecordingResource(nullptr));
    recording->SetId(28);
    auto node = NodeWith("Training Database");
    // The recording goes first, while the property still reads "0"; after the database's turn a
    // wrong assignment would be harder to tell apart.
    recording->AssignToNode(node.Get());
    EXPECT_EQ(node->FindProperty("Attributes", "Training Database")->GetValueString(), "0");
    database->AssignToNode(node.Get());
    EXPECT_EQ(node->FindProperty("Attributes", "Training Database")->GetValueString(), "29");
    // One change for two calls: the recording's call did not notify the node either.
    EXPECT_EQ(node->m_changed.size(), 1u);
    auto instance = Core::MakeRefAdopted(new FXBase::Instance());
    database->AssignToNode(instance.Get());
}

TEST_F(RecordingResourcesTest, AFacialRecordingListsItsFileInEveryForm)
{
    Core::Ref<FXBase::ResourceImporter> importer = CreateImporter(kFacialRecordingRow);
    SetOption(*importer, "Filename", "c:\\booth\\take.frecord");
    // Without an offline option there is nothing that could empty these lists, so all three name
    // the file. It need not exist, as nothing is imported yet.
    std::vector<std::string> files, copies, dependencies;
    importer->GetFiles(files);
    importer->GetFilesForCopy(copies, 0);
    importer->GetDependencies(dependencies);
    const std::vector<std::string> expected{"c:\\booth\\take.frecord"};
    EXPECT_EQ(files, expected);
    EXPECT_EQ(copies, expected);
    EXPECT_EQ(dependencies, expected);
    TestSupport::ReportCapture reports;
    Core::Ref<FXBase::Resource> out;
    // The same importer is pointed at a missing file. Such a recording fails the import, where a
    // missing pressure floor recording is accepted as empty.
    SetOption(*importer, "Filename", m_temp / "gone.frecord");
    EXPECT_FALSE(importer->Import(out));
    EXPECT_TRUE(Reported(reports.Take(), Core::Assert, "LoadFacialDataRecording",
                         "unable to load Facial Data Recording: " + (m_temp / "gone.frecord")));
}

} // namespace
} // namespace Halvenmark::FwdFX
