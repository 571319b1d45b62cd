#include "engine/playback/timer_service.h"

#include "platform/pc/pic.h"
#include "platform/pc/pit.h"

namespace fmdeck {

namespace {

// PIT control word: channel 0, low byte then high byte, mode 2 (rate
// generator), binary counting.
constexpr uint8_t timer_pit_mode = 0x34;

}  // namespace

TimerService::TimerService(PortBus& bus, Cpu& cpu) : bus_(bus), cpu_(cpu) {
    for (auto& slot : slots_) {
        slot.callback = &null_callback_;
    }
}

TimerService::~TimerService() {
    timer_remove();
}

TimerService::State TimerService::state() const {
    return {slots_, installed_, divisor_, chain_accumulator_, previous_handler_};
}

void TimerService::restore_state(const State& state) {
    slots_ = state.slots;
    installed_ = state.installed;
    divisor_ = state.divisor;
    chain_accumulator_ = state.chain_accumulator;
    previous_handler_ = state.previous_handler;
}

void TimerService::timer_install() {
    if (installed_) {
        return;
    }
    installed_ = true;
    cpu_.disable_interrupts();
    divisor_ = 0;
    chain_accumulator_ = 0;
    for (auto& slot : slots_) {
        slot.enabled = 0;
        slot.rate = 0;
        slot.accumulator = 0;
        slot.callback = &null_callback_;
    }
    previous_handler_ = cpu_.get_vector(timer_vector);
    cpu_.set_vector(timer_vector, Routine::of<&TimerService::timer_interrupt>(*this));
    timer_set_divisor(timer_installed_divisor);
    cpu_.enable_interrupts();
}

void TimerService::timer_remove() {
    if (!installed_) {
        return;
    }
    installed_ = false;
    cpu_.disable_interrupts();
    cpu_.set_vector(timer_vector, previous_handler_);
    timer_set_divisor(timer_removed_divisor);
    cpu_.enable_interrupts();
}

void TimerService::timer_set_divisor(int32_t divisor) {
    // Compared as unsigned first, so a negative divisor is too large as well.
    if (static_cast<uint32_t>(divisor) > static_cast<uint32_t>(timer_removed_divisor)) {
        divisor = timer_removed_divisor;
    }
    if (divisor <= 0) {
        divisor = timer_removed_divisor;
    }
    divisor_ = divisor;
    // For 65536 both bytes are 0, which the PIT takes as 65536.
    bus_.write(pit_command_port, timer_pit_mode);
    bus_.write(pit_channel0_port, static_cast<uint8_t>(divisor & 0xFF));
    bus_.write(pit_channel0_port, static_cast<uint8_t>((divisor >> 8) & 0xFF));
}

void TimerService::timer_slot_set_callback(int slot, const Routine& routine) {
    if (TimerSlot* s = slot_at(slot)) {
        s->callback = &routine;
    }
}

void TimerService::timer_slot_set_rate(int slot, uint32_t rate) {
    if (TimerSlot* s = slot_at(slot)) {
        s->rate = rate;
    }
}

void TimerService::timer_slot_enable(int slot) {
    if (TimerSlot* s = slot_at(slot)) {
        s->enabled = 1;
    }
}

void TimerService::timer_slot_disable(int slot) {
    if (TimerSlot* s = slot_at(slot)) {
        s->enabled = 0;
    }
}

void TimerService::timer_interrupt() {
    // Interrupts stay off throughout, callbacks included: the machine thread
    // holds the lock while it runs this. Slots go in order, so a rate that
    // slot 0's callback gives slot 1 counts for slot 1 in this same interrupt.
    for (auto& slot : slots_) {
        if (slot.enabled == 0) {
            continue;
        }
        uint32_t accumulator = slot.accumulator + slot.rate;
        const bool fires = accumulator >= timer_slot_threshold;
        if (fires) {
            accumulator -= timer_slot_threshold;
        }
        slot.accumulator = accumulator;
        if (fires) {
            (*slot.callback.load())();
        }
    }
    chain_accumulator_ += static_cast<uint32_t>(divisor_.load());
    if (chain_accumulator_ >= timer_chain_threshold) {
        chain_accumulator_ -= timer_chain_threshold;
        cpu_.continue_at(previous_handler_);  // it ends the interrupt itself
        return;
    }
    bus_.write(pic_command_port, pic_end_of_interrupt);
    // The return from the interrupt gives the interrupted code its flag back.
}

TimerSlot* TimerService::slot_at(int slot) {
    return slot >= 0 && slot < timer_slot_count ? &slots_[static_cast<size_t>(slot)] : nullptr;
}

}  // namespace fmdeck
