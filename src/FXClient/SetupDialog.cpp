/*
 * Runs the setup form in a native window of its own. Open prepares the model, the font, the form
 * and the canvas in that order, then creates the window; after that Poll or RunModal pumps the
 * messages. Procedure finds the dialog through a window property, HandleMessage turns messages
 * into form calls, repaints when the form changed, and lets Finish look for an answer. m_result
 * stays at kStillOpen until Finish copies the form's answer or RunModal finds none, and on Run
 * Finish also applies the model to the launch settings.
 */
#include "FXClient/SetupDialog.h"

#include "Base/LogMessage.h"
#include "FXApplication/LaunchSettings.h"
#include "FXClient/FormCanvas.h"
#include "FXClient/SetupForm.h"
#include "Platform/Window/FormWindow.h"
#include "Platform/Window/NativeWindow.h"

namespace Halvenmark::FXClient {

namespace {

constexpr const char* kDialogProperty = "HALVENMARKSETUPDIALOG";

// The desktop rectangles of the displays, the primary first, for the
// "<Desktop>" resolution.
std::vector<Platform::Rect> ListMonitors()
{
    std::vector<Platform::Rect> monitors;
    const int32_t count = Platform::GetDisplayCount();
    for (int32_t i = 0; i < count; ++i)
        monitors.push_back(Platform::GetDisplayRect(i));
    return monitors;
}

} // namespace

SetupDialog::SetupDialog() = default;

SetupDialog::~SetupDialog()
{
    Close();
}

bool SetupDialog::Open(FXApplication::LaunchSettings& launch, const Core::Array<Core::RenderAdapterInfo>& adapters,
                       const std::vector<FXBase::SoundDevice::DeviceEntry>& sounds, bool soundListed)
{
    // Reopening drops the old window first, so its messages cannot reach the form while the model
    // and the form are being replaced.
    Close();
    m_launch = &launch;
    // Finish ignores the form once m_result holds an answer, so an earlier result has to be
    // cleared here.
    m_result = SetupForm::kStillOpen;
    m_model.Initialise(launch, adapters, sounds, soundListed);
    if (!m_font.IsOpen() && !m_font.Open(kFaceName, kLineHeight))
    {
        HM_WARNING() << "SetupDialog: no face to draw the form with";
        return false;
    }
    // The form measures itself with the font, which must be open by now; the canvas then takes the
    // form's size.
    m_form = std::make_unique<SetupForm>(m_model, m_font);
    m_canvas = std::make_unique<FormCanvas>(m_form->GetWidth(), m_form->GetHeight());

    // Registered only when it is missing, since Close leaves the class in place.
    if (!Platform::IsWindowClassRegistered(kClassName) && !Platform::RegisterWindowClass(kClassName, &Procedure))
        return false;
    const Platform::Rect desktop = Platform::GetDesktopRect();
    // Centred from the desktop's own origin: a form 400 wide on a desktop from 0 to 1920 starts at
    // 760.
    const int32_t x = desktop.left + (desktop.Width() - m_form->GetWidth()) / 2;
    const int32_t y = desktop.top + (desktop.Height() - m_form->GetHeight()) / 2;
    m_window = Platform::CreateFormWindow(kClassName, launch.m_windowTitle,
                                          Platform::WS_CAPTION | Platform::WS_SYSMENU, x, y, m_form->GetWidth(),
                                          m_form->GetHeight());
    if (!m_window)
    {
        HM_WARNING() << "SetupDialog: unable to create the setup window";
        m_form.reset();
        return false;
    }
    // Messages sent during creation found no property and got the default handling; from here on
    // they reach HandleMessage, which has a form to work with.
    Platform::SetWindowProperty(m_window, kDialogProperty, this);
    Repaint();
    Platform::ShowNativeWindow(m_window, true);
    Platform::BringToForeground(m_window);
    Platform::SetKeyboardFocus(m_window);
    // Showing may have painted over the first frame.
    Repaint();
    return true;
}

// With no window this changes nothing, so Open, RunModal and the destructor call it without
// checking. The form and m_result stay, and GetResult still answers afterwards.
void SetupDialog::Close()
{
    if (m_window)
    {
        // The property goes first, so messages sent during destruction no longer reach this
        // object.
        Platform::RemoveWindowProperty(m_window, kDialogProperty);
        Platform::DestroyNativeWindow(m_window);
    }
    m_window = nullptr;
}

int32_t SetupDialog::Poll()
{
    // Nothing to wait for: only what is queued already is delivered.
    while (m_window && m_result == SetupForm::kStillOpen && Platform::WaitWindowMessages(0))
    {
    }
    // An answer does not close the window here, unlike in RunModal.
    return m_result;
}

int32_t SetupDialog::RunModal(const std::function<bool()>& stop)
{
    while (m_window && m_result == SetupForm::kStillOpen)
    {
        if (stop && stop())
        {
            // The form turns this into Exit unless it already has an answer, and Finish carries
            // whichever it is into m_result.
            m_form->Close();
            Finish();
            break;
        }
        (void)Platform::WaitWindowMessages(kWaitMilliseconds);
    }
    // A window that went away without an answer is an Exit.
    if (m_result == SetupForm::kStillOpen)
        m_result = SetupForm::kExit;
    Close();
    return m_result;
}

bool SetupDialog::ReadPixels(std::vector<uint32_t>& argb, int32_t& width, int32_t& height) const
{
    return Platform::ReadFormPixels(m_window, argb, width, height);
}

void SetupDialog::Repaint()
{
    if (!m_form || !m_window)
        return;
    m_form->Paint(*m_canvas);
    (void)Platform::PresentFormPixels(m_window, m_canvas->GetPixels(), m_canvas->GetWidth(), m_canvas->GetHeight());
}

void SetupDialog::Finish()
{
    // Called after each routed message, so this guard makes sure the settings are written once per
    // Open.
    if (m_result != SetupForm::kStillOpen || !m_form || m_form->GetResult() == SetupForm::kStillOpen)
        return;
    m_result = m_form->GetResult();
    if (m_result == SetupForm::kRun && m_launch)
        m_model.Run(*m_launch, ListMonitors());
}

Platform::LResult SetupDialog::Procedure(Platform::WindowHandle window, uint32_t message, Platform::WParam wParam,
                                         Platform::LParam lParam)
{
    auto* dialog = static_cast<SetupDialog*>(Platform::GetWindowProperty(window, kDialogProperty));
    if (!dialog)
        return message == Platform::WM_CLOSE ? 0 : Platform::DefaultWindowProcedure(window, message, wParam, lParam);
    return dialog->HandleMessage(message, wParam, lParam);
}

bool SetupDialog::RouteInput(uint32_t message, Platform::WParam wParam, Platform::LParam lParam)
{
    const int32_t x = Platform::LowWord(lParam);
    const int32_t y = Platform::HighWord(lParam);
    switch (message)
    {
    case Platform::WM_LBUTTONDOWN: return m_form->MouseDown(x, y);
    case Platform::WM_LBUTTONUP: return m_form->MouseUp(x, y);
    case Platform::WM_MOUSEMOVE: return m_form->MouseMove(x, y);
    case Platform::WM_MOUSEWHEEL:
        // The wheel's delta is 120 per notch: 240 gives 2, while 60 divides to 0, which the form
        // ignores.
        return m_form->MouseWheel(Platform::HighWord(Platform::LParam(wParam)) / 120);
    case Platform::WM_KEYDOWN:
    case Platform::WM_SYSKEYDOWN:
        if (wParam == Platform::VK_SHIFT)
        {
            m_shiftDown = true;
            return false;
        }
        // Windows sends WM_SYSKEYDOWN for a key pressed with Alt held, which is how the form
        // learns of Alt.
        return m_form->KeyDown(uint32_t(wParam), m_shiftDown, message == Platform::WM_SYSKEYDOWN);
    case Platform::WM_KEYUP:
    case Platform::WM_SYSKEYUP:
        if (wParam == Platform::VK_SHIFT)
            m_shiftDown = false;
        return false;
    case Platform::WM_KILLFOCUS:
        // A Shift released in another window never comes back up here.
        m_shiftDown = false;
        return false;
    case Platform::WM_CLOSE:
        // This only sets the form's answer; the window stays until Close destroys it.
        m_form->Close();
        return true;
    default: return false;
    }
}

Platform::LResult SetupDialog::HandleMessage(uint32_t message, Platform::WParam wParam, Platform::LParam lParam)
{
    if (!m_form)
        return 0;
    if (message == Platform::WM_PAINT)
    {
        Repaint();
        return 0;
    }
    if (RouteInput(message, wParam, lParam))
        Repaint();
    Finish();
    return 0;
}

} // namespace Halvenmark::FXClient
