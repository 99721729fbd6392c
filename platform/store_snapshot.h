// Reads of the machine store that belong together: while a StoreSnapshot
// lives, every read this thread makes through the registry, spooler and
// locale services sees one snapshot of the store and shares one read
// transaction, instead of opening one per call.
#pragma once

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

}  // namespace klm::platform
