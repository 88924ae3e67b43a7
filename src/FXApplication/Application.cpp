/*
 * Takes the player from its command line to a running document. Init reads the options and sets up
 * the log, OpenProject opens the archive and reads the script with its settings,
 * CreateRenderDevice makes the device, the window, the sound and the loader, and LoadDocument
 * builds a document and its player. The steps depend on that order, since each works on what the
 * earlier ones left in the launch options, the project settings, the archive and the script text.
 * The settings are read twice, first alone to choose and open the device, then again with the
 * whole document.
 */
#include "FXApplication/Application.h"

#include <signal.h>
#include <unistd.h>

#include <climits>

#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/File/AtomicFile.h"
#include "Core/File/BaseFileStream.h"
#include "Core/File/FileUtils.h"
#include "Core/File/FileStream.h"
#include "Base/LogMessage.h"
#include "Core/File/MemStream.h"
#include "Core/System/StringUtils.h"
#include "Core/Xml/XmlDocument.h"
#include "Core/Zip/ZipUtils.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/RenderAdapterInfo.h"
#include "FXApplication/CommandLine.h"
#include "FXApplication/DocumentPlayer.h"
#include "FXApplication/NdiSettings.h"
#include "FXApplication/OutputViewport.h"
#include "FXApplication/ProjectArchiveCheck.h"
#include "FXBase/Sound/SoundDevice.h"
#include "FXApplication/SoundDeviceChoice.h"
#include "FXBase/Comms/CommsManager.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Web/WebGui.h"
#include "FXBase/Resource/FXBaseClasses.h"
#include "FwdFX/FwdFXClasses.h"
#include "Fwd/Render/ShaderCache.h"
#include "Platform/Gpu/GlProgramCache.h"
#include "Platform/Window/MessageBox.h"

#ifndef HM_ARCHIVE_PASSWORD
#define HM_ARCHIVE_PASSWORD ""
#endif

namespace Halvenmark::FXApplication {

namespace {

constexpr int32_t kSampleRate = 44100;
// The process-wide log file of +logfile.
std::string& LogFilePath()
{
    // The log handler is a static function with no Application at hand, so Init copies the path
    // here for it.
    static std::string path;
    return path;
}

// A write past the process's file-size limit (RLIMIT_FSIZE) raises SIGXFSZ,
// whose default ends the process on the spot. Ignored, the write fails with
// EFBIG instead, and the writer reports it and keeps the earlier file.
void IgnoreFileSizeSignal()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // This holds for the whole process, and the action set before is not kept.
    sigaction(SIGXFSZ, &ignore, nullptr);
}

} // namespace

Application::Application()
    : m_archivePassword(HM_ARCHIVE_PASSWORD),
      m_clock(&Core::PerformanceClock::GetDefault()),
      m_framePacer(*m_clock)
{
    // The record starts windowed with a swap interval of 1; the player opens
    // fullscreen and waits two blanks unless told otherwise.
    m_launch.m_windowed = false;
    m_launch.m_swapInterval = 2;
    // This only hands over the hooks; the services are started at the end of LoadDocument, when
    // the project's settings are known.
    ConnectNetworkServices();
}

void Application::ConnectNetworkServices()
{
    // Both listen where the operator's remote-access file says (loopback
    // without it); the project's settings only choose whether and on which
    // port.
    m_services.SetCommsHooks(Services::Hooks{
        [this](const FXBase::Settings& settings, uint16_t port) {
            m_comms = std::make_unique<FXBase::CommsManager>();
            if (m_comms->Start(port, settings.m_title))
                return true;
            // A manager that did not start is dropped at once, so the update and stop hooks find
            // either a started one or none.
            m_comms.reset();
            return false;
        },
        [this] {
            if (m_comms)
                (void)m_comms->Update();
            return int32_t(Services::kTransportNone);
        },
        [this] {
            if (m_comms)
                m_comms->Stop();
            m_comms.reset();
        }});
    m_services.SetWebHooks(Services::Hooks{
        [this](const FXBase::Settings&, uint16_t port) {
            m_webGui = std::make_unique<FXBase::WebGui>();
            if (m_webGui->Start(port))
                return true;
            m_webGui.reset();
            return false;
        },
        [this] {
            if (!m_webGui)
                return int32_t(Services::kTransportNone);
            // The update runs first, so that an action which arrives with it is returned in the
            // same call.
            m_webGui->Update();
            return m_webGui->TakeTransportAction();
        },
        [this] { m_webGui.reset(); }});
}

