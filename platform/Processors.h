// How many processors the platform has for the run, and how the threads of a run share the heap.
#pragma once

namespace platform {

// The number of processors online; 1 when the platform cannot tell.
unsigned ProcessorsOnline();

// Lets the threads started after this call share at most `arenas` heap arenas, where the C
// library would give a thread that meets a busy arena one of its own: each arena keeps the room
// its thread freed, so a run of many threads would hold that many times its largest file. Called
// before the run starts its threads; nothing where the heap has no such arenas.
void LimitHeapArenas(unsigned arenas);

}  // namespace platform
