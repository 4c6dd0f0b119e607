// ParallelLayout: lays a large root block out on several threads at once, to the same bytes as
// WriteRootBlock. The entries directly inside the root (its items and sub-blocks, then its code
// blocks) are cut into consecutive parts of about equal weight; the first part is laid out in
// the writer itself while the others are laid out, each on a thread of its own, into pieces of
// memory of their own, which then follow it into the writer in order. What the layout prints
// comes out in the order of the entries, as in one pass.
#pragma once

#include "model/SaveTree.h"
#include "writer/SaveMemoryWriter.h"

// Writes the whole root block as WriteRootBlock does, on at most threads threads (the calling
// one included); with one thread, or where no other thread can be had, on the calling one. The
// tree is only read, and only through views: the threads create, copy and drop no string of it.
void WriteRootBlockOnThreads(const SaveBlock& root, SaveMemoryWriter& writer, unsigned threads);
