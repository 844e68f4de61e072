#include "core/app/ui_mailbox.h"

#include <iostream>

namespace solmarek {

struct UiMailbox::Sender::State {
  std::shared_ptr<UiThread> ui;
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  bool drain_posted = false;
  // Written on the UI thread; read wherever a backend runs the drain (GLib runs it on the posting thread
  // once no loop owns the main context).
  std::atomic<bool> alive{true};

  // On the UI thread: runs everything queued, oldest first, including work queued meanwhile.
  static void drain(const std::shared_ptr<State>& self) {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(self->mutex);
        if (self->queue.empty()) {
          self->drain_posted = false;
          return;
        }
        work = std::move(self->queue.front());
        self->queue.pop_front();
      }
      if (!self->alive) continue;
      try {
        work();
      } catch (const std::exception& e) {
        std::cerr << "solmarek: background result: " << e.what() << std::endl;
      }
    }
  }
};

UiMailbox::UiMailbox(std::shared_ptr<UiThread> ui) {
  sender_.state_ = std::make_shared<Sender::State>();
  sender_.state_->ui = std::move(ui);
}

UiMailbox::~UiMailbox() { close(); }

void UiMailbox::close() { sender_.state_->alive = false; }

void UiMailbox::Sender::operator()(std::function<void()> work) const {
  bool post = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(work));
    post = !state_->drain_posted;
    state_->drain_posted = true;
  }
  if (post) state_->ui->post([state = state_] { State::drain(state); });
}

}  // namespace solmarek
