// Hands work from worker threads to the UI thread in the order it was sent, whatever order the backend's
// post runs its tasks in. Work that arrives after the owner is gone is dropped.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "core/app/platform.h"

namespace solmarek {

class UiMailbox {
 public:
  explicit UiMailbox(std::shared_ptr<UiThread> ui);
  ~UiMailbox();  // on the UI thread
  // From now on work is dropped, also work already sent (on the UI thread).
  void close();
  UiMailbox(const UiMailbox&) = delete;
  UiMailbox& operator=(const UiMailbox&) = delete;

  // A handle workers keep: it stays valid after the mailbox is gone (their work is then dropped).
  class Sender {
   public:
    void operator()(std::function<void()> work) const;

   private:
    friend class UiMailbox;
    struct State;
    std::shared_ptr<State> state_;
  };
  Sender sender() const { return sender_; }

 private:
  Sender sender_;
};

}  // namespace solmarek
