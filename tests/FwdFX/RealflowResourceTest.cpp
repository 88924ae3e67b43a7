/*
 * Drives the Realflow resource and its importer over small ".bin" sequences and ".rfa" caches
 * written by the tests. Loading derives the sequence and the cache name from the chosen file, then
 * takes the tracks either from the cache or from the frames. The tests tell the two apart by
 * m_frameFiles, which stays empty when the cache was used, and by particle values that differ
 * between cache and frames. File dates, a mounted archive and a pushed search path each change
 * that choice. The importer tests add the options dialog and the files the importer reports.
 */
#include "FwdFX/Resources/ParticleCacheResources.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Core/File/BaseFileStream.h"
#include "Core/Zip/ZipUtils.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/FileDialog.h"
#include "Fwd/Particles/RealflowTestFiles.h"
#include "FwdFX/ResourceTypeRegistry.h"
#include "FwdFX/Resources/RealflowOptionsProvider.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// The Realflow animation resource on a sequence the test lays down: which
// frames it reads, when it trusts its cache, and what its importer does.

namespace Halvenmark::FwdFX {
namespace {

using RealflowData::TestFiles::ComposeBin;
using RealflowData::TestFiles::ComposeCache;

// Holds the folder the sequences are written to, with helpers to write a sequence and to shift a
// file's date.
class RealflowResourceTest : public ::testing::Test
{
protected:
    // drops000 .. drops<count - 1>: particle 1 at x = frame, particle 2
    // from frame 1 on at y = frame.
    void WriteSequence(int count, float offset = 0.0f)
    {
        for (int f = 0; f < count; ++f)
        {
            // The offset moves only particle 1, so a rewritten sequence can be told from an
            // earlier one: at frame 2 its x is 2 without an offset and 102 with an offset of 100.
            std::vector<RealflowData::TestFiles::Particle> particles = {{float(f) + offset, 0.0f, 0.0f, 1}};
            if (f > 0)
                particles.push_back({0.0f, float(f), 0.0f, 2});
            char name[32];
            std::snprintf(name, sizeof name, "drops%03d.bin", f);
            m_folder.Write(name, ComposeBin(particles));
        }
    }

    // Moves a file's modification time back from where it stands. That lets a test put cache and
    // frames in a definite order without waiting for the clock.
    static void Age(const std::string& path, int seconds)
    {
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::seconds(seconds));
    }

