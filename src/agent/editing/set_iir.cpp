#include "agent/descriptions/filter_words.h"
#include "agent/descriptions/project_description.h"
#include "agent/editing/edit_params.h"
#include "agent/editing/editing_tools.h"
#include "agent/tools/change.h"
#include "agent/tools/filter_params.h"
#include "app/filters/auto_eq_rules.h"
#include "app/filters/iir_filter_fields.h"
#include "base/numeric.h"
#include "engine/engine.h"

#include <cmath>
#include <numbers>

namespace korvel::agent {
namespace {

using dsp::IIRFilter;

constexpr double butterworth_q = std::numbers::sqrt2 / 2;
constexpr IIRFilter new_filter{.q = butterworth_q, .freq2 = 1000.0, .q2 = butterworth_q};

/// The values are those of `iir_filter_tab`.
enum class FilterList : std::size_t { Manual = 0, AutoEq = project::auto_eq_tab };

/// What a call gave for one filter; the numbers in the order of `iir_numbers`, the widths in the Cookbook's terms.
struct FilterFields {
    std::optional<dsp::FilterType> type;
    std::vector<std::optional<double>> numbers;
    std::optional<dsp::PassType> pass;
    std::optional<bool> enabled;
    std::optional<bool> locked;
    std::optional<bool> include_in_optimization;

    bool gives(std::string_view key) const {
        const std::span<const app::IirNumber> all = app::iir_numbers();
        return numbers.at(std::ranges::find(all, key, &app::IirNumber::key) - all.begin()).has_value();
    }
};

/// One action on one list, and what follows from it.
struct ListEdit {
    const Json& params;
    app::FilterChain chain;
    FilterList list;
    std::optional<double> number; ///< Of the filter meant, from 1.
    FilterFields fields;
    app::BiquadBudget limit;
    bool auto_eq_input_changed = false;

