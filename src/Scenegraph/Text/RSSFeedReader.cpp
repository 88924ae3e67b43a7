// The feed reader: feed XML into items, text cleaning and the image cache.
#include "Scenegraph/Text/RSSFeedNode.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "Base/LogMessage.h"
#include "Core/File/FileUtils.h"
#include "Core/Net/HttpClient.h"
#include "Core/Xml/XmlNode.h"

namespace Halvenmark::Scenegraph {

namespace {

constexpr const char* kLogSource = "RSSFeedNode";

const std::string* TextOf(const Core::XmlNode& node)
{
    const std::string* text = node.GetText();
    return text && !text->empty() ? text : nullptr;
}

void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to)
{
    if (text.find(from) == std::wstring::npos)
        return;
    std::wstring out;
    out.reserve(text.size());
    size_t start = 0;
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, start))
    {
        out.append(text, start, at - start);
        out += to;
        start = at + from.size();
    }
    out.append(text, start, std::wstring::npos);
    text.swap(out);
}

// "%a, %d %b %Y %H:%M:%S" in the C locale, whatever the process locale is;
// the hour and minute of what parsed, 0 for what did not.
void ParsePubDate(const std::string& text, int32_t& hour, int32_t& minute)
{
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    struct tm parts;
    std::memset(&parts, 0, sizeof(parts));
    if (cLocale)
        strptime_l(text.c_str(), "%a, %d %b %Y %H:%M:%S", &parts, cLocale);
    hour = parts.tm_hour;
    minute = parts.tm_min;
}

bool LocalTime(uint32_t secondsSince1970, struct tm& out)
{
    const time_t value = static_cast<time_t>(secondsSince1970);
    return localtime_r(&value, &out) != nullptr;
}