    TestSupport::TempFolder m_folder;
};

TEST_F(RealflowResourceTest, AChosenFrameLoadsItsSequenceFromZeroToTheFirstGapAndCachesIt)
{
    WriteSequence(3);
    // Frame 003 is missing, so reading must stop after 002. Were this file read as well, its
    // particle 7 would show up as a third track.
    m_folder.Write("drops004.bin", ComposeBin({{9.0f, 9.0f, 9.0f, 7}}));
    auto resource = Core::MakeRefAdopted(new FwdRealflowResource(nullptr));
    // There is no file drops017.bin: the chosen name only supplies the folder and the "drops"
    // stem, and reading starts at frame 000 whatever number was chosen.
    ASSERT_TRUE(resource->Load(m_folder / "drops017.bin", false));
    EXPECT_EQ(resource->m_cacheFilename, m_folder / "drops.rfa");
    ASSERT_EQ(resource->m_frameFiles.size(), 3u);
    EXPECT_EQ(resource->m_frameFiles[2], m_folder / "drops002.bin");
    const RealflowData::ParticleSet& set = *resource->GetParticles();
    ASSERT_EQ(set.GetParticleCount(), 2u);
    ASSERT_EQ(set.m_tracks[0].m_keys.size(), 3u);
    EXPECT_EQ(set.m_tracks[0].m_keys[2].x, 2.0f);
    ASSERT_EQ(set.m_tracks[1].m_keys.size(), 2u);
    // Particle 2 first appears in frame 1, so its track starts at 1/25 s = 0.04 and not at 0.
    EXPECT_FLOAT_EQ(set.m_tracks[1].m_keys[0].time, 0.04f);
    EXPECT_TRUE(std::filesystem::exists(m_folder / "drops.rfa"));
    // The resource is named after the file that was chosen, not after the first frame or the
    // cache.
    EXPECT_EQ(resource->GetName(), Core::GetPathWithoutDrive(m_folder / "drops017.bin"));
    EXPECT_EQ(resource->GetTypeName(), "Lightwave Realflow Animation");
}

TEST_F(RealflowResourceTest, ACacheNotOlderThanTheChosenFileIsUsedAndAStaleOneRebuilt)
{
    WriteSequence(3);
    const std::string chosen = m_folder / "drops000.bin";
    {
        // This load is only there to write the cache that the rest of the test works with.
        auto first = Core::MakeRefAdopted(new FwdRealflowResource(nullptr));
        ASSERT_TRUE(first->Load(chosen, false));
    }
    // The sequence changes but the cache is newer: the cache is used.
    WriteSequence(3, 100.0f);
    // Only the chosen frame is dated back. Frames 001 and 002 were rewritten after the cache was
    // made, yet it is still used, so it is the chosen file's date that counts.
    Age(chosen, 60);
    auto cached = Core::MakeRefAdopted(new FwdRealflowResource(nullptr));
    ASSERT_TRUE(cached->Load(chosen, false));
    EXPECT_TRUE(cached->m_frameFiles.empty());
    // The value 2 is from the old sequence; the frames on disk now hold 102.
    EXPECT_EQ(cached->GetParticles()->m_tracks[0].m_keys[2].x, 2.0f);

    // An older cache is rebuilt from the sequence.
    Age(m_folder / "drops.rfa", 3600);
    auto rebuilt = Core::MakeRefAdopted(new FwdRealflowResource(nullptr));
    ASSERT_TRUE(rebuilt->Load(chosen, false));
    EXPECT_EQ(rebuilt->m_frameFiles.size(), 3u);
    EXPECT_EQ(rebuilt->GetParticles()->m_tracks[0].m_keys[2].x, 102.0f);
}

TEST_F(RealflowResourceTest, ACacheOfAnotherVersionOrCutShortIsRebuiltFromTheSequence)
{
    WriteSequence(2);
    const std::string chosen = m_folder / "drops001.bin";
    // With the chosen frame older than the cache, the date check passes and only the cache's
    // contents can cause the rebuild.
    Age(m_folder / "drops001.bin", 60);
    for (const std::string& cache :
         {ComposeCache({{{5, 5, 5, 0, 1}}}, 1, 2), ComposeCache({{{5, 5, 5, 0, 1}}}, 1).substr(0, 30)})
    {
        // Written anew on each pass, so the second pass meets the shortened cache and not what the
        // first load left behind.
        m_folder.Write("drops.rfa", cache);
        TestSupport::ReportCapture capture;
        auto resource = Core::MakeRefAdopted(new FwdRealflowResource(nullptr));
        ASSERT_TRUE(resource->Load(chosen, true));
        EXPECT_EQ(resource->m_frameFiles.size(), 2u);
        // Both caches were composed with one particle and the sequence has two, so a count of 2
        // shows that the frames were read.
        EXPECT_EQ(resource->GetParticles()->GetParticleCount(), 2u);
        // Giving up on a cache is reported by file name, even though the load itself succeeds.
        EXPECT_TRUE(capture.Contains("drops.rfa"));
    }
}

TEST_F(RealflowResourceTest, AFrameThatCannotBeReadLeavesItsParticlesAbsentThere)
{
    WriteSequence(3);
    // The file exists but cannot be parsed. This is not the same as a gap: the frame stays in the
    // list, and reading goes on to frame 002.
    m_folder.Write("drops001.bin", "not a particle file at all");
    TestSupport::ReportCapture capture;
    auto resource = Core::MakeRefAdopted(new FwdRealflowResource(nullptr));
    ASSERT_TRUE(resource->Load(m_folder / "drops000.bin", false));
    EXPECT_TRUE(capture.Contains("drops001.bin"));
    EXPECT_EQ(resource->m_frameFiles.size(), 3u);
    const RealflowData::ParticleSet& set = *resource->GetParticles();
    ASSERT_EQ(set.GetParticleCount(), 2u);
    // Frames 0 and 2 of particle 1; frame 2 of particle 2.
    ASSERT_EQ(set.m_tracks[0].m_keys.size(), 2u);
    // The second key is frame 2, at 2/25 = 0.08 s. Times follow the frame number and not the key's
    // place in the track, so a lost frame does not pull later ones forward.
    EXPECT_FLOAT_EQ(set.m_tracks[0].m_keys[1].time, 0.08f);
    ASSERT_EQ(set.m_tracks[1].m_keys.size(), 1u);
    EXPECT_EQ(set.m_tracks[1].m_keys[0].y, 2.0f);
}

TEST_F(RealflowResourceTest, NamesTooShortOrSequencesWithoutFrameZeroLoadNothing)
{
    // The stem "a12" is too short to hold a name and a three-digit frame number. In the other case
    // the name is well formed, but there is no rain000.bin to start from.
    m_folder.Write("a12.bin", ComposeBin({{1, 2, 3, 1}}));
    m_folder.Write("rain001.bin", ComposeBin({{1, 2, 3, 1}}));
    for (const char* name : {"a12.bin", "rain001.bin"})
    {
        SCOPED_TRACE(name);
        auto resource = Core::MakeRefAdopted(new FwdRealflowResource(nullptr));
        EXPECT_FALSE(resource->Load(m_folder / name, true));
        // The set can be asked for after a failed load too, and it is then empty.
        EXPECT_EQ(resource->GetParticles()->GetParticleCount(), 0u);
    }
}

TEST_F(RealflowResourceTest, TheImporterLoadsItsFileAndNamesTheCacheAProjectCarries)
{
    // Finds the importer's row by its name, so the test does not depend on the order of the table.
    // The -1 for a missing row is caught by the assertion below.
    const int32_t row = [] {
        for (int32_t i = 0; i < kNumResourceTypes; ++i)
            if (std::string(GetResourceTypeRow(i)->name) == "Realflow Data")
                return i;
        return -1;
    }();
    ASSERT_GE(row, 0);
    EXPECT_TRUE(GetResourceTypeRow(row)->built);
    // AdoptRef takes over the reference that comes with the new object, so no extra one is left
    // behind.
    Core::Ref<FXBase::ResourceImporter> importer(CreateResourceType(row), Core::AdoptRef);
    auto* loader = dynamic_cast<LoadRealflowData*>(importer.Get());
    ASSERT_NE(loader, nullptr);
    FXBase::Property* optimisation = loader->FindProperty("", "Spline Optimisation Enabled");
    ASSERT_NE(optimisation, nullptr);
    // Optimisation is on by default, a state the options dialog test further down starts from.
    EXPECT_EQ(optimisation->GetValueString(), "1");

    FXBase::Document document;
    FXBase::Document::SetCurrent(&document);
    WriteSequence(2);
    loader->FindProperty("", FXBase::ResourceImporter::kFilenamePropertyName)->SetValueText((m_folder / "drops000.bin").c_str());
    Core::Ref<FXBase::Resource> out;
    ASSERT_TRUE(loader->Import(out));
    auto* resource = dynamic_cast<FwdRealflowResource*>(out.Get());
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->GetParticles()->GetParticleCount(), 2u);
    std::vector<std::string> files;
    loader->GetFiles(files);
    // Only the cache is listed, not the frames it was built from. The archive test below shows
    // that a cache is enough to load from.
    EXPECT_EQ(files, std::vector<std::string>{m_folder / "drops.rfa"});

