// The setup form apart from any window: its layout against the face it is
// drawn with, the keyboard's way through it, and the text it draws.
#include <gtest/gtest.h>

#include "FXApplication/LaunchSettings.h"
#include "FXApplication/SetupModel.h"
#include "FXClient/FormCanvas.h"
#include "FXClient/FormFont.h"
#include "FXClient/SetupDialog.h"
#include "FXClient/SetupForm.h"
#include "FXClient/SetupTestSupport.h"

namespace Halvenmark::FXClient {
namespace {

using Platform::Rect;

bool Inside(const Rect& inner, const Rect& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

bool Overlap(const Rect& a, const Rect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

class SetupFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_font.Open(SetupDialog::kFaceName, SetupDialog::kLineHeight));
        m_model.Initialise(m_launch, Testing::IntegratedThenDiscrete(), Testing::ThreeSoundDevices(), true);
    }

    FormFont m_font;
    FXApplication::LaunchSettings m_launch;
    FXApplication::SetupModel m_model;
};

TEST_F(SetupFormTest, LayoutLeavesRoomForTheFacesText)
{
    SetupForm form(m_model, m_font);
    // Dialog units follow the face: 275 x 195 of them, a quarter of the
    // average letter and an eighth of the line each.
    EXPECT_EQ(form.GetWidth(), (275 * m_font.GetAverageWidth() + 2) / 4);
    EXPECT_EQ(form.GetHeight(), (195 * SetupDialog::kLineHeight + 4) / 8);
    const Rect whole{0, 0, form.GetWidth(), form.GetHeight()};
    const Rect video = form.FindControl(SetupForm::kVideoGroup)->rect;
    const Rect audio = form.FindControl(SetupForm::kAudioGroup)->rect;

    std::vector<const SetupForm::Control*> placed;
    for (const SetupForm::Control& control : form.GetControls())
    {
        SCOPED_TRACE(control.text + " " + std::to_string(control.id));
        EXPECT_TRUE(Inside(control.rect, whole));
        if (control.kind == SetupForm::Kind::kGroup)
            continue;
        // Every label and check box's text fits beside its box; no control
        // covers another.
        if (control.kind == SetupForm::Kind::kLabel)
        {
            EXPECT_LE(m_font.Measure(control.text), control.rect.Width());
        }
        if (control.kind == SetupForm::Kind::kCheckBox)
        {
            EXPECT_LE(13 + 4 + m_font.Measure(control.text), control.rect.Width() + 2);
        }
        if (control.kind != SetupForm::Kind::kButton)
        {
            EXPECT_TRUE(Inside(control.rect, video) || Inside(control.rect, audio));
        }
        for (const SetupForm::Control* other : placed)
            EXPECT_FALSE(Overlap(control.rect, other->rect)) << other->text << " " << other->id;
        placed.push_back(&control);
    }
    // The display and sound lists of the table, plus labels, boxes and buttons.
    EXPECT_EQ(placed.size(), 19u);
}

TEST_F(SetupFormTest, KeyboardWalksTheControlsAndAnswers)
{
    SetupForm form(m_model, m_font);
    const int32_t order[] = {SetupForm::kAdapterList,     SetupForm::kResolutionList, SetupForm::kDisplayList,
                             SetupForm::kAspectList,      SetupForm::kVideoAutodetect, SetupForm::kFullscreen,
                             SetupForm::kVSync,           SetupForm::kDoubleVBlank,    SetupForm::kLooping,
                             SetupForm::kSoundList,       SetupForm::kAudioAutodetect, SetupForm::kNoSound,
                             SetupForm::kRunButton,       SetupForm::kExitButton};
    for (const int32_t id : order)
    {
        EXPECT_EQ(form.GetFocus(), id);
        EXPECT_TRUE(form.KeyDown(Platform::VK_TAB, false, false));
    }
    EXPECT_EQ(form.GetFocus(), SetupForm::kAdapterList); // round again
    EXPECT_TRUE(form.KeyDown(Platform::VK_TAB, true, false));
    EXPECT_EQ(form.GetFocus(), SetupForm::kExitButton);

    struct Case
    {
        const char* name;
        uint32_t key;
        bool alt;
        int32_t focus; // before the key
        int32_t result;
    };
    const Case cases[] = {
        {"Enter presses the default button", Platform::VK_RETURN, false, SetupForm::kLooping, SetupForm::kRun},
        {"Enter presses the focused button", Platform::VK_RETURN, false, SetupForm::kExitButton, SetupForm::kExit},
        {"Space presses the focused button", Platform::VK_SPACE, false, SetupForm::kRunButton, SetupForm::kRun},
        {"Escape exits", Platform::VK_ESCAPE, false, SetupForm::kRunButton, SetupForm::kExit},
        {"Alt+R runs", 'R', true, SetupForm::kExitButton, SetupForm::kRun},
        {"Alt+X exits", 'X', true, SetupForm::kRunButton, SetupForm::kExit},
        {"X alone is nothing", 'X', false, SetupForm::kRunButton, SetupForm::kStillOpen},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetupForm fresh(m_model, m_font);
        while (fresh.GetFocus() != c.focus)
            ASSERT_TRUE(fresh.KeyDown(Platform::VK_TAB, false, false));
        (void)fresh.KeyDown(c.key, false, c.alt);
        EXPECT_EQ(fresh.GetResult(), c.result);
        // An ended form takes no more input.
        if (c.result != SetupForm::kStillOpen)
        {
            EXPECT_FALSE(fresh.KeyDown(Platform::VK_TAB, false, false));
        }
    }
}

TEST_F(SetupFormTest, KeysChooseFromListsAndTickBoxes)
{
    SetupForm form(m_model, m_font);
    // A closed list steps through its entries; the adapter brings its own displays.
    ASSERT_EQ(form.GetFocus(), SetupForm::kAdapterList);
    ASSERT_EQ(m_model.m_adapter, 1);
    EXPECT_TRUE(form.KeyDown(Platform::VK_UP, false, false));
    EXPECT_EQ(m_model.m_adapter, 0);
    EXPECT_EQ(m_model.m_displayEntries, std::vector<std::string>{"DISPLAY1"});
    EXPECT_FALSE(form.KeyDown(Platform::VK_UP, false, false)); // the first stays
    EXPECT_TRUE(form.KeyDown(Platform::VK_END, false, false));
    EXPECT_EQ(m_model.m_adapter, 1);

    // F4 opens a list; keys move the highlight, Escape drops it, Enter takes it.
    ASSERT_TRUE(form.KeyDown(Platform::VK_TAB, false, false));
    EXPECT_TRUE(form.KeyDown(Platform::VK_F1 + 3, false, false));
    EXPECT_EQ(form.GetOpenList(), SetupForm::kResolutionList);
    EXPECT_TRUE(form.KeyDown(Platform::VK_HOME, false, false));
    EXPECT_TRUE(form.KeyDown(Platform::VK_ESCAPE, false, false));
    EXPECT_EQ(form.GetOpenList(), SetupForm::kNoControl);
    EXPECT_EQ(form.GetResult(), SetupForm::kStillOpen); // Escape only closed the list
    EXPECT_EQ(m_model.m_resolution, FXApplication::SetupModel::kDefaultResolution);
    EXPECT_TRUE(form.KeyDown(Platform::VK_DOWN, false, true)); // Alt+Down opens too
    EXPECT_TRUE(form.KeyDown(Platform::VK_END, false, false));
    // The last entry is scrolled into view.
    EXPECT_GT(form.GetListRowRect(FXApplication::SetupModel::kResolutionCount - 1).Width(), 0);
    EXPECT_EQ(form.GetListRowRect(0).Width(), 0);
    EXPECT_TRUE(form.KeyDown(Platform::VK_RETURN, false, false));
    EXPECT_EQ(m_model.m_resolution, FXApplication::SetupModel::kResolutionCount - 1);
    EXPECT_EQ(form.GetResult(), SetupForm::kStillOpen); // Enter only took the entry

    // Space ticks the focused box and unticks it again.
    while (form.GetFocus() != SetupForm::kLooping)
        ASSERT_TRUE(form.KeyDown(Platform::VK_TAB, false, false));
    EXPECT_FALSE(m_model.m_looping);
    EXPECT_TRUE(form.KeyDown(Platform::VK_SPACE, false, false));
    EXPECT_TRUE(m_model.m_looping);
    EXPECT_TRUE(form.KeyDown(Platform::VK_SPACE, false, false));
    EXPECT_FALSE(m_model.m_looping);
}

TEST_F(SetupFormTest, APressTakenAwayFromAButtonDoesNothing)
{
    SetupForm form(m_model, m_font);
    const Rect run = form.FindControl(SetupForm::kRunButton)->rect;
    const Rect centre = Testing::Centre(run);
    EXPECT_TRUE(form.MouseDown(centre.left, centre.top));
    EXPECT_TRUE(form.MouseMove(run.right + 5, centre.top));
    EXPECT_TRUE(form.MouseUp(run.right + 5, centre.top));
    EXPECT_EQ(form.GetResult(), SetupForm::kStillOpen);
    EXPECT_TRUE(form.MouseDown(centre.left, centre.top));
    EXPECT_TRUE(form.MouseUp(centre.left, centre.top));
    EXPECT_EQ(form.GetResult(), SetupForm::kRun);
}

TEST_F(SetupFormTest, ListsWithoutEntriesDoNotOpen)
{
    // No device, no adapters: the rest of the form still works.
    FXApplication::SetupModel empty;
    empty.Initialise(m_launch, {}, {}, false);
    SetupForm form(empty, m_font);
    const Rect adapter = Testing::Centre(form.FindControl(SetupForm::kAdapterList)->rect);
    EXPECT_TRUE(form.MouseDown(adapter.left, adapter.top));
    EXPECT_EQ(form.GetOpenList(), SetupForm::kNoControl);
    EXPECT_EQ(form.GetSelection(SetupForm::kAdapterList), -1);
    EXPECT_EQ(form.GetEntries(SetupForm::kSoundList),
              std::vector<std::string>{FXApplication::SetupModel::kNoSoundEntry});
    const Rect sound = Testing::Centre(form.FindControl(SetupForm::kSoundList)->rect);
    EXPECT_TRUE(form.MouseDown(sound.left, sound.top));
    EXPECT_EQ(form.GetOpenList(), SetupForm::kSoundList);
    // The sound list near the bottom still fits in the form.
    EXPECT_LE(form.GetListRect().bottom, form.GetHeight());
}

TEST(FormFontTest, TextBecomesTheWesternCodePage)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"Speakers (2)", "Speakers (2)"},
        {"Caf\xC3\xA9", "Caf\xE9"},                 // e acute
        {"\xE2\x82\xAC 5", "\x80 5"},               // the euro sign's own byte
        {"\xE6\x97\xA5 A", "? A"},                  // outside the page
        {"\xF0\x9F\x8E\xB5", "?"},                  // four bytes, one character
        {"bad \xFF byte", "bad \xFF byte"},         // not UTF-8: taken as the page's
        {"cut \xC3", "cut \xC3"},                   // a sequence cut short
        {"\xC0\xAF", "\xC0\xAF"},                   // an overlong form is no character
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormFont::ToCodePage(c.in), c.out) << c.in;
}

