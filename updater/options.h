#pragma once
// The updater's command line.
//
// Every option begins with "--"; items that do not are glued to the option
// before them without a separator, so a value with a blank that reached us
// as two items ("--shell-exec=a" "b") is one value again ("ab"). Names are
// compared exactly and the first occurrence of a name wins.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace upfetch {

class CUpfetchOptions {
public:
    // Parses the items after the program name.
    static CUpfetchOptions Parse(const std::vector<std::string>& args);

    bool Has(std::string_view name) const;
    // The value of an option, or fallback when it is absent.
    std::string Get(std::string_view name, std::string_view fallback = {}) const;
    // Replaces the value of a present option or adds it at the end.
    void Set(std::string_view name, std::string_view value);
    void Remove(std::string_view name);

    // The options as command-line items, one "--name=value" (or "--name")
    // each, in the order they were given; parsing them again gives the same
    // options.
    std::vector<std::string> ToArguments() const;

    const std::vector<std::pair<std::string, std::string>>& Items() const { return m_items; }

private:
    void Store(const std::string& text);

    std::vector<std::pair<std::string, std::string>> m_items;
};

// Splits a command line into the program (its first item by the Windows
// command-line rules) and the raw text of its parameters: what follows the
// program's item up to the first white space, and all white space after it,
// skipped.
std::pair<std::string, std::string> SplitProgramAndParameters(std::string_view commandLine);

// Reads a decimal number the way "%ld" does: leading white space, a sign and
// digits; false when no digit is there.
bool ParseLong(const std::string& text, long& out);

} // namespace upfetch
