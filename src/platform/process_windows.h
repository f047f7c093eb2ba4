// What the Windows side of the platform layer shares within itself: the
// event that wakes the main thread's waits after a Ctrl+C press.
#pragma once

// The wake event (a HANDLE), or null when it could not be made.
void* interrupt_wake_handle();

// Waits up to `ms` milliseconds for a Ctrl+C press to be recorded; true when
// one is pending.
bool interrupt_wait(unsigned long ms);
