#include "Core/Net/HttpClient.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "Core/File/MemStream.h"
#include "Core/Net/OAuthSigner.h"
#include "Core/Net/TwitterHandler.h"

using namespace Halvenmark;
using namespace Halvenmark::Core;

namespace {

// Binary mode keeps line ends untranslated, so the comparison is byte for byte. A file that cannot
// be opened reads as an empty string, the same as an empty file.
std::string ReadWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A server on a free loopback port with the routes the tests ask for.
class LoopbackServer
{
public:
    LoopbackServer()
    {
        // set_redirect() answers 302 unless told otherwise, which is the status the tests expect.
        // The target is relative, so a following client has to resolve it against the request's
        // URL.
        m_server.Get("/redirect", [](const httplib::Request&, httplib::Response& r) {
            r.set_redirect("/target");
        });
        m_server.Get("/target", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("target body", "text/plain");
        });
        // One handler serves both verbs, so the reply itself shows which method and body reached
        // the server.
        const auto echo = [](const httplib::Request& q, httplib::Response& r) {
            r.set_content("METHOD:" + q.method + " BODY:" + q.body, "text/plain");
        };
        m_server.Get("/echo", echo);
        m_server.Post("/echo", echo);
        // get_header_value() yields an empty string for an absent header, so an empty body means
        // that none was sent.
        m_server.Get("/auth", [](const httplib::Request& q, httplib::Response& r) {
            r.set_content(q.get_header_value("Authorization"), "text/plain");
        });
        m_server.Post("/form", [](const httplib::Request& q, httplib::Response& r) {
            std::string fields;
            for (const auto& [name, file] : q.files)
                fields += name + "=" + file.content + (file.filename.empty() ? "" : "@" + file.filename) + ";";
            r.set_content(fields, "text/plain");
        });
        m_server.Get("/fail", [](const httplib::Request&, httplib::Response& r) {
            r.status = 500;
            r.set_content("broken", "text/plain");
        });
        // Holds the request open until Release(). The wait tests the flag, so a request that comes
        // after the release is answered at once.
        m_server.Get("/silent", [this](const httplib::Request&, httplib::Response& r) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_released.wait(lock, [this] { return m_release; });
            r.set_content("late", "text/plain");
        });
        // Binding happens here, before the thread starts, so the port is known to Url() as soon as
        // the constructor returns. A failed bind leaves a port that is not positive, which Bound()
        // reports.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() does nothing before the loop runs, so a test that never
        // reaches the server would leave it running and the join would hang.
        while (m_port > 0 && !m_server.is_running())
            std::this_thread::yield();
    }

    ~LoopbackServer()
    {
        // The release must come first: a handler still waiting in /silent would keep its worker
        // thread busy, the listening loop waits for its workers before it returns, and the join
        // below would hang.
        Release();
        m_server.stop();
        m_thread.join();
    }

    void Release()
    {
        // The flag changes under the mutex, so a handler that has just tested it and is about to
        // sleep cannot miss the notification.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_release = true;
        m_released.notify_all();
    }

    std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    bool Bound() const { return m_port > 0; }

private:
    httplib::Server m_server;
    int m_port = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_released;
    // Guarded by m_mutex. It goes from false to true once and is not reset, so after Release() the
    // /silent route no longer blocks.
    bool m_release = false;
};

// googletest builds a new fixture object for each test. Members are destroyed in reverse order, so
// the client goes before the server it talked to.
class HttpClientNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so the tests may rely on a
        // bound port and a usable client.
        ASSERT_TRUE(m_server.Bound());
        ASSERT_TRUE(m_client.IsValid());
        // The seed is 0 unless the tests are shuffled, so it is the test name that keeps the
        // folders apart. The same path can return in a later run, which is why leftovers are
        // removed before the folder is created.
        m_folder = std::filesystem::temp_directory_path() /
                   ("hm_http_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    LoopbackServer m_server;
    HttpClient m_client;
    std::filesystem::path m_folder;
};

} // namespace

// Get() reports the 302 as a success and stays on it, while GetToStream() goes on to /target. The
// second Get() on the same client shows that following was in force for the stream request alone.
TEST_F(HttpClientNetTest, OnlyFollowingRequestsFollowRedirectsAndTheSettingDoesNotStay)
{
    ASSERT_TRUE(m_client.Get(m_server.Url("/redirect")));
    EXPECT_EQ(m_client.GetLastStatus(), 302);
    MemStream stream;
    ASSERT_TRUE(m_client.GetToStream(m_server.Url("/redirect"), &stream));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize()), "target body");
    ASSERT_TRUE(m_client.Get(m_server.Url("/redirect")));
    EXPECT_EQ(m_client.GetLastStatus(), 302);
    EXPECT_NE(m_client.GetResponse(), "target body");
}

