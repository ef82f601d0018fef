#pragma once

// Lets the workers' Synchronize steps run on the window thread through Qt's event loop.
//
// A worker that queues a step posts one event to the window thread (only when none is pending).
// Handling it, the window thread runs every queued step, spinning briefly for the next one so a
// worker that hands over file after file is not put to sleep each time, but it goes back to the
// event loop at least once per frame (16 ms) so the window keeps painting and taking input.
//
// Call on the window thread, with the QApplication made, before the first worker starts. Calls
// after the first do nothing.
void InstallWindowSynchronize();
