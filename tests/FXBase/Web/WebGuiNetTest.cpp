/*
 * Tests the web page of a show: the files it serves, the JSON listing of the document's exposed
 * entries, and the requests that change values or ask for transport actions. The fixture builds a
 * small document and starts a WebGui on loopback; a test then sends real HTTP requests through
 * Fetch, or hands a Core::WebRequest straight to CreateResponse when no Update may run in between.
 * Changes wait in a queue until Update applies them, so tests call Update before they look at a
 * property. One test drives a headless browser through a WebDriver session, with Update running on
 * a second thread.
 */
#include "FXBase/Web/WebGui.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "FXBase/Document/Document.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/Settings.h"
#include "FXBase/ExposedEffectSupport.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/LoopbackPeer.h"
#include "TestSupport/TempFolder.h"
#include "fuzz/WebRequestFuzzTarget.h"

namespace Halvenmark::FXBase {
namespace {

using Json = nlohmann::json;
using Testing::AddLayer;
using Testing::ExposedEffect;

// A document with one scene, two layers and one exposed entry of every
// kind the listing describes, and a running page on loopback.
class WebGuiNetTest : public Testing::LinkFixture
{
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ASSERT_TRUE(m_document->Initialise());
        // Where the player found its archive, as the player names it.
        m_document->SetFileName("/home/operator/shows/show.quilm");
        // Release gives up this function's own reference once the document has taken the scene.
        // The pointer is still used further down, so AddScene has to come first; the node and the
        // resources below follow the same order.
        auto* scene = new Scene();
        m_document->AddScene(scene);
        scene->Release();
        Layer* first = AddLayer(*scene, "Intro", 0, 100);
        AddLayer(*scene, "Main", 0, 100);
        m_node = new ExposedEffect();
        m_node->GenerateNewGuid();
        first->AddNode(m_node);
        m_node->Release();

        m_speed = static_cast<PropertyNumber*>(m_node->Float("Speed", "0.5", "speed", "Motion"));
        m_count = static_cast<PropertyNumber*>(m_node->Int("Count", "3", "count"));
        m_offset = static_cast<PropertyNumber*>(m_node->Float("Offset", "0,0", "offset", "Motion"));
        Property* ranged = m_node->Float("Gain", "2", "gain", "Motion");
        // Speed gets no answer for its range and is listed with 0 to 1, while Gain is listed with
        // the -4 to 8 given here.
        m_node->Answer(ranged, kQueryRange, [](PropertyQuery& q) {
            q.m_min = -4.0f;
            q.m_max = 8.0f;
        });
        Property* colour = m_node->Float("Tint", "1,0.5,0,1", "tint", "Look");
        m_node->Answer(colour, kQueryWidget, [](PropertyQuery& q) { q.m_widget = kWidgetColour; });
        Property* mode = m_node->Int("Mode", "1", "mode");
        m_node->Answer(mode, kQueryWidget, [](PropertyQuery& q) { q.m_widget = kWidgetChoice; });
        m_node->Answer(mode, kQueryOptions, [](PropertyQuery& q) { q.m_options = {{0, "a", "Soft"}, {1, "b", "Hard"}}; });
        m_text = m_node->Expose(m_node->AddStringProperty("Look", "Caption", "hello", &m_node->m_text), "caption",
                                "Look");
        Property* image = m_node->Expose(m_node->AddResourceProperty("Look", "Image", "0", &m_node->m_resource),
                                         "image", "Look");
        m_node->Answer(image, kQueryResourceClasses,
                       [](PropertyQuery& q) { q.m_resourceClassIds = {kImageResourceClassId}; });
        // Two image resources around one of another class, so that the options of the Image entry
        // have something to leave out.
        auto* one = new Testing::NamedResource(4, "maps\\one.png", kImageResourceClassId);
        auto* other = new Testing::NamedResource(5, "x.bin");
        auto* two = new Testing::NamedResource(6, "two.jpg", kImageResourceClassId);
        for (Resource* resource : {static_cast<Resource*>(one), static_cast<Resource*>(other),
                                   static_cast<Resource*>(two)})
        {
            m_document->GetResourceManager()->AddResource(resource);
            resource->Release();
        }
        // Runs after the entries are exposed; the tests then find the layer switch at index 0 and
        // the eight entries after it.
        m_document->RebuildExposedProperties();

        m_gui = std::make_unique<WebGui>();
        // Port 0 lets the system pick a free port, so tests take the number from GetPort.
        ASSERT_TRUE(m_gui->Start(0, Core::RemoteAccess()));
        m_gui->Update();
    }
    void TearDown() override
    {
        // The page stops before the base class takes down the document it reads from.
        m_gui.reset();
        LinkFixture::TearDown();
    }