Application::~Application()
{
    Shutdown();
    // The cache folder is the device's setting; it goes with the device.
    if (m_renderDevice)
    {
        Fwd::ShaderCache::SetDeviceFolder("");
        D3D11::SetEmbeddedEffectStore({});
        Platform::Gpu::GlProgramCache::SetRecordFolder("");
    }
    Core::RemoveLogHandler(&LogFileHandler);
}

void Application::SetClock(const Core::PerformanceClock& clock)
{
    // Only the address is kept, so the clock must outlive the Application. The loading screen and
    // the frame pacer get the same clock, so that all of them measure one time.
    m_clock = &clock;
    m_loadingScreen.SetClock(clock);
    m_framePacer.SetClock(clock);
}

const std::string& Application::GetProgramPath() const
{
    if (m_programPath.empty())
    {
        char path[PATH_MAX + 1] = {};
        // readlink does not end the text with a NUL, so the returned length sets the string. On
        // failure the path stays empty, and the next call tries again.
        const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
        if (length > 0)
            m_programPath.assign(path, size_t(length));
    }
    return m_programPath;
}

std::string Application::GetSavedDocumentPath() const
{
    return Core::GetDirectoryFromPath(GetProgramPath()) + kSavedDocumentName;
}

void Application::ShowError(const std::string& text)
{
    Platform::ShowMessageBox(kMessageTitle, text);
}

bool Application::LogFileHandler(int, const std::string&, int, const std::string&, const std::string& text)
{
    // An empty path means that no log file was asked for. Each way out of the handler returns
    // false, whether or not the line was written.
    if (text.empty() || LogFilePath().empty())
        return false;
    Core::FileStream file;
    {
        // The file is opened and closed for every message, so a line is handed over before the
        // program goes on. An existing file is tried first, and OpenForWrite only when that fails.
        Core::DiskAccessScope disk;
        if (!file.OpenFromDisk(LogFilePath(), false) && !file.OpenForWrite(LogFilePath(), false))
            return false;
    }
    file.Seek(0, 2);
    const std::string line = text + "\r\n";
    file.Write(line.data(), line.size());
    file.Close();
    return false;
}

// ---- Step 1 ---------------------------------------------------------------------------

bool Application::ParseCommandLine(const CommandLine& commandLine)
{
    return m_launch.Parse(commandLine, m_archivePassword, m_logFilePath);
}

bool Application::Init(const CommandLine& commandLine)
{
    // This comes before anything here can write a file, the log included.
    IgnoreFileSizeSignal();
    // A missing value ends the parse; what was read before stays in force.
    const bool complete = ParseCommandLine(commandLine);
    // Help also returns true, with no archive, log or capture folder prepared, so the caller has
    // to look at the help flag before it goes on.
    if (m_launch.m_helpRequested)
        return true;
    // This must be noted before the program's own path is filled in below, since afterwards a
    // named archive and the default look alike. DescribeArchiveProblem words its message by it.
    m_archiveNamed = !m_launch.m_archivePath.empty();
    if (m_launch.m_archivePath.empty())
        m_launch.m_archivePath = GetProgramPath();
    // Switched off before the first error below can be shown, so that an unattended run does not
    // wait for someone to close a box.
    if (m_launch.m_automatedTesting)
        Platform::SetMessageBoxesEnabled(false);
    if (!m_logFilePath.empty())
    {
        LogFilePath() = m_logFilePath;
        // Removed before it is added, so that a second Init does not register the handler twice
        // and double each line.
        Core::RemoveLogHandler(&LogFileHandler);
        (void)Core::AddLogHandler(&LogFileHandler);
    }
    if (!complete)
    {
        // An unattended run that lost its capture would never end: refuse
        // it. Any other option without its value is only dropped.
        if (Core::CompareNoCase(m_launch.m_optionWithoutValue, "+automatedtesting") == 0)
        {
            ShowError(std::string(kErrorAutomatedTesting) + " " + kHintAutomatedTesting);
            return false;
        }
        ShowNotice(m_launch.m_optionWithoutValue + " has no value: it and the arguments after it are ignored.");
    }
    // An ordinary run is done here; only automated testing needs the capture folder.
    return !m_launch.m_automatedTesting || PrepareCaptureFolder();
}

