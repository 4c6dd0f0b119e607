// ParallelLayout: lays a large root block out on several threads at once, to the same bytes as
// WriteRootBlock. The entries directly inside the root (its items and sub-blocks, then its code
// blocks) are cut into many consecutive parts of about equal weight. The calling thread lays the
// first part out in the writer while the other threads take the next parts in order, each into a
// piece of memory of its own; the calling thread gives each piece its place at the writer's end
// in order, and the next free thread copies it there. The calling thread lays out itself any part
// that no thread has taken when it comes to it. The threads keep only a few parts ahead of the
// writer, so the pieces hold a small share of the text at any time. What the layout prints comes
// out in the order of the entries, as in one pass.
#pragma once

#include "model/SaveTree.h"
#include "writer/SaveMemoryWriter.h"

// Writes the whole root block as WriteRootBlock does, on at most threads threads: the calling one
// and those of the run's pool that are free (see RunPartsOnThreads); with one thread, or where no
// other is free, on the calling one. The tree is only read, and only through views: the threads
// create, copy and drop no string of it.
void WriteRootBlockOnThreads(const SaveBlock& root, SaveMemoryWriter& writer, unsigned threads);
