/*
 * Lays out, drives and paints the setup form without native controls. The constructor turns
 * kLayout into pixel rectangles once; after that the mouse and key methods change the choices in
 * the shared SetupModel and the form's own focus, pressed control and open list, and their bool
 * tells the caller whether to repaint. Paint is const and draws the whole form anew from that
 * state. While a list is open it takes the mouse and key input before the controls do, and once
 * m_result holds an answer, input no longer changes the choices.
 */
#include "FXClient/SetupForm.h"

#include <algorithm>

#include "FXApplication/SetupModel.h"
#include "FXClient/FormCanvas.h"
#include "FXClient/FormFont.h"

namespace Halvenmark::FXClient {

namespace {

using FXApplication::SetupModel;
using Platform::Rect;

// Colours of the form.
constexpr uint32_t kFaceColour = 0xFFF0F0F0;
constexpr uint32_t kTextColour = 0xFF000000;
constexpr uint32_t kGrooveColour = 0xFFB4B4B4;
constexpr uint32_t kFieldColour = 0xFFFFFFFF;
constexpr uint32_t kFieldBorderColour = 0xFF7A7A7A;
constexpr uint32_t kArrowColour = 0xFF3C3C3C;
constexpr uint32_t kHighlightColour = 0xFF0078D7;
constexpr uint32_t kHighlightTextColour = 0xFFFFFFFF;
constexpr uint32_t kButtonColour = 0xFFE1E1E1;
constexpr uint32_t kButtonBorderColour = 0xFFADADAD;
constexpr uint32_t kPressedColour = 0xFFCCE4F7;
constexpr uint32_t kScrollTrackColour = 0xFFE6E6E6;
constexpr uint32_t kScrollThumbColour = 0xFFA8A8A8;

// Sizes in pixels that do not follow the dialog units.
constexpr int32_t kCheckBoxSide = 13;
constexpr int32_t kCheckTextGap = 4;
constexpr int32_t kTextInset = 4;
constexpr int32_t kScrollBarWidth = 12;
// The thumb gets no shorter than this, however long the list. PaintOpenList draws it inset by 2,
// so at least 4 pixels of its height stay visible.
constexpr int32_t kMinimumThumb = 8;
// A wheel notch scrolls this many entries.
constexpr int32_t kWheelRows = 3;

// One row of the layout, in dialog units. A label names the control it
// stands beside (`buddy`) and sits on that control's row.
struct LayoutEntry
{
    // Labels carry kNoControl, an id that FindControl refuses to look up.
    int32_t id;
    SetupForm::Kind kind;
    // A '&' marks the next character as the mnemonic to underline.
    const char* text;
    // Across, a unit is a quarter of the face's average width; down, an eighth of its line height.
    int32_t x, y, width, height;
    int32_t buddy;
};

// Layout replaces the bottom edge of each drop-down with one taken from the font, so this height
// does not show.
constexpr int32_t kDropDownUnits = 0; // a closed drop-down is one field tall

// In tab order: the keyboard walks the controls as they are listed.
constexpr LayoutEntry kLayout[] = {
    {SetupForm::kVideoGroup, SetupForm::Kind::kGroup, "Video", 6, 7, 264, 107, SetupForm::kNoControl},
    {SetupForm::kNoControl, SetupForm::Kind::kLabel, "Device:", 12, 18, 46, 8, SetupForm::kAdapterList},
    {SetupForm::kAdapterList, SetupForm::Kind::kDropDown, "", 60, 19, 204, kDropDownUnits, SetupForm::kNoControl},
    {SetupForm::kNoControl, SetupForm::Kind::kLabel, "Resolution:", 12, 36, 46, 8, SetupForm::kResolutionList},
    {SetupForm::kResolutionList, SetupForm::Kind::kDropDown, "", 60, 36, 204, kDropDownUnits,
     SetupForm::kNoControl},
    {SetupForm::kNoControl, SetupForm::Kind::kLabel, "Display:", 12, 54, 46, 8, SetupForm::kDisplayList},
    {SetupForm::kDisplayList, SetupForm::Kind::kDropDown, "", 60, 54, 204, kDropDownUnits, SetupForm::kNoControl},
    {SetupForm::kNoControl, SetupForm::Kind::kLabel, "Monitor Aspect Ratio:", 12, 72, 88, 8,
     SetupForm::kAspectList},
    {SetupForm::kAspectList, SetupForm::Kind::kDropDown, "", 102, 72, 162, kDropDownUnits, SetupForm::kNoControl},
    {SetupForm::kVideoAutodetect, SetupForm::Kind::kCheckBox, "Autodetect", 12, 96, 49, 10, SetupForm::kNoControl},
    {SetupForm::kFullscreen, SetupForm::Kind::kCheckBox, "Fullscreen", 65, 96, 46, 10, SetupForm::kNoControl},
    {SetupForm::kVSync, SetupForm::Kind::kCheckBox, "VSync", 115, 96, 31, 10, SetupForm::kNoControl},
    {SetupForm::kDoubleVBlank, SetupForm::Kind::kCheckBox, "Double VBlank", 156, 96, 62, 10, SetupForm::kNoControl},
    {SetupForm::kLooping, SetupForm::Kind::kCheckBox, "Looping", 222, 96, 42, 10, SetupForm::kNoControl},
    {SetupForm::kAudioGroup, SetupForm::Kind::kGroup, "Audio", 6, 120, 264, 50, SetupForm::kNoControl},
    {SetupForm::kNoControl, SetupForm::Kind::kLabel, "Device:", 12, 134, 46, 8, SetupForm::kSoundList},
    {SetupForm::kSoundList, SetupForm::Kind::kDropDown, "", 60, 132, 204, kDropDownUnits, SetupForm::kNoControl},
    {SetupForm::kAudioAutodetect, SetupForm::Kind::kCheckBox, "Autodetect", 12, 150, 54, 10, SetupForm::kNoControl},
    {SetupForm::kNoSound, SetupForm::Kind::kCheckBox, "No Sound", 72, 150, 54, 10, SetupForm::kNoControl},
    {SetupForm::kRunButton, SetupForm::Kind::kButton, "&Run", 156, 174, 50, 14, SetupForm::kNoControl},
    {SetupForm::kExitButton, SetupForm::Kind::kButton, "E&xit", 222, 174, 50, 14, SetupForm::kNoControl},
};

// The right and bottom edges lie outside, so two rows that touch never both claim a pixel and an
// empty rectangle contains no point.
bool Contains(const Rect& rect, int32_t x, int32_t y)
{
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

Rect Inset(const Rect& rect, int32_t by)
{
    return Rect{rect.left + by, rect.top + by, rect.right - by, rect.bottom - by};
}

// The text without its '&' and the position of the mnemonic character in
// it (npos with none). "&&" stands for a plain '&'.
std::string StripMnemonic(const std::string& text, size_t& mnemonic)
{
    std::string plain;
    mnemonic = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // "E&xit" gives "Exit" with the mnemonic at 1, and "A && B" gives "A & B" with none. Only
        // the first mnemonic counts. A '&' at the very end has nothing to mark and stays as text.
        if (text[i] == '&' && i + 1 < text.size())
        {
            ++i;
            if (text[i] != '&' && mnemonic == std::string::npos)
                mnemonic = plain.size();
        }
        plain.push_back(text[i]);
    }
    return plain;
}

} // namespace

SetupForm::SetupForm(SetupModel& model, const FormFont& font) : m_model(model), m_font(font)
{
    // The fixed tables are copied into vectors so that GetEntries can return the same type for
    // every list.
    m_resolutionEntries.assign(SetupModel::kResolutions, SetupModel::kResolutions + SetupModel::kResolutionCount);
    m_aspectEntries.assign(SetupModel::kAspects, SetupModel::kAspects + SetupModel::kAspectCount);
    // This fills m_controls, so it must come before the search for the first focus, which lands on
    // the adapter list.
    Layout();
    for (const Control& control : m_controls)
        if (IsFocusable(control))
        {
            m_focus = control.id;
            break;
        }
}

// ---- Layout ----------------------------------------------------------------------------------

int32_t SetupForm::UnitsX(int32_t units) const
{
    // Adding 2 before dividing by 4 rounds to the nearest pixel: with an average width of 6, 7
    // units are 10.5 pixels and give 11.
    return (units * m_baseX + 2) / 4;
}

int32_t SetupForm::UnitsY(int32_t units) const
{
    // The same rounding in eighths: with a line of 13, 107 units are 173.875 pixels and give 174.
    return (units * m_baseY + 4) / 8;
}

Rect SetupForm::UnitRect(int32_t x, int32_t y, int32_t width, int32_t height) const
{
    // The edges are converted, not the sizes, so rectangles that meet in units also meet in
    // pixels. With an average width of 6, 5 units from 5 run from 8 to 15, although 5 units alone
    // convert to 8.
    return Rect{UnitsX(x), UnitsY(y), UnitsX(x + width), UnitsY(y + height)};
}

void SetupForm::Layout()
{
    // The floor of 1 keeps the form from collapsing to nothing when the font reports no size.
    const int32_t line = std::max(m_font.GetLineHeight(), 1);
    m_baseX = std::max(m_font.GetAverageWidth(), 1);
    m_baseY = line;
    // One spare pixel above and one below the text of a list row.
    m_rowHeight = line + 2;
    m_width = UnitsX(kWidthUnits);
    m_height = UnitsY(kHeightUnits);
    // A closed drop-down is a line of text with room for its frame.
    const int32_t fieldHeight = line + 8;

    m_controls.clear();
    for (const LayoutEntry& entry : kLayout)
    {
        Control control;
        control.id = entry.id;
        control.kind = entry.kind;
        control.text = entry.text;
        control.rect = UnitRect(entry.x, entry.y, entry.width, entry.height);
        // The height follows the font's line directly, 21 pixels for a line of 13, so the text
        // fits whatever the units round to.
        if (entry.kind == Kind::kDropDown)
            control.rect.bottom = control.rect.top + fieldHeight;
        m_controls.push_back(control);
    }
    // Labels share their control's row and end just before it.
    for (size_t i = 0; i < m_controls.size(); ++i)
    {
        // m_controls was filled in the order of kLayout, so one index serves both. Labels are
        // adjusted in this second pass because a label is listed before its control.
        const int32_t buddy = kLayout[i].buddy;
        if (buddy == kNoControl)
            continue;
        if (const Control* other = FindControl(buddy))
        {
            // With the same top and bottom, PaintText centres the label level with the text in the
            // box.
            m_controls[i].rect.top = other->rect.top;
            m_controls[i].rect.bottom = other->rect.bottom;
            // The label is only ever cut, not widened. With an average width of 3, "Device:" ends
            // at 44 but its list starts at 45, so it is cut to 43; with 6, its end at 87 stays, as
            // the limit is 88.
            m_controls[i].rect.right = std::min(m_controls[i].rect.right, other->rect.left - 2);
        }
    }
}

// The pointer leads into m_controls and holds until Layout fills that vector again.
const SetupForm::Control* SetupForm::FindControl(int32_t id) const
{
    // Without this, looking up "no control" would find the first label, which carries the same id.
    if (id == kNoControl)
        return nullptr;
    for (const Control& control : m_controls)
        if (control.id == id)
            return &control;
    return nullptr;
}

// ---- Model -----------------------------------------------------------------------------------

const std::vector<std::string>& SetupForm::GetEntries(int32_t listId) const
{
    // An id that is not a list gets this empty one, so callers can ask for the size without a
    // check.
    static const std::vector<std::string> kNone;
    switch (listId)
    {
    case kAdapterList: return m_model.m_adapterEntries;
    case kResolutionList: return m_resolutionEntries;
    case kDisplayList: return m_model.m_displayEntries;
    case kAspectList: return m_aspectEntries;
    case kSoundList: return m_model.m_soundEntries;
    default: return kNone;
    }
}

// The answer for an id that is not a list is -1, which the painting treats as nothing to show.
int32_t SetupForm::GetSelection(int32_t listId) const
{
    switch (listId)
    {
    case kAdapterList: return m_model.m_adapter;
    case kResolutionList: return m_model.m_resolution;
    case kDisplayList: return m_model.m_display;
    case kAspectList: return m_model.m_aspect;
    case kSoundList: return m_model.m_sound;
    default: return -1;
    }
}

void SetupForm::Select(int32_t listId, int32_t entry)
{
    // An entry outside the list is dropped. An id that is not a list has no entries, so it ends
    // here as well.
    const int32_t count = int32_t(GetEntries(listId).size());
    if (entry < 0 || entry >= count)
        return;
    switch (listId)
    {
    case kAdapterList:
        // A new adapter lists its own displays.
        if (entry != m_model.m_adapter)
            m_model.SelectAdapter(entry);
        break;
    case kResolutionList: m_model.m_resolution = entry; break;
    case kDisplayList: m_model.m_display = entry; break;
    case kAspectList: m_model.m_aspect = entry; break;
    case kSoundList: m_model.m_sound = entry; break;
    default: break;
    }
}

// The one mapping from a check box to its model field, used for both reading and toggling. Null
// means the id is not a check box, and both callers rely on that.
bool* SetupForm::CheckField(int32_t checkBoxId) const
{
    switch (checkBoxId)
    {
    case kVideoAutodetect: return &m_model.m_autodetect;
    case kFullscreen: return &m_model.m_fullscreen;
    case kVSync: return &m_model.m_vsync;
    case kDoubleVBlank: return &m_model.m_doubleVBlank;
    case kLooping: return &m_model.m_looping;
    case kAudioAutodetect: return &m_model.m_soundAutodetect;
    case kNoSound: return &m_model.m_noSound;
    default: return nullptr;
    }
}

bool SetupForm::IsChecked(int32_t checkBoxId) const
{
    const bool* field = CheckField(checkBoxId);
    return field && *field;
}

// Mouse and keyboard both end here. Buttons set the answer, check boxes flip their field in the
// model at once, and any other id changes nothing.
void SetupForm::Activate(int32_t id)
{
    if (id == kRunButton)
        m_result = kRun;
    else if (id == kExitButton)
        m_result = kExit;
    else if (bool* field = CheckField(id))
        *field = !*field;
}

void SetupForm::Close()
{
    // An answer already given stands, so closing after Run does not turn it into Exit.
    if (m_result == kStillOpen)
        m_result = kExit;
}

// ---- Focus and hit testing -------------------------------------------------------------------------

bool SetupForm::IsFocusable(const Control& control) const
{
    return control.kind == Kind::kDropDown || control.kind == Kind::kCheckBox || control.kind == Kind::kButton;
}

// Skipping what cannot take the focus matters here: a group is listed before the controls inside
// its frame and would otherwise catch their clicks.
const SetupForm::Control* SetupForm::HitTest(int32_t x, int32_t y) const
{
    for (const Control& control : m_controls)
        if (IsFocusable(control) && Contains(control.rect, x, y))
            return &control;
    return nullptr;
}

void SetupForm::MoveFocus(bool backwards)
{
    std::vector<int32_t> order;
    for (const Control& control : m_controls)
        if (IsFocusable(control))
            order.push_back(control.id);
    if (order.empty())
        return;
    const auto at = std::find(order.begin(), order.end(), m_focus);
    int32_t index = at == order.end() ? 0 : int32_t(at - order.begin());
    const int32_t count = int32_t(order.size());
    // Going back adds count - 1 instead of subtracting 1, which keeps the remainder from turning
    // negative. With 14 controls, back from 0 gives 13, and forward from 13 gives 0.
    index = (index + (backwards ? count - 1 : 1)) % count;
    m_focus = order[size_t(index)];
}

// ---- The open list ------------------------------------------------------------------------------

SetupForm::ListGeometry SetupForm::GetListGeometry() const
{
    // Worked out afresh at each call from the open list and m_listTop, so painting and hit testing
    // use the same rectangles. With no list open it stays as constructed.
    ListGeometry geometry;
    const Control* box = FindControl(m_openList);
    if (!box)
        return geometry;
    const int32_t count = int32_t(GetEntries(m_openList).size());
    // Below the box when the rows fit there, else wherever more of them fit.
    const int32_t below = (m_height - box->rect.bottom - 2) / m_rowHeight;
    // The 2 pixels taken off here and below the box are the list's top and bottom frame lines.
    const int32_t above = (box->rect.top - 2) / m_rowHeight;
    const int32_t wanted = std::min(count, kMaxListRows);
    // With 5 rows wanted, 3 fitting below and 4 above, the list opens upwards with 4 rows; with 3
    // on both sides it opens downwards.
    const bool downwards = below >= wanted || below >= above;
    // At least one row is shown even where none fits, so code that pages by the row count still
    // moves.
    geometry.rows = std::max(std::min(wanted, downwards ? below : above), 1);
    const int32_t height = geometry.rows * m_rowHeight + 2;
    geometry.rect = downwards ? Rect{box->rect.left, box->rect.bottom, box->rect.right, box->rect.bottom + height}
                              : Rect{box->rect.left, box->rect.top - height, box->rect.right, box->rect.top};
    geometry.scrolls = count > geometry.rows;
    if (geometry.scrolls)
    {
        // The track lies inside the frame and takes its width from the rows, as GetListRowRect
        // also does.
        geometry.track = Rect{geometry.rect.right - 1 - kScrollBarWidth, geometry.rect.top + 1, geometry.rect.right - 1,
                              geometry.rect.bottom - 1};
        const int32_t trackHeight = geometry.track.Height();
        // The thumb's share of the track is the visible share of the entries. With 20 entries, 8
        // rows and a track of 120, the thumb is 48 and can travel 72. Scrolled to entry 3 of at
        // most 12, it sits 18 below the top; at 12 it touches the bottom.
        const int32_t thumbHeight = std::max(trackHeight * geometry.rows / count, kMinimumThumb);
        const int32_t travel = trackHeight - thumbHeight;
        const int32_t offset = travel * m_listTop / std::max(count - geometry.rows, 1);
        geometry.thumb = Rect{geometry.track.left, geometry.track.top + offset, geometry.track.right,
                              geometry.track.top + offset + thumbHeight};
    }
    return geometry;
}

Rect SetupForm::GetListRect() const
{
    return m_openList == kNoControl ? Rect{} : GetListGeometry().rect;
}

Rect SetupForm::GetListRowRect(int32_t entry) const
{
    if (m_openList == kNoControl)
        return Rect{};
    const ListGeometry geometry = GetListGeometry();
    // Entries scrolled out of view or past the end get an empty rectangle, which no point hits.
    if (entry < m_listTop || entry >= m_listTop + geometry.rows || entry >= int32_t(GetEntries(m_openList).size()))
        return Rect{};
    // Rows end where the scroll bar begins, so pointing at the bar does not highlight an entry.
    const int32_t right = geometry.scrolls ? geometry.track.left : geometry.rect.right - 1;
    const int32_t top = geometry.rect.top + 1 + (entry - m_listTop) * m_rowHeight;
    return Rect{geometry.rect.left + 1, top, right, top + m_rowHeight};
}

// Scrolling goes through this clamp, so callers may pass a position out of range. With 20 entries
// and 8 rows the top stays within 0 to 12; a list that fits stays at 0. The row count does not
// depend on m_listTop, so it can be read before the change.
void SetupForm::ScrollListTo(int32_t top)
{
    const int32_t count = int32_t(GetEntries(m_openList).size());
    const int32_t rows = GetListGeometry().rows;
    m_listTop = std::clamp(top, 0, std::max(count - rows, 0));
}

// Scrolls by the least that brings the highlighted entry into view: with 8 rows from 0, entry 10
// moves the top to 3, and 3 to 10 show.
void SetupForm::KeepHoverVisible()
{
    const int32_t rows = GetListGeometry().rows;
    if (m_listHover < m_listTop)
        ScrollListTo(m_listHover);
    else if (m_listHover >= m_listTop + rows)
        ScrollListTo(m_listHover - rows + 1);
}

bool SetupForm::OpenList(int32_t listId)
{
    // An empty list does not open, so while a list is open it has at least one entry. ListKeyDown
    // counts on this when it clamps to count - 1.
    if (GetEntries(listId).empty())
        return false;
    // Set before KeepHoverVisible, which works out its rows from the open list.
    m_openList = listId;
    m_listTop = 0;
    // The highlight starts on the current choice, or on the first entry when there is none.
    m_listHover = std::max(GetSelection(listId), 0);
    m_draggingThumb = false;
    KeepHoverVisible();
    return true;
}

// While the list is open, moving the highlight leaves the model alone. Only closing with `choose`
// writes it, so Escape or a click outside keeps the earlier choice.
void SetupForm::CloseList(bool choose)
{
    if (choose)
        Select(m_openList, m_listHover);
    m_openList = kNoControl;
    m_listHover = -1;
    m_draggingThumb = false;
}

bool SetupForm::ListMouseDown(int32_t x, int32_t y)
{
    const ListGeometry geometry = GetListGeometry();
    if (!Contains(geometry.rect, x, y))
    {
        // A click anywhere else only closes the list, the box's own click
        // included.
        CloseList(false);
        return true;
    }
    // Tested before the rows, because the track lies inside the list's rectangle and a click on it
    // would otherwise choose an entry.
    if (geometry.scrolls && Contains(geometry.track, x, y))
    {
        if (Contains(geometry.thumb, x, y))
        {
            m_draggingThumb = true;
            // Remembers where on the thumb it was gripped, so that dragging does not make it jump
            // to the pointer.
            m_thumbGrab = y - geometry.thumb.top;
            return false;
        }
        // A click on the track beside the thumb pages by one listful towards the pointer.
        ScrollListTo(m_listTop + (y < geometry.thumb.top ? -geometry.rows : geometry.rows));
        return true;
    }
    // The 1 is the frame line. With the list's top at 100 and rows of 15, y = 131 gives (131 - 100
    // - 1) / 15 = 2, the third visible row.
    const int32_t entry = m_listTop + (y - geometry.rect.top - 1) / m_rowHeight;
    if (entry >= 0 && entry < int32_t(GetEntries(m_openList).size()))
    {
        // The choice is made on the press, unlike for buttons and check boxes, which wait for the
        // release.
        m_listHover = entry;
        CloseList(true);
    }
    return true;
}

bool SetupForm::ListKeyDown(uint32_t virtualKey, bool alt)
{
    const int32_t count = int32_t(GetEntries(m_openList).size());
    const int32_t rows = GetListGeometry().rows;
    switch (virtualKey)
    {
    case Platform::VK_UP:
    case Platform::VK_DOWN:
        // Alt with an arrow closes the list and takes the entry, the counterpart of
        // ClosedListKeyDown opening it with the same keys.
        if (alt)
        {
            CloseList(true);
            return true;
        }
        m_listHover = std::clamp(m_listHover + (virtualKey == Platform::VK_UP ? -1 : 1), 0, count - 1);
        break;
    case Platform::VK_PRIOR: m_listHover = std::max(m_listHover - rows, 0); break;
    case Platform::VK_NEXT: m_listHover = std::min(m_listHover + rows, count - 1); break;
    case Platform::VK_HOME: m_listHover = 0; break;
    case Platform::VK_END: m_listHover = count - 1; break;
    case Platform::VK_RETURN:
    case Platform::VK_F1 + 3: // F4
        CloseList(true);
        return true;
    // KeyDown returns after this, so Escape closes the list first and does not also exit the form.
    case Platform::VK_ESCAPE:
        CloseList(false);
        return true;
    case Platform::VK_TAB:
        CloseList(true);
        return true; // the caller moves the focus on
    default: return false;
    }
    // Only the keys that moved the highlight get here; those that closed the list have returned.
    KeepHoverVisible();
    return true;
}

// With the list closed, a key changes the model at once, and there is no step to take it back. For
// the adapter this also runs SelectAdapter.
bool SetupForm::ClosedListKeyDown(const Control& control, uint32_t virtualKey, bool alt)
{
    const int32_t count = int32_t(GetEntries(control.id).size());
    const int32_t selection = GetSelection(control.id);
    int32_t next = selection;
    switch (virtualKey)
    {
    case Platform::VK_UP:
    case Platform::VK_DOWN:
        if (alt)
            return OpenList(control.id);
        [[fallthrough]];
    case Platform::VK_LEFT:
    case Platform::VK_RIGHT:
        next = selection + (virtualKey == Platform::VK_UP || virtualKey == Platform::VK_LEFT ? -1 : 1);
        break;
    case Platform::VK_HOME: next = 0; break;
    case Platform::VK_END: next = count - 1; break;
    case Platform::VK_F1 + 3: return OpenList(control.id); // F4
    default: return false;
    }
    // The upper bound is kept at 0 or more because std::clamp needs ordered bounds even for an
    // empty list. With no selection, -1, Up leads to -2 and is clamped to the first entry.
    next = std::clamp(next, 0, std::max(count - 1, 0));
    // At either end of the list the key changes nothing, so no repaint is asked for.
    if (count == 0 || next == selection)
        return false;
    Select(control.id, next);
    return true;
}

// ---- Input ---------------------------------------------------------------------------------------

bool SetupForm::MouseDown(int32_t x, int32_t y)
{
    if (m_result != kStillOpen)
        return false;
    if (m_openList != kNoControl)
        return ListMouseDown(x, y);
    const Control* control = HitTest(x, y);
    if (!control)
        return false;
    // The focus moves on the press, so a press taken back still leaves it on this control. It also
    // makes a repaint necessary when the list has nothing to open.
    m_focus = control->id;
    if (control->kind == Kind::kDropDown)
    {
        (void)OpenList(control->id);
        return true;
    }
    // Drop-downs have returned already, so this holds a check box or a button until the release.
    m_pressed = control->id;
    m_pressedInside = true;
    return true;
}

bool SetupForm::MouseUp(int32_t x, int32_t y)
{
    if (m_draggingThumb)
    {
        // The list was scrolled during the move, so the release has nothing left to draw.
        m_draggingThumb = false;
        return false;
    }
    if (m_pressed == kNoControl)
        return false;
    const Control* control = FindControl(m_pressed);
    m_pressed = kNoControl;
    // Buttons and boxes act when the button comes up over them, so a press
    // can be taken back by moving away first.
    if (m_result == kStillOpen && control && Contains(control->rect, x, y))
        Activate(control->id);
    // Even a press taken back needs a repaint, to remove the pressed look.
    return true;
}

bool SetupForm::MouseMove(int32_t x, int32_t y)
{
    if (m_result != kStillOpen)
        return false;
    if (m_openList != kNoControl)
    {
        const ListGeometry geometry = GetListGeometry();
        if (m_draggingThumb)
        {
            // The reverse of the thumb's placement in GetListGeometry. The travel and the row
            // count do not change while scrolling, so measuring again at each move is steady.
            const int32_t travel = geometry.track.Height() - geometry.thumb.Height();
            const int32_t count = int32_t(GetEntries(m_openList).size());
            const int32_t offset = std::clamp(y - m_thumbGrab - geometry.track.top, 0, std::max(travel, 0));
            const int32_t before = m_listTop;
            // Half the travel is added to round to the nearest entry: with a travel of 72 and 12
            // entries hidden, an offset of 20 gives 3 and 21 gives 4. A thumb that cannot travel
            // gives 0 and avoids dividing by zero.
            ScrollListTo(travel > 0 ? (offset * (count - geometry.rows) + travel / 2) / travel : 0);
            return m_listTop != before;
        }
        for (int32_t entry = m_listTop; entry < m_listTop + geometry.rows; ++entry)
            if (Contains(GetListRowRect(entry), x, y) && entry != m_listHover)
            {
                m_listHover = entry;
                return true;
            }
        // Off the rows the last highlight stays, so Enter still has an entry to take.
        return false;
    }
    if (m_pressed == kNoControl)
        return false;
    const Control* control = FindControl(m_pressed);
    const bool inside = control && Contains(control->rect, x, y);
    // A repaint is needed only when the pointer crosses the control's edge, not at each move
    // within it.
    if (inside == m_pressedInside)
        return false;
    m_pressedInside = inside;
    return true;
}

bool SetupForm::MouseWheel(int32_t notches)
{
    // The wheel moves an open list only; over a closed box it does not change the choice.
    if (m_result != kStillOpen || m_openList == kNoControl || notches == 0)
        return false;
    const int32_t before = m_listTop;
    // A positive notch goes towards the start: from 6, one notch leads to 3. The highlight stays
    // on its entry and may scroll out of view.
    ScrollListTo(m_listTop - notches * kWheelRows);
    return m_listTop != before;
}

bool SetupForm::KeyDown(uint32_t virtualKey, bool shift, bool alt)
{
    if (m_result != kStillOpen)
        return false;
    if (m_openList != kNoControl)
    {
        if (!ListKeyDown(virtualKey, alt))
            return false;
        // ListKeyDown has taken the entry and closed the list; the focus then moves on as it would
        // from a closed box.
        if (virtualKey == Platform::VK_TAB)
            MoveFocus(shift);
        return true;
    }
    // The buttons' mnemonics, with Alt as a menu key.
    if (alt && (virtualKey == 'R' || virtualKey == 'X'))
    {
        // The letters are fixed here and not read from the captions, so moving a '&' in kLayout
        // needs the matching change here. Key codes of letters equal their capitals.
        Activate(virtualKey == 'R' ? kRunButton : kExitButton);
        return true;
    }
    const Control* focus = FindControl(m_focus);
    switch (virtualKey)
    {
    case Platform::VK_TAB:
        MoveFocus(shift);
        return true;
    case Platform::VK_RETURN:
        // The focused button, or else the default one.
        Activate(focus && focus->kind == Kind::kButton ? focus->id : kRunButton);
        return true;
    // Acts as the Exit button, whatever has the focus.
    case Platform::VK_ESCAPE:
        Activate(kExitButton);
        return true;
    case Platform::VK_SPACE:
        if (!focus || (focus->kind != Kind::kCheckBox && focus->kind != Kind::kButton))
            return false;
        Activate(focus->id);
        return true;
    default:
        break;
    }
    // Only the keys not handled above get this far, so a closed list never sees Tab, Enter, Escape
    // or Space.
    if (focus && focus->kind == Kind::kDropDown)
        return ClosedListKeyDown(*focus, virtualKey, alt);
    return false;
}

// ---- Painting ------------------------------------------------------------------------------------

int32_t SetupForm::PaintText(FormCanvas& canvas, const std::string& text, int32_t x, const Rect& rect,
                             uint32_t colour, const Rect& clip) const
{
    size_t mnemonic = std::string::npos;
    const std::string plain = StripMnemonic(text, mnemonic);
    const int32_t top = rect.top + (rect.Height() - m_font.GetLineHeight()) / 2;
    m_font.Draw(canvas, x, top, plain, colour, clip);
    if (mnemonic != std::string::npos)
    {
        // The underline runs from the pen position before the mnemonic to the one after it, so it
        // is as wide as that character's advance.
        const int32_t from = x + m_font.MeasurePrefix(plain, mnemonic);
        const int32_t to = x + m_font.MeasurePrefix(plain, mnemonic + 1);
        const int32_t underline = top + m_font.GetBaseline() + 1;
        canvas.Fill(Rect{from, underline, to, underline + 1}, colour);
    }
    return m_font.Measure(plain);
}

void SetupForm::PaintGroup(FormCanvas& canvas, const Control& control) const
{
    const Rect& rect = control.rect;
    // The frame starts half a line down, so its top edge runs through the middle of the caption.
    const int32_t lineTop = rect.top + m_font.GetLineHeight() / 2;
    canvas.Frame(Rect{rect.left, lineTop, rect.right, rect.bottom}, kGrooveColour);
    // The caption interrupts the top line.
    const int32_t textLeft = rect.left + UnitsX(4);
    const int32_t width = m_font.Measure(control.text);
    const Rect textRect{textLeft, rect.top, textLeft + width, rect.top + m_font.GetLineHeight()};
    // Clears the groove behind the caption with 2 pixels to spare on each side. It has to come
    // after the frame and before the text.
    canvas.Fill(Rect{textLeft - 2, lineTop, textRect.right + 2, lineTop + 1}, kFaceColour);
    (void)PaintText(canvas, control.text, textLeft, textRect, kTextColour, textRect);
}

void SetupForm::PaintLabel(FormCanvas& canvas, const Control& control) const
{
    (void)PaintText(canvas, control.text, control.rect.left, control.rect, kTextColour, control.rect);
}

void SetupForm::PaintDropDown(FormCanvas& canvas, const Control& control) const
{
    const Rect& rect = control.rect;
    const bool focused = m_focus == control.id;
    canvas.Fill(rect, kFieldColour);
    canvas.Frame(rect, focused ? kHighlightColour : kFieldBorderColour);

    // The arrow at the right end.
    const int32_t arrowWidth = rect.Height() - 4;
    const int32_t centreX = rect.right - 2 - arrowWidth / 2;
    const int32_t centreY = rect.top + rect.Height() / 2;
    // Four rows, 8, 6, 4 and 2 pixels wide, make a triangle pointing down.
    for (int32_t row = 0; row < 4; ++row)
        canvas.Fill(Rect{centreX - 4 + row, centreY - 2 + row, centreX + 4 - row, centreY - 1 + row}, kArrowColour);

    // The field ends before the arrow, so neither the highlight nor a long entry runs over it.
    const Rect field{rect.left + 2, rect.top + 2, rect.right - 2 - arrowWidth, rect.bottom - 2};
    uint32_t colour = kTextColour;
    // While its own list is open the box stays plain, because the highlight is then on a row of
    // the list.
    if (focused && m_openList != control.id)
    {
        canvas.Fill(field, kHighlightColour);
        colour = kHighlightTextColour;
    }
    const std::vector<std::string>& entries = GetEntries(control.id);
    const int32_t selection = GetSelection(control.id);
    // A selection outside the entries leaves the field blank. The text starts 4 pixels in from the
    // box's edge, as 2 of the inset are already in the field.
    if (selection >= 0 && selection < int32_t(entries.size()))
        (void)PaintText(canvas, entries[size_t(selection)], field.left + kTextInset - 2, field, colour, field);
}

void SetupForm::PaintCheckBox(FormCanvas& canvas, const Control& control) const
{
    const Rect& rect = control.rect;
    const int32_t top = rect.top + (rect.Height() - kCheckBoxSide) / 2;
    const Rect box{rect.left, top, rect.left + kCheckBoxSide, top + kCheckBoxSide};
    // The pressed look goes while the pointer is away from the control, showing that a release
    // there will do nothing.
    const bool pressed = m_pressed == control.id && m_pressedInside;
    canvas.Fill(box, pressed ? kPressedColour : kFieldColour);
    canvas.Frame(box, m_focus == control.id ? kHighlightColour : kFieldBorderColour);
    if (IsChecked(control.id))
    {
        // A tick: down to the lower left third, then up to the top right.
        canvas.Line(box.left + 3, box.top + 6, box.left + 5, box.top + 8, 2, kTextColour);
        canvas.Line(box.left + 5, box.top + 8, box.left + 9, box.top + 3, 2, kTextColour);
    }
    const int32_t textLeft = box.right + kCheckTextGap;
    const int32_t textRight = textLeft + m_font.Measure(control.text);
    (void)PaintText(canvas, control.text, textLeft, rect, kTextColour,
                    Rect{textLeft, rect.top - 2, textRight + 1, rect.bottom + 2});
    if (m_focus == control.id)
        canvas.DottedFrame(Rect{textLeft - 2, rect.top, textRight + 2, rect.bottom}, kTextColour);
}

void SetupForm::PaintButton(FormCanvas& canvas, const Control& control) const
{
    const Rect& rect = control.rect;
    const bool pressed = m_pressed == control.id && m_pressedInside;
    const bool focused = m_focus == control.id;
    // The default button wears the highlight while no other button has the
    // focus; Enter presses whichever one does.
    const Control* focus = FindControl(m_focus);
    const bool focusOnButton = focus && focus->kind == Kind::kButton;
    // With the focus on a check box, Run wears the highlight; with it on Exit, Exit alone does.
    const bool isDefault = focused || (!focusOnButton && control.id == kRunButton);
    canvas.Fill(rect, pressed ? kPressedColour : kButtonColour);
    if (isDefault)
    {
        // Two frames, one inside the other, make a border 2 pixels thick.
        canvas.Frame(rect, kHighlightColour);
        canvas.Frame(Inset(rect, 1), kHighlightColour);
    }
    else
        canvas.Frame(rect, kButtonBorderColour);
    // Measured without the '&', which is not drawn; counting it would push the caption off centre.
    // PaintText gets the raw caption because it needs the mark for the underline.
    size_t mnemonic = std::string::npos;
    const int32_t width = m_font.Measure(StripMnemonic(control.text, mnemonic));
    const int32_t left = rect.left + (rect.Width() - width) / 2;
    (void)PaintText(canvas, control.text, left, rect, kTextColour, Inset(rect, 2));
    if (focused)
        canvas.DottedFrame(Inset(rect, 3), kTextColour);
}

void SetupForm::PaintOpenList(FormCanvas& canvas) const
{
    const ListGeometry geometry = GetListGeometry();
    canvas.Fill(geometry.rect, kFieldColour);
    canvas.Frame(geometry.rect, kFieldBorderColour);
    const std::vector<std::string>& entries = GetEntries(m_openList);
    // Stops at the last entry as well as at the last row, because the geometry has at least one
    // row whatever the entries.
    for (int32_t entry = m_listTop; entry < m_listTop + geometry.rows && entry < int32_t(entries.size()); ++entry)
    {
        const Rect row = GetListRowRect(entry);
        uint32_t colour = kTextColour;
        if (entry == m_listHover)
        {
            canvas.Fill(row, kHighlightColour);
            colour = kHighlightTextColour;
        }
        (void)PaintText(canvas, entries[size_t(entry)], row.left + kTextInset, row, colour, row);
    }
    if (geometry.scrolls)
    {
        canvas.Fill(geometry.track, kScrollTrackColour);
        canvas.Fill(Inset(geometry.thumb, 2), kScrollThumbColour);
    }
}

void SetupForm::Paint(FormCanvas& canvas) const
{
    canvas.Clear(kFaceColour);
    for (const Control& control : m_controls)
    {
        switch (control.kind)
        {
        case Kind::kGroup: PaintGroup(canvas, control); break;
        case Kind::kLabel: PaintLabel(canvas, control); break;
        case Kind::kDropDown: PaintDropDown(canvas, control); break;
        case Kind::kCheckBox: PaintCheckBox(canvas, control); break;
        case Kind::kButton: PaintButton(canvas, control); break;
        }
    }
    // Painted last, since the open list covers the controls above or below its box.
    if (m_openList != kNoControl)
        PaintOpenList(canvas);
}

} // namespace Halvenmark::FXClient
