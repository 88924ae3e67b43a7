// The setup dialog on the window system (SDL's off-screen driver): the form
// read back from the software renderer, worked with queued mouse and key
// events, and what Run and Exit leave in the launch settings.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Image/PNGFile.h"
#include "FXApplication/LaunchSettings.h"
#include "FXClient/FormCanvas.h"
#include "FXClient/SetupDialog.h"
#include "FXClient/SetupForm.h"
#include "FXClient/SetupTestSupport.h"
#include "Platform/Window/FormWindow.h"
#include "Platform/Window/NativeWindow.h"

namespace Halvenmark::FXClient {
namespace {

using Platform::Rect;
using Testing::InputQueue;

// Near-black: the ink of text and ticks, not the grey frames or the blue
// of the focus.
bool IsInk(uint32_t argb)
{
    // Each channel is tested against 80 and alpha is ignored. The highlight blue 0xFF0078D7 fails
    // on its blue byte, 215, and the form's grey 0xFFF0F0F0 on all three. Pale edge pixels of
    // smoothed text do not count either, so the tests compare ink with a lower bound and not an
    // exact number.
    return ((argb >> 16) & 0xFF) < 80 && ((argb >> 8) & 0xFF) < 80 && (argb & 0xFF) < 80;
}

// A copy of the rendered form, stored row by row from the top left with no padding. The pixel
// vector must hold width times height entries, because At computes its index from width alone.
struct Picture
{
    std::vector<uint32_t> pixels;
    int32_t width = 0;
    int32_t height = 0;

    // The caller must keep x and y inside the picture. In a picture 8 wide, (3, 2) is entry 2 * 8
    // + 3 = 19.
    uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // The rectangle is clamped to the picture, so a part that hangs over the edge adds nothing and
    // an empty rectangle gives 0.
    int32_t Ink(const Rect& rect) const
    {
        int32_t count = 0;
        for (int32_t y = std::max(rect.top, 0); y < std::min(rect.bottom, height); ++y)
            for (int32_t x = std::max(rect.left, 0); x < std::min(rect.right, width); ++x)
                count += IsInk(At(x, y)) ? 1 : 0;
        return count;
    }
    // Unlike Ink, this does not clamp, so the rectangle must lie wholly inside the picture. Pixels
    // are made opaque before the comparison, so the colour must be passed with 0xFF as its alpha
    // or nothing matches.
    int32_t Count(const Rect& rect, uint32_t colour) const
    {
        int32_t count = 0;
        for (int32_t y = rect.top; y < rect.bottom; ++y)
            for (int32_t x = rect.left; x < rect.right; ++x)
                count += (At(x, y) | 0xFF000000u) == colour ? 1 : 0;
        return count;
    }
};

// A developer who wants to look at the form names a file here.
void SaveScreenshot(const Picture& picture, const char* suffix)
{
    const char* base = std::getenv("HM_SETUP_SCREENSHOT");
    if (!base)
        return;
    // The pixels are 32-bit words with alpha on top, while the encoder is given bytes in the order
    // red, green, blue, alpha. 0xFF0078D7 becomes 00 78 D7 FF, and alpha is written as 255
    // whatever was read back.
    std::vector<uint8_t> rgba;
    for (const uint32_t pixel : picture.pixels)
        rgba.insert(rgba.end(), {uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel), 255});
    Core::PNGFile png;
    ASSERT_TRUE(png.SetImage(rgba.data(), uint32_t(picture.width), uint32_t(picture.height), 8, 4));
    // Twice the raw size plus 4096 leaves room for the file's own overhead even when the picture
    // is tiny. The variable size goes in as the capacity and is afterwards used as the length to
    // write.
    std::vector<uint8_t> file(rgba.size() * 2 + 4096);
    size_t size = file.size();
    ASSERT_TRUE(png.Encode(file.data(), size));
    // With a base of "form", the suffix "-list" gives "form-list.png", so two pictures from one
    // run do not overwrite each other.
    const std::string path = std::string(base) + suffix + ".png";
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::fwrite(file.data(), 1, size, out), size);
    std::fclose(out);
}

