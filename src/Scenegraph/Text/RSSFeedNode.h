#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Core/System/Thread.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"
#include "Scenegraph/Text/RSSItem.h"
#include "Scenegraph/Text/TextStringNode.h"

namespace Halvenmark::Core {
class HttpClient;
class XmlNode;
} // namespace Halvenmark::Core

namespace Halvenmark::Scenegraph {

class ClockTimeModifierNode;

// A text source that shows the items of a web feed (RSS 2.0 or Atom) one at
// a time. A background thread downloads the feed at the update rate and
// parses it into pending lists; the render thread moves them into use. The
// shown item changes at "Text Change Rate" by one of four choice rules; a
// linked clock supplies the date and time for time-based choices.
class RSSFeedNode : public TextStringNode
{
public:
    static constexpr uint32_t kFeedPrime = 1579;
    static constexpr uint32_t kClockPrime = 1583;
    static constexpr uint32_t m_nodeTypeId = TextStringNode::m_nodeTypeId * kFeedPrime;
    // Larger feeds and images are refused.
    static constexpr uint64_t kMaxFeedBytes = 16ull << 20;
    static constexpr uint64_t kMaxImageBytes = 64ull << 20;
    // Cache file names longer than this are replaced by a hash of the URL.
    static constexpr size_t kMaxCacheNameLength = 128;
    // The update thread's HTTP time-outs, which bound how long the node's
    // destructor can wait for a transfer in progress.
    static constexpr long kConnectTimeoutMs = 10000;
    static constexpr long kTotalTimeoutMs = 30000;

    enum EntryMode : int32_t
    {
        Sequential = 0,
        Random = 1,
        ComingNextInTime = 2,
        RandomBiasToMostRecent = 3,
    };
    enum TimeMode : int32_t
    {
        LockedToTimecode = 0,
        UseDeltas = 1,
    };

    class RSSUpdateThread;

    RSSFeedNode();
    ~RSSFeedNode() override;

