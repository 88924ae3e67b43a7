// The global functions of scripts for files, playback, the display and
// JSON, called from scripts through the real host.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXApplication/ApplicationTestSupport.h"
#include "FXApplication/DocumentPlayer.h"
#include "FXApplication/FakeClockRates.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/PlayTestSupport.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/TempFolder.h"
#include "V8/ScriptRunner.h"

namespace Halvenmark::V8 {
namespace {

using Testing::ScriptRunner;

// Runs small script expressions through ScriptRunner and compares the text of each result with an
// expected string, so undefined, numbers and arrays are all checked in their printed form. File
// queries work in a temporary data home, playback calls act on a real DocumentPlayer with a fake
// clock and render device, and the JSON tests need only a runner. Most tests list expression and
// result pairs and hand them to one shared helper. Where a script has side effects, the test reads
// the document, the player or the recorded events directly. Globals set by a Run call stay visible
// to later evaluations on the same runner.
struct Case
{
    const char* expression;
    const char* expected;
};

// Taking the array by reference lets the compiler deduce Count, so a table can grow without a
// separate length. A mismatch does not stop the loop, and the expression is printed to show which
// row failed.
template <size_t Count>
void ExpectEvaluations(ScriptRunner& runner, const Case (&cases)[Count])
{
    for (const Case& c : cases)
        EXPECT_EQ(runner.Evaluate(c.expression), c.expected) << c.expression;
}

// A data home of the test's own, so that the script folder is
// <temp>/quilm/scripts/.
class ScriptFileFunctionsTest : public ::testing::Test
{
protected:
    std::string ScriptFolder() const { return m_home / "quilm/scripts"; }
    std::string Write(const std::string& relative, const std::string& contents)
    {
        // Also creates the script folder and any parents as a side effect, so a test that needs
        // the folder to be absent at first must not call this.
        return m_home.Write("quilm/scripts/" + relative, contents);
    }