bool Application::PrepareCaptureFolder()
{
    std::string folder = m_launch.m_captureFolder;
    Core::FileUtils::ToBackslashes(folder);
    // The result is not looked at, because the test below decides: a folder that was already there
    // is as good as a new one.
    if (!folder.empty())
        (void)Core::FileUtils::CreateDirectories(folder);
    // IsDirectoryOrMissing also accepts a path with nothing at it, so FileExists is needed beside
    // it. An empty folder name falls through to the error.
    if (!folder.empty() && Core::FileUtils::FileExists(folder) && Core::FileUtils::IsDirectoryOrMissing(folder))
        return true;
    ShowError(std::string(kErrorAutomatedTesting) + " The capture folder \"" + m_launch.m_captureFolder +
              "\" cannot be made.");
    return false;
}

void Application::ShowNotice(const std::string& text)
{
    HM_INFO() << text;
}

// ---- Step 2 ---------------------------------------------------------------------------

void Application::RegisterFactories(FXBase::FactoryManager* manager)
{
    // The order matters: FindRenderDeviceFactory falls back on the first factory that can create a
    // device, so the base classes are asked before the engine's.
    auto* base = new FXBase::Factory();
    FXBase::RegisterFXBaseClasses(base);
    AddFactory(manager, base);
    auto* engine = new FXBase::Factory();
    FwdFX::RegisterFwdFXClasses(engine);
    AddFactory(manager, engine);
}

void Application::AddFactory(FXBase::FactoryManager* manager, FXBase::Factory* factory)
{
    // Only a factory that the manager accepted is listed for the later search for a render device.
    if (manager->AddFactory(factory))
        m_factories.push_back(factory);
}

std::string Application::DescribeArchiveProblem(const std::string& problem) const
{
    const std::string program = Core::GetFilenameFromPath(GetProgramPath());
    const std::string hint = " Name a project archive with +document <file.zip>; " +
                             (program.empty() ? std::string("quilm-player") : program) +
                             " --help lists the options.";
    // With no archive named, the path is the program itself, so the message says that nothing is
    // appended to it and leaves out the problem found.
    if (!m_archiveNamed)
        return std::string(kErrorOpenProject) + " No project archive is appended to " + m_launch.m_archivePath +
               "." + hint;
    return std::string(kErrorOpenProject) + " " + problem + hint;
}