    // One GET on loopback while this thread plays the main loop, so that a
    // listing request finds an Update to publish its answer.
    httplib::Result Fetch(const std::string& path, const httplib::Headers& headers = {})
    {
        // The client runs on its own thread with copies of its inputs, while the loop below polls
        // without blocking and keeps calling Update. The last Update may come before the server
        // has queued a change, so a test that needs the change applied calls Update once more
        // after Fetch.
        const int port = m_gui->GetPort();
        auto pending = std::async(std::launch::async, [port, path, headers] {
            httplib::Client client("127.0.0.1", port);
            // The path goes out as written; encoding it again would turn a test's %2c into %252c.
            client.set_url_encode(false);
            return client.Get(path.c_str(), headers);
        });
        while (pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        {
            m_gui->Update();
            std::this_thread::yield();
        }
        return pending.get();
    }

    // The same GET without a socket or a second thread, for CreateResponse. Since no Update runs,
    // a test can look at the queue before it is emptied. The host carries the real port, as
    // requests with a foreign host name are refused.
    Core::WebRequest Request(const std::string& target)
    {
        Core::WebRequest request;
        request.method = "GET";
        request.target = target;
        request.remoteAddress = "127.0.0.1";
        request.host = "127.0.0.1:" + std::to_string(m_gui->GetPort());
        return request;
    }

    std::unique_ptr<WebGui> m_gui;
    // Borrowed pointers: the document keeps the node and its properties, so they are good until
    // TearDown.
    ExposedEffect* m_node = nullptr;
    PropertyNumber* m_speed = nullptr;
    PropertyNumber* m_count = nullptr;
    PropertyNumber* m_offset = nullptr;
    Property* m_text = nullptr;
};

TEST_F(WebGuiNetTest, ServesThePageFilesByExactPathAndTheListingForEverythingElse)
{
    // Paths match by exact spelling, and a query after the '?' does not matter:
    // /index.html?reload=1 is the page, while /Index.html gets the listing.
    const struct
    {
        const char* path;
        const char* contentType;
        const char* contains;
    } kRoutes[] = {
        {"/", "text/html", "<title>Quilm GUI</title>"},
        {"/index.html?reload=1", "text/html", "<title>Quilm GUI</title>"},
        {"/gui.css?1", "text/css", ".control"},
        {"/gui.js", "application/x-javascript", "./control"},
        {"/oo.js", "application/x-javascript", "_super"},
        {"/misc.js", "application/x-javascript", "hsvToRgb"},
        {"/colorwheel.png", "image/png", "IHDR"},
        {"/Index.html", "application/json", "\"controls\""},
        {"/jquery-1.7.1.min.js", "application/json", "\"controls\""},
        {"/no/such/page", "application/json", "\"controls\""},
    };
    for (const auto& route : kRoutes)
    {
        SCOPED_TRACE(route.path);
        auto answer = Fetch(route.path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->get_header_value("Content-Type"), route.contentType);
        EXPECT_NE(answer->body.find(route.contains), std::string::npos);
        // A PNG holds zero bytes of its own, so this check is for the text answers.
        if (std::string(route.contentType) != "image/png")
        {
            EXPECT_EQ(answer->body.find('\0'), std::string::npos) << "no terminating byte is sent";
        }
        EXPECT_EQ(answer->body.find("jquery"), std::string::npos);
    }
    EXPECT_EQ(Fetch("/")->body.compare(0, 3, "\xEF\xBB\xBF"), 0) << "the page starts with a byte-order mark";

    // The colour wheel decodes: opaque white at the centre, transparent in
    // the corners, saturated red on the right.
    const std::string png = Fetch("/colorwheel.png")->body;
    // libpng's simplified reader wants the version set first. The begin call fills in the size and
    // the file's own format, so the wished format is set after it and before PNG_IMAGE_SIZE, which
    // counts four bytes a pixel for RGBA.
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    const uint32_t size = image.width;
    ASSERT_EQ(image.height, size);
    auto pixel = [&](uint32_t x, uint32_t y) { return &pixels[(y * size + x) * 4]; };
    EXPECT_GE(pixel(size / 2, size / 2)[0], 250);
    EXPECT_GE(pixel(size / 2, size / 2)[2], 250);
    EXPECT_EQ(pixel(0, 0)[3], 0);
    // Three pixels in from the right edge at half height, which must still lie on the wheel.
    const uint8_t* red = pixel(size - 3, size / 2);
    EXPECT_GE(red[0], 240);
    EXPECT_LE(red[1], 20);
    EXPECT_EQ(red[3], 255);
}

TEST_F(WebGuiNetTest, ListingDescribesEveryEntryLayerSwitchFirst)
{
    const Json listing = Json::parse(WebGui::BuildListing(m_document.get()));
    EXPECT_EQ(listing["projectFilename"], "show.quilm");
    EXPECT_EQ(listing["protocolVersion"], "100");
    EXPECT_EQ(listing["transportEnabled"], "true");
    const Json& controls = listing["controls"];
    // The layer switch plus the eight entries made in SetUp.
    ASSERT_EQ(controls.size(), 9u);
    // Looks an entry up by its identifier, so the checks below do not rest on the order of the
    // entries after the first.
    auto find = [&](const char* uid) {
        for (const Json& control : controls)
            if (control["uniqueId"] == uid)
                return control;
        ADD_FAILURE() << uid << " not listed";
        return Json();
    };

    const Json& layer = controls[0];
    EXPECT_EQ(layer["uniqueId"], "layerlayerlayer");
    EXPECT_EQ(layer["type"], "Enum");
    EXPECT_EQ(layer["value"], "0");
    EXPECT_EQ(layer["enums"], Json::array({"Intro", "Main"}));

    // Floats are listed with eight decimals, one number a channel, joined by commas. The null for
    // tint leaves its value unchecked.
    const struct
    {
        const char* uid;
        const char* type;
        const char* value;
    } kTypes[] = {
        {"speed", "Float", "0.50000000"}, {"count", "Int", "3"},   {"offset", "Float", "0.00000000,0.00000000"},
        {"gain", "Float", "2.00000000"},  {"tint", "Color", nullptr}, {"mode", "Enum", "1"},
        {"caption", "String", "hello"},   {"image", "Enum", "0"},
    };
    for (const auto& c : kTypes)
    {
        SCOPED_TRACE(c.uid);
        const Json control = find(c.uid);
        EXPECT_EQ(control["type"], c.type);
        if (c.value)
        {
            EXPECT_EQ(control["value"], c.value);
        }
        // Int, Enum, Color and String entries must carry neither limit.
        const bool ranged = std::string(c.type) == "Float";
        EXPECT_EQ(control.contains("min"), ranged);
        EXPECT_EQ(control.contains("max"), ranged);
    }
    EXPECT_EQ(find("speed")["min"], 0.0);
    EXPECT_EQ(find("speed")["max"], 1.0);
    EXPECT_EQ(find("gain")["min"], -4.0);
    EXPECT_EQ(find("gain")["max"], 8.0);
    EXPECT_EQ(find("speed")["groupName"], "Motion");
    EXPECT_EQ(find("mode")["enums"], Json::array({"Soft", "Hard"}));
    EXPECT_FALSE(find("tint").contains("enums"));
    // The folder in maps\one.png is cut off, and x.bin is missing because its class is not the one
    // the entry asks for.
    EXPECT_EQ(find("image")["enums"], Json::array({"one.png", "two.jpg"}));

    // Names from a project file may be any bytes; the listing stays valid
    // JSON with the bad ones replaced.
    m_document->GetScene(0)->GetLayer(1)->SetName("Bad\xFF\xFEName");
    const Json replaced = Json::parse(WebGui::BuildListing(m_document.get()));
    EXPECT_EQ(replaced["controls"][0]["enums"][1], "Bad\xEF\xBF\xBD\xEF\xBF\xBDName");

    // Without scenes there is nothing to list.
    Document empty;
    EXPECT_EQ(WebGui::BuildListing(&empty), "");
    EXPECT_EQ(WebGui::BuildListing(nullptr), "");
}

// The listing names the project by its file name alone, never by where it
// lies on this machine.
TEST_F(WebGuiNetTest, ListingNamesTheProjectWithoutItsFolder)
{
    const struct
    {
        const char* path;
        const char* listed; // null: no member
    } kCases[] = {
        {"/home/operator/shows/show.quilm", "show.quilm"},
        {"C:\\Shows\\Opening Night.exe", "Opening Night.exe"},
        {"relative/dir/player", "player"},
        {"show.quilm", "show.quilm"},
        {"/home/operator/shows/", nullptr},
        {"", nullptr},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.path);
        m_document->SetFileName(c.path);
        const Json listing = Json::parse(WebGui::BuildListing(m_document.get()));
        if (c.listed)
        {
            EXPECT_EQ(listing["projectFilename"], c.listed);
        }
        else
        {
            EXPECT_FALSE(listing.contains("projectFilename"));
        }
        // Searches the whole listing, so the folder may not turn up in another member either.
        EXPECT_EQ(listing.dump().find("operator"), std::string::npos);
    }
}

// A flood of requests whose heads never end, all from one address, does
// not keep the page from a real browser elsewhere.
TEST_F(WebGuiNetTest, SlowHeadsDoNotKeepThePageFromOthers)
{
    // The slow heads outlast the test.
    Core::RemoteAccess access;
    ASSERT_TRUE(access.Parse("page.head_timeout_ms = 600000\n"));
    // Starts the page again, now with the long timeout; the port is read afterwards because it may
    // be a new one.
    ASSERT_TRUE(m_gui->Start(0, access));
    const auto port = static_cast<uint16_t>(m_gui->GetPort());
    // Keeps the connections open until the test ends. Each head lacks the blank line that would
    // end it, so the server is left waiting for the rest.
    std::vector<std::unique_ptr<TestSupport::LoopbackPeer>> flood;
    for (int i = 0; i < 100; ++i)
    {
        flood.push_back(std::make_unique<TestSupport::LoopbackPeer>());
        ASSERT_TRUE(flood.back()->Connect("127.0.0.2", port));
        (void)flood.back()->Send("GET /control HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    for (const char* path : {"/", "/gui.js", "/control", "/control?uid=speed&value=0.25"})
    {
        SCOPED_TRACE(path);
        auto answer = Fetch(path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_FALSE(answer->body.empty());
    }
    m_gui->Update();
    EXPECT_FLOAT_EQ(m_speed->GetChannelValue(0), 0.25f);
}

TEST_F(WebGuiNetTest, ChangesWaitForUpdateAndApplyInArrivalOrder)
{
    const std::string status = "{\"Status\":\"OK\"}";
    // The comma of offset is escaped once, the text of caption twice. One decoding turns the
    // latter into two%20words%2cand%20more; the expected text also has a space after the comma
    // that the request does not spell out. The empty value for count and the unknown entry are
    // answered with OK as well, and count stays at 3.
    const struct
    {
        const char* path;
        bool queues;
    } kRequests[] = {
        {"/control?uid=speed&value=0.25", true},
        {"/control?uid=speed&value=0.75", true},
        {"/control?uid=offset&value=0.25%2c0.5", true},
        {"/control?uid=caption&value=two%2520words%252cand%2520more", true},
        {"/control?uid=count&value=", false},
        {"/control?uid=no%20such%20entry&value=1", true},
        {"/anything?uid=layerlayerlayer&value=1", true},
    };
    for (const auto& request : kRequests)
    {
        SCOPED_TRACE(request.path);
        auto answer = Fetch(request.path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
        EXPECT_EQ(answer->body, status);
    }
    // Fetch ran Update while it waited; what arrived since is applied now.
    m_gui->Update();
    EXPECT_FALSE(m_gui->HasPendingValues());
    // 0.25 came first and 0.75 second, so arrival order leaves 0.75.
    EXPECT_FLOAT_EQ(m_speed->GetChannelValue(0), 0.75f);
    EXPECT_FLOAT_EQ(m_offset->GetChannelValue(0), 0.25f);
    EXPECT_FLOAT_EQ(m_offset->GetChannelValue(1), 0.5f);
    EXPECT_EQ(m_text->GetValueString(), "two words, and more");
    EXPECT_EQ(m_count->GetChannelValue(0), 3.0f);
    auto* layer = static_cast<Document::ExposedLayerProperty*>(m_document->GetExposedProperty(0));
    EXPECT_EQ(layer->m_selectedLayer, 1);

    // Nothing touches the document before the main loop's Update.
    Core::WebResponse queued = m_gui->CreateResponse(Request("/control?uid=speed&value=0.125"));
    EXPECT_EQ(queued.body, status);
    EXPECT_TRUE(m_gui->HasPendingValues());
    EXPECT_FLOAT_EQ(m_speed->GetChannelValue(0), 0.75f);
    m_gui->Update();
    EXPECT_FLOAT_EQ(m_speed->GetChannelValue(0), 0.125f);
}

TEST_F(WebGuiNetTest, OnlyTheNewestTransportActionIsTaken)
{
    EXPECT_EQ(m_gui->TakeTransportAction(), 0);
    // rewind is replaced by play, and bogus is answered with OK but leaves play in place. Taking
    // the action clears it, so the second take gives 0.
    for (const char* word : {"rewind", "play", "bogus"})
        EXPECT_EQ(Fetch(std::string("/control?transportAction=") + word)->body, "{\"Status\":\"OK\"}");
    EXPECT_TRUE(m_gui->HasPendingTransportActions());
    EXPECT_EQ(m_gui->TakeTransportAction(), WebGui::kTransportPlay);
    EXPECT_EQ(m_gui->TakeTransportAction(), 0);
    EXPECT_FALSE(m_gui->HasPendingTransportActions());

    // A transport word wins over a change in the same request.
    Fetch("/control?transportAction=pause&uid=speed&value=0.9");
    m_gui->Update();
    EXPECT_EQ(m_gui->TakeTransportAction(), WebGui::kTransportPause);
    // Still the value from SetUp: the 0.9 was dropped, not kept for a later Update.
    EXPECT_FLOAT_EQ(m_speed->GetChannelValue(0), 0.5f);
}

TEST_F(WebGuiNetTest, RefusesChangesAnotherSiteAsksForAndForeignHosts)
{
    // A matching Origin needs the right port too, and the port is not known until the page runs.
    const std::string self = "http://127.0.0.1:" + std::to_string(m_gui->GetPort());
    const struct
    {
        const char* what;
        httplib::Headers headers;
        int status;
    } kCases[] = {
        {"an outside controller", {}, 200},
        {"the page itself", {{"Sec-Fetch-Site", "same-origin"}, {"Origin", self}, {"Referer", self + "/"}}, 200},
        {"marked cross-site", {{"Sec-Fetch-Site", "cross-site"}}, 403},
        {"origin of another host", {{"Origin", "http://evil.example"}}, 403},
        {"origin of another port", {{"Origin", "http://127.0.0.1:1"}}, 403},
        {"opaque origin", {{"Origin", "null"}}, 403},
        {"referer of another host", {{"Referer", "http://evil.example/page.html"}}, 403},
        {"foreign host name", {{"Host", "evil.example"}}, 403},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.what);
        // Both ways to act on the show must get the same answer: a value change and a transport
        // action.
        for (const char* path : {"/control?uid=speed&value=0.9", "/control?transportAction=play"})
        {
            auto answer = Fetch(path, c.headers);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, c.status);
        }
        m_gui->Update();
        // Checks both directions: 0.9 must arrive when the request is allowed and must not when it
        // is refused. The reset below keeps an accepted change out of the next row.
        EXPECT_EQ(m_speed->GetChannelValue(0) == 0.9f, c.status == 200);
        EXPECT_EQ(m_gui->TakeTransportAction(), c.status == 200 ? WebGui::kTransportPlay : 0);
        m_speed->SetChannelValue(0.5f, 0);
    }
    // Reading is left to other pages' browsers (they cannot read the
    // answer), but not through a foreign host name.
    EXPECT_EQ(Fetch("/control", {{"Sec-Fetch-Site", "cross-site"}})->status, 200);
    EXPECT_EQ(Fetch("/", {{"Host", "evil.example:80"}})->status, 403);

    // From another host a request needs the token.
    Core::WebRequest remote = Request("/control?uid=speed&value=0.9");
    remote.remoteAddress = "192.0.2.9";
    remote.remoteIsLoopback = false;
    EXPECT_EQ(m_gui->CreateResponse(remote).status, 401);
    EXPECT_FALSE(m_gui->HasPendingValues());
}

TEST_F(WebGuiNetTest, QueueIsBoundedAndEmptiesAtUpdate)
{
    // Goes through CreateResponse because Fetch would call Update and empty the queue as it fills.
    // With a limit of N, the first N requests get 200, the next gets 503, and one Update makes
    // room again.
    for (size_t i = 0; i < WebGui::kMaxPendingValues; ++i)
        ASSERT_EQ(m_gui->CreateResponse(Request("/control?uid=speed&value=" + std::to_string(i % 10))).status, 200);
    EXPECT_EQ(m_gui->CreateResponse(Request("/control?uid=speed&value=0.1")).status, 503);
    m_gui->Update();
    EXPECT_EQ(m_gui->CreateResponse(Request("/control?uid=speed&value=0.1")).status, 200);
}

TEST_F(WebGuiNetTest, WithoutAPlayingDocumentAnswersAreEmpty)
{
    Document empty;
    ASSERT_TRUE(empty.Initialise());
    // The page must follow the current document. This one has no scene, so a listing, a change and
    // a transport request each get 200 with an empty body, while /gui.js is served as before.
    Document::SetCurrent(&empty);
    m_gui->Update();
    for (const char* path : {"/control", "/control?uid=speed&value=1", "/control?transportAction=play"})
    {
        SCOPED_TRACE(path);
        auto answer = Fetch(path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, "");
    }
    EXPECT_EQ(Fetch("/gui.js")->status, 200);
    EXPECT_EQ(m_gui->TakeTransportAction(), 0);
    // Put back before `empty` is destroyed at the end of the test, or the current document would
    // be a dangling pointer.
    Document::SetCurrent(m_document.get());
}

TEST_F(WebGuiNetTest, RequestsSurviveCutsAndCorruptions)
{
    // Every cut and every single-byte corruption of a few requests, each in
    // an exact-sized heap block, through the same path the fuzz target takes.
    const std::string kSeeds[] = {
        "/control?uid=speed&value=0.5%2c1\nuid=speed&value=0.5%252c1\n127.0.0.1\nhttp://127.0.0.1\n\nsame-origin",
        "\x01/control?transportAction=play&token=abc\ntransportAction=play&token=abc\n192.0.2.1\n\n"
        "http://192.0.2.1/\n\nBearer abc\nquilm_token=616263",
        "comms.allow = 10.0.0.0/8 fd00::/8\npage.token = x\npage.bind = 0.0.0.0\n#\nuid=",
    };
    TestSupport::ReportCapture quiet;
    for (const std::string& seed : kSeeds)
    {
        // The bound is inclusive, so both the empty input and the whole seed run; a seed of 10
        // bytes gives 11 cuts here and 70 corruptions below. Nothing is compared: the test passes
        // if each call returns.
        for (size_t cut = 0; cut <= seed.size(); ++cut)
        {
            std::vector<char> copy(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(cut));
            Fuzz::FeedWebRequest(*m_gui, std::string_view(copy.data(), copy.size()));
        }
        for (size_t at = 0; at < seed.size(); ++at)
            for (char value : {'\0', '\xFF', '%', '&', '=', '\n', '/'})
            {
                std::vector<char> copy(seed.begin(), seed.end());
                copy[at] = value;
                Fuzz::FeedWebRequest(*m_gui, std::string_view(copy.data(), copy.size()));
            }
    }
}

// ---- The page in a real browser ------------------------------------------------------------------

// True when the program is found on the search path.
bool OnPath(const std::string& program)
{
    const char* path = getenv("PATH");
    std::string folders = path ? path : "/usr/bin";
    size_t start = 0;
    while (start <= folders.size())
    {
        // Without a further colon, find gives npos and min turns it into the length. For
        // /bin:/usr/bin the folders span 0 to 4 and 5 to 13; start then becomes 14, past the
        // length of 13, and the loop ends.
        const size_t end = std::min(folders.find(':', start), folders.size());
        if (access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The browser driver, started for one test on a port it picks itself; its
// output is read until it names the port, then drained until it ends.
class BrowserDriver
{
public:
    // Forks, ties the child's standard output and error to a pipe, and reads lines until one names
    // the port. If the program cannot be started, the child exits, the pipe ends, fgets returns
    // null and the port stays 0, which the test checks and reports along with the log.
    BrowserDriver()
    {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(pipeEnds[1], 1);
            dup2(pipeEnds[1], 2);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            execlp("chromedriver", "chromedriver", "--port=0", static_cast<char*>(nullptr));
            // Reached when execlp fails. _exit ends the child without running the exit handlers or
            // flushing the stdio buffers it copied from the parent.
            _exit(127);
        }
        // The parent's copy of the write end has to go, or the reader would never see the end of
        // the output.
        close(pipeEnds[1]);
        m_output = fdopen(pipeEnds[0], "r");
        if (m_pid < 0 || !m_output)
            return;
        char line[512];
        while (m_port == 0 && std::fgets(line, sizeof(line), m_output))
        {
            m_log += line;
            const char* found = std::strstr(line, "started successfully on port ");
            if (found)
                m_port = std::atoi(found + std::strlen("started successfully on port "));
        }
        // A full pipe would block the driver in its next write, so the rest of its output is read
        // and dropped.
        m_drain = std::thread([this] {
            char rest[512];
            while (std::fgets(rest, sizeof(rest), m_output))
            {
            }
        });
    }
    // The order matters: the signal ends the driver, waitpid collects it, and the end of its
    // output lets the drain thread leave fgets. The stream is closed after the join, as the thread
    // reads from it.
    ~BrowserDriver()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        if (m_drain.joinable())
            m_drain.join();
        if (m_output)
            std::fclose(m_output);
    }

    int GetPort() const { return m_port; }
    const std::string& GetLog() const { return m_log; }

private:
    pid_t m_pid = -1;
    FILE* m_output = nullptr;
    int m_port = 0;
    std::string m_log;
    std::thread m_drain;
};

// Collects six bits a digit and gives out a byte whenever eight are there. For TWFu, T and W give
// 12 bits, of which the upper eight are 'M' and four wait for the next digit. Used bits shift out
// at the top of `bits` without effect. Characters outside the alphabet, such as '=' and line
// breaks, are skipped, and leftover bits at the end are dropped.
std::string DecodeBase64(const std::string& text)
{
    static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text)
    {
        const size_t digit = kDigits.find(c);
        if (digit == std::string::npos)
            continue;
        bits = (bits << 6) | static_cast<uint32_t>(digit);
        count += 6;
        if (count >= 8)
        {
            count -= 8;
            bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return bytes;
}

// How a drawn symbol covers a button: pixels in the button's light text
// colour, far from its dark face, and how many of those lie inside a
// filled area (their eight neighbours drawn too). The empty box a browser
// shows for a character its fonts lack is ink without an inside.
struct Ink
{
    int drawn = 0;
    int inside = 0;
};

// Reads the PNG as greyscale and counts the pixels brighter than 150. Places outside the image
// count as not drawn, so a pixel on the border is never inside. A filled 3 by 3 square gives drawn
// 9 and inside 1; a 10 by 10 box with a line one pixel wide gives 36 and 0. An unreadable picture
// gives zeros, which fail the test's lower limits.
Ink MeasureInk(const std::string& png)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return {};
    image.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr))
        return {};
    const int width = static_cast<int>(image.width);
    const int height = static_cast<int>(image.height);
    auto drawn = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < width && y < height && grey[static_cast<size_t>(y * width + x)] > 150;
    };
    Ink ink;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            if (!drawn(x, y))
                continue;
            ++ink.drawn;
            bool filled = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    filled = filled && drawn(x + dx, y + dy);
            if (filled)
                ++ink.inside;
        }
    return ink;
}