// With an empty field name the text value "ignored" is left out of the form, while the submit
// field goes out in both cases. A file that does not exist makes the call fail.
TEST_F(HttpClientNetTest, PostFormSendsTheFileAndSubmitWithTheTextFieldOnlyWhenNamed)
{
    const std::filesystem::path file = m_folder / "upload.txt";
    std::ofstream(file) << "file bytes";
    ASSERT_TRUE(m_client.PostForm(m_server.Url("/form"), "", "ignored", "upload", file.string()));
    EXPECT_EQ(m_client.GetResponse(), "submit=send;upload=file bytes@upload.txt;");
    ASSERT_TRUE(m_client.PostForm(m_server.Url("/form"), "note", "hello", "upload", file.string()));
    EXPECT_EQ(m_client.GetResponse(), "note=hello;submit=send;upload=file bytes@upload.txt;");
    EXPECT_FALSE(m_client.PostForm(m_server.Url("/form"), "", "", "upload", (m_folder / "missing").string()));
}

// The client is reused after a POST, so a method or body left over from it would show up in the
// echoed text of the two later requests.
TEST_F(HttpClientNetTest, ReadFileAfterPostIsAPlainGet)
{
    ASSERT_TRUE(m_client.Post(m_server.Url("/echo"), "a=1&b=2"));
    EXPECT_EQ(m_client.GetResponse(), "METHOD:POST BODY:a=1&b=2");
    const std::filesystem::path target = m_folder / "read.txt";
    ASSERT_TRUE(m_client.ReadFile(m_server.Url("/echo"), target.string()));
    EXPECT_EQ(ReadWhole(target), "METHOD:GET BODY:");
    ASSERT_TRUE(m_client.Get(m_server.Url("/echo")));
    EXPECT_EQ(m_client.GetResponse(), "METHOD:GET BODY:");
}

// An error status makes the call return false, yet the body and status stay readable for the
// caller. The next successful request has to clear the error text, or a stale message would be
// taken for a new failure.
TEST_F(HttpClientNetTest, ErrorStatusAnswersFalseKeepingBodyAndStatus)
{
    EXPECT_FALSE(m_client.Get(m_server.Url("/fail")));
    EXPECT_EQ(m_client.GetResponse(), "broken");
    EXPECT_EQ(m_client.GetLastStatus(), 500);
    std::string error;
    m_client.GetLastError(error);
    EXPECT_EQ(error, "HTTP status 500");
    ASSERT_TRUE(m_client.Get(m_server.Url("/target")));
    m_client.GetLastError(error);
    EXPECT_EQ(error, "");
}

// The server accepts the connection and then says nothing, so it is the wait for the answer that
// runs out, not the connecting.
TEST_F(HttpClientNetTest, SilentServerTimesOut)
{
    m_client.SetTimeouts(2000, 200);
    EXPECT_FALSE(m_client.Get(m_server.Url("/silent")));
    std::string error;
    m_client.GetLastError(error);
    // The first letter is left out so that both "Timed out" and "timed out" match.
    EXPECT_NE(error.find("imed out"), std::string::npos) << error;
    m_server.Release();
}

TEST_F(HttpClientNetTest, OnlyHttpAndHttpsAreSpoken)
{
    const std::filesystem::path local = m_folder / "secret.txt";
    std::ofstream(local) << "secret";
    const std::string urls[] = {"file://" + local.string(), "ftp://127.0.0.1/x", "dict://127.0.0.1/x",
                                "gopher://127.0.0.1/x"};
    for (const std::string& url : urls)
    {
        SCOPED_TRACE(url);
        EXPECT_FALSE(m_client.Get(url));
        EXPECT_EQ(m_client.GetResponse(), "");
        EXPECT_FALSE(m_client.GetFile(url, (m_folder / "out").string()));
        EXPECT_FALSE(std::filesystem::exists(m_folder / "out"));
    }
}

// GetFile() must leave nothing at the target path after an error status or a refused connection.
// It follows redirects, unlike Get(), and it does not create missing parent folders.
TEST_F(HttpClientNetTest, GetFileWritesOnlyAWholeSuccessfulBody)
{
    const std::filesystem::path target = m_folder / "download.txt";
    EXPECT_FALSE(m_client.GetFile(m_server.Url("/fail"), target.string()));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(m_client.GetFile("http://127.0.0.1:1/", target.string())); // nothing listens
    EXPECT_FALSE(std::filesystem::exists(target));
    ASSERT_TRUE(m_client.GetFile(m_server.Url("/redirect"), target.string()));
    EXPECT_EQ(ReadWhole(target), "target body");
    EXPECT_FALSE(m_client.GetFile(m_server.Url("/target"), (m_folder / "no" / "such" / "x").string()));
    // Only the downloaded file is left in the folder: no temporary ones.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder))
        entries += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 1);
}