bool Application::OpenProject()
{
    // Looked at first, so that the operator reads which file was tried and
    // why, once, rather than the zip layer's own report.
    const std::string problem = FindArchiveProblem(m_launch.m_archivePath);
    // The archive is opened only when the check found nothing wrong. An empty problem inside this
    // branch therefore means that the opening itself failed, and the text is made up for that
    // case.
    if (!problem.empty() || !Core::ZipUtils::OpenZipFile(m_launch.m_archivePath, &m_archive))
    {
        ShowError(DescribeArchiveProblem(problem.empty() ? m_launch.m_archivePath + " does not open." : problem));
        return false;
    }
    // Set before the first entry is read, which may be the script just below.
    m_archive->SetPassword(m_archivePassword);
    m_script = std::make_unique<Core::MemStream>();
    // ReadProjectScript has shown its own error by the time it returns false.
    if (!ReadProjectScript(*m_script))
        return false;

    // A manager that already exists is shared and gets the factories too. A new one is adopted, so
    // the reference it was created with passes to the member.
    if (FXBase::FactoryManager* existing = FXBase::FactoryManager::GetInstance())
        m_factoryManager.Reset(existing);
    else
    {
        m_factoryManager = Core::MakeRefAdopted(new FXBase::FactoryManager());
        if (!m_factoryManager->Initialise())
            return false;
    }
    RegisterFactories(m_factoryManager.Get());

    // A first pass over the script for its settings only.
    {
        // This document is dropped at the end of the block and only its settings are copied out.
        // The load result is ignored here: LoadDocument parses the same text again and reports a
        // script that does not load.
        FXBase::Document settingsDocument;
        settingsDocument.Initialise();
        FXBase::LoadContext context;
        (void)FXBase::DocumentLoader::LoadDocumentXml(&settingsDocument,
                                                      reinterpret_cast<const char*>(m_script->GetData()),
                                                      FXBase::DocumentLoader::kLoadSettingsOnly, &context);
        m_projectSettings = settingsDocument.GetSettings();
    }
    // Taken from the launch options before the project's settings are merged into them: no set-up
    // asked for by now counts as forced off.
    const bool setupForcedOff = !m_launch.m_showSetup;
    m_launch.TakeProjectSettings(m_projectSettings, setupForcedOff);
    m_projectSettings.m_exposeColoursAsColours = m_launch.m_exposeColoursAsColours;
    return true;
}

namespace {

// The whole file read into a NUL-terminated block of the stream's own.
bool ReadWhole(Core::Stream& file, Core::MemStream& stream)
{
    const uint64_t size = file.GetSize();
    // An empty file counts as a failure, as does one whose size does not fit a signed 32-bit
    // number.
    if (size == 0 || size > uint64_t(INT32_MAX))
        return false;
    // The block is zeroed and one byte longer than the file, so the text is always terminated: a
    // file of 10 bytes takes 11, the last of them 0.
    auto* block = new uint8_t[size + 1]();
    if (file.Read(block, size) != size)
    {
        delete[] block;
        return false;
    }
    // From here the block belongs to the stream and must not be deleted by this function.
    stream.Open(block, size + 1, 1);
    return true;
}

// A saved document is used only when it is a whole project text: an empty
// or torn file must not replace the project's own script.
bool IsWholeProjectText(const Core::MemStream& stream)
{
    Core::XmlDocument document;
    const char* text = reinterpret_cast<const char*>(stream.GetData());
    // A file cut off in the middle has no closing root tag and fails to parse; a well-formed one
    // must still have the right root name, in upper or lower case.
    if (!text || !document.LoadFromMemory(text))
        return false;
    const Core::XmlNode* root = document.GetRoot();
    return root && Core::CompareNoCase(root->GetName(), "Halvenmark") == 0;
}

} // namespace

bool Application::ReadProjectScript(Core::MemStream& stream)
{
    bool read = false;
    {
        Core::DiskAccessScope disk;
        // A save killed where the file system keeps no unnamed files leaves
        // its temporary file beside the document: such names of our own go,
        // the document and every other name stay.
        Core::AtomicFile::RemoveLeftovers(GetSavedDocumentPath());
        Core::FileStream saved;
        if (saved.OpenFromDisk(GetSavedDocumentPath()))
        {
            // The text is checked only after it has been read whole, so a rejected file has
            // already filled the stream and the stream is closed again below, ready for the
            // archive's entry.
            read = ReadWhole(saved, stream) && IsWholeProjectText(stream);
            if (!read)
            {
                HM_WARNING() << "ignoring the saved document " << GetSavedDocumentPath()
                             << ": it is not a whole project";
                stream.Close();
            }
        }
    }
    // The archive is mounted whichever script was used, so a saved document works with the same
    // archive as the project's own script.
    Core::g_mountedArchive = m_archive.get();
    if (!read)
    {
        Core::FileStream entry(m_archive.get());
        const bool opened = entry.Open(kScriptEntryName);
        if (!opened || !ReadWhole(entry, stream))
        {
            // This default stands for an entry that opened but that ReadWhole refused. An entry
            // that did not open is looked up by name: if it is in the archive it is unreadable,
            // otherwise it is missing.
            ScriptProblem problem = ScriptProblem::kEmpty;
            Core::ZipUtils::ZipFile::FoundEntry found;
            if (!opened)
                problem = m_archive && m_archive->FindEntry(kScriptEntryName, found) ==
                                           Core::ZipUtils::ZipFile::Lookup::Found
                              ? ScriptProblem::kUnreadable
                              : ScriptProblem::kMissing;
            ShowError(std::string(kErrorOpenScript) + " " +
                      DescribeScriptProblem(problem, m_launch.m_archivePath, kScriptEntryName));
            return false;
        }
    }
    return true;
}

