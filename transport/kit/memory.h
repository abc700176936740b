// Giving freed memory back to the system. The allocator keeps what a program
// frees for its own next allocations, so a server that has let go of many
// connections, or of a burst of large messages, would stay at its peak; the
// places that free such memory note it, and a server's routers hand the free
// pages back at most once a second.
#pragma once

// Makes the allocator give large blocks back at once, for a process that
// serves peers: blocks of 128 KiB and more are mapped and unmapped on their
// own (the allocator would otherwise raise that mark after the first such
// block is freed and keep later ones), and a free top of 1 MiB and more is
// given back when it is freed. Once per process; the accepting server calls
// it.
void VrtReturnLargeBlocks();
// Something worth giving back has been freed.
void VrtNoteReleased();
// Gives the free memory back when something was noted since the last time
// and at least a second has passed; true when it did.
bool VrtTrimIfDue();