// The text as an integer, atoi's way, kept in 32 bits.
int32_t ParseSeconds(const std::string& text)
{
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

struct ParsedTime
{
    int32_t value = 0;
    std::string text;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
};

ParsedTime ParseFeedSeconds(const std::string& text)
{
    ParsedTime out;
    out.value = ParseSeconds(text);
    out.text = RSSFeedNode::FormatFeedTime(static_cast<uint32_t>(out.value));
    out.day = RSSFeedNode::DayCode(static_cast<uint32_t>(out.value));
    if (!out.text.empty())
    {
        out.hour = std::atoi(out.text.c_str());
        const size_t colon = out.text.find(':');
        out.minute = colon == std::string::npos ? 0 : std::atoi(out.text.c_str() + colon + 1);
    }
    return out;
}

uint64_t HashText(const std::string& text)
{
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text)
    {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

bool IsDirectory(const std::string& path)
{
    return Core::FileUtils::FileExists(path) && Core::FileUtils::IsDirectoryOrMissing(path);
}

} // namespace

// --- text

std::wstring RSSFeedNode::DecodeUTF8(const std::string& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    // At most one character a byte: written into a sized buffer, cut after.
    std::wstring out(n, L'\0');
    size_t o = 0;
    size_t i = 0;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        i = 3;
    // A continuation byte past the end reads as 0: a sequence cut short by
    // the end of the text still gives one character and reads nothing more.
    const auto next = [&](size_t at) -> uint32_t { return at < n ? (p[at] & 0x3Fu) : 0u; };
    while (i < n)
    {
        const unsigned char lead = p[i];
        if (lead < 0x80)
        {
            // A run of plain bytes, the common case, in one tight loop.
            do
                out[o++] = static_cast<wchar_t>(p[i++]);
            while (i < n && p[i] < 0x80);
        }
        else if ((lead & 0xC0) == 0x80)
        {
            i += 1;
        }
        else if ((lead & 0xE0) == 0xC0)
        {
            out[o++] = static_cast<wchar_t>(((lead & 0x1Fu) << 6) | next(i + 1));
            i += 2;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            out[o++] = static_cast<wchar_t>(((lead & 0x0Fu) << 12) | (next(i + 1) << 6) | next(i + 2));
            i += 3;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            out[o++] = L'?';
            i += 1;
        }
        else
        {
            out[o++] = static_cast<wchar_t>(0);
            i += 1;
        }
    }
    out.resize(o);
    return out;
}

namespace {

// Moves text[from, to) down to write (write <= from) and answers the new
// write position.
size_t MoveDown(std::wstring& text, size_t write, size_t from, size_t to)
{
    if (write != from && to > from)
        std::copy(text.begin() + static_cast<ptrdiff_t>(from), text.begin() + static_cast<ptrdiff_t>(to),
                  text.begin() + static_cast<ptrdiff_t>(write));
    return write + (to - from);
}

bool MatchesAt(const std::wstring& text, size_t at, const wchar_t* word, size_t length)
{
    return text.size() - at >= length && text.compare(at, length, word) == 0;
}

bool IsBreakAt(const std::wstring& text, size_t at)
{
    return MatchesAt(text, at, L"<br>", 4) || MatchesAt(text, at, L"<BR>", 4);
}

// The position of the first "<br>" or "<BR>", or npos.
size_t FindBreak(const std::wstring& text)
{
    for (size_t at = text.find(L'<'); at != std::wstring::npos; at = text.find(L'<', at + 1))
    {
        if (IsBreakAt(text, at))
            return at;
    }
    return std::wstring::npos;
}

// Every "<br>" and "<BR>" becomes a newline, in place.
void BreaksToNewlinesInPlace(std::wstring& text)
{
    // Nothing moves before the first break.
    const size_t first = FindBreak(text);
    if (first == std::wstring::npos)
        return;
    size_t write = first;
    size_t read = first;
    while (read < text.size())
    {
        const size_t open = text.find(L'<', read);
        const size_t end = open == std::wstring::npos ? text.size() : open;
        write = MoveDown(text, write, read, end);
        read = end;
        if (read >= text.size())
            break;
        if (IsBreakAt(text, read))
        {
            text[write++] = L'\n';
            read += 4;
        }
        else
        {
            text[write++] = text[read++];
        }
    }
    text.resize(write);
}

// Removes what the repeated first-tag removal would, in one pass and in
// place: a tag left open by the previous text swallows up to its first '>',
// and a tag without an end cuts the text and stays open for the next one.
void RemoveTagsInPlace(std::wstring& text, uint8_t& openTag)
{
    size_t read = 0;
    if (openTag)
    {
        const size_t close = text.find(L'>');
        if (close == std::wstring::npos)
        {
            text.clear();
            return;
        }
        openTag = 0;
        read = close + 1;
    }
    // Nothing moves before the first tag.
    const size_t firstTag = text.find(L'<', read);
    if (read == 0 && firstTag == std::wstring::npos)
        return;
    size_t write = 0;
    if (read == 0)
        write = read = firstTag;
    while (read < text.size())
    {
        const size_t open = text.find(L'<', read);
        if (open == std::wstring::npos)
        {
            write = MoveDown(text, write, read, text.size());
            break;
        }
        write = MoveDown(text, write, read, open);
        read = open;
        const size_t close = text.find(L'>', read + 1);
        if (close == std::wstring::npos)
        {
            openTag = 1;
            break;
        }
        read = close + 1;
    }
    text.resize(write);
}

// The four entities decoded as four passes in the order lt, gt, amp, nbsp
// would decode them, each going on after what it put in: so an escaped
// entity is decoded once, except that an escaped no-break space, whose
// ampersand the amp pass gives back before the nbsp pass, becomes a space.
void DecodeEntitiesInPlace(std::wstring& text)
{
    // Nothing moves before the first ampersand.
    const size_t first = text.find(L'&');
    if (first == std::wstring::npos)
        return;
    size_t write = first;
    for (size_t read = first; read < text.size();)
    {
        if (text[read] != L'&')
        {
            const size_t next = text.find(L'&', read);
            const size_t end = next == std::wstring::npos ? text.size() : next;
            write = MoveDown(text, write, read, end);
            read = end;
            continue;
        }
        if (MatchesAt(text, read, L"&lt;", 4))
        {
            text[write++] = L'<';
            read += 4;
        }
        else if (MatchesAt(text, read, L"&gt;", 4))
        {
            text[write++] = L'>';
            read += 4;
        }
        else if (MatchesAt(text, read, L"&amp;nbsp;", 10))
        {
            text[write++] = L' ';
            read += 10;
        }
        else if (MatchesAt(text, read, L"&amp;", 5))
        {
            text[write++] = L'&';
            read += 5;
        }
        else if (MatchesAt(text, read, L"&nbsp;", 6))
        {
            text[write++] = L' ';
            read += 6;
        }
        else
        {
            text[write++] = text[read++];
        }
    }
    text.resize(write);
}

} // namespace

void RSSFeedNode::CleanTextInPlace(std::wstring& text, uint8_t& openTag)
{
    BreaksToNewlinesInPlace(text);
    RemoveTagsInPlace(text, openTag);
    DecodeEntitiesInPlace(text);
}

std::wstring RSSFeedNode::CleanText(const std::wstring& input, uint8_t& openTag)
{
    std::wstring text = input;
    CleanTextInPlace(text, openTag);
    return text;
}

void RSSFeedNode::ExtractLinks(RSSItem& item, const std::wstring& description) const
{
    // Breaks become newlines first; a text without any is scanned as it is.
    std::wstring copy;
    const bool hasBreaks = FindBreak(description) != std::wstring::npos;
    if (hasBreaks)
    {
        copy = description;
        BreaksToNewlinesInPlace(copy);
    }
    const std::wstring& text = hasBreaks ? copy : description;
    size_t at = 0;
    while ((at = text.find(L'<', at)) != std::wstring::npos)
    {
        size_t j = at + 1;
        while (j < text.size() && text[j] != L' ' && text[j] != L'>')
            ++j;
        const size_t nameLength = j - at - 1;
        const wchar_t* name = text.data() + at + 1;
        if (nameLength > 0 && name[0] != L'/')
        {
            if (nameLength == 1 && name[0] == L'a')
            {
                const size_t href = text.find(L"href", j);
                if (href != std::wstring::npos && href + 6 <= text.size())
                {
                    const size_t quote = text.find(L'"', href + 6);
                    if (quote != std::wstring::npos)
                        item.m_links.push_back(text.substr(href + 6, quote - href - 6));
                }
            }
            else if (nameLength == 3 && text.compare(at + 1, 3, L"img") == 0)
            {
                const size_t src = text.find(L"src", j);
                if (src != std::wstring::npos && src + 5 <= text.size())
                {
                    const size_t quote = text.find(L'"', src + 5);
                    if (quote != std::wstring::npos)
                    {
                        std::wstring url = text.substr(src + 5, quote - src - 5);
                        const size_t query = url.find(L'?');
                        if (query != std::wstring::npos)
                            url.resize(query);
                        std::string narrow(url.size(), '\0');
                        for (size_t k = 0; k < url.size(); ++k)
                            narrow[k] = static_cast<char>(static_cast<uint32_t>(url[k]) & 0xFFu);
                        item.m_images.emplace_back(narrow, std::string());
                    }
                }
            }
        }
        at = j;
    }
}

std::string RSSFeedNode::FormatFeedTime(uint32_t secondsSince1970)
{
    struct tm local;
    if (!LocalTime(secondsSince1970, local))
        return std::string();
    // Feed times are shown an hour back; at midnight that is 23:MM, never a
    // negative hour.
    const int hour = local.tm_hour == 0 ? 23 : local.tm_hour - 1;
    char text[128];
    std::snprintf(text, sizeof(text), "%02d:%02d", hour, local.tm_min);
    return text;
}

int32_t RSSFeedNode::DayCode(uint32_t secondsSince1970)
{
    struct tm local;
    if (!LocalTime(secondsSince1970, local))
        return 0;
    return local.tm_mon * 31 + local.tm_mday;
}

// --- items

void RSSFeedNode::ParseChannel(const Core::XmlNode& channel)
{
    auto list = std::make_unique<RSSItemList>();
    for (int32_t i = 0; i < channel.GetNumChildren(); ++i)
    {
        const Core::XmlNode* child = channel.GetChild(i);
        if (child && child->GetName() == "item")
            ParseItem(*child, *list);
    }
    if (!list->m_items.empty())
        m_pendingChannels.push_back(std::move(list));
}

void RSSFeedNode::ParseItem(const Core::XmlNode& element, RSSItemList& list)
{
    auto item = std::make_unique<RSSItem>();
    for (int32_t i = 0; i < element.GetNumChildren(); ++i)
    {
        const Core::XmlNode* child = element.GetChild(i);
        if (!child)
            continue;
        const std::string& name = child->GetName();
        const std::string* text = TextOf(*child);
        if (name == "title" && text)
        {
            item->m_title = DecodeUTF8(*text);
            ReplaceAll(item->m_title, L"\\n", L"\n");
        }
        else if (name == "pubDate" && text)
        {
            ParsePubDate(*text, item->m_startHour, item->m_startMinute);
            item->m_endTimeText = *text;
        }
        else if (name == "description" && text)
        {
            // Both the link scan and the cleaning start by turning breaks
            // into newlines, which changes nothing a second time: done once
            // here, and the cleaning then works on the decoded text itself.
            std::wstring decoded = DecodeUTF8(*text);
            BreaksToNewlinesInPlace(decoded);
            ExtractLinks(*item, decoded);
            CleanTextInPlace(decoded, m_openTag);
            item->m_description = std::move(decoded);
        }
        else if (name == "image")
        {
            for (int32_t k = 0; k < child->GetNumChildren(); ++k)
            {
                const Core::XmlNode* img = child->GetChild(k);
                if (!img || img->GetName() != "img")
                    continue;
                const Core::XmlAttribute* src = img->FindAttribute("src");
                if (!src || src->GetValue().empty())
                    continue;
                bool present = false;
                const std::string path = CacheImage(src->GetValue(), present);
                if (present)
                    item->m_imageFilename = path;
            }
        }
        else if (name == "categories")
        {
            for (int32_t k = 0; k < child->GetNumChildren(); ++k)
            {
                const Core::XmlNode* category = child->GetChild(k);
                if (!category || category->GetName() != "category")
                    continue;
                const Core::XmlAttribute* attribute = category->FindAttribute("name");
                if (!attribute)
                    continue;
                const std::string& value = attribute->GetValue();
                if (value == "Standard")
                    item->m_category = 0;
                else if (value == "Celebrity")
                    item->m_category = 1;
                else if (value == "Climate Change")
                    item->m_category = 2;
            }
        }
        else if (name == "extra_attribs")
        {
            for (int32_t k = 0; k < child->GetNumChildren(); ++k)
            {
                const Core::XmlNode* extra = child->GetChild(k);
                const std::string* extraText = extra ? TextOf(*extra) : nullptr;
                if (!extraText)
                    continue;
                const std::string& extraName = extra->GetName();
                if (extraName == "caption")
                    item->m_caption = DecodeUTF8(*extraText);
                else if (extraName == "mandarin-title")
                    item->m_mandarinTitle = DecodeUTF8(*extraText);
                else if (extraName == "mandarin-content")
                    item->m_mandarinContent = DecodeUTF8(*extraText);
                else if (extraName == "from_time")
                {
                    const ParsedTime start = ParseFeedSeconds(*extraText);
                    item->m_startTimeValue = start.value;
                    item->m_startTimeText = start.text;
                    item->m_startDay = start.day;
                    if (!start.text.empty())
                    {
                        item->m_startHour = start.hour;
                        item->m_startMinute = start.minute;
                        item->m_hasStartTime = 1;
                    }
                }
                else if (extraName == "to_time")
                {
                    const ParsedTime end = ParseFeedSeconds(*extraText);
                    item->m_endTimeValue = end.value;
                    item->m_endTimeText = end.text;
                    item->m_endDay = end.day;
                    if (!end.text.empty())
                    {
                        item->m_endHour = end.hour;
                        item->m_endMinute = end.minute;
                    }
                }
            }
        }
    }

    item->m_titleAndTime = item->m_title;
    item->m_mandarinTitleAndTime = item->m_mandarinTitle;
    if (!item->m_startTimeText.empty() && !item->m_endTimeText.empty())
        item->m_timeText = WidenBytes(item->m_startTimeText) + L" - " + WidenBytes(item->m_endTimeText);
    else if (!item->m_endTimeText.empty())
        item->m_timeText = WidenBytes(item->m_endTimeText);
    if (!item->m_timeText.empty())
    {
        item->m_titleAndTime += L"\n" + item->m_timeText;
        item->m_mandarinTitleAndTime += L"\n" + item->m_timeText;
    }
    item->m_titleAndDescription = item->m_title + L"\n" + item->m_description;
    item->m_titleTimeAndDescription = item->m_titleAndTime + L"\n" + item->m_description;
    item->m_mandarinTitleTimeAndContent = item->m_mandarinTitleAndTime + L"\n" + item->m_mandarinContent;

    for (auto& [url, localPath] : item->m_images)
    {
        bool present = false;
        const std::string path = CacheImage(url, present);
        if (!present)
            continue;
        localPath = path;
        if (item->m_imageFilename.empty())
            item->m_imageFilename = path;
    }
    list.m_items.push_back(std::move(item));
}

bool RSSFeedNode::ParseFeedRoot(const Core::XmlNode& root, const std::string& cacheDirectory)
{
    if (root.GetName() != "rss" && root.GetName() != "feed")
        return false;
    m_parseCacheDirectory = cacheDirectory;
    m_parseCacheFolderState = CacheFolderState::Unknown;
    for (int32_t i = 0; i < root.GetNumChildren(); ++i)
    {
        const Core::XmlNode* child = root.GetChild(i);
        if (!child)
            continue;
        if (child->GetName() == "channel")
        {
            ParseChannel(*child);
        }
        else if (child->GetName() == "entry")
        {
            if (m_pendingChannels.empty())
                m_pendingChannels.push_back(std::make_unique<RSSItemList>());
            ParseItem(*child, *m_pendingChannels.front());
        }
    }
    return true;
}

// --- image cache

std::string RSSFeedNode::CacheFileName(const std::string& url)
{
    // The last part after a slash, then after a backslash (a separator in
    // our path layer) and after a colon (a drive or a stream).
    std::string name;
    for (size_t start = 0; start <= url.size();)
    {
        const size_t slash = url.find('/', start);
        const size_t end = slash == std::string::npos ? url.size() : slash;
        if (end > start)
            name = url.substr(start, end - start);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    const size_t cut = name.find_last_of("\\:");
    if (cut != std::string::npos)
        name.erase(0, cut + 1);
    std::string plain;
    plain.reserve(name.size());
    for (unsigned char c : name)
    {
        if (c >= 0x20 && c != 0x7F && c != '*' && c != '"' && c != '<' && c != '>' && c != '|')
            plain += static_cast<char>(c);
    }
    const bool onlyDots = plain.find_first_not_of('.') == std::string::npos;
    if (!onlyDots && plain.size() <= kMaxCacheNameLength)
        return plain;
    char hashed[40];
    std::snprintf(hashed, sizeof(hashed), "rss_%016llx", static_cast<unsigned long long>(HashText(url)));
    std::string out = hashed;
    // A long name keeps a short extension, so the image loader still knows
    // its kind.
    const size_t dot = plain.rfind('.');
    if (!onlyDots && dot != std::string::npos && plain.size() - dot <= 8)
        out += plain.substr(dot);
    return out;
}

bool RSSFeedNode::PrepareCacheFolder()
{
    if (m_parseCacheFolderState == CacheFolderState::Unknown)
    {
        std::string folder = m_parseCacheDirectory;
        if (!folder.empty() && !IsDirectory(folder))
        {
            // Only backslashes separate the levels the folder layer creates.
            Core::FileUtils::ToBackslashes(folder);
            Core::FileUtils::CreateDirectories(folder);
        }
        m_parseCacheFolderState = !folder.empty() && IsDirectory(folder) ? CacheFolderState::Valid
                                                                         : CacheFolderState::Invalid;
    }
    return m_parseCacheFolderState == CacheFolderState::Valid;
}

std::string RSSFeedNode::CacheImage(const std::string& url)
{
    bool present = false;
    return CacheImage(url, present);
}

std::string RSSFeedNode::CacheImage(const std::string& url, bool& present)
{
    present = false;
    const std::string& folder = m_parseCacheDirectory;
    if (!PrepareCacheFolder())
    {
        // Never the working folder: without a cache folder nothing is cached.
        HM_WARNING() << kLogSource << ": RSS Feed : Cache directory invalid: " << folder;
        return std::string();
    }
    std::string path = folder;
    if (path.back() != '\\' && path.back() != '/')
        path += '\\';
    path += CacheFileName(url);
    if (Core::FileUtils::FileExists(path))
    {
        present = true;
        return path;
    }
    if (!m_http || !m_http->IsValid())
    {
        HM_WARNING() << kLogSource << ": RSS Feed : Unable to create local image cache file: " << path;
        return path;
    }
    // The file appears only once downloaded whole: a failed or cut download
    // leaves nothing behind, so the next parse tries again.
    m_http->SetMaxResponseSize(kMaxImageBytes);
    if (!m_http->GetFile(url, path))
    {
        std::string reason;
        m_http->GetLastError(reason);
        HM_WARNING() << kLogSource << ": RSS Feed : Unable to download image: " << path << " (" << reason << ")";
        return path;
    }
    present = true;
    return path;
}

} // namespace Halvenmark::Scenegraph
