#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Core/System/Array.h"
#include "D3D11/RenderAdapterInfo.h"
#include "FXApplication/SetupModel.h"
#include "FXBase/Sound/SoundDevice.h"
#include "FXClient/FormFont.h"
#include "Platform/Window/WindowTypes.h"

namespace Halvenmark::FXApplication {
struct LaunchSettings;
}

namespace Halvenmark::FXClient {

class FormCanvas;
class SetupForm;

// The setup dialog shown before the render device opens: the form in a
// window of its own that the CPU paints, since no GPU device is open yet.
// It is modal: the caller waits in RunModal until the operator chooses Run,
// which writes the choices into the launch settings, or Exit.
class SetupDialog
{
public:
    static constexpr const char* kClassName = "HALVENMARKSETUP";
    static constexpr const char* kFaceName = "Tahoma";
    // An 8-point face on a 96-dpi screen: its line is 13 pixels.
    static constexpr int32_t kLineHeight = 13;
    // How long the modal loop waits for input before it asks again whether
    // it should stop.
    static constexpr int32_t kWaitMilliseconds = 100;

    SetupDialog();
    ~SetupDialog();

    SetupDialog(const SetupDialog&) = delete;
    SetupDialog& operator=(const SetupDialog&) = delete;

    // Fills the lists and boxes from the launch settings, the adapters and
    // the sound devices (`soundListed` false: none could be listed), and
    // shows the form centred on the primary display, captioned with the
    // window title. The settings must outlive the dialog. False, with
    // nothing shown, when no face or window can be had.
    [[nodiscard]] bool Open(FXApplication::LaunchSettings& launch,
                            const Core::Array<Core::RenderAdapterInfo>& adapters,
                            const std::vector<FXBase::SoundDevice::DeviceEntry>& sounds, bool soundListed);

    // Sends the messages already waiting to the form and answers its result
    // (0 while it is open, 1 Run, 2 Exit). Never waits.
    int32_t Poll();
    // Waits for the operator's choice and closes the window: 1 Run, 2 Exit.
    // `stop` is asked between waits; true ends the dialog as Exit does.
    int32_t RunModal(const std::function<bool()>& stop);
    void Close();

    Platform::WindowHandle GetWindow() const { return m_window; }
    const SetupForm* GetForm() const { return m_form.get(); }
    const FXApplication::SetupModel& GetModel() const { return m_model; }
    int32_t GetResult() const { return m_result; }
    // The window's pixels as its renderer holds them.
    bool ReadPixels(std::vector<uint32_t>& argb, int32_t& width, int32_t& height) const;

private:
    static Platform::LResult Procedure(Platform::WindowHandle window, uint32_t message, Platform::WParam wParam,
                                       Platform::LParam lParam);
    Platform::LResult HandleMessage(uint32_t message, Platform::WParam wParam, Platform::LParam lParam);
    // Passes one input message to the form; true when it changed.
    bool RouteInput(uint32_t message, Platform::WParam wParam, Platform::LParam lParam);
    void Repaint();
    // Takes the form's answer once it has one: Run writes the choices back.
    void Finish();

    FXApplication::LaunchSettings* m_launch = nullptr;
    FXApplication::SetupModel m_model;
    FormFont m_font;
    std::unique_ptr<SetupForm> m_form;
    std::unique_ptr<FormCanvas> m_canvas;
    Platform::WindowHandle m_window = nullptr;
    bool m_shiftDown = false;
    int32_t m_result = 0;
};

} // namespace Halvenmark::FXClient
