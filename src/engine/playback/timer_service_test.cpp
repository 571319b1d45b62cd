/*
 * Tests the timer service at two levels. The fixture runs it on a bare CPU: each call of
 * interrupt() enters vector 8 directly, port writes go to a recorder, and the callbacks log the
 * number of the interrupt that called them, so that expected values can be worked out by hand from
 * rates and divisors. The last test uses a complete machine instead, where the PIT itself raises
 * the interrupts, and compares the frames and counts with the same arithmetic over a minute.
 */
#include "engine/playback/timer_service.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/machine.h"
#include "platform/pc/recording_device.h"
#include "testing/machine_rig.h"

namespace fmdeck {
namespace {

// Notes the number of the interrupt on which it was called.
struct CallLog {
    // A pointer, so that each call reads the number current at that moment.
    const int* interrupt_number;
    std::vector<int> calls;
    void call() { calls.push_back(*interrupt_number); }
};

// The timer service on a bare CPU, with the PIT and PIC ports recorded and a
// stand-in for the BIOS handler in vector 8.
class TimerServiceTest : public ::testing::Test {
protected:
    // One recorder takes the PIC command port, PIT channel 0 and the PIT command port, so its list
    // also shows the order of writes across ports. Vector 8 is filled before any test installs the
    // service, which saves what it finds there.
    TimerServiceTest() {
        bus.claim(0x20, 1, ports);
        bus.claim(0x40, 1, ports);
        bus.claim(0x43, 1, ports);
        cpu.set_vector(8, bios_routine);
    }

    // One interrupt through vector 8.
    void interrupt() {
        // Raised before the interrupt runs, so the first one is logged as 1.
        ++interrupt_number;
        cpu.interrupt(8);
    }
    void interrupts(int count) {
        for (int i = 0; i < count; ++i) {
            interrupt();
        }
    }
    // Call this after timer_install, which clears every slot. The slot is enabled last, when its
    // callback and rate are in place; its accumulator is left as it is.
    CallLog& log_for_slot(int slot, uint32_t rate) {
        logs.at(slot).interrupt_number = &interrupt_number;
        service.timer_slot_set_callback(slot, log_routines.at(slot));
        service.timer_slot_set_rate(slot, rate);
        service.timer_slot_enable(slot);
        return logs.at(slot);
    }

    // The order of the members matters: the bus and the CPU are built on the lock, and the
    // routines refer to the logs. The service comes last and so is destroyed first, while the
    // ports and the CPU that its destructor uses still exist.
    MachineLock lock;
    PortBus bus{lock};
    Cpu cpu{lock};
    RecordingDevice ports;
    int interrupt_number = 0;
    CallLog bios{&interrupt_number, {}};
    const Routine bios_routine = Routine::of<&CallLog::call>(bios);
    // Their interrupt_number pointers are null until log_for_slot sets them.
    std::array<CallLog, 4> logs{};
    const std::array<Routine, 4> log_routines = {
        Routine::of<&CallLog::call>(logs[0]), Routine::of<&CallLog::call>(logs[1]),
        Routine::of<&CallLog::call>(logs[2]), Routine::of<&CallLog::call>(logs[3])};
    TimerService service{bus, cpu};
};

TEST_F(TimerServiceTest, InstallTakesVector8AndProgramsTheInstalledDivisor) {
    service.timer_install();
    EXPECT_TRUE(service.installed());
    EXPECT_EQ(cpu.get_vector(8), Routine::of<&TimerService::timer_interrupt>(service));
    EXPECT_EQ(service.previous_handler(), bios_routine);
    EXPECT_EQ(service.divisor(), 1165);
    // The control word comes first, then the divisor, low byte before high: 1165 is 0x048D.
    const std::vector<PortAccess> expected = {
        PortAccess::out(0x43, 0x34), PortAccess::out(0x40, 0x8D), PortAccess::out(0x40, 0x04)};
    EXPECT_EQ(ports.writes(), expected);
    EXPECT_TRUE(cpu.interrupts_enabled());
    for (const auto& slot : service.slots()) {
        EXPECT_EQ(slot.enabled, 0u);
        EXPECT_EQ(slot.rate, 0u);
        EXPECT_EQ(slot.accumulator, 0u);
    }
}

TEST_F(TimerServiceTest, SecondInstallChangesNothing) {
    service.timer_install();
    log_for_slot(0, 300);
    // Three interrupts at rate 300 bring the accumulator to 900, below 1024, so nothing has fired
    // and a cleared slot would show.
    interrupts(3);
    ports.clear();

    service.timer_install();
    // Saving again would record the service's own handler as the previous one, and the chain would
    // then lead back to it.
    EXPECT_EQ(service.previous_handler(), bios_routine);  // not saved again
    EXPECT_EQ(service.slots()[0].enabled, 1u);
    EXPECT_EQ(service.slots()[0].rate, 300u);
    EXPECT_EQ(service.slots()[0].accumulator, 900u);
    EXPECT_TRUE(ports.writes().empty());
}

TEST_F(TimerServiceTest, RemovePutsThePreviousHandlerBackAndKeepsTheSlots) {
    service.timer_remove();  // not installed: nothing
    EXPECT_TRUE(ports.writes().empty());

    service.timer_install();
    log_for_slot(1, 700);
    interrupt();
    // Drops the writes of the install and of the interrupt, so that only those of the removal are
    // compared.
    ports.clear();
    service.timer_remove();
    EXPECT_FALSE(service.installed());
    EXPECT_EQ(cpu.get_vector(8), bios_routine);
    EXPECT_EQ(service.divisor(), 65536);
    // 65536 has 0 in its low 16 bits, so both divisor bytes are 0.
    const std::vector<PortAccess> expected = {
        PortAccess::out(0x43, 0x34), PortAccess::out(0x40, 0x00), PortAccess::out(0x40, 0x00)};
    EXPECT_EQ(ports.writes(), expected);
    EXPECT_EQ(service.slots()[1].rate, 700u);
    EXPECT_EQ(service.slots()[1].accumulator, 700u);
    EXPECT_TRUE(cpu.interrupts_enabled());

    ports.clear();
    service.timer_remove();
    EXPECT_TRUE(ports.writes().empty());
}

TEST_F(TimerServiceTest, DestroyingAnInstalledServiceRemovesIt) {
    {
        // The fixture's own service is not installed here, so this one saves the handler that the
        // fixture put in vector 8 and its destructor returns it.
        TimerService other(bus, cpu);
        other.timer_install();
    }
    EXPECT_EQ(cpu.get_vector(8), bios_routine);
}

// The service need not be installed for this: timer_set_divisor programs the PIT either way.
// Negative values become huge when compared as unsigned and are caught as too large, while 0 is
// caught by the second check. 65535 is the largest divisor that the two bytes hold as it stands.
TEST_F(TimerServiceTest, DivisorIsClampedTo65536) {
    struct Case {
        int32_t divisor;
        int32_t stored;
        uint8_t low, high;
    };
    // clang-format off
    const Case cases[] = {
        {     0, 65536, 0x00, 0x00},
        { 70000, 65536, 0x00, 0x00},
        {    -1, 65536, 0x00, 0x00},
        {-70000, 65536, 0x00, 0x00},
        { 65536, 65536, 0x00, 0x00},
        { 65535, 65535, 0xFF, 0xFF},
        {  1165,  1165, 0x8D, 0x04},
        {     1,     1, 0x01, 0x00},
    };
    // clang-format on
    for (const auto& c : cases) {
        ports.clear();
        service.timer_set_divisor(c.divisor);
        EXPECT_EQ(service.divisor(), c.stored) << "divisor " << c.divisor;
        const std::vector<PortAccess> expected = {PortAccess::out(0x43, 0x34),
                                                  PortAccess::out(0x40, c.low),
                                                  PortAccess::out(0x40, c.high)};
        EXPECT_EQ(ports.writes(), expected) << "divisor " << c.divisor;
    }
}

// A slot fires on the interrupt at which its sum reaches the next multiple of 1024. At rate 3 that
// is interrupt 342 (1026), then 683 (2049), then 1024 (3072).
TEST_F(TimerServiceTest, SlotFiresRateTimesPer1024Interrupts) {
    struct Case {
        uint32_t rate;
        int interrupts;
        std::vector<int> first_calls;  // at most four
        size_t calls;
    };
    // clang-format off
    const Case cases[] = {
        { 512, 1024,             {2, 4, 6, 8},  512},
        {1024, 1024,             {1, 2, 3, 4}, 1024},
        {   0, 4096,                       {},    0},
        {   1, 4096, {1024, 2048, 3072, 4096},    4},
        {1500, 1024,             {1, 2, 3, 4}, 1024}, // at most one call per interrupt
        {   3, 1024,         {342, 683, 1024},    3},
    };
    // clang-format on
    for (const auto& c : cases) {
        // A new service for each case starts with an accumulator of 0. Its destructor restores
        // vector 8 before the next case installs another.
        TimerService fresh(bus, cpu);
        fresh.timer_install();
        CallLog log{&interrupt_number, {}};
        const Routine routine = Routine::of<&CallLog::call>(log);
        fresh.timer_slot_set_callback(2, routine);
        fresh.timer_slot_set_rate(2, c.rate);
        fresh.timer_slot_enable(2);
        // Restarts the numbering, so that the logged calls count from 1 in each case.
        interrupt_number = 0;
        interrupts(c.interrupts);
        // A case may log fewer than four calls, or none; the minimum keeps the range inside the
        // vector.
        const std::vector<int> first(log.calls.begin(),
                                     log.calls.begin() + std::min<size_t>(4, log.calls.size()));
        EXPECT_EQ(first, c.first_calls) << "rate " << c.rate;
        EXPECT_EQ(log.calls.size(), c.calls) << "rate " << c.rate;
    }
}

TEST_F(TimerServiceTest, SurplusOver1024StaysInTheAccumulator) {
    service.timer_install();
    log_for_slot(0, 1500);
    for (uint32_t i = 1; i <= 5; ++i) {
        interrupt();
        // Each interrupt adds 1500 and takes off 1024 at most once, so 476 more stays behind each
        // time: 476, 952, 1428 and so on.
        EXPECT_EQ(service.slots()[0].accumulator, 476 * i);
    }
}

TEST_F(TimerServiceTest, DisablingOrChangingTheRateKeepsTheAccumulator) {
    service.timer_install();
    CallLog& log = log_for_slot(0, 300);
    interrupts(2);
    EXPECT_EQ(service.slots()[0].accumulator, 600u);
    service.timer_slot_disable(0);
    interrupts(5);
    EXPECT_EQ(service.slots()[0].accumulator, 600u);
    service.timer_slot_enable(0);
    service.timer_slot_set_rate(0, 500);
    EXPECT_EQ(service.slots()[0].accumulator, 600u);
    interrupt();
    // 600 + 500 = 1100, which fires and leaves 76. The call falls on interrupt 8, because the five
    // that passed while the slot was disabled are numbered too.
    EXPECT_EQ(service.slots()[0].accumulator, 76u);
    EXPECT_EQ(log.calls, std::vector<int>{8});
}

TEST_F(TimerServiceTest, SlotsRunInOrderAndSlot0CanSetSlot1sRateForTheSameInterrupt) {
    struct Tempo {
        TimerService* service;
        std::vector<int>* order;
        void tick() {
            order->push_back(0);
            service->timer_slot_set_rate(1, 1024);
        }
    };
    struct Meter {
        std::vector<int>* order;
        int slot;
        void tick() { order->push_back(slot); }
    };
    std::vector<int> order;
    Tempo tempo{&service, &order};
    Meter meter1{&order, 1};
    Meter meter3{&order, 3};
    const Routine tempo_routine = Routine::of<&Tempo::tick>(tempo);
    const Routine meter1_routine = Routine::of<&Meter::tick>(meter1);
    const Routine meter3_routine = Routine::of<&Meter::tick>(meter3);

    // The slots are set up in the order 3, 1, 0, so the expected order of calls can only come from
    // their numbers. Slot 1 fires in the first interrupt because slot 0 runs before it and raises
    // its rate from 0 to 1024.
    service.timer_install();
    service.timer_slot_set_callback(3, meter3_routine);
    service.timer_slot_set_rate(3, 1024);
    service.timer_slot_enable(3);
    service.timer_slot_set_callback(1, meter1_routine);
    service.timer_slot_enable(1);  // rate 0 until slot 0 sets it
    service.timer_slot_set_callback(0, tempo_routine);
    service.timer_slot_set_rate(0, 1024);
    service.timer_slot_enable(0);
    interrupt();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3}));
}

TEST_F(TimerServiceTest, PreviousHandlerGetsEveryInterruptCompleting65536Clocks) {
    service.timer_install();
    ports.clear();
    std::vector<int> ended;
    for (int i = 0; i < 226; ++i) {
        // The logged BIOS handler writes to no port, so an interrupt that adds no write was
        // chained. Any other must add exactly one write, the end of interrupt.
        const size_t writes_before = ports.writes().size();
        interrupt();
        const auto writes = ports.writes();
        if (writes.size() > writes_before) {
            EXPECT_EQ(writes.size(), writes_before + 1) << "interrupt " << interrupt_number;
            EXPECT_EQ(writes.back(), PortAccess::out(0x20, 0x20));
            ended.push_back(interrupt_number);
        }
    }
    // 57 x 1165 = 66405 is the first sum to reach 65536. The surplus is carried over, so the
    // distance between chained interrupts is 56 or 57: 226 x 1165 = 263290 just passes 4 x 65536 =
    // 262144.
    EXPECT_EQ(bios.calls, (std::vector<int>{57, 113, 169, 226}));
    EXPECT_EQ(ended.size(), 226u - 4u);
    // No interrupt may be both chained and ended by the service.
    for (int chained : bios.calls) {
        EXPECT_EQ(std::count(ended.begin(), ended.end(), chained), 0) << "interrupt " << chained;
    }
}