    TestSupport::TempFolder m_home;
    // Declaration order matters here: the initialiser reads m_home, and m_runner below is built
    // with the variable already set. Destruction runs backwards, so the runner goes first, then
    // the variable is restored, then the home folder is deleted.
    TestSupport::ScopedEnvironment m_dataHome{"XDG_DATA_HOME", m_home.Path()};
    // A second folder outside the data home, used as the target of links that lead out of the
    // script folder.
    TestSupport::TempFolder m_outside;
    ScriptRunner m_runner;
};

TEST_F(ScriptFileFunctionsTest, QueriesAnswerForFilesAndFoldersInsideTheScriptFolder)
{
    const std::string file = Write("data/a.txt", "a");
    // The first entry is the access time and the second the modification time. They differ so that
    // the expected 1700000123 can only come from the modification time.
    const timespec times[2] = {{1700000000, 0}, {1700000123, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    std::filesystem::create_directories(ScriptFolder() + "/empty");

    // Backslashes are unescaped twice, once by C++ and once by the script: four here reach the
    // function as one, so the second 'data...a.txt' row asks for data\a.txt and shows that a
    // backslash works as a separator.
    const Case cases[] = {
        {"FileOrDirectoryExists()", "false"},
        {"FileOrDirectoryExists('data/a.txt')", "true"},
        {"FileOrDirectoryExists('data\\\\a.txt')", "true"},
        {"FileOrDirectoryExists('./data')", "true"},
        {"FileOrDirectoryExists('data/b.txt')", "false"},
        {"FileOrDirectoryExists('')", "false"},
        {"GetFileModifiedDate('data/a.txt')", "1700000123"},
        {"GetFileModifiedDate('data/b.txt')", "undefined"},
        {"GetFileModifiedDate()", "undefined"},
    };
    ExpectEvaluations(m_runner, cases);
}

TEST_F(ScriptFileFunctionsTest, ListingsRunTheFolderTextTogetherWithEachName)
{
    Write("data/a.txt", "a");
    Write("data/b.png", "b");
    std::filesystem::create_directories(ScriptFolder() + "/data/sub");
    std::filesystem::create_directories(ScriptFolder() + "/empty");
    // The folder text is put in front of each name unchanged: 'data/' gives data/a.txt, while
    // 'data' gives dataa.txt. The pattern *.* also counts sub, which has no dot, hence 3. A
    // listing with no matches is undefined rather than an empty array. The unfiltered listing is
    // sorted in the script so that the test does not depend on the order of the entries.
    const Case cases[] = {
        {"GetDirectoryFileList('data/', '*.txt')", "data/a.txt"},
        {"GetDirectoryFileList('data', '*.txt')", "dataa.txt"},
        {"GetDirectoryFileList('data/', 's*')", "data/sub"},
        {"GetDirectoryFileList('data/').sort()", "data/a.txt,data/b.png,data/sub"},
        {"GetDirectoryFileList('data/', '*.*').length", "3"},
        {"GetDirectoryFileList('empty/')", "undefined"},
        {"GetDirectoryFileList('missing/')", "undefined"},
        {"GetDirectoryFileList('data/', '*.jpg')", "undefined"},
        {"GetDirectoryFileList()", "undefined"},
        {"GetDirectoryFileList('', 'd*')", "data"},
    };
    ExpectEvaluations(m_runner, cases);
}

TEST_F(ScriptFileFunctionsTest, AbsolutePathsAndParentComponentsAreRefusedWithALine)
{
    Write("x", "inside");
    // The last two existence rows reach the function as \etc and C:\x, so a leading backslash and
    // a drive letter count as absolute too.
    const struct
    {
        const char* expression;
        const char* result;
    } kCases[] = {
        {"FileOrDirectoryExists('/etc')", "false"},
        {"FileOrDirectoryExists('../x')", "false"},
        {"FileOrDirectoryExists('data/../x')", "false"},
        {"FileOrDirectoryExists('\\\\etc')", "false"},
        {"FileOrDirectoryExists('C:\\\\x')", "false"},
        {"GetFileModifiedDate('/etc/passwd')", "undefined"},
        {"GetDirectoryFileList('/etc/')", "undefined"},
        {"GetDirectoryFileList('../')", "undefined"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.expression);
        // Run is used because both lines matter: the refusal comes first, then the logged result.
        // The result alone would not tell a refused path from one that simply does not exist, as
        // both give false or undefined.
        const std::vector<std::string> lines = m_runner.Run(std::string("Log(String(") + c.expression + "));");
        // Stops this test before the indexing below if either line is absent.
        ASSERT_EQ(lines.size(), 2u);
        // Searching backwards from position 0 can only match at the start, so this checks a
        // prefix.
        EXPECT_EQ(lines[0].rfind("refused the ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(ScriptFolder()), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], c.result);
    }
}

TEST_F(ScriptFileFunctionsTest, LinksInsideTheFolderAreNotFollowed)
{
    m_outside.Write("secret/key.txt", "secret");
    // Has to come before the links: it creates the script folder and real, and making a link does
    // not create its parent folders.
    Write("real/a.txt", "a");
    std::filesystem::create_directory_symlink(m_outside / "secret", ScriptFolder() + "/out");
    std::filesystem::create_symlink(m_outside / "secret/key.txt", ScriptFolder() + "/real/key.txt");
    const Case cases[] = {
        {"FileOrDirectoryExists('out/key.txt')", "false"},
        {"FileOrDirectoryExists('out')", "false"},
        {"FileOrDirectoryExists('real/key.txt')", "false"},
        {"GetDirectoryFileList('out/')", "undefined"},
        {"GetDirectoryFileList('real/')", "real/a.txt"},
    };
    ExpectEvaluations(m_runner, cases);
}

TEST_F(ScriptFileFunctionsTest, TheScriptFolderIsMadeOnFirstUseForTheUserAlone)
{
    // The runner already exists at this point, so this also shows that building it does not create
    // the folder.
    ASSERT_FALSE(std::filesystem::exists(ScriptFolder()));
    // The answer is false, yet asking is enough to create the folder.
    EXPECT_EQ(m_runner.Evaluate("FileOrDirectoryExists('a')"), "false");
    struct stat info = {};
    ASSERT_EQ(stat(ScriptFolder().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask drops the file type bits and keeps the permissions: 0700 is full access for the
    // owner and none for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// ---- Playback and the display ----------------------------------------------------

// A node of the first scene that counts the state events it receives.
class StateRecorder : public FXBase::Testing::TestEffect
{
public:
    StateRecorder() { AddSegment(0, 100000); }
    void HandleEvent(FXBase::Event* event) override
    {
        // The type is checked before the cast because only state events carry m_state.
        if (event->GetType() == FXBase::Event::kState)
            m_states.push_back(static_cast<FXBase::StateEvent*>(event)->m_state);
        TestEffect::HandleEvent(event);
    }
    std::vector<int32_t> m_states;
};

// Builds a player showing one scene with one layer and one StateRecorder node. Document, device
// and recorder are kept as raw pointers for inspection; the document pointer is valid only while
// the player holds that document.
class ScriptPlaybackFunctionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_app.SetClock(m_clock);
        m_app.AdoptRenderDevice(m_device = new FXApplication::Testing::FakeRenderDevice());
        m_player = std::make_unique<FXApplication::DocumentPlayer>(1, &m_app);
        auto document = std::make_unique<FXBase::Document>();
        ASSERT_TRUE(document->Initialise());
        auto* scene = new FXBase::Scene();
        document->AddScene(scene);
        // Drops the creating reference once the document has the scene. The pointer is still used
        // below, relying on the document to keep the scene alive.
        scene->Release();
        FXBase::Layer* layer = FXBase::Testing::AddLayer(*scene, "Layer", 0, 1000);
        auto node = Core::MakeRefAdopted(new StateRecorder());
        node->GenerateNewGuid();
        layer->AddNode(node.Get());
        m_recorder = node.Get();
        // Taken before the move, which leaves the local unique_ptr empty.
        m_document = document.get();
        m_player->SetDocument(std::move(document));
        ASSERT_TRUE(m_player->SelectScene(0));
        m_player->GetClock().Start(true);
    }
    // Without this, m_runner, declared last, would be destroyed before the player. The reset ends
    // the player and its document while runner, application and clock still exist.
    void TearDown() override { m_player.reset(); }

    TestSupport::FakePerformanceClock m_clock{FXApplication::Testing::kWholeFrameTicksPerSecond};
    FXApplication::Testing::TestApplication m_app;
    FXApplication::Testing::FakeRenderDevice* m_device = nullptr;
    std::unique_ptr<FXApplication::DocumentPlayer> m_player;
    FXBase::Document* m_document = nullptr;
    StateRecorder* m_recorder = nullptr;
    ScriptRunner m_runner;
};

TEST_F(ScriptPlaybackFunctionsTest, JumpsAreWholeHundredthsOfTheFloatAndNaNJumpsNowhere)
{
    // Fractions are cut toward zero: 1.239 gives 123.9 and then 123, and -0.019 gives -1.9 and
    // then -1, not -2. Values too large for 32 bits stop at the nearest limit. The string 'ten'
    // converts to NaN and so requests nothing.
    const struct
    {
        const char* seconds;
        bool jumps;
        int32_t target;
    } kCases[] = {
        {"1.239", true, 123},      {"-0.019", true, -1},      {"NaN", false, 0},       {"'ten'", false, 0},
        {"1e12", true, INT32_MAX}, {"-1e12", true, INT32_MIN}, {"Infinity", true, INT32_MAX},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.seconds);
        // The request lives in the document, so it is cleared for each row; the NaN row expects a
        // time of 0 although the row before it asked for -1.
        m_document->ClearJumpRequest();
        EXPECT_EQ(m_runner.Evaluate(std::string("JumpGlobalTime(") + c.seconds + ")"), "undefined");
        EXPECT_EQ(m_document->IsJumpRequested(), c.jumps);
        EXPECT_EQ(m_document->GetJumpTime(), c.target);
    }
    m_document->ClearJumpRequest();
    m_runner.Evaluate("JumpGlobalTime()");
    EXPECT_FALSE(m_document->IsJumpRequested());

    // The player carries the jump out after its frame.
    m_runner.Evaluate("JumpGlobalTime(2.5)");
    ASSERT_TRUE(m_player->RenderFrame());
    EXPECT_FALSE(m_document->IsJumpRequested());
    // The player counts time in hundredths.
    EXPECT_DOUBLE_EQ(m_player->GetTime(), 250.0);
}

TEST_F(ScriptPlaybackFunctionsTest, PausingAnnouncesTheChangeOnceAndExitEndsThePlayer)
{
    // Discards events recorded while the player was being set up, so that the comparison below
    // sees only those caused by the script.
    m_recorder->m_states.clear();
    m_runner.Evaluate("SetPausePlayback(true)");
    // 1 counts as true and the playback is already paused, so no second event may follow. The call
    // without an argument changes nothing either.
    m_runner.Evaluate("SetPausePlayback(1)");
    m_runner.Evaluate("SetPausePlayback()");
    EXPECT_TRUE(m_document->IsPlaybackPaused());
    EXPECT_EQ(m_recorder->m_states, std::vector<int32_t>{FXBase::StateEvent::kPaused});
    m_runner.Evaluate("SetPausePlayback(false)");
    EXPECT_FALSE(m_document->IsPlaybackPaused());
    EXPECT_EQ(m_recorder->m_states.back(), FXBase::StateEvent::kPlayingStarted);

    ASSERT_TRUE(m_player->RenderFrame());
    EXPECT_FALSE(m_player->IsDone());
    EXPECT_EQ(m_runner.Evaluate("RequestExit()"), "undefined");
    // The frame after the request still succeeds; the player reports that it is done once that
    // frame has run.
    ASSERT_TRUE(m_player->RenderFrame());
    EXPECT_TRUE(m_player->IsDone());
}

TEST_F(ScriptPlaybackFunctionsTest, TheDisplayAnswersTheDevicesViewportAndAdapter)
{
    Core::RenderDeviceSettings settings;
    settings.m_width = 640;
    settings.m_height = 360;
    ASSERT_TRUE(m_device->Open(settings, {}));
    m_device->SetViewport(0, 0, 640, 360);
    m_device->m_adapterName = "Software Rasteriser";
    const Case cases[] = {
        {"JSON.stringify(GetViewportSize())", "[640,360]"},
        {"GetGPUName()", "Software Rasteriser"},
    };
    ExpectEvaluations(m_runner, cases);
}

TEST(ScriptDisplayFunctionsTest, WithoutARenderDeviceBothDisplayFunctionsAnswerUndefined)
{
    // The undefined answers mean something only when no device is registered, so a device left
    // over from another test stops this one here.
    ASSERT_EQ(Core::BaseRenderDevice::GetInstance(), nullptr);
    ScriptRunner runner;
    const Case cases[] = {
        {"GetViewportSize()", "undefined"},
        {"GetGPUName()", "undefined"},
        // Without a document the playback functions do nothing.
        {"RequestExit()", "undefined"},
        {"JumpGlobalTime(1)", "undefined"},
        {"SetPausePlayback(true)", "undefined"},
    };
    ExpectEvaluations(runner, cases);
}

// ---- JSON -----------------------------------------------------------------------------

TEST(ScriptJsonTest, ObjectsTakeTheirMembersInByteOrderAndNullsLeaveHoles)
{
    ScriptRunner runner;
    runner.Run("var o = ParseJSON('{\"b\":1,\"a\":[1,null,2,null],\"c\":null,\"\\u00e9\":\"\\u00e9t\\u00e9\","
               "\"B\":{\"x\":true,\"y\":false,\"z\":-2.5e3}}');");
    // Keys sort by their bytes: B (0x42), a (0x61), b (0x62), then the accented letter, whose
    // UTF-8 form starts with 0xC3. In [1,null,2,null] index 1 becomes a hole and the trailing null
    // adds nothing, so the length is 3. The null member c is dropped.
    const Case cases[] = {
        {"Object.keys(o).join()", "B,a,b,\u00e9"},
        {"o.a.length", "3"},
        {"1 in o.a", "false"},
        {"o.a[0] + o.a[2]", "3"},
        {"'c' in o", "false"},
        {"o['\u00e9']", "\u00e9t\u00e9"},
        {"JSON.stringify(o.B)", "{\"x\":true,\"y\":false,\"z\":-2500}"},
        {"typeof o.b", "number"},
    };
    ExpectEvaluations(runner, cases);
}

TEST(ScriptJsonTest, AnythingButOneObjectAndTooDeepNestingGiveUndefined)
{
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "{\"a\":";
    deep += "1";
    for (int i = 0; i < 300; ++i)
        deep += "}";
    // One level here plus 255 from the loop make 256, matched by the 256 closing braces.
    std::string deepest = "{\"a\":";
    for (int i = 1; i < 256; ++i)
        deepest += "{\"a\":";
    deepest += "1" + std::string(256, '}');

    ScriptRunner runner;
    // Both texts contain only double quotes, so they fit between single quotes without escaping.
    runner.Run("var deep = '" + deep + "'; var deepest = '" + deepest + "';");
    // The deep text has 300 levels and is refused whole rather than cut short. In the last two
    // rows __proto__ shows up as an own key, and p is not found through it, so the object's real
    // prototype stays as it was.
    const Case cases[] = {
        {"ParseJSON('[1,2]')", "undefined"},
        {"ParseJSON('3')", "undefined"},
        {"ParseJSON('\"text\"')", "undefined"},
        {"ParseJSON('not json')", "undefined"},
        {"ParseJSON('{\"a\":1')", "undefined"},
        {"ParseJSON()", "undefined"},
        {"ParseJSON(deep)", "undefined"},
        // 256 levels still convert.
        {"typeof ParseJSON(deepest)", "object"},
        // A member named like the prototype is a member.
        {"Object.keys(ParseJSON('{\"__proto__\":{\"p\":1}}')).join()", "__proto__"},
        {"ParseJSON('{\"__proto__\":{\"p\":1}}').p", "undefined"},
    };
    ExpectEvaluations(runner, cases);
}

} // namespace
} // namespace Halvenmark::V8
