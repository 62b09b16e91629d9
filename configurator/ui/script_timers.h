#pragma once
// Script timers: a named catalogue script run after a delay, once or
// periodically, for the session path of the script that started the timer.
//
// One thread waits on a steady-clock queue of deadlines. While the HTTP
// server's main queue runs, each firing becomes an item of that queue, which
// runs the script under the server lock and then the engine lock, beside the
// session requests and never at the same time as one; without the server the
// timer thread runs the script itself under the engine lock. A periodic timer
// with a firing still waiting is not queued again, so a slow script does not
// pile up firings.
//
// Timer ids come from a counter and are never 0 or reused. The table is
// guarded by its own mutex and holds shared records, so a kill while the
// timer fires is safe: the firing that already started finishes, later ones
// are dropped.

#include "foundation/norq_string.h"

#include <cstdint>

// The shortest delay and period; shorter ones are raised to it.
inline constexpr uint32_t kMinTimerDelayMs = 100;
// killTimer's answer for an id that names no running timer (the
// invalid-parameter code of the platform's multimedia timer).
inline constexpr int kTimerNoSuchId = 11;

// Starts the timer thread (again after StopScriptTimers); the application
// calls it at start-up. SetScriptTimer starts it as well when needed.
void StartScriptTimers();
// Kills every timer, drops the firings that are still queued and joins the
// timer thread. The application calls it before the server, the sessions and
// the script engine go.
void StopScriptTimers();

// Starts a timer; its id, 0 when none could be started (the service is
// stopping).
uint32_t SetScriptTimer(uint32_t delayMs, bool oneShot, const CNorqString& sessionPath,
                        const CNorqString& scriptName);
// Kills a timer: 0, or kTimerNoSuchId for an id that is unknown, killed
// already or a one-shot timer that has fired.
int KillScriptTimer(uint32_t id);
// The number of timers that are running (one-shot timers until they fire).
size_t RunningScriptTimers();
