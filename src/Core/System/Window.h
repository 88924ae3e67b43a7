#pragma once

#include <cstdint>
#include <string>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/System/Array.h"
#include "Platform/Window/WindowTypes.h"

namespace Halvenmark::Core {

// Creation flags of Window::Create.
enum WindowFlags : uint32_t
{
    WindowVisible = 0x01,
    WindowCaption = 0x02,
    WindowSystemMenu = 0x04,
    WindowMinMaxBox = 0x08,
    WindowThickFrame = 0x10,
    WindowFullscreen = 0x20,
};

// One output window: creates or adopts a platform window, routes its messages
// to itself and on to listeners, and switches between windowed and
// fullscreen styles.
class Window : public RefCounter
{
public:
    using Handle = Platform::WindowHandle;

    class EventListener
    {
    public:
        virtual ~EventListener() = default;
        virtual void OnWindowMessage(Window* window, uint32_t message, Platform::WParam wParam,
                                     Platform::LParam lParam) = 0;
    };

    Window();
    ~Window() override;

    [[nodiscard]] bool Create(int32_t width, int32_t height, const std::string& title, uint32_t flags, Window* parent,
                              int32_t x, int32_t y);
    [[nodiscard]] bool CreateFromHandle(Handle window, bool takeOverProcedure);
    void Close();

    bool AddEventListener(EventListener* listener);
    void RemoveEventListener(EventListener* listener);

    virtual Platform::LResult HandleMessage(Handle window, uint32_t message, Platform::WParam wParam,
                                            Platform::LParam lParam);

    void SetFullscreen(bool fullscreen);
    void ToggleFullscreen();
    void CenterWindow();
    void SetFocus();
    // Only remembers where the window goes when it next switches style
    // (SetFullscreen); the window itself does not move now.
    void SetStoredPosition(int32_t x, int32_t y)
    {
        m_x = x;
        m_y = y;
    }

    Handle GetHandle() const { return m_handle; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetStoredX() const { return m_x; }
    int32_t GetStoredY() const { return m_y; }
    bool IsVisible() const { return m_visible; }
    bool IsActive() const { return m_active; }
    bool IsOwner() const { return m_isOwner; }
    bool IsFullscreen() const { return m_fullscreen; }
    uint32_t GetSavedStyle() const { return m_savedStyle; }
    Platform::WindowProcedure GetPreviousProcedure() const { return m_previousProcedure; }
    int32_t GetEventListenerCount() const { return m_eventListeners.GetCount(); }

    static constexpr const char* kClassName = "HALVENMARKWINDOW";
    static constexpr const char* kPropertyName = "HALVENMARK";

private:
    static Platform::LResult WindowProcedure(Handle window, uint32_t message, Platform::WParam wParam,
                                             Platform::LParam lParam);

    Handle m_handle = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_x = 0;
    int32_t m_y = 0;
    bool m_isOwner = false;
    bool m_visible = false;
    bool m_active = false;
    Array<EventListener*> m_eventListeners;
    uint32_t m_savedStyle = 0;
    bool m_fullscreen = false;
    Platform::WindowProcedure m_previousProcedure = nullptr;
    // A child window keeps its parent alive.
    Ref<Window> m_parent;
};

} // namespace Halvenmark::Core
