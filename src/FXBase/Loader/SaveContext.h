#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "FXBase/Loader/ProjectText.h"

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::FXBase {

namespace ClassIdScrambler {

// Scrambles or unscrambles (the same operation) a class identifier made of
// digits, letters, '-' and '_' with the running index of the identifier in
// its file and a key. Other characters are reported and count as '0'.
std::string Apply(std::string_view classId, uint32_t runningIndex, int32_t key);
// The same into out, whose storage is kept: a reader trying several keys on
// each identifier allocates nothing per try.
void ApplyInto(std::string& out, std::string_view classId, uint32_t runningIndex, int32_t key);
// Whether every character of the identifier is one the transform maps (so
// that applying it to the identifier, or to any part of it, reports nothing).
bool MapsEveryCharacter(std::string_view classId);
// The transform of an identifier that MapsEveryCharacter accepts, written to
// out[0] .. out[classId.size() - 1]: no character to check or report.
void ApplyMappedInto(char* out, std::string_view classId, uint32_t runningIndex, int32_t key);

} // namespace ClassIdScrambler

// The items of a list element, each written by its own Save.
template <typename Range>
struct SavedItems
{
    const Range& items;
    // Named in the report of an item that fails; no report when null.
    const char* itemName = nullptr;
};

template <typename Range>
SavedItems(const Range&, const char*) -> SavedItems<Range>;

// What every element writer of the project file receives: the stream it
// writes to and the translation of the class identifiers it writes.
class SaveContext
{
public:
    // The key a save context uses unless told otherwise.
    static constexpr int32_t kDefaultKey = 0;

    explicit SaveContext(Core::Stream* stream) : m_stream(stream) {}
    virtual ~SaveContext() = default;

    SaveContext(const SaveContext&) = delete;
    SaveContext& operator=(const SaveContext&) = delete;

    // A compact context leaves out properties that hold their default.
    virtual bool IsCompact() const { return false; }
    // The class identifier as the file stores it; each call is the next
    // running index.
    virtual std::string TranslateClassId(std::string& out, const std::string& classId);
    // An identifier written as it was stored takes its running index all the
    // same, so that the ones after it are translated as they were read.
    void SkipClassId() { ++m_count; }

    Core::Stream* GetStream() const { return m_stream; }
    // The stream an element writer writes to; null, with a report naming
    // what is missing, when there is no context or it has no stream.
    static Core::Stream* StreamOf(SaveContext* context);
    // Writes a list element: the opening line (formatted with its
    // arguments), the items of each list in order, the closing line. The
    // first piece that fails ends the write with false.
    template <typename... Ranges>
    static bool SaveList(SaveContext* context, const char* opening, std::initializer_list<ProjectText::Arg> openingArgs,
                         const char* closing, const SavedItems<Ranges>&... lists)
    {
        Core::Stream* stream = StreamOf(context);
        // A stream implies a context, which the compiler cannot see.
        if (!stream || !context || !ProjectText::Write(stream, opening, openingArgs))
            return false;
        if (!(context->SaveItems(lists) && ...))
            return false;
        return ProjectText::Write(stream, closing);
    }
    uint32_t GetCount() const { return m_count; }
    int32_t GetKey() const { return m_key; }
    void SetKey(int32_t key) { m_key = key; }
    int32_t GetIsCompiledProject() const { return m_isCompiledProject; }
    const std::string& GetBuild() const { return m_build; }

private:
    template <typename Range>
    bool SaveItems(const SavedItems<Range>& list)
    {
        for (const auto& item : list.items)
        {
            if (!item->Save(this))
            {
                ReportUnsaved(list.itemName);
                return false;
            }
        }
        return true;
    }
    static void ReportUnsaved(const char* itemName);

    Core::Stream* m_stream = nullptr;
    uint32_t m_count = 0;
    int32_t m_key = kDefaultKey;
    int32_t m_isCompiledProject = 0;
    std::string m_build;
};

} // namespace Halvenmark::FXBase
