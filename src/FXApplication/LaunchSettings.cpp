/*
 * Collects the choices for one run in a single struct, in stages that build on each other. Parse
 * fills it from the command line; TakeProjectSettings then overwrites some of the same fields and
 * merges others, so it has to run after Parse. SelectAdapterAndDisplay turns adapter and display
 * indices into names and rectangles, and falls back on the adapter name that Parse may have
 * stored. The archive password and the log path go to the caller's strings and are not kept here.
 */
#include "FXApplication/LaunchSettings.h"

#include <cstdlib>

#include "Core/System/StringUtils.h"
#include "D3D11/RenderAdapterInfo.h"
#include "FXApplication/CommandLine.h"
#include "FXBase/Document/Settings.h"

namespace Halvenmark::FXApplication {

namespace {

// Reads the value after option `i`; false when there is none.
bool TakeValue(const CommandLine& commandLine, int& i, const char*& value)
{
    if (i + 1 >= commandLine.GetCount())
        return false;
    // Leaves the index on the value, so the caller's loop steps on to the next option. Whatever
    // follows counts as the value, even another option: in "+windowed +vsync 1" the text "+vsync"
    // is read as 0 for +windowed, and the "1" is then skipped as unknown.
    value = commandLine.Get(++i);
    return true;
}

bool IsOption(const char* argument, const char* name)
{
    return Core::CompareNoCase(argument, name) == 0;
}

// The ways people ask a command-line program what it takes.
bool IsHelpRequest(const char* argument)
{
    for (const char* name : {"--help", "-help", "-h", "+help", "/?", "-?"})
        if (IsOption(argument, name))
            return true;
    return false;
}

} // namespace

bool LaunchSettings::Parse(const CommandLine& commandLine, std::string& archivePassword, std::string& logFilePath)
{
    // Only the two reports on the parse itself start afresh; the other fields keep their defaults
    // or earlier values unless an option names them.
    m_optionWithoutValue.clear();
    m_helpRequested = false;
    // Records the option and yields false, so each branch below can stop the parse with one
    // return.
    auto withoutValue = [this](const char* option) {
        m_optionWithoutValue = option;
        return false;
    };
    struct NumberOption
    {
        const char* name;
        int32_t* target;
    };
    struct FlagOption
    {
        const char* name;
        bool* target;
    };
    // In the order names are compared; the first equal name decides.
    const FlagOption flags[] = {{"+windowed", &m_windowed},          {"+vsync", &m_vsync},
                                {"+looping", &m_looping},            {"+deleteSource", &m_deleteSource},
                                {"+debug", &m_debug}};
    const NumberOption numbers[] = {{"+scene", &m_sceneIndex},
                                    {"+width", &m_width},
                                    {"+height", &m_height},
                                    {"+fixedviewportwidth", &m_fixedViewportWidth},
                                    {"+fixedviewportheight", &m_fixedViewportHeight},
                                    {"+artnetoffset", &m_artnetOffset},
                                    {"+artnetchangeoffset", &m_artnetChangeOffset},
                                    {"+ncamport", &m_ncamPort},
                                    {"+directshowdevice", &m_captureDevice}};

    // Options take effect in the order written, so a later +width replaces an earlier one, and
    // +nopassword clears just the password given before it.
    for (int i = 1; i < commandLine.GetCount(); ++i)
    {
        const char* argument = commandLine.Get(i);
        const char* value = nullptr;
        bool matched = false;
        for (const FlagOption& flag : flags)
        {
            if (!IsOption(argument, flag.name))
                continue;
            // TakeValue moves the index but not `argument`, which therefore still names the option
            // when the missing value is reported.
            if (!TakeValue(commandLine, i, value))
                return withoutValue(argument);
            *flag.target = std::atoi(value) != 0;
            matched = true;
            break;
        }
        // The break above leaves just the table loop; this check keeps a handled option from being
        // compared with the names that follow.
        if (matched)
            continue;
        for (const NumberOption& number : numbers)
        {
            if (!IsOption(argument, number.name))
                continue;
            // Text that does not begin with a number reads as 0, and no range is checked here, so
            // users of these fields have to cope with zero and negative values.
            if (!TakeValue(commandLine, i, value))
                return withoutValue(argument);
            *number.target = std::atoi(value);
            matched = true;
            break;
        }
        if (matched)
            continue;

        if (IsOption(argument, "+document") || IsOption(argument, "+gpu") || IsOption(argument, "+password") ||
            IsOption(argument, "+logfile") || IsOption(argument, "+ncamserver") || IsOption(argument, "+monitor"))
        {
            // One fetch serves all the options of this group; the names are compared again below
            // to pick the destination.
            if (!TakeValue(commandLine, i, value))
                return withoutValue(argument);
            if (IsOption(argument, "+document"))
                m_archivePath = value;
            else if (IsOption(argument, "+gpu"))
                m_adapterName = value;
            else if (IsOption(argument, "+password"))
                archivePassword = value;
            else if (IsOption(argument, "+logfile"))
                logFilePath = value;
            else if (IsOption(argument, "+ncamserver"))
                m_ncamServer = value;
        }
        else if (IsOption(argument, "+nosetup"))
        {
            if (!TakeValue(commandLine, i, value))
                return withoutValue(argument);
            // Only exactly 1 turns the dialog off for good; any other value
            // leaves it to the project.
            if (std::atoi(value) == 1)
                m_showSetup = false;
        }
        else if (IsOption(argument, "+fixedviewport"))
        {
            if (!TakeValue(commandLine, i, value))
                return withoutValue(argument);
            m_fixedViewport = std::atoi(value) != 0;
        }
        else if (IsOption(argument, "+nopassword"))
            archivePassword.clear();
        else if (IsOption(argument, "+exposecoloursascolours"))
        {
            if (!TakeValue(commandLine, i, value))
                return withoutValue(argument);
            m_exposeColoursAsColours = std::atoi(value) != 0;
        }
        else if (IsOption(argument, "+artnetoffsetlist"))
        {
            // Every following argument up to the next option; values past the
            // list's room are dropped.
            while (i + 1 < commandLine.GetCount() && commandLine.Get(i + 1)[0] != '+')
            {
                // The list ends only at an argument starting with '+', so negative offsets are
                // accepted. Dropped values are still consumed, and a second list in the same
                // command line continues after the entries of the first.
                const int32_t offset = std::atoi(commandLine.Get(++i));
                if (m_artnetOffsetCount < kMaxArtnetOffsets)
                    m_artnetOffsetList[m_artnetOffsetCount++] = offset;
            }
        }
        else if (IsOption(argument, "+automatedtesting"))
        {
            const char* frame = nullptr;
            // The frame number comes first and the folder second. Both are fetched before a field
            // changes, so "+automatedtesting 30" without a folder stops the parse with automated
            // testing still off.
            if (!TakeValue(commandLine, i, frame) || !TakeValue(commandLine, i, value))
                return withoutValue(argument);
            m_automatedTesting = true;
            m_captureFrame = std::atoi(frame);
            m_captureFolder = value;
        }
        else if (IsHelpRequest(argument))
            m_helpRequested = true;
    }
    return true;
}

void LaunchSettings::TakeProjectSettings(const FXBase::Settings& settings, bool setupForcedOff)
{
    m_windowTitle = settings.m_title;
    m_aspectMode = settings.m_widescreenMode;
    m_allowPerformanceSettings = settings.m_allowPerformanceSettings;
    m_allowAA = settings.m_allowAA;
    m_webcamEnabled = settings.m_webcamEnabled;
    m_captureDevice = settings.m_webcamEnabled ? 0 : -1;
    m_anaglyph = settings.m_analglyph3dEnabled;
    m_depthSensors = settings.m_kinect.m_enabled || settings.m_kinect2.m_enabled || settings.m_realSense.m_enabled;
    // The project's choice counts only while the dialog is still on, so a false left by +nosetup 1
    // cannot be turned back to true. When the setup is forced off, the field keeps the value it
    // had.
    if (m_showSetup && !setupForcedOff)
        m_showSetup = settings.m_showSetup;
    // The project can switch looping on but not off: an end behaviour of 1 wins even over +looping
    // 0, and any other value leaves the command line's choice in place.
    if (settings.m_endBehavior == 1)
        m_looping = true;
}

void LaunchSettings::SelectAdapterAndDisplay(const Core::Array<Core::RenderAdapterInfo>& adapters,
                                             int32_t adapterIndex, int32_t displayIndex)
{
    // Without adapters the earlier name, display and rectangles all stay as they were.
    if (adapters.GetCount() == 0)
        return;
    if (adapterIndex < 0)
    {
        // The first adapter stands in until a name matches, so this branch ends with a valid
        // index.
        adapterIndex = 0;
        for (int32_t i = 0; i < adapters.GetCount(); ++i)
            if (adapters[i].name == m_adapterName)
                adapterIndex = i;
    }
    else if (m_autodetectAdapter || adapterIndex >= adapters.GetCount())
        m_adapterName.clear();
    else
        m_adapterName = adapters[adapterIndex].name;
    // Only an index passed in by the caller can still be out of range here; its adapter name has
    // been cleared above, and the display fields stay untouched.
    if (adapterIndex >= adapters.GetCount())
        return;

    const Core::RenderAdapterInfo& adapter = adapters[adapterIndex];
    m_outputCount = adapter.outputs.GetCount();
    // An index outside the adapter's outputs leaves the display name and rectangle alone, while
    // the output count and the list of rectangles are still filled.
    if (displayIndex >= 0 && displayIndex < adapter.outputs.GetCount())
    {
        const Core::RenderOutputInfo& output = adapter.outputs[displayIndex];
        m_displayName = output.deviceName;
        m_displayRect = Platform::Rect{output.left, output.top, output.right, output.bottom};
    }
    // One selection per run; starting the list afresh keeps a second one
    // from listing the displays twice.
    m_displayRects.clear();
    for (const Core::RenderOutputInfo& output : adapter.outputs)
        m_displayRects.push_back(Platform::Rect{output.left, output.top, output.right, output.bottom});
}

} // namespace Halvenmark::FXApplication