TEST(FormFontTest, DrawsInkWhereItMeasures)
{
    FormFont font;
    ASSERT_TRUE(font.Open(SetupDialog::kFaceName, SetupDialog::kLineHeight));
    EXPECT_GT(font.GetAverageWidth(), 3);
    EXPECT_LT(font.GetAverageWidth(), SetupDialog::kLineHeight);
    const std::string text = "Monitor Aspect Ratio:";
    const int32_t width = font.Measure(text);
    EXPECT_EQ(font.MeasurePrefix(text, text.size()), width);
    EXPECT_EQ(font.Measure("WW"), 2 * font.Measure("W"));

    FormCanvas canvas(width + 20, 20);
    canvas.Clear(0xFFFFFFFF);
    font.Draw(canvas, 5, 2, text, 0xFF000000, Rect{0, 0, canvas.GetWidth(), canvas.GetHeight()});
    int32_t left = canvas.GetWidth(), right = -1, dark = 0;
    for (int32_t y = 0; y < canvas.GetHeight(); ++y)
        for (int32_t x = 0; x < canvas.GetWidth(); ++x)
            if ((canvas.GetPixel(x, y) & 0xFF) < 128)
            {
                ++dark;
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_GT(dark, 40);
    EXPECT_GE(left, 5);
    EXPECT_LE(left, 7);
    EXPECT_LE(right, 5 + width);
    EXPECT_GE(right, 5 + width - 6);

    // Ink never crosses the clip.
    canvas.Clear(0xFFFFFFFF);
    font.Draw(canvas, 5, 2, text, 0xFF000000, Rect{0, 0, 5 + width / 2, canvas.GetHeight()});
    for (int32_t y = 0; y < canvas.GetHeight(); ++y)
        for (int32_t x = 5 + width / 2; x < canvas.GetWidth(); ++x)
            ASSERT_EQ(canvas.GetPixel(x, y), 0xFFFFFFFFu) << x << "," << y;
}

} // namespace
} // namespace Halvenmark::FXClient