    loader->FindProperty("", FXBase::ResourceImporter::kFilenamePropertyName)->SetValueText((m_folder / "none000.bin").c_str());
    TestSupport::ReportCapture capture;
    // The reference still holds the resource from the first import at this point, so the null
    // check below proves that a failed import clears it.
    EXPECT_FALSE(loader->Import(out));
    EXPECT_EQ(out.Get(), nullptr);
    EXPECT_TRUE(capture.Contains("unable to load realflow data: " + (m_folder / "none000.bin")));
    FXBase::Document::SetCurrent(nullptr);
}

// A project archive mounted for the test's scope.
class MountedArchive
{
public:
    // Writes the entries to a zip file, opens it again for reading and makes it the mounted
    // archive, remembering which one was mounted before.
    MountedArchive(const std::string& zip, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        std::unique_ptr<Core::ZipUtils::ZipFile> writer;
        EXPECT_TRUE(Core::ZipUtils::OpenZipFileForWriting(zip, &writer, false));
        for (const auto& [name, bytes] : entries)
            EXPECT_TRUE(Core::ZipUtils::AddFileFromMemory(writer.get(), bytes.data(), bytes.size(), name));
        // Releasing the writer closes the zip, which has to happen before the same file is opened
        // for reading.
        writer.reset();
        EXPECT_TRUE(Core::ZipUtils::OpenZipFile(zip, &m_archive));
        m_previous = Core::g_mountedArchive;
        Core::g_mountedArchive = m_archive.get();
    }
    // The body of a destructor runs before the members are destroyed, so the global is switched
    // back while the archive is still alive.
    ~MountedArchive() { Core::g_mountedArchive = m_previous; }

private:
    std::unique_ptr<Core::ZipUtils::ZipFile> m_archive;
    // Not owned; it may be null when nothing was mounted.
    Core::ZipUtils::ZipFile* m_previous = nullptr;
};

