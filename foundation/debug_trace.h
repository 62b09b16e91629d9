#pragma once
// Debug trace channels: a side channel for catalogue authors.
//
// Code that meets a data inconsistency reports it to a named channel
// ("SQL", "XML", "CFG" ...). Nothing happens unless the catalogue switched
// that channel on (the script function EnableServerMessage). A channel's
// flags say what a message does: 1 shows it in a message box, 2 appends it
// to the trace file, 3 both. Without a display the message box writes a log
// line and returns at once, so a trace never blocks the reporting thread.
//
// Callers write their messages as
//     "#Warning - CFG | 'CCondition::Evaluate': left-hand expression (%s) not found."
// ("#Error - ", "#Warning - " or "#Info - ", the domain, " | '", the
// reporting Class::Method, "': " and the text).

#include "foundation/norq_string.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>

inline constexpr uint32_t QV_TRACE_MESSAGEBOX = 1;
inline constexpr uint32_t QV_TRACE_FILE = 2;

// The channel map (channel name, compared byte by byte -> flags) and the
// trace file. Safe to use from several threads.
class CTraceChannels {
public:
    CTraceChannels() = default;
    ~CTraceChannels();
    CTraceChannels(const CTraceChannels&) = delete;
    CTraceChannels& operator=(const CTraceChannels&) = delete;

    // Stores non-zero flags for the channel (replacing earlier ones); 0
    // removes the channel.
    void Set(const CNorqString& channel, uint32_t flags);
    // The channel's flags; 0 when it is not switched on.
    uint32_t Get(const char* channel) const;

    // The trace file, ".\logfile.txt" (the log's file in the current
    // folder) unless changed. An open trace file keeps its name until it is
    // closed.
    void SetFileName(const CNorqString& name);
    CNorqString GetFileName() const;
    void CloseFile();

    // Appends the text and a line break to the trace file, opening it for
    // appending first when needed, and flushes. A file that cannot be opened
    // drops the text; the next call tries again.
    void WriteLine(const char* text);

private:
    mutable std::mutex m_lock;
    std::map<CNorqString, uint32_t> m_channels;
    CNorqString m_fileName{".\\logfile.txt"};
    FILE* m_file = nullptr;
};

// The process-wide channels; null once the process is ending.
CTraceChannels* GetTraceChannels();

// Reports a printf-style message to a channel of the given holder (null:
// nothing happens). The level (1, 1000 or 1000000 by convention) has no
// effect. The text is cut at 2,047 bytes.
void DebugTrace(CTraceChannels* channels, int level, const char* channel, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Switches a channel of the process-wide map (0 switches it off).
void EnableServerMessage(const CNorqString& channel, uint32_t flags);