// Drives a real dialog through queued input. Open must come first, since the other helpers reach
// through the form or the input queue it sets up. Input has no effect until Poll lets the dialog
// handle it. The members are public because the exit cases further down reach them through a
// reference to this base class, which protected access would not allow.
class SetupDialogWindowTest : public ::testing::Test
{
public:
    void Open(bool soundListed = true)
    {
        // Some tests open the dialog several times, so events still queued from an earlier window
        // are dropped before the new one exists.
        Testing::DrainWindowEvents();
        ASSERT_TRUE(m_dialog.Open(m_launch, Testing::IntegratedThenDiscrete(), Testing::ThreeSoundDevices(),
                                  soundListed));
        ASSERT_NE(m_dialog.GetWindow(), nullptr);
        // The queue is tied to one window, so each Open replaces it.
        m_input = std::make_unique<InputQueue>(m_dialog.GetWindow());
        // What the window system says on showing (exposure, focus) is not
        // under test.
        Testing::DrainWindowEvents();
    }
    const SetupForm& Form() const { return *m_dialog.GetForm(); }
    Rect ControlRect(int32_t id) const { return Form().FindControl(id)->rect; }
    // The part of a check box's rectangle that holds the box itself.
    Rect TickArea(int32_t id) const
    {
        // The 13 pixels at the left are the box. The label beside it is drawn in ink too and would
        // be counted as a tick if the whole rectangle were used.
        const Rect rect = ControlRect(id);
        return Rect{rect.left, rect.top, rect.left + 13, rect.bottom};
    }
    Picture ReadBack() const
    {
        Picture picture;
        // ASSERT cannot be used in a function that returns a value, so a failed read is recorded
        // and the picture is returned as it stands.
        EXPECT_TRUE(m_dialog.ReadPixels(picture.pixels, picture.width, picture.height));
        return picture;
    }
    int32_t Poll() { return m_dialog.Poll(); }
    // Opens a list with a click, then clicks one of its entries.
    void Choose(int32_t listId, int32_t entry)
    {
        // The list has to be open before its rows have a place to click, hence a Poll after each
        // click. The entry must be visible without scrolling, as a hidden row has a width of 0. A
        // failed ASSERT here leaves this helper and not the calling test.
        m_input->Click(ControlRect(listId));
        ASSERT_EQ(Poll(), SetupForm::kStillOpen);
        ASSERT_EQ(Form().GetOpenList(), listId);
        const Rect row = Form().GetListRowRect(entry);
        ASSERT_GT(row.Width(), 0) << "entry " << entry << " is not in view";
        m_input->Click(row);
        ASSERT_EQ(Poll(), SetupForm::kStillOpen);
        ASSERT_EQ(Form().GetOpenList(), SetupForm::kNoControl);
        ASSERT_EQ(Form().GetSelection(listId), entry);
    }
    void Click(int32_t id)
    {
        // The result is dropped, so this suits controls that leave the dialog open. Tests that
        // press Run or Exit queue the click themselves and check what Poll returns.
        m_input->Click(ControlRect(id));
        (void)Poll();
    }

    FXApplication::LaunchSettings m_launch;
    SetupDialog m_dialog;
    std::unique_ptr<InputQueue> m_input;
};

TEST_F(SetupDialogWindowTest, TheWindowShowsTheFormAsPainted)
{
    Open();
    const Picture shown = ReadBack();
    SaveScreenshot(shown, "");
    ASSERT_EQ(shown.width, Form().GetWidth());
    ASSERT_EQ(shown.height, Form().GetHeight());
    // The renderer holds exactly the form's own picture.
    FormCanvas painted(Form().GetWidth(), Form().GetHeight());
    Form().Paint(painted);
    int32_t differing = 0;
    // Mismatches are summed and checked once, so a wrong picture gives one failure with a count
    // and not one for each pixel.
    for (int32_t y = 0; y < shown.height; ++y)
        for (int32_t x = 0; x < shown.width; ++x)
            differing += (shown.At(x, y) | 0xFF000000u) != painted.GetPixel(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);

    // And the picture is the form: text on every label and button, the
    // chosen entries in their boxes, white fields, a tick only where the
    // box is checked (fullscreen yes, looping no).
    EXPECT_EQ(shown.At(1, 1) | 0xFF000000u, 0xFFF0F0F0u);
    for (const SetupForm::Control& control : Form().GetControls())
    {
        SCOPED_TRACE(control.text + " " + std::to_string(control.id));
        if (control.kind == SetupForm::Kind::kLabel || control.kind == SetupForm::Kind::kButton)
        {
            EXPECT_GT(shown.Ink(control.rect), 20);
        }
        // The form starts with the focus on the adapter list, which is left out of the checks for
        // a white field and dark text.
        if (control.kind == SetupForm::Kind::kDropDown && control.id != SetupForm::kAdapterList)
        {
            // At least four full rows' worth of the box must be pure white.
            EXPECT_GT(shown.Count(control.rect, 0xFFFFFFFFu), control.rect.Width() * 4);
            EXPECT_GT(shown.Ink(control.rect), 20);
        }
    }
    EXPECT_GT(shown.Ink(TickArea(SetupForm::kFullscreen)), 5);
    EXPECT_EQ(shown.Ink(TickArea(SetupForm::kLooping)), 0);
}