TEST_F(RealflowResourceTest, AMountedArchiveTrustsItsCacheWithoutDatesAndWritesNone)
{
    const std::string cache = ComposeCache({{{5, 6, 7, 0, 1}}, {{1, 1, 1, 0.04f, 1}}}, 2);
    {
        // Only the cache travels: it is read whatever frame was chosen.
        MountedArchive archive(m_folder / "cached.zip", {{"anim/drops.rfa", cache}});
        auto resource = Core::MakeRefAdopted(new FwdRealflowResource(nullptr));
        // The archive holds neither drops017.bin nor any other frame, so there is no date to
        // compare and no sequence to fall back on.
        ASSERT_TRUE(resource->Load("anim/drops017.bin", true));
        EXPECT_TRUE(resource->m_frameFiles.empty());
        ASSERT_EQ(resource->GetParticles()->GetParticleCount(), 2u);
        EXPECT_EQ(resource->GetParticles()->m_tracks[0].m_keys[0].y, 6.0f);
    }
    {
        // A sequence without its cache is read, and nothing is written.
        MountedArchive archive(m_folder / "frames.zip", {{"anim/drops000.bin", ComposeBin({{1, 2, 3, 1}})},
                                                         {"anim/drops001.bin", ComposeBin({{2, 2, 3, 1}})}});
        auto resource = Core::MakeRefAdopted(new FwdRealflowResource(nullptr));
        ASSERT_TRUE(resource->Load("anim/drops000.bin", false));
        EXPECT_EQ(resource->m_frameFiles.size(), 2u);
        // Particle 1 has one key from each of the two frames.
        EXPECT_EQ(resource->GetParticles()->m_tracks[0].m_keys.size(), 2u);
    }
    // The path is relative, so a cache written by this load would have ended up under the working
    // directory. Both the file and its folder are checked.
    EXPECT_FALSE(std::filesystem::exists("anim/drops.rfa"));
    EXPECT_FALSE(std::filesystem::exists("anim"));
    {
        // Without the cache or frame 000 a compiled project has nothing.
        MountedArchive archive(m_folder / "empty.zip", {{"anim/other.bin", ComposeBin({{1, 2, 3, 1}})}});
        auto resource = Core::MakeRefAdopted(new FwdRealflowResource(nullptr));
        // Here the archive has neither anim/drops.rfa nor anim/drops000.bin, so both ways of
        // loading fail.
        EXPECT_FALSE(resource->Load("anim/drops000.bin", false));
    }
}

TEST_F(RealflowResourceTest, APushedSearchPathTrustsAStaleCache)
{
    WriteSequence(2);
    const std::string chosen = m_folder / "drops001.bin";
    m_folder.Write("drops.rfa", ComposeCache({{{5, 6, 7, 0, 1}}}, 1));
    // An hour behind the chosen frame, this cache would be rebuilt in the ordinary case, as the
    // earlier test shows.
    Age(m_folder / "drops.rfa", 3600);
    Core::BaseFileStream::PushSearchPath(m_folder.Path());
    auto resource = Core::MakeRefAdopted(new FwdRealflowResource(nullptr));
    const bool loaded = resource->Load(chosen, false);
    // The result is kept and the path popped before the assertion, because a failing ASSERT leaves
    // the test at once and would leave the search path in place for later tests.
    Core::BaseFileStream::PopSearchPath();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(resource->m_frameFiles.empty());
    // One particle is what the cache holds; the sequence would have given two.
    EXPECT_EQ(resource->GetParticles()->GetParticleCount(), 1u);
}

// A file dialog that also shows the Realflow options: each answer is OK
// with a box state, or Cancel.
class OptionsDialog : public FXBase::ScriptedFileDialog, public RealflowOptionsProvider
{
public:
    // Logs the request with the box state as it came in, then plays the next answer. An empty list
    // or an answer without a value means Cancel: it returns false and leaves the box state alone.
    bool EditRealflowOptions(int32_t dialogResource, int32_t checkBox, bool& checked) override
    {
        m_shown.push_back({dialogResource, checkBox, checked});
        // The second test asks whether the optional holds a value, not what the value is. An
        // answer of false is therefore OK with the box cleared, not Cancel.
        if (m_answers.empty() || !m_answers.front())
        {
            // A Cancel taken from the list is used up like any other answer, while an empty list
            // has nothing to erase.
            if (!m_answers.empty())
                m_answers.erase(m_answers.begin());
            return false;
        }
        checked = *m_answers.front();
        m_answers.erase(m_answers.begin());
        return true;
    }

    struct Shown
    {
        int32_t dialogResource;
        int32_t checkBox;
        // The state the box was opened with, before the answer changed it.
        bool checked;
    };
    // Played from the front, one for each time the options are shown.
    std::vector<std::optional<bool>> m_answers;
    std::vector<Shown> m_shown;
};

