#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Halvenmark::Core {

// Fixed text limits. Longer results are cut at the limit, never overflowed.
constexpr size_t kFormatBufferSize = 16384;   // FormatString: at most 16,383 characters
constexpr size_t kPathPartBufferSize = 4096;  // each part of a split path: at most 4,095
constexpr size_t kPathBufferSize = 2048;      // a joined path: at most 2,047

// ---- Formatting and substrings ----------------------------------------------

// printf-style formatting; the text is cut at 16,383 characters.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf-style formatting of an argument list into the caller's buffer of
// `size` bytes, for the fixed-buffer formatters. The text is cut to fit and
// read as a C string, so a formatted zero byte ends it; empty when the format
// cannot be applied.
std::string_view FormatInto(char* buffer, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// The value with the given number of decimals ("%.<decimals>f"); a negative
// count is taken as 0.
std::string FloatToString(double value, int32_t decimals);

// From start, length cut to the end of the text; empty when start lies past
// the end.
std::string SubString(const std::string& text, size_t start, size_t length);
std::u16string SubString(const std::u16string& text, size_t start, size_t length);

// The first / last n characters, or the whole text when it is shorter.
std::string StringLeft(const std::string& text, size_t n);
std::string StringRight(const std::string& text, size_t n);

// ---- Comparison and case ----------------------------------------------------
// The texts are compared as C strings: a zero byte, like the end of the view,
// ends a text.

// Byte-wise as unsigned characters: -1 when a sorts first, 1 when b does, 0
// when equal.
int32_t Compare(std::string_view a, std::string_view b);

// At most n characters; negative, zero or positive as strncmp.
int32_t CompareN(std::string_view a, std::string_view b, size_t n);

// Without regard to case: tolower(a[i]) - tolower(b[i]) at the first
// difference, else 0.
int32_t CompareNoCase(std::string_view a, std::string_view b);

// As CompareNoCase over at most n characters; n = 0 gives 0.
int32_t CompareNoCaseN(std::string_view a, std::string_view b, size_t n);

// Copies with A-Z turned into a-z, or a-z into A-Z; other bytes unchanged.
std::string ToLower(const std::string& text);
std::string ToUpper(const std::string& text);

// ---- Paths ------------------------------------------------------------------
// Windows forms: an optional drive letter with its colon, slash or backslash
// as separator. The directory keeps its trailing separator, the extension its
// dot. Each part is cut at 4,095 characters.

void SplitPath(const std::string& path, std::string& drive, std::string& directory,
               std::string& name, std::string& extension);

// Adds the colon after the drive letter, a backslash after a directory that
// does not end in a separator and a dot before an extension without one. The
// result is cut at 2,047 characters.
std::string MakePath(const std::string& drive, const std::string& directory,
                     const std::string& name, const std::string& extension);

std::string GetDriveFromPath(const std::string& path);
std::string GetDirectoryFromPath(const std::string& path);
std::string GetExtensionFromPath(const std::string& path);
// Name and extension.
std::string GetFilenameFromPath(const std::string& path);
// Directory, name and extension without leading separators: the
// archive-relative form ("c:\project\a.png" gives "project\a.png").
std::string GetPathWithoutDrive(const std::string& path);

// The same splitter over caller buffers. Any output may be null (not written);
// each size is the byte capacity of its buffer. A written part is always
// zero-terminated and cut to fit its buffer and to 4,095 characters.
void SplitPathRaw(const char* path,
                  char* drive, size_t driveSize,
                  char* directory, size_t directorySize,
                  char* name, size_t nameSize,
                  char* extension, size_t extensionSize);

// The same joiner into a caller buffer of outSize bytes; any input may be
// null. The result is zero-terminated and cut to fit the buffer and to 2,047
// characters.
void MakePathRaw(char* out, size_t outSize, const char* drive, const char* directory,
                 const char* name, const char* extension);

// ---- Tokenizing -------------------------------------------------------------

// Appends every token of a StringTokenizer over the text to the list, in order;
// runs of delimiters give no empty tokens.
void Tokenize(std::vector<std::string>& out, const std::string& text,
              const std::string& delimiters);
std::vector<std::string> Tokenize(const std::string& text, const std::string& delimiters);

// ---- Escapes ----------------------------------------------------------------

// The value of one hexadecimal digit of either case; -1 for any other
// character.
int HexValue(char c);

// Turns every percent escape of two hexadecimal digits into its byte; an
// escape without them stays as written. With plusIsSpace (form-encoded
// queries) a '+' becomes a space; otherwise it stays.
std::string DecodePercent(std::string_view text, bool plusIsSpace);

} // namespace Halvenmark::Core