TEST_F(SetupDialogWindowTest, ClickingABoxTicksItInTheModelAndOnScreen)
{
    Open();
    const int32_t boxes[] = {SetupForm::kVideoAutodetect, SetupForm::kFullscreen,     SetupForm::kVSync,
                             SetupForm::kDoubleVBlank,    SetupForm::kLooping,        SetupForm::kAudioAutodetect,
                             SetupForm::kNoSound};
    // The first click flips the box and the second, on its text, flips it back, so each box is
    // tested with the others in their starting state.
    for (const int32_t id : boxes)
    {
        SCOPED_TRACE(id);
        const bool before = Form().IsChecked(id);
        const int32_t inkBefore = ReadBack().Ink(TickArea(id));
        EXPECT_EQ(inkBefore > 5, before);
        Click(id);
        EXPECT_NE(Form().IsChecked(id), before);
        EXPECT_EQ(Form().GetFocus(), id);
        const int32_t inkAfter = ReadBack().Ink(TickArea(id));
        EXPECT_EQ(inkAfter > 5, !before);
        // A click on the box's text works as well as one on the box.
        const Rect rect = ControlRect(id);
        // Three pixels in from the right edge is well clear of the 13 pixels of the box.
        m_input->Click(rect.right - 3, (rect.top + rect.bottom) / 2);
        (void)Poll();
        EXPECT_EQ(Form().IsChecked(id), before);
    }
    // This comes after the checks, so the extra clicks for the second picture cannot change their
    // outcome.
    if (std::getenv("HM_SETUP_SCREENSHOT"))
    {
        Click(SetupForm::kLooping);
        m_input->Click(ControlRect(SetupForm::kResolutionList));
        (void)Poll();
        SaveScreenshot(ReadBack(), "-list");
    }
}

TEST_F(SetupDialogWindowTest, ListsOpenOverTheFormAndTakeTheClickedEntry)
{
    Open();
    // The adapter list opens over the form with its entries drawn.
    m_input->Click(ControlRect(SetupForm::kAdapterList));
    ASSERT_EQ(Poll(), SetupForm::kStillOpen);
    ASSERT_EQ(Form().GetOpenList(), SetupForm::kAdapterList);
    const Picture open = ReadBack();
    const Rect list = Form().GetListRect();
    EXPECT_GT(list.Height(), 0);
    EXPECT_GT(open.Ink(Form().GetListRowRect(0)), 20);
    // The other row is the highlighted, chosen one: white text on blue.
    EXPECT_GT(open.Count(Form().GetListRowRect(1), 0xFF0078D7u), 100);
    m_input->Click(Form().GetListRowRect(0));
    ASSERT_EQ(Poll(), SetupForm::kStillOpen);
    EXPECT_EQ(Form().GetSelection(SetupForm::kAdapterList), 0);
    // The display list now offers the integrated adapter's display.
    EXPECT_EQ(Form().GetEntries(SetupForm::kDisplayList), std::vector<std::string>{"DISPLAY1"});
    EXPECT_EQ(Form().GetSelection(SetupForm::kDisplayList), 0);

    // A long list scrolls by the wheel and by its track.
    m_input->Click(ControlRect(SetupForm::kResolutionList));
    ASSERT_EQ(Poll(), SetupForm::kStillOpen);
    // A width of 0 means the row is scrolled out of view, and the checks below use this to tell
    // where the list stands.
    EXPECT_EQ(Form().GetListRowRect(20).Width(), 0);
    m_input->Wheel(-10);
    ASSERT_EQ(Poll(), SetupForm::kStillOpen);
    EXPECT_GT(Form().GetListRowRect(20).Width(), 0);
    m_input->Wheel(10);
    ASSERT_EQ(Poll(), SetupForm::kStillOpen);
    EXPECT_GT(Form().GetListRowRect(0).Width(), 0);
    const Rect track = Form().GetListRect();
    // Five pixels in from the lower right corner of the list is on the scroll track. One click
    // there must move far enough to hide row 0 and show row 20.
    m_input->Click(track.right - 5, track.bottom - 5);
    ASSERT_EQ(Poll(), SetupForm::kStillOpen);
    EXPECT_EQ(Form().GetListRowRect(0).Width(), 0);
    EXPECT_GT(Form().GetListRowRect(20).Width(), 0);
    m_input->Click(Form().GetListRowRect(20));
    ASSERT_EQ(Poll(), SetupForm::kStillOpen);
    EXPECT_EQ(Form().GetSelection(SetupForm::kResolutionList), 20);

    // A click beside an open list closes it and changes nothing.
    m_input->Click(ControlRect(SetupForm::kAspectList));
    ASSERT_EQ(Poll(), SetupForm::kStillOpen);
    ASSERT_EQ(Form().GetOpenList(), SetupForm::kAspectList);
    m_input->Click(2, 2);
    ASSERT_EQ(Poll(), SetupForm::kStillOpen);
    EXPECT_EQ(Form().GetOpenList(), SetupForm::kNoControl);
    EXPECT_EQ(Form().GetSelection(SetupForm::kAspectList), 0);
}

