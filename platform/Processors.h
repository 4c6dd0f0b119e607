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

// Lets the heap grow in steps of many megabytes of address space, pages still taken only as they
// are touched, where the C library would grow a thread's arena by a few pages per request: each
// growth takes a lock of the whole process, which the threads that read one large file in
// pieces would otherwise wait for thousands of times. Called before the run starts its threads;
// nothing where the heap grows otherwise.
void GrowHeapInLargeSteps();

}  // namespace platform