// A WebDriver session: each call answers the command's "value".
class BrowserSession
{
public:
    explicit BrowserSession(int driverPort) : m_client("127.0.0.1", driverPort)
    {
        // Longer than the 60-second script and page limits set in Open, so the driver can report
        // its own timeout before the client gives up.
        m_client.set_read_timeout(std::chrono::seconds(120));
    }

    bool Open(const std::string& profileFolder)
    {
        const Json capabilities = {
            {"capabilities",
             {{"alwaysMatch",
               {{"browserName", "chrome"},
                {"goog:chromeOptions",
                 {{"args", {"--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                            "--no-first-run", "--user-data-dir=" + profileFolder}}}}}}}}};
        const Json answer = Call("POST", "/session", capabilities);
        // m_session stays empty on failure, which keeps the destructor from sending a DELETE.
        if (!answer.is_object() || !answer.contains("sessionId"))
            return false;
        m_session = "/session/" + answer["sessionId"].get<std::string>();
        Call("POST", "/timeouts", {{"script", 60000}, {"pageLoad", 60000}});
        return true;
    }
    ~BrowserSession()
    {
        if (!m_session.empty())
            Call("DELETE", "", nullptr);
    }

    // A path starting with /session stands alone; others are put behind the session's own path, so
    // with session abc, /url becomes /session/abc/url and the empty path of DELETE names the
    // session itself. The body is sent with POST and ignored otherwise. No answer, text that is
    // not JSON and a missing value all give null without recording a failure; an error object
    // records one and is still returned.
    Json Call(const char* method, const std::string& path, const Json& body)
    {
        const std::string url = (path.rfind("/session", 0) == 0 ? "" : m_session) + path;
        const std::string verb = method;
        httplib::Result result = verb == "DELETE" ? m_client.Delete(url.c_str())
                                 : verb == "GET"  ? m_client.Get(url.c_str())
                                                  : m_client.Post(url.c_str(), body.dump(), "application/json");
        if (!result)
            return Json();
        const Json answer = Json::parse(result->body, nullptr, false);
        if (answer.is_discarded() || !answer.contains("value"))
            return Json();
        if (answer["value"].is_object() && answer["value"].contains("error"))
            ADD_FAILURE() << path << ": " << answer["value"].dump();
        return answer["value"];
    }
    // The async form hands the script a callback as its last argument and answers with what the
    // script passes to it, so a script must call it or run into the time limit.
    Json Script(const std::string& source) { return Call("POST", "/execute/async", {{"script", source}, {"args", Json::array()}}); }
    std::string Find(const std::string& selector)
    {
        // An element comes back as an object with one member, whose value is the identifier that
        // later commands put in their path.
        const Json found = Call("POST", "/element", {{"using", "css selector"}, {"value", selector}});
        return found.is_object() && !found.empty() ? found.begin()->get<std::string>() : std::string();
    }
    void Click(const std::string& element) { Call("POST", "/element/" + element + "/click", Json::object()); }
    // The element as the browser draws it, a PNG.
    std::string Screenshot(const std::string& element)
    {
        const Json encoded = Call("GET", "/element/" + element + "/screenshot", nullptr);
        return encoded.is_string() ? DecodeBase64(encoded.get<std::string>()) : std::string();
    }
    void Type(const std::string& element, const std::string& text)
    {
        // Typed keys are added to what the box already holds, so it is emptied first.
        Call("POST", "/element/" + element + "/clear", Json::object());
        Call("POST", "/element/" + element + "/value", {{"text", text}});
    }

private:
    httplib::Client m_client;
    std::string m_session;
};

// The same fixture under a second suite name, so a test filter can pick the browser test apart
// from the others.
class WebGuiBrowserNetTest : public WebGuiNetTest
{
};

TEST_F(WebGuiBrowserNetTest, PageBuildsAControlPerEntryAndItsChangesReachTheDocument)
{
    if (!OnPath("chromium") || !OnPath("chromedriver"))
        GTEST_SKIP() << "chromium and chromedriver are not installed (scripts/install-deps.sh installs them)";
    // Declared before the driver, so the folder is destroyed after the driver has been stopped.
    TestSupport::TempFolder profile;
    BrowserDriver driver;
    // Must come before the thread starts: an ASSERT returns at once, and destroying a joinable
    // std::thread ends the program. The code from there to the join uses EXPECT and ADD_FAILURE,
    // which carry on.
    ASSERT_GT(driver.GetPort(), 0) << driver.GetLog();

    // This thread drives the browser; another plays the main loop, the
    // only one that touches the document until it is stopped.
    std::atomic<bool> stop{false};
    std::thread mainLoop([&] {
        while (!stop.load())
        {
            m_gui->Update();
            std::this_thread::yield();
        }
    });
    std::vector<std::string> shown;
    {
        // The inner block ends the session while the main loop still runs, so the browser has a
        // live page until it is told to close.
        BrowserSession browser(driver.GetPort());
        if (browser.Open(profile.Path()))
        {
            browser.Call("POST", "/url", {{"url", "http://127.0.0.1:" + std::to_string(m_gui->GetPort()) + "/"}});
            // Looks again every 10 ms until the page marks itself ready and answers with an array
            // of entry identifiers, or until the status line has text and answers with that
            // string. The type of the answer tells the two apart below.
            const Json uids = browser.Script(R"(
                var done = arguments[arguments.length - 1];
                (function check() {
                  var status = document.getElementById('status');
                  if (document.body.getAttribute('data-ready') === 'true') {
                    done(Array.from(document.querySelectorAll('#controls .control'), function (c) {
                      return c.getAttribute('data-uid');
                    }));
                  } else if (status && status.textContent) {
                    done(status.textContent);
                  } else {
                    setTimeout(check, 10);
                  }
                })();)");
            if (uids.is_array())
                for (const Json& uid : uids)
                    shown.push_back(uid.get<std::string>());
            else
                ADD_FAILURE() << "the page did not build its controls: " << uids.dump();

            // The second layer chosen and a caption typed into its box.
            browser.Click(browser.Find("#control_layerlayerlayer button:nth-of-type(2)"));
            browser.Type(browser.Find("#control_caption input"), "typed in the browser");
            browser.Click(browser.Find("#control_caption button"));
            // Goes on when the page's whenSent promise resolves, so that later steps do not
            // overtake the changes just made.
            EXPECT_EQ(browser.Script("var done = arguments[arguments.length - 1];"
                                     "QuilmGui.whenSent().then(function () { done(true); });"),
                      true);
            // Every control class the page knows builds from a description
            // (listings of other programs use the kinds ours does not).
            const Json built = browser.Call(
                "POST", "/execute/sync",
                {{"script", "return Object.keys(QuilmGui.kinds).filter(function (kind) {"
                            "  try { new QuilmGui.kinds[kind]({type: kind, name: kind, uniqueId: 'k' + kind,"
                            "    value: '0.5,0.5,0.5,1', enums: ['a', 'b'], min: 0, max: 1}); return false; }"
                            "  catch (error) { return true; } });"},
                 {"args", Json::array()}});
            EXPECT_EQ(built, Json::array()) << "these kinds failed to build";
            EXPECT_EQ(browser.Call("POST", "/execute/sync",
                                   {{"script", "return document.title;"}, {"args", Json::array()}}),
                      "Project: show.quilm");

            // The transport symbols show whatever fonts the browser has:
            // rewind and pause cover their buttons about as the play
            // triangle does, filled, and each button sends its action.
            std::map<std::string, Ink> inks;
            for (const char* action : {"play", "rewind", "pause"})
                inks[action] = MeasureInk(browser.Screenshot(
                    browser.Find(std::string("#transport button[data-action=") + action + "]")));
            // The play button sets the scale. If it has 200 drawn and 120 inside pixels, the other
            // two must have 100 to 400 drawn and at least 30 inside.
            const Ink play = inks["play"];
            EXPECT_GE(play.drawn, 40);
            EXPECT_GE(play.inside, 10);
            for (const char* action : {"rewind", "pause"})
            {
                SCOPED_TRACE(action);
                EXPECT_GE(inks[action].drawn * 2, play.drawn);
                EXPECT_LE(inks[action].drawn, play.drawn * 2);
                EXPECT_GE(inks[action].inside * 4, play.inside);
            }
            const struct
            {
                const char* action;
                int32_t taken;
            } kActions[] = {{"rewind", WebGui::kTransportRewind},
                            {"play", WebGui::kTransportPlay},
                            {"pause", WebGui::kTransportPause}};
            for (const auto& c : kActions)
            {
                SCOPED_TRACE(c.action);
                browser.Click(browser.Find(std::string("#transport button[data-action=") + c.action + "]"));
                // The click may return before the page's request reaches the server, so the action
                // is waited for. It is taken in each round, since a later action would replace it.
                // On a timeout the take gives 0 and the check fails.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!m_gui->HasPendingTransportActions() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
                EXPECT_EQ(m_gui->TakeTransportAction(), c.taken);
            }
        }
        else
        {
            ADD_FAILURE() << "no browser session";
        }
    }
    // After the join this thread alone uses the document, so the reads below cannot race with
    // Update.
    stop.store(true);
    mainLoop.join();

    std::vector<std::string> listed;
    for (uint32_t i = 0; i < m_document->GetNumExposedProperties(); ++i)
        listed.push_back(m_document->GetExposedProperty(i)->m_uniqueId);
    // Compares order as well as content: one control for each exposed entry, in the document's
    // order.
    EXPECT_EQ(shown, listed);
    // Whatever the page sent is applied by the next Update at the latest.
    m_gui->Update();
    EXPECT_EQ(m_text->GetValueString(), "typed in the browser");
    EXPECT_EQ(static_cast<Document::ExposedLayerProperty*>(m_document->GetExposedProperty(0))->m_selectedLayer, 1);
}

TEST_F(WebGuiNetTest, SettingsDecideWhetherAndWhereThePageStarts)
{
    Settings settings;
    settings.m_webGuiPort = 0;
    // m_webGuiEnabled has not been set yet, and its default must give no page.
    EXPECT_EQ(WebGui::CreateFromSettings(settings, Core::RemoteAccess()), nullptr);
    settings.m_webGuiEnabled = true;
    std::unique_ptr<WebGui> page = WebGui::CreateFromSettings(settings, Core::RemoteAccess());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->IsRunning());
    EXPECT_EQ(page->GetAddress(), "127.0.0.1");
    // A port taken by another server leaves no page.
    TestSupport::ReportCapture reports;
    // `page` is still running and holds this port, so a second server cannot take it; the caller
    // gets null, and the reason goes to the reports.
    settings.m_webGuiPort = page->GetPort();
    EXPECT_EQ(WebGui::CreateFromSettings(settings, Core::RemoteAccess()), nullptr);
    EXPECT_TRUE(reports.Contains("not started"));
}

TEST(WebGuiTextTest, ParameterLookupAndReplacement)
{
    // The first `uid=` in the text counts, even at the end of a longer name, so xuid=a gives a. A
    // value runs to the next '&' and may itself hold '='; an empty value and a missing key both
    // give an empty string.
    const struct
    {
        const char* target;
        const char* key;
        const char* value;
    } kLookups[] = {
        {"/control?uid=a&value=1", "uid", "a"},
        {"/control?uid=a&value=1", "value", "1"},
        {"/control?xuid=a&uid=b", "uid", "a"},
        {"/control?uid=", "uid", ""},
        {"/control?other=1", "uid", ""},
        {"/control?uid=a=b&c", "uid", "a=b"},
    };
    for (const auto& c : kLookups)
    {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(WebGui::GetRequestParameter(c.target, c.key), c.value);
    }
    // The search is case-sensitive, so %2C stays while %2c is replaced.
    std::string text = "a%2cb%20c%2C%2c";
    WebGui::ReplaceAll(text, "%2c", ", ");
    WebGui::ReplaceAll(text, "%20", " ");
    EXPECT_EQ(text, "a, b c%2C, ");
    // Text just put in must not be searched again: each x of xx becomes xx once, giving four.
    // Starting over at the inserted text would never end.
    std::string growing = "xx";
    WebGui::ReplaceAll(growing, "x", "xx");
    EXPECT_EQ(growing, "xxxx");
}

} // namespace
} // namespace Halvenmark::FXBase
