#include "Core/Renderer/RenderDeviceListenerList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Core/Renderer/RenderDeviceListener.h"

namespace Halvenmark::Core {
namespace {

class IdleListener : public RenderDeviceListener
{
public:
    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }
};

// Logs its end of frame and runs what the test hands it there.
class EndFrameListener : public IdleListener
{
public:
    EndFrameListener(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    void OnEndFrame() override
    {
        m_log.push_back(m_name);
        if (onEndFrame)
            onEndFrame();
    }
    std::function<void()> onEndFrame;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

std::vector<RenderDeviceListener*> Reversed(const RenderDeviceListenerList& list)
{
    return std::vector<RenderDeviceListener*>(list.rbegin(), list.rend());
}

// Random adds and removes, many repeats of a few listeners, against a plain
// vector doing the same: order, first-match removal and both walks agree
// across the compactions the holes cause.
TEST(RenderDeviceListenerListTest, MatchesAPlainVectorThroughAddsRemovesAndCompactions)
{
    std::vector<IdleListener> pool(40);
    RenderDeviceListenerList list;
    std::vector<RenderDeviceListener*> model;
    std::mt19937 random(52);
    for (int step = 0; step < 20000; ++step)
    {
        RenderDeviceListener* listener = &pool[random() % pool.size()];
        // Grow at first, then shrink, so the holes outnumber the live ones.
        const bool add = random() % 100 < (step < 10000 ? 60u : 35u);
        if (add)
        {
            list.push_back(listener);
            model.push_back(listener);
        }
        else
        {
            const auto found = std::find(model.begin(), model.end(), listener);
            EXPECT_EQ(list.RemoveFirst(listener), found != model.end());
            if (found != model.end())
                model.erase(found);
        }
        if (step % 97 == 0 || step > 19900)
        {
            ASSERT_EQ(list.size(), model.size()) << "step " << step;
            ASSERT_TRUE(list == model) << "step " << step;
            ASSERT_EQ(Reversed(list), std::vector<RenderDeviceListener*>(model.rbegin(), model.rend()));
        }
        if (step % 1000 == 0)
            list.EndFrame();
    }
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
}

TEST(RenderDeviceListenerListTest, EndFrameVisitsOnlyListenersWithTheirOwnEndFrameInOrder)
{
    std::vector<std::string> log;
    EndFrameListener a("a", log), b("b", log);
    std::vector<IdleListener> idle(1000);
    RenderDeviceListenerList list;
    list.push_back(&a);
    for (IdleListener& listener : idle)
        list.push_back(&listener);
    list.push_back(&b);
    list.push_back(&a);
    list.EndFrame();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(list.EndFrameListenerCount(), 3u);

    // Removing the idle ones compacts the slots; the order survives.
    for (IdleListener& listener : idle)
        EXPECT_TRUE(list.RemoveFirst(&listener));
    EXPECT_TRUE(list.RemoveFirst(&a));
    log.clear();
    list.EndFrame();
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(list == (std::vector<RenderDeviceListener*>{&b, &a}));
}

// A listener may remove itself or a later one while the frame ends; one
// added on the way is first reached at the next frame end.
TEST(RenderDeviceListenerListTest, EndFrameSurvivesRemovalsAndAdditionsOnTheWay)
{
    std::vector<std::string> log;
    EndFrameListener first("first", log), second("second", log), third("third", log), late("late", log);
    RenderDeviceListenerList list;
    for (EndFrameListener* listener : {&first, &second, &third})
        list.push_back(listener);
    std::vector<IdleListener> idle(200);
    for (IdleListener& listener : idle)
        list.push_back(&listener);
    first.onEndFrame = [&] {
        list.RemoveFirst(&first);
        list.RemoveFirst(&second);
        // Enough removals that a compaction would be due mid-walk.
        for (IdleListener& listener : idle)
            list.RemoveFirst(&listener);
        list.push_back(&late);
    };
    list.EndFrame();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "third"}));
    first.onEndFrame = nullptr;
    log.clear();
    list.EndFrame();
    EXPECT_EQ(log, (std::vector<std::string>{"third", "late"}));
    EXPECT_TRUE(list == (std::vector<RenderDeviceListener*>{&third, &late}));
}

} // namespace
} // namespace Halvenmark::Core
