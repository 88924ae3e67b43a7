// The main loop fed with window-system events: the quit keys, the
// fullscreen toggle, mouse positions and the end of the show.
#include <memory>
#include <string>
#include <utility>

#include <SDL.h>
#include <gtest/gtest.h>

#include "Core/Zip/ZipUtils.h"
#include "FXApplication/ApplicationTestSupport.h"
#include "FXApplication/CommandLine.h"
#include "FXApplication/DocumentPlayer.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/PlayTestSupport.h"
#include "Platform/Window/NativeWindow.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXApplication {
namespace {

using Testing::TestApplication;

// A copy of the event's values, for tests to read after the turn. The position is normalised to
// the viewport, while the delta stays in pixels.
struct MouseSeen
{
    float m_x, m_y;
    bool m_leftButton;
    int32_t m_deltaX;
};

// Notes the input events the scene passes on.
class InputRecorder : public FXBase::Testing::TimedEffect
{
public:
    void HandleEvent(FXBase::Event* event) override
    {
        // The type tag alone decides which class the event is cast to.
        if (event->GetType() == FXBase::Event::kMouse)
        {
            auto* mouse = static_cast<FXBase::MouseEvent*>(event);
            m_mouse.push_back({mouse->m_x, mouse->m_y, mouse->m_leftButton, mouse->m_deltaX});
        }
        else if (event->GetType() == FXBase::Event::kKeyboard)
            m_keys.push_back(static_cast<FXBase::KeyboardEvent*>(event)->m_key);
        // Passed on for every type, so the base class still does its own handling; the transport
        // test reads the m_events list it inherits from there.
        TimedEffect::HandleEvent(event);
    }
    std::vector<MouseSeen> m_mouse;
    std::vector<int32_t> m_keys;
};

class MainLoopWindowTest : public ::testing::Test
{
protected:
    // Each test calls this first. The options go at the end of the command line, and page adds the
    // WebGui setting. It must return void, because the ASSERT macros leave it with a bare return.
    void Start(const std::string& options = "", bool page = false)
    {
        ASSERT_TRUE(m_folder.IsValid());
        // The smallest show that plays: one scene with one visible layer, whose segment runs from
        // 0 to 300 hundredths, three seconds.
        const std::string script =
            "<Halvenmark version=\"1\" isCompiledProject=\"0\" build=\"\">\n"
            "<Settings><ShowSetup value=\"0\"/><EndBehavior value=\"2\"/>"
            "<NetworkEnabled value=\"0\" port=\"0\"/><WidescreenMode value=\"0\"/>" +
            std::string(page ? "<WebGui enabled=\"1\" port=\"8999\"/>" : "") + "</Settings>\n"
            "<Scene name=\"S\" progress=\"0\" id=\"1\">\n"
            "<Layer name=\"L\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"G-1\" colour=\"0\">\n"
            "<Time><Segment start=\"0\" end=\"300\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
            "</Layer></Scene></Halvenmark>\n";
        const std::string archive = m_folder / "show.zip";
        {
            // The inner scope destroys the writer before the application opens the archive.
            std::unique_ptr<Core::ZipUtils::ZipFile> zip;
            ASSERT_TRUE(Core::ZipUtils::OpenZipFileForWriting(archive, &zip, false));
            ASSERT_TRUE(Core::ZipUtils::AddFileFromMemory(zip.get(), script.data(), script.size(),
                                                          "Halvenmark.script"));
        }
        // Set before the device and its window are created, since pushed events need the id of a
        // real SDL window.
        m_app.m_realWindows = true;
        ASSERT_TRUE(m_app.Init(CommandLine("player +document " + archive + " +windowed 1 " + options)));
        ASSERT_TRUE(m_app.OpenProject());
        ASSERT_TRUE(m_app.CreateRenderDevice());
        // Installed before the document loads. The first hook reports success without opening the
        // port. The second hands out m_transport and puts it back to none in the same step, so a
        // command set by a test is seen once and not repeated on later turns. The third does
        // nothing.
        m_app.GetServices().SetWebHooks(Services::Hooks{
            [](const FXBase::Settings&, uint16_t) { return true; },
            [this] { return std::exchange(m_transport, int32_t(Services::kTransportNone)); }, [] {}});
        ASSERT_EQ(m_app.LoadDocument(), 1);
        ASSERT_NE(m_app.GetOutputWindow(), nullptr);
        m_sdlWindow = static_cast<SDL_Window*>(Platform::GetSDLWindow(m_app.GetOutputWindow()->GetHandle()));
        ASSERT_NE(m_sdlWindow, nullptr);
        FXBase::Layer* layer = m_app.FindPlayer(1)->GetCurrentScene()->GetLayer(0);
        m_recorder = new InputRecorder();
        layer->AddNode(m_recorder);
        // Drops the reference held since creation and leaves the layer as owner. m_recorder is
        // then a borrowed pointer, good only as long as the layer keeps the node.
        m_recorder->Release();
        m_app.FindPlayer(1)->SelectScene(0);
        // The viewport the mouse is measured in.
        m_app.GetRenderDevice()->SetViewport(0, 0, 640, 480);
        // Whatever the window system queued on creation is not under test.
        int32_t ignored = 0;
        (void)Platform::PumpWindowMessages(&ignored);
    }

