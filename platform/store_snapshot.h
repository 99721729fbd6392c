// Reads of the machine store that belong together: while a StoreSnapshot
// lives, every read this thread makes through the registry, spooler and
// locale services sees one snapshot of the store and shares one read
// transaction, instead of opening one per call.
#pragma once

#include "platform/result.h"

namespace klm::platform {

// Does nothing when this thread is inside a transaction already or the store
// cannot be opened (the reads then report why). A change made on this thread
// meanwhile fails with ERROR_BUSY. Not copyable; lives on one thread.
class StoreSnapshot {
 public:
  StoreSnapshot();
  ~StoreSnapshot();
  StoreSnapshot(const StoreSnapshot&) = delete;
  StoreSnapshot& operator=(const StoreSnapshot&) = delete;

 private:
  void* db_ = nullptr;  // the connection whose transaction this snapshot opened
};

// One change of the machine made of several writes: while a StoreChange
// lives, every write this thread makes through the registry, spooler and
// locale services (in any module of the process) joins one transaction of
// the store, and Commit makes them all at once. Going without Commit undoes
// them all, so a command changes all it says or nothing. The transaction
// begins with the first write (nothing is locked before it); a write that
// fails inside is undone alone and fails as usual. A StoreChange inside another
// joins it; only the outermost commits. Not copyable; lives on one thread.
class StoreChange {
 public:
  StoreChange();
  ~StoreChange();
  StoreChange(const StoreChange&) = delete;
  StoreChange& operator=(const StoreChange&) = delete;

  // Makes every write since the start lasting. ERROR_DISK_FULL when the disk
  // has no room for them; nothing is changed then.
  Status Commit();

 private:
  bool outermost_;
  bool done_ = false;
};

}  // namespace klm::platform