    bool is_auto_eq() const { return list == FilterList::AutoEq; }
    std::vector<IIRFilter>& filters() const { return is_auto_eq() ? chain.auto_eq.filters : chain.manual.filters; }
    std::string_view noun() const { return is_auto_eq() ? "Auto EQ filter" : "IIR filter"; }
    std::string_view noun_fr() const { return is_auto_eq() ? "Filtre Auto EQ" : "Filtre IIR"; }
    std::string_view plural_fr() const { return is_auto_eq() ? "Filtres Auto EQ" : "Filtres IIR"; }
};

std::optional<FilterList> param_list(ParamReader& read, std::string_view key) {
    const std::optional<std::string> word = param_word(read, key);
    if (!word)
        return std::nullopt;
    if (*word == "manual")
        return FilterList::Manual;
    if (is_one_of(*word, {"auto", "auto_eq"}))
        return FilterList::AutoEq;
    return read.refuse(fail("{} {}: manual or auto.", key, *word));
}

std::optional<dsp::PassType> param_pass(ParamReader& read) {
    const std::optional<std::string> word = param_word(read, "pass");
    if (!word)
        return std::nullopt;
    if (const std::optional<project::CrossoverSide> side = parse_side(*word))
        return pass_of(*side);
    return read.refuse(fail("pass {}: low_pass or high_pass.", *word));
}

FilterFields read_filter_fields(ParamReader& read, const project::Project& project) {
    const std::optional<std::string> type = read.text("type");
    FilterFields fields{.type = type ? read.take(parse_iir_type(*type)) : std::nullopt};
    for (const app::IirNumber& number : app::iir_numbers())
        fields.numbers.push_back(
            param_row_number(read, number.key, number.tool_range(project), number.unit, number.whole));
    fields.pass = param_pass(read);
    fields.enabled = read.flag("enabled");
    fields.locked = read.flag("locked");
    fields.include_in_optimization = read.flag("include_in_optimization");
    return fields;
}

/// Applies the numbers through the functions that the IIR windows call.
IIRFilter apply_iir_fields(const FilterFields& fields, IIRFilter filter) {
    assign_given(filter.filter_type, fields.type);
    const std::span<const app::IirNumber> numbers = app::iir_numbers();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (fields.numbers[i])
            numbers[i].apply(filter, *fields.numbers[i], dsp::QConvention::Cookbook);
    }
    assign_given(filter.pass_type, fields.pass);
    assign_given(filter.enabled, fields.enabled);
    assign_given(filter.locked, fields.locked);
    assign_given(filter.include_in_optimization, fields.include_in_optimization);
    app::mend_pass_type(filter);
    if (filter.filter_type == dsp::FilterType::LinkwitzRiley)
        filter.order += filter.order % 2;
    return filter;
}

Result<std::size_t> chosen_index(const ListEdit& edit) {
    const std::optional<std::int64_t> number = whole_number(edit.number.value_or(0));
    if (!number || *number < 1 || std::cmp_greater(*number, edit.filters().size()))
        return fail("Say which filter: index from 1 to {}.", edit.filters().size());
    return static_cast<std::size_t>(*number - 1);
}

/// Refuses the values given that the filter, of its type once edited, would not use.
Status check_the_type_takes(const ListEdit& edit, dsp::FilterType type) {
    ParamReader read(edit.params, wording::editing);
    refuse_what_the_type_leaves_out(read, type);
    return read.failed() ? read.refusal() : Status();
}

// Each action returns what it did.

Result<ChangeText> add_filter(const ListEdit& edit) {
    if (!edit.fields.type || !edit.fields.gives("freq_hz"))
        return fail("To add a filter, give at least its type and freq_hz.");
    if (const Status taken = check_the_type_takes(edit, *edit.fields.type); !taken)
        return fail(taken.error());
    const IIRFilter filter = apply_iir_fields(edit.fields, new_filter);
    const std::size_t used = app::biquads_used(edit.filters());
    if (edit.limit && filter.enabled && used + app::biquads_used(filter) > *edit.limit)
        return fail(
            "In Hypex FusionAmp mode a channel takes {} biquads; these filters use {} and this one would need {}.",
            *edit.limit, used, app::biquads_used(filter));
    edit.filters().push_back(filter);
    (edit.is_auto_eq() ? edit.chain.auto_eq.enabled : edit.chain.manual.enabled) = true;
    edit.chain.iir_filter_tab = std::to_underlying(edit.list);
    return change_text("{0} {2} added", "{1} {2} ajouté", edit.noun(), edit.noun_fr(), edit.filters().size());
}

Result<ChangeText> update_filter(ListEdit& edit) {
    const Result<std::size_t> index = chosen_index(edit);
    if (!index)
        return fail(index.error());
    IIRFilter& filter = edit.filters()[*index];
    const IIRFilter updated = apply_iir_fields(edit.fields, filter);
    if (const Status taken = check_the_type_takes(edit, updated.filter_type); !taken)
        return fail(taken.error());
    if (edit.fields.include_in_optimization && !updated.locked)
        return fail("include_in_optimization applies to a locked filter: lock it too (locked: true).");
    const std::size_t needed =
        app::biquads_used(edit.filters()) - app::biquads_used(filter) + app::biquads_used(updated);
    if (edit.limit && needed > *edit.limit)
        return fail("In Hypex FusionAmp mode a channel takes {} biquads: this change would need {}.", *edit.limit,
                    needed);
    edit.auto_eq_input_changed =
        edit.is_auto_eq() && (updated.include_in_optimization != filter.include_in_optimization ||
                              (updated.locked != filter.locked && !updated.include_in_optimization));
    filter = updated;
    return change_text("{0} {2} changed", "{1} {2} modifié", edit.noun(), edit.noun_fr(), *index + 1);
}

Result<ChangeText> remove_filter(const ListEdit& edit) {
    const Result<std::size_t> index = chosen_index(edit);
    if (!index)
        return fail(index.error());
    edit.filters().erase(edit.filters().begin() + static_cast<std::ptrdiff_t>(*index));
    return change_text("{0} {2} removed", "{1} {2} supprimé", edit.noun(), edit.noun_fr(), *index + 1);
}

Result<ChangeText> run_list_action(std::string_view action, ListEdit& edit, bool auto_eq_busy) {
    if (action == "add")
        return add_filter(edit);
    if (action == "update")
        return update_filter(edit);
    if (action == "remove")
        return remove_filter(edit);
    if (action == "clear") {
        edit.filters().clear();
        return change_text("{0}s cleared", "{1} effacés", edit.noun(), edit.plural_fr());
    }
    if (action == "clear_unlocked") {
        app::clear_unlocked_filters(edit.filters());
        return change_text("{0}s cleared but the locked ones", "{1} effacés sauf les verrouillés", edit.noun(),
                           edit.plural_fr());
    }
    if (action == "sort") {
        if (edit.is_auto_eq() && auto_eq_busy)
            return fail("The Auto EQ is being generated: sort once it ends.");
        app::sort_by_frequency(edit.filters());
        return change_text("{0}s sorted by frequency", "{1} triés par fréquence", edit.noun(), edit.plural_fr());
    }
    if (action == "copy_auto_to_manual") {
        edit.chain.manual.filters = edit.chain.auto_eq.filters;
        return change_text("Auto EQ filters copied to the manual IIR filters (replacing them)",
                           "Filtres Auto EQ copiés dans les filtres IIR manuels (en les remplaçant)");
    }
    if (is_one_of(action, {"settings", "none"}))
        return change_text("IIR settings", "Réglages IIR");
    return fail("action {}: add, update, remove, clear, clear_unlocked, sort or copy_auto_to_manual.", action);
}

std::string describe_listed_filter(const IIRFilter& filter) {
    std::string text = sformat("{} {:.0} Hz", iir_type_name(filter.filter_type), filter.freq);
    if (app::has_gain(filter.filter_type))
        sformat_to(text, " {:+.1} dB Q {:.2}", filter.gain_db, filter.q);
    if (dsp::is_asym_shelf(filter.filter_type))
        sformat_to(text, " Q {:.2} → {:.0} Hz Q {:.2}", filter.q, filter.freq2, filter.q2);
    if (!filter.enabled)
        text += " (off)";
    if (filter.locked)
        text += filter.include_in_optimization ? " [locked, included in the optimization]" : " [locked]";
    return text;
}

std::string describe_filter_list(std::string_view title, std::span<const IIRFilter> filters, bool applied) {
    std::string text = sformat("\n## {}{}\n{}", title, applied ? " (applied)" : "", filters.empty() ? "- None\n" : "");
    for (std::size_t number = 0; const IIRFilter& filter : filters)
        sformat_to(text, "{}. {}\n", ++number, describe_listed_filter(filter));
    return text;
}

std::string describe_filter_lists(const app::FilterChain& chain) {
    return describe_filter_list("Manual IIR filters", chain.manual.filters, !chain.uses_auto_eq()) +
           describe_filter_list("Auto EQ filters", chain.auto_eq.filters, chain.uses_auto_eq());
}

/// The keys of one filter's values, which only the actions on one filter take.
constexpr std::string_view filter_keys[] = {"type",
                                            "freq_hz",
                                            "gain_db",
                                            "q",
                                            "order",
                                            "pass",
                                            "freq2_hz",
                                            "q2",
                                            "enabled",
                                            "locked",
                                            "include_in_optimization"};

/// Refuses what the action would not use, which its answer would seem to have obeyed.
void refuse_what_the_action_leaves_out(ParamReader& read, std::string_view action) {
    if (action != "update" && action != "remove")
        read.refuse_unused({"index"}, "only the actions update and remove take it.");
    if (action == "add" || action == "update")
        return;
    for (const std::string_view key : filter_keys)
        read.refuse_unused({key}, "only the actions add and update take a filter's values.");
}

ToolOutcome set_iir(const EditingToolCall& call) {
    project::Project& project = call.slice.project;
    const Result<app::FilterSubject> subject = resolve_filter_owner(project, call.params, "IIR filters");
    if (!subject)
        return fail(subject.error());
    ParamReader read(call.params, wording::editing);
    const std::string action = param_word(read, "action").value_or("update");
    refuse_what_the_action_leaves_out(read, action);
    ListEdit edit{.params = call.params,
                  .chain = app::filter_chain(project, *subject),
                  .list = param_list(read, "list").value_or(FilterList::Manual),
                  .number = read.number("index"),
                  .fields = read_filter_fields(read, project),
                  .limit = list_biquad_limit(project)};
    if (edit.fields.include_in_optimization && !edit.is_auto_eq())
        read.refuse(fail(R"(include_in_optimization is for a locked Auto EQ filter (list: "auto").)"));
    const std::optional<bool> switched_on = read.flag("set_enabled");
    const std::optional<FilterList> applied = param_list(read, "use");
    if (read.failed())
        return read.refusal();
    const Result<ChangeText> done =
        run_list_action(action, edit, app::auto_eq_busy(call.slice.engine.auto_eq(), *subject));
    if (!done)
        return fail(done.error());

    const project::Change switched =
        switched_on ? app::set_filter_switch(project, app::iir_filters(*subject), *switched_on) : project::Change{};
    if (applied)
        edit.chain.iir_filter_tab = std::to_underlying(*applied);
    const project::Change changed =
        switched | request_auto_eq(call.slice.project, call.slice.toasts, *subject,
                                   {.changed = true, .regenerate_after_settling = edit.auto_eq_input_changed});
    const ChangeText what = owned_change(subject_change_label(project, *subject), *done);
    return finish_assistant_change(
        call.slice.change(), call.client, what, changed,
        subject_answer(project, *subject, [slice = call.slice, what](app::FilterSubject now) {
            return sformat("Done: {}.\n\n{}{}", what.english, describe_subject(slice.described(), now),
                           describe_filter_lists(app::filter_chain(slice.project, now)));
        }));
}

} // namespace