TEST_F(SetupDialogWindowTest, RunWritesEveryChoiceIntoTheLaunchSettings)
{
    Open();
    ASSERT_EQ(Form().GetSelection(SetupForm::kAdapterList), 1); // the discrete adapter
    Choose(SetupForm::kDisplayList, 1);
    Choose(SetupForm::kResolutionList, 4); // 1280x720
    Choose(SetupForm::kAspectList, 2);     // 16:10
    Choose(SetupForm::kSoundList, 2);      // Headphones
    // Each click flips a box from its starting state, so the expected values below are the
    // opposites: windowed, no vsync, a swap interval of 1 and looping. Audio autodetect has to go
    // off for the chosen sound entry to count.
    for (const int32_t id : {SetupForm::kFullscreen, SetupForm::kVSync, SetupForm::kDoubleVBlank, SetupForm::kLooping,
                             SetupForm::kAudioAutodetect})
        Click(id);
    m_input->Click(ControlRect(SetupForm::kRunButton));
    ASSERT_EQ(Poll(), SetupForm::kRun);

    EXPECT_EQ(m_launch.m_adapterName, "NVIDIA GeForce RTX 3070");
    EXPECT_FALSE(m_launch.m_autodetectAdapter);
    EXPECT_EQ(m_launch.m_outputCount, 2);
    EXPECT_EQ(m_launch.m_displayName, "DISPLAY3");
    // The chosen display spans 4480 to 6400, a width of 1920. The list of rectangles still holds
    // both displays of the adapter, and its first one, starting at 1920, is the one not chosen.
    EXPECT_EQ(m_launch.m_displayRect.left, 4480);
    EXPECT_EQ(m_launch.m_displayRect.right, 6400);
    ASSERT_EQ(m_launch.m_displayRects.size(), 2u);
    EXPECT_EQ(m_launch.m_displayRects[0].left, 1920);
    EXPECT_EQ(m_launch.m_width, 1280);
    EXPECT_EQ(m_launch.m_height, 720);
    EXPECT_EQ(m_launch.m_monitorAspect[0], 16);
    EXPECT_EQ(m_launch.m_monitorAspect[1], 10);
    EXPECT_TRUE(m_launch.m_windowed);
    EXPECT_FALSE(m_launch.m_vsync);
    EXPECT_EQ(m_launch.m_swapInterval, 1);
    EXPECT_TRUE(m_launch.m_looping);
    EXPECT_FALSE(m_launch.m_soundAutodetect);
    EXPECT_FALSE(m_launch.m_noSound);
    // Stored device numbers run one ahead of the list, so entry 2 becomes 3. The cases in the next
    // test show 0 standing for no device.
    EXPECT_EQ(m_launch.m_soundDeviceIndex, 3);
}

