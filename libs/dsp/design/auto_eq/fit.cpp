#include "dsp/design/auto_eq/fit.h"

#include "base/contract.h"
#include "dsp/design/auto_eq/loss.h"

#include <nlopt.h>

#include <climits>
#include <cmath>
#include <memory>

namespace korvel::dsp::auto_eq {

namespace {

constexpr double absolute_loss_tolerance = 1e-10;
constexpr double relative_step_tolerance = 1e-10;
constexpr double relative_difference_step = 1e-6;

/// One coordinate of the search: a parameter of a band, frequencies being searched in decades.
struct Variable {
    std::size_t band;
    Bounded Band::*parameter;

    double coordinate(double value) const {
        return parameter == &Band::freq ? std::log10(std::fmax(value, 1.0)) : value;
    }

    void write(Band& target, double x) const {
        (target.*parameter).value = parameter == &Band::freq ? std::pow(10.0, x) : x;
    }
};

/// The loss as a function of the coordinates, and the optimiser that minimises it.
class Search {
public:
    Search(const Problem& problem, std::vector<Band> bands, std::size_t first_moved, const StopToken& stop)
        : bands_(std::move(bands)), loss_(problem, bands_), stop_(stop) {
        for (std::size_t i = first_moved; i < bands_.size(); ++i) {
            for (const auto parameter : {&Band::freq, &Band::q, &Band::gain_db}) {
                add({i, parameter});
            }
            if (is_asym_shelf(bands_[i].kind)) {
                add({i, &Band::q2});
            }
        }
    }

    Fit run(const FitLimits& limits) && {
        optimiser_.reset(nlopt_create(NLOPT_LD_SLSQP, static_cast<unsigned>(variables_.size())));
        require(optimiser_ != nullptr, "an optimiser for the Auto EQ");
        nlopt_set_min_objective(
            optimiser_.get(),
            [](unsigned, const double* x, double* gradient, void* self) {
                return static_cast<Search*>(self)->objective(x, gradient);
            },
            this);
        nlopt_set_lower_bounds(optimiser_.get(), lower_.data());
        nlopt_set_upper_bounds(optimiser_.get(), upper_.data());
        nlopt_set_maxeval(optimiser_.get(), static_cast<int>(std::min<std::size_t>(limits.max_evals, INT_MAX)));
        nlopt_set_ftol_rel(optimiser_.get(), limits.ftol_rel);
        nlopt_set_ftol_abs(optimiser_.get(), absolute_loss_tolerance);
        nlopt_set_xtol_rel(optimiser_.get(), relative_step_tolerance);

        // Whatever ends the search, round-off included, leaves the best point so far; its loss tells its worth.
        double reported_loss = 0.0;
        nlopt_optimize(optimiser_.get(), point_.data(), &reported_loss);
        move_to(point_.data());
        return {.bands = std::move(bands_), .loss = loss_.value(), .evaluations = evaluations_};
    }

private:
    void add(const Variable& variable) {
        const Bounded& parameter = bands_[variable.band].*variable.parameter;
        variables_.push_back(variable);
        lower_.push_back(variable.coordinate(parameter.min));
        upper_.push_back(variable.coordinate(parameter.max));
        point_.push_back(std::clamp(variable.coordinate(parameter.value), lower_.back(), upper_.back()));
    }

    void write(std::size_t index, double x, Band& band) const {
        variables_[index].write(band, std::clamp(x, lower_[index], upper_[index]));
    }

    void move_to(const double* x) {
        for (std::size_t i = 0; i < variables_.size(); ++i) {
            write(i, x[i], bands_[variables_[i].band]);
        }
        loss_.update(bands_);
    }

    double objective(const double* x, double* gradient) {
        if (stop_.is_raised()) {
            nlopt_force_stop(optimiser_.get());
        }
        ++evaluations_;
        move_to(x);
        for (std::size_t i = 0; gradient != nullptr && i < variables_.size(); ++i) {
            const double step = relative_difference_step * std::max(std::abs(x[i]), 1.0);
            Band nudged = bands_[variables_[i].band];
            write(i, x[i] + step, nudged);
            gradient[i] = (loss_.value_with(variables_[i].band, nudged) - loss_.value()) / step;
        }
        return loss_.value();
    }

    std::vector<Band> bands_;
    Loss loss_;
    const StopToken& stop_;
    std::vector<Variable> variables_;
    std::vector<double> lower_;
    std::vector<double> upper_;
    std::vector<double> point_;
    std::unique_ptr<nlopt_opt_s, decltype(&nlopt_destroy)> optimiser_{nullptr, nlopt_destroy};
    std::size_t evaluations_ = 0;
};

} // namespace

Fit fit_bands(const Problem& problem, std::vector<Band> bands, std::size_t first_moved, const FitLimits& limits,
              const StopToken& stop) {
    return Search(problem, std::move(bands), first_moved, stop).run(limits);
}

} // namespace korvel::dsp::auto_eq