EditingTool set_iir_tool() {
    return {
        .name = "set_iir",
        .title = "Set IIR filters",
        .hints = Hints::Change,
        .gate = Gate::AllowChanges,
        .description =
            "Add, change, remove, clear, sort or lock a driver's IIR filters (or the global ones), manual or Auto EQ, copy the Auto EQ's to the manual list, and choose which list applies. Hypex: 15 biquads per channel. Undoable",
        .fields =
            {
                {"driver", kind::any, "The driver (number from 1, or name), or \"global\"", Presence::Required},
                {"action", kind::string,
                 "add, update, remove, clear (all), clear_unlocked, sort (by frequency), copy_auto_to_manual (the Auto EQ's filters replace the manual ones), or settings (default update)"},
                {"list", kind::string, "Which list: manual (default) or auto (the Auto EQ's filters)"},
                {"index", kind::whole, "update / remove: the filter's number from 1, as get_driver lists them"},
                {"type", kind::string,
                 "PEQ, Low-shelf, High-shelf, Butterworth, Linkwitz-Riley, Bessel, Allpass1, Allpass2, Asym Low Shelf, Asym High Shelf (Linkwitz transform)"},
                {"freq_hz", kind::number, "Frequency, Hz"},
                {"gain_db", kind::number, "Gain, dB (PEQ, shelves)"},
                {"q", kind::number,
                 "Q, the Audio EQ Cookbook's (Korvel's), whatever the IIR windows show for the DSP set with set_project's peq_q"},
                {"order", kind::whole, "Order (Butterworth, Linkwitz-Riley, Bessel)"},
                {"pass", kind::string, "low_pass or high_pass (Butterworth, Linkwitz-Riley, Bessel)"},
                {"freq2_hz", kind::number, "Asymmetric shelves: the target (pole) frequency, Hz"},
                {"q2", kind::number, "Asymmetric shelves: the target (pole) Q"},
                {"enabled", kind::boolean, "This filter on or off"},
                {"locked", kind::boolean, "Locked: kept when the Auto EQ is generated again, and by clear_unlocked"},
                {"include_in_optimization", kind::boolean,
                 "A locked Auto EQ filter applied before the optimization, so the new filters complement it"},
                {"set_enabled", kind::boolean, "All the manual IIR filters on or off"},
                {"use", kind::string, "Which set applies: manual or auto (Auto EQ)"},
            },
        .handler = set_iir};
}

} // namespace korvel::agent
