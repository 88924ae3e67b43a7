/*
 * Serves a small web page about the booths' runs: an index of links, or a bar chart of one run,
 * plus the stylesheet. HandleGet checks the peer, copies the runs from the receiver thread under
 * m_threadLock and lets BuildPage make the HTML from that copy alone. The query string decides
 * between index and chart; ParseQuery reduces it to two integers and SelectRecord turns these into
 * a record. The receiver thread is only borrowed, so ForgetThread has to be called before it is
 * destroyed.
 */
#include "Fwd/Geometry/PembleWebGui.h"

#include <algorithm>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <ctime>

#include "Base/LogMessage.h"
#include "Core/Net/ofxWebServer.h"
#include "Fwd/Geometry/PembleGraphSourceThread.h"

namespace Halvenmark::Fwd {

namespace {

constexpr int32_t kMaxBooth = ClientEventPacket::kBoothCount - 1;
// A score of 100 becomes 300 pixels, the height the stylesheet gives the chart, so the two must
// change together.
constexpr int32_t kPixelsPerPoint = 3;
// Leaves room for the number inside the bar even at score 0.
constexpr int32_t kMinBarHeight = 20;

// atoi's reading (leading blanks, a sign, digits) without its overflow:
// values beyond int32 saturate.
int32_t ReadInteger(const std::string& text)
{
    // Text without digits gives 0, and reading stops at the first character that is not a digit,
    // so 12ab reads as 12.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    // Held at one past INT32_MAX: the next value * 10 stays far inside int64, and INT32_MIN can
    // still be reached after negation. 99999999999 ends as 2147483647, and with a minus sign as
    // -2147483648.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(INT32_MAX) + 1);
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The attribute lets the compiler check the arguments against the format, as it does for printf.
void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string& out, const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, which can exceed the buffer; the
    // bound keeps the append within what was written. One call thus adds at most 511 characters,
    // and longer text is cut.
    if (written > 0)
        out.append(line, std::min<size_t>(static_cast<size_t>(written), sizeof(line) - 1));
}

void AppendHead(std::string& page, int32_t booth)
{
    page += "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n\t<meta charset=\"UTF-8\">\r\n";
    // Booths count from 0 in the records and from 1 in the title.
    AppendFormat(page, "\t<title>Booth Data - Booth %d</title>\r\n", booth + 1);
    page += "\t<link type=\"text/css\" rel=\"stylesheet\" media=\"all\" href=\"graphs.css\" />\r\n"
            "</head>\r\n<body translate=\"no\">\r\n";
}

void AppendBar(std::string& page, const char* kind, int32_t score)
{
    // Scores are percentages from the clients; the height is kept in a
    // sane range whatever a client sent.
    const int64_t height = std::clamp<int64_t>(int64_t(kPixelsPerPoint) * score, kMinBarHeight, 100000);
    // Score 50 gives 150 pixels; score 5 would give 15 and is raised to 20. The multiplication is
    // done in 64 bits, so a huge score cannot overflow it. The number shown is the score itself,
    // unclamped.
    AppendFormat(page, "<td class=\"%s bar\" style=\"height: %dpx; \"><p>%d</p></td>\r\n", kind,
                 static_cast<int>(height), score);
}

void AppendResults(std::string& page, const ClientEventRecord& record)
{
    page += "<table id=\"q-graph\">\r\n";
    AppendFormat(page, "<caption>Results: Booth %d, Run %d</caption>\r\n", record.booth + 1, record.run + 1);
    page += "<thead>\r\n<tr>\r\n<th></th>\r\n<th class=\"smile\">Smile</th>\r\n<th class=\"brow\">Brow</th>\r\n"
            "</tr>\r\n</thead>\r\n<tbody>\r\n";
    // Counts from 1 because the stylesheet places the rows by the ids prod1 to prod12; the arrays
    // are indexed one lower.
    for (int32_t k = 1; k <= ClientEventPacket::kProductCount; ++k)
    {
        const ClientEventRecord::Pair& pair = record.products[k - 1];
        AppendFormat(page, "<tr class=\"product\" id=\"prod%d\">\r\n", k);
        AppendFormat(page, "<th scope=\"row\">%s</th>\r\n", PembleWebGui::kProductLabels[k - 1]);
        AppendBar(page, "smile", pair.smile);
        AppendBar(page, "brow", pair.brow);
        page += "</tr>\r\n";
    }
    page += "</tr>\r\n</tbody>\r\n</table>\r\n<div id=\"ticks\">\r\n";
    // Five lines, from 100 down to 20. Each is 59 pixels plus the stylesheet's 1-pixel border, 60
    // in all, which is 20 points at 3 pixels per point.
    for (int tick = 100; tick >= 20; tick -= 20)
        AppendFormat(page, "<div class=\"tick\" style=\"height: 59px; \"><p>%d</p></div>\r\n", tick);
    page += "</div>\r\n";
}

void AppendIndex(std::string& page, const std::vector<ClientEventRecord>* runs)
{
    // HandleGet passes null once the receiver thread is forgotten; the index then lists nothing.
    if (!runs)
        return;
    for (int32_t b = 0; b < ClientEventPacket::kBoothCount; ++b)
    {
        AppendFormat(page, "Booth %d\r\n", b);
        page += "<p>\r\n";
        for (size_t r = 0; r < runs[b].size(); ++r)
        {
            const RunStartTime& started = runs[b][r].started;
            // The link carries zero-based numbers, as SelectRecord expects them; r is the run's
            // position in the list.
            AppendFormat(page, "<a href=\"index.html?boothid=%d&run=%d\">Run %d: %2d:%2d</a><br>\r\n", b,
                         static_cast<int>(r), static_cast<int>(r), started.hour, started.minute);
        }
        page += "<p>\r\n";
    }
}

} // namespace

// Indexed by the packet's product number. Product 0, the first, is the one whose appearance starts
// a new run in the receiver.
const char* const PembleWebGui::kProductLabels[ClientEventPacket::kProductCount] = {
    "Welcome", "Backpack", "Boots", "Necklace", "Shaver", "Straightener",
    "Bike", "Baby Racer", "Onesie", "Cocktail", "Camera", "Headphones"};

PembleWebGui::PembleWebGui(const Settings& settings, PembleGraphSourceThread* thread)
    : m_settings(settings), m_clock(settings.clock ? settings.clock : &Platform::WallClock::System()),
      m_thread(thread)
{
}

PembleWebGui::~PembleWebGui()
{
    // The server holds this object as its handler, so it has to end first.
    Stop();
}

bool PembleWebGui::Start()
{
    HM_INFO() << "PembleGraphSourceNode: Starting Web GUI.";
    auto server = std::make_unique<ofxWebServer>();
    // No folder is served: the page and its stylesheet are all there is.
    if (!server->Start(std::string(), m_settings.port, m_settings.bindAddress))
        return false;
    server->AddHandler(this, "/index.html");
    server->AddHandler(this, "/graphs.css");
    // Stored only once it listens, so a failed start leaves m_server as it was, and the port and
    // running queries answer for a null one.
    m_server = std::move(server);
    return true;
}

void PembleWebGui::Stop()
{
    // May be called repeatedly: StopSharedServices calls it, and the destructor then calls it
    // again.
    if (m_server)
        m_server->Stop();
    m_server.reset();
}

bool PembleWebGui::IsRunning() const
{
    return m_server && m_server->IsRunning();
}

int32_t PembleWebGui::GetPort() const
{
    return m_server ? m_server->GetPort() : 0;
}

void PembleWebGui::ForgetThread()
{
    // Waits for a HandleGet that is copying runs, so once this returns no request is using the
    // thread through the page.
    std::lock_guard<std::mutex> guard(m_threadLock);
    m_thread = nullptr;
}

bool PembleWebGui::IsPeerAllowed(const std::string& address) const
{
    // A request made without a connection (a test's) has no peer.
    if (address.empty())
        return true;
    Platform::NetAddress parsed;
    // An address that does not parse is refused.
    return Platform::NetAddress::Parse(address, parsed) &&
           Platform::IsLoopbackOrListed(parsed, m_settings.allowedPeers);
}

// Unknown keys are skipped, and of repeated keys the last one wins. Values are not
// percent-decoded. For boothid=2&run=5 the selection is booth 2, run 5.
PembleWebGui::Selection PembleWebGui::ParseQuery(const std::string& query)
{
    Selection selection;
    size_t start = 0;
    // An empty query makes one pass over an empty part. After the last part, end is query.size()
    // and start moves one past it, which ends the loop.
    while (start <= query.size())
    {
        const size_t end = std::min(query.find('&', start), query.size());
        const std::string part = query.substr(start, end - start);
        const size_t equals = part.find('=');
        const std::string key = part.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : part.substr(equals + 1);
        // Only the upper side is limited: 9 becomes 3, the last booth, while -1 passes through and
        // is turned down by SelectRecord.
        if (key == "boothid")
            selection.booth = std::min(ReadInteger(value), kMaxBooth);
        else if (key == "run")
            selection.run = ReadInteger(value);
        start = end + 1;
    }
    return selection;
}

ClientEventRecord PembleWebGui::SelectRecord(const Selection& selection, const std::vector<ClientEventRecord>* runs)
{
    // Negative runs are ruled out before the casts to size_t below, where -1 would become a huge
    // index. Anything not found yields a default record, so the chart can still be drawn.
    if (!runs || selection.booth < 0 || selection.booth > kMaxBooth || selection.run < 0)
        return ClientEventRecord();
    const std::vector<ClientEventRecord>& list = runs[selection.booth];
    if (static_cast<size_t>(selection.run) >= list.size())
        return ClientEventRecord();
    return list[static_cast<size_t>(selection.run)];
}

std::string PembleWebGui::BuildPage(const std::string& query, const std::vector<ClientEventRecord>* runs)
{
    // Looked up even for the index, because the title uses the record's booth.
    const ClientEventRecord record = SelectRecord(ParseQuery(query), runs);
    std::string page;
    page.reserve(8192);
    AppendHead(page, record.booth);
    // Any query at all, even one without a known key, gets the chart; only a request without a
    // query gets the index.
    if (!query.empty())
        AppendResults(page, record);
    else
        AppendIndex(page, runs);
    // HandleGet drops the final character, so something expendable has to stay at the end.
    page += "</body>\r\n</html>\r\n\r\n  ";
    return page;
}

std::string PembleWebGui::BuildResponseHead(size_t length, const char* contentType) const
{
    const int64_t milliseconds = m_clock->UtcMilliseconds();
    const time_t seconds = static_cast<time_t>(milliseconds / 1000);
    // localtime_r fills this local struct; the shared buffer of localtime could be overwritten by
    // another thread.
    struct tm local = {};
    localtime_r(&seconds, &local);
    char now[128];
    // On 0 the buffer's content is unspecified, so it is emptied.
    if (std::strftime(now, sizeof(now), "%a, %d %b %Y %H:%M:%S %Z", &local) == 0)
        now[0] = 0;
    char etag[64];
    // Seconds and length in hex, such as ff.1000 for second 255 and 4096 bytes, so the tag changes
    // with each second.
    std::snprintf(etag, sizeof(etag), "%lx.%lx", static_cast<unsigned long>(seconds),
                  static_cast<unsigned long>(length));
    std::string head;
    // The whole head goes through one AppendFormat call and must stay within its 511 characters.
    // Both date fields carry the present moment, for the stylesheet too.
    AppendFormat(head,
                 "HTTP/1.1 %d %s\r\nDate: %s\r\nLast-Modified: %s\r\nEtag: \"%s\"\r\nContent-Type: %s\r\n"
                 "Content-Length: %llu\r\nConnection: close\r\nAccept-Ranges: bytes\r\n%s\r\n",
                 200, "OK", now, now, etag, contentType, static_cast<unsigned long long>(length), "");
    return head;
}

void PembleWebGui::HandleGet(Core::WebServerRequest& request, const std::string& url)
{
    // Comes before any run is copied or page built, and covers both resources.
    if (!IsPeerAllowed(request.GetPeerAddress()))
    {
        // The stated length, 9, is that of the word Forbidden and must follow any change to it.
        request.Print("HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
                      "Connection: close\r\n\r\nForbidden");
        return;
    }
    if (url == "/index.html")
    {
        std::vector<ClientEventRecord> runs[ClientEventPacket::kBoothCount];
        bool haveThread = false;
        {
            // Held just for the copy, so the thread cannot be destroyed while its runs are read,
            // and building and sending the page afterwards delay neither ForgetThread nor the
            // receiver. The lock order is this one, then the receiver's own inside CopyRuns.
            std::lock_guard<std::mutex> guard(m_threadLock);
            if (m_thread)
            {
                m_thread->CopyRuns(runs);
                haveThread = true;
            }
        }
        const std::string page = BuildPage(request.GetQueryString(), haveThread ? runs : nullptr);
        // The page's last character is not sent.
        const size_t length = page.size() - 1;
        request.Print(BuildResponseHead(length, "text/html"));
        // Sent by pointer and length, the same length the head has just announced.
        request.Write(page.data(), length);
    }
    else if (url == "/graphs.css")
    {
        const std::string& css = GetStylesheet();
        request.Print(BuildResponseHead(css.size(), "text/css"));
        request.Write(css.data(), css.size());
    }
}

// Built on the first call and kept until the process ends, so the reference stays good. Its
// numbers mirror the page builder: twelve rows of 80 pixels make 960, and another product would
// need its own prod rule and a wider chart.
const std::string& PembleWebGui::GetStylesheet()
{
    // A 960 x 300 chart, one 80-pixel column per product, the smile bar at
    // 13 pixels and the brow bar at 37 in each, a dotted tick scale behind.
    // System fonts only: the page must work with no outside connection.
    static const std::string kStylesheet = R"css(body {
  margin: 0;
  padding: 24px;
  background: #fafafa;
  color: #222222;
  font-family: "DejaVu Sans", "Helvetica Neue", Arial, sans-serif;
  font-weight: 300;
}
a { color: #0074d9; text-decoration: none; }
a:hover { text-decoration: underline; }
#q-graph {
  display: block;
  position: relative;
  width: 960px;
  height: 300px;
  margin: 20px auto 120px;
  padding: 0;
  background: transparent;
  font-size: 11px;
}
#q-graph caption {
  caption-side: top;
  width: 960px;
  text-transform: uppercase;
  letter-spacing: .5px;
  top: -40px;
  position: relative;
  z-index: 10;
  font-weight: bold;
}
#q-graph tr, #q-graph th, #q-graph td {
  position: absolute;
  bottom: 0;
  width: 80px;
  z-index: 2;
  margin: 0;
  padding: 0;
  text-align: center;
}
#q-graph td { transition: all .3s ease; }
#q-graph td:hover { opacity: .9; color: white; }
#q-graph thead tr { left: 100%; top: 50%; bottom: auto; margin: -2.5em 0 0 5em; }
#q-graph thead th { width: 7.5em; height: auto; padding: 0.5em 1em; }
#q-graph thead th.smile { top: 0; left: 0; line-height: 2; }
#q-graph thead th.brow { top: 2.75em; line-height: 2; left: 0; }
#q-graph tbody tr {
  height: 296px;
  padding-top: 2px;
  border-right: 1px dotted #C4C4C4;
  color: #AAAAAA;
}
#q-graph #prod1 { left: 0; }
#q-graph #prod2 { left: 80px; }
#q-graph #prod3 { left: 160px; }
#q-graph #prod4 { left: 240px; }
#q-graph #prod5 { left: 320px; }
#q-graph #prod6 { left: 400px; }
#q-graph #prod7 { left: 480px; }
#q-graph #prod8 { left: 560px; }
#q-graph #prod9 { left: 640px; }
#q-graph #prod10 { left: 720px; }
#q-graph #prod11 { left: 800px; }
#q-graph #prod12 { left: 880px; border-right: none; }
#q-graph tbody th { bottom: -1.75em; vertical-align: top; font-weight: normal; color: #333333; }
#q-graph .bar {
  width: 20px;
  border: 1px solid;
  border-bottom: none;
  color: #000000;
}
#q-graph .bar p { margin: 5px 0 0; padding: 0; opacity: .6; }
#q-graph .smile { left: 13px; background-color: #39cccc; border-color: transparent; }
#q-graph .brow { left: 37px; background-color: #7fdbff; border-color: transparent; }
#ticks {
  position: relative;
  top: -420px;
  left: 2px;
  width: 956px;
  height: 300px;
  z-index: 1;
  margin-bottom: -300px;
  font-size: 10px;
  font-family: "DejaVu Sans", Arial, sans-serif;
}
#ticks .tick {
  position: relative;
  border-bottom: 1px dotted #C4C4C4;
  width: 960px;
}
#ticks .tick p {
  position: absolute;
  left: -5em;
  top: -0.8em;
  margin: 0 0 0 0.5em;
}
)css";
    return kStylesheet;
}

} // namespace Halvenmark::Fwd
