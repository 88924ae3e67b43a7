#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Halvenmark::Scenegraph {

// One feed item with its ready-made display strings. Built whole by the feed
// reader and not changed afterwards.
struct RSSItem
{
    std::wstring m_titleAndTime;
    std::wstring m_timeText;
    std::wstring m_titleAndDescription;
    std::wstring m_titleTimeAndDescription;
    std::wstring m_title;
    std::wstring m_description;
    std::wstring m_caption;
    std::wstring m_mandarinTitle;
    std::wstring m_mandarinTitleAndTime;
    std::wstring m_mandarinContent;
    std::wstring m_mandarinTitleTimeAndContent;
    std::string m_startTimeText;
    std::string m_endTimeText;
    std::string m_imageFilename;
    int32_t m_startTimeValue = 0;
    int32_t m_endTimeValue = 0;
    int32_t m_category = 0;
    int32_t m_startHour = 0;
    int32_t m_startMinute = 0;
    int32_t m_startDay = 0;
    int32_t m_endHour = 0;
    int32_t m_endMinute = 0;
    int32_t m_endDay = 0;
    uint8_t m_hasStartTime = 0;
    std::vector<std::wstring> m_links;
    // Image URL and local path.
    std::vector<std::pair<std::string, std::string>> m_images;

    int32_t StartMinutes() const { return m_startHour * 60 + m_startMinute; }
    int32_t EndMinutes() const { return m_endHour * 60 + m_endMinute; }
};

// The items of one feed channel, in document order.
struct RSSItemList
{
    std::vector<std::unique_ptr<RSSItem>> m_items;
};

using RSSChannelLists = std::vector<std::unique_ptr<RSSItemList>>;

// What the feed node and the selector show of an item in a display mode.
enum RSSDisplayMode : int32_t
{
    kRssTitles = 0,
    kRssTitlesAndTimes = 1,
    kRssDescriptions = 2,
    kRssTimes = 3,
    kRssTitlesAndDescriptions = 4,
    kRssTitlesTimesAndDescriptions = 5,
    kRssMandarinTitlesAndTimes = 6,
    kRssMandarinTitlesTimesAndDescriptions = 7,
    kRssMandarinTitles = 8,
    kRssMandarinDescriptions = 9,
    kRssCaption = 10,
};

// Item i of a list, or null for an index outside it or no list.
inline const RSSItem* ItemAt(const RSSItemList* list, int32_t i)
{
    if (!list || i < 0 || i >= static_cast<int32_t>(list->m_items.size()))
        return nullptr;
    return list->m_items[static_cast<size_t>(i)].get();
}

// The shortest "Text Change Rate": a rate of 0 or less counts as this.
constexpr float kMinimumChangeRate = 0.0001f;

// The item's string for a display mode, or null for a mode without one.
const std::wstring* ItemText(const RSSItem& item, int32_t displayMode);

// The shared hash of the random choice rules.
uint32_t ItemHash(uint32_t x);

// The two random choice rules over a list of n items (n > 0) with item cur
// shown (-1 for none); each use of the hash advances the counter. The choice
// stays in the list: one item stays, two alternate.
// "Random": an item other than cur.
int32_t ChooseRandomItem(int32_t n, int32_t cur, int32_t& counter);
// "Random - Bias to Most Recent": item 0 after any other, else another.
int32_t ChooseBiasedItem(int32_t n, int32_t cur, int32_t& counter);

} // namespace Halvenmark::Scenegraph
