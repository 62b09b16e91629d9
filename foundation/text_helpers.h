// Small helpers on texts and string arrays that the table code shares:
// fields of ";"-separated lines, replacing characters, filter matching.
#pragma once

#include "foundation/mfc_archive.h"
#include "foundation/norq_string.h"

#include <cstdint>

// Replaces every occurrence of the character by the replacement; the scan
// continues behind each inserted text.
void ReplaceCharWithText(CNorqString& text, char c, const CNorqString& replacement);
// Replaces the leading run of the character, one occurrence after another
// from the start: "  a" with ' ' -> "@L" gives "@L@La".
void ReplaceLeadingChar(CNorqString& text, char c, const CNorqString& replacement);
// The same for the trailing run.
void ReplaceTrailingChar(CNorqString& text, char c, const CNorqString& replacement);
// The text with each of "$", "/", "\\", "..", "%", "&", "*", "?", ":",
// '"', "<", ">" and "|" replaced by "_", in that order, so that it can be
// used as one file name ("a/b..c" gives "a_b_c").
CNorqString MakeSafeFileName(const CNorqString& text);
// Removes the ";" characters at the end.
void TrimTrailingSemicolons(CNorqString& text);
// The n-th field (0-based) of a ";"-separated text; empty for a negative n
// or when there are fewer fields.
void GetDelimitedField(CNorqString& out, int32_t n, const CNorqString& text);
// Empties the array and appends every part between separators, empty parts
// included, except an empty last part ("a;;b;" gives a, "", b).
void SplitToStringArray(const CNorqString& text, CNorqStringArray& array, char separator);
// Index of the first element equal to the text (exact, or ignoring ASCII
// case); -1 when absent.
int32_t StringArrayIndexOf(const CNorqString& text, const CNorqStringArray& array, bool ignoreCase);
// 0 when the filter is neither empty nor "*", the value is not empty and the
// two differ; 1 otherwise (the value passes the filter).
int CompareFilterTexts(const CNorqString& filter, const CNorqString& value);

// String vectors: appends the text (null counts as empty) and answers the new
// count; replaces the target's contents by copies of the source's; joins the
// elements with "," and then removes every "," at the end (so trailing empty
// elements leave no commas).
size_t AddToStringVector(std::vector<CNorqString>& vector, const char* text);
void CopyStringVector(std::vector<CNorqString>& target, const std::vector<CNorqString>& source);
CNorqString JoinCommaList(const std::vector<CNorqString>& vector);
