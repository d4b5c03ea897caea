/*
 * Keeps one heap record per open connection and shuts down sockets that wait too long for a
 * request. Started adds the record to open_ and Closed frees it. In between, RequestRead and
 * AnswerDone flip its waiting flag without the lock, and CutOverdue reads it while scanning the
 * set.
 */
#include "server/connection_watch.h"

#include "platform/service.h"

struct ConnectionWatch::Connection {
  int descriptor = -1;
  // When the wait for the next request began, and whether one is awaited:
  // the time is stored before the flag (release), and read after it.
  std::atomic<std::int64_t> waitingSinceMs{0};
  std::atomic<bool> waiting{true};
  bool cut = false;  // under lock_
};

ConnectionWatch::~ConnectionWatch() {
  for (Connection* connection : open_) delete connection;
}

ConnectionWatch::Connection* ConnectionWatch::Started(int descriptor, std::int64_t nowMs) {
  auto* connection = new Connection;
  connection->descriptor = descriptor;
  connection->waitingSinceMs.store(nowMs, std::memory_order_relaxed);
  std::lock_guard<std::mutex> hold(lock_);
  open_.insert(connection);
  return connection;
}

void ConnectionWatch::RequestRead(Connection* connection) {
  if (connection != nullptr) connection->waiting.store(false, std::memory_order_relaxed);
}

void ConnectionWatch::AnswerDone(Connection* connection, std::int64_t nowMs) {
  if (connection == nullptr) return;
  connection->waitingSinceMs.store(nowMs, std::memory_order_relaxed);
  // Pairs with the acquire in CutOverdue: a pass that sees this true also sees the new time, not
  // the previous wait's, which could look overdue.
  connection->waiting.store(true, std::memory_order_release);
}

void ConnectionWatch::Closed(Connection* connection) {
  if (connection == nullptr) return;
  {
    // Waits out a running CutOverdue, whose loop may hold this pointer; once erased, the record
    // can be freed outside the lock.
    std::lock_guard<std::mutex> hold(lock_);
    open_.erase(connection);
  }
  delete connection;
}

std::size_t ConnectionWatch::CutOverdue(std::int64_t nowMs) {
  std::size_t cut = 0;
  std::lock_guard<std::mutex> hold(lock_);
  for (Connection* connection : open_) {
    if (connection->cut || !connection->waiting.load(std::memory_order_acquire)) continue;
    if (nowMs - connection->waitingSinceMs.load(std::memory_order_relaxed) < deadlineMs_) continue;
    platform::ShutdownSocket(connection->descriptor);
    // The record stays in open_ until Closed, so later passes must skip it.
    connection->cut = true;
    ++cut;
  }
  return cut;
}

std::size_t ConnectionWatch::Open() const {
  std::lock_guard<std::mutex> hold(lock_);
  return open_.size();
}
