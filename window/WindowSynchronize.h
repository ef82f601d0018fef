// SPDX-License-Identifier: MIT
#pragma once

// Lets the workers' Synchronize steps run on the window thread through Qt's event loop.
//
// A worker that queues a step posts one event to the window thread (only when none is pending).
// Handling it, the window thread runs every queued step and waits for the next one (spinning
// briefly first, so a worker that hands over file after file is not put to sleep each time), up
// to the end of the frame (16 ms); then it goes back to the event loop, so the window keeps
// painting and taking input during a run.
//
// Call on the window thread, with the QApplication made, before the first worker starts. Calls
// after the first do nothing.
void InstallWindowSynchronize();
