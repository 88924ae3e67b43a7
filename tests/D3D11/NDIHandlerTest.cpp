/*
 * Drives an NDIHandler through its source list, its receiver and sender lookups and its settings,
 * and checks the records and counts that result. A lookup makes a record only once Initialise and
 * BindRuntime have both run. A receiver also needs a source added earlier under the same name and
 * address, while a sender needs just a name that is not empty. Tests that want both steps done use
 * BoundHandler and steer the generated runtime through its m_creates flag.
 */
#include "D3D11/NDIHandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Renderer/NDIThreads.h"
#include "TestSupport/GeneratedNDIRuntime.h"

// The handler's find operations and records, which need no GPU: what a
// handler without a runtime answers, and how receivers, senders and sources
// are found and made once a runtime is bound.
namespace Halvenmark::D3D11::Test {
namespace {

using TestSupport::GeneratedNDIRuntime;

// An initialised handler with a generated runtime bound to it. The handler takes ownership of the
// runtime, and the raw pointer beside it lets a test read what was created or make creation fail.
struct BoundHandler
{
    BoundHandler()
    {
        auto owned = std::make_unique<GeneratedNDIRuntime>();
        // Taken before the move below, which leaves owned null.
        runtime = owned.get();
        // A fatal assertion cannot be used in a constructor, so a failure here is recorded and the
        // test goes on.
        EXPECT_TRUE(handler.Initialise());
        handler.BindRuntime(std::move(owned));
    }
    NDIHandler handler;
    GeneratedNDIRuntime* runtime = nullptr;
};

TEST(NDIHandlerTest, WithoutARuntimeOrInitialisationNothingIsMade)
{
    NDIHandler handler;
    EXPECT_EQ(handler.m_senderName, "Quilm NDI Sender");
    EXPECT_EQ(handler.m_sendingEnabled, 0);
    // Added first, so that the null receiver below comes from the missing initialisation and not
    // from an unknown source.
    handler.AddDiscoveredSource("Stage", "10.0.0.7");
    // Not initialised yet.
    EXPECT_EQ(handler.FindOrCreateReceiver("Stage", "10.0.0.7"), nullptr);
    EXPECT_EQ(handler.FindOrCreateSender("Out", 8, 8), nullptr);
    // Initialised, but no runtime is bound, which is how the system runs.
    EXPECT_TRUE(handler.Initialise());
    EXPECT_EQ(handler.GetRuntime(), nullptr);
    EXPECT_EQ(handler.FindOrCreateReceiver("Stage", "10.0.0.7"), nullptr);
    EXPECT_EQ(handler.FindOrCreateSender("Out", 8, 8), nullptr);
    EXPECT_EQ(handler.GetNumReceivers(), 0u);
    EXPECT_EQ(handler.GetNumSenders(), 0u);
    // The discovery thread object comes with the runtime: here there is none, while a bound
    // handler has one.
    EXPECT_EQ(handler.GetFindSourcesThread(), nullptr);
    // The discovered list is still kept and found.
    EXPECT_TRUE(handler.FindSource("Stage", "10.0.0.7").has_value());

    // Bound but never initialised: still nothing.
    NDIHandler unopened;
    // The opposite half of the case above: a runtime alone is not enough either.
    unopened.BindRuntime(std::make_unique<GeneratedNDIRuntime>());
    unopened.AddDiscoveredSource("Stage", "10.0.0.7");
    EXPECT_EQ(unopened.FindOrCreateReceiver("Stage", "10.0.0.7"), nullptr);
    EXPECT_EQ(unopened.FindOrCreateSender("Out", 8, 8), nullptr);
}

TEST(NDIHandlerTest, FindSourceNeedsNameAndAddressAndTakesTheFirst)
{
    NDIHandler handler;
    handler.AddDiscoveredSource("Stage", "10.0.0.7");
    handler.AddDiscoveredSource("Stage", "10.0.0.8");
    handler.AddDiscoveredSource("Desk", "10.0.0.7");
    // Repeats the first entry exactly. The count of 4 below shows that the list keeps duplicates,
    // and "Desk" at index 2 that it keeps the order of adding.
    handler.AddDiscoveredSource("Stage", "10.0.0.7");
    struct Case
    {
        const char* name;
        const char* ip;
        bool found;
    };
    const Case cases[] = {{"Stage", "10.0.0.7", true}, {"Stage", "10.0.0.8", true}, {"Desk", "10.0.0.7", true},
                          {"Desk", "10.0.0.8", false}, {"stage", "10.0.0.7", false}, {"", "", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + "@" + c.ip);
        const std::optional<Core::NDISource> source = handler.FindSource(c.name, c.ip);
        // A mismatch ends the test here, so the source is dereferenced below only when it holds a
        // value.
        ASSERT_EQ(source.has_value(), c.found);
        if (c.found)
        {
            EXPECT_EQ(source->m_name, c.name);
            EXPECT_EQ(source->m_ip, c.ip);
        }
    }
    EXPECT_EQ(handler.GetNumSources(), 4u);
    const std::vector<Core::NDISource> sources = handler.GetSources();
    ASSERT_EQ(sources.size(), 4u);
    EXPECT_EQ(sources[2].m_name, "Desk");
}

TEST(NDIHandlerTest, ReceiversAreMadeOnlyForDiscoveredSourcesAndKept)
{
    BoundHandler bound;
    NDIHandler& handler = bound.handler;
    Core::NDIFindSourcesThread* finder = handler.GetFindSourcesThread();
    ASSERT_NE(finder, nullptr);
    // The thread is not running, so only the lookups made here can change its search flag.
    EXPECT_FALSE(finder->IsStarted());
    EXPECT_EQ(finder->m_owner, &handler);

    EXPECT_EQ(handler.FindOrCreateReceiver("", ""), nullptr);
    // An unknown source asks discovery to search again.
    finder->m_searchRequested = false;
    EXPECT_EQ(handler.FindOrCreateReceiver("Stage", "10.0.0.7"), nullptr);
    // The flag was cleared just before this lookup, so the earlier one with empty strings cannot
    // have set it.
    EXPECT_TRUE(finder->m_searchRequested);
    EXPECT_TRUE(bound.runtime->m_createdReceivers.empty());

    handler.AddDiscoveredSource("Stage", "10.0.0.7");
    Core::NDIReceiver* receiver = handler.FindOrCreateReceiver("Stage", "10.0.0.7");
    ASSERT_NE(receiver, nullptr);
    EXPECT_EQ(receiver->m_sourceName, "Stage");
    EXPECT_EQ(receiver->m_sourceIP, "10.0.0.7");
    EXPECT_EQ(receiver->m_hasTexture, 0);
    EXPECT_EQ(handler.FindOrCreateReceiver("Stage", "10.0.0.7"), receiver);
    // Two lookups, one entry: the second was answered from the handler's own record without asking
    // the runtime again.
    EXPECT_EQ(bound.runtime->m_createdReceivers, (std::vector<std::string>{"Stage@10.0.0.7"}));

    // A runtime that cannot connect leaves no record behind.
    handler.AddDiscoveredSource("Desk", "10.0.0.9");
    // "Desk" is already discovered, so the null below comes from the runtime's refusal. The count
    // stays at 1, for "Stage".
    bound.runtime->m_creates = false;
    EXPECT_EQ(handler.FindOrCreateReceiver("Desk", "10.0.0.9"), nullptr);
    EXPECT_EQ(handler.GetNumReceivers(), 1u);
}

TEST(NDIHandlerTest, SendersAreFoundByNameWhateverTheirSize)
{
    BoundHandler bound;
    NDIHandler& handler = bound.handler;
    EXPECT_EQ(handler.FindOrCreateSender("", 8, 8), nullptr);
    Core::NDISender* sender = handler.FindOrCreateSender("Out", 8, 4);
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(sender->m_width, 8u);
    EXPECT_EQ(sender->m_height, 4u);
    // Four bytes a pixel: 8 x 4 pixels make 128 bytes in each buffer.
    for (const std::vector<uint8_t>& buffer : sender->m_buffers)
        EXPECT_EQ(buffer.size(), 8u * 4u * 4u);
    EXPECT_EQ(handler.FindOrCreateSender("Out", 16, 16), sender);
    EXPECT_EQ(handler.GetNumSenders(), 1u);

    // The three buffers are filled in turn; a new size makes them again
    // and starts over.
    uint8_t* first = sender->CurrentBuffer();
    sender->Advance();
    sender->Advance();
    sender->Advance();
    EXPECT_EQ(sender->CurrentBuffer(), first);
    // Leaves the sender on buffer 1, so that the index 0 after SetFrameSize shows a real restart.
    sender->Advance();
    sender->SetFrameSize(2, 2);
    EXPECT_EQ(sender->m_currentBuffer, 0u);
    EXPECT_EQ(sender->FrameBytes(), 16u);

    bound.runtime->m_creates = false;
    EXPECT_EQ(handler.FindOrCreateSender("Other", 8, 8), nullptr);
    EXPECT_EQ(handler.GetNumSenders(), 1u);
}

// Nothing in the system starts them; a binding that does can stop them.
TEST(NDIHandlerTest, SenderAndReceiverThreadsEndWhenAskedToStop)
{
    // Declared before the thread that points to it, so it is destroyed after that thread.
    Core::NDIReceiver receiver;
    Core::NDISenderThread sender;
    Core::NDIReceiverThread receiving(&receiver);
    EXPECT_EQ(receiving.m_receiver, &receiver);
    // The casts give both entries one type, which the braced list needs for its element type to be
    // deduced.
    for (Core::Thread* thread : {static_cast<Core::Thread*>(&sender), static_cast<Core::Thread*>(&receiving)})
    {
        EXPECT_FALSE(thread->IsStarted());
        ASSERT_TRUE(thread->Start());
        // The request may come before the new thread has run at all, and the wait must still end.
        EXPECT_TRUE(thread->RequestStop());
        EXPECT_TRUE(thread->WaitForExit());
    }
}

TEST(NDIHandlerTest, ProjectSettingsSetSendingAndName)
{
    NDIHandler handler;
    handler.ApplySettings(true, "Front of House");
    EXPECT_EQ(handler.m_sendingEnabled, 1);
    EXPECT_EQ(handler.m_senderName, "Front of House");
    // An empty name is stored as it is. The default name is filled in when a texture is sent, not
    // here.
    handler.ApplySettings(false, "");
    EXPECT_EQ(handler.m_sendingEnabled, 0);
    EXPECT_EQ(handler.m_senderName, "");
}

} // namespace
} // namespace Halvenmark::D3D11::Test
