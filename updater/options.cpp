/*
 * Turns command-line items into an ordered list of name and value pairs and back again. Parse
 * gathers the pieces of one option and hands the joined text to Store, which splits it and ignores
 * a repeated name. Lookups and edits search that same list from the front, and a replaced value
 * keeps its place. Two free functions split a raw command line and read a number.
 */
#include "updater/options.h"

#include "platform/process.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace upfetch {

CUpfetchOptions CUpfetchOptions::Parse(const std::vector<std::string>& args) {
    CUpfetchOptions options;
    std::string current;
    for (const std::string& arg : args) {
        if (arg.compare(0, 2, "--") == 0) {
            options.Store(current);
            current = arg;
        } else {
            current += arg;
        }
    }
    // The loop stores an option only when the next one begins, so the last one is still waiting
    // here.
    options.Store(current);
    return options;
}

void CUpfetchOptions::Store(const std::string& text) {
    if (text.empty())
        return;
    // Only the first "=" splits, so "--post-data=a=b" has the value "a=b".
    const size_t eq = text.find('=');
    std::string name = text.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : text.substr(eq + 1);
    if (!Has(name))
        m_items.emplace_back(std::move(name), std::move(value));
}

bool CUpfetchOptions::Has(std::string_view name) const {
    for (const auto& item : m_items)
        if (item.first == name)
            return true;
    return false;
}

std::string CUpfetchOptions::Get(std::string_view name, std::string_view fallback) const {
    for (const auto& item : m_items)
        if (item.first == name)
            return item.second;
    return std::string(fallback);
}

void CUpfetchOptions::Set(std::string_view name, std::string_view value) {
    for (auto& item : m_items)
        if (item.first == name) {
            item.second = value;
            return;
        }
    m_items.emplace_back(std::string(name), std::string(value));
}

void CUpfetchOptions::Remove(std::string_view name) {
    for (auto it = m_items.begin(); it != m_items.end(); ++it)
        if (it->first == name) {
            m_items.erase(it);
            return;
        }
}

std::vector<std::string> CUpfetchOptions::ToArguments() const {
    std::vector<std::string> out;
    for (const auto& [name, value] : m_items) {
        out.push_back(value.empty() ? name : name + "=" + value);
    }
    return out;
}

std::pair<std::string, std::string> SplitProgramAndParameters(std::string_view line) {
    const std::vector<std::string> items = platform::SplitCommandLine(line);
    if (items.empty())
        return {};
    // The program's item is as long as the program's text; its raw form may
    // be longer (quotes), so move on to the next white space from there.
    size_t start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
        ++start;
    // For the line "a b" /s, quotes included, the item is 3 long and pos lands on the b; the loops
    // then pass the closing quote and the blank, leaving /s.
    size_t pos = start + items[0].size();
    while (pos < line.size() && !std::isspace(static_cast<unsigned char>(line[pos])))
        ++pos;
    while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos])))
        ++pos;
    return {items[0], pos < line.size() ? std::string(line.substr(pos)) : std::string()};
}

bool ParseLong(const std::string& text, long& out) {
    const char* p = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    // On failure out stays untouched, so a caller's default survives; "12abc" succeeds with 12.
    if (end == p)
        return false;
    out = v;
    return true;
}

} // namespace upfetch
