/*
 * Carries a trace from its caller to a message box, a file or both, as the flags stored for its
 * channel say. DebugTrace looks the flags up, formats the text once and passes it on; a channel
 * without flags costs one map lookup. One mutex guards the map, the file name and the open file,
 * and is taken anew by each method, so it is not held while a message box is up.
 */
#include "foundation/debug_trace.h"

#include "foundation/desktop.h"
#include "platform/paths.h"

#include <atomic>
#include <cstdarg>

CTraceChannels::~CTraceChannels() {
    CloseFile();
}

void CTraceChannels::Set(const CNorqString& channel, uint32_t flags) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (flags)
        m_channels[channel] = flags;
    else
        m_channels.erase(channel);
}

uint32_t CTraceChannels::Get(const char* channel) const {
    if (!channel)
        return 0;
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_channels.find(CNorqString(channel));
    return it == m_channels.end() ? 0 : it->second;
}

void CTraceChannels::SetFileName(const CNorqString& name) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_fileName = name;
}

CNorqString CTraceChannels::GetFileName() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_fileName;
}

void CTraceChannels::CloseFile() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_file)
        fclose(m_file);
    m_file = nullptr;
}

void CTraceChannels::WriteLine(const char* text) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_file) {
        if (m_fileName.empty())
            return;
        // Repaired on a copy, so GetFileName still returns the name as it was set.
        CNorqString name = m_fileName;
        RepairUtf8(name);
        m_file = fopen(platform::ResolvePath(name).c_str(), "ae");
        if (!m_file)
            return;
    }
    fputs(text, m_file);
    fputc('\n', m_file);
    fflush(m_file);
}

namespace {

std::atomic<bool> g_ended{false};

// Marks the end of the channels' life, so that traces from destructors of
// other static objects find no holder instead of a destroyed one.
struct ChannelsHolder {
    CTraceChannels channels;
    // This body runs before the member channels is destroyed, so g_ended is already true while the
    // trace file is being closed.
    ~ChannelsHolder() { g_ended.store(true); }
};

} // namespace

CTraceChannels* GetTraceChannels() {
    if (g_ended.load())
        return nullptr;
    static ChannelsHolder holder;
    return &holder.channels;
}

void DebugTrace(CTraceChannels* channels, int /*level*/, const char* channel, const char* format,
                ...) {
    if (!channels || !format)
        return;
    const uint32_t flags = channels->Get(channel);
    if (!flags)
        return;
    char text[2048];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Only a formatting error drops the message. A text of 3,000 bytes gives n = 3000 and goes out
    // as its first 2,047.
    if (n < 0)
        return;
    if (flags & QV_TRACE_MESSAGEBOX)
        QVMessageBox(text, CNorqString(), QV_MB_OK);
    // Tested separately from the box, so flags 3 do both; the line is written once the box has
    // returned.
    if (flags & QV_TRACE_FILE)
        channels->WriteLine(text);
}

void EnableServerMessage(const CNorqString& channel, uint32_t flags) {
    if (CTraceChannels* channels = GetTraceChannels())
        channels->Set(channel, flags);
}