// ---- Step 3 ---------------------------------------------------------------------------

Core::BaseRenderDevice* Application::FindRenderDeviceFactory()
{
    if (!m_factoryManager)
        return nullptr;
    FXBase::Factory* chosen = nullptr;
    std::vector<FXBase::Factory*> withDevice;
    for (FXBase::Factory* factory : m_factories)
    {
        if (!factory || !factory->HasRenderDeviceCreator())
            continue;
        withDevice.push_back(factory);
        // The first factory with a device is the fallback, and a later one replaces it only by
        // name. With factories A and B, the plugin name B picks B, and a name that matches neither
        // leaves A.
        if (!chosen || factory->GetName() == m_projectSettings.m_pluginName)
            chosen = factory;
    }
    if (!chosen)
        return nullptr;
    Core::BaseRenderDevice* device = chosen->CreateRenderDevice();
    // The other factories that could make a device are disabled after the choice; those without
    // one are not touched. The caller takes ownership of the device.
    for (FXBase::Factory* factory : withDevice)
        if (factory != chosen)
            factory->SetEnabled(false);
    return device;
}

bool Application::ChooseAdapter()
{
    Core::Array<Core::RenderAdapterInfo> adapters;
    if (m_launch.m_showSetup)
    {
        // A result of 2 ends the start without an error message. After any other result the launch
        // options are used as the dialog left them.
        if (ShowSetupDialog(m_launch) == 2)
            return false;
        return true;
    }
    // A failed enumeration is no error: the adapter and display in the launch options then stay as
    // they are.
    if (m_renderDevice->EnumDevices(adapters, false))
        m_launch.SelectAdapterAndDisplay(adapters, -1, -1);
    return true;
}

Core::Window* Application::CreateOutputWindow(int32_t x, int32_t y)
{
    auto* window = new Core::Window();
    if (!window->Create(m_launch.m_width, m_launch.m_height, m_launch.m_windowTitle, Core::WindowVisible, nullptr, x,
                        y))
    {
        // The window is reference counted, so it is released rather than deleted. On success its
        // first reference goes to the caller, which has to adopt it.
        window->Release();
        return nullptr;
    }
    return window;
}

