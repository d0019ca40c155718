#pragma once

namespace lumenkite::app {

// Start-up touches some ten megabytes of fresh memory (widgets, font engines
// and their tables, glyph caches, the window's backing store), and the first
// touch of every 4 KiB page is a fault of its own. On virtual machines each
// costs some 15 µs, so faults, not code, were most of the time to the first
// frame. Until the first frame, the heap is therefore kept in transparent
// huge pages, where a handful of faults does the same, and blocks of up to
// 8 MiB (the backing store among them) come from it. On an X11 desktop the
// backing store is shared memory outside the heap and the gain is smaller,
// but still there: some 500 faults fewer (of 3,500), the first frame about
// 5 % sooner (paired rounds under Xvfb; 16 % on the offscreen platform), for
// a tenth of a MiB more resident when idle.
//
// beginStartUpHeap(): first thing in main(), before any thread starts.
// endStartUpHeap(): once the first frame is painted. From then on large
// blocks get mappings of their own again, which go back to the system as
// soon as they are freed, so that a burst such as a 16 MiB output line does
// not stay resident. The huge pages already in use stay.
// Both do nothing where transparent huge pages are off or unknown.
void beginStartUpHeap();
void endStartUpHeap();

} // namespace lumenkite::app
