// The placeholder engine (see text_replacer.h).

#include "foundation/text_replacer.h"

#include <algorithm>
#include <vector>

const CNorqString g_PlaceholderOpen = "$";
const CNorqString g_PlaceholderClose = "$";

QVTextReplacer::QVTextReplacer(const CNorqString& open, const CNorqString& close)
    : m_open(open.empty() ? g_PlaceholderOpen : open),
      m_close(close.empty() ? g_PlaceholderClose : close) {}

// An empty argument leaves that delimiter as it was, so one of the two can change even when the
// answer is false.
bool QVTextReplacer::SetDelimiters(const CNorqString& open, const CNorqString& close) {
    if (!open.empty())
        m_open = open;
    if (!close.empty())
        m_close = close;
    return !open.empty() && !close.empty();
}

bool QVTextReplacer::GetReplacement(const CNorqString&, CNorqString& value, void*) {
    value.clear();
    return true;
}

int QVTextReplacer::Replace(CNorqString& text, void* context) {
    int count = ReplaceWith(text, m_open, m_close, context);
    // The second pass works on the result of the first, so placeholders of the second pair inside
    // values just inserted are replaced as well.
    if (!m_open2.empty() && !m_close2.empty())
        count += ReplaceWith(text, m_open2, m_close2, context);
    return count;
}

int QVTextReplacer::ReplaceWith(CNorqString& text, const CNorqString& open,
                                const CNorqString& close, void* context) {
    if (open.empty())
        return 0;
    int count = 0;
    size_t pos = 0;
    // Ends of the inserted values that the search position lies in, the
    // innermost last: their number is the nesting depth of the expansion.
    std::vector<size_t> inserted;
    for (;;) {
        const size_t at = text.find(open, pos);
        if (at == std::string::npos)
            break;
        const size_t nameStart = at + open.size();
        if (!close.empty() && text.compare(nameStart, close.size(), close) == 0) {
            // An empty name: the pair leaves one opening delimiter.
            text.erase(nameStart, close.size());
            pos = nameStart;
            continue;
        }
        // Without a closing delimiter, the name runs to the end of the text and the value replaces
        // all of that.
        size_t closeAt = close.empty() ? std::string::npos : text.find(close, nameStart);
        const size_t nameEnd = closeAt == std::string::npos ? text.size() : closeAt;
        const size_t placeholderEnd =
            closeAt == std::string::npos ? text.size() : closeAt + close.size();
        CNorqString name = text.substr(nameStart, nameEnd - nameStart);
        CNorqString value;
        if (!GetReplacement(name, value, context)) {
            // An unknown name stays, and the search goes on right behind its opening delimiter.
            // With equal delimiters its closing one can then open the next placeholder: in "$x$y$"
            // with x unknown, "y" is tried next.
            pos = nameStart;
            continue;
        }
        // Values that end at or before this placeholder no longer enclose it, so they do not count
        // towards its depth.
        while (!inserted.empty() && inserted.back() <= at)
            inserted.pop_back();
        // The limits are checked before the text is touched, so on a stop the placeholder at hand
        // stays as written.
        if (count >= MaxReplacements || static_cast<int>(inserted.size()) >= MaxDepth ||
            text.size() - (placeholderEnd - at) + value.size() > MaxTextSize)
            break;
        text.replace(at, placeholderEnd - at, value);
        // The ends behind the replaced part move with the text. If "$a$" became "$b$", its end is
        // 3; replacing "$b$" by "x" gives delta -2 and moves that end to 1.
        const ptrdiff_t delta =
            static_cast<ptrdiff_t>(value.size()) - static_cast<ptrdiff_t>(placeholderEnd - at);
        for (size_t& end : inserted)
            end = std::max<ptrdiff_t>(static_cast<ptrdiff_t>(at),
                                      static_cast<ptrdiff_t>(end) + delta);
        inserted.push_back(at + value.size());
        ++count;
        // The inserted value is scanned in turn (unless rescanning is off).
        pos = m_rescan ? at : at + value.size();
    }
    return count;
}

// The text is swapped out, worked on and swapped back, so the builder does not hold it while
// GetReplacement runs.
int QVTextReplacer::ReplaceInBuffer(CBigNorqStringBuffer& buffer) {
    CNorqString text;
    buffer.SwapText(text);
    const int count = Replace(text, nullptr);
    buffer.SwapText(text);
    return count;
}

int QVTextReplacer::ReplacePlaceholders(const CNorqString& text, CNorqString& out, char delimiter,
                                        void* context, bool recursive) {
    // One budget is passed by reference through all nested scans, so it limits their total and not
    // each level.
    int budget = MaxReplacements;
    return ScanPlaceholders(text, out, delimiter, context, recursive, 0, budget);
}

// Collects characters in piece, which is plain text outside a placeholder and the name inside one;
// each active delimiter flips inside. For "x$n$y" with n -> "1", out grows from "x" to "x1" and
// the last piece adds "y". Because out is cleared first, it must be a different object from text.
int QVTextReplacer::ScanPlaceholders(const CNorqString& text, CNorqString& out, char delimiter,
                                     void* context, bool recursive, int depth, int& budget) {
    out.clear();
    int count = 0;
    bool inside = false;
    CNorqString piece;
    size_t opened = 0;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        // Only the character just before is looked at, and the escape character itself stays in
        // the output. An m_escape of 0 turns escaping off.
        const bool escaped = m_escape && i > 0 && text[i - 1] == m_escape;
        if (c != delimiter || escaped) {
            if (m_calls && inside && c == '(') {
                // A function call: the delimiter and the name stay as they
                // are, and the "(" is ordinary text again.
                out += delimiter;
                out += piece;
                piece.clear();
                inside = false;
            }
            piece += c;
            continue;
        }
        if (!inside) {
            out += piece;
            piece.clear();
            inside = true;
            opened = i;
            continue;
        }
        if (m_calls && i > 0 && text[i - 1] == delimiter && i + 1 < n && text[i + 1] == '(') {
            out += delimiter;
            out += delimiter;
        } else {
            CNorqString value;
            if (depth == 0)
                m_placeholderAt = opened;
            // The answer is not looked at: value starts empty, so a name for which none is set
            // vanishes, whereas ReplaceWith keeps it.
            GetReplacement(piece, value, context);
            ++count;
            --budget;
            // Values inside values are expanded while the depth, the number
            // of replacements and the size stay within bounds; past them the
            // value is inserted as it stands.
            if (recursive && depth < MaxDepth && budget > 0 &&
                value.find(delimiter) != CNorqString::npos) {
                CNorqString expanded;
                const int inner =
                    ScanPlaceholders(value, expanded, delimiter, context, true, depth + 1, budget);
                // An expansion that would make the output too large is dropped in favour of the
                // unexpanded value; its replacements are not counted, but the budget they used
                // stays spent.
                if (out.size() + expanded.size() <= MaxTextSize) {
                    count += inner;
                    value.swap(expanded);
                }
            }
            if (m_repair)
                RepairUtf8(value);
            out += value;
        }
        piece.clear();
        inside = false;
    }
    out += piece;
    return count;
}
