#include "remote/servers/providers/ParallelRunGate.h"

#include <utility>

namespace korvale {

ParallelRunGate::Pass::Pass(ParallelRunGate& gate, std::unique_lock<std::mutex> turn)
    : gate_(&gate), turn_(std::move(turn)) {
  std::unique_lock lock(gate.mutex_);
  if (turn_.owns_lock()) gate.ended_.wait(lock, [&gate] { return gate.active_ == 0; });
  othersAtStart_ = gate.active_ > 0;
  ++gate.active_;
  startsAtStart_ = ++gate.starts_;
}

ParallelRunGate::Pass::Pass(Pass&& other) noexcept
    : gate_(std::exchange(other.gate_, nullptr)),
      turn_(std::move(other.turn_)),
      othersAtStart_(other.othersAtStart_),
      startsAtStart_(other.startsAtStart_) {}

ParallelRunGate::Pass::~Pass() {
  if (!gate_) return;
  {
    std::lock_guard lock(gate_->mutex_);
    --gate_->active_;
  }
  gate_->ended_.notify_all();
}

ParallelRunGate::Pass ParallelRunGate::enter() {
  std::unique_lock<std::mutex> turn;
  if (takesTurns_.load()) turn = std::unique_lock<std::mutex>(turn_);
  return Pass(*this, std::move(turn));
}

void ParallelRunGate::stalled(const Pass& pass) {
  std::lock_guard lock(mutex_);
  // Another run was going on when this one started, or started while it went on.
  if (pass.othersAtStart_ || starts_ > pass.startsAtStart_) takesTurns_ = true;
}

}  // namespace korvale
