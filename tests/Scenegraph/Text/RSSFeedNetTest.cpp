/*
 * Runs the RSS feed node against a real HTTP server on the loopback address and checks what it
 * shows, what it fetches and what it leaves on disk. The server counts its hits and offers good
 * feeds next to replies that are wrong, huge, endless, stalled or cut. The fixture gives the node
 * a backup feed with one item, B, so a test can tell whether a download took effect. A download is
 * asked for by setting the URL and running a frame; the test then waits for the update and runs
 * further frames to bring the result into use.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "Core/Net/HttpClient.h"
#include "Scenegraph/Text/TextTestSupport.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/Text/RSSFeedNode.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Scenegraph {
namespace {

using Testing::Narrow;

using Testing::kLongTime;
// The longest a test waits for an update, not a fixed delay.
constexpr uint32_t kServeWaitMs = 20000;

// Feeds, images, errors, redirects, a stalled and a cut reply on a free
// loopback port.
class FeedServer
{
public:
    // The handlers are registered before the thread starts to listen, and the constructor returns
    // once the server runs, so a test can use its URLs at once.
    FeedServer()
    {
        m_server.Get("/feed.xml", [this](const httplib::Request&, httplib::Response& r) {
            ++m_feedHits;
            // Built inside the handler, because the port is not known until after the bind below.
            // The two image addresses differ in folder and query but share the file name pic.png.
            const std::string base = Url("");
            r.set_content("<rss><channel>"
                          "<item><title>N0</title><description>&lt;img src=\"" + base +
                              "/img/pic.png?size=2\"&gt;</description></item>"
                          "<item><title>N1</title><description>&lt;img src=\"" + base +
                              "/other/pic.png\"&gt;</description></item>"
                          "</channel></rss>",
                          "application/rss+xml");
        });
        m_server.Get("/other.xml", [this](const httplib::Request&, httplib::Response& r) {
            ++m_otherHits;
            r.set_content("<feed><entry><title>A0</title></entry></feed>", "application/atom+xml");
        });
        // One handler and one counter serve both addresses, so a second fetch shows whichever of
        // them it goes to.
        const auto image = [this](const httplib::Request&, httplib::Response& r) {
            ++m_imageHits;
            r.set_content("image bytes", "image/png");
        };
        m_server.Get("/img/pic.png", image);
        m_server.Get("/other/pic.png", image);
        // The body is a proper feed with an item E, so the status is the reason to turn it down.
        m_server.Get("/404", [](const httplib::Request&, httplib::Response& r) {
            r.status = 404;
            r.set_content("<rss><channel><item><title>E</title></item></channel></rss>", "text/xml");
        });
        m_server.Get("/notxml", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("not < xml at all", "text/plain");
        });
        // Below its html root this is laid out like a feed. An item H would appear if the root and
        // the content type were both ignored.
        m_server.Get("/html", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("<html><channel><item><title>H</title></item></channel></html>", "text/html");
        });
        m_server.Get("/big", [](const httplib::Request&, httplib::Response& r) {
            std::string body = "<rss><channel><item><title>big</title><description>";
            // 20 << 20 is 20,971,520 characters inside an otherwise well-formed feed, so its size
            // is what sets it apart.
            body.append(20u << 20, 'x');
            body += "</description></item></channel></rss>";
            r.set_content(body, "text/xml");
        });
        // Redirects to itself without end, so the client has to give up by its own count or time.
        m_server.Get("/loop", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/loop"); });
        m_server.Get("/stall", [this](const httplib::Request&, httplib::Response& r) {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Holds the reply until Release is called. The condition is tested before sleeping, so
            // a release that came first is not missed.
            m_released.wait(lock, [this] { return m_release; });
            r.set_content("late", "text/plain");
        });
        m_server.Get("/cut.png", [](const httplib::Request&, httplib::Response& r) {
            // Announces 100000 bytes, sends 1000 and then answers false when asked to go on at
            // offset 1000, which breaks the transfer off.
            r.set_content_provider(100000, "image/png", [](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset > 0)
                    return false;
                const std::string part(1000, 'p');
                sink.write(part.data(), part.size());
                return true;
            });
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Listening begins on the other thread, so wait for it. A failed bind leaves no port and
        // skips the wait; SetUp then fails on Bound.
        while (m_port > 0 && !m_server.is_running())
            std::this_thread::yield();
    }

    ~FeedServer()
    {
        // Must come first: a handler still waiting in /stall would keep the server from finishing,
        // and the join below would hang.
        Release();
        m_server.stop();
        m_thread.join();
    }

    void Release()
    {
        // Set under the lock, so a handler cannot test the flag, miss the notification and then
        // sleep for good.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_release = true;
        m_released.notify_all();
    }

    std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    bool Bound() const { return m_port > 0; }

    // Counted on the server's threads and read by the test, hence atomic.
    std::atomic<int32_t> m_feedHits{0};
    std::atomic<int32_t> m_otherHits{0};
    std::atomic<int32_t> m_imageHits{0};

private:
    httplib::Server m_server;
    int m_port = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;
};

class RSSFeedNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Bound());
        m_node.m_endTime = kLongTime;
        m_node.m_cacheDirectory = m_folder / "cache";
        m_node.SetBackupData(m_folder.Write("backup.xml", "<rss><channel><item><title>B</title></item>"
                                                          "</channel></rss>"));
    }

    // Advances the clock and runs the two calls of a frame in order: evaluation, then the render
    // jobs. The render jobs are what starts a download.
    void Frame(double dt = 0.04)
    {
        m_time += dt;
        RenderContext ctx;
        ctx.m_time = ctx.m_sceneTime = ctx.m_baseTime = static_cast<float>(m_time);
        ctx.m_timeStep = static_cast<float>(dt);
        m_node.Evaluate(nullptr, ctx);
        m_node.SubmitRenderJobs(ctx, nullptr);
    }

    // Asks for a download of the URL and brings its result into use.
    void Download(const std::string& url)
    {
        m_node.SetURL(url);
        Frame();
        // Waits between the frames, since the feed is fetched on a thread of its own. A failure
        // here leaves only this helper, not the test that called it.
        ASSERT_TRUE(m_node.WaitForUpdate(kServeWaitMs)) << url;
        Frame();
        Frame();
    }

    // Every file below the cache folder, and whether anything lies beside
    // it that the test did not write.
    std::vector<std::string> CacheFiles() const
    {
        std::vector<std::string> out;
        std::error_code ignored;
        // With the error code a missing cache folder gives an empty list and not an exception, so
        // "no folder yet" and "nothing cached" look the same.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder / "cache", ignored))
            out.push_back(entry.path().filename().string());
        return out;
    }
    std::vector<std::string> FolderFiles() const
    {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
            out.push_back(entry.path().filename().string());
        return out;
    }

    // Members are destroyed in reverse order: the node goes first, while the folder and the server
    // it uses still exist.
    FeedServer m_server;
    TestSupport::TempFolder m_folder;
    RSSFeedNode m_node;
    double m_time = 0.0;
};

TEST_F(RSSFeedNetTest, TheFirstDownloadReplacesTheBackupItems)
{
    Frame();
    EXPECT_EQ(Narrow(m_node.GetText()), "B");
    Download(m_server.Url("/feed.xml"));
    ASSERT_EQ(m_node.GetNumEntries(), 2);
    EXPECT_EQ(Narrow(m_node.GetText()), "N0");
    EXPECT_EQ(m_server.m_feedHits, 1);

    // Both items name pic.png: one file, fetched once, without its query.
    const std::filesystem::path cached = std::filesystem::path(m_folder.Path()) / "cache" / "pic.png";
    EXPECT_TRUE(std::filesystem::exists(cached));
    EXPECT_EQ(m_server.m_imageHits, 1);
    EXPECT_EQ(CacheFiles(), std::vector<std::string>{"pic.png"});
    // Two entries, one cached file: both must answer the same name.
    EXPECT_FALSE(m_node.GetEntryImageFilename(0, 0).empty());
    EXPECT_EQ(m_node.GetEntryImageFilename(0, 0), m_node.GetEntryImageFilename(1, 0));
    EXPECT_EQ(m_node.GetEntryNumImages(0), 1);
}

TEST_F(RSSFeedNetTest, FailedAndForeignRepliesKeepTheItems)
{
    TestSupport::ReportCapture reports;
    // The paths differ from one another, so each is a new URL and starts a new download. /missing
    // has no handler and gets the server's own 404.
    for (const char* path : {"/404", "/notxml", "/html", "/big", "/loop", "/missing"})
    {
        Download(m_server.Url(path));
        ASSERT_EQ(m_node.GetNumEntries(), 1) << path;
        EXPECT_EQ(Narrow(m_node.GetText()), "B") << path;
    }
    EXPECT_TRUE(reports.Contains("Unable to download feed"));
    EXPECT_TRUE(CacheFiles().empty());
}

TEST_F(RSSFeedNetTest, OnlyAChangedUrlDownloadsAgain)
{
    Download(m_server.Url("/feed.xml"));
    ASSERT_EQ(m_server.m_feedHits, 1);
    // Setting the same URL again must not count as a change.
    m_node.SetURL(m_server.Url("/feed.xml"));
    Frame();
    // A second request goes to the same thread after the first would have:
    // once the other feed is in, a repeated request would have been served.
    Download(m_server.Url("/other.xml"));
    EXPECT_EQ(m_server.m_feedHits, 1);
    EXPECT_EQ(m_server.m_otherHits, 1);
    EXPECT_EQ(Narrow(m_node.GetText()), "A0");
}

TEST_F(RSSFeedNetTest, ImageDownloadsThatFailLeaveNothingBehind)
{
    TestSupport::ReportCapture reports;
    // Short limits, so that /stall fails soon and does not hold the test up.
    m_node.GetHttpClient().SetTimeouts(2000, 500);
    const std::vector<std::string> before = FolderFiles();
    // The last path tries to climb out of the cache: from cache, ..\..\x.png would land beside the
    // test folder, which is where the check for x.png below looks.
    for (const char* path : {"/loop", "/cut.png", "/stall", "/missing.png", "/..\\..\\x.png"})
    {
        const std::string local = m_node.CacheImage(m_server.Url(path));
        // A name comes back even when the download failed, so a name alone does not mean that the
        // file exists.
        EXPECT_FALSE(local.empty()) << path;
        EXPECT_TRUE(CacheFiles().empty()) << path;
    }
    EXPECT_TRUE(reports.Contains("RSS Feed : Unable to download image: "));
    // The cache folder was made; nothing else appeared beside it.
    std::vector<std::string> after = FolderFiles();
    std::vector<std::string> expected = before;
    expected.push_back("cache");
    // Directory listings come in no fixed order, so both lists are sorted before they are
    // compared.
    std::sort(after.begin(), after.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(m_folder.Path()).parent_path() / "x.png"));

    // Only web addresses are fetched.
    m_node.CacheImage("file://" + m_folder.Path() + "/backup.xml");
    // The address names the backup file, which does exist, so an empty cache means that the
    // address was refused and not that its source was missing.
    EXPECT_TRUE(CacheFiles().empty());
}

TEST_F(RSSFeedNetTest, AnInvalidCacheFolderCachesNothing)
{
    TestSupport::ReportCapture reports;
    // A file where the folder should be.
    m_node.m_cacheDirectory = m_folder.Write("plainfile", "x");
    Download(m_server.Url("/feed.xml"));
    // The feed does not depend on the cache: both items arrive. Their images get no name and are
    // not even requested.
    EXPECT_EQ(m_node.GetNumEntries(), 2);
    EXPECT_TRUE(m_node.GetEntryImageFilename(0, 0).empty());
    EXPECT_EQ(m_server.m_imageHits, 0);
    EXPECT_TRUE(reports.Contains("RSS Feed : Cache directory invalid: "));
}

TEST_F(RSSFeedNetTest, DestroyingTheNodeCutsAStalledDownloadShort)
{
    // A node of its own, so the test picks the moment of destruction.
    auto node = std::make_unique<RSSFeedNode>();
    node->m_endTime = kLongTime;
    node->SetURL(m_server.Url("/stall"));
    RenderContext ctx;
    ctx.m_timeStep = 0.04f;
    node->SubmitRenderJobs(ctx, nullptr);
    // Without a running thread the destructor would have nothing to cut short.
    ASSERT_TRUE(node->HasUpdateThread());
    // The transfer is under way and the server will not answer; the
    // destructor must not wait for the client's time-out.
    node.reset();
    // The server lets /stall go only when the fixture is torn down, after this point, so no late
    // reply can have helped the destructor to return.
    SUCCEED();
}

} // namespace
} // namespace Halvenmark::Scenegraph
