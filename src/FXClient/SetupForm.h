#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Window/WindowTypes.h"

namespace Halvenmark::FXApplication {
class SetupModel;
}

namespace Halvenmark::FXClient {

class FormCanvas;
class FormFont;

// The setup dialog's form: its controls where the dialog's layout puts them,
// painted into a canvas and worked with the mouse and the keyboard. The
// layout is in dialog units, a quarter of the face's average letter width
// across and an eighth of its line down, so the form keeps room for its text
// whatever face the system has. Choices go straight into the model; the form
// ends with Run or Exit.
class SetupForm
{
public:
    enum class Kind
    {
        kGroup,
        kLabel,
        kDropDown,
        kCheckBox,
        kButton,
    };

    // Control ids; labels have none.
    static constexpr int32_t kNoControl = -1;
    static constexpr int32_t kRunButton = 1;
    static constexpr int32_t kExitButton = 2;
    static constexpr int32_t kVideoGroup = 1001;
    static constexpr int32_t kAdapterList = 1002;
    static constexpr int32_t kResolutionList = 1003;
    static constexpr int32_t kAudioGroup = 1004;
    static constexpr int32_t kDisplayList = 1005;
    static constexpr int32_t kVideoAutodetect = 1006;
    static constexpr int32_t kFullscreen = 1007;
    static constexpr int32_t kVSync = 1008;
    static constexpr int32_t kLooping = 1009;
    static constexpr int32_t kSoundList = 1010;
    static constexpr int32_t kAudioAutodetect = 1011;
    static constexpr int32_t kNoSound = 1012;
    static constexpr int32_t kDoubleVBlank = 1013;
    static constexpr int32_t kAspectList = 1016;

    // What the form answers: still open, or how it ended.
    static constexpr int32_t kStillOpen = 0;
    static constexpr int32_t kRun = 1;
    static constexpr int32_t kExit = 2;

    // The form's size in dialog units.
    static constexpr int32_t kWidthUnits = 275;
    static constexpr int32_t kHeightUnits = 195;
    // An open list shows at most this many entries and scrolls the rest.
    static constexpr int32_t kMaxListRows = 12;

    struct Control
    {
        int32_t id = kNoControl;
        Kind kind = Kind::kLabel;
        // '&' marks the next character as the control's mnemonic.
        std::string text;
        // In the form's pixels; a drop-down list's is its closed box.
        Platform::Rect rect;
    };

    // The model must be initialised and, like the font, outlive the form.
    SetupForm(FXApplication::SetupModel& model, const FormFont& font);

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    const std::vector<Control>& GetControls() const { return m_controls; }
    const Control* FindControl(int32_t id) const;
    // The row of entry `entry` in the open list; empty while no list is open
    // or the entry is scrolled out of view.
    Platform::Rect GetListRowRect(int32_t entry) const;
    // The open list's whole rectangle; empty while none is open.
    Platform::Rect GetListRect() const;
    // The entries a drop-down list offers and the one chosen (-1: none).
    const std::vector<std::string>& GetEntries(int32_t listId) const;
    int32_t GetSelection(int32_t listId) const;
    bool IsChecked(int32_t checkBoxId) const;

    int32_t GetOpenList() const { return m_openList; }
    int32_t GetFocus() const { return m_focus; }
    int32_t GetResult() const { return m_result; }

    void Paint(FormCanvas& canvas) const;

    // Input, in the form's pixels. Each answers true when the form looks
    // different afterwards. Once the form has ended, input is ignored.
    bool MouseDown(int32_t x, int32_t y);
    bool MouseUp(int32_t x, int32_t y);
    bool MouseMove(int32_t x, int32_t y);
    // Positive notches scroll an open list up.
    bool MouseWheel(int32_t notches);
    bool KeyDown(uint32_t virtualKey, bool shift, bool alt);
    // The window's close box: ends the form as Exit does.
    void Close();

private:
    struct ListGeometry
    {
        Platform::Rect rect;
        int32_t rows = 0;
        bool scrolls = false;
        Platform::Rect track;
        Platform::Rect thumb;
    };

    void Layout();
    int32_t UnitsX(int32_t units) const;
    int32_t UnitsY(int32_t units) const;
    Platform::Rect UnitRect(int32_t x, int32_t y, int32_t width, int32_t height) const;

    bool IsFocusable(const Control& control) const;
    const Control* HitTest(int32_t x, int32_t y) const;
    void MoveFocus(bool backwards);
    bool* CheckField(int32_t checkBoxId) const;
    void Select(int32_t listId, int32_t entry);
    void Activate(int32_t id);

    bool OpenList(int32_t listId);
    void CloseList(bool choose);
    ListGeometry GetListGeometry() const;
    void ScrollListTo(int32_t top);
    void KeepHoverVisible();
    bool ListMouseDown(int32_t x, int32_t y);
    bool ListKeyDown(uint32_t virtualKey, bool alt);
    bool ClosedListKeyDown(const Control& control, uint32_t virtualKey, bool alt);

    void PaintGroup(FormCanvas& canvas, const Control& control) const;
    void PaintLabel(FormCanvas& canvas, const Control& control) const;
    void PaintDropDown(FormCanvas& canvas, const Control& control) const;
    void PaintCheckBox(FormCanvas& canvas, const Control& control) const;
    void PaintButton(FormCanvas& canvas, const Control& control) const;
    void PaintOpenList(FormCanvas& canvas) const;
    // Text vertically centred in the rectangle from `x`, its mnemonic
    // underlined; answers the text's width.
    int32_t PaintText(FormCanvas& canvas, const std::string& text, int32_t x, const Platform::Rect& rect,
                      uint32_t colour, const Platform::Rect& clip) const;

    FXApplication::SetupModel& m_model;
    const FormFont& m_font;
    std::vector<Control> m_controls;
    std::vector<std::string> m_resolutionEntries;
    std::vector<std::string> m_aspectEntries;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_baseX = 1;
    int32_t m_baseY = 1;
    int32_t m_rowHeight = 1;

    int32_t m_focus = kNoControl;
    int32_t m_result = kStillOpen;
    // The control the left button went down on, and whether the pointer is
    // still over it.
    int32_t m_pressed = kNoControl;
    bool m_pressedInside = false;
    int32_t m_openList = kNoControl;
    int32_t m_listTop = 0;
    int32_t m_listHover = -1;
    // Dragging the open list's thumb: the pointer's offset into it.
    bool m_draggingThumb = false;
    int32_t m_thumbGrab = 0;
};

} // namespace Halvenmark::FXClient