TEST_F(SetupDialogWindowTest, RunFollowsTheRulesOfSoundAdapterAndDesktopSize)
{
    struct Case
    {
        const char* name;
        bool soundListed;
        std::vector<int32_t> clicks;
        int32_t resolution; // -1: keep the preselected one
        // A plain function pointer, so the lambdas capture nothing and get the settings as an
        // argument.
        void (*check)(const FXApplication::LaunchSettings&);
    };
    const Case cases[] = {
        {"no sound wins over autodetect", true, {SetupForm::kNoSound}, -1,
         [](const FXApplication::LaunchSettings& l) {
             EXPECT_TRUE(l.m_noSound);
             EXPECT_TRUE(l.m_soundAutodetect);
             EXPECT_EQ(l.m_soundDeviceIndex, 0);
         }},
        {"autodetect takes the default device", true, {}, -1,
         [](const FXApplication::LaunchSettings& l) { EXPECT_EQ(l.m_soundDeviceIndex, 1); }},
        {"an unlisted sound system leaves no device", false, {SetupForm::kAudioAutodetect}, -1,
         [](const FXApplication::LaunchSettings& l) {
             EXPECT_FALSE(l.m_soundAutodetect);
             EXPECT_EQ(l.m_soundDeviceIndex, 0);
         }},
        {"video autodetect leaves the adapter to the device", true, {SetupForm::kVideoAutodetect}, -1,
         [](const FXApplication::LaunchSettings& l) {
             EXPECT_TRUE(l.m_autodetectAdapter);
             EXPECT_EQ(l.m_adapterName, "");
             EXPECT_EQ(l.m_displayName, "DISPLAY2");
         }},
        {"the third preset is 800x600 whatever the aspect", true, {}, 2,
         [](const FXApplication::LaunchSettings& l) {
             EXPECT_EQ(l.m_width, 800);
             EXPECT_EQ(l.m_height, 600);
             EXPECT_EQ(l.m_monitorAspect[0], 4);
         }},
        {"the desktop is the size of the monitor under the display", true, {}, 0,
         [](const FXApplication::LaunchSettings& l) {
             // The chosen display lies on no monitor of this machine: the
             // primary one gives the size.
             const Rect primary = Platform::GetDisplayRect(0);
             // Without this, a width of 0 on both sides would pass as equal.
             ASSERT_GT(primary.Width(), 0);
             EXPECT_EQ(l.m_width, primary.Width());
             EXPECT_EQ(l.m_height, primary.Height());
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Run wrote into the settings on the previous pass, and Open takes them as its starting
        // point, so each case begins from fresh defaults.
        m_launch = FXApplication::LaunchSettings{};
        Open(c.soundListed);
        for (const int32_t id : c.clicks)
            Click(id);
        if (c.resolution >= 0)
            Choose(SetupForm::kResolutionList, c.resolution);
        // Enter presses Run as long as no other button has the focus and no list is open. Choose
        // leaves its list closed, so the key is not spent on taking an entry.
        m_input->Key(SDLK_RETURN);
        ASSERT_EQ(Poll(), SetupForm::kRun);
        c.check(m_launch);
        m_dialog.Close();
    }
}

TEST_F(SetupDialogWindowTest, ExitLeavesTheSettingsAsTheyWere)
{
    struct Case
    {
        const char* name;
        void (*exit)(SetupDialogWindowTest&);
    };
    const Case cases[] = {
        {"the Exit button", [](SetupDialogWindowTest& t) { t.m_input->Click(t.ControlRect(SetupForm::kExitButton)); }},
        {"Escape", [](SetupDialogWindowTest& t) { t.m_input->Key(SDLK_ESCAPE); }},
        {"Alt+X", [](SetupDialogWindowTest& t) { t.m_input->Key(SDLK_x, KMOD_LALT); }},
        {"Shift+Tab round to Exit, then Space",
         [](SetupDialogWindowTest& t) {
             // From the resolution list back past the adapter list.
             t.m_input->ShiftTab();
             // The tab order has 14 stops counted from 0. Choose left the focus on the resolution
             // list, stop 1; the first step back reaches the adapter list, stop 0, and this one
             // wraps round to Exit, stop 13.
             t.m_input->ShiftTab();
             t.m_input->Key(SDLK_SPACE);
         }},
        {"the window's close box", [](SetupDialogWindowTest& t) { t.m_input->CloseWindow(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_launch = FXApplication::LaunchSettings{};
        m_launch.m_adapterName = "by name";
        Open();
        // These two changes would show as windowed and 800x600 if leaving wrote anything. The
        // 640x480 expected below is the default of the settings.
        Click(SetupForm::kFullscreen);
        Choose(SetupForm::kResolutionList, 2);
        c.exit(*this);
        ASSERT_EQ(Poll(), SetupForm::kExit);
        EXPECT_EQ(m_launch.m_adapterName, "by name");
        EXPECT_FALSE(m_launch.m_windowed);
        EXPECT_EQ(m_launch.m_width, 640);
        EXPECT_EQ(m_launch.m_height, 480);
        EXPECT_TRUE(m_launch.m_displayRects.empty());
        EXPECT_EQ(m_launch.m_soundDeviceIndex, 1);
        m_dialog.Close();
    }
}

TEST_F(SetupDialogWindowTest, TheModalLoopEndsWithTheChoiceOrAStop)
{
    Open();
    m_input->Click(ControlRect(SetupForm::kRunButton));
    int32_t asked = 0;
    // The click is already queued when the loop starts. The callback turns true on its 1001st
    // call, so a lost click ends the loop as Exit and fails the check instead of hanging the test.
    EXPECT_EQ(m_dialog.RunModal([&] { return ++asked > 1000; }), SetupForm::kRun);
    EXPECT_EQ(m_dialog.GetWindow(), nullptr);

    // A stop request (Ctrl+C at the terminal) ends it as Exit.
    m_launch = FXApplication::LaunchSettings{};
    // RunModal has closed the window by itself, so the dialog can be opened again without a Close.
    Open();
    EXPECT_EQ(m_dialog.RunModal([] { return true; }), SetupForm::kExit);
    EXPECT_EQ(m_dialog.GetWindow(), nullptr);
    EXPECT_EQ(m_launch.m_width, 640);
}

TEST(FormWindowTest, OnlyFormWindowsTakeFramesAndFramesReadBack)
{
    // The class may already be registered in this process, for instance when the test is repeated,
    // and is then reused.
    ASSERT_TRUE(Platform::IsWindowClassRegistered("FORMTEST") ||
                Platform::RegisterWindowClass("FORMTEST", &Platform::DefaultWindowProcedure));
    Platform::WindowHandle form = Platform::CreateFormWindow("FORMTEST", "form", 0, 0, 0, 8, 4);
    ASSERT_NE(form, nullptr);
    // 32 pixels fill the 8 by 4 window. Each gets its own value in all three channels, so swapped
    // channels or rows would show: pixel 31 has red 248, green 224 and blue 31, which is
    // 0xFFF8E01F.
    std::vector<uint32_t> frame(32);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = 0xFF000000u | uint32_t(i * 8) << 16 | uint32_t(255 - i) << 8 | uint32_t(i);
    EXPECT_TRUE(Platform::PresentFormPixels(form, frame.data(), 8, 4));
    std::vector<uint32_t> back;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(Platform::ReadFormPixels(form, back, width, height));
    ASSERT_EQ(width, 8);
    ASSERT_EQ(height, 4);
    for (size_t i = 0; i < frame.size(); ++i)
        EXPECT_EQ(back[i] | 0xFF000000u, frame[i]) << i;
    // Bad frames and windows of other kinds are refused.
    EXPECT_FALSE(Platform::PresentFormPixels(form, nullptr, 8, 4));
    EXPECT_FALSE(Platform::PresentFormPixels(form, frame.data(), 0, 4));
    Platform::WindowHandle plain =
        Platform::CreateNativeWindow("FORMTEST", "plain", 0, 0, 0, 8, 4, nullptr);
    ASSERT_NE(plain, nullptr);
    // The form window accepted this same frame, so the refusal can come only from the kind of
    // window.
    EXPECT_FALSE(Platform::PresentFormPixels(plain, frame.data(), 8, 4));
    EXPECT_FALSE(Platform::ReadFormPixels(plain, back, width, height));
    Platform::DestroyNativeWindow(plain);
    Platform::DestroyNativeWindow(form);
    // The handle is stale by now, and reading through it must be refused, not answered with the
    // last frame.
    EXPECT_FALSE(Platform::ReadFormPixels(form, back, width, height));
}

} // namespace
} // namespace Halvenmark::FXClient