bool Application::CreateWindowAndOpenDevice(bool forHeadset)
{
    Core::RenderDeviceSettings settings;
    settings.m_adapterName = m_launch.m_adapterName;
    settings.m_outputName = m_launch.m_displayName;
    // Held to at least 1 before the cast, because a negative size would turn into a huge unsigned
    // one: -1 would become 4294967295.
    settings.m_width = uint32_t(std::max(1, m_launch.m_width));
    settings.m_height = uint32_t(std::max(1, m_launch.m_height));
    settings.m_fullscreen = !m_launch.m_windowed;
    settings.m_vsync = m_launch.m_vsync;
    settings.m_sampleCount = uint32_t(m_launch.m_deviceOptionA);
    settings.m_carried0 = uint32_t(m_launch.m_deviceOptionB);
    settings.m_carried1 = 0;
    settings.m_carried2 = 3;
    // The rate of 30 goes with a swap interval above 1 and applies only to fullscreen output
    // without a headset. The constructor's defaults, fullscreen with an interval of 2, give 30; an
    // interval of 1 or a window gives 0.
    settings.m_refreshRate = !forHeadset && m_launch.m_swapInterval > 1 && !m_launch.m_windowed ? 30 : 0;
    settings.m_aspectMode = uint32_t(m_launch.m_aspectMode);
    settings.m_carried3 = 0;

    int32_t x = 0, y = 0;
    // A headset's window stays at 0, 0.
    if (!forHeadset)
        ComputeWindowPosition(m_launch, x, y);
    Core::Window* window = CreateOutputWindow(x, y);
    if (!window)
    {
        ShowError(forHeadset ? kErrorHeadsetWindow : kErrorWindow);
        return false;
    }
    // Takes over the reference that CreateOutputWindow returned, so it is given up on each way
    // out; the list holds its own.
    Core::Ref<Core::Window> held(window, Core::AdoptRef);
    window->AddEventListener(this);
    window->SetFocus();
    m_windows.Add(held);

    // The device gets plain pointers to all the windows made so far, not just the new one;
    // m_windows keeps them alive.
    Core::Array<Core::Window*> windows;
    for (Core::Ref<Core::Window>& w : m_windows)
        windows.Add(w.Get());
    if (!m_renderDevice->Open(settings, windows))
    {
        // The windows are closed before the message is shown.
        for (Core::Ref<Core::Window>& w : m_windows)
            w->Close();
        ShowError(forHeadset ? kErrorHeadsetDeviceOpen : kErrorDeviceOpen);
        return false;
    }
    m_renderDevice->AddListener(this);
    ApplyNdiSettings(m_projectSettings, m_renderDevice.get());
    return true;
}

bool Application::MakeRenderDevice()
{
    // The process can have one render device, whoever made it, so this is tested before a second
    // is created.
    if (Core::BaseRenderDevice::GetInstance())
    {
        ShowError(kErrorDeviceExists);
        return false;
    }
    m_renderDevice.reset(FindRenderDeviceFactory());
    if (!m_renderDevice)
    {
        ShowError(kErrorNoDevice);
        return false;
    }
    // Compiled uber-shader variants and the program's effects that the
    // build did not compile are kept in the user's cache folder, so that a
    // later start makes them from their bytes instead of compiling.
    Fwd::ShaderCache::UseUserFolder();
    // The driver's programs are recorded there too: a module this driver
    // has linked before links only when a frame first draws with it.
    Platform::Gpu::GlProgramCache::SetRecordFolder(Fwd::ShaderCache::GetDeviceFolder());
    D3D11::SetEmbeddedEffectStore(
        {[](const std::string& preprocessed, std::vector<uint8_t>& blob) {
             Fwd::ShaderCache* cache = Fwd::ShaderCache::AddRefInstance();
             const Fwd::ShaderCache::Entry* entry = cache->Load(preprocessed);
             // The bytes are copied out before the reference is released, as the entry belongs to
             // the cache. Afterwards the pointer is only compared with null, not read.
             if (entry)
                 blob = entry->m_data;
             cache->Release();
             return entry != nullptr;
         },
         [](const std::string& preprocessed, const std::vector<uint8_t>& blob) {
             Fwd::ShaderCache* cache = Fwd::ShaderCache::AddRefInstance();
             cache->Store(preprocessed, blob.data(), static_cast<uint32_t>(blob.size()));
             cache->Release();
         }});
    return true;
}

bool Application::CreateRenderDevice()
{
    // The device comes first because ChooseAdapter asks it for the adapters, and the window and
    // the opening then use that choice. The result of the sound set-up is ignored, so a start
    // without a working sound device goes on.
    if (!MakeRenderDevice())
        return false;
    if (!ChooseAdapter())
        return false;
    if (!CreateWindowAndOpenDevice(false))
        return false;
    (void)SetupSoundDevices();
    // Drawn as soon as the device is open, so that the window shows something while the loader is
    // set up.
    DrawLoadingScreen(0.0f);
    if (!InitLoader())
    {
        HM_REPORT(Core::Assert, "false") << "unable to initialise loader";
        return false;
    }
    return true;
}

