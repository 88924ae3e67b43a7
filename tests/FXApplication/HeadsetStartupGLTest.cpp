// The headset start-up on the engine's own device, on a machine with no
// headset runtime: the device and window open, the headset does not, and
// the failure is the one of the kind asked for.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Zip/ZipUtils.h"
#include "FXApplication/ApplicationTestSupport.h"
#include "FXApplication/CommandLine.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXApplication {
namespace {

using Testing::TestApplication;

// Writes a one-scene project into a temporary archive, then starts a fresh application on it for
// each of the three headset kinds. Every start must fail with exactly the message of its kind, yet
// leave the render device and output window up with no headset attached.
TEST(HeadsetStartupGLTest, WithoutAHeadsetEachKindReportsItsRuntime)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::string script = "<Halvenmark version=\"1\" isCompiledProject=\"0\" build=\"\">\n"
                               "<Settings><ShowSetup value=\"0\"/><NetworkEnabled value=\"0\" port=\"0\"/>"
                               "</Settings>\n<Scene name=\"One\" progress=\"0\" id=\"1\"></Scene></Halvenmark>\n";
    const std::string path = folder / "show.zip";
    {
        // The handle is released at the end of this scope, before any application opens the
        // archive by its path.
        std::unique_ptr<Core::ZipUtils::ZipFile> archive;
        ASSERT_TRUE(Core::ZipUtils::OpenZipFileForWriting(path, &archive, false));
        ASSERT_TRUE(Core::ZipUtils::AddFileFromMemory(archive.get(), script.data(), script.size(), "Halvenmark.script"));
    }
    const std::pair<int32_t, const char*> cases[] = {
        {Application::kHeadsetOculus, Application::kErrorOculusRuntime},
        {Application::kHeadsetOpenVR, Application::kErrorOpenVRRuntime},
        {Application::kHeadsetEither, Application::kErrorHeadsetRuntime},
    };
    for (const auto& [kind, error] : cases)
    {
        SCOPED_TRACE(error);
        // A new application per case starts with an empty error list and without the previous
        // case's device.
        TestApplication app;
        app.m_factories = TestApplication::Factories::kRealFactories;
        app.m_realWindows = true;
        ASSERT_TRUE(app.Init(CommandLine("player +document " + path + " +windowed 1 +width 64 +height 64")));
        ASSERT_TRUE(app.OpenProject());
        EXPECT_FALSE(app.CreateRenderDeviceVR(kind));
        // Comparing the whole list also catches a second message reported after the expected one.
        EXPECT_EQ(app.m_errors, std::vector<std::string>{error});
        // This has to stop the test on null, because the next check calls through the pointer.
        ASSERT_NE(app.GetRenderDevice(), nullptr);
        EXPECT_EQ(app.GetRenderDevice()->GetHMD(), nullptr);
        EXPECT_NE(app.GetOutputWindow(), nullptr);
    }
}

} // namespace
} // namespace Halvenmark::FXApplication
