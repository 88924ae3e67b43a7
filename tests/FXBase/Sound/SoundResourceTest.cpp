/*
 * Runs sound import against a fake device: an importer gets its properties and imports a resource,
 * whose stream and analysis are then asked for samples, markers, playback state and levels. The
 * sounds come from a temporary folder or from an archive mounted for the test. Streams open only
 * while a FakeSoundDevice object exists, so a test that leaves it out runs without a device. The
 * device also counts decodes, which tells a cached analysis from a fresh one. Analyses are cached
 * in .fft files, so file names and the order of imports within a test matter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Core/File/BaseFileStream.h"
#include "Core/System/StringUtils.h"
#include "Core/Zip/ZipUtils.h"
#include "FXBase/DocumentNodeSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/ResourceTestSupport.h"
#include "FXBase/Sound/FakeSoundDevice.h"
#include "FXBase/Sound/SoundAnalysis.h"
#include "FXBase/Sound/SoundResource.h"
#include "FXBase/Sound/SoundStream.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::FakeSoundDevice;
using Testing::MakeSoundFile;
using TestSupport::ReportCapture;
using TestSupport::TempFolder;

class SoundResourceTest : public Testing::ResourceFixture
{
protected:
    // Sets the properties before any import, since Import takes the file name, the markers and the
    // offline flag from them.
    Core::Ref<ResourceImporter> MakeImporter(const std::string& filename, const std::string& markers = {},
                                             bool offline = false)
    {
        Core::Ref<ResourceImporter> importer = ResourceImporter::Create(LoadSound::kClassId);
        EXPECT_TRUE(importer);
        importer->FindProperty("", "Filename")->SetValueString(filename);
        importer->FindProperty("", "Markers")->SetValueString(markers);
        importer->FindProperty("", "Resource Offline")->SetValueString(offline ? "1" : "0");
        return importer;
    }
    // Imports, which never fails, and answers the resource.
    Core::Ref<SoundResource> Import(ResourceImporter& importer)
    {
        Core::Ref<Resource> out;
        // Non-fatal checks only: gtest's fatal macros return without a value, which a function
        // answering a Ref cannot do. A failed cast therefore comes back as an empty reference.
        EXPECT_TRUE(importer.Import(out));
        auto* sound = ResourceCast<SoundResource>(out.Get());
        EXPECT_NE(sound, nullptr);
        return Core::Ref<SoundResource>(sound);
    }
    // Null for a resource without sound as well, so tests check the result before using it. The
    // pointer is borrowed: keep the resource's Ref alive while it is in use.
    SoundStream* StreamOf(const SoundResource& resource)
    {
        return dynamic_cast<SoundStream*>(resource.GetSound());
    }

    // A mounted archive holding the given entries, for the object's life.
    struct MountedArchive
    {
        MountedArchive(const TempFolder& temp, const std::vector<std::pair<std::string, std::string>>& entries)
        {
            std::unique_ptr<Core::ZipUtils::ZipFile> writer;
            EXPECT_TRUE(Core::ZipUtils::OpenZipFileForWriting(temp / "project.zip", &writer, false));
            for (const auto& [name, bytes] : entries)
                EXPECT_TRUE(Core::ZipUtils::AddFileFromMemory(writer.get(), bytes.data(), bytes.size(), name));
            // Closes the written archive, so that the open below finds a finished file.
            writer.reset();
            EXPECT_TRUE(Core::ZipUtils::OpenZipFile(temp / "project.zip", &archive));
            previous = Core::g_mountedArchive;
            Core::g_mountedArchive = archive.get();
        }
        // The global is a bare pointer, so it is put back here, before the archive member is
        // destroyed. Restoring the former value lets such objects nest.
        ~MountedArchive() { Core::g_mountedArchive = previous; }
        std::unique_ptr<Core::ZipUtils::ZipFile> archive;
        Core::ZipUtils::ZipFile* previous = nullptr;
    };
};

TEST_F(SoundResourceTest, ExtensionsModulesAndEmptyNames)
{
    Core::Ref<ResourceImporter> importer = MakeImporter("");
    // Case does not matter. Tracker formats are refused here, although importing one by name below
    // still gives a sound.
    for (const auto& [extension, accepted] : std::vector<std::pair<const char*, bool>>{
             {".ogg", true}, {".MP3", true}, {".Wav", true}, {".xm", false}, {".XM", false}, {".mod", false},
             {".s3m", false}, {".it", false}, {".flac", false}, {"", false}})
        EXPECT_EQ(importer->AcceptsExtension(extension), accepted) << extension;

    FakeSoundDevice device;
    // No file: a resource without sound.
    Core::Ref<SoundResource> empty = Import(*importer);
    EXPECT_EQ(empty->GetSound(), nullptr);
    EXPECT_EQ(empty->GetName(), "");
    EXPECT_EQ(empty->GetTypeName(), "Sound");
    EXPECT_EQ(empty->GetCategory(), Resource::kCategorySound);
    EXPECT_EQ(empty->GetDefaultNodeClassId(), "8B4DFFEE-2744-4b60-B682-2B03CD3CCE4E");

    // A tracker module, in capitals: a silent module sound with a warning.
    ReportCapture reports;
    Core::Ref<ResourceImporter> module = MakeImporter("C:\\music\\SONG.XM", "10, 20");
    Core::Ref<SoundResource> resource = Import(*module);
    EXPECT_TRUE(reports.Contains("unable to load sound file: C:\\music\\SONG.XM"));
    ASSERT_NE(resource->GetSound(), nullptr);
    EXPECT_EQ(resource->GetSound()->GetSoundType(), Sound::kTypeModule);
    EXPECT_EQ(resource->GetName(), "");
    EXPECT_EQ(resource->GetSound()->GetAnalysis(), nullptr);
    EXPECT_FALSE(resource->GetSound()->Play());
    // Saving a module writes an empty marker list.
    resource->Refresh();
    // The markers "10, 20" are gone: without an analysis there is nothing to hold them, and the
    // empty list overwrites the property.
    EXPECT_EQ(module->FindProperty("", "Markers")->GetValueString(), "");
    EXPECT_EQ(device.m_decodes, 0);
}

TEST_F(SoundResourceTest, MarkersAreSortedAndSavedBack)
{
    TempFolder temp;
    FakeSoundDevice device;
    const std::string file = temp.Write("beat.ogg", MakeSoundFile(8000, 1, std::vector<float>(2000, 0.25f)));
    struct Case
    {
        const char* text;
        std::vector<int32_t> positions;
        const char* saved;
    };
    // Positions sort as numbers, not as text, where "10" would come before "5". Negative ones are
    // kept, and the saved form separates with a comma and a space whatever the input did.
    const Case cases[] = {
        {"10, 5,20", {5, 10, 20}, "5, 10, 20"},
        {"10,5,20", {5, 10, 20}, "5, 10, 20"},
        {"", {}, ""},
        {"7", {7}, "7"},
        {"-3, 4", {-3, 4}, "-3, 4"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Every case imports the same file, so the markers must come from the property and not
        // from what an earlier import cached.
        Core::Ref<ResourceImporter> importer = MakeImporter(file, c.text);
        Core::Ref<SoundResource> resource = Import(*importer);
        ASSERT_NE(StreamOf(*resource), nullptr);
        const SoundAnalysis* analysis = resource->GetSound()->GetAnalysis();
        ASSERT_NE(analysis, nullptr);
        std::vector<int32_t> positions;
        for (int32_t i = 0; i < analysis->GetNumMarkers(); ++i)
            positions.push_back(analysis->GetMarker(i).frame);
        EXPECT_EQ(positions, c.positions);
        // Overwritten first, so the list found afterwards can only come from Refresh.
        importer->FindProperty("", "Markers")->SetValueString("stale");
        resource->Refresh();
        EXPECT_EQ(importer->FindProperty("", "Markers")->GetValueString(), c.saved);
    }
    // The markers' spacing gives the sound's tempo: 60 x 8000 / (512 x d)
    // beats a minute, doubled into 90 and more.
    Core::Ref<SoundResource> spaced = Import(*MakeImporter(file, "0, 5"));
    // 480000 / 2560 = 187.5, already above 90, so no doubling takes place.
    EXPECT_NEAR(spaced->GetSound()->GetAnalysis()->GetTempo(), 60.0 * 8000.0 / (512.0 * 5.0), 1e-9);
}

// The samples a mono test sound holds: distinct, inside the clamp range.
std::vector<float> Ramp(size_t count)
{
    // Values climb from -0.45 to about 0.449 and repeat after 1000 samples.
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<float>(i % 1000) / 1000.0f * 0.9f - 0.45f;
    return samples;
}

// The cast drops the fraction toward zero: 0.25 becomes 8191 and -0.5 becomes -16383.
int16_t Expected(float value)
{
    return static_cast<int16_t>(value * 32767.0f);
}

TEST_F(SoundResourceTest, GetSamplesWritesTheFrameOfAudioWithinTheCallersBuffer)
{
    TempFolder temp;
    FakeSoundDevice device;
    const std::vector<float> source = Ramp(3000);
    Core::Ref<SoundResource> resource = Import(*MakeImporter(temp.Write("a.wav", MakeSoundFile(48000, 1, source))));
    SoundStream* stream = StreamOf(*resource);
    ASSERT_NE(stream, nullptr);

    struct Case
    {
        int32_t frameIndex;
        bool loop;
        // Counted in stereo frames, each taking two int16_t in the buffer.
        int32_t capacity;
        int32_t written;
        int64_t firstSource; // source frame of output frame 0
    };
    // The count written is duration x rate plus 10, capped by the capacity: 0.04 x 48000 + 10 =
    // 1930. Frame 1 starts at 1920, so it repeats the last ten output frames of frame 0.
    const Case cases[] = {
        {0, false, 4000, 1930, 0},
        {0, false, 1000, 1000, 0},   // no more than the caller's buffer holds
        {1, false, 4000, 1930, 1920},
        {1, true, 4000, 1930, 1920}, // past 3000 the sound wraps to its start
        {0, false, 1930, 1930, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "frame " << c.frameIndex << " loop " << c.loop << " capacity "
                                        << c.capacity);
        // Exactly the capacity on the heap, so a write past it is caught.
        auto buffer = std::make_unique<int16_t[]>(size_t(c.capacity) * 2);
        ASSERT_EQ(stream->GetSamples(buffer.get(), c.capacity, 48000, 0.0, 0.04, c.frameIndex, c.loop), c.written);
        for (int32_t i = 0; i < c.written; ++i)
        {
            int64_t index = c.firstSource + i;
            // Past the end there is silence unless the sound loops. Frame 1 starts at 1920, so
            // output frame 1080 is the first beyond the source: 0 without loop, source frame 0
            // with it.
            float value = 0.0f;
            if (index < 3000)
                value = source[size_t(index)];
            else if (c.loop)
                value = source[size_t(index % 3000)];
            ASSERT_EQ(buffer[2 * size_t(i)], Expected(value)) << i;
            ASSERT_EQ(buffer[2 * size_t(i) + 1], Expected(value)) << i;
        }
    }
    // Decoded once for all requests.
    EXPECT_EQ(stream->GetDecodedFrames(), 3000u);
    // Importing decodes too, for the analysis, so later counts are compared with this one instead
    // of a fixed number.
    const int decodes = device.m_decodes;
    int16_t small[40];
    // A duration of 0 leaves just the ten extra frames.
    EXPECT_EQ(stream->GetSamples(small, 20, 48000, 0.0, 0.0, 0, false), 10);
    EXPECT_EQ(device.m_decodes, decodes);
    EXPECT_EQ(stream->GetSamples(nullptr, 20, 48000, 0.0, 0.04, 0, false), 0);
    EXPECT_EQ(stream->GetSamples(small, 0, 48000, 0.0, 0.04, 0, false), 0);
}

TEST_F(SoundResourceTest, GetSamplesInterpolatesOtherRatesAndMapsChannels)
{
    TempFolder temp;
    FakeSoundDevice device;

    // 22050 into 44100: every other output frame lies halfway between two
    // source frames.
    const std::vector<float> mono = Ramp(200);
    Core::Ref<SoundResource> slow = Import(*MakeImporter(temp.Write("slow.ogg", MakeSoundFile(22050, 1, mono))));
    std::vector<int16_t> out(2 * 500);
    // 0.01 x 44100 + 10 = 451 frames, of which the 200 source frames cover the first 400.
    ASSERT_EQ(StreamOf(*slow)->GetSamples(out.data(), 500, 44100, 0.0, 0.01, 0, false), 451);
    // Stops before 398, where b would be mono[200], one past the end. Output frame 3, for example,
    // mixes mono[1] and mono[2] half and half.
    for (int32_t i = 0; i < 398; ++i)
    {
        const float a = mono[size_t(i / 2)];
        const float b = mono[size_t(i / 2 + 1)];
        const float value = i % 2 == 0 ? a : a * 0.5f + b * 0.5f;
        ASSERT_EQ(out[2 * size_t(i)], Expected(value)) << i;
        ASSERT_EQ(out[2 * size_t(i) + 1], Expected(value)) << i;
    }
    // The last source frame fades into the silence after it.
    EXPECT_EQ(out[2 * 399], Expected(mono[199] * 0.5f));
    EXPECT_EQ(out[2 * 400], 0);

    // Stereo keeps its sides; four channels give their first two; values
    // beyond full scale are held just inside it.
    struct Case
    {
        const char* name;
        int32_t channels;
        std::vector<float> frame;
        int16_t left;
        int16_t right;
    };
    // The limit is 0.999 on both sides: 0.999 x 32767 = 32734.2, cut to 32734. So 2.0 and 0.999
    // give the same sample, and -1.0 gives -32734.
    const Case cases[] = {
        {"stereo.ogg", 2, {0.25f, -0.5f}, Expected(0.25f), Expected(-0.5f)},
        {"quad.ogg", 4, {0.1f, 0.2f, 0.3f, 0.4f}, Expected(0.1f), Expected(0.2f)},
        {"loud.ogg", 2, {2.0f, -2.0f}, 32734, -32734},
        {"edge.ogg", 2, {0.999f, -1.0f}, 32734, -32734},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<float> samples;
        for (int i = 0; i < 100; ++i)
            samples.insert(samples.end(), c.frame.begin(), c.frame.end());
        Core::Ref<SoundResource> resource =
            Import(*MakeImporter(temp.Write(c.name, MakeSoundFile(1000, c.channels, samples))));
        int16_t frames[2 * 20];
        ASSERT_EQ(StreamOf(*resource)->GetSamples(frames, 20, 1000, 0.0, 0.0, 0, false), 10);
        EXPECT_EQ(frames[0], c.left);
        EXPECT_EQ(frames[1], c.right);
        EXPECT_EQ(frames[18], c.left);
        EXPECT_EQ(frames[19], c.right);
    }
}

TEST_F(SoundResourceTest, WithoutASoundDeviceEverySoundOperationIsSilent)
{
    TempFolder temp;
    // The same kind of file opens in the other tests, so the failures below come from the absent
    // device alone.
    const std::string file = temp.Write("a.ogg", MakeSoundFile(8000, 1, std::vector<float>(4000, 0.5f)));
    ReportCapture reports;
    Core::Ref<ResourceImporter> importer = MakeImporter(file);
    Core::Ref<SoundResource> resource = Import(*importer);
    EXPECT_TRUE(reports.Contains("No sound device: unable to open soundStream: " + file));
    EXPECT_TRUE(reports.Contains("unable to load sound file: " + file));
    SoundStream* stream = StreamOf(*resource);
    // Import still answers a stream, and its analysis object exists without being valid. The calls
    // below have to cope with that state.
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(resource->GetName(), Core::GetPathWithoutDrive(file));
    EXPECT_FALSE(stream->Play());
    EXPECT_FALSE(stream->IsPlaying());
    EXPECT_FALSE(stream->IsPaused());
    EXPECT_EQ(stream->GetVolume(), 0.0f);
    EXPECT_EQ(stream->GetPosition(), 0.0f);
    // These four calls have no result to check; they only have to return without a device behind
    // them.
    stream->SetVolume(0.5f);
    stream->SetPosition(1.0f);
    stream->PlayUnlessPaused();
    stream->Stop();
    int16_t frames[2 * 20];
    EXPECT_EQ(stream->GetSamples(frames, 20, 8000, 0.0, 0.0, 0, false), 0);
    EXPECT_FALSE(stream->Load());
    // Nothing analysed, so no cache is written.
    EXPECT_FALSE(std::filesystem::exists(temp / "a.fft"));
    EXPECT_FALSE(resource->GetSound()->GetAnalysis()->IsValid());
}

TEST_F(SoundResourceTest, PlaybackGoesThroughTheDeviceAndStopClearsTheOwner)
{
    TempFolder temp;
    FakeSoundDevice device;
    ReportCapture reports;
    const std::string file = temp.Write("a.mp3", MakeSoundFile(8000, 1, std::vector<float>(100, 0.5f)));
    Core::Ref<SoundResource> resource = Import(*MakeImporter(file));
    EXPECT_TRUE(reports.Contains("SoundStream.Load: " + file));
    EXPECT_TRUE(device.m_looping);
    SoundStream* stream = StreamOf(*resource);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->Play());
    EXPECT_TRUE(stream->IsPlaying());
    // Set by hand, so the stream has to ask the device for its state instead of remembering its
    // own last request.
    device.m_state = Core::BaseSoundDevice::kPaused;
    EXPECT_TRUE(stream->IsPaused());
    stream->PlayUnlessPaused();
    device.m_state = Core::BaseSoundDevice::kStopped;
    stream->PlayUnlessPaused();
    // Any non-null pointer will do. The device is not a Node, so this one may be compared but must
    // not be followed.
    stream->SetOwner(reinterpret_cast<Node*>(&device));
    stream->Stop();
    EXPECT_EQ(stream->GetOwner(), nullptr);
    ASSERT_EQ(device.m_requests.size(), 4u);
    // In call order: Play asks for state 2 with a restart, PlayUnlessPaused repeats state 1 while
    // paused and asks for 2 once stopped, both without a restart, and Stop asks for 0 with one.
    const std::vector<std::pair<int32_t, bool>> expected{{2, true}, {1, false}, {2, false}, {0, true}};
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(device.m_requests[i].state, expected[i].first) << i;
        EXPECT_EQ(device.m_requests[i].restart, expected[i].second) << i;
    }
    stream->SetVolume(0.25f);
    EXPECT_EQ(stream->GetVolume(), 0.25f);
    stream->SetPosition(3.5f);
    EXPECT_EQ(stream->GetPosition(), 3.5f);
    // Reloading frees the stream and opens the same file again.
    EXPECT_TRUE(stream->Load());
    EXPECT_EQ(device.m_frees, 1);
    EXPECT_EQ(stream->GetRecord().fileSize, 12u + 400u);

    // A missing file still gives a stream, which plays nothing.
    reports.Take();
    Core::Ref<SoundResource> missing = Import(*MakeImporter(temp / "gone.ogg"));
    EXPECT_TRUE(reports.Contains("unable to open soundStream: " + (temp / "gone.ogg")));
    EXPECT_FALSE(StreamOf(*missing)->Play());
}

TEST_F(SoundResourceTest, AssigningSetsTheSoundOfPlaySoundNodesOnly)
{
    Core::Ref<SoundResource> resource = Import(*MakeImporter(""));
    resource->SetId(12);
    struct Case
    {
        const char* classId;
        bool instance;
        bool changed;
    };
    // The class id alone does not decide: an instance node is passed over even when its id is the
    // Play Sound one. Where the assignment applies, the resource's id 12 replaces "0".
    const Case cases[] = {
        {SoundResource::kPlaySoundClassId, false, true},
        {SoundResource::kPlaySoundClassId, true, false},
        {"5C8AF616-ED13-4b88-A967-91ED9186E18F", false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.classId << " instance " << c.instance);
        // Takes its kind from the case, so the same class id can be tried on an effect and on an
        // instance.
        class Player : public Testing::TestEffect
        {
        public:
            explicit Player(bool instance) : m_instance(instance) {}
            int32_t GetNodeKind() const override { return m_instance ? kKindInstance : kKindEffect; }
            bool m_instance;
        };
        // AdoptRef takes over the reference a new object starts with; adding a second one would
        // keep the node from being freed.
        Core::Ref<Player> node(new Player(c.instance), Core::AdoptRef);
        EffectClassInfo info;
        info.classId = c.classId;
        node->SetClassInfo(info);
        Property* sound = node->AddStringProperty("Attributes", "Sound", "0", nullptr);
        resource->AssignToNode(node.Get());
        EXPECT_EQ(sound->GetValueString(), c.changed ? "12" : "0");
        // An assignment gives one change notice, and a node left alone gives none.
        EXPECT_EQ(node->m_changed.size(), c.changed ? 1u : 0u);
    }
}

TEST_F(SoundResourceTest, TheAnalysisIsCachedWhereTheNextLoadFindsIt)
{
    TempFolder temp;
    FakeSoundDevice device;
    // 4096 floats in two channels are 2048 sample frames, or four analysis frames of 512.
    const std::string sound = MakeSoundFile(8000, 2, std::vector<float>(4096, 0.5f));

    // Read from the disk: the cache goes beside the sound, and the next
    // import reads it instead of decoding.
    const std::string file = temp.Write("music/a.ogg", sound);
    Core::Ref<ResourceImporter> importer = MakeImporter(file);
    Import(*importer);
    EXPECT_EQ(device.m_decodes, 1);
    ASSERT_TRUE(std::filesystem::exists(temp / "music/a.fft"));
    // Two channels, each a level and 16 band histories of four frames.
    EXPECT_EQ(std::filesystem::file_size(temp / "music/a.fft"), 24u + 2u * (1u + 16u) * 4u * 2u);
    Core::Ref<SoundResource> again = Import(*MakeImporter(file));
    // The count staying at 1 is what shows that the cache was read.
    EXPECT_EQ(device.m_decodes, 1);
    SoundAnalysis fresh;
    const std::vector<float> samples(4096, 0.5f);
    // Analysed directly from the samples, so the levels have not been through the 16-bit file. The
    // third argument counts bytes, four for each float.
    ASSERT_TRUE(fresh.AnalyseSamples(samples.data(), 2, 4096 * 4, 8000, 16));
    // As stored: the low 16 bits of value x 32767.
    const auto stored = static_cast<int16_t>(static_cast<int64_t>(fresh.GetFrameLevel(1, 3) * 32767.0f));
    EXPECT_FLOAT_EQ(again->GetSound()->GetAnalysis()->GetFrameLevel(1, 3), float(stored) / 32767.0f);
    std::vector<std::string> files;
    importer->GetFiles(files);
    EXPECT_EQ(files, (std::vector<std::string>{file, temp / "music/a.fft"}));

    // A sound that does not decode leaves no cache behind to be trusted
    // later.
    const std::string broken = temp.Write("broken.ogg", "not a sound");
    Import(*MakeImporter(broken));
    EXPECT_FALSE(std::filesystem::exists(temp / "broken.fft"));

    // With the project archive mounted: an offline sound is read from the
    // disk and its cache saved beside it; while offline it lists no files.
    const std::string offlineFile = temp.Write("offline/b.ogg", sound);
    // Mounted only now, so the imports above had nothing but the disk to read from.
    MountedArchive mounted(temp, {{"inside/c.ogg", sound}, {"inside/d.ogg", sound}});
    Core::Ref<ResourceImporter> offline = MakeImporter(offlineFile, "", true);
    Core::Ref<SoundResource> offlineSound = Import(*offline);
    EXPECT_TRUE(StreamOf(*offlineSound)->GetAnalysis()->IsValid());
    EXPECT_TRUE(std::filesystem::exists(temp / "offline/b.fft"));
    // Names left over from the earlier call could otherwise fail the check for an empty list.
    files.clear();
    offline->GetFiles(files);
    EXPECT_TRUE(files.empty());

    // A sound in the archive, without a project folder: analysed at every
    // load and never saved.
    const int decodes = device.m_decodes;
    // The backslash has to match the archive's "inside/c.ogg". No such file is on the disk, so a
    // valid analysis shows that the archive was read.
    Core::Ref<SoundResource> inside = Import(*MakeImporter("inside\\c.ogg"));
    EXPECT_TRUE(inside->GetSound()->GetAnalysis()->IsValid());
    EXPECT_EQ(device.m_decodes, decodes + 1);
    // Counts a.fft and b.fft; the broken sound and the archive's c.ogg must not add to them.
    size_t written = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.Path()))
        written += entry.path().extension() == ".fft";
    EXPECT_EQ(written, 2u);

    // With a project folder the cache goes below it, in the sound's folder.
    TempFolder project;
    std::filesystem::create_directories(project / "inside");
    m_document->SetProjectFolder(project.Path());
    // Uses d.ogg, which no import has touched yet. The drive is dropped and the slashes are
    // turned, which gives inside/d.ogg in the archive and inside/d.fft in the project.
    Import(*MakeImporter("C:\\inside\\d.ogg"));
    EXPECT_TRUE(std::filesystem::exists(project / "inside/d.fft"));
}

TEST_F(SoundResourceTest, CacheNamesLeadingOutOfTheProjectFolderAreRefused)
{
    TempFolder temp;
    FakeSoundDevice device;
    const std::string sound = MakeSoundFile(8000, 1, std::vector<float>(1024, 0.5f));
    TempFolder project;
    // The project folder lies one level down, so a cache that escapes it still lands in the tree
    // searched at the end: the one for ..\x.ogg would be x.fft, beside sub.
    std::filesystem::create_directories(project / "sub");
    m_document->SetProjectFolder(project / "sub");
    // The entries keep their dots, so that both sounds open. The second name starts inside the
    // folder and climbs out later: sub/a/../../y.ogg ends beside sub, which a look at the start of
    // the name would not show.
    MountedArchive mounted(temp, {{"../x.ogg", sound}, {"a/../../y.ogg", sound}});
    ReportCapture reports;
    for (const char* name : {"..\\x.ogg", "a\\..\\..\\y.ogg"})
    {
        SCOPED_TRACE(name);
        Core::Ref<SoundResource> resource = Import(*MakeImporter(name));
        ASSERT_NE(StreamOf(*resource), nullptr);
        // The sound opened and was analysed, so a cache was offered.
        EXPECT_TRUE(resource->GetSound()->GetAnalysis()->IsValid());
    }
    // Only the cache is refused, with a report; the imports and analyses above still succeed.
    EXPECT_TRUE(reports.Contains("leaves the project folder"));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(project.Path()))
        EXPECT_NE(entry.path().extension(), ".fft") << entry.path();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.Path()))
        EXPECT_NE(entry.path().extension(), ".fft") << entry.path();
}

} // namespace
} // namespace Halvenmark::FXBase