void Application::AdoptRenderDevice(Core::BaseRenderDevice* device)
{
    // The Application now owns the device, and one it held before is deleted. The cache folders
    // are not set here as they are in MakeRenderDevice.
    m_renderDevice.reset(device);
}

bool Application::SetupSoundDevices()
{
    // One device at a time: the old one goes before its successor publishes
    // itself as the process's device.
    m_soundDevice.reset();
    m_soundDevice = std::make_unique<FXBase::SoundDevice>();
    std::vector<FXBase::SoundDevice::DeviceEntry> outputs;
    std::vector<std::string> captures;
    std::vector<FXBase::SoundDevice::DeviceEntry> asio;
    (void)m_soundDevice->EnumDevices(outputs);
    (void)m_soundDevice->EnumCaptureDevices(captures);
    // ASIO devices are looked for only when the project asks for them; otherwise the choice below
    // is made with an empty list.
    if (m_projectSettings.m_audio.m_exportedUseAsio)
        (void)m_soundDevice->EnumAsioDevices(asio);
    const SoundDeviceChoice choice = ChooseSoundDevices(m_projectSettings.m_audio, m_launch, outputs, captures, asio);
    return m_soundDevice->Create(choice.output, kSampleRate, 0, 0, choice.asio, choice.capture, 0);
}

// ---- Step 4 ---------------------------------------------------------------------------

Platform::Rect Application::GetOutputViewport() const
{
    if (!m_renderDevice)
        return Platform::Rect{};
    // The size comes from the device's own settings, not from the launch options, so the rectangle
    // fits what the device has open.
    return ComputeOutputViewport(m_launch, int32_t(m_renderDevice->m_settings.m_width),
                                 int32_t(m_renderDevice->m_settings.m_height), m_projectSettings.m_outputWidth,
                                 m_projectSettings.m_outputHeight);
}

void Application::ApplyOutputViewport()
{
    // With another resize mode SizeOutput has set the viewport to the project's output size, and
    // this must not overwrite it.
    if (!m_renderDevice || m_renderDevice->m_outputResizeMode != 0)
        return;
    const Platform::Rect rect = GetOutputViewport();
    m_renderDevice->SetViewport(uint32_t(rect.left), uint32_t(rect.top), uint32_t(rect.Width()),
                                uint32_t(rect.Height()));
}

void Application::SizeOutput()
{
    Core::BaseRenderDevice* device = m_renderDevice.get();
    if (!device)
        return;
    const int32_t mode = m_projectSettings.m_outputResizeMode;
    device->m_outputResizeMode = mode;
    // In these modes the frame is drawn at the project's own output size, whatever the window
    // measures, and the present scale is left alone.
    if (mode != 0)
    {
        const uint32_t width = uint32_t(std::max(1, m_projectSettings.m_outputWidth));
        const uint32_t height = uint32_t(std::max(1, m_projectSettings.m_outputHeight));
        device->ResizeFrameTargets(width, height);
        device->SetViewport(0, 0, width, height);
        return;
    }
    // In mode 0 the targets are as large as the visible part of the output, so the viewport within
    // them starts at 0, 0 rather than at the rectangle's corner.
    const Platform::Rect rect = GetOutputViewport();
    const uint32_t width = uint32_t(std::max(1, rect.Width()));
    const uint32_t height = uint32_t(std::max(1, rect.Height()));
    device->ResizeFrameTargets(width, height);
    device->SetViewport(0, 0, width, height);
    // The share of the output that the picture fills: a rectangle 1440 wide and 1080 high on a
    // device of 1920 by 1080 gives 0.75 and 1.
    device->m_presentScale[0] = float(width) / float(std::max(1u, device->m_settings.m_width));
    device->m_presentScale[1] = float(height) / float(std::max(1u, device->m_settings.m_height));
}

