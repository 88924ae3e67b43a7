/*
 * Lets scripts read an RSS feed node: its entries, their texts, images and times, and which entry
 * is due now or next. FillRssFeedTemplate binds the script names to native callbacks, and each
 * callback finds its feed anew from the receiver through FeedOf, reads its arguments and sets the
 * return value. No state is kept between calls, so a receiver that no longer leads to a feed gives
 * a fallback: 0, -1 or, where nothing is set, undefined.
 */
#include "V8/ScriptRSSFeedObject.h"

#include <string>

#include "FXBase/Document/Node.h"
#include "Fwd/Device/NodeKind.h"
#include "Scenegraph/Text/RSSFeedNode.h"
#include "Scenegraph/Text/RSSItem.h"
#include "V8/ScriptNodeObject.h"
#include "V8/ScriptObjectCalls.h"
#include "V8/ScriptObjectLookup.h"
#include "V8/ScriptObjects.h"
#include "V8/ScriptText.h"

namespace Halvenmark::V8 {

// One pass over the list keeps the best candidate so far. With the time at 600 and starts of 540,
// 660, 630 and 630, all passing the date filter, 540 is skipped, index 1 is taken, index 2
// replaces it and the equal start at index 3 does not, so the answer is 2.
int32_t FindNextEntryToStart(const Scenegraph::RSSFeedNode& feed)
{
    const Scenegraph::ClockTimeModifierNode* clock = feed.GetClock();
    const Scenegraph::RSSItemList* list = feed.GetFirstList();
    if (!clock || !list)
        return -1;
    const int32_t now = feed.GetCurrentSourceTime();
    int32_t best = -1;
    // Means nothing while best is negative; the test in the loop checks best first for that
    // reason.
    int32_t bestStart = 0;
    for (size_t i = 0; i < list->m_items.size(); ++i)
    {
        const Scenegraph::RSSItem& item = *list->m_items[i];
        const int32_t start = item.StartMinutes();
        // An entry that starts exactly now still counts as next. The search does not wrap around:
        // when every start lies before now, the answer is -1 and not the earliest start of the
        // list.
        if (!feed.PassesDateFilter(item, clock) || start < now)
            continue;
        // Strictly earlier only: on equal starts the first in the list stays.
        if (best < 0 || start < bestStart)
        {
            best = static_cast<int32_t>(i);
            bestStart = start;
        }
    }
    return best;
}

namespace ScriptRssFeedCalls {

using ScriptObjectCalls::ArgumentInteger;
using ScriptObjectCalls::GuardedFunction;
using ScriptObjectCalls::ObjectFunction;
using ScriptObjectCalls::SetObjectFunctions;

// The feed engine node of the node the object names; null when the node is
// not found or is no feed.
Scenegraph::RSSFeedNode* FeedOf(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    // The pointer is good for this call only; callbacks ask again each time and must test for null
    // before using it.
    FXBase::Node* node = FindScriptNode(info.This());
    return node ? Fwd::AsKind<Scenegraph::RSSFeedNode>(node->GetEngineNode()) : nullptr;
}

// The entry index of the first argument; false without one.
bool EntryArgument(const v8::FunctionCallbackInfo<v8::Value>& info, int32_t& index)
{
    if (info.Length() < 1)
        return false;
    // On a false return index is left untouched, so a caller has to test the result before it uses
    // the index.
    index = ArgumentInteger(info, 0);
    return true;
}

// Wide text has to be narrowed to UTF-8 before it becomes a script string; broken surrogates
// arrive in the script as U+FFFD.
void ReturnText(const v8::FunctionCallbackInfo<v8::Value>& info, const std::wstring& text)
{
    info.GetReturnValue().Set(NewText(info.GetIsolate(), NarrowScriptText(text)));
}

// A script that loops up to this count does nothing when the feed is missing, since it gets 0 and
// not undefined.
void GetNumEntries(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    Scenegraph::RSSFeedNode* feed = FeedOf(info);
    info.GetReturnValue().Set(feed ? feed->GetNumEntries() : 0);
}

// Without a feed or an index no return value is set, so the script sees undefined, which it can
// tell from an empty title.
void GetEntryTitle(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    int32_t index = 0;
    Scenegraph::RSSFeedNode* feed = FeedOf(info);
    if (feed && EntryArgument(info, index))
        ReturnText(info, feed->GetEntryTitle(index));
}

void GetEntryDescription(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    int32_t index = 0;
    Scenegraph::RSSFeedNode* feed = FeedOf(info);
    if (feed && EntryArgument(info, index))
        ReturnText(info, feed->GetEntryDescription(index));
}

void GetEntryImageFilename(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    int32_t index = 0;
    Scenegraph::RSSFeedNode* feed = FeedOf(info);
    if (!feed || !EntryArgument(info, index))
        return;
    // The image index is optional: a call with the entry index alone asks for image 0.
    const int32_t image = info.Length() >= 2 ? ArgumentInteger(info, 1) : 0;
    // The file name goes to NewText directly, without the narrowing that titles and descriptions
    // need.
    info.GetReturnValue().Set(NewText(info.GetIsolate(), feed->GetEntryImageFilename(index, image)));
}

// Answers undefined, not 0, without a feed or an index, unlike the entry count and the integer
// getters.
void GetEntryNumImages(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    int32_t index = 0;
    Scenegraph::RSSFeedNode* feed = FeedOf(info);
    if (feed && EntryArgument(info, index))
        info.GetReturnValue().Set(feed->GetEntryNumImages(index));
}

// The integer of an entry, 0 without a feed, an argument or an entry there.
template <int32_t (Scenegraph::RSSFeedNode::*Read)(int32_t) const>
void GetEntryInteger(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    // The getter is a template argument, so each instance is a plain function that the table below
    // can point to. The && makes sure that index is written before the getter reads it.
    int32_t index = 0;
    Scenegraph::RSSFeedNode* feed = FeedOf(info);
    info.GetReturnValue().Set(feed && EntryArgument(info, index) ? (feed->*Read)(index) : 0);
}

// The fallback is -1 because 0 is the index of the first entry.
void GetCurrentEntryInTime(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    Scenegraph::RSSFeedNode* feed = FeedOf(info);
    info.GetReturnValue().Set(feed ? feed->GetCurrentEntryInTime() : -1);
}

void GetUpcomingEntryInTime(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    Scenegraph::RSSFeedNode* feed = FeedOf(info);
    info.GetReturnValue().Set(feed ? FindNextEntryToStart(*feed) : -1);
}

void GetCurrentSourceTime(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    Scenegraph::RSSFeedNode* feed = FeedOf(info);
    info.GetReturnValue().Set(feed ? feed->GetCurrentSourceTime() : 0);
}

void GetCurrentSourceDate(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    Scenegraph::RSSFeedNode* feed = FeedOf(info);
    info.GetReturnValue().Set(feed ? feed->GetCurrentSourceDate() : 0);
}

} // namespace ScriptRssFeedCalls

void FillRssFeedTemplate(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> objectTemplate)
{
    using namespace ScriptRssFeedCalls;
    AddSharedNodeFunctions(isolate, objectTemplate);
    // The strings are the names scripts call, so changing one breaks the scripts that use it.
    // Another integer getter of the feed with the same signature needs only a row here, through
    // GetEntryInteger.
    const ObjectFunction functions[] = {
        {"GetNumEntries", &GuardedFunction<&GetNumEntries>},
        {"GetEntryTitle", &GuardedFunction<&GetEntryTitle>},
        {"GetEntryDescription", &GuardedFunction<&GetEntryDescription>},
        {"GetEntryImageFilename", &GuardedFunction<&GetEntryImageFilename>},
        {"GetEntryNumImages", &GuardedFunction<&GetEntryNumImages>},
        {"GetEntryCategory", &GuardedFunction<&GetEntryInteger<&Scenegraph::RSSFeedNode::GetEntryCategory>>},
        {"GetEntryStartTime", &GuardedFunction<&GetEntryInteger<&Scenegraph::RSSFeedNode::GetEntryStartTime>>},
        {"GetEntryEndTime", &GuardedFunction<&GetEntryInteger<&Scenegraph::RSSFeedNode::GetEntryEndTime>>},
        {"GetCurrentEntryInTime", &GuardedFunction<&GetCurrentEntryInTime>},
        {"GetUpcomingEntryInTime", &GuardedFunction<&GetUpcomingEntryInTime>},
        {"GetCurrentSourceTime", &GuardedFunction<&GetCurrentSourceTime>},
        {"GetCurrentSourceDate", &GuardedFunction<&GetCurrentSourceDate>},
    };
    SetObjectFunctions(isolate, objectTemplate, functions);
}

} // namespace Halvenmark::V8
