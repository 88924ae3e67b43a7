/*
 * Takes an application from its command line to its exit code. RunPlayer runs the start-up steps
 * in a fixed order, stops at the first that fails, and enters the main loop only with a document
 * loaded; a request for help ends the run early with the usage text.
 */
#include "FXApplication/PlayerEntry.h"

#include <cstdio>

#include "Core/System/StringUtils.h"
#include "FXApplication/Application.h"
#include "FXApplication/CommandLine.h"

namespace Halvenmark::FXApplication {

// The defaults quoted in this text are written by hand, so a change to those in LaunchSettings,
// such as 640 x 480 or vsync on, has to be repeated here.
std::string GetUsageText(const std::string& program)
{
    const std::string name = program.empty() ? "quilm-player" : program;
    return "Usage: " + name +
           " [+option value]...\n"
           "\n"
           "Plays a project archive: the one appended to this program, or the one\n"
           "named with +document.\n"
           "\n"
           "  +document FILE           the project archive (a zip file) to play\n"
           "  +windowed 0|1            in a window (1) or fullscreen (0, the default)\n"
           "  +width N  +height N      window and output size (640 x 480)\n"
           "  +vsync 0|1               wait for the display's refresh (1, the default)\n"
           "  +looping 0|1             start the scene again at its end\n"
           "  +scene N                 start with scene N, counted from 0\n"
           "  +nosetup 1               skip the setup dialog\n"
           "  +password TEXT           the archive's password; +nopassword for none\n"
           "  +logfile FILE            append every log line to FILE\n"
           "  +automatedtesting N DIR  write frame N into DIR as a PNG, then exit\n"
           "  +debug 0|1               measure the GPU's frame rate every frame\n"
           "  +gpu NAME                the graphics adapter to use\n"
           "  +fixedviewport 0|1, +fixedviewportwidth N, +fixedviewportheight N\n"
           "                           draw into the top-left part of the output only\n"
           "  +deleteSource 0|1        delete the archive named by +document at the end\n"
           "  +exposecoloursascolours 0|1, +directshowdevice N, +monitor N,\n"
           "  +artnetoffset N, +artnetchangeoffset N, +artnetoffsetlist N...,\n"
           "  +ncamserver ADDRESS, +ncamport N\n"
           "\n"
           "Option names are not case-sensitive. While playing: Escape or Ctrl+Q quits,\n"
           "Alt+Enter toggles fullscreen, Ctrl+C in the terminal ends the run.\n"
           "\n"
           "Exit codes: 0 after a quit or at the end of a show, 1 when\n"
           "+automatedtesting could not write its frame, 255 when start-up failed.\n";
}

int32_t RunPlayer(Application& application, const CommandLine& commandLine,
                  const std::function<void(Application&)>& beforeRun)
{
    if (!application.Init(commandLine))
        return kStartupFailedExitCode;
    // Asked after Init, which receives the command line, and before the project is opened, so the
    // help appears even when there is no archive to play.
    if (application.IsHelpRequested())
    {
        const std::string usage = GetUsageText(Core::GetFilenameFromPath(application.GetProgramPath()));
        std::fputs(usage.c_str(), stdout);
        // Pushes the text out of the buffer before the exit code is returned.
        std::fflush(stdout);
        return kHelpExitCode;
    }
    // Evaluated left to right, so each step runs only after the one before it succeeded.
    // LoadDocument reports failure as 0.
    if (!application.OpenProject() || !application.CreateRenderDevice() || application.LoadDocument() == 0)
        return kStartupFailedExitCode;
    // Calling an empty std::function would throw, hence the test. The hook sees the application
    // with its device and document ready, just before the main loop.
    if (beforeRun)
        beforeRun(application);
    return application.Run();
}

} // namespace Halvenmark::FXApplication