int32_t Application::LoadDocument()
{
    HM_INFO() << "Loading document.";
    auto player = std::make_unique<DocumentPlayer>(m_nextPlayerId, this);
    auto document = std::make_unique<FXBase::Document>();
    document->Initialise();
    document->SetResourceCallback(this);
    // The settings of the first pass go in before the script is parsed in full, which then reads
    // the project's values over them.
    document->GetSettings() = m_projectSettings;
    document->SetFileName(m_launch.m_archivePath);
    FXBase::LoadContext context;
    const char* script = m_script ? reinterpret_cast<const char*>(m_script->GetData()) : nullptr;
    // A missing script, as when OpenProject has not run, ends in the same error as one that does
    // not parse. Zero is the result for a failed load.
    if (!script ||
        !FXBase::DocumentLoader::LoadDocumentXml(document.get(), script, FXBase::DocumentLoader::kLoadFull, &context))
    {
        ShowError(kErrorInvalidScript);
        return 0;
    }
    if (m_renderDevice)
        m_renderDevice->PrecompileShaderInstances(document->GetSettings().m_shaderCombinations);
    // Ownership moves to the player on the next line, so this pointer is what the rest of the
    // function uses; it is good as long as the player keeps the document.
    FXBase::Document* loaded = document.get();
    player->SetDocument(std::move(document));
    // The output follows the settings the document was loaded with.
    m_projectSettings = loaded->GetSettings();
    // The line above replaced all the settings, so the value from the launch options has to be put
    // back, as in OpenProject.
    m_projectSettings.m_exposeColoursAsColours = m_launch.m_exposeColoursAsColours;
    ApplyNdiSettings(m_projectSettings, m_renderDevice.get());
    // Needs the settings just taken over, since the resize mode and the output size come from
    // them.
    SizeOutput();
    HM_INFO() << "Loading document completed.";

    // The sign is tested before the cast, which would turn -1 into a very large index. On failure
    // the player goes with its document, but the project settings and the output size taken over
    // above stay changed.
    if (m_launch.m_sceneIndex < 0 || !player->SelectScene(uint32_t(m_launch.m_sceneIndex)))
    {
        const uint32_t scenes = loaded->GetNumScenes();
        ShowError("There is no scene " + std::to_string(m_launch.m_sceneIndex) + " in this project: it has " +
                  std::to_string(scenes) + (scenes == 1 ? " scene" : " scenes") +
                  ", which +scene counts from 0.");
        return 0;
    }
    // Each layer of each scene is announced, not only those of the selected scene, and a null
    // scene is skipped. The exposed properties are rebuilt once after all the events.
    for (uint32_t s = 0; s < loaded->GetNumScenes(); ++s)
    {
        FXBase::Scene* scene = loaded->GetScene(s);
        for (int32_t l = 0; scene && l < scene->GetNumLayers(); ++l)
        {
            FXBase::LayerChangeEvent event;
            event.m_layer = scene->GetLayer(l);
            loaded->SendEvent(&event);
        }
    }
    loaded->RebuildExposedProperties();
    // The player joins the list only now, so FindPlayer and TickIdlePlayers do not meet one whose
    // load failed, and the services start only for a document that loaded.
    m_players.push_back(std::move(player));
    m_services.Start(m_projectSettings);
    // The number is used up only by a load that worked; after a failure the next player gets the
    // same one.
    return m_nextPlayerId++;
}

DocumentPlayer* Application::FindPlayer(int32_t id) const
{
    for (const std::unique_ptr<DocumentPlayer>& player : m_players)
        if (player->GetId() == id)
            return player.get();
    // An unknown number gives null, so callers have to test the result.
    return nullptr;
}

void Application::TickIdlePlayers()
{
    for (std::unique_ptr<DocumentPlayer>& player : m_players)
        player->TickIdle();
}

void Application::SetLoaderImages(const uint8_t* first, size_t firstSize, const uint8_t* second, size_t secondSize)
{
    m_loadingScreen.SetBuiltInImages(first, firstSize, second, secondSize);
}

} // namespace Halvenmark::FXApplication
