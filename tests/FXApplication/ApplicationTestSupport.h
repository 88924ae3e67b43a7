/*
 * Lets tests run the application's own code without a GPU or a setup dialog and read back what it
 * did. TestApplication overrides the application's hooks, noting calls and in several cases
 * passing them on to the base class. With its default factories it registers a creator for
 * FakeRenderDevice, which counts the frame cycle and hands out whatever draw context the test gave
 * it. A RecordingDrawContext put there keeps plain rectangles and textures in the order they were
 * drawn. Tests steer all this through public members, which must be set before the call they are
 * to affect.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Renderer/BaseDrawContext.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/System/Window.h"
#include "D3D11/NDIHandler.h"
#include "D3D11/RenderAdapterInfo.h"
#include "D3D11/Texture.h"
#include "FXApplication/Application.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Resource/FXBaseClasses.h"
#include "TestSupport/FakePerformanceClock.h"

namespace Halvenmark::FXApplication::Testing {

// One call a drawing made, as the loading screen's checks read it.
struct RecordedDraw
{
    enum Kind
    {
        kTexture,
        kRectangle,
    } kind;
    // For a texture these are the first two points as passed in; they are not sorted into a
    // smaller and a larger corner.
    Core::Vector2 min;
    Core::Vector2 max;
    Core::Colour colour;
};

// A draw context that only writes down what it is asked to draw.
class RecordingDrawContext : public Core::BaseDrawContext
{
public:
    void SetScissorRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override
    {
        // Only the latest rectangle is kept, and draws do not record which one was in force.
        m_scissor = Platform::Rect{left, top, right, bottom};
    }
    void DrawRectangle(const Core::Vector2& min, const Core::Vector2& max, const Core::Colour& colour) override
    {
        m_draws.push_back({RecordedDraw::kRectangle, min, max, colour});
    }
    // The empty overrides in this class leave no trace in m_draws, so a test cannot conclude from
    // an empty list that no text, line or triangle was asked for.
    void DrawRectangleAtDepth(const Core::Vector3&, const Core::Vector2&, const Core::Colour&) override {}
    void DrawLines(const Core::LineSegment2D*, int32_t, const Core::Colour&) override {}
    void DrawThickLines(const Core::LineSegment2D*, int32_t, const Core::Colour&, float) override {}
    void DrawTriangles(const Core::Vector2*, int32_t, const Core::Colour&) override {}
    void DrawText(const char*, int32_t, const char*, const Core::Vector2&, float, const Core::Colour&, float) override
    {
    }
    // Every text measures zero, so positions worked out from a text's width come out as if it were
    // empty.
    int32_t MeasureText(const char*, int32_t, const char*) override { return 0; }
    void DrawLines3D(const Core::LineSegment3D*, int32_t, const Core::Colour&) override {}
    // Lookups find nothing, not even a texture made by CreateTexture, so code that looks before it
    // creates will create again.
    D3D11::Texture* FindTextureByName(const char*) override { return nullptr; }
    D3D11::Texture* FindTextureById(int32_t) override { return nullptr; }
    D3D11::Texture* CreateTexture(int32_t, const char*, const void*, int32_t width, int32_t height, int32_t) override
    {
        // The adopted reference is the one that new gives, so the context is an owner and the
        // returned pointer is merely borrowed. The size goes into a second vector at the same
        // index; the two must grow together.
        m_textures.push_back(Core::MakeRefAdopted(new D3D11::Texture()));
        m_textureSizes.push_back({width, height});
        return m_textures.back().Get();
    }
    void DrawTexture(D3D11::Texture*, const Core::Vector2& p0, const Core::Vector2& p1, const Core::Vector2&,
                     const Core::Vector2&, const Core::Colour& colour, int32_t) override
    {
        m_draws.push_back({RecordedDraw::kTexture, p0, p1, colour});
    }
    void DrawTextureWithAlpha(D3D11::Texture*, D3D11::Texture*, const Core::Vector2&, const Core::Vector2&,
                              const Core::Vector2&, const Core::Vector2&, const Core::Colour&, int32_t) override
    {
    }

    std::vector<RecordedDraw> m_draws;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
    std::vector<std::pair<int32_t, int32_t>> m_textureSizes;
    Platform::Rect m_scissor;
};

// A render device without a GPU: it counts the frame cycle and keeps the
// viewport; Open answers as told.
class FakeRenderDevice : public Core::BaseRenderDevice
{
public:
    // Static because the application makes the device itself through Create, before a test has an
    // object to set. The value outlives the device, so a test that turns it off must turn it on
    // again for the next one.
    static inline bool s_openSucceeds = true;

    bool Open(const Core::RenderDeviceSettings& settings, const Core::Array<Core::Window*>&) override
    {
        m_settings = settings;
        // Counted before the answer, so failed opens are included; OpenWithDevice adds to the same
        // count.
        ++m_opens;
        return s_openSucceeds;
    }
    bool BeginFrame() override
    {
        // A refused frame changes nothing, so m_begins counts only frames that really began and
        // can be compared with m_ends.
        if (!m_canBegin)
            return false;
        m_inFrame = true;
        ++m_begins;
        return true;
    }
    bool EndFrame() override
    {
        m_inFrame = false;
        ++m_ends;
        return true;
    }
    // The sync interval is dropped here; m_lastSyncInterval changes only in PresentFeeds.
    bool Present(uint32_t) override
    {
        ++m_presents;
        return true;
    }
    bool PresentFeeds(Core::OutputFeedManager*, uint32_t syncInterval) override
    {
        ++m_feedPresents;
        m_lastSyncInterval = syncInterval;
        return true;
    }
    bool ToggleFullscreen() override
    {
        ++m_toggles;
        return true;
    }
    void SetViewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height) override
    {
        m_viewport[0] = x;
        m_viewport[1] = y;
        m_viewport[2] = width;
        m_viewport[3] = height;
    }
    void GetViewport(uint32_t& x, uint32_t& y, uint32_t& width, uint32_t& height) override
    {
        x = m_viewport[0];
        y = m_viewport[1];
        width = m_viewport[2];
        height = m_viewport[3];
    }
    void ResizeFrameTargets(uint32_t width, uint32_t height) override
    {
        m_frameSize[0] = width;
        m_frameSize[1] = height;
    }
    bool EnumDevices(Core::Array<Core::RenderAdapterInfo>& adapters, bool) override
    {
        // Succeeds even when the test has listed no adapters, so callers see an empty list and not
        // a failure.
        adapters = m_adapters;
        return true;
    }
    Core::BaseDrawContext* GetDrawContext() override { return m_drawContext; }
    bool OpenWithDevice(Platform::Gpu::Device*, Platform::Gpu::DeviceContext*) override
    {
        ++m_opens;
        return s_openSucceeds;
    }
    bool SetExternalBackBuffer(Platform::Gpu::Texture2D* texture, Platform::Gpu::RenderTargetView*) override
    {
        // Only the pointer is noted, without taking a reference, so it serves for comparison and
        // does not keep the texture alive.
        m_externalBackBuffer = texture;
        return true;
    }
    void BeginExternalFrame() override { ++m_externalFrames; }
    void EndExternalFrame() override { ++m_externalFramesEnded; }

    // A static function, so that its address can be given to a factory as the device creator. The
    // caller receives the new device.
    static Core::BaseRenderDevice* Create() { return new FakeRenderDevice(); }
    // The network-video handler a real device makes when it opens.
    D3D11::NDIHandler* GetNDIHandler() override { return &m_ndiHandler; }

    D3D11::NDIHandler m_ndiHandler;
    // Not owned: the test must keep the context alive while the device may hand it out. It is null
    // until the test sets it.
    Core::BaseDrawContext* m_drawContext = nullptr;
    Core::Array<Core::RenderAdapterInfo> m_adapters;
    bool m_canBegin = true;
    int32_t m_opens = 0;
    int32_t m_begins = 0;
    int32_t m_ends = 0;
    int32_t m_presents = 0;
    int32_t m_feedPresents = 0;
    int32_t m_toggles = 0;
    Platform::Gpu::Texture2D* m_externalBackBuffer = nullptr;
    int32_t m_externalFrames = 0;
    int32_t m_externalFramesEnded = 0;
    uint32_t m_lastSyncInterval = 0;
    uint32_t m_viewport[4] = {0, 0, 0, 0};
    uint32_t m_frameSize[2] = {0, 0};
};

// The application as the tests drive it: its messages recorded, its setup
// answered, its factories and output window chosen by the test.
class TestApplication : public Application
{
public:
    enum class Factories
    {
        kFakeDevice,   // the document layer's classes and a fake device creator
        kNoDevice,     // no factory can make a device
        kRealFactories // the document layer's and the engine's
    };

    TestApplication()
    {
        // Tests never pick up a saved document from beside the test program.
        SetProgramPath("/nonexistent-folder/player");
        // Nor do they wait on the wall clock between frames.
        SetFrameSleeper([this](double seconds) { m_frameSleeps.push_back(seconds); });
    }
    ~TestApplication() override
    {
        // Shutdown has to run here, while this class's overrides and the members they write to
        // still exist; in the base destructor, virtual calls would no longer reach them. The
        // factory manager is shared, so it is reset afterwards to keep registrations from carrying
        // over into the next test.
        Shutdown();
        FXBase::FactoryManager::ResetInstance();
    }

    int32_t ShowSetupDialog(LaunchSettings&) override
    {
        ++m_setupShown;
        // The launch settings are left untouched; only the answer is the test's choice.
        return m_setupResult;
    }
    void ReportUnsupportedHardware() override {}
    bool ShowsCursor() const override { return m_showsCursor; }
    void ShowError(const std::string& text) override
    {
        // Noted before the base class acts, so the text is on record whatever happens there.
        m_errors.push_back(text);
        Application::ShowError(text);
    }
    void RegisterFactories(FXBase::FactoryManager* manager) override
    {
        ++m_factoryRegistrations;
        if (m_factories == Factories::kRealFactories)
        {
            Application::RegisterFactories(manager);
            return;
        }
        auto* base = new FXBase::Factory();
        FXBase::RegisterFXBaseClasses(base);
        // Without a creator the document classes are still registered, so only making a device
        // fails.
        if (m_factories == Factories::kFakeDevice)
            base->SetRenderDeviceCreator(&FakeRenderDevice::Create);
        AddFactory(manager, base);
    }
    Core::Window* CreateOutputWindow(int32_t x, int32_t y) override
    {
        ++m_windowsRequested;
        // The position is noted even when no window results. m_windowsWork is tested first, so
        // turning it off wins over m_realWindows.
        m_windowPosition[0] = x;
        m_windowPosition[1] = y;
        if (!m_windowsWork)
            return nullptr;
        if (m_realWindows)
            return Application::CreateOutputWindow(x, y);
        // A default-constructed window that is not told the position.
        return new Core::Window();
    }
    int32_t DrawLoadingScreen(float progress) override
    {
        m_loadingProgress.push_back(progress);
        const int32_t drawn = Application::DrawLoadingScreen(progress);
        // Runs after the base class has drawn and the progress is noted, so the callback can
        // inspect both, or change the application's state between two draws.
        if (m_afterLoadingDraw)
            m_afterLoadingDraw(drawn);
        return drawn;
    }
    void ShowNotice(const std::string& text) override
    {
        m_notices.push_back(text);
        Application::ShowNotice(text);
    }
    void OnSavedDocumentWritten() override
    {
        // Lets a test step in at this point of a save; the base version is not called.
        if (m_beforeRename)
            m_beforeRename();
    }
    // Null when there is no device yet, and also when the device is of another kind, as with the
    // real factories.
    FakeRenderDevice* GetFakeDevice() const { return dynamic_cast<FakeRenderDevice*>(GetRenderDevice()); }
    void EnableLoadingScreen(bool on) { SetLoadingScreenEnabled(on); }

    Factories m_factories = Factories::kFakeDevice;
    int32_t m_setupResult = 1;
    int32_t m_setupShown = 0;
    bool m_showsCursor = false;
    bool m_windowsWork = true;
    bool m_realWindows = false;
    int32_t m_windowsRequested = 0;
    int32_t m_windowPosition[2] = {0, 0};
    int32_t m_factoryRegistrations = 0;
    std::vector<std::string> m_errors;
    std::vector<float> m_loadingProgress;
    // Called after every loading-screen draw with its answer.
    std::function<void(int32_t)> m_afterLoadingDraw;
    std::vector<std::string> m_notices;
    // What the loop asked to wait, in seconds, frame by frame.
    std::vector<double> m_frameSleeps;
    std::function<void()> m_beforeRename;
};

} // namespace Halvenmark::FXApplication::Testing
