// The placeholder engine: names between an opening and a closing delimiter
// (by default "$" and "$") are replaced by values that a derived class
// supplies through GetReplacement.
#pragma once

#include "foundation/norq_string.h"

#include <cstddef>

class IReplaceText {
public:
    virtual ~IReplaceText() = default;
    // Replaces the placeholders of the text; answers the number replaced.
    virtual int Replace(CNorqString& text, void* context) = 0;
};

// The program's two placeholder delimiters, both "$".
extern const CNorqString g_PlaceholderOpen;
extern const CNorqString g_PlaceholderClose;

class QVTextReplacer : public IReplaceText {
public:
    // A value that reproduces its own placeholder would expand forever: the
    // scan stops, keeping the text as it stands, after this many
    // replacements, at this nesting depth of expansions inside expansions,
    // or when the text grows past this size.
    static constexpr int MaxReplacements = 100000;
    static constexpr int MaxDepth = 64;
    static constexpr size_t MaxTextSize = 256u << 20;

    // Each delimiter given (not empty) replaces the default "$".
    explicit QVTextReplacer(const CNorqString& open = CNorqString(),
                            const CNorqString& close = CNorqString());
    ~QVTextReplacer() override = default;

    // Sets each delimiter of the first pair that is not empty; true only
    // when both were given.
    bool SetDelimiters(const CNorqString& open, const CNorqString& close);
    // The second pair runs after the first when both of its delimiters are
    // set.
    void SetSecondDelimiters(const CNorqString& open, const CNorqString& close) {
        m_open2 = open;
        m_close2 = close;
    }

    // Runs the scanner with the first pair, then with the second pair when
    // that is set; answers the sum of replacements.
    int Replace(CNorqString& text, void* context) override;

    // The same over a string builder's text, without context.
    int ReplaceInBuffer(CBigNorqStringBuffer& buffer);

    // The single-character scanner: out receives the text with every
    // placeholder between two delimiter characters replaced by its value;
    // answers the number of placeholders met. An unclosed placeholder is
    // kept without its delimiter. With the escape character set, a delimiter
    // right behind it is plain text. With calls on, a "(" inside a
    // placeholder makes it a function call that stays as written ($f(1)), and
    // "$$(" gives "$$(". With recursive set, a value that holds the delimiter
    // is scanned in turn, to at most MaxDepth levels and MaxReplacements
    // placeholders in all (past them values are inserted as they are). With repair on, inserted
    // values pass RepairUtf8.
    int ReplacePlaceholders(const CNorqString& text, CNorqString& out, char delimiter,
                            void* context, bool recursive);

    void SetEscapeChar(char c) { m_escape = c; }
    char GetEscapeChar() const { return m_escape; }
    void SetRepair(bool on) { m_repair = on; }
    bool GetRepair() const { return m_repair; }
    void SetCalls(bool on) { m_calls = on; }
    bool GetCalls() const { return m_calls; }
    // Off: the multi-character scanner goes on after an inserted value instead of scanning
    // it, so values that hold delimiters stay as they are.
    void SetRescan(bool on) { m_rescan = on; }

    // The value of a name; false when the name is unknown (the placeholder
    // then stays). The base class knows every name and answers "".
    virtual bool GetReplacement(const CNorqString& name, CNorqString& value, void* context);

    const CNorqString& GetOpen() const { return m_open; }
    const CNorqString& GetClose() const { return m_close; }

protected:
    // One pass of the multi-character scanner over the text.
    int ReplaceWith(CNorqString& text, const CNorqString& open, const CNorqString& close,
                    void* context);
    int ScanPlaceholders(const CNorqString& text, CNorqString& out, char delimiter, void* context,
                         bool recursive, int depth, int& budget);

    CNorqString m_open, m_close, m_open2, m_close2;
    // While GetReplacement runs for a placeholder of the single-character
    // scanner: the offset of its opening delimiter in the scanned text
    // (placeholders met inside inserted values keep the offset of the one
    // whose value they are in).
    size_t m_placeholderAt = 0;
    char m_escape = 0;
    bool m_repair = true;
    bool m_calls = false;
    bool m_rescan = true;
};
