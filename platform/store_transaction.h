// Many changes of the machine store as one: while a StoreTransaction is open
// on this thread, every change the registry, spooler, ports and locale
// services make joins it (each as a savepoint, so a failed one leaves the
// others), and other processes see none of them until Commit. Destroyed
// without Commit, it rolls all of them back.
#pragma once

#include "platform/result.h"

namespace klm::platform {

// Not copyable; lives on one thread.
class StoreTransaction {
 public:
  StoreTransaction() = default;
  ~StoreTransaction();
  StoreTransaction(const StoreTransaction&) = delete;
  StoreTransaction& operator=(const StoreTransaction&) = delete;

  // ERROR_BUSY inside another transaction or snapshot of this thread;
  // ERROR_ACCESS_DENIED on a root this user cannot write; the store's errors.
  Status Begin();
  // Makes the changes visible; on failure they are rolled back.
  Status Commit();
  void Rollback();

 private:
  void* db_ = nullptr;  // the connection whose transaction this is, while open
};

}  // namespace klm::platform