TEST_F(HttpClientNetTest, AuthorizationHeaderOnlyWithCredentials)
{
    ASSERT_TRUE(m_client.Get(m_server.Url("/auth")));
    EXPECT_EQ(m_client.GetResponse(), "");
    m_client.GetSigner().SetCredentials("ck", "cs", "tok", "ts");
    ASSERT_TRUE(m_client.Get(m_server.Url("/auth")));
    // rfind() with position 0 can match at the start only, which makes this a prefix test.
    EXPECT_EQ(m_client.GetResponse().rfind("OAuth ", 0), 0u) << m_client.GetResponse();
    EXPECT_NE(m_client.GetResponse().find("oauth_signature=\""), std::string::npos);
}

// "target body" has 11 bytes, so a limit of 5 refuses it by each of the three ways of fetching.
// The empty folder shows that the refused download left no partial file either.
TEST_F(HttpClientNetTest, BodiesOverTheSizeLimitAreRefusedEverywhere)
{
    m_client.SetMaxResponseSize(5);
    EXPECT_EQ(m_client.GetMaxResponseSize(), 5u);
    EXPECT_FALSE(m_client.Get(m_server.Url("/target")));
    MemStream stream;
    EXPECT_FALSE(m_client.GetToStream(m_server.Url("/target"), &stream));
    const std::filesystem::path target = m_folder / "large.txt";
    EXPECT_FALSE(m_client.GetFile(m_server.Url("/target"), target.string()));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::is_empty(m_folder));
    // A limit above the maximum is lowered to the maximum. The request after it shows that an
    // earlier refusal does not stick to the client.
    m_client.SetMaxResponseSize(HttpClient::kMaxResponseSize * 2);
    EXPECT_EQ(m_client.GetMaxResponseSize(), HttpClient::kMaxResponseSize);
    EXPECT_TRUE(m_client.Get(m_server.Url("/target")));
}

TEST_F(HttpClientNetTest, TheAbortFlagEndsATransferInProgress)
{
    std::atomic<bool> abort{true};
    // The client is given the flag's address, so lowering the flag later takes effect without
    // another call. The flag is a local and the client a fixture member that outlives it, which is
    // why the pointer is taken back at the end.
    m_client.SetAbortFlag(&abort);
    // The server never answers and the time-out is a minute: the flag ends
    // the wait at once.
    EXPECT_FALSE(m_client.Get(m_server.Url("/silent")));
    abort = false;
    EXPECT_TRUE(m_client.Get(m_server.Url("/target")));
    m_client.SetAbortFlag(nullptr);
}

// Without credentials the header is empty. The nonce and timestamp are passed in, which makes the
// signature repeatable; the trailing "=" of its Base64 form appears as %3D because header values
// are percent-encoded.
TEST(OAuthSignerTest, SignsTheCanonicalBaseString)
{
    OAuthSigner signer;
    EXPECT_EQ(signer.BuildHeader("GET", "http://example.com/"), "");
    signer.SetCredentials("ck", "cs", "tok", "ts");
    // Reference signature computed independently over the same base string.
    EXPECT_EQ(signer.BuildHeader("GET", "http://example.com/path?x=1&q=a%20b", "abc123", 1700000000),
              "Authorization: OAuth oauth_consumer_key=\"ck\", oauth_nonce=\"abc123\", "
              "oauth_signature=\"WJBcmfHHXsVaQXr4SKzRaft9siE%3D\", oauth_signature_method=\"HMAC-SHA1\", "
              "oauth_timestamp=\"1700000000\", oauth_token=\"tok\", oauth_version=\"1.0\"");
}

// Creating the handler sets g_twitterHandler and the last Release() clears it again. After that
// call the test looks at the global pointer alone and no longer touches the object.
TEST(TwitterHandlerTest, SearchYieldsNoResults)
{
    auto* handler = new TwitterHandler();
    EXPECT_EQ(g_twitterHandler, handler);
    EXPECT_FALSE(handler->Initialise());
    EXPECT_FALSE(handler->Search("anything"));
    EXPECT_EQ(handler->GetResultCount(), 0);
    EXPECT_TRUE(handler->ClearResults(""));
    EXPECT_EQ(handler->Release(), 0);
    EXPECT_EQ(g_twitterHandler, nullptr);
}
