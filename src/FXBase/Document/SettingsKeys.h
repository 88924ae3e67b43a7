#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::FXBase {

class Settings;

// The one description of the settings block of the project file: every
// element the block holds, in the order the writer writes them, with the
// attributes each carries and the member each attribute fills. The writer
// and the streaming reader both work from it. A member's default is the one
// its declaration gives (Settings.h), so a fresh block writes the defaults.
namespace SettingsKeys {

enum class Type : uint8_t
{
    // A decimal integer.
    kInt,
    // Written 0 or 1; any integer other than 0 reads as set.
    kFlag,
    // A string value, under the file's quote rule.
    kText,
    // Two integers joined by ","; a single number sets only the first.
    kIntPair,
};

struct Attribute
{
    const char* name = nullptr;
    Type type = Type::kInt;
    // The member the attribute fills.
    void* (*field)(Settings&) = nullptr;
};

enum class Form : uint8_t
{
    // Read only when its first attribute is the one listed.
    kSingle,
    // The listed attributes, read in any order.
    kBlock,
    // The MIDI map's entries, one element per index inside the audio
    // record; the index comes before the device.
    kMidiMap,
    // What the writer alone puts here, from no member of its own: the
    // resources of the document's progress scene (this closes the keys
    // whose failure fails the block), the export profile and the authors,
    // each with a reader of its own.
    kProgressResources,
    kExportProfile,
    kAuthors,
};

constexpr int32_t kMaxAttributes = 7;

struct Key
{
    const char* name;
    Form form;
    std::array<Attribute, kMaxAttributes> attributes;
    // What ends the element's line: "/>", " />", or "  >" for a record that
    // holds the keys after it that are marked as its children.
    const char* end = "/>";
    bool child = false;
};

std::span<const Key> Keys();

// The attributes a key lists, in the order they are written.
std::span<const Attribute> AttributesOf(const Key& key);

// Whether the streaming reader reads the key as a settings key.
bool IsRead(const Key& key);

// The member an attribute fills, for the writer, which only reads it.
const void* FieldOf(const Attribute& attribute, const Settings& settings);

// The format of the key's element line: its attributes in order, each as
// its type is written, indented as a child of the block or of a record.
std::string FormatOf(const Key& key);

// Writes the element of a single or block key from the members it names.
bool WriteKey(Core::Stream* stream, const Key& key, const Settings& settings);

} // namespace SettingsKeys

} // namespace Halvenmark::FXBase