TEST_F(RealflowResourceTest, TheOptionsDialogStartsFromTheLastChoiceAndCancelKeepsIt)
{
    FXBase::Document document;
    FXBase::Document::SetCurrent(&document);
    LoadRealflowData importer;
    FXBase::Property* optimisation = importer.FindProperty("", "Spline Optimisation Enabled");
    ASSERT_NE(optimisation, nullptr);
    OptionsDialog dialog;
    // The steps share one importer and must run in this order, as each one's shown state is the
    // value the step before left stored. Clearing the box stores "0", so the next dialog opens
    // unchecked, and Cancel then keeps "0".
    const struct
    {
        const char* what;
        std::optional<bool> answer;
        bool shownChecked;
        const char* stored;
    } steps[] = {
        {"OK with the box cleared", false, true, "0"},
        {"Cancel keeps the last choice", std::nullopt, false, "0"},
        {"OK with the box checked", true, false, "1"},
        {"Cancel again", std::nullopt, true, "1"},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        dialog.AddAnswer(m_folder / "drops000.bin");
        dialog.m_answers = {step.answer};
        // Browse succeeds even on the steps where the options are cancelled: the chosen file
        // stands, and only the option keeps its old value.
        ASSERT_TRUE(importer.Browse(&dialog, nullptr, 0));
        ASSERT_FALSE(dialog.m_shown.empty());
        EXPECT_EQ(dialog.m_shown.back().dialogResource, 103);
        EXPECT_EQ(dialog.m_shown.back().checkBox, 1010);
        EXPECT_EQ(dialog.m_shown.back().checked, step.shownChecked);
        EXPECT_EQ(optimisation->GetValueString(), step.stored);
    }
    EXPECT_EQ(importer.GetFilename(), m_folder / "drops000.bin");

    // A cancelled file dialog shows no options and changes nothing.
    const size_t shown = dialog.m_shown.size();
    // The scripted file answers are used up by now, so this call acts as a cancelled file dialog.
    EXPECT_FALSE(importer.Browse(&dialog, nullptr, 0));
    EXPECT_EQ(dialog.m_shown.size(), shown);
    EXPECT_EQ(optimisation->GetValueString(), "1");

    // A dialog without the options keeps the value: the player's case.
    FXBase::ScriptedFileDialog plain;
    // Set to "0" because the default is "1": a Browse that reset the option would be noticed.
    optimisation->SetValueString("0");
    plain.AddAnswer(m_folder / "drops000.bin");
    ASSERT_TRUE(importer.Browse(&plain, nullptr, 0));
    EXPECT_EQ(optimisation->GetValueString(), "0");
    FXBase::Document::SetCurrent(nullptr);
}

TEST_F(RealflowResourceTest, TheChosenOptimisationDecidesHowTheTracksAreBuilt)
{
    FXBase::Document document;
    FXBase::Document::SetCurrent(&document);
    // One particle moving in a straight line: thinned, it keeps few keys.
    for (int f = 0; f < 20; ++f)
    {
        char name[32];
        std::snprintf(name, sizeof name, "line%03d.bin", f);
        m_folder.Write(name, ComposeBin({{float(f), 0.0f, 0.0f, 1}}));
    }
    const struct
    {
        bool optimise;
        bool thinned;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.optimise);
        // Both passes use the same cache name, so a cache left by the optimised pass would be
        // loaded in the second one and hide its own setting. On the first pass there is no file,
        // which remove accepts without an error.
        std::filesystem::remove(m_folder / "line.rfa");
        // A new importer for each pass, so that the option chosen in one does not carry over to
        // the next.
        LoadRealflowData importer;
        OptionsDialog dialog;
        dialog.AddAnswer(m_folder / "line000.bin");
        dialog.m_answers = {c.optimise};
        ASSERT_TRUE(importer.Browse(&dialog, nullptr, 0));
        Core::Ref<FXBase::Resource> out;
        ASSERT_TRUE(importer.Import(out));
        auto* resource = dynamic_cast<FwdRealflowResource*>(out.Get());
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(resource->GetCategory(), 7);
        const size_t keys = resource->GetParticles()->m_tracks[0].m_keys.size();
        // Twenty frames give twenty keys when nothing is thinned. A straight line needs fewer, so
        // the optimised pass must end up below 20; the exact number is left open.
        EXPECT_EQ(keys < 20u, c.thinned) << keys;
        std::vector<std::string> dependencies;
        importer.GetDependencies(dependencies);
        // As with GetFiles, the dependency is the cache and not the twenty frames.
        EXPECT_EQ(dependencies, std::vector<std::string>{m_folder / "line.rfa"});
    }
    FXBase::Document::SetCurrent(nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX
