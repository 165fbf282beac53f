#include "devices/rotation_table/tests/support/simulated_line.h"
#include "base/tests/support/test_clocks.h"

namespace korvel::devices::testing {

class SimulatedLine::KorvelEnd final : public ByteLink {
public:
    explicit KorvelEnd(SimulatedLine& line) : line_(line), runner_(line.clock_) {}

    Status write(std::string_view bytes) override {
        const auto lock = line_.clock_.lock();
        if (line_.hung_up_)
            return fail("the line was hung up");
        line_.to_controller_ += bytes;
        line_.clock_.changed();
        return {};
    }

    Result<std::string> read(std::chrono::milliseconds timeout) override {
        const std::function<bool()> ready = [&] { return !line_.to_korvel_.empty() || line_.hung_up_; };
        runner_.wait_until(line_.clock_.now() + timeout, ready);
        const auto lock = line_.clock_.lock();
        if (line_.to_korvel_.empty() && line_.hung_up_)
            return fail("the line was hung up");
        return std::exchange(line_.to_korvel_, {});
    }

private:
    SimulatedLine& line_;
    LockstepClock::Runner runner_;
};

std::unique_ptr<ByteLink> SimulatedLine::open_korvel_end() {
    return std::make_unique<KorvelEnd>(*this);
}

std::string SimulatedLine::read_controller_end(LockstepClock::Runner& runner, std::chrono::milliseconds timeout,
                                               std::stop_token stop) {
    const std::function<bool()> ready = [&] { return !to_controller_.empty(); };
    runner.wait_until(clock_.now() + timeout, ready, std::move(stop));
    const auto lock = clock_.lock();
    return std::exchange(to_controller_, {});
}

void SimulatedLine::write_controller_end(std::string_view bytes) {
    const auto lock = clock_.lock();
    if (hung_up_)
        return;
    to_korvel_ += bytes;
    clock_.changed();
}

void SimulatedLine::hang_up() {
    const auto lock = clock_.lock();
    hung_up_ = true;
    clock_.changed();
}

} // namespace korvel::devices::testing
