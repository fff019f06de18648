#pragma once

// A file manager on the session bus (org.freedesktop.FileManager1) that
// records the items it is asked to show, served on a thread with its own
// loop and connection, so that a caller on the test's main thread can wait
// on it synchronously.

#include <memory>
#include <string>
#include <vector>

namespace testkit {

class FakeFileManager {
 public:
  FakeFileManager();
  ~FakeFileManager();
  FakeFileManager(const FakeFileManager&) = delete;
  FakeFileManager& operator=(const FakeFileManager&) = delete;

  // Whether it holds the file manager's name on the bus.
  bool owned() const;
  // The URIs of every ShowItems call so far, in order.
  std::vector<std::string> shown() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace testkit