TEST_F(TimerServiceTest, SlotNumbersOutsideZeroToThreeAreIgnored) {
    service.timer_install();
    const Routine routine = log_routines[0];
    // -1 and 4 lie right beside the valid range.
    for (int slot : {-1, 4, 1000}) {
        service.timer_slot_set_callback(slot, routine);
        service.timer_slot_set_rate(slot, 99);
        service.timer_slot_enable(slot);
        service.timer_slot_disable(slot);
    }
    for (const auto& slot : service.slots()) {
        EXPECT_EQ(slot.enabled, 0u);
        EXPECT_EQ(slot.rate, 0u);
    }
}

// The real path: the PIT's count runs out, IRQ 0 enters vector 8, on the
// machine's clock, over a minute of frames.
TEST(TimerServiceOnTheMachine, SlotsAndInterruptsFallWhereTheDivisorPutsThem) {
    DriverRig<SilentChip> rig;
    Machine& machine = rig.machine;
    TimerService& service = rig.timer;

    const int64_t frames_before = chip_frames_per_second;  // a second of the BIOS alone
    rig.run_frames(frames_before);
    const uint32_t bios_ticks_before = machine.time_of_day.ticks();
    // A frame is 24 PIT clocks and the BIOS counts one tick per 65536 of them.
    EXPECT_EQ(bios_ticks_before, frames_before * 24 / 65536);

    struct FrameLog {
        const MachineClock* clock;
        std::vector<int64_t> frames;
        void call() { frames.push_back(clock->frames()); }
    };
    // Rates for slots 0 to 2. Slot 3 gets 1024 below and so fires on every interrupt, which makes
    // its log the record of all interrupts.
    const uint32_t rates[] = {1, 100, 1000};
    std::array<FrameLog, 4> logs;
    std::array<Routine, 4> routines;
    service.timer_install();
    // The install programs the PIT, so its count of 1165 clocks starts here.
    const int64_t installed_at_pit_clock = machine.clock.pit_clocks();
    for (int slot = 0; slot < 4; ++slot) {
        logs[slot] = {&machine.clock, {}};
        // A minute brings about 61451 interrupts, so no log has to grow while the machine runs.
        logs[slot].frames.reserve(70000);
        routines[slot] = Routine::of<&FrameLog::call>(logs[slot]);
        service.timer_slot_set_callback(slot, routines[slot]);
        service.timer_slot_set_rate(slot, slot < 3 ? rates[slot] : 1024);
        service.timer_slot_enable(slot);
    }

    const int seconds = 60;
    rig.run_frames(int64_t{seconds} * chip_frames_per_second);

    // Interrupt k comes after the frame in which the PIT ran out for the k-th
    // time, installed_at + k x 1165 PIT clocks in.
    const std::vector<int64_t>& interrupt_frames = logs[3].frames;
    // The division drops a count that has not run out yet.
    const int64_t interrupts =
        (machine.clock.pit_clocks() - installed_at_pit_clock) / timer_installed_divisor;
    // Must hold before the loop below, which indexes the log by interrupt.
    ASSERT_EQ(static_cast<int64_t>(interrupt_frames.size()), interrupts);
    for (int64_t k = 1; k <= interrupts; ++k) {
        const int64_t ran_out = installed_at_pit_clock + k * timer_installed_divisor;
        // Rounds up to the end of the frame in which the count ran out. For an install at clock 0,
        // the first interrupt is due at clock 1165, within the 49th frame: (1165 + 23) / 24 = 49.
        ASSERT_EQ(interrupt_frames[k - 1], (ran_out + 23) / 24) << "interrupt " << k;
    }

    for (int slot = 0; slot < 3; ++slot) {
        const auto calls = static_cast<int64_t>(logs[slot].frames.size());
        // The accumulators start at 0 and these rates are below 1024, so the calls are the whole
        // multiples of 1024 reached: at rate 1, 61451 interrupts give 60 calls.
        EXPECT_EQ(calls, interrupts * rates[slot] / 1024) << "rate " << rates[slot];
        const double per_second = static_cast<double>(calls) / seconds;
        // The factor is 1193182 / 1165 / 1024, the real interrupt rate against the nominal one.
        // The tolerance allows for one call more or less in the minute, plus a little that grows
        // with the rate.
        EXPECT_NEAR(per_second, rates[slot] * 1.000186, 1.0 / seconds + 0.00002 * rates[slot])
            << "rate " << rates[slot];
    }
    // The chain accumulator also starts at 0 on install, so the BIOS gains one tick for every full
    // 65536 clocks: 61451 x 1165 / 65536 gives 1092.
    EXPECT_EQ(machine.time_of_day.ticks() - bios_ticks_before,
              interrupts * timer_installed_divisor / 65536);
}

}  // namespace
}  // namespace fmdeck
