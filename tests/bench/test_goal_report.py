"""How the benchmarks judge their figures against their goals, on benchmarks of set times (the n-th run takes n ms)."""

import re
import subprocess

import pytest


def report(build_dir, name, *options):
    done = subprocess.run(
        [build_dir / "tests" / "goal_report_probe", f"--benchmark_filter=^{name}/", *options],
        capture_output=True,
        text=True,
        timeout=120,
        check=False,
    )
    rows = {}
    row = None
    for line in done.stdout.splitlines():
        if line.startswith("    "):
            rows[row][line.split()[0]] = line
        elif line.startswith(name):
            row = line.split()[0]
            # A note in brackets may follow the verdict: the spread of T, or the benchmark's label.
            time, _, note = line.partition("   (")
            rows[row] = {"time": time.rstrip(), "note": note.rstrip(")")}
    return done.returncode, rows


def test_without_repetitions_the_one_run_is_judged(build_dir):
    status, rows = report(build_dir, "meets_its_goals")
    assert status == 0
    assert rows["meets_its_goals"]["time"].endswith("ok")
    assert rows["meets_its_goals"]["share"].endswith("ok")


@pytest.mark.parametrize("repetitions", [3, 5])
def test_with_repetitions_the_median_is_judged_and_the_spread_has_no_goal(build_dir, repetitions):
    status, rows = report(build_dir, "meets_its_goals", f"--benchmark_repetitions={repetitions}")
    assert status == 0
    for aggregate in ["stddev", "cv"]:
        assert not any(re.search(r"goal \d", line) for line in rows[f"meets_its_goals_{aggregate}"].values())
    median = rows["meets_its_goals_median"]
    assert median["time"].endswith("ok") and median["share"].endswith("ok")
    # Each repetition and the mean are shown beside their goals, without a verdict.
    for line in [*rows["meets_its_goals"].values(), *rows["meets_its_goals_mean"].values()]:
        assert not re.search(r"\b(ok|MISS)$", line)
    assert re.search(r" 1\.000 ms ", rows["meets_its_goals_min"]["time"])


def test_a_median_over_its_goal_is_a_miss(build_dir):
    status, rows = report(build_dir, "misses_its_time", "--benchmark_repetitions=3")
    assert status == 1
    assert rows["misses_its_time_median"]["time"].endswith("MISS")
    assert rows["misses_its_time_median"]["share"].endswith("ok")


def test_a_goal_that_the_spread_of_t_alone_can_decide_is_said_to_be_so(build_dir):
    note = "the goal lies within the spread of T itself"
    _, rows = report(build_dir, "sits_on_its_goal")
    assert rows["sits_on_its_goal"]["note"].startswith(note)
    _, rows = report(build_dir, "meets_its_goals")
    assert not rows["meets_its_goals"]["note"], "a hundred times faster than its goal"