    uint32_t GetNodeTypeId() const override { return m_nodeTypeId; }
    void SubmitRenderJobs(RenderContext& ctx, BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void UpdateEnvelopes(TransformState& ctx, float time, int32_t flag) override;
    const std::wstring& GetText() override { return m_text; }

    void SetURL(const std::string& url);
    void SetBackupData(const std::string& path);

    // The per-frame step: countdowns, results of the update thread, download
    // requests. dt and t in seconds.
    void FrameStep(double t, double dt);

    // Accessors over the first item list.
    int32_t GetNumEntries() const;
    std::wstring GetEntryTitle(int32_t i) const;
    std::wstring GetEntryDescription(int32_t i) const;
    int32_t GetEntryCategory(int32_t i) const;
    int32_t GetEntryStartTime(int32_t i) const;
    int32_t GetEntryEndTime(int32_t i) const;
    int32_t GetEntryNumImages(int32_t i) const;
    std::string GetEntryImageFilename(int32_t i, int32_t k) const;
    int32_t GetCurrentEntryInTime() const;
    int32_t GetUpcomingEntryInTime() const;
    int32_t GetCurrentSourceTime() const;
    int32_t GetCurrentSourceDate() const;
    std::string GetSelectedImageFilename() const;
    bool GetSelectedItemTime(int32_t& hour, int32_t& minute, int32_t& dayCode) const;
    // The first item list, or null.
    const RSSItemList* GetFirstList() const { return m_channels.empty() ? nullptr : m_channels.front().get(); }
    int32_t GetSelectedIndex() const { return m_selectedIndex; }
    // The linked clock, or null.
    ClockTimeModifierNode* GetClock() const;
    // Whether the item takes part on the clock's date: always without a
    // clock or when the item has no date.
    bool PassesDateFilter(const RSSItem& item, const ClockTimeModifierNode* clock) const;
    bool HasUpdateThread() const { return m_updateThread != nullptr; }
    // True when the update thread exists and has served its last request.
    bool IsUpdateServed() const;
    // Waits at most the given time for the update thread to serve its last
    // request; false without a thread or when the time ran out.
    bool WaitForUpdate(uint32_t milliseconds) const;
    Core::HttpClient& GetHttpClient() { return *m_http; }

    // --- the feed reader
    void ParseChannel(const Core::XmlNode& channel);
    void ParseItem(const Core::XmlNode& element, RSSItemList& list);
    // The local path of the image; no file exists there when it could not
    // be cached; empty when there is no valid cache folder.
    std::string CacheImage(const std::string& url);
    // The same, telling whether the file is there now.
    std::string CacheImage(const std::string& url, bool& present);
    std::wstring CleanText(const std::wstring& text) { return CleanText(text, m_openTag); }
    void ExtractLinks(RSSItem& item, const std::wstring& description) const;
    static std::wstring DecodeUTF8(const std::string& bytes);
    // Tags are removed even across calls: an unclosed tag sets openTag, and
    // the next text is dropped up to the tag's end.
    static std::wstring CleanText(const std::wstring& text, uint8_t& openTag);
    static void CleanTextInPlace(std::wstring& text, uint8_t& openTag);
    static std::string FormatFeedTime(uint32_t secondsSince1970);
    static int32_t DayCode(uint32_t secondsSince1970);
    // A plain file name from the last part of a URL: never a path, a drive
    // or a control character; a hash of the URL when nothing is left.
    static std::string CacheFileName(const std::string& url);
    // Handles the root of a parsed feed: "rss" channels or "feed" entries
    // into the pending lists, caching images in the folder (none when
    // empty). False for any other root.
    bool ParseFeedRoot(const Core::XmlNode& root, const std::string& cacheDirectory = std::string());

    NodeInput m_timeSource{"Time Source Node", 1};
    std::wstring m_text;
    std::string m_cacheDirectory;
    int32_t m_selectedIndex = -1;
    std::string m_backupDataPath;
    std::string m_url;
    int32_t m_entryMode = Sequential;
    int32_t m_displayMode = kRssTitles;
    int32_t m_timeMode = UseDeltas;
    Envelope m_changeRate{"Text Change Rate", 1.0f};
    Envelope m_updateRate{"Update Feed Rate", 2.0f};
    RSSChannelLists m_channels;
    RSSChannelLists m_pendingChannels;
    int32_t m_randomCounter = 0;
    float m_changeCountdown = 0.0f;
    float m_updateCountdown = 0.0f;
    uint8_t m_refreshRequested = 0;
    uint8_t m_openTag = 0;

private:
    friend class RSSUpdateThread;

    void SelectItem(float localTime);
    int32_t ChooseCandidate(float localTime);
    void ApplyPendingItems();
    void LoadBackupData();
    void RequestUpdate();
    // On the update thread: one download and parse of the handed URL.
    void ServeRequest(RSSUpdateThread& thread, const std::string& url, const std::string& cacheDirectory);

    std::unique_ptr<Core::HttpClient> m_http;
    std::unique_ptr<RSSUpdateThread> m_updateThread;
    // The cache folder of the parse in progress: the update thread's copy
    // while it parses, the node's own while the backup file is read.
    std::string m_parseCacheDirectory;
    // Whether that folder exists (or was made), found out once a parse.
    enum class CacheFolderState
    {
        Unknown,
        Valid,
        Invalid,
    };
    CacheFolderState m_parseCacheFolderState = CacheFolderState::Unknown;
    bool PrepareCacheFolder();
};

// The thread that downloads and parses the feed on request. The URL and the
// cache folder are handed over under the thread's lock.
class RSSFeedNode::RSSUpdateThread : public Core::Thread
{
public:
    explicit RSSUpdateThread(RSSFeedNode* owner);

    void Hand(const std::string& url, const std::string& cacheDirectory);
    // Ends the thread within the HTTP time-outs; a transfer in progress is
    // cut short.
    void Stop();

    RSSFeedNode* m_owner;
    Core::SyncEvent m_doneEvent{true};
    std::atomic<uint8_t> m_requested{0};
    std::atomic<bool> m_stopping{false};

protected:
    void Run() override;

private:
    std::string m_url;
    std::string m_cacheDirectory;
};

} // namespace Halvenmark::Scenegraph
