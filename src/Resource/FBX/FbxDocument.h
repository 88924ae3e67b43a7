#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The record tree of an FBX file: every record has a name, typed properties
// and nested records. Binary files of both offset widths are read; arrays
// may be stored deflated.
namespace Halvenmark::HalvenmarkFBX {

struct FbxProperty
{
    // The file's type letter: Y C I F D L (scalars), f d l i b (arrays),
    // S (string) or R (raw bytes).
    char m_type = 0;
    int64_t m_integer = 0;
    double m_number = 0.0;
    std::string m_text;
    std::vector<double> m_numbers;   // f and d arrays
    std::vector<int64_t> m_integers; // i, l and b arrays

    bool IsArray() const { return m_type == 'f' || m_type == 'd' || m_type == 'l' || m_type == 'i' || m_type == 'b'; }
    // The value as a double whatever its scalar type.
    double AsNumber() const;
    int64_t AsInteger() const;
};

struct FbxRecord
{
    std::string m_name;
    std::vector<FbxProperty> m_properties;
    std::vector<FbxRecord> m_children;

    // The first child of that name, null when none.
    const FbxRecord* Find(const char* name) const;
};

struct FbxDocument
{
    uint32_t m_version = 0;
    FbxRecord m_root; // the top-level records are its children
};

// Nesting deeper than this is refused.
constexpr int32_t kFbxMaxNesting = 64;

bool IsFbxBinary(const uint8_t* data, size_t size);

// Reads a binary file. False, with the reason in error, for a record whose
// end lies past the file or before its own contents, an array running past
// the file or inflating to another size than declared, an unknown property
// type, or nesting deeper than kFbxMaxNesting.
bool ReadFbxBinary(const uint8_t* data, size_t size, FbxDocument& document, std::string& error);

// Reads an ASCII file into the same tree: "Name: value, value {...}"
// records, ";" comments, and "*count { a: ... }" arrays, which become one
// array property holding both its numbers and, when all are whole, its
// integers. False, with the reason in error, for unbalanced braces, an
// unterminated string or nesting deeper than kFbxMaxNesting.
bool ReadFbxAscii(const uint8_t* data, size_t size, FbxDocument& document, std::string& error);

} // namespace Halvenmark::HalvenmarkFBX
