#pragma once
// The updater's toolkit clock: the toolkit's ticks, sleeps, timed waits and timers run on the Win32 stand-in's
// clock, so the simulated bus's scale shortens the updater's long waits together with the camera's.

// Installs the time base for the whole process; call before threads that wait are started.
void updaterInstallTimeBase();