    // Only queues the event; nothing reacts until a turn or PumpWindowMessages takes it out. Keys
    // pushed one after another are therefore handled in that order, possibly within a single turn.
    void PushKey(SDL_Keycode key, uint16_t mod = KMOD_NONE, bool down = true)
    {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = SDL_GetWindowID(m_sdlWindow);
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = key;
        event.key.keysym.mod = mod;
        // SDL returns 1 when the event was queued, 0 when a filter dropped it and a negative value
        // on error.
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    // Coordinates are window pixels from the top left. A click is sent as a left button press that
    // carries its own position, with no motion before it and no release after it.
    void PushMouse(int32_t x, int32_t y, bool click = false)
    {
        SDL_Event event{};
        if (click)
        {
            event.type = SDL_MOUSEBUTTONDOWN;
            event.button.windowID = SDL_GetWindowID(m_sdlWindow);
            event.button.button = SDL_BUTTON_LEFT;
            event.button.state = SDL_PRESSED;
            event.button.x = x;
            event.button.y = y;
        }
        else
        {
            event.type = SDL_MOUSEMOTION;
            event.motion.windowID = SDL_GetWindowID(m_sdlWindow);
            event.motion.x = x;
            event.motion.y = y;
        }
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    // Declared ahead of m_app, so the application is destroyed before the folder that holds its
    // archive.
    TestSupport::TempFolder m_folder;
    TestApplication m_app;
    SDL_Window* m_sdlWindow = nullptr;
    InputRecorder* m_recorder = nullptr;
    int32_t m_transport = Services::kTransportNone;
};

TEST_F(MainLoopWindowTest, EscapeQuitsWithZero)
{
    Start();
    PushKey(SDLK_ESCAPE);
    // Starts at a value the loop is not expected to return, so a 0 afterwards shows that RunTurn
    // wrote it.
    int32_t exitCode = -5;
    EXPECT_FALSE(m_app.RunTurn(exitCode));
    EXPECT_EQ(exitCode, 0);
    // The scene heard the key too.
    EXPECT_EQ(m_recorder->m_keys, std::vector<int32_t>{int32_t(Platform::VK_ESCAPE)});
}

TEST_F(MainLoopWindowTest, AStopRequestEndsTheLoopAtItsNextTurn)
{
    Start("+fixedviewport 1");
    int32_t exitCode = -5;
    EXPECT_TRUE(m_app.RunTurn(exitCode));
    // Static, so it needs no instance; the request waits until the next turn looks at it.
    Application::RequestQuit();
    EXPECT_FALSE(m_app.RunTurn(exitCode));
    EXPECT_EQ(exitCode, 0);
    // The turn that ended the loop also used up the request, so a further turn runs normally.
    EXPECT_TRUE(m_app.RunTurn(exitCode));
}

TEST_F(MainLoopWindowTest, WithTheFixedViewportEscapeStaysAndCtrlQQuits)
{
    Start("+fixedviewport 1");
    PushKey(SDLK_ESCAPE);
    int32_t exitCode = -5;
    EXPECT_TRUE(m_app.RunTurn(exitCode));
    // Q alone does nothing; with Ctrl held it quits.
    PushKey(SDLK_q);
    EXPECT_TRUE(m_app.RunTurn(exitCode));
    // Ctrl goes down as an event of its own before Q, as on a real keyboard.
    PushKey(SDLK_LCTRL, KMOD_LCTRL);
    PushKey(SDLK_q, KMOD_LCTRL);
    EXPECT_FALSE(m_app.RunTurn(exitCode));
    EXPECT_EQ(exitCode, 0);
}

TEST_F(MainLoopWindowTest, ReleasedCtrlNoLongerMakesQQuit)
{
    Start();
    PushKey(SDLK_LCTRL, KMOD_LCTRL);
    // All three events wait in the queue for the same turn, so the release has to be taken into
    // account before Q is reached.
    PushKey(SDLK_LCTRL, KMOD_NONE, false);
    PushKey(SDLK_q);
    int32_t exitCode = -5;
    EXPECT_TRUE(m_app.RunTurn(exitCode));
}

TEST_F(MainLoopWindowTest, F4IsSwallowedAndOtherKeysAreNot)
{
    Start();
    // VK_F1 + 3 is F4. True means the message is swallowed and goes no further; maximising is
    // swallowed too, while restoring is not.
    EXPECT_TRUE(m_app.HandleWindowMessage(nullptr, Platform::WM_KEYDOWN, Platform::VK_F1 + 3, 0));
    EXPECT_FALSE(m_app.HandleWindowMessage(nullptr, Platform::WM_KEYDOWN, 'A', 0));
    EXPECT_TRUE(m_app.HandleWindowMessage(nullptr, Platform::WM_SIZE, Platform::SIZE_MAXIMIZED, 0));
    EXPECT_FALSE(m_app.HandleWindowMessage(nullptr, Platform::WM_SIZE, Platform::SIZE_RESTORED, 0));
    // The same key again, this time through the SDL queue: the loop must carry on.
    PushKey(SDLK_F4);
    int32_t exitCode = -5;
    EXPECT_TRUE(m_app.RunTurn(exitCode));
}

TEST_F(MainLoopWindowTest, AltEnterTogglesFullscreenAtTheNextIdleTurn)
{
    Start();
    PushKey(SDLK_RETURN, KMOD_LALT);
    int32_t ignored = 0;
    // Pumping only notes the request. The switch waits for IdleTurn, which carries it out once and
    // clears it, so the second idle turn leaves the count at 1.
    ASSERT_TRUE(Platform::PumpWindowMessages(&ignored));
    EXPECT_TRUE(m_app.IsFullscreenToggleRequested());
    EXPECT_EQ(m_app.GetFakeDevice()->m_toggles, 0);
    m_app.IdleTurn();
    EXPECT_EQ(m_app.GetFakeDevice()->m_toggles, 1);
    EXPECT_FALSE(m_app.IsFullscreenToggleRequested());
    m_app.IdleTurn();
    EXPECT_EQ(m_app.GetFakeDevice()->m_toggles, 1);
}

TEST_F(MainLoopWindowTest, ThePointerIsHiddenAtTheFirstAndEveryIdleTurnUnlessTheApplicationShowsIt)
{
    Start();
    ASSERT_TRUE(Platform::ShowMouseCursor(true));
    ASSERT_TRUE(Platform::IsMouseCursorShown());
    // Hides the pointer before any turn has run.
    m_app.BeginRun();
    EXPECT_FALSE(Platform::IsMouseCursorShown());
    struct Case
    {
        bool showsCursor;
        bool shownAfterTurn;
    };
    // Each turn starts with the pointer brought back, as a dialog would.
    for (const Case c : {Case{false, false}, Case{true, true}})
    {
        SCOPED_TRACE(c.showsCursor);
        m_app.m_showsCursor = c.showsCursor;
        // Repeated for each case, so the second does not inherit the pointer hidden by the first.
        ASSERT_TRUE(Platform::ShowMouseCursor(true));
        m_app.IdleTurn();
        EXPECT_EQ(Platform::IsMouseCursorShown(), c.shownAfterTurn);
    }
    (void)Platform::ShowMouseCursor(true);
}

TEST_F(MainLoopWindowTest, MousePositionsAreNormalisedToTheViewport)
{
    Start();
    PushMouse(320, 240, true);
    PushMouse(0, 0);
    PushMouse(640, 480);
    int32_t exitCode = 0;
    // One turn takes all three events from the queue, in the order they were pushed.
    ASSERT_TRUE(m_app.RunTurn(exitCode));
    ASSERT_EQ(m_recorder->m_mouse.size(), 3u);
    // On the 640 x 480 viewport x becomes 2 * 320 / 640 - 1 = 0 and y becomes 1 - 2 * 240 / 480 =
    // 0. The y axis points up, so the top left pixel is (-1, 1) and the bottom right (1, -1).
    const MouseSeen& centre = m_recorder->m_mouse[0];
    EXPECT_FLOAT_EQ(centre.m_x, 0.0f);
    EXPECT_FLOAT_EQ(centre.m_y, 0.0f);
    EXPECT_TRUE(centre.m_leftButton);
    EXPECT_FLOAT_EQ(m_recorder->m_mouse[1].m_x, -1.0f);
    EXPECT_FLOAT_EQ(m_recorder->m_mouse[1].m_y, 1.0f);
    // Measured from the previous event in pixels: 0 - 320.
    EXPECT_EQ(m_recorder->m_mouse[1].m_deltaX, -320);
    EXPECT_FLOAT_EQ(m_recorder->m_mouse[2].m_x, 1.0f);
    EXPECT_FLOAT_EQ(m_recorder->m_mouse[2].m_y, -1.0f);
}

TEST_F(MainLoopWindowTest, TheShowEndingEndsTheLoopWithZero)
{
    Start();
    DocumentPlayer* player = m_app.FindPlayer(1);
    int32_t exitCode = -5;
    EXPECT_TRUE(m_app.RunTurn(exitCode));
    // Jumps to the end of the only segment instead of waiting three seconds; the next turn finds
    // the show over.
    player->SetTimeHundredths(300.0);
    EXPECT_FALSE(m_app.RunTurn(exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_GE(m_app.GetFakeDevice()->m_feedPresents, 2);
}

TEST_F(MainLoopWindowTest, ThePagesTransportStepsThePlayer)
{
    // The page has to be enabled in the project, or there would be no web transport to poll.
    Start("", true);
    ASSERT_TRUE(m_app.GetServices().IsWebRunning());
    DocumentPlayer* player = m_app.FindPlayer(1);
    m_transport = Services::kTransportPlay;
    m_app.IdleTurn();
    EXPECT_TRUE(player->GetClock().IsRunning());
    m_transport = Services::kTransportPause;
    m_app.IdleTurn();
    EXPECT_FALSE(player->GetClock().IsRunning());
    // Moved away from the start while paused, so that a time of 0 can only come from the rewind.
    player->SetTimeHundredths(200.0);
    // Forgets the events of the earlier turns, so that the count covers the rewind alone.
    m_recorder->m_events.clear();
    m_transport = Services::kTransportRewind;
    m_app.IdleTurn();
    EXPECT_EQ(player->GetTime(), 0.0);
    int32_t resets = 0;
    for (const auto& [type, time] : m_recorder->m_events)
        resets += type == FXBase::Event::kResetState;
    // Rewinding has to tell the scene to reset its state, and exactly once.
    EXPECT_EQ(resets, 1);
}

} // namespace
} // namespace Halvenmark::FXApplication
